/*
 * Sums up players, alliances, held cells and ratings per colour group and writes the result as
 * cell texts, TSV or HTML. Both compute functions fill an array indexed by group number, with 0
 * for no group, and then reduce it to the rows to show. Cells are taken once per address, and in
 * the one-land form a player enters the sums through the first cell counted for them. The order of
 * TotalsColumn ties the rest together: the name table is indexed by it and both output forms loop
 * over it, so a new column needs its name and its cell text too.
 */
#include "list/grouptotals.h"

#include "list/landcells.h"
#include "list/plaintext.h"
#include "list/view.h"
#include "model/textutil.h"

#include <iterator>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

// The groups that hold something, in their order, then the rest (group 0).
std::vector<GroupTotals> inTableOrder(const std::array<GroupTotals, kGroupCount + 1> &byGroup)
{
    std::vector<GroupTotals> out;
    for (int g = 1; g <= kGroupCount; ++g)
        if (!byGroup[size_t(g)].IsEmpty())
            out.push_back(byGroup[size_t(g)]);
    // Added even when it is all zeros, so the result has at least one row and group 0 comes last.
    out.push_back(byGroup[0]);
    return out;
}

// The first cell of an address counts, as the lookup by address finds it.
// A bit per address while the land is of a sane size; a hostile export with
// huge complex numbers falls back to a set of the addresses seen.
class SeenAddresses
{
public:
    explicit SeenAddresses(qint32 maxComplex)
    {
        // Otherwise m_bits stays empty, and Insert takes that as the sign to use the set.
        if (maxComplex > 0 && maxComplex <= kDenseLimit)
            m_bits.assign(size_t(maxComplex) * kCellsPerComplex, false);
    }
    // True the first time an address is given.
    bool Insert(qint32 complex, qint32 position)
    {
        if (!m_bits.empty()) {
            // Both numbers count from 1: complex 3, position 2 lands on bit 2 * kCellsPerComplex +
            // 1. The index is not checked, so the complex must lie within 1..maxComplex as given
            // to the constructor.
            const size_t at = size_t(complex - 1) * kCellsPerComplex + size_t(position - 1);
            if (m_bits[at])
                return false;
            m_bits[at] = true;
            return true;
        }
        // The position takes the low three bits, so it must stay below 8 for keys to differ:
        // complex 5, position 3 gives 5 * 8 + 3 = 43.
        return m_set.insert(quint64(quint32(complex)) << 3 | quint64(position)).second;
    }

private:
    static constexpr qint32 kDenseLimit = 1 << 24;
    std::vector<bool> m_bits;
    std::unordered_set<quint64> m_set;
};

} // namespace

// The ratings need no test, since they grow only together with the player count.
bool GroupTotals::IsEmpty() const
{
    if (players || alliances)
        return false;
    for (qint64 n : cells)
        if (n)
            return false;
    return true;
}

std::vector<GroupTotals> ComputeGroupTotals(const CQVMap &map, const GroupMemberLists &lists)
{
    GroupLookup groups;
    groups.Update(lists);
    std::array<GroupTotals, kGroupCount + 1> byGroup;
    for (int g = 0; g <= kGroupCount; ++g)
        byGroup[size_t(g)].group = g;

    // Built from the lookup, so the member lists have to be loaded into it first.
    const PlayerGroups playerGroups(map, groups);
    for (size_t i = 0; i < map.m_vecUsers.size(); ++i) {
        const CQVUser user = map.m_vecUsers[i];
        GroupTotals &t = byGroup[size_t(playerGroups.Own(i))];
        ++t.players;
        t.rating += user.Rating();
        t.combatRating += user.CombatRating();
    }
    // The record of the players without an alliance is no alliance.
    for (const CQVAlliance &alliance : map.m_vecAlliances)
        if (!alliance.m_strName.isEmpty())
            ++byGroup[size_t(groups.Alliance(alliance.m_strName))].alliances;

    for (int land = 1; land <= kLandCount; ++land) {
        const qint32 max = map.MaxComplex()[size_t(land - 1)];
        // A fresh set for each land: the address kept in it has no land number, and the same
        // complex and position occur in several lands.
        SeenAddresses seen(max);
        ForEachLandCell(map, groups, playerGroups, land, 1, max, [&](const LandCell &cell, const CQVUser *) {
            if (seen.Insert(cell.complex, cell.position))
                ++byGroup[cell.cellGroup].cells[size_t(land - 1)];
        });
    }

    return inTableOrder(byGroup);
}

