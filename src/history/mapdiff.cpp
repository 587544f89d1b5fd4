#include "history/mapdiff.h"

#include "history/mapfields.h"
#include "model/flatindex.h"
#include "model/textutil.h"

#include <optional>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

using namespace Qt::StringLiterals;
namespace MF = MapFields;

namespace {

size_t hashOf(const QString &name) { return size_t(qHash(QStringView(name))); }

// The one rule for combat ratings: a change is one the user can see, so
// two values differ when their printed forms (four decimals, rounded from
// the exact value, as CombatText prints them) differ. Nothing is scaled to
// an integer, so there is no overflow at any size; equal values, the usual
// case, are not printed at all.
bool shownCombatDiffers(double a, double b)
{
    if (a == b)
        return false;
    char x[400]; // the largest double has 309 integer digits
    char y[400];
    const char *xe = std::to_chars(x, x + sizeof x, a, std::chars_format::fixed, 4).ptr;
    const char *ye = std::to_chars(y, y + sizeof y, b, std::chars_format::fixed, 4).ptr;
    return std::string_view(x, size_t(xe - x)) != std::string_view(y, size_t(ye - y));
}

// Per alliance of `alliances`, the sum of its players' ratings in 64 bits
// (the alliance table's own sum wraps at 32 bits, as the list shows it).
std::vector<qint64> allianceRatings(const CQVMap &map)
{
    std::vector<qint32> slotToAlliance(MF::AllianceSlotCount(map), -2); // -2: not looked up yet
    std::vector<qint64> sums(MF::Alliances(map).size(), 0);
    const auto &players = MF::Players(map);
    for (size_t i = 0; i < players.size(); ++i) {
        const quint32 slot = MF::AllianceSlot(map, i);
        qint32 &at = slotToAlliance[slot];
        if (at == -2)
            at = qint32(MF::FindAlliance(map, MF::AllianceSlotName(map, slot)));
        if (at >= 0)
            sums[size_t(at)] += MF::Rating(players[i]);
    }
    return sums;
}

// Positions of the first record of every name; `first[i]` tells whether
// record i is the first of its name.
template <typename Records>
FlatIndex indexFirst(const Records &records, std::vector<bool> &first)
{
    FlatIndex index(records.size());
    first.assign(records.size(), false);
    for (qsizetype i = 0; i < qsizetype(records.size()); ++i) {
        const QString &name = MF::Name(records[size_t(i)]);
        const qsizetype at = index.FindOrInsert(hashOf(name), i, [&](qsizetype j) {
            return MF::Name(records[size_t(j)]) == name;
        });
        first[size_t(i)] = at == i;
    }
    return index;
}

template <typename Records>
qsizetype findIn(const FlatIndex &index, const Records &records, const QString &name)
{
    return index.Find(hashOf(name), [&](qsizetype j) { return MF::Name(records[size_t(j)]) == name; });
}

// Cell k of player i as stored: 0 for none, packed numbers, or a kept
// text. Equal packed codes are equal texts; a kept text is one no packed
// code gives back, so only two kept texts need their texts compared.
struct CellCodes
{
    const PlayerTable &table;

    quint32 Code(size_t i, int k) const { return MF::CellCode(table, i, k); }
    QStringView Text(size_t i, int k) const
    {
        AddressBuffer unused; // kept texts are read in place
        return MF::CellView(table[i], k, unused);
    }
};

bool sameCell(const CellCodes &a, size_t i, int k, const CellCodes &b, size_t j, int m)
{
    const quint32 x = a.Code(i, k), y = b.Code(j, m);
    if (MF::IsPackedCell(x) || MF::IsPackedCell(y) || x == 0 || y == 0)
        return x == y;
    return a.Text(i, k) == b.Text(j, m);
}

// Bit k: cell k of player i of `a` (not empty) is not held by player j of
// `b` (j < 0: no player).
quint8 cellsMissing(const CellCodes &a, size_t i, const CellCodes &b, qsizetype j)
{
    quint8 mask = 0;
    for (int k = 0; k < MF::kCells; ++k) {
        if (a.Code(i, k) == 0)
            continue;
        bool held = false;
        for (int m = 0; j >= 0 && m < MF::kCells && !held; ++m)
            held = sameCell(a, i, k, b, size_t(j), m);
        if (!held)
            mask |= quint8(1u << k);
    }
    return mask;
}

} // namespace

