#pragma once

#include "list/columns.h"
#include "list/filterbar.h"
#include "list/liststate.h"
#include "model/filterrecord.h"

#include <QString>

#include <memory>
#include <vector>

class CKestrixDoc;
class CQVMap;
class IPrompt;
class CQVUser;
class ItemFilter;

// The name of land 1..4 as the mode selector shows it.
QString LandName(int land);
// The name of view mode 0..5 as the mode selector shows it.
QString ModeName(int mode);
constexpr int kModeCount = 6;
// The name of race 0..3 as the race selector shows it ("Все" for 0).
QString RaceName(int race);

// The information line of one held cell: owner, address, alliance, cells,
// rating and combat rating without the list's separators.
QString CellInfoText(const CQVUser &owner, const QString &address);

// Works out ahead, from any thread, what a sort by name needs on a big map
// (each player's place by name), so that the first sort finds it ready.
void PrepareListOrders(const CQVMap &map);

// What the engine tells the window (or any other listener).
class IViewObserver
{
public:
    virtual ~IViewObserver() = default;
    virtual void ColumnsReset() {}                       // new column layout, no rows
    virtual void RowsReset() {}                          // rows rebuilt; titles may differ
    // The same rows in another order (a sort); titles may differ.
    virtual void RowsReordered() { RowsReset(); }
    virtual void BarChanged() {}                         // the engine changed the bar state
    virtual void ChartDisplay(const QString &player) { (void)player; } // show this player's chart ("" = none)
};

// The list: view modes, filters, sorting, information line, colours and
// presets. GUI-free: the window, the command-line tool and the tests drive it.
class CKestrixView
{
public:
    explicit CKestrixView(CKestrixDoc &doc);
    // A frozen copy of `other`'s list (layout, rows, colours) over `doc`,
    // a copy of other's document: a table export reads it on a worker while
    // the window goes on changing its own. No observer.
    CKestrixView(const CKestrixView &other, CKestrixDoc &doc);
    ~CKestrixView();
    CKestrixView(const CKestrixView &) = delete;
    CKestrixView &operator=(const CKestrixView &) = delete;

    CKestrixDoc &GetDocument() const { return m_doc; }
    void SetObserver(IViewObserver *observer) { m_observer = observer; }

    // What the list shows. Edits come in through the calls below; the
    // filter bar's value is computed from it.
    const ListState &State() const { return m_state; }
    ViewMode Mode() const { return m_state.Mode(); }
    bool IsLandMode() const { return m_state.IsLandMode(); }
    // The bar's controls as the window shows them.
    FilterBarState Bar() const;
    // The information line.
    const QString &Info() const { return m_info; }
    // The presets selector's item (0 = "По умолчанию", -1 = none).
    int PresetIndex() const { return m_presetIndex; }

    // The list as shown: column layout, rows in display order.
    const std::vector<ListColumn> &Columns() const { return m_columns; }
    int RowCount() const;
    // The column's value (its description's) for the row's item. Reads the
    // rows and the map only (nothing built on first use), so that the table
    // writers may call it from several threads at once.
    QString CellText(int row, int column) const;
    // The text of the column `id` shows; empty when the layout has none.
    QString TextAt(int row, ColumnId id) const { return CellText(row, ColumnOf(id)); }
    // The first column: the row's number, a complex "2.17.x" or a cell's address.
    QString RowLabel(int row) const { return CellText(row, 0); }
    int ItemData(int row) const;
    // Colour group 0..14 of one cell, computed once per rebuild.
    int CellGroup(int row, int column) const;
    // The cell address a land row shows in `column` ("2.17.4"): column 1..6
    // of a compact row, any column of an expanded row; empty otherwise.
    QString CellAddress(int row, int column) const;
    // The item a row shows in `column`: the player of a players row or of a
    // cell (a compact land row's cell columns, any column of an expanded
    // row), the alliance of an alliances row, and the cell's numbers (the
    // complex alone in a compact row's "№").
    ListItem ItemAt(int row, int column) const;
    // The row that shows the cell at `position` 1..6 of `complex` in a land
    // mode (a complex row, or the cell's row when expanded); -1 when the list
    // does not show it.
    int RowOfCell(qint32 complex, int position) const;
    // The row of the player (players mode) or of the alliance (alliances
    // mode) with that index in the map; -1 when the list does not show it.
    int RowOfPlayer(qint32 player) const;
    int RowOfAlliance(qint32 alliance) const;
    // The players the players rows show, in map order, when those rows are
    // what the bar now asks for (built from this map, its groups and the
    // bar as it stands, whatever the sort); null otherwise.
    const std::vector<qint32> *ShownPlayers() const;
    // The position of a column in the current layout, -1 when it has none.
    int ColumnOf(ColumnId id) const;

