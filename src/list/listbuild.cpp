// Building, reading and sorting the rows of the list.

#include "list/itemfilter.h"
#include "list/landcells.h"
#include "list/liststate.h"
#include "list/rows.h"
#include "list/textfilter.h"
#include "list/view.h"

#include "document/document.h"
#include "model/celladdress.h"
#include "model/textutil.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A dense land list shows every complex of its range; this keeps the number
// of its rows (six per complex when expanded) within an int.
constexpr qint64 kMaxDenseComplexes = INT_MAX / kCellsPerComplex;

// The combat rating as the list shows it ("%.4f"), read back.
double shownCombat(double value)
{
    if (!std::isfinite(value))
        return ParseDoublePrefix(QString(GroupedDecimalText(value)).remove(u'\''));
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
    double shown = 0.0;
    std::from_chars(buf, res.ptr, shown);
    return shown;
}

// Only A..Z fold to a..z; the first difference decides, a prefix goes first.
int foldCompare(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        int ca = pa[i], cb = pb[i];
        if (ca >= 'A' && ca <= 'Z')
            ca += 32;
        if (cb >= 'A' && cb <= 'Z')
            cb += 32;
        if (ca != cb)
            return ca - cb;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The first cell address of a player as the "Соты" column shows it, as
// three numbers.
std::array<int, 3> firstCellKey(const PlayerTable &users, size_t i)
{
    const quint32 code = users.CellCodeAt(i, 0);
    if (PlayerTable::IsPacked(code)) {
        const CellLocation a = UnpackTableCell(code);
        return {a.land, a.complex, a.cell};
    }
    const QString text = users[i].Cell(0);
    QStringView first = text;
    qsizetype comma = first.indexOf(u',');
    if (comma >= 0)
        first = first.left(comma);
    const CellLocation a = ReadCellNumbers(first);
    return {a.land, a.complex, a.cell};
}

// A text filter that holds no token list.
bool fragmentText(const QString &lowered) { return !lowered.contains(u'[') && !lowered.contains(u'{'); }

} // namespace

// Every player the bar now shows is among the players rows built last when
// they were built from the same players and colour groups, with the same
// choices and bounds, and the text is a fragment holding the former one.

bool CKestrixView::narrowsShownPlayers(quint64 stamp) const
{
    const Rows &rows = *m_rows;
    const ListState &now = m_state;
    const GroupMemberLists &lists = m_doc.m_strGroupMembers;
    const Rows::Built &before = rows.built;
    if (rows.kind != RowKind::Player || before.stamp != stamp || before.state.text.isEmpty())
        return false;
    ListState a = before.state;
    ListState b = now;
    a.text.clear();
    b.text.clear();
    a.sortCode = b.sortCode = 0;
    if (!(a == b) || before.lists != lists)
        return false;
    const QString was = AsciiLower(before.state.text);
    const QString is = AsciiLower(now.text);
    return fragmentText(was) && fragmentText(is) && is.contains(was);
}

const std::vector<qint32> *CKestrixView::ShownPlayers() const
{
    const Rows &rows = *m_rows;
    if (rows.kind != RowKind::Player || rows.built.stamp != m_doc.m_map.m_vecUsers.Stamp()
        || rows.built.lists != m_doc.m_strGroupMembers)
        return nullptr;
    ListState built = rows.built.state;
    built.sortCode = m_state.sortCode;
    return built == m_state ? &rows.index : nullptr;
}

