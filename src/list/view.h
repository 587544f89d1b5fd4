#pragma once

#include "list/filterbar.h"
#include "model/filterrecord.h"

#include <QString>

#include <memory>
#include <vector>

class CKestrixDoc;
class IPrompt;
class CQVUser;
class ItemFilter;
struct ListQuery;

enum class ColumnAlign { Left, Right };

struct ListColumn
{
    QString title;
    ColumnAlign align = ColumnAlign::Left;
    int width = 100; // pixels
};

// The name of land 1..4 as the mode selector shows it.
QString LandName(int land);

// The information line of one held cell: owner, address, alliance, cells,
// rating and combat rating without the list's separators.
QString CellInfoText(const CQVUser &owner, const QString &address);

// What a row shows in one column, by index and numbers: the player (or
// alliance) and, in a land mode, the cell. -1 / 0 where there is none.
struct ListItem
{
    qint32 player = -1;   // index in the map's players
    qint32 alliance = -1; // index in the map's alliances (alliances mode)
    int land = 0;         // 1..4 in a land mode
    qint32 complex = 0;
    int cell = 0;         // 1..6: a cell of that complex

    bool HasCell() const { return land > 0 && cell > 0; }
};

// What the engine tells the window (or any other listener).
class IViewObserver
{
public:
    virtual ~IViewObserver() = default;
    virtual void ColumnsReset() {}                       // new column layout, no rows
    virtual void RowsReset() {}                          // rows rebuilt or re-sorted; titles may differ
    virtual void BarChanged() {}                         // the engine changed the bar state
    virtual void ChartDisplay(const QString &player) { (void)player; } // show this player's chart ("" = none)
};

// The list: view modes, filters, sorting, information line, colours and
// presets. GUI-free: the window, the command-line tool and the tests drive it.
class CKestrixView
{
public:
    explicit CKestrixView(CKestrixDoc &doc);
    ~CKestrixView();

    CKestrixDoc &GetDocument() const { return m_doc; }
    void SetObserver(IViewObserver *observer) { m_observer = observer; }

    // The filter bar. The window writes typed texts, ticks and selections
    // here before it calls a command; the commands below update it.
    FilterBarState m_bar;

    // View state.
    qint32 m_nMode = 0;
    qint32 m_nSort = 2;
    qint32 m_nRace = 0;
    qint32 m_nGroup = 0;
    bool m_bExpand = false;

    // The list as shown: column layout, rows in display order.
    const std::vector<ListColumn> &Columns() const { return m_columns; }
    int RowCount() const;
    // Reads the rows and the map only (nothing built on first use), so that
    // the table writers may call it from several threads at once.
    QString CellText(int row, int column) const;
    int ItemData(int row) const;
    // Colour group 0..14 of one cell, computed once per rebuild.
    int CellGroup(int row, int column) const;
    // The cell address a land row shows in `column` ("2.17.4"): column 1..6
    // of a compact row, any column of an expanded row; empty otherwise.
    QString CellAddress(int row, int column) const;
    // The item a row shows in `column`: the player of a players row or of a
    // cell (a compact land row's column 1..6, any column of an expanded
    // row), the alliance of an alliances row, and the cell's numbers.
    ListItem ItemAt(int row, int column) const;
    // The row that shows the cell at `position` 1..6 of `complex` in a land
    // mode (a complex row, or the cell's row when expanded); -1 when the list
    // does not show it.
    int RowOfCell(qint32 complex, int position) const;
    // Land modes 2..5 lay out cells; 0 and 1 players and alliances.
    bool IsLandMode() const { return m_nMode >= 2 && m_nMode <= 5; }

    // Building.
    void OnInitialUpdate();
    void SetViewMode(int mode, bool rebuild);
    void RebuildList();

    // Filter bar commands.
    void OnModeSelected(int index);        // combo 1002
    void OnRaceSelected(int index);        // combo 1009
    void OnGroupSelected(int index);       // combo 1010
    void OnHideEmptyClicked();             // check box 1003 (m_bar already updated)
    void OnExpandClicked();                // check box 1004 (m_bar already updated)
    void OnClearFilter(bool ctrlDown);     // "Очистить фильтр" (F8)
    void OnRefresh() { RebuildList(); }    // "Обновить список" (F5)

    // Sorting.
    void OnHeaderClick(int column);

    // Information line, clicks.
    void OnRowSelected(int row);                         // a row became selected / focused
    void OnClick(int row, int column);                   // single click (compact land views)
    void OnDoubleClick(int row, int column, bool ctrlDown);

    // Presets.
    CQVMFilter ReadBar() const;
    void ApplyPreset(int index);
    // Puts `record` into the bar and the view as applying a preset does, and
    // rebuilds; `presetIndex` is the presets-combo item to show.
    void ApplyFilter(const CQVMFilter &record, int presetIndex);
    void OnPresetSelect();                               // combo 1005 / "="
    void OnPresetAdd(IPrompt &prompt);                   // "+"
    void OnPresetDelete();                               // "-"

    // Colour-group lookups with the document's member lists.
    int GetAllianceGroup(const QString &alliance) const;
    int GetUserGroup(const QString &player) const;
    int GetHouseGroup(const QString &address, const QString &owner) const;

private:
    // One builder per row kind; RebuildList picks one.
    void buildPlayerRows(const ItemFilter &filter);
    void buildAllianceRows(const ItemFilter &filter);
    void buildLandRows(const ListQuery &query, const ItemFilter &filter);
    void updateSortHeaders();
    void sortRows();
    void setColumns(std::vector<ListColumn> columns);
    QString compactRowInfo(int row) const;
    void notifyBar();
    void notifyRows();

    CKestrixDoc &m_doc;
    IViewObserver *m_observer = nullptr;
    std::vector<ListColumn> m_columns;
    struct Rows;
    std::unique_ptr<Rows> m_rows;
};
