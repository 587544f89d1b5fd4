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

bool holdsCell(const CQVUser &u, const QString &cell)
{
    for (int i = 0; i < MF::kCells; ++i)
        if (MF::Cell(u, i) == cell)
            return true;
    return false;
}

// Bit i: cell i of `a` (not empty) is not held by `b`.
quint8 cellsMissing(const CQVUser &a, const CQVUser *b)
{
    quint8 mask = 0;
    for (int i = 0; i < MF::kCells; ++i)
        if (!MF::Cell(a, i).isEmpty() && (!b || !holdsCell(*b, MF::Cell(a, i))))
            mask |= quint8(1u << i);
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
    const auto &olds = MF::Players(*m_old);
    const auto &news = MF::Players(*m_new);
    std::vector<bool> oldFirst;
    const FlatIndex oldIndex = indexFirst(olds, oldFirst);
    // A new name seen twice is told by the old record it already matched;
    // only names the old map lacks need an index of their own.
    std::vector<bool> matched(olds.size(), false);
    FlatIndex fresh;
    std::vector<size_t> freshAt;
    for (size_t i = 0; i < news.size(); ++i) {
        const CQVUser &n = news[i];
        const QString &name = MF::Name(n);
        const size_t hash = hashOf(name);
        const qsizetype j = oldIndex.Find(hash, [&](qsizetype k) { return MF::Name(olds[size_t(k)]) == name; });
        PlayerChange c;
        c.newIndex = qint32(i);
        if (j < 0) {
            const qsizetype at = fresh.FindOrInsert(hash, qsizetype(freshAt.size()), [&](qsizetype k) {
                return MF::Name(news[freshAt[size_t(k)]]) == name;
            });
            if (at != qsizetype(freshAt.size()))
                continue; // a later player of a new name
            freshAt.push_back(i);
            c.status = DiffStatus::New;
            c.cellsGained = cellsMissing(n, nullptr);
            m_players.push_back(c);
            continue;
        }
        if (matched[size_t(j)])
            continue; // a later player of that name
        matched[size_t(j)] = true;
        const CQVUser &o = olds[size_t(j)];
        c.oldIndex = qint32(j);
        c.cellsGained = cellsMissing(n, &o);
        c.cellsLost = cellsMissing(o, &n);
        if (c.cellsGained || c.cellsLost || MF::Rating(n) != MF::Rating(o) || MF::Alliance(n) != MF::Alliance(o)
            || shownCombatDiffers(MF::Combat(n), MF::Combat(o)))
            m_players.push_back(c);
    }
    for (size_t j = 0; j < olds.size(); ++j) {
        if (!oldFirst[j] || matched[j])
            continue;
        PlayerChange c;
        c.oldIndex = qint32(j);
        c.status = DiffStatus::Gone;
        c.cellsLost = cellsMissing(olds[j], nullptr);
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

void SortByRatingChange(const MapDiff &diff, std::vector<PlayerChange> &rows) { sortByChange(diff, rows); }
void SortByRatingChange(const MapDiff &diff, std::vector<AllianceChange> &rows) { sortByChange(diff, rows); }
