// Commands whose dialogs and online work are built in their own folders
// (src/gui/dialogs, src/gui/online); each fills its function here.
#include "gui/mainframe.h"

#include "gui/dialogs/contextmenuwidget.h"
#include "gui/dialogs/dlgexport.h"
#include "gui/dialogs/docpropdlg.h"
#include "gui/filterbarwidget.h"
#include "gui/history/historypanel.h"
#include "gui/listview.h"
#include "gui/online/onlinecommands.h"

// mapDate starts out invalid and goes to RunMapUpdate by address, so the history panel gets
// whatever date the update left there. When the update returns false, the view, the list and the
// history are not touched here.
void CMainFrame::OnMapFromUrl()
{
    barCommand([this] {
        OleDateTime mapDate = OleDateTime::Invalid_();
        if (RunMapUpdate(this, m_doc, Prompt(), statusBar(), &mapDate)) {
            m_view.SetViewMode(0, true);
            m_list->scrollToTop();
            m_history->MapTakenIn(m_doc.m_strUpdateUrl, mapDate);
        }
    });
}

// The map is moved out of source, so the caller must not count on source.m_map afterwards. The
// document gets its map, time and modified flag before the view changes mode and the history panel
// is told, so both meet the new data.
void CMainFrame::takeBackgroundMap(CKestrixDoc &source, bool modified)
{
    barCommand([&] {
        m_doc.m_map = std::move(source.m_map);
        m_doc.m_dtMapTime = source.m_dtMapTime;
        m_doc.SetModifiedFlag(modified);
        m_view.SetViewMode(0, true);
        m_history->DocumentChanged();
    });
}

void CMainFrame::OnSettings()
{
    barCommand([this] { OnSettingsCommand(m_view, Prompt(), this); });
}

void CMainFrame::OnReport()
{
    barCommand([this] { OnReportCommand(m_view, Prompt(), this); });
}

void CMainFrame::onListContextMenu(int row, int column, const QPoint &globalPos)
{
    // The menu runs modally, so its targets need to live only this long.
    ListContextMenu menu;
    menu.m_updateChart = [this](const QString &player) {
        RunChartUpdate(this, m_doc, player, Prompt());
        onChartDisplay(player);
    };
    // globalPos is a screen point, so it is mapped into the viewport first; a point over a scroll
    // bar gives false.
    const QWidget *client = m_list->viewport();
    const bool inside = client->rect().contains(client->mapFromGlobal(globalPos));
    std::optional<ContextMenuDesc> desc;
    barCommand([&] { desc = menu.OnListRightClick(m_view, row, column, inside); });
    if (!desc)
        return;
    // Id 0 runs nothing and three ids go to the frame's own methods. Other ids return to the menu
    // object that built the description, so it must outlive this switch.
    switch (const int id = ExecContextMenu(*desc, globalPos, this)) {
    case 0:
        break;
    case Cmd::ViewRefresh:
        OnRefresh();
        break;
    case Cmd::ViewClearFilter:
        OnClearFilter();
        break;
    case Cmd::ViewCopyInfo:
        OnCopyInfo();
        break;
    default:
        barCommand([&] { menu.OnItemCommand(m_view, id, Prompt()); });
        break;
    }
}

void CMainFrame::onChartDisplay(const QString &player)
{
    ShowChartDisplay(m_doc, player, m_wndFilterBar->ChartLabel(), m_wndFilterBar->ChartFrame());
    m_history->ShowPlayer(player);
}
