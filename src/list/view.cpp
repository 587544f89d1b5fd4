// View modes, the filter bar's commands, presets and the information line.

#include "list/view.h"

#include "list/rows.h"

#include "document/document.h"
#include "model/textutil.h"
#include "platform/prompt.h"

#include <charconv>
#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The position in this list is the mode code: Bar selects by it, and ModeName and LandName index
// it. A new or moved entry must be matched by kModeCount and by LandName's offset.
const QStringList &modeNames()
{
    static const QStringList names = {u"Игроки"_s, u"Альянсы"_s, u"Ворания"_s,
                                      u"Лиенсорд"_s, u"Псолеон"_s, u"Мельсион"_s};
    return names;
}

const QStringList &raceNames()
{
    static const QStringList names = {u"Все"_s, u"Воранеры"_s, u"Лиенсу"_s, u"Псолао"_s};
    return names;
}

// An index outside the items becomes -1, no choice. The items must be filled before the call,
// since with an empty list even 0 gives -1.
void select(ComboState &combo, int index)
{
    combo.current = index >= 0 && index < combo.items.size() ? index : -1;
}

} // namespace

CKestrixView::CKestrixView(CKestrixDoc &doc)
    : m_doc(doc)
    , m_rows(std::make_unique<Rows>())
{
}

// The copy gets a Rows object of its own, made from the other's. m_observer keeps its null
// default, so the notify calls do nothing until an observer is set.
CKestrixView::CKestrixView(const CKestrixView &other, CKestrixDoc &doc)
    : m_doc(doc)
    , m_state(other.m_state)
    , m_barReady(other.m_barReady)
    , m_info(other.m_info)
    , m_infoItem(other.m_infoItem)
    , m_presetIndex(other.m_presetIndex)
    , m_columns(other.m_columns)
    , m_rows(std::make_unique<Rows>(*other.m_rows))
{
}

// Defaulted here and not in the header, because unique_ptr needs the complete Rows type to delete
// it.
CKestrixView::~CKestrixView() = default;

void CKestrixView::notifyBar()
{
    if (m_observer)
        m_observer->BarChanged();
}

void CKestrixView::notifyRows()
{
    if (m_observer)
        m_observer->RowsReset();
}

void CKestrixView::setColumns(std::vector<ListColumn> columns)
{
    m_columns = std::move(columns);
}

// SetViewMode must come first: it marks the bar ready and lays out the columns, which ApplyFilter
// does only when the mode or a land's expand switch changes. It passes false because ApplyPreset
// rebuilds the list anyway.
void CKestrixView::OnInitialUpdate()
{
    m_presetIndex = 0;
    SetViewMode(0, false);
    ApplyPreset(0);
}

FilterBarState CKestrixView::Bar() const
{
    FilterBarState bar;
    const ViewMode mode = Mode();
    const bool land = IsLandMode();
    // Before the first mode choice both lists stay empty, so select shows -1 for them whatever
    // m_state holds.
    if (m_barReady) {
        bar.mode.items = modeNames();
        bar.group.items = QStringList{u"Все"_s};
        for (int g = 1; g <= kGroupCount; ++g)
            bar.group.items.append(GroupName(g));
    }
    select(bar.mode, m_state.modeCode);
    select(bar.group, m_state.group);
    // Only the players and the last land know the race of their rows.
    const bool race = mode == ViewMode::Players || mode == ViewMode::Land4;
    if (race)
        bar.race.items = raceNames();
    // In a mode without races the list is empty and the selector shows -1, while m_state.race
    // keeps its value.
    select(bar.race, m_state.race);
    bar.race.enabled = race;
    bar.hideEmpty = {m_state.hideEmpty, true};
    bar.expand = {land && m_state.expand, land};
    bar.ratingFrom = {m_state.BoundText(Bound::RatingFrom), true};
    bar.ratingTo = {m_state.BoundText(Bound::RatingTo), true};
    bar.combatFrom = {m_state.BoundText(Bound::CombatFrom), true};
    bar.combatTo = {m_state.BoundText(Bound::CombatTo), true};
    bar.complexFrom = {m_state.BoundText(Bound::ComplexFrom), land};
    bar.complexTo = {m_state.BoundText(Bound::ComplexTo), land};
    bar.text = {m_state.text, !land};
    bar.info = m_info;
    bar.presets.items = QStringList{u"По умолчанию"_s};
    for (const CQVMFilter &preset : m_doc.m_map.m_vecPresets)
        bar.presets.items.append(preset.m_strName);
    select(bar.presets, m_presetIndex);
    return bar;
}

