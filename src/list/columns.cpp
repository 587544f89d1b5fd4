/*
 * Builds the list's column tables from one static set of descriptions. Each description carries a
 * value function that turns a row's item into text, next to its layout, sort and report settings.
 * ColumnTable copies descriptions and adapts them to a view mode; ColumnIndex and SortColumn
 * search such tables, while the sort key names and report options are read from the descriptions
 * directly. Their order therefore sets the order of those names and options. WidestNumberText
 * works from the map's data instead, to size number columns.
 */
#include "list/columns.h"

#include "model/celladdress.h"
#include "model/map.h"
#include "model/textutil.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// Codes 0 to 3 equal the SortKey values, and 4 more means reversed: 6 is Rating (2) turned round.
// The usual direction is the column's own `ascending`, which for Count differs between Cells
// (true) and Members (false).
const std::vector<SortCode> &SortCodes()
{
    // As the document stores them: the four keys in their usual direction,
    // then turned round.
    static const std::vector<SortCode> codes = {
        {0, SortKey::Name, false},         {1, SortKey::Count, false},
        {2, SortKey::Rating, false},       {3, SortKey::CombatRating, false},
        {4, SortKey::Name, true},          {5, SortKey::Count, true},
        {6, SortKey::Rating, true},        {7, SortKey::CombatRating, true},
    };
    return codes;
}

namespace {

// The values. A player column reads the row's player: a players row, or the
// owner of a land row's cell.

template <class Of>
QString ofPlayer(const CQVMap &map, const ListItem &item, Of of)
{
    // The negative check comes before the cast, which would turn -1 into a huge index. A cell
    // without an owner ends here with empty text.
    if (item.player < 0 || size_t(item.player) >= map.m_vecUsers.size())
        return {};
    return of(map.m_vecUsers[size_t(item.player)]);
}

// Null tells the value functions below that the row is not an alliance's, and those that serve
// both kinds of row then turn to the player. The pointer leads into the map's own vector and lasts
// only as long as that is unchanged.
const CQVAlliance *allianceOf(const CQVMap &map, const ListItem &item)
{
    return item.alliance >= 0 && size_t(item.alliance) < map.m_vecAlliances.size()
               ? &map.m_vecAlliances[size_t(item.alliance)]
               : nullptr;
}

QString numberValue(const CQVMap &, const ListItem &item, int row)
{
    // Land 2, complex 17 gives "2.17.x"; outside the land modes display row 0 gives "1".
    if (item.land > 0)
        return QString::number(item.land) + u'.' + QString::number(item.complex) + u".x"_s;
    return QString::number(row + 1);
}

QString addressValue(const CQVMap &, const ListItem &item, int)
{
    return item.HasCell() ? CellAddressText(item.land, item.complex, item.cell) : QString();
}

QString nameValue(const CQVMap &map, const ListItem &item, int)
{
    // Serves the Name column of players, alliances and expanded land rows, and also the compact
    // Cell columns, where the item's player is the cell's owner.
    if (const CQVAlliance *a = allianceOf(map, item))
        return a->m_strName;
    return ofPlayer(map, item, [](const CQVUser &u) { return u.Name(); });
}

QString cellsValue(const CQVMap &map, const ListItem &item, int)
{
    return ofPlayer(map, item, [](const CQVUser &u) { return u.GetCellsText(); });
}

QString membersValue(const CQVMap &map, const ListItem &item, int)
{
    const CQVAlliance *a = allianceOf(map, item);
    return a ? a->GetMembersText() : QString();
}

QString allianceValue(const CQVMap &map, const ListItem &item, int)
{
    // Reads the player only: an alliance row leaves this column empty.
    return ofPlayer(map, item, [](const CQVUser &u) { return u.Alliance(); });
}

QString ratingValue(const CQVMap &map, const ListItem &item, int)
{
    if (const CQVAlliance *a = allianceOf(map, item))
        return a->GetRatingText();
    return ofPlayer(map, item, [](const CQVUser &u) { return u.GetRatingText(); });
}

QString combatValue(const CQVMap &map, const ListItem &item, int)
{
    if (const CQVAlliance *a = allianceOf(map, item))
        return a->GetCombatRatingText();
    return ofPlayer(map, item, [](const CQVUser &u) { return u.GetCombatRatingText(); });
}

// ---- The columns, one description each. ----

const std::vector<ListColumn> &descriptions()
{
    using enum ColumnId;
    const auto R = ColumnAlign::Right;
    const auto L = ColumnAlign::Left;
    const auto N = ColumnFormat::Number;
    const auto T = ColumnFormat::Text;
    auto d = [](ColumnId id, QString key, QString title, ColumnAlign align, int width, ColumnFormat format,
                ColumnValue value) {
        ListColumn c;
        c.id = id;
        c.key = std::move(key);
        // Both start out equal; the heading stays without the sort mark that the title may get.
        c.title = c.heading = std::move(title);
        c.align = align;
        c.width = width;
        c.format = format;
        c.value = value;
        return c;
    };
    // The reports: option, titles, text width, HTML alignment, the label in
    // a complex row.
    auto report = [](ListColumn c, std::optional<ColumnId> option, QString title, int textWidth,
                     bool right = false, QString ownerLabel = {}, QString textTitle = {}) {
        c.reportOption = option;
        c.reportTitle = title;
        // The text table uses the report title unless given its own: "Количество" has 10
        // characters for a width of 6, so Members passes "Кол-во", which fits exactly.
        c.textTitle = textTitle.isEmpty() ? title : textTitle;
        c.textWidth = textWidth;
        c.reportRight = right;
        c.ownerLabel = std::move(ownerLabel);
        return c;
    };
    auto sorted = [](ListColumn c, SortKey key, bool ascending) {
        c.sort = key;
        c.ascending = ascending;
        return c;
    };
    // Address names Number as its report option, so one option governs both. Name has none and is
    // always shown. Cells and Members share SortKey::Count, as a player list has the one and an
    // alliance list the other. Cell has neither sort nor report settings.
    static const std::vector<ListColumn> columns = {
        report(d(Number, u"number"_s, u"№"_s, R, 40, N, numberValue), Number, u"№"_s, 8),
        report(d(Address, u"address"_s, u"Адрес"_s, R, 60, T, addressValue), Number, u"Адрес"_s, 8),
        sorted(report(d(Name, u"name"_s, u"Имя"_s, L, 100, T, nameValue), std::nullopt, u"Имя"_s, 17),
               SortKey::Name, true),
        sorted(report(d(Cells, u"cells"_s, u"Соты"_s, L, 220, T, cellsValue), Cells, u"Соты"_s, 37),
               SortKey::Count, true),
        sorted(report(d(Members, u"members"_s, u"Количество"_s, L, 75, N, membersValue), Members,
                      u"Количество"_s, 6, false, {}, u"Кол-во"_s),
               SortKey::Count, false),
        report(d(Alliance, u"alliance"_s, u"Альянс"_s, L, 75, T, allianceValue), Alliance, u"Альянс"_s, 17),
        sorted(report(d(Rating, u"rating"_s, u"Рейтинг"_s, R, 75, N, ratingValue), Rating, u"Рейтинг"_s, 13,
                      true, u"Рейтинг: "_s),
               SortKey::Rating, false),
        // The reports' tables are narrower than the list: a short title.
        sorted(report(d(CombatRating, u"combat"_s, u"Боевой рейтинг"_s, R, 100, N, combatValue), CombatRating,
                      u"Б. рейтинг"_s, 13, true, u"Б. Рейтинг: "_s),
               SortKey::CombatRating, false),
        d(Cell, u"cell"_s, {}, L, 100, T, nameValue),
    };
    return columns;
}

ListColumn described(ColumnId id)
{
    for (const ListColumn &c : descriptions())
        if (c.id == id)
            return c;
    // An id without a description yields a default column, whose null value function makes its
    // text empty.
    return {};
}

// A column placed in a mode's list: another width, and in a land mode no
// sort (a land list keeps the order of its cells).
ListColumn placed(ColumnId id, int width = 0, bool sortable = true)
{
    // A copy, so the changes for one mode do not reach the shared descriptions. Width 0 keeps the
    // described width.
    ListColumn c = described(id);
    if (width > 0)
        c.width = width;
    if (!sortable) {
        c.sort.reset();
        c.sortValue = nullptr;
    }
    return c;
}

} // namespace