void CKestrixView::RebuildList()
{
    Rows &rows = *m_rows;
    const ListState &query = m_state;
    const ItemFilter filter(query);
    const quint64 stamp = m_doc.m_map.m_vecUsers.Stamp();

    std::vector<qint32> shown;
    std::vector<quint8> shownGroups;
    const bool narrow = query.Mode() == ViewMode::Players && narrowsShownPlayers(stamp);
    if (narrow) {
        shown.swap(rows.index);
        shownGroups.swap(rows.group);
    }
    rows.Clear();
    rows.built = {};
    rows.groups.Update(m_doc.m_strGroupMembers);
    switch (query.Mode()) {
    case ViewMode::Players:
        if (narrow)
            narrowPlayerRows(filter, shown, shownGroups);
        else
            buildPlayerRows(filter);
        rows.built = {query, stamp, m_doc.m_strGroupMembers};
        break;
    case ViewMode::Alliances:
        buildAllianceRows(filter);
        break;
    case ViewMode::Land1:
    case ViewMode::Land2:
    case ViewMode::Land3:
    case ViewMode::Land4:
        buildLandRows(query, filter);
        break;
    case ViewMode::Unknown:
        break;
    }
    if (rows.kind == RowKind::Player || rows.kind == RowKind::Alliance) {
        updateSortHeaders();
        sortRows();
    }
    // The information line describes what the list shows, or nothing.
    if (!m_info.isEmpty() && !infoItemListed()) {
        m_info.clear();
        notifyBar();
    }
    notifyRows();
}

bool CKestrixView::infoItemListed() const
{
    const ListItem &item = m_infoItem;
    if (item.land > 0)
        return LandOf(Mode()) == item.land && RowOfCell(item.complex, item.cell > 0 ? item.cell : 1) >= 0;
    if (item.alliance >= 0)
        return RowOfAlliance(item.alliance) >= 0;
    if (item.player >= 0)
        return RowOfPlayer(item.player) >= 0;
    return false;
}

void CKestrixView::buildPlayerRows(const ItemFilter &filter)
{
    Rows &rows = *m_rows;
    const CQVMap &map = m_doc.m_map;
    rows.kind = RowKind::Player;
    const auto &users = map.m_vecUsers;
    std::optional<PlayerGroups> playerGroups;
    if (filter.FiltersGroup())
        playerGroups.emplace(map, rows.groups);
    for (size_t i = 0; i < users.size(); ++i) {
        if (!filter.PlayerPasses(users, i))
            continue;
        // Without a group filter the colour waits until a cell is drawn.
        int g = kGroupNotYet;
        if (filter.FiltersGroup()) {
            g = playerGroups->Of(i);
            if (!filter.GroupPasses(g))
                continue;
        }
        rows.index.push_back(qint32(i));
        rows.group.push_back(quint8(g));
    }
}

void CKestrixView::narrowPlayerRows(const ItemFilter &filter, const std::vector<qint32> &shown,
                                    const std::vector<quint8> &shownGroups)
{
    // Only the text differs from what `shown` passed: the rest holds, and
    // so do their colours, looked up or not.
    Rows &rows = *m_rows;
    rows.kind = RowKind::Player;
    const auto &users = m_doc.m_map.m_vecUsers;
    for (size_t k = 0; k < shown.size(); ++k) {
        if (!filter.PlayerPasses(users, size_t(shown[k])))
            continue;
        rows.index.push_back(shown[k]);
        rows.group.push_back(shownGroups[k]);
    }
}

void CKestrixView::buildAllianceRows(const ItemFilter &filter)
{
    Rows &rows = *m_rows;
    rows.kind = RowKind::Alliance;
    const auto &alliances = m_doc.m_map.m_vecAlliances;
    for (size_t i = 0; i < alliances.size(); ++i) {
        const CQVAlliance &a = alliances[i];
        int g = kGroupNotYet;
        if (filter.FiltersGroup()) {
            g = rows.groups.Alliance(a.m_strName);
            if (!filter.GroupPasses(g))
                continue;
        }
        if (!filter.AlliancePasses(a))
            continue;
        rows.index.push_back(qint32(i));
        rows.group.push_back(quint8(g));
    }
}