// What choosing a mode resets: the group, and per mode the race, the sort,
// the expand switch and the texts the mode cannot filter by.
void CKestrixView::resetModeState(ViewMode mode)
{
    // Done once, at the first mode choice. Later choices keep hideEmpty, and moving between lands
    // keeps expand and the complex bounds.
    if (!m_barReady) {
        m_barReady = true;
        m_state.hideEmpty = true;
        m_state.expand = false;
        m_state.bounds[size_t(Bound::ComplexFrom)].clear();
        m_state.bounds[size_t(Bound::ComplexTo)].clear();
    }
    m_state.group = 0;
    if (mode == ViewMode::Players || mode == ViewMode::Alliances) {
        m_state.sortCode = 2;
        m_state.expand = false;
        m_state.bounds[size_t(Bound::ComplexFrom)].clear();
        m_state.bounds[size_t(Bound::ComplexTo)].clear();
    } else if (::IsLandMode(mode)) {
        m_state.text.clear();
    }
    if (mode == ViewMode::Players || mode == ViewMode::Land4)
        m_state.race = 0;
}

// The order matters. The mode code is stored first because Mode() reads it, and resetModeState may
// switch expand off before ColumnTable uses it. The old rows are dropped before the columns
// change, so that no row is read through a layout it was not built for. With rebuild false the
// list stays empty until the caller rebuilds it.
void CKestrixView::SetViewMode(int mode, bool rebuild)
{
    m_state.modeCode = mode;
    resetModeState(Mode());
    // A new layout has no row selected: nothing to describe.
    m_info.clear();
    m_rows->Clear();
    setColumns(ColumnTable(Mode(), m_state.expand));
    updateSortHeaders();
    if (m_observer) {
        m_observer->ColumnsReset();
        m_observer->ChartDisplay(QString());
    }
    notifyBar();
    if (rebuild)
        RebuildList();
}

void CKestrixView::OnModeSelected(int index)
{
    SetViewMode(index, true);
}

void CKestrixView::OnRaceSelected(int index)
{
    m_state.race = index;
    notifyBar();
    RebuildList();
}

void CKestrixView::OnGroupSelected(int index)
{
    m_state.group = index;
    notifyBar();
    RebuildList();
}

void CKestrixView::OnHideEmptyClicked(bool checked)
{
    m_state.hideEmpty = checked;
    RebuildList();
}

void CKestrixView::OnExpandClicked(bool checked)
{
    m_state.expand = checked;
    // Expanding changes the columns as well as the rows, so the mode is set anew. That also resets
    // the group and the text, and the race in the last land. Outside the lands the switch is only
    // stored.
    if (IsLandMode())
        SetViewMode(m_state.modeCode, true);
}

void CKestrixView::SetText(const QString &text)
{
    // An equal text ends here, so an observer that answers BarChanged by setting the same text
    // back does not start a cycle.
    if (m_state.text == text)
        return;
    m_state.text = text;
    notifyBar();
}

void CKestrixView::SetBound(Bound which, const QString &text)
{
    QString &bound = m_state.bounds[size_t(which)];
    if (bound == text)
        return;
    bound = text;
    notifyBar();
}

// Only the typed text and the bounds are cleared; mode, race, group and hideEmpty stay. With Ctrl
// the shown rows stay too, until the next rebuild.
void CKestrixView::OnClearFilter(bool ctrlDown)
{
    m_state.text.clear();
    for (QString &bound : m_state.bounds)
        bound.clear();
    notifyBar();
    if (!ctrlDown)
        RebuildList();
}

// Presets.

CQVMFilter CKestrixView::ReadBar() const
{
    return m_state.ToFilter();
}

void CKestrixView::ApplyPreset(int index)
{
    const auto &presets = m_doc.m_map.m_vecPresets;
    // Item 0 is the default, so stored presets are shifted by one: item 3 applies presets[2]. A
    // negative index also applies the default and shows item 0.
    if (index <= 0)
        ApplyFilter(CQVMFilter(), 0);
    else if (size_t(index) <= presets.size())
        ApplyFilter(presets[size_t(index - 1)], index);
    // An index past the list names no preset: nothing to apply.
}

