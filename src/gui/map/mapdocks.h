#pragma once

#include "history/intelreport.h"
#include "list/grouptotals.h"
#include "mapimage/mappicture.h"

#include <QObject>

#include <array>
#include <vector>

class DockHost;
class MapCanvas;
class QComboBox;
class QLabel;
class QDockWidget;
class QWidget;
class QTableWidget;
class QTimer;

// The "Карта" dock (one land's picture) and the "Итоги по группам" dock
// (totals per colour group) beside the list. Both follow every rebuild of
// the list; their visibility is remembered between runs.
class MapPanels : public QObject
{
    Q_OBJECT
public:
    // Both docks take their place on the right of `host`'s window.
    MapPanels(DockHost &host, QObject *parent = nullptr);

    // Redraws what is visible now.
    void Refresh();
    // After the list was rebuilt: redraws once the window has painted the
    // list, so that a big map shows its rows first; rebuilds in a row
    // redraw once.
    void ScheduleRefresh();

    MapCanvas *MapWidget() const { return m_map; }
    QDockWidget *MapDock() const { return m_mapDock; }
    QDockWidget *TotalsDock() const { return m_totalsDock; }
    QTableWidget *TotalsTable() const { return m_table; }
    // The land the map shows: the list's land in a land mode, else the
    // dock's own choice.
    int Land() const;

    // Shows or hides each dock as the user last chose (after a restored layout).
    void ApplyRememberedVisibility();

    // Marks the cells that changed hands in `events` (the "Разведка" dock's
    // answer) on the picture of their land: taken ones in the taker's group
    // colour, lost ones hatched; a line under the picture says so.
    void SetConquests(const std::vector<Conquest> &events);
    void ClearMarks();
    // The marks of a land (1..4).
    const std::vector<MapMark> &Marks(int land) const { return m_marks[size_t(land - 1)]; }
    QLabel *MarksLegend() const { return m_marksLegend; }

    void SavePicture();
    void CopyTotals();
    // A click on a cell selects its owner's row in a players or alliances
    // list; a double-click there switches the list to the cell's land and
    // selects the cell's row. In a land mode a click selects the cell's row
    // and a double-click does what one on that row does.
    void SelectCell(qint32 complex, int position);
    void DoubleClickCell(qint32 complex, int position, bool ctrlDown);

private:
    QDockWidget *makeDock(const QString &title, const QString &name, QWidget *content);
    void fillTotals();
    void labelRows();
    void followListLand();
    void showMarks();
    int selectRow(qint32 complex, int position);
    bool selectOwnerRow(qint32 complex, int position);

    DockHost &m_host;
    QDockWidget *m_mapDock = nullptr;
    QDockWidget *m_totalsDock = nullptr;
    MapCanvas *m_map = nullptr;
    QComboBox *m_land = nullptr;
    QTableWidget *m_table = nullptr;
    std::vector<GroupTotals> m_totals;
    // What m_totals were worked out from.
    quint64 m_totalsStamp = 0;
    GroupMemberLists m_totalsLists;
    QTimer *m_refreshTimer = nullptr;
    QLabel *m_marksLegend = nullptr;
    std::array<std::vector<MapMark>, 4> m_marks; // by land
};