namespace {

// A land cell as the list places it; -1 owner: the cell is not shown.
struct PlacedCell
{
    qint32 complex, position, house;
    qint32 owner;
    quint8 cellGroup, ownerGroup;
    bool operator<(const PlacedCell &o) const
    {
        return std::tie(complex, position, house) < std::tie(o.complex, o.position, o.house);
    }
};

// The sorted cells grouped by complex; a complex without a shown cell gets
// no entry. Only the first cell of an address counts, as the lookup by
// address finds it.
void groupByComplex(const std::vector<PlacedCell> &placed, std::vector<LandEntry> &entries)
{
    for (size_t i = 0; i < placed.size();) {
        const qint32 k = placed[i].complex;
        LandEntry e;
        e.complex = k;
        e.house.fill(-1);
        e.owner.fill(-1);
        e.cellGroup.fill(0);
        e.ownerGroup.fill(0);
        bool any = false;
        for (; i < placed.size() && placed[i].complex == k; ++i) {
            const PlacedCell &slot = placed[i];
            if (slot.owner < 0 || (i > 0 && placed[i - 1].complex == k && placed[i - 1].position == slot.position))
                continue;
            const size_t at = size_t(slot.position - 1);
            e.house[at] = slot.house;
            e.owner[at] = slot.owner;
            e.cellGroup[at] = slot.cellGroup;
            e.ownerGroup[at] = slot.ownerGroup;
            any = true;
        }
        if (any)
            entries.push_back(e);
    }
}

} // namespace

void CKestrixView::buildLandRows(const ListState &query, const ItemFilter &filter)
{
    Rows &rows = *m_rows;
    const CQVMap &map = m_doc.m_map;
    const int land = query.Land();
    rows.kind = query.expand ? RowKind::Cell : RowKind::Complex;
    rows.land = land;
    const qint32 maxComplex = map.MaxComplex()[size_t(land - 1)];
    const qint32 lo = filter.ComplexFrom() > 0 ? filter.ComplexFrom() : 1;
    const qint32 hi = filter.ComplexTo() > 0 ? std::min(filter.ComplexTo(), maxComplex) : maxComplex;
    // Only complexes that hold a cell can show an owner; the others are
    // empty rows and need no lookups. The cells are judged in table order,
    // which follows the players, so that the owners are read mostly in
    // memory order.
    std::vector<PlacedCell> placed;
    ForEachLandCell(map, rows.groups, land, lo, hi, [&](const LandCell &cell, const CQVUser *owner) {
        PlacedCell slot{cell.complex, cell.position, cell.house, -1, 0, 0};
        // A cell without an owner, or one the bar hides, is shown empty.
        if (owner && filter.GroupPasses(cell.cellGroup) && filter.CellOwnerPasses(*owner)) {
            slot.owner = cell.owner;
            slot.cellGroup = cell.cellGroup;
            slot.ownerGroup = cell.ownerGroup;
        }
        placed.push_back(slot);
    });
    std::sort(placed.begin(), placed.end());
    groupByComplex(placed, rows.entries);

    if (!query.hideEmpty) {
        rows.dense = true;
        rows.first = lo;
        rows.last = hi >= lo ? qint32(std::min<qint64>(hi, lo + kMaxDenseComplexes - 1)) : lo - 1;
    } else if (query.expand) {
        for (size_t i = 0; i < rows.entries.size(); ++i)
            for (int p = 1; p <= kCellsPerComplex; ++p)
                if (rows.entries[i].house[size_t(p - 1)] >= 0)
                    rows.cells.emplace_back(qint32(i), p);
    }
}

int CKestrixView::RowCount() const
{
    const Rows &rows = *m_rows;
    switch (rows.kind) {
    case RowKind::Player:
    case RowKind::Alliance:
        return int(rows.order.size());
    case RowKind::Complex:
        return rows.dense ? int(rows.last - rows.first + 1) : int(rows.entries.size());
    case RowKind::Cell:
        return rows.dense ? int(rows.last - rows.first + 1) * kCellsPerComplex : int(rows.cells.size());
    case RowKind::None:
        break;
    }
    return 0;
}

QString CKestrixView::CellText(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= int(m_columns.size()))
        return {};
    const ListColumn &c = m_columns[size_t(column)];
    return c.Text(m_doc.m_map, itemOf(row, c), row);
}