void CKestrixView::ApplyFilter(const CQVMFilter &record, int presetIndex, bool rebuild)
{
    const ListState next = ListState::FromFilter(record);
    if (next.modeCode != m_state.modeCode || (next.IsLandMode() && next.expand != m_state.expand)) {
        // Expand is set ahead of SetViewMode because the column layout depends on it.
        m_state.expand = next.expand;
        SetViewMode(next.modeCode, false);
    }
    // The whole state is replaced only now, since SetViewMode resets the group and, by mode, the
    // sort, race, text or bounds. Done earlier, those parts of the record would be lost.
    m_state = next;
    // With two presets, 0 to 2 are kept and 3 becomes -1, no item.
    m_presetIndex = presetIndex >= 0 && presetIndex <= int(m_doc.m_map.m_vecPresets.size()) ? presetIndex : -1;
    // The record may bring another sort code than the one the headers were last set for, even when
    // the mode did not change.
    updateSortHeaders();
    notifyBar();
    if (rebuild)
        RebuildList();
}

void CKestrixView::SelectPreset(int index)
{
    m_presetIndex = index;
}

void CKestrixView::OnPresetSelect()
{
    ApplyPreset(m_presetIndex);
}

void CKestrixView::OnPresetAdd(IPrompt &prompt)
{
    const QString name = u"Имя предустановки"_s;
    QString value;
    if (!prompt.GetLine(name, value))
        return;
    // An empty name is asked for again, and cancelling at either prompt leaves the presets and the
    // document untouched.
    while (value.isEmpty()) {
        prompt.Message(u"Введите значение!"_s);
        if (!prompt.GetLine(name, value))
            return;
    }
    CQVMFilter record = ReadBar();
    record.m_strName = value;
    m_doc.m_map.m_vecPresets.push_back(std::move(record));
    // The size after the push is the new preset's item, as item 0 is the default: the third preset
    // is item 3.
    m_presetIndex = int(m_doc.m_map.m_vecPresets.size());
    // The presets are saved with the document: without this, closing the
    // program would drop the new preset without asking.
    m_doc.SetModifiedFlag(true);
    notifyBar();
}

void CKestrixView::OnPresetDelete()
{
    const int i = m_presetIndex;
    auto &presets = m_doc.m_map.m_vecPresets;
    // Neither the default (0) nor no choice (-1) can be deleted.
    if (i <= 0 || size_t(i) > presets.size())
        return;
    // Only the selector goes back to the default; the filter in m_state keeps the values of the
    // deleted preset.
    m_presetIndex = 0;
    presets.erase(presets.begin() + (i - 1));
    m_doc.SetModifiedFlag(true);
    notifyBar();
}

// Information line, clicks.

QString CKestrixView::compactRowInfo(int row) const
{
    const CQVMap &map = m_doc.m_map;
    QString text = TextAt(row, ColumnId::Number) + u": "_s;
    bool first = true;
    for (const ListColumn &column : m_columns) {
        if (column.id != ColumnId::Cell)
            continue;
        const ListItem item = itemOf(row, column);
        if (!first)
            text += u" / "_s;
        first = false;
        text += QString::number(column.cell) + u". "_s;
        // A cell nobody holds keeps its number with nothing after it, as in "2.17.x: 1. A [B] / 2.
        // ".
        if (item.player >= 0) {
            const CQVUser user = map.m_vecUsers[size_t(item.player)];
            text += user.Name() + u" ["_s + user.Alliance() + u']';
        }
    }
    return text;
}

void CKestrixView::OnRowSelected(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    auto c = [&](ColumnId id) { return CellText(row, ColumnOf(id)); };
    using enum ColumnId;
    const ViewMode mode = Mode();
    QString text;
    QString chart;
    if (mode == ViewMode::Alliances) {
        text = u'[' + c(Name) + u"] / "_s + c(Members) + u" (Р: "_s + c(Rating) + u", БР: "_s + c(CombatRating)
             + u')';
    } else if (mode == ViewMode::Players || (IsLandMode() && m_state.expand)) {
        const QString address = mode == ViewMode::Players ? QString() : u' ' + c(Address);
        text = c(Name) + address + u" ["_s + c(Alliance) + u"] / "_s + c(Cells) + u" (Р: "_s + c(Rating)
             + u", БР: "_s + c(CombatRating) + u')';
        chart = c(Name);
    } else if (IsLandMode()) {
        text = compactRowInfo(row);
    } else {
        return;
    }
    m_infoItem = ItemAt(row, 1);
    // Column 1 of a compact row is a cell, but the text describes the whole complex, so the player
    // and the cell are dropped from the item.
    if (IsLandMode() && !m_state.expand)
        m_infoItem = {.land = m_infoItem.land, .complex = m_infoItem.complex};
    m_info = text;
    // For an alliance or a compact land row the chart name is still empty here, which takes away
    // the chart shown before.
    if (m_observer)
        m_observer->ChartDisplay(chart);
    notifyBar();
}