std::vector<ListColumn> ColumnTable(ViewMode mode, bool expand)
{
    using enum ColumnId;
    switch (mode) {
    case ViewMode::Players:
        return {placed(Number), placed(Name), placed(Cells), placed(Alliance), placed(Rating),
                placed(CombatRating)};
    case ViewMode::Alliances:
        return {placed(Number), placed(Name, 200), placed(Members), placed(Rating), placed(CombatRating)};
    case ViewMode::Unknown:
        return {};
    // What remains are the land modes, handled below.
    default:
        break;
    }
    // Expanded, a row is one cell, with its address and its owner's details. Compact, a row is a
    // whole complex, with one column for each of its six cells.
    if (expand) {
        return {placed(Address, 0, false),  placed(Name, 0, false),   placed(Cells, 0, false),
                placed(Alliance, 0, false), placed(Rating, 0, false), placed(CombatRating, 0, false)};
    }
    // Wider than the described 40, since it shows "2.17.x" and not a plain row number.
    std::vector<ListColumn> columns{placed(Number, 60, false)};
    const QString land = QString::number(LandOf(mode));
    for (int p = 1; p <= 6; ++p) {
        // The six columns share the id Cell and are told apart by `cell` and key: for land 2,
        // position 4 has the heading "2.xxx.4" and the key "cell4".
        ListColumn c = placed(Cell, 0, false);
        c.cell = p;
        c.title = c.heading = land + u".xxx."_s + QString::number(p);
        c.key = u"cell"_s + QString::number(p);
        columns.push_back(std::move(c));
    }
    return columns;
}