int CKestrixView::ItemData(int row) const
{
    if (row < 0 || row >= RowCount())
        return 0;
    switch (m_rows->kind) {
    case RowKind::Player:
    case RowKind::Alliance:
        return m_rows->order[size_t(row)];
    case RowKind::Complex:
        return row;
    default:
        return 0;
    }
}

int CKestrixView::CellGroup(int row, int column) const
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= int(m_columns.size()))
        return 0;
    const Rows &rows = *m_rows;
    switch (rows.kind) {
    case RowKind::Player:
    case RowKind::Alliance:
    {
        quint8 &g = m_rows->group[size_t(rows.order[size_t(row)])];
        if (g == kGroupNotYet) {
            const CQVMap &map = m_doc.m_map;
            const size_t i = size_t(rows.index[size_t(rows.order[size_t(row)])]);
            if (rows.kind == RowKind::Player)
                g = quint8(i < map.m_vecUsers.size() ? rows.groups.User(map, map.m_vecUsers[i].Name()) : 0);
            else
                g = quint8(i < map.m_vecAlliances.size() ? rows.groups.Alliance(map.m_vecAlliances[i].m_strName) : 0);
        }
        return g;
    }
    case RowKind::Complex: {
        if (column == 0)
            return 0;
        const Rows::LandRow lr = rows.ResolveLand(row);
        if (lr.entry && lr.entry->house[size_t(column - 1)] >= 0)
            return lr.entry->cellGroup[size_t(column - 1)];
        // An empty cell still shows the group of its own address.
        AddressBuffer address;
        return rows.groups.HouseToken(address.Format(rows.land, lr.complex, column));
    }
    case RowKind::Cell: {
        const Rows::LandRow lr = rows.ResolveLand(row);
        const size_t s = size_t(lr.position - 1);
        return lr.entry && lr.entry->house[s] >= 0 ? lr.entry->ownerGroup[s] : 0;
    }
    case RowKind::None:
        break;
    }
    return 0;
}

int CKestrixView::RowOfCell(qint32 complex, int position) const
{
    const Rows &rows = *m_rows;
    if (position < 1 || position > kCellsPerComplex)
        return -1;
    if (rows.kind != RowKind::Complex && rows.kind != RowKind::Cell)
        return -1;
    const bool cells = rows.kind == RowKind::Cell;
    if (rows.dense) {
        if (complex < rows.first || complex > rows.last)
            return -1;
        const qint64 row = qint64(complex - rows.first) * (cells ? kCellsPerComplex : 1) + (cells ? position - 1 : 0);
        return row < RowCount() ? int(row) : -1;
    }
    const LandEntry *entry = rows.FindEntry(complex);
    if (!entry)
        return -1;
    const qint32 at = qint32(entry - rows.entries.data());
    if (!cells)
        return at;
    const auto it = std::lower_bound(rows.cells.begin(), rows.cells.end(), std::make_pair(at, qint32(position)));
    return it != rows.cells.end() && *it == std::make_pair(at, qint32(position)) ? int(it - rows.cells.begin()) : -1;
}

namespace {

// One pass over the rows: a click looks up one item, never in a loop.
int rowOfIndex(const std::vector<qint32> &order, const std::vector<qint32> &index, qint32 wanted)
{
    for (size_t row = 0; row < order.size(); ++row)
        if (index[size_t(order[row])] == wanted)
            return int(row);
    return -1;
}

} // namespace

int CKestrixView::RowOfPlayer(qint32 player) const
{
    if (m_rows->kind != RowKind::Player || player < 0)
        return -1;
    return rowOfIndex(m_rows->order, m_rows->index, player);
}

int CKestrixView::RowOfAlliance(qint32 alliance) const
{
    if (m_rows->kind != RowKind::Alliance || alliance < 0)
        return -1;
    return rowOfIndex(m_rows->order, m_rows->index, alliance);
}

QString CKestrixView::CellAddress(int row, int column) const
{
    const ListItem item = ItemAt(row, column);
    return item.HasCell() ? CellAddressText(item.land, item.complex, item.cell) : QString();
}

