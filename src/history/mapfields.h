#pragma once

#include "model/map.h"

#include <QString>

// The only place the history code reads a player or an alliance of the map:
// one accessor per field, so that a change of the model's layout is mended here.
namespace MapFields {

inline const std::vector<CQVUser> &Players(const CQVMap &map) { return map.m_vecUsers; }
inline const std::vector<CQVAlliance> &Alliances(const CQVMap &map) { return map.m_vecAlliances; }

inline const QString &Name(const CQVUser &u) { return u.m_strName; }
inline const QString &Alliance(const CQVUser &u) { return u.m_strAlliance; }
inline qint32 Rating(const CQVUser &u) { return u.m_nRating; }
inline double Combat(const CQVUser &u) { return u.m_dCombatRating; }
inline int Race(const CQVUser &u) { return u.GetRace(); }
constexpr int kCells = kCellsPerUser;
inline const QString &Cell(const CQVUser &u, int i) { return u.m_strCells[size_t(i)]; }

// A player built from the stored fields (no cell infos, no chart).
inline CQVUser MakePlayer(QString name, QString alliance, qint32 rating, double combat, const QString *cells,
                          int cellCount)
{
    CQVUser u;
    u.m_strName = std::move(name);
    u.m_strAlliance = std::move(alliance);
    u.m_nRating = rating;
    u.m_dCombatRating = combat;
    for (int i = 0; i < cellCount && i < kCells; ++i)
        u.m_strCells[size_t(i)] = cells[i];
    return u;
}
inline void AddPlayer(CQVMap &map, CQVUser &&u) { map.m_vecUsers.push_back(std::move(u)); }
inline void ReservePlayers(CQVMap &map, size_t n) { map.m_vecUsers.reserve(n); }
// Derives the alliance and cell tables after the players were added.
inline void FinishMap(CQVMap &map)
{
    map.RebuildAlliances();
    map.RebuildHouses();
    map.InvalidateIndexes();
}

inline const QString &Name(const CQVAlliance &a) { return a.m_strName; }
inline qint32 Members(const CQVAlliance &a) { return a.m_nMembers; }
inline qint32 Rating(const CQVAlliance &a) { return a.m_nRating; }
inline double Combat(const CQVAlliance &a) { return a.m_dCombatRating; }

} // namespace MapFields