std::vector<GroupTotals> ComputeLandGroupTotals(const CQVMap &map, const GroupMemberLists &lists, int land)
{
    std::array<GroupTotals, kGroupCount + 1> byGroup;
    for (int g = 0; g <= kGroupCount; ++g)
        byGroup[size_t(g)].group = g;
    // Any other land number skips the count and yields the single zero row of group 0.
    if (land >= 1 && land <= kLandCount) {
        GroupLookup groups;
        groups.Update(lists);
        const PlayerGroups playerGroups(map, groups);
        const qint32 max = map.MaxComplex()[size_t(land - 1)];
        SeenAddresses seen(max);
        // One flag per player and one per alliance record, so that someone with many cells in the
        // land adds to the sums once.
        std::vector<bool> counted(map.m_vecUsers.size());
        std::vector<bool> alliances(map.m_vecAlliances.size());
        const PlayerTable &users = map.m_vecUsers;
        // One slot per distinct alliance name; after the look-up it holds the record's index, or
        // -1 for an empty name.
        std::vector<qint32> allianceOfSlot(users.AllianceNames().size(), -2); // -2: not looked up yet
        ForEachLandCell(map, groups, playerGroups, land, 1, max, [&](const LandCell &cell, const CQVUser *owner) {
            if (!seen.Insert(cell.complex, cell.position))
                return;
            // Counted before the owner is looked at, so a cell without an owner record still
            // counts. A player with three cells adds three here but their rating once below.
            ++byGroup[cell.cellGroup].cells[size_t(land - 1)];
            if (!owner || counted[size_t(cell.owner)])
                return;
            counted[size_t(cell.owner)] = true;
            GroupTotals &t = byGroup[size_t(playerGroups.Own(size_t(cell.owner)))];
            ++t.players;
            t.rating += owner->Rating();
            t.combatRating += owner->CombatRating();
            // Looked up once per alliance name, not once per player.
            qint32 &a = allianceOfSlot[users.AllianceIndex(size_t(cell.owner))];
            const QString &name = owner->Alliance();
            if (a == -2)
                a = name.isEmpty() ? -1 : map.FindAlliance(name);
            // The alliance goes into the group of its own name, which may differ from the group
            // its player was counted in.
            if (a >= 0 && !alliances[size_t(a)]) {
                alliances[size_t(a)] = true;
                ++byGroup[size_t(groups.Alliance(name))].alliances;
            }
        });
    }
    return inTableOrder(byGroup);
}

namespace {

// A column's English key and title; the land columns take the land's name.
struct TotalsColumnName
{
    const char16_t *key;
    const char16_t *title;
};
// In the order of TotalsColumn. The assertion below catches a missing entry but not two swapped
// ones.
constexpr TotalsColumnName kTotalsColumnNames[] = {
    {u"group", u"Группа"}, {u"players", u"Игроки"}, {u"alliances", u"Альянсы"},
    {u"cells_land1", nullptr}, {u"cells_land2", nullptr}, {u"cells_land3", nullptr}, {u"cells_land4", nullptr},
    {u"rating", u"Рейтинг"}, {u"combat", u"Боевой рейтинг"},
};
static_assert(std::size(kTotalsColumnNames) == size_t(TotalsColumn::Count));

} // namespace

QString TotalsColumnKey(TotalsColumn column)
{
    return column < TotalsColumn::Count ? QString::fromUtf16(kTotalsColumnNames[size_t(column)].key) : QString();
}