ListItem CKestrixView::ItemAt(int row, int column) const
{
    if (row < 0 || row >= RowCount())
        return {};
    if (column >= 0 && column < int(m_columns.size()))
        return itemOf(row, m_columns[size_t(column)]);
    // Past the layout: a compact land row's cell by its position, as the
    // clicks and menus ask for it.
    ListColumn cell;
    cell.id = ColumnId::Cell;
    cell.cell = column;
    return itemOf(row, cell);
}

ListItem CKestrixView::itemOf(int row, const ListColumn &column) const
{
    ListItem item;
    const Rows &rows = *m_rows;
    switch (rows.kind) {
    case RowKind::Player:
        item.player = rows.index[size_t(rows.order[size_t(row)])];
        return item;
    case RowKind::Alliance:
        item.alliance = rows.index[size_t(rows.order[size_t(row)])];
        return item;
    case RowKind::Complex:
    case RowKind::Cell: {
        const Rows::LandRow lr = rows.ResolveLand(row);
        const int position = rows.kind == RowKind::Cell ? lr.position : column.cell;
        item.land = rows.land;
        item.complex = lr.complex;
        if (position < 1 || position > kCellsPerComplex)
            return item;
        item.cell = position;
        if (lr.entry && lr.entry->house[size_t(position - 1)] >= 0)
            item.player = lr.entry->owner[size_t(position - 1)];
        return item;
    }
    case RowKind::None:
        break;
    }
    return item;
}

void CKestrixView::updateSortHeaders()
{
    const ViewMode mode = Mode();
    if (mode != ViewMode::Players && mode != ViewMode::Alliances)
        return;
    const SortOrder order = m_state.Sort();
    const bool players = mode == ViewMode::Players;
    for (ListColumn &column : m_columns)
        column.title = column.sort && order.valid && order.key == *column.sort ? order.Mark(players) + column.heading
                                                                              : column.heading;
}

namespace {

// Sorts row positions 0..n-1 into `order` by a key gathered into one array
// with the row, so that the sort reads memory in order; rows whose keys are
// equal keep their insertion order.
template <class KeyOf, class Compare>
void sortByKey(std::vector<qint32> &order, size_t n, bool reverse, KeyOf keyOf, Compare compare)
{
    using Key = decltype(keyOf(size_t(0)));
    struct Item
    {
        Key key;
        qint32 r;
    };
    std::vector<Item> items(n);
    for (size_t r = 0; r < n; ++r)
        items[r] = {keyOf(r), qint32(r)};
    std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        const int c = compare(a, b);
        if (c != 0)
            return reverse ? c > 0 : c < 0;
        return a.r < b.r;
    });
    for (size_t i = 0; i < n; ++i)
        order[i] = items[i].r;
}

// Stable LSD radix sort by 16-bit digits, digitOf(item, pass) with pass 0
// the least significant; a pass whose digits are all equal moves nothing.
// The counts of all passes come from one read of the items.
template <class Items, class DigitOf>
void radixSort(Items &items, int passes, DigitOf digitOf)
{
    const size_t n = items.size();
    if (n < 2)
        return;
    // A few rows are sorted by comparing, in the same order: the counters
    // alone would cost more than the sort.
    constexpr size_t kRadixRows = 4096;
    if (n < kRadixRows) {
        std::stable_sort(items.begin(), items.end(), [&](const auto &a, const auto &b) {
            for (int pass = passes - 1; pass >= 0; --pass)
                if (const auto da = digitOf(a, pass), db = digitOf(b, pass); da != db)
                    return da < db;
            return false;
        });
        return;
    }
    std::vector<size_t> offsets(size_t(passes) << 16);
    for (const auto &item : items)
        for (int pass = 0; pass < passes; ++pass)
            ++offsets[(size_t(pass) << 16) + digitOf(item, pass)];
    Items spare;
    for (int pass = 0; pass < passes; ++pass) {
        size_t *offset = offsets.data() + (size_t(pass) << 16);
        if (offset[digitOf(items[0], pass)] == n)
            continue;
        size_t at = 0;
        for (size_t d = 0; d < (size_t(1) << 16); ++d)
            at += std::exchange(offset[d], at);
        if (spare.size() != n)
            spare.resize(n);
        for (const auto &item : items)
            spare[offset[digitOf(item, pass)]++] = item;
        items.swap(spare);
    }
}

