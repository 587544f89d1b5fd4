/*
 * Converts the list's state between its stored codes, its typed bounds and the preset record, and
 * names the sort orders. FromCode and Code search the same SortCodes table in opposite directions,
 * while titles and usual directions come from the column descriptions through SortColumn. ToFilter
 * and FromFilter carry the same fields, but bounds pass through numbers on the way.
 */
#include "list/liststate.h"

#include "list/columns.h"
#include "model/textutil.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString keyTitle(SortKey key, bool players)
{
    const ListColumn *column = SortColumn(key, players);
    // A key without a column gives an empty title here, and counts as descending in
    // UsuallyAscending.
    return column ? column->heading : QString();
}

// A preset's bound as the bar shows it: 0 is no bound.
QString boundText(qint32 value)
{
    return value > 0 ? QString::number(value) : QString();
}

} // namespace

SortOrder SortOrder::FromCode(int code)
{
    SortOrder order;
    // The first row with this code wins; with no match the order below stays invalid and the rows
    // unsorted.
    for (const SortCode &c : SortCodes())
        if (c.code == code)
            return {true, c.key, c.reversed};
    return order;
}

int SortOrder::Code() const
{
    // An invalid order still holds a default key, so the flag is tested before the table is
    // searched.
    if (valid)
        for (const SortCode &c : SortCodes())
            if (c.key == key && c.reversed == reversed)
                return c.code;
    return -1;
}

int LastSortCode()
{
    // Starting from -1 makes an empty table answer -1, below every code from 0 up.
    int last = -1;
    for (const SortCode &c : SortCodes())
        last = std::max(last, c.code);
    return last;
}

bool SortOrder::UsuallyAscending(SortKey key, bool players)
{
    const ListColumn *column = SortColumn(key, players);
    return column && column->ascending;
}

QString SortOrder::Mark(bool players) const
{
    // The two flags work as an exclusive or: a usually descending key that is reversed gives false
    // != true, so (+).
    return UsuallyAscending(key, players) != reversed ? u"(+)"_s : u"(-)"_s;
}

QString SortColumnTitle(SortKey key, bool players, const SortOrder &order)
{
    const QString title = keyTitle(key, players);
    return order.valid && order.key == key ? order.Mark(players) + title : title;
}

QString SortLabel(ViewMode mode, int sort)
{
    const SortOrder order = SortOrder::FromCode(sort);
    const bool players = mode != ViewMode::Alliances;
    return order.valid ? order.Mark(players) + keyTitle(order.key, players) : QString();
}

qint32 ListState::BoundValue(Bound which) const
{
    const QString &text = BoundText(which);
    return text.isEmpty() ? 0 : ParseIntPrefix(text);
}

CQVMFilter ListState::ToFilter() const
{
    CQVMFilter f;
    f.m_nMode = modeCode;
    f.m_nSort = sortCode;
    f.m_nRace = race;
    f.m_nGroup = group;
    f.m_bExpand = expand ? 1 : 0;
    f.m_bHideEmpty = hideEmpty ? 1 : 0;
    f.m_strText = text;
    // The record keeps numbers, not the typed text; a bound that reads as 0 comes back from
    // FromFilter as an empty field.
    f.m_nComplexFrom = BoundValue(Bound::ComplexFrom);
    f.m_nComplexTo = BoundValue(Bound::ComplexTo);
    f.m_nRatingFrom = BoundValue(Bound::RatingFrom);
    f.m_nRatingTo = BoundValue(Bound::RatingTo);
    f.m_nCombatFrom = BoundValue(Bound::CombatFrom);
    f.m_nCombatTo = BoundValue(Bound::CombatTo);
    return f;
}

ListState ListState::FromFilter(const CQVMFilter &record)
{
    ListState s;
    s.modeCode = record.m_nMode;
    s.sortCode = record.m_nSort;
    s.race = record.m_nRace;
    s.group = record.m_nGroup;
    s.expand = record.m_bExpand != 0;
    s.hideEmpty = record.m_bHideEmpty != 0;
    s.text = record.m_strText;
    // The order must follow the Bound enum, because BoundText uses the enum value as the index
    // into this array.
    s.bounds = {boundText(record.m_nComplexFrom), boundText(record.m_nComplexTo),
                boundText(record.m_nRatingFrom),  boundText(record.m_nRatingTo),
                boundText(record.m_nCombatFrom),  boundText(record.m_nCombatTo)};
    return s;
}