MapDiff::MapDiff(std::shared_ptr<const CQVMap> oldMap, std::shared_ptr<const CQVMap> newMap)
    : m_old(std::move(oldMap)), m_new(std::move(newMap))
{
    diffPlayers();
    diffAlliances();
}

void MapDiff::diffPlayers()
{
    const PlayerTable &olds = MF::Players(*m_old);
    const PlayerTable &news = MF::Players(*m_new);
    const CellCodes oldCells{olds}, newCells{news};
    auto name = [](const PlayerTable &t, size_t i) { return MF::NameView(t[i]); };
    // The first player of every old name; names are read in place.
    FlatIndex oldIndex(olds.size());
    std::vector<bool> oldFirst(olds.size(), false);
    for (size_t i = 0; i < olds.size(); ++i) {
        const QStringView n = name(olds, i);
        const qsizetype at = oldIndex.FindOrInsert(TextHash(n), qsizetype(i),
                                                   [&](qsizetype k) { return name(olds, size_t(k)) == n; });
        oldFirst[i] = at == qsizetype(i);
    }
    // A new name seen twice is told by the old record it already matched;
    // only names the old map lacks need an index of their own.
    std::vector<bool> matched(olds.size(), false);
    FlatIndex fresh;
    std::vector<size_t> freshAt;
    m_players.reserve(news.size() / 4);
    for (size_t i = 0; i < news.size(); ++i) {
        const QStringView n = name(news, i);
        const size_t hash = TextHash(n);
        const qsizetype j = oldIndex.Find(hash, [&](qsizetype k) { return name(olds, size_t(k)) == n; });
        PlayerChange c;
        c.newIndex = qint32(i);
        if (j < 0) {
            const qsizetype at = fresh.FindOrInsert(hash, qsizetype(freshAt.size()), [&](qsizetype k) {
                return name(news, freshAt[size_t(k)]) == n;
            });
            if (at != qsizetype(freshAt.size()))
                continue; // a later player of a new name
            freshAt.push_back(i);
            c.status = DiffStatus::New;
            c.cellsGained = cellsMissing(newCells, i, oldCells, -1);
            m_players.push_back(c);
            continue;
        }
        if (matched[size_t(j)])
            continue; // a later player of that name
        matched[size_t(j)] = true;
        const CQVUser nu = news[i], ou = olds[size_t(j)];
        c.oldIndex = qint32(j);
        c.cellsGained = cellsMissing(newCells, i, oldCells, j);
        c.cellsLost = cellsMissing(oldCells, size_t(j), newCells, qsizetype(i));
        if (c.cellsGained || c.cellsLost || MF::Rating(nu) != MF::Rating(ou)
            || MF::Alliance(nu) != MF::Alliance(ou)
            || shownCombatDiffers(MF::Combat(nu), MF::Combat(ou)))
            m_players.push_back(c);
    }
    for (size_t j = 0; j < olds.size(); ++j) {
        if (!oldFirst[j] || matched[j])
            continue;
        PlayerChange c;
        c.oldIndex = qint32(j);
        c.status = DiffStatus::Gone;
        c.cellsLost = cellsMissing(oldCells, j, newCells, -1);
        m_players.push_back(c);
    }
}

