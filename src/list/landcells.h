#pragma once

// The cells of one land with their owners and colour groups: one pass over
// the land's cell table that the list, the map picture and the group totals
// share. Private to the list engine and its direct users.

#include "list/rows.h"

#include "model/celladdress.h"
#include "model/map.h"

#include <QStringView>

#include <optional>

struct LandCell
{
    qint32 house;      // index in the land's cell table
    qint32 complex;
    qint32 position;   // 1..6
    qint32 owner;      // player index (the first of the owner's name); -1: no such player
    quint8 cellGroup;  // own token, else the owner's group
    quint8 ownerGroup; // the owner's token, else the owner's alliance's
};

// Calls `visit(const LandCell &, const CQVUser *owner)` for every cell of
// land 1..4 at positions 1..6 of complexes lo..hi, in table order (which
// follows the players, so owners are read mostly in memory order). An
// address may come twice; the first one is the one the lookup finds.
template <class Visit>
void ForEachLandCell(const CQVMap &map, const GroupLookup &groups, const PlayerGroups &playerGroups, int land,
                     qint32 lo, qint32 hi, Visit &&visit)
{
    const auto &houses = map.Houses()[size_t(land - 1)];
    AddressBuffer address;
    for (size_t i = 0; i < houses.size(); ++i) {
        const CQVHouse &h = houses[i];
        if (h.m_nCell < 1 || h.m_nCell > kCellsPerComplex || h.m_nComplex < lo || h.m_nComplex > hi)
            continue;
        LandCell cell{qint32(i), h.m_nComplex, h.m_nCell, -1, 0, 0};
        const int ownToken = groups.NoHouseTokens() ? 0 : groups.HouseToken(address.Format(land, h.m_nComplex, h.m_nCell));
        // The first player of the owner's name stands for the cell. A cell
        // without a player (a hand-edited table) has no owner to ask.
        std::optional<CQVUser> owner;
        if (h.m_nUser >= 0 && size_t(h.m_nUser) < map.m_vecUsers.size()) {
            const int u = map.FirstUserOfName(size_t(h.m_nUser));
            owner.emplace(map.m_vecUsers[size_t(u)]);
            cell.owner = u;
            cell.ownerGroup = quint8(playerGroups.OfFirst(size_t(u)));
        }
        cell.cellGroup = quint8(ownToken != 0 ? ownToken : cell.ownerGroup);
        visit(cell, owner ? &*owner : nullptr);
    }
}

template <class Visit>
void ForEachLandCell(const CQVMap &map, const GroupLookup &groups, int land, qint32 lo, qint32 hi, Visit &&visit)
{
    ForEachLandCell(map, groups, PlayerGroups(map, groups), land, lo, hi, std::forward<Visit>(visit));
}
