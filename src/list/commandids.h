#pragma once

// Command numbers of the main menu, the accelerators and the list's context
// menu, in one place: a context-menu command that the main menu has too
// carries the same number. They name the window's actions and stay stable
// for the tests.
namespace Cmd {
constexpr int FileNew = 57600;
constexpr int FileOpen = 57601;
constexpr int FileSave = 57603;
constexpr int FileSaveAs = 57604;
constexpr int FileMru1 = 57616; // the four recent files: 57616..57619
constexpr int AppExit = 57665;
constexpr int AppAbout = 57664;
constexpr int ViewRefresh = 32777;     // "Обновить список" (F5), also on the context menu
constexpr int ViewClearFilter = 32784; // "Очистить фильтр" (F8), also on the context menu
constexpr int ViewCopyInfo = 32788;    // "Копировать "Инфо"" (Ctrl+C), also on the context menu
constexpr int ViewReport = 32833;
constexpr int MapFromUrl = 32782;
constexpr int MapFromCsv = 32775;
constexpr int Settings = 32771;
// Table export and copy (no classic command number).
constexpr int FileExportTable = 32850;
constexpr int ViewCopyRows = 32851;
constexpr int ViewMode1 = 32852; // the six view modes, Ctrl+1..Ctrl+6: 32852..32857
} // namespace Cmd

// The commands only the list's context menu has.
namespace MenuId {
constexpr int Title = 0;             // the disabled first item of a complex row
constexpr int AllianceGroup = 32789; // + 0..13
constexpr int PlayerGroup = 32803;   // + 0..13
constexpr int CellGroup = 32817;     // + 0..13
constexpr int UpdateChart = 32831;
constexpr int OpenPage = 32832;
} // namespace MenuId
