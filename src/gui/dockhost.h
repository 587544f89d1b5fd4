#pragma once

#include <Qt>

#include <functional>

class CKestrixDoc;
class CKestrixView;
class IPrompt;
class QDockWidget;

// What a dock beside the list may ask of the window: read the document,
// run a command of the list engine, select a row of the list, ask the
// user, and take its place. Docks see no more of the window than this.
class DockHost
{
public:
    enum class ListFocus { Keep, Take };

    virtual const CKestrixDoc &Document() const = 0;
    virtual CKestrixView &View() = 0;
    virtual IPrompt &Prompt() = 0;
    // Selects the row and scrolls the list to it; `focus` moves the keyboard there too.
    virtual void SelectListRow(int row, int column, ListFocus focus) = 0;
    // Runs a command of the list engine; the window then shows its result.
    virtual void RunListCommand(std::function<void(CKestrixView &)> command) = 0;
    // Places the dock (docks of one area share it as tabs) and lists its
    // toggle in the "Вид" menu.
    virtual void AddDock(QDockWidget *dock, Qt::DockWidgetArea area) = 0;

protected:
    ~DockHost() = default;
};