void MapDiff::diffAlliances()
{
    const auto &olds = MF::Alliances(*m_old);
    const auto &news = MF::Alliances(*m_new);
    m_oldAllianceRatings = allianceRatings(*m_old);
    m_newAllianceRatings = allianceRatings(*m_new);
    std::vector<bool> oldFirst, newFirst;
    const FlatIndex oldIndex = indexFirst(olds, oldFirst);
    indexFirst(news, newFirst);
    std::vector<bool> matched(olds.size(), false);
    for (size_t i = 0; i < news.size(); ++i) {
        if (!newFirst[i])
            continue;
        const CQVAlliance &n = news[i];
        const qsizetype j = findIn(oldIndex, olds, MF::Name(n));
        AllianceChange c;
        c.newIndex = qint32(i);
        if (j < 0) {
            c.status = DiffStatus::New;
            m_alliances.push_back(c);
            continue;
        }
        matched[size_t(j)] = true;
        const CQVAlliance &o = olds[size_t(j)];
        c.oldIndex = qint32(j);
        if (MF::Members(n) != MF::Members(o) || m_newAllianceRatings[i] != m_oldAllianceRatings[size_t(j)]
            || shownCombatDiffers(MF::Combat(n), MF::Combat(o)))
            m_alliances.push_back(c);
    }
    for (size_t j = 0; j < olds.size(); ++j) {
        if (oldFirst[j] && !matched[j]) {
            AllianceChange c;
            c.oldIndex = qint32(j);
            c.status = DiffStatus::Gone;
            m_alliances.push_back(c);
        }
    }
}

CQVUser MapDiff::Current(const PlayerChange &c) const
{
    return c.newIndex >= 0 ? MF::Players(*m_new)[size_t(c.newIndex)] : MF::Players(*m_old)[size_t(c.oldIndex)];
}

QString MapDiff::Name(const PlayerChange &c) const { return MapFields::Name(Current(c)); }
QStringView MapDiff::NameView(const PlayerChange &c) const { return MapFields::NameView(Current(c)); }

QString MapDiff::AllianceOld(const PlayerChange &c) const
{
    return c.oldIndex >= 0 ? MF::Alliance(MF::Players(*m_old)[size_t(c.oldIndex)]) : QString();
}

QString MapDiff::AllianceNew(const PlayerChange &c) const
{
    return c.newIndex >= 0 ? MF::Alliance(MF::Players(*m_new)[size_t(c.newIndex)]) : QString();
}

qint64 MapDiff::RatingOld(const PlayerChange &c) const
{
    return c.oldIndex >= 0 ? MF::Rating(MF::Players(*m_old)[size_t(c.oldIndex)]) : 0;
}

qint64 MapDiff::RatingNew(const PlayerChange &c) const
{
    return c.newIndex >= 0 ? MF::Rating(MF::Players(*m_new)[size_t(c.newIndex)]) : 0;
}

double MapDiff::CombatOld(const PlayerChange &c) const
{
    return c.oldIndex >= 0 ? MF::Combat(MF::Players(*m_old)[size_t(c.oldIndex)]) : 0.0;
}

double MapDiff::CombatNew(const PlayerChange &c) const
{
    return c.newIndex >= 0 ? MF::Combat(MF::Players(*m_new)[size_t(c.newIndex)]) : 0.0;
}

static QStringList cellsOf(const std::optional<CQVUser> &u, quint8 mask)
{
    QStringList cells;
    for (int i = 0; u && i < MF::kCells; ++i)
        if (mask & (1u << i))
            cells.append(MF::Cell(*u, i));
    return cells;
}

QStringList MapDiff::CellsGained(const PlayerChange &c) const
{
    return cellsOf(c.newIndex >= 0 ? std::optional<CQVUser>(MF::Players(*m_new)[size_t(c.newIndex)]) : std::nullopt,
                   c.cellsGained);
}

QStringList MapDiff::CellsLost(const PlayerChange &c) const
{
    return cellsOf(c.oldIndex >= 0 ? std::optional<CQVUser>(MF::Players(*m_old)[size_t(c.oldIndex)]) : std::nullopt,
                   c.cellsLost);
}

