#pragma once

// Command numbers of the main menu, the accelerators and the context menu.
// They name the actions (CMainFrame::Action) and stay stable for the tests.
namespace Cmd {
constexpr int FileNew = 57600;
constexpr int FileOpen = 57601;
constexpr int FileSave = 57603;
constexpr int FileSaveAs = 57604;
constexpr int FileMru1 = 57616; // the four recent files: 57616..57619
constexpr int AppExit = 57665;
constexpr int AppAbout = 57664;
constexpr int ViewRefresh = 32777;
constexpr int ViewClearFilter = 32784;
constexpr int ViewCopyInfo = 32788;
constexpr int ViewReport = 32833;
constexpr int MapFromUrl = 32782;
constexpr int MapFromCsv = 32775;
constexpr int Settings = 32771;
// Table export and copy (no classic command number).
constexpr int FileExportTable = 32850;
constexpr int ViewCopyRows = 32851;
} // namespace Cmd
