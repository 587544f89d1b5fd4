/*
 * Lays out one land of the view's document as a flat grid with a slot per address, recording who
 * holds it, its colour group and whether the filter bar lets it through. A single pass over the
 * land's cell table fills the grid, and the view's mode picks the test. Slots keep player indices
 * rather than names, so a grid has to be read against the players table it was built from.
 */
#include "list/landmap.h"

#include "list/itemfilter.h"
#include "list/landcells.h"

#include "document/document.h"

#include <algorithm>

const MapCell *LandMap::At(qint32 complex, int position) const
{
    if (complex < 1 || complex > complexes || position < 1 || position > kCellsPerComplex)
        return nullptr;
    // Complex 3, position 2 lands at 2 * 6 + 1 = 13.
    return &cells[size_t(complex - 1) * kCellsPerComplex + size_t(position - 1)];
}

LandMap BuildLandMap(const CKestrixView &view, int land)
{
    LandMap out;
    // The default map has no complexes, so At() gives null for every address.
    if (land < 1 || land > kLandCount)
        return out;
    const CKestrixDoc &doc = view.GetDocument();
    const CQVMap &map = doc.m_map;
    out.land = land;
    // The same bound sizes the grid and limits the pass below, which keeps every visited slot
    // inside `cells`.
    out.complexes = std::clamp(map.MaxComplex()[size_t(land - 1)], 0, kMaxMapComplexes);
    out.cells.assign(size_t(out.complexes) * kCellsPerComplex, MapCell());

    GroupLookup groups;
    groups.Update(doc.m_strGroupMembers);
    const ItemFilter filter(view);
    const ViewMode mode = view.Mode();
    // The alliances mode asks about the owner's alliance row; each alliance
    // is judged once (by its name's place in the players' table).
    const PlayerTable &users = map.m_vecUsers;
    std::vector<qint8> allianceShown;
    auto allianceOf = [&](const CQVUser &owner) {
        // -1 means not judged yet, 0 or 1 is the kept verdict.
        if (allianceShown.empty())
            allianceShown.assign(users.AllianceNames().size(), -1);
        qint8 &shown = allianceShown[users.AllianceIndex(owner.Index())];
        if (shown < 0) {
            const int a = map.FindAlliance(owner.Alliance());
            shown = a >= 0 && filter.AlliancePasses(map.m_vecAlliances[size_t(a)])
                 && filter.GroupPasses(groups.Alliance(map.m_vecAlliances[size_t(a)].m_strName));
        }
        return shown > 0;
    };

    // The players list as it stands already tells which players pass.
    std::vector<quint8> listed;
    // Null means the rows don't match the present players, groups or filter; `listed` then stays
    // empty and each owner is judged afresh.
    if (mode == ViewMode::Players)
        if (const std::vector<qint32> *shown = view.ShownPlayers()) {
            listed.assign(users.size(), 0);
            for (const qint32 i : *shown)
                listed[size_t(i)] = 1;
        }

    ForEachLandCell(map, groups, land, 1, out.complexes, [&](const LandCell &cell, const CQVUser *owner) {
        MapCell &slot = out.cells[size_t(cell.complex - 1) * kCellsPerComplex + size_t(cell.position - 1)];
        if (slot.held)
            return; // the first cell of an address is the one the list shows
        // Set before the owner is checked, so a later duplicate can't replace an ownerless first
        // cell.
        slot.held = true;
        slot.owner = cell.owner;
        slot.group = cell.cellGroup;
        if (!owner)
            return;
        // With own token 3 and owner's group 5, players mode tests 5 and land modes test 3.
        if (mode == ViewMode::Players && !listed.empty())
            slot.strong = listed[size_t(cell.owner)] != 0;
        else if (mode == ViewMode::Players)
            slot.strong = filter.PlayerPasses(users, owner->Index()) && filter.GroupPasses(cell.ownerGroup);
        else if (mode == ViewMode::Alliances)
            slot.strong = allianceOf(*owner);
        else
            slot.strong = filter.ComplexPasses(cell.complex) && filter.GroupPasses(cell.cellGroup)
                       && filter.CellOwnerPasses(*owner);
    });
    return out;
}

QString LandMapCellInfo(const CKestrixView &view, const LandMap &map, qint32 complex, int position)
{
    const MapCell *cell = map.At(complex, position);
    const auto &users = view.GetDocument().m_map.m_vecUsers;
    if (!cell || cell->owner < 0 || size_t(cell->owner) >= users.size())
        return {};
    AddressBuffer address;
    return CellInfoText(users[size_t(cell->owner)], address.Format(map.land, complex, position).toString());
}