// Row positions 0..n-1 into `order` by an unsigned 32-bit key, ascending
// or descending; rows with equal keys keep their insertion order.
template <class KeyOf>
void sortByU32(std::vector<qint32> &order, size_t n, bool descending, KeyOf keyOf)
{
    static_assert(std::is_same_v<decltype(keyOf(size_t(0))), quint32>);
    BigArray<std::pair<quint32, qint32>> items(n);
    for (size_t r = 0; r < n; ++r) {
        const quint32 u = keyOf(r);
        items[r] = {descending ? ~u : u, qint32(r)};
    }
    radixSort(items, 2, [](const auto &item, int pass) { return (item.first >> (16 * pass)) & 0xFFFF; });
    for (size_t i = 0; i < n; ++i)
        order[i] = items[i].second;
}

// A 32-bit key, larger first: the same order by a stable radix sort, in
// two passes over the rows instead of n log n comparisons.
template <class KeyOf>
void sortLargerFirst(std::vector<qint32> &order, size_t n, bool reverse, KeyOf keyOf)
{
    static_assert(std::is_same_v<decltype(keyOf(size_t(0))), qint32>);
    // Signed order as unsigned order.
    sortByU32(order, n, !reverse, [&](size_t r) { return quint32(keyOf(r)) ^ 0x80000000u; });
}

// The first eight folded characters of a name: they decide most
// comparisons, and only equal prefixes read the whole names.
std::pair<quint64, quint64> namePrefix(QStringView name)
{
    std::pair<quint64, quint64> key{0, 0};
    for (int i = 0; i < 8; ++i) {
        char16_t c = i < name.size() ? name.at(i).unicode() : 0;
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + 32);
        quint64 &half = i < 4 ? key.first : key.second;
        half = (half << 16) | c;
    }
    return key;
}

// shownCombat without the text round trip where the rounding cannot be in
// doubt: value * 10^4 is off by at most 2^-13 below 2^40, so away from a
// half its nearest integer is that of the exact product, and that integer
// divided by 10^4 is the double the four decimals read back as.
double shownCombatQuick(double value)
{
    const double scaled = value * 1e4;
    if (std::fabs(scaled) < 0x1p40) {
        const double low = std::floor(scaled);
        const double fraction = scaled - low;
        if (std::fabs(fraction - 0.5) > 0x1p-10)
            return (fraction < 0.5 ? low : low + 1) / 1e4;
    }
    return shownCombat(value);
}

// Dense ranks from items sorted by key: equal neighbours share a rank.
template <class Items, class Same>
void denseRanks(const Items &items, BigArray<quint32> &rank, Same same)
{
    quint32 at = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        if (k > 0 && !same(items[k - 1], items[k]))
            ++at;
        rank[items[k].i] = at;
    }
}

void rankNames(const PlayerTable &users, BigArray<quint32> &rank)
{
    struct Item
    {
        quint64 hi, lo;
        quint32 i;
    };
    const size_t n = users.size();
    BigArray<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
        const auto key = namePrefix(users[i].NameView());
        items[i] = {key.first, key.second, quint32(i)};
    }
    radixSort(items, 8, [](const Item &item, int pass) {
        return quint32(((pass < 4 ? item.lo : item.hi) >> (16 * (pass % 4))) & 0xFFFF);
    });
    // Names alike in their first eight characters are ordered in full.
    auto name = [&](const Item &item) { return users[item.i].NameView(); };
    for (size_t k = 0; k < n;) {
        size_t end = k + 1;
        while (end < n && items[end].hi == items[k].hi && items[end].lo == items[k].lo)
            ++end;
        if (end - k > 1)
            std::sort(items.begin() + qsizetype(k), items.begin() + qsizetype(end), [&](const Item &a, const Item &b) {
                const int c = foldCompare(name(a), name(b));
                return c != 0 ? c < 0 : a.i < b.i;
            });
        k = end;
    }
    denseRanks(items, rank, [&](const Item &a, const Item &b) {
        return a.hi == b.hi && a.lo == b.lo && foldCompare(name(a), name(b)) == 0;
    });
}