QString MapDiff::Name(const AllianceChange &c) const
{
    return c.newIndex >= 0 ? MapFields::Name(MF::Alliances(*m_new)[size_t(c.newIndex)])
                           : MapFields::Name(MF::Alliances(*m_old)[size_t(c.oldIndex)]);
}

qint64 MapDiff::MembersOld(const AllianceChange &c) const
{
    return c.oldIndex >= 0 ? MF::Members(MF::Alliances(*m_old)[size_t(c.oldIndex)]) : 0;
}

qint64 MapDiff::MembersNew(const AllianceChange &c) const
{
    return c.newIndex >= 0 ? MF::Members(MF::Alliances(*m_new)[size_t(c.newIndex)]) : 0;
}

qint64 MapDiff::RatingOld(const AllianceChange &c) const
{
    return c.oldIndex >= 0 ? m_oldAllianceRatings[size_t(c.oldIndex)] : 0;
}

qint64 MapDiff::RatingNew(const AllianceChange &c) const
{
    return c.newIndex >= 0 ? m_newAllianceRatings[size_t(c.newIndex)] : 0;
}

QString CombatText(double value) { return FixedDecimalText(value); }

double MapDiff::CombatOld(const AllianceChange &c) const
{
    return c.oldIndex >= 0 ? MF::Combat(MF::Alliances(*m_old)[size_t(c.oldIndex)]) : 0.0;
}

double MapDiff::CombatNew(const AllianceChange &c) const
{
    return c.newIndex >= 0 ? MF::Combat(MF::Alliances(*m_new)[size_t(c.newIndex)]) : 0.0;
}

QString StatusText(DiffStatus status)
{
    switch (status) {
    case DiffStatus::New: return u"new"_s;
    case DiffStatus::Gone: return u"gone"_s;
    case DiffStatus::Changed: break;
    }
    return u"changed"_s;
}

QString AllianceStatusText(DiffStatus status)
{
    return status == DiffStatus::Gone ? u"dissolved"_s : StatusText(status);
}

template <typename Change>
static void sortByChange(const MapDiff &diff, std::vector<Change> &rows)
{
    struct Key
    {
        qint64 change;
        QString name;
    };
    SortByKey(
        rows, [&](const Change &c) { return Key{diff.RatingNew(c) - diff.RatingOld(c), diff.Name(c)}; },
        [](const Key &a, const Key &b) {
            if (a.change != b.change)
                return a.change > b.change;
            return QStringView(a.name).compare(QStringView(b.name)) < 0;
        });
}

void SortByRatingChange(const MapDiff &diff, std::vector<PlayerChange> &rows)
{
    // A million rows: the names are compared in place, not copied per row;
    // the row's position breaks the last ties, as a stable sort would.
    // The first four characters, packed, order most names without reading
    // them again (a shorter name is padded with 0, which only makes a tie).
    struct Key
    {
        qint64 change;
        quint64 prefix;
        quint32 row;
    };
    BigArray<Key> keys(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const QStringView name = diff.NameView(rows[i]);
        quint64 prefix = 0;
        for (qsizetype k = 0; k < 4; ++k)
            prefix = prefix << 16 | (k < name.size() ? name[k].unicode() : 0u);
        keys[i] = Key{diff.RatingChange(rows[i]), prefix, quint32(i)};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        if (a.change != b.change)
            return a.change > b.change;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (const int c = diff.NameView(rows[a.row]).compare(diff.NameView(rows[b.row])); c != 0)
            return c < 0;
        return a.row < b.row;
    });
    std::vector<PlayerChange> sorted(rows.size());
    for (size_t i = 0; i < keys.size(); ++i)
        sorted[i] = rows[keys[i].row];
    rows.swap(sorted);
}
void SortByRatingChange(const MapDiff &diff, std::vector<AllianceChange> &rows) { sortByChange(diff, rows); }
