#pragma once

#include "model/map.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

enum class DiffStatus : quint8 { New, Gone, Changed };

// One player that is new, gone or changed between two maps. The record only
// points into the two maps; MapDiff keeps them alive.
struct PlayerChange
{
    qint32 oldIndex = -1; // first player of that name in the old map, -1: none
    qint32 newIndex = -1; // the same in the new map
    DiffStatus status = DiffStatus::Changed;
    quint8 cellsGained = 0; // bit i: cell i of the new player is not held in the old map
    quint8 cellsLost = 0;   // bit i: cell i of the old player is not held in the new map
};

// One alliance that is new, dissolved or changed (members or ratings).
struct AllianceChange
{
    qint32 oldIndex = -1;
    qint32 newIndex = -1;
    DiffStatus status = DiffStatus::Changed;
};

// The changes between two maps. Players and alliances are matched by exact
// name; of several players with one name only the first counts, as every
// lookup by name in the map finds the first.
class MapDiff
{
public:
    MapDiff() = default;
    MapDiff(std::shared_ptr<const CQVMap> oldMap, std::shared_ptr<const CQVMap> newMap);

    const CQVMap &OldMap() const { return *m_old; }
    const CQVMap &NewMap() const { return *m_new; }
    bool IsEmpty() const { return !m_old || !m_new; }

    // In the new map's order, then the gone ones in the old map's order.
    const std::vector<PlayerChange> &Players() const { return m_players; }
    const std::vector<AllianceChange> &Alliances() const { return m_alliances; }

    // Field readers of one change; a side the player is missing on gives
    // an empty text / 0.
    QString Name(const PlayerChange &c) const;
    // The name in place, valid while the maps live.
    QStringView NameView(const PlayerChange &c) const;
    QString AllianceOld(const PlayerChange &c) const;
    QString AllianceNew(const PlayerChange &c) const;
    qint64 RatingOld(const PlayerChange &c) const;
    qint64 RatingNew(const PlayerChange &c) const;
    qint64 RatingChange(const PlayerChange &c) const { return RatingNew(c) - RatingOld(c); }
    double CombatOld(const PlayerChange &c) const;
    double CombatNew(const PlayerChange &c) const;
    QStringList CellsGained(const PlayerChange &c) const;
    QStringList CellsLost(const PlayerChange &c) const;
    // The player as the filter sees it: the new map's, or the old one's when gone.
    CQVUser Current(const PlayerChange &c) const;

    QString Name(const AllianceChange &c) const;
    qint64 MembersOld(const AllianceChange &c) const;
    qint64 MembersNew(const AllianceChange &c) const;
    // The sum of the members' ratings, in 64 bits (no wrap at 2^31).
    qint64 RatingOld(const AllianceChange &c) const;
    qint64 RatingNew(const AllianceChange &c) const;
    double CombatOld(const AllianceChange &c) const;
    double CombatNew(const AllianceChange &c) const;

private:
    void diffPlayers();
    void diffAlliances();

    std::shared_ptr<const CQVMap> m_old;
    std::shared_ptr<const CQVMap> m_new;
    std::vector<PlayerChange> m_players;
    std::vector<AllianceChange> m_alliances;
    // Per alliance of each map, its rating sum in 64 bits.
    std::vector<qint64> m_oldAllianceRatings;
    std::vector<qint64> m_newAllianceRatings;
};

// A combat rating as the changes print it: four decimals. A player or an
// alliance counts as changed in combat rating when these texts differ.
QString CombatText(double value);

// "new", "gone" or "changed" (players); alliances say "dissolved" for gone.
QString StatusText(DiffStatus status);
QString AllianceStatusText(DiffStatus status);

// Sorted by rating change, largest gain first; equal changes by name.
void SortByRatingChange(const MapDiff &diff, std::vector<PlayerChange> &rows);
void SortByRatingChange(const MapDiff &diff, std::vector<AllianceChange> &rows);

// Reorders rows by a key taken once per row (a million rows sort without
// re-reading the maps); rows of equal keys keep their order.
template <typename Change, typename MakeKey, typename Less>
void SortByKey(std::vector<Change> &rows, MakeKey makeKey, Less less)
{
    using Key = decltype(makeKey(rows.front()));
    std::vector<std::pair<Key, size_t>> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(makeKey(rows[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) { return less(a.first, b.first); });
    std::vector<Change> sorted;
    sorted.reserve(rows.size());
    for (const auto &k : keys)
        sorted.push_back(rows[k.second]);
    rows.swap(sorted);
}