void rankFirstCells(const PlayerTable &users, BigArray<quint32> &rank)
{
    struct Item
    {
        std::array<quint32, 3> key; // land, complex, cell in signed order
        quint32 i;
    };
    const size_t n = users.size();
    BigArray<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
        const std::array<int, 3> key = firstCellKey(users, i);
        items[i] = {{quint32(key[0]) ^ 0x80000000u, quint32(key[1]) ^ 0x80000000u, quint32(key[2]) ^ 0x80000000u},
                    quint32(i)};
    }
    radixSort(items, 6, [](const Item &item, int pass) {
        return (item.key[size_t(2 - pass / 2)] >> (16 * (pass % 2))) & 0xFFFF;
    });
    denseRanks(items, rank, [](const Item &a, const Item &b) { return a.key == b.key; });
}

// False when a shown value is not a number: it has no plain order.
bool rankCombat(const PlayerTable &users, BigArray<quint32> &rank)
{
    struct Item
    {
        quint64 bits; // the shown value, in unsigned order
        double shown;
        quint32 i;
    };
    const size_t n = users.size();
    BigArray<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
        const double shown = shownCombatQuick(users[i].CombatRating()) + 0.0; // no -0
        if (std::isnan(shown))
            return false;
        quint64 bits = 0;
        std::memcpy(&bits, &shown, sizeof bits);
        bits = (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
        items[i] = {bits, shown, quint32(i)};
    }
    radixSort(items, 4, [](const Item &item, int pass) { return quint32((item.bits >> (16 * pass)) & 0xFFFF); });
    denseRanks(items, rank, [](const Item &a, const Item &b) { return a.shown == b.shown; });
    return true;
}

// The ranks of every player by `key`, worked out when the players changed;
// null when the key has no plain order on this table.
const quint32 *playerRanks(PlayerRanks &cache, const PlayerTable &users, PlayerRanks::Key key)
{
    PlayerRanks::Ranks &r = cache.keys[size_t(key)];
    const quint64 stamp = users.Stamp();
    if (r.stamp != stamp) {
        r.rank.resize(users.size());
        switch (key) {
        case PlayerRanks::Name: rankNames(users, r.rank); r.usable = true; break;
        case PlayerRanks::FirstCell: rankFirstCells(users, r.rank); r.usable = true; break;
        case PlayerRanks::Combat: r.usable = rankCombat(users, r.rank); break;
        case PlayerRanks::KeyCount: r.usable = false; break;
        }
        r.stamp = stamp;
    }
    return r.usable ? r.rank.data() : nullptr;
}

// The players' places by name as the map holds them, worked out once per
// map from whichever thread asks first (the open warms them on its worker).
// Players changed in place since then (a new stamp) get ranks of their own.
const quint32 *nameRanks(PlayerRanks &own, const CQVMap &map)
{
    const PlayerTable &users = map.m_vecUsers;
    const quint64 stamp = users.Stamp();
    const CQVMap::NameOrder &held = map.PlayerNameOrder([&](CQVMap::NameOrder &order) {
        order.rank.resize(users.size());
        rankNames(users, order.rank);
        order.stamp = stamp;
    });
    if (held.stamp == stamp && held.rank.size() == users.size())
        return held.rank.data();
    return playerRanks(own, users, PlayerRanks::Name);
}

} // namespace

void PrepareListOrders(const CQVMap &map)
{
    PlayerRanks unused;
    nameRanks(unused, map);
}