namespace {

// The longer of two texts: the largest value or the most negative one.
QString longer(QString a, QString b) { return b.size() > a.size() ? b : a; }

// Formats only the two extremes instead of each value, since the longest number is either the
// largest or, with its minus sign, the lowest: of 900 and -5000 the latter is longer. The text
// function must take exactly the type that `value` returns.
template <class Value>
QString widestOf(size_t count, Value value, QString (*text)(decltype(value(0))))
{
    // Has to come first, as value(0) below needs an element.
    if (count == 0)
        return {};
    auto low = value(0), high = low;
    for (size_t i = 1; i < count; ++i) {
        const auto v = value(i);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return longer(text(high), text(low));
}

// Plain functions with the exact parameter types widestOf asks for; a function taking another
// number type would not convert to its pointer.
QString groupedInt(qint32 v) { return GroupedNumberText(v); }
QString groupedDouble(double v) { return GroupedDecimalText(v); }
QString plainInt(qint32 v) { return QString::number(v); }

} // namespace

QString WidestNumberText(const CQVMap &map, ViewMode mode, const ListColumn &column, qint64 rows)
{
    const auto &users = map.m_vecUsers;
    const auto &alliances = map.m_vecAlliances;
    const bool allianceRows = mode == ViewMode::Alliances;
    switch (column.id) {
    case ColumnId::Number:
        if (IsLandMode(mode)) {
            const int land = LandOf(mode);
            // Lands count from 1 and the array from 0. If the highest complex of land 2 is 317,
            // the text is "2.317.x".
            return QString::number(land) + u'.' + QString::number(map.MaxComplex()[size_t(land - 1)]) + u".x"_s;
        }
        // Row numbers start at 1, so an empty list is measured as "1".
        return QString::number(std::max<qint64>(rows, 1));
    case ColumnId::Members:
        // Needs no check of the mode, as only the alliance table has this column.
        return widestOf(alliances.size(), [&](size_t i) { return alliances[i].m_nMembers; }, plainInt);
    case ColumnId::Rating:
        // The same column shows players or alliances depending on the mode, so the values must
        // come from the matching vector.
        return allianceRows ? widestOf(alliances.size(), [&](size_t i) { return alliances[i].m_nRating; }, groupedInt)
                            : widestOf(users.size(), [&](size_t i) { return users[i].Rating(); }, groupedInt);
    case ColumnId::CombatRating:
        return allianceRows
                   ? widestOf(alliances.size(), [&](size_t i) { return alliances[i].m_dCombatRating; }, groupedDouble)
                   : widestOf(users.size(), [&](size_t i) { return users[i].CombatRating(); }, groupedDouble);
    default:
        return {};
    }
}

int ColumnIndex(ViewMode mode, bool expand, ColumnId id)
{
    // Builds the table anew on each call. Of several columns with the same id the first counts: in
    // a compact land list Cell gives 1, right after Number.
    const std::vector<ListColumn> columns = ColumnTable(mode, expand);
    const auto it = std::find_if(columns.begin(), columns.end(), [id](const ListColumn &c) { return c.id == id; });
    return it == columns.end() ? -1 : int(it - columns.begin());
}

const ListColumn *SortColumn(SortKey key, bool players)
{
    // Searches the mode tables and not the descriptions, where Count would find Cells for
    // alliances too. The tables are static, so the returned pointer stays valid after the call.
    static const std::vector<ListColumn> playerColumns = ColumnTable(ViewMode::Players, false);
    static const std::vector<ListColumn> allianceColumns = ColumnTable(ViewMode::Alliances, false);
    for (const ListColumn &c : players ? playerColumns : allianceColumns)
        if (c.sort == key)
            return &c;
    return nullptr;
}

QStringList SortColumnKeys()
{
    // Gives five keys for four sort keys, because "cells" and "members" both stand for Count.
    QStringList keys;
    for (const ListColumn &c : descriptions())
        if (c.sort)
            keys.append(c.key);
    return keys;
}

std::optional<SortKey> SortKeyNamed(QStringView key)
{
    // The match is exact. A column that exists but cannot be sorted, such as "alliance", gives no
    // key, just like an unknown name.
    for (const ListColumn &c : descriptions())
        if (c.sort && c.key == key)
            return c.sort;
    return std::nullopt;
}

const std::vector<ColumnId> &ReportOptionIds()
{
    // In the order of the descriptions, each once.
    static const std::vector<ColumnId> ids = [] {
        std::vector<ColumnId> out;
        // Number is the option of both the Number and the Address column; the search drops the
        // second, which leaves six options.
        for (const ListColumn &c : descriptions())
            if (c.reportOption && std::find(out.begin(), out.end(), *c.reportOption) == out.end())
                out.push_back(*c.reportOption);
        return out;
    }();
    return ids;
}

QString ReportOptionKey(ColumnId id)
{
    // An option is itself the id of a described column, so the option shared by Number and Address
    // is called "number".
    return described(id).key;
}