QString TotalsColumnTitle(TotalsColumn column)
{
    // Must come before the table is read, because the land entries have no title there. Land3
    // gives LandName(3).
    if (column >= TotalsColumn::Land1 && column <= TotalsColumn::Land4)
        return LandName(int(column) - int(TotalsColumn::Land1) + 1);
    return column < TotalsColumn::Count ? QString::fromUtf16(kTotalsColumnNames[size_t(column)].title) : QString();
}

QString TotalsGroupName(int group)
{
    return group == 0 ? u"Без группы"_s : GroupName(group);
}

QString TotalsCellText(const GroupTotals &totals, TotalsColumn column)
{
    switch (column) {
    case TotalsColumn::Group: return TotalsGroupName(totals.group);
    case TotalsColumn::Players: return QString::number(totals.players);
    case TotalsColumn::Alliances: return QString::number(totals.alliances);
    case TotalsColumn::Land1:
    case TotalsColumn::Land2:
    case TotalsColumn::Land3:
    case TotalsColumn::Land4:
        // The array counts from 0, unlike the land numbers: Land1 reads cells[0].
        return QString::number(totals.cells[size_t(int(column) - int(TotalsColumn::Land1))]);
    case TotalsColumn::Rating: return GroupedNumberText(totals.rating);
    case TotalsColumn::CombatRating: return GroupedDecimalText(totals.combatRating);
    case TotalsColumn::Count: break;
    }
    return {};
}

QString TotalsTsv(const std::vector<GroupTotals> &rows, bool rawText)
{
    QString out;
    // Writes one line from a function that gives the text of a column, so the title line and the
    // rows share the same tabs and line end.
    auto line = [&out](auto textOf) {
        for (int c = 0; c < int(TotalsColumn::Count); ++c) {
            if (c)
                out += u'\t';
            out += textOf(TotalsColumn(c));
        }
        out += u'\n';
    };
    line([](TotalsColumn c) { return TotalsColumnKey(c); });
    for (const GroupTotals &row : rows)
        line([&row, rawText](TotalsColumn c) {
        // The cell texts group their digits for display, which is undone here. The group name is
        // the one column that is not a number, so the formula guard and rawText concern it alone.
        if (c != TotalsColumn::Group)
            return PlainNumberText(TotalsCellText(row, c));
        return rawText ? TotalsCellText(row, c) : SpreadsheetText(TotalsCellText(row, c));
    });
    return out;
}

QString TotalsHtml(const std::vector<GroupTotals> &rows)
{
    // Each channel is padded to two digits, so 10 becomes "0a" and the colour keeps its six
    // digits.
    auto hex = [](KxRgb c) {
        return u"#%1%2%3"_s.arg(int(c.r), 2, 16, QChar(u'0')).arg(int(c.g), 2, 16, QChar(u'0')).arg(int(c.b), 2, 16, QChar(u'0'));
    };
    QString out = u"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Итоги по группам</title></head>\n"
                  u"<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n<tr>"_s;
    for (int c = 0; c < int(TotalsColumn::Count); ++c)
        out += u"<th>"_s + TotalsColumnTitle(TotalsColumn(c)).toHtmlEscaped() + u"</th>"_s;
    out += u"</tr>\n"_s;
    for (const GroupTotals &row : rows) {
        // The three values go in with a single arg call, so a "%1" inside a group name is not
        // replaced in turn. The colour tables are indexed by group number and need an entry for 0
        // as well.
        out += u"<tr><td style=\"color:%1;background:%2\">%3</td>"_s.arg(
            hex(g_groupTextColors[row.group]), hex(g_groupBackColors[row.group]),
            TotalsGroupName(row.group).toHtmlEscaped());
        // Starts at 1 because the group cell, with its colours, is already written.
        for (int c = 1; c < int(TotalsColumn::Count); ++c)
            out += u"<td align=\"right\">"_s + TotalsCellText(row, TotalsColumn(c)).toHtmlEscaped() + u"</td>"_s;
        out += u"</tr>\n"_s;
    }
    out += u"</table>\n</body></html>\n"_s;
    return out;
}