void CKestrixView::sortRows()
{
    Rows &rows = *m_rows;
    rows.order.resize(rows.index.size());
    std::iota(rows.order.begin(), rows.order.end(), 0);
    const SortOrder sort = m_state.Sort();
    if (!sort.valid || (rows.kind != RowKind::Player && rows.kind != RowKind::Alliance))
        return;
    const CQVMap &map = m_doc.m_map;
    const bool players = rows.kind == RowKind::Player;
    const bool reverse = sort.reversed;
    const size_t n = rows.index.size();
    auto user = [&](size_t r) { return map.m_vecUsers[size_t(rows.index[r])]; };
    auto alliance = [&](size_t r) -> const CQVAlliance & { return map.m_vecAlliances[size_t(rows.index[r])]; };
    auto descending = [](const auto &a, const auto &b) { return a.key < b.key ? 1 : (b.key < a.key ? -1 : 0); };
    switch (sort.key) {
    case SortKey::Name: {
        if (players) {
            const quint32 *rank = nameRanks(rows.ranks, map);
            sortByU32(rows.order, n, reverse, [&](size_t r) { return rank[rows.index[r]]; });
            break;
        }
        auto nameOf = [&](size_t r) -> QStringView {
            return players ? user(r).NameView() : QStringView(alliance(r).m_strName);
        };
        sortByKey(rows.order, n, reverse, [&](size_t r) { return namePrefix(nameOf(r)); },
                  [&](const auto &a, const auto &b) {
                      if (a.key != b.key)
                          return a.key < b.key ? -1 : 1;
                      return foldCompare(nameOf(size_t(a.r)), nameOf(size_t(b.r)));
                  });
        break;
    }
    case SortKey::Count:
        if (players) {
            const quint32 *rank = playerRanks(rows.ranks, map.m_vecUsers, PlayerRanks::FirstCell);
            sortByU32(rows.order, n, reverse, [&](size_t r) { return rank[rows.index[r]]; });
        } else
            sortLargerFirst(rows.order, n, reverse, [&](size_t r) { return alliance(r).m_nMembers; });
        break;
    case SortKey::Rating:
        sortLargerFirst(rows.order, n, reverse,
                        [&](size_t r) { return players ? user(r).Rating() : alliance(r).m_nRating; });
        break;
    case SortKey::CombatRating:
        if (const quint32 *rank = players ? playerRanks(rows.ranks, map.m_vecUsers, PlayerRanks::Combat) : nullptr) {
            sortByU32(rows.order, n, !reverse, [&](size_t r) { return rank[rows.index[r]]; });
            break;
        }
        sortByKey(rows.order, n, reverse, [&](size_t r) {
            return shownCombat(players ? user(r).CombatRating() : alliance(r).m_dCombatRating);
        }, descending);
        break;
    default: {
        // A key without an order of its own: its column's value as a number.
        const auto column = std::find_if(m_columns.begin(), m_columns.end(),
                                         [&](const ListColumn &c) { return c.sort == sort.key && c.sortValue; });
        if (column == m_columns.end())
            break;
        auto value = [&](size_t r) {
            ListItem item;
            (players ? item.player : item.alliance) = rows.index[r];
            const double v = column->sortValue(map, item);
            return std::isnan(v) ? -HUGE_VAL : v;
        };
        sortByKey(rows.order, n, column->ascending == reverse, value,
                  [](const auto &a, const auto &b) { return a.key < b.key ? -1 : (b.key < a.key ? 1 : 0); });
        break;
    }
    }
}

void CKestrixView::OnHeaderClick(int column)
{
    const ViewMode mode = Mode();
    if ((mode != ViewMode::Players && mode != ViewMode::Alliances) || column < 0
        || column >= int(m_columns.size()) || !m_columns[size_t(column)].sort)
        return;
    // A second click on the sorted column turns the direction round.
    const SortOrder now = m_state.Sort();
    const SortKey key = *m_columns[size_t(column)].sort;
    SetSort(SortOrder{true, key, now.valid && now.key == key && !now.reversed}.Code());
}

void CKestrixView::SetSort(int code)
{
    m_state.sortCode = code;
    updateSortHeaders();
    sortRows();
    if (m_observer)
        m_observer->RowsReordered();
}
