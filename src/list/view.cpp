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

void select(ComboState &combo, int index)
{
    combo.current = index >= 0 && index < combo.items.size() ? index : -1;
}

QString rangeText(qint32 value)
{
    return value > 0 ? QString::number(value) : QString();
}

} // namespace

CKestrixView::CKestrixView(CKestrixDoc &doc)
    : m_doc(doc)
    , m_rows(std::make_unique<Rows>())
{
}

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

void CKestrixView::OnInitialUpdate()
{
    m_bar.presets.items = QStringList{u"По умолчанию"_s};
    for (const CQVMFilter &preset : m_doc.m_map.m_vecPresets)
        m_bar.presets.items.append(preset.m_strName);
    m_bar.presets.current = 0;
    SetViewMode(0, false);
    ApplyPreset(0);
}

void CKestrixView::SetViewMode(int mode, bool rebuild)
{
    m_nMode = mode;
    if (m_bar.mode.items.isEmpty()) {
        m_bar.mode.items = modeNames();
        m_bar.hideEmpty.checked = true;
        m_bar.expand = {false, false};
        m_bExpand = false;
        m_bar.group.items = QStringList{u"Все"_s};
        for (int g = 1; g <= kGroupCount; ++g)
            m_bar.group.items.append(GroupName(g));
        m_bar.text.enabled = true;
        m_bar.complexFrom = {QString(), false};
        m_bar.complexTo = {QString(), false};
    }
    m_nGroup = 0;
    select(m_bar.group, 0);
    select(m_bar.mode, mode);

    m_rows->Clear();
    const auto R = ColumnAlign::Right;
    const auto L = ColumnAlign::Left;
    auto nonLand = [this] {
        m_bar.expand = {false, false};
        m_bExpand = false;
        m_bar.complexFrom = {QString(), false};
        m_bar.complexTo = {QString(), false};
        m_bar.text.enabled = true;
    };
    if (mode == 0) {
        setColumns({{u"№"_s, R, 40}, {u"Имя"_s, L, 100}, {u"Соты"_s, L, 220}, {u"Альянс"_s, L, 75},
                    {u"(-)Рейтинг"_s, R, 75}, {u"Боевой рейтинг"_s, R, 100}});
        m_nSort = 2;
        m_bar.race.items = raceNames();
        m_nRace = 0;
        select(m_bar.race, 0);
        m_bar.race.enabled = true;
        nonLand();
    } else if (mode == 1) {
        setColumns({{u"№"_s, R, 40}, {u"Имя"_s, L, 200}, {u"Количество"_s, L, 75},
                    {u"(-)Рейтинг"_s, R, 75}, {u"Боевой рейтинг"_s, R, 100}});
        m_nSort = 2;
        m_bar.race.items.clear();
        m_bar.race.current = -1;
        m_bar.race.enabled = false;
        nonLand();
    } else if (IsLandMode()) {
        const int land = mode - 1;
        m_bar.expand.enabled = true;
        m_bar.complexFrom.enabled = true;
        m_bar.complexTo.enabled = true;
        m_bar.text = {QString(), false};
        if (m_bExpand) {
            setColumns({{u"Адрес"_s, R, 60}, {u"Имя"_s, L, 100}, {u"Соты"_s, L, 220},
                        {u"Альянс"_s, L, 75}, {u"Рейтинг"_s, R, 75}, {u"Боевой рейтинг"_s, R, 100}});
        } else {
            std::vector<ListColumn> columns{{u"№"_s, R, 60}};
            for (int p = 1; p <= 6; ++p)
                columns.push_back({QString::number(land) + u".xxx."_s + QString::number(p), L, 100});
            setColumns(std::move(columns));
        }
        m_bar.race.items.clear();
        if (mode == 5) {
            m_bar.race.items = raceNames();
            m_nRace = 0;
            select(m_bar.race, 0);
            m_bar.race.enabled = true;
        } else {
            m_bar.race.current = -1;
            m_bar.race.enabled = false;
        }
    } else {
        // A mode no list has (from a damaged preset): no columns, no rows.
        setColumns({});
    }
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
    m_nRace = index;
    select(m_bar.race, index);
    RebuildList();
}

