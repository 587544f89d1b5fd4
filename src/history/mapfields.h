#pragma once

#include "model/map.h"

#include <QString>

// The only place the history code reads a player or an alliance of the map:
// one accessor per field, so that a change of the model's layout is mended here.
namespace MapFields {

inline const PlayerTable &Players(const CQVMap &map) { return map.m_vecUsers; }
inline const std::vector<CQVAlliance> &Alliances(const CQVMap &map) { return map.m_vecAlliances; }

inline QString Name(const CQVUser &u) { return u.Name(); }
inline const QString &Alliance(const CQVUser &u) { return u.Alliance(); }
inline qint32 Rating(const CQVUser &u) { return u.Rating(); }
inline double Combat(const CQVUser &u) { return u.CombatRating(); }
inline int Race(const CQVUser &u) { return u.GetRace(); }
constexpr int kCells = kCellsPerUser;
inline QString Cell(const CQVUser &u, int i) { return u.Cell(i); }
// The same without copies, for a million players at a time.
inline QStringView NameView(const CQVUser &u) { return u.NameView(); }
inline QStringView CellView(const CQVUser &u, int i, AddressBuffer &scratch) { return u.CellView(i, scratch); }
// Cell i of player p as stored: 0 for none; equal packed codes are equal texts.
inline quint32 CellCode(const PlayerTable &players, size_t p, int i) { return players.CellCodeAt(p, i); }
inline bool IsPackedCell(quint32 code) { return PlayerTable::IsPacked(code); }

// A player built from the stored fields (no cell infos, no chart).
inline UserRecord MakePlayer(QString name, QString alliance, qint32 rating, double combat, const QString *cells,
                                int cellCount)
{
    UserRecord u;
    u.m_strName = std::move(name);
    u.m_strAlliance = std::move(alliance);
    u.m_nRating = rating;
    u.m_dCombatRating = combat;
    for (int i = 0; i < cellCount && i < kCells; ++i)
        u.m_strCells[size_t(i)] = cells[i];
    return u;
}
inline void AddPlayer(CQVMap &map, UserRecord &&u) { map.m_vecUsers.push_back(u); }
inline void ReservePlayers(CQVMap &map, size_t n) { map.m_vecUsers.reserve(n); }
// Derives the alliance and cell tables after the players were added.
inline void FinishMap(CQVMap &map)
{
    map.RebuildAlliances();
    map.RebuildHouses();
    map.InvalidateIndexes();
}

// The alliance of player i, as a position in the table of alliance names
// (not in Alliances()); the names are found by AllianceSlotName.
inline quint32 AllianceSlot(const CQVMap &map, size_t i) { return map.m_vecUsers.AllianceIndex(i); }
inline size_t AllianceSlotCount(const CQVMap &map) { return map.m_vecUsers.AllianceNames().size(); }
inline const QString &AllianceSlotName(const CQVMap &map, quint32 slot)
{
    return map.m_vecUsers.AllianceNames().At(slot);
}
inline int FindAlliance(const CQVMap &map, const QString &name) { return map.FindAlliance(name); }

inline const QString &Name(const CQVAlliance &a) { return a.m_strName; }
inline qint32 Members(const CQVAlliance &a) { return a.m_nMembers; }
inline qint32 Rating(const CQVAlliance &a) { return a.m_nRating; }
inline double Combat(const CQVAlliance &a) { return a.m_dCombatRating; }

} // namespace MapFields