    // Building.
    void OnInitialUpdate();
    void SetViewMode(int mode, bool rebuild);
    void RebuildList();

    // Filter bar commands. Choices rebuild the list at once; typed texts
    // and bounds wait for the next rebuild (Enter, F5), as the bar's
    // edits always have.
    void OnModeSelected(int index);
    void OnRaceSelected(int index);
    void OnGroupSelected(int index);
    void OnHideEmptyClicked(bool checked);
    void OnExpandClicked(bool checked);
    void SetText(const QString &text);
    void SetBound(Bound which, const QString &text);
    void OnClearFilter(bool ctrlDown);     // "Очистить фильтр" (F8)
    void OnRefresh() { RebuildList(); }    // "Обновить список" (F5)

    // Sorting: a click on a column's header, or a sort code as stored.
    void OnHeaderClick(int column);
    void SetSort(int code);

    // Information line, clicks.
    void OnRowSelected(int row);                         // a row became selected / focused
    void OnClick(int row, int column);                   // single click (compact land views)
    void OnDoubleClick(int row, int column, bool ctrlDown);

    // Presets.
    CQVMFilter ReadBar() const;
    void ApplyPreset(int index);
    // Puts `record` into the bar and the view as applying a preset does, and
    // rebuilds; `presetIndex` is the presets-combo item to show.
    // `rebuild` false: only the filter state is set (a caller that filters
    // on its own needs no list of a million rows).
    void ApplyFilter(const CQVMFilter &record, int presetIndex, bool rebuild = true);
    // The presets selector's item changed; OnPresetSelect applies it.
    void SelectPreset(int index);
    void OnPresetSelect();                               // the presets selector / "="
    void OnPresetAdd(IPrompt &prompt);                   // "+"
    void OnPresetDelete();                               // "-"

    // Colour-group lookups with the document's member lists.
    int GetAllianceGroup(const QString &alliance) const;
    int GetUserGroup(const QString &player) const;
    int GetHouseGroup(const QString &address, const QString &owner) const;

private:
    // One builder per row kind; RebuildList picks one.
    void buildPlayerRows(const ItemFilter &filter);
    // Whether the players rows built last hold every player the bar now
    // shows, so that narrowPlayerRows may start from them.
    bool narrowsShownPlayers(quint64 stamp) const;
    // The rows of `shown` (players in map order, with their colours) that
    // pass `filter`.
    void narrowPlayerRows(const ItemFilter &filter, const std::vector<qint32> &shown,
                          const std::vector<quint8> &shownGroups);
    void buildAllianceRows(const ItemFilter &filter);
    void buildLandRows(const ListState &query, const ItemFilter &filter);
    // The item a row shows in a column of the layout.
    ListItem itemOf(int row, const ListColumn &column) const;
    void updateSortHeaders();
    void sortRows();
    void setColumns(std::vector<ListColumn> columns);
    QString compactRowInfo(int row) const;
    void notifyBar();
    void notifyRows();
    void resetModeState(ViewMode mode);

    CKestrixDoc &m_doc;
    ListState m_state;
    bool m_barReady = false; // the bar's lists are filled by the first mode choice
    QString m_info;
    ListItem m_infoItem; // what m_info describes
    bool infoItemListed() const;
    int m_presetIndex = -1;
    IViewObserver *m_observer = nullptr;
    std::vector<ListColumn> m_columns;
    struct Rows;
    std::unique_ptr<Rows> m_rows;
};