void CKestrixView::OnGroupSelected(int index)
{
    m_nGroup = index;
    select(m_bar.group, index);
    RebuildList();
}

void CKestrixView::OnHideEmptyClicked()
{
    RebuildList();
}

void CKestrixView::OnExpandClicked()
{
    m_bExpand = m_bar.expand.checked;
    if (IsLandMode())
        SetViewMode(m_nMode, true);
}

void CKestrixView::OnClearFilter(bool ctrlDown)
{
    for (EditState *edit : {&m_bar.text, &m_bar.complexFrom, &m_bar.ratingFrom, &m_bar.combatFrom,
                            &m_bar.complexTo, &m_bar.ratingTo, &m_bar.combatTo})
        edit->text.clear();
    notifyBar();
    if (!ctrlDown)
        RebuildList();
}

// Presets.

CQVMFilter CKestrixView::ReadBar() const
{
    auto bound = [](const EditState &edit) { return edit.text.isEmpty() ? 0 : ParseIntPrefix(edit.text); };
    CQVMFilter f;
    f.m_nMode = m_nMode;
    f.m_nSort = m_nSort;
    f.m_nRace = m_nRace;
    f.m_nGroup = m_nGroup;
    f.m_bExpand = m_bExpand ? 1 : 0;
    f.m_bHideEmpty = m_bar.hideEmpty.checked ? 1 : 0;
    f.m_strText = m_bar.text.text;
    f.m_nComplexFrom = bound(m_bar.complexFrom);
    f.m_nComplexTo = bound(m_bar.complexTo);
    f.m_nRatingFrom = bound(m_bar.ratingFrom);
    f.m_nRatingTo = bound(m_bar.ratingTo);
    f.m_nCombatFrom = bound(m_bar.combatFrom);
    f.m_nCombatTo = bound(m_bar.combatTo);
    return f;
}

void CKestrixView::ApplyPreset(int index)
{
    const auto &presets = m_doc.m_map.m_vecPresets;
    if (index <= 0)
        ApplyFilter(CQVMFilter(), 0);
    else if (size_t(index) <= presets.size())
        ApplyFilter(presets[size_t(index - 1)], index);
    // An index past the list names no preset: nothing to apply.
}

void CKestrixView::ApplyFilter(const CQVMFilter &record, int presetIndex)
{
    const bool landMode = record.m_nMode >= 2 && record.m_nMode <= 5;
    if (record.m_nMode != m_nMode || (landMode && (record.m_bExpand != 0) != m_bExpand)) {
        m_bExpand = record.m_bExpand != 0;
        SetViewMode(record.m_nMode, false);
    }
    m_bar.hideEmpty.checked = record.m_bHideEmpty != 0;
    m_bar.expand.checked = record.m_bExpand != 0;
    m_bar.text.text = record.m_strText;
    m_bar.complexFrom.text = rangeText(record.m_nComplexFrom);
    m_bar.ratingFrom.text = rangeText(record.m_nRatingFrom);
    m_bar.combatFrom.text = rangeText(record.m_nCombatFrom);
    m_bar.complexTo.text = rangeText(record.m_nComplexTo);
    m_bar.ratingTo.text = rangeText(record.m_nRatingTo);
    m_bar.combatTo.text = rangeText(record.m_nCombatTo);
    select(m_bar.mode, record.m_nMode);
    select(m_bar.race, record.m_nRace);
    select(m_bar.group, record.m_nGroup);
    if (m_bar.presets.current != presetIndex)
        select(m_bar.presets, presetIndex);
    m_nRace = record.m_nRace;
    m_nGroup = record.m_nGroup;
    m_nSort = record.m_nSort;
    m_bExpand = record.m_bExpand != 0;
    notifyBar();
    RebuildList();
}

void CKestrixView::OnPresetSelect()
{
    ApplyPreset(m_bar.presets.current);
}

