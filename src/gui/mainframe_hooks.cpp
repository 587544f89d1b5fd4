// Commands whose dialogs and online work are built in their own folders
// (src/gui/dialogs, src/gui/online); each fills its function here.
#include "gui/mainframe.h"

void CMainFrame::OnMapFromUrl()
{
    // "Загрузить карту по URL": the map update's integration goes here.
}

void CMainFrame::OnSettings()
{
    // "Настройки": the settings dialog's integration goes here.
}

void CMainFrame::OnReport()
{
    // "Отчет по списку" (F2): the export dialog's integration goes here.
}

void CMainFrame::OnListContextMenu(int row, int column, const QPoint &globalPos)
{
    // A right click on the list (row -1: below the last row): the context
    // menu's integration goes here.
    (void)row;
    (void)column;
    (void)globalPos;
}

void CMainFrame::OnChartDisplay(const QString &player)
{
    // The chart label and picture of the filter bar follow the selection:
    // the chart display's integration goes here.
    (void)player;
}