void CKestrixView::OnClick(int row, int column)
{
    if (!IsLandMode() || m_state.expand || row < 0 || row >= RowCount())
        return;
    // A column outside the layout counts as Name. That matches neither branch below, so the
    // information line is emptied and the chart is left alone.
    const ColumnId id = column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)].id : ColumnId::Name;
    QString text;
    if (id == ColumnId::Number) {
        text = compactRowInfo(row);
        if (m_observer)
            m_observer->ChartDisplay(QString());
    } else if (id == ColumnId::Cell) {
        const ListItem item = ItemAt(row, column);
        QString chart;
        // For a cell without a player both strings stay empty, clearing the line and the chart.
        if (item.player >= 0) {
            const CQVUser user = m_doc.m_map.m_vecUsers[size_t(item.player)];
            text = CellInfoText(user, CellAddressText(item.land, item.complex, item.cell));
            chart = user.Name();
        }
        if (m_observer)
            m_observer->ChartDisplay(chart);
    }
    m_infoItem = ItemAt(row, id == ColumnId::Number ? 1 : column);
    if (id == ColumnId::Number)
        m_infoItem = {.land = m_infoItem.land, .complex = m_infoItem.complex};
    m_info = text;
    notifyBar();
}

void CKestrixView::OnDoubleClick(int row, int column, bool ctrlDown)
{
    const ViewMode mode = Mode();
    if ((mode != ViewMode::Players && mode != ViewMode::Alliances) || row < 0 || row >= RowCount())
        return;
    // With Ctrl the token is added to the text, so "{A}" followed by alliance B gives "{A}[B]",
    // and the list waits for a rebuild. Without it the token replaces the text and filters at
    // once.
    const QString prefix = ctrlDown ? m_state.text : QString();
    // On a player's number, name or cells the player's token; elsewhere
    // the alliance's.
    if (mode == ViewMode::Players && column <= ColumnOf(ColumnId::Cells))
        m_state.text = prefix + u'{' + CellText(row, ColumnOf(ColumnId::Name)) + u'}';
    else if (mode == ViewMode::Players)
        m_state.text = prefix + u'[' + CellText(row, ColumnOf(ColumnId::Alliance)) + u']';
    else
        m_state.text = prefix + u'[' + CellText(row, ColumnOf(ColumnId::Name)) + u']';
    notifyBar();
    if (!ctrlDown)
        RebuildList();
}

// Returns the first match. Several columns may share ColumnId::Cell, and for these callers need
// the column itself, as compactRowInfo does through itemOf.
int CKestrixView::ColumnOf(ColumnId id) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].id == id)
            return int(i);
    return -1;
}

QString LandName(int land)
{
    // Players and alliances take the first two names, so land 1 is entry 2 and land 4 is entry 5.
    return land >= 1 && land <= 4 ? modeNames()[land + 1] : QString();
}

QString ModeName(int mode)
{
    return mode >= 0 && mode < kModeCount ? modeNames()[mode] : QString();
}

QString RaceName(int race)
{
    return race >= 0 && race <= 3 ? raceNames()[race] : QString();
}

QString CellInfoText(const CQVUser &owner, const QString &address)
{
    return owner.Name() + u' ' + address + u" ["_s + owner.Alliance() + u"] / "_s + owner.GetCellsText()
         + u" (Р: "_s + QString::number(owner.Rating()) + u", БР: "_s + FixedDecimalText(owner.CombatRating())
         + u')';
}

// Colour groups.

int CKestrixView::GetAllianceGroup(const QString &alliance) const
{
    // The document's member lists are handed over before each lookup, here and in the two methods
    // below, so that the answer follows the lists as they now stand.
    m_rows->groups.Update(m_doc.m_strGroupMembers);
    return m_rows->groups.Alliance(alliance);
}

int CKestrixView::GetUserGroup(const QString &player) const
{
    m_rows->groups.Update(m_doc.m_strGroupMembers);
    return m_rows->groups.User(m_doc.m_map, player);
}

int CKestrixView::GetHouseGroup(const QString &address, const QString &owner) const
{
    m_rows->groups.Update(m_doc.m_strGroupMembers);
    return m_rows->groups.House(m_doc.m_map, address, owner);
}