void CKestrixView::OnPresetAdd(IPrompt &prompt)
{
    const QString name = u"Имя предустановки"_s;
    QString value;
    if (!prompt.GetText(name, value))
        return;
    while (value.isEmpty()) {
        prompt.Message(u"Введите значение!"_s);
        if (!prompt.GetText(name, value))
            return;
    }
    m_bar.presets.items.append(value);
    m_bar.presets.current = int(m_bar.presets.items.size()) - 1;
    CQVMFilter record = ReadBar();
    record.m_strName = value;
    m_doc.m_map.m_vecPresets.push_back(std::move(record));
    // The presets are saved with the document: without this, closing the
    // program would drop the new preset without asking.
    m_doc.SetModifiedFlag(true);
    notifyBar();
}

void CKestrixView::OnPresetDelete()
{
    const int i = m_bar.presets.current;
    auto &presets = m_doc.m_map.m_vecPresets;
    if (i <= 0 || size_t(i) > presets.size() || i >= m_bar.presets.items.size())
        return;
    m_bar.presets.current = 0;
    m_bar.presets.items.removeAt(i);
    presets.erase(presets.begin() + (i - 1));
    m_doc.SetModifiedFlag(true);
    notifyBar();
}

// Information line, clicks.

QString CKestrixView::compactRowInfo(int row) const
{
    const CQVMap &map = m_doc.m_map;
    QString text = CellText(row, 0) + u": "_s;
    for (int p = 1; p <= 6; ++p) {
        const ListItem item = ItemAt(row, p);
        text += QString::number(p) + u". "_s;
        if (item.player >= 0) {
            const CQVUser user = map.m_vecUsers[size_t(item.player)];
            text += user.Name() + u" ["_s + user.Alliance() + u']';
        }
        if (p < 6)
            text += u" / "_s;
    }
    return text;
}

void CKestrixView::OnRowSelected(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    auto c = [&](int column) { return CellText(row, column); };
    QString text;
    QString chart;
    if (m_nMode == 0) {
        text = c(1) + u" ["_s + c(3) + u"] / "_s + c(2) + u" (Р: "_s + c(4) + u", БР: "_s + c(5) + u')';
        chart = c(1);
    } else if (m_nMode == 1) {
        text = u'[' + c(1) + u"] / "_s + c(2) + u" (Р: "_s + c(3) + u", БР: "_s + c(4) + u')';
    } else if (IsLandMode() && m_bExpand) {
        text = c(1) + u' ' + c(0) + u" ["_s + c(3) + u"] / "_s + c(2) + u" (Р: "_s + c(4) + u", БР: "_s
             + c(5) + u')';
        chart = c(1);
    } else if (IsLandMode()) {
        text = compactRowInfo(row);
    } else {
        return;
    }
    m_bar.info = text;
    if (m_observer)
        m_observer->ChartDisplay(chart);
    notifyBar();
}

void CKestrixView::OnClick(int row, int column)
{
    if (!IsLandMode() || m_bExpand || row < 0 || row >= RowCount())
        return;
    QString text;
    if (column == 0) {
        text = compactRowInfo(row);
        if (m_observer)
            m_observer->ChartDisplay(QString());
    } else if (column >= 1 && column <= 6) {
        const ListItem item = ItemAt(row, column);
        QString chart;
        if (item.player >= 0) {
            const CQVUser user = m_doc.m_map.m_vecUsers[size_t(item.player)];
            text = CellInfoText(user, CellAddressText(item.land, item.complex, item.cell));
            chart = user.Name();
        }
        if (m_observer)
            m_observer->ChartDisplay(chart);
    }
    m_bar.info = text;
    notifyBar();
}

void CKestrixView::OnDoubleClick(int row, int column, bool ctrlDown)
{
    if ((m_nMode != 0 && m_nMode != 1) || row < 0 || row >= RowCount())
        return;
    const QString prefix = ctrlDown ? m_bar.text.text : QString();
    if (m_nMode == 0 && column <= 2)
        m_bar.text.text = prefix + u'{' + CellText(row, 1) + u'}';
    else if (m_nMode == 0)
        m_bar.text.text = prefix + u'[' + CellText(row, 3) + u']';
    else
        m_bar.text.text = prefix + u'[' + CellText(row, 1) + u']';
    notifyBar();
    if (!ctrlDown)
        RebuildList();
}

QString LandName(int land)
{
    return land >= 1 && land <= 4 ? modeNames()[land + 1] : QString();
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
