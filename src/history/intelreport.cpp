/*
 * Condenses a list of conquest events into counts per player, alliance or group, and into cell
 * flows between takers and losers. Both functions walk the events once, gather in a map ordered by
 * name and copy the result out. For alliances and groups they share one rule: a transfer within
 * the same side is internal, but one between two owners without a side is a real change.
 */
#include "history/intelreport.h"

#include <algorithm>
#include <map>

std::vector<ConquestTotal> ConquestTotals(const std::vector<Conquest> &events, ConquestSide side)
{
    std::map<QString, ConquestTotal> totals;
    auto key = [&](bool isNew, const Conquest &c) {
        switch (side) {
        case ConquestSide::Players: return isNew ? c.newOwner : c.oldOwner;
        case ConquestSide::Alliances: return isNew ? c.newAlliance : c.oldAlliance;
        case ConquestSide::Groups: break;
        }
        return GroupName(isNew ? c.newGroup : c.oldGroup);
    };
    auto total = [&](bool isNew, const Conquest &c) -> ConquestTotal & {
        const QString name = key(isNew, c);
        ConquestTotal &t = totals[name];
        t.name = name;
        // Overwritten at each event, so a player who changed alliance ends up with the one from
        // the last event counted.
        if (side == ConquestSide::Players)
            t.alliance = isNew ? c.newAlliance : c.oldAlliance;
        return t;
    };
    // Players without an alliance (or group) are no side of their own.
    auto isNobody = [&](const Conquest &c) {
        return side == ConquestSide::Groups ? c.newGroup == 0 : c.newAlliance.isEmpty();
    };
    for (const Conquest &c : events) {
        switch (c.kind) {
        case ConquestKind::Settled: ++total(true, c).settled; break;
        case ConquestKind::Abandoned: ++total(false, c).abandoned; break;
        case ConquestKind::Inner:
        case ConquestKind::Taken:
            // For alliances and groups the names decide, not the event kind: A to A adds one
            // inner, A to B one taken and one lost, and no alliance to no alliance adds both to
            // the same nameless entry.
            if (side != ConquestSide::Players && key(false, c) == key(true, c) && !isNobody(c)) {
                ++total(true, c).inner;
            } else if (side == ConquestSide::Players && c.kind == ConquestKind::Inner) {
                ++total(true, c).inner;
                ++total(false, c).inner;
            } else {
                ++total(true, c).taken;
                ++total(false, c).lost;
            }
            break;
        }
    }
    std::vector<ConquestTotal> out;
    out.reserve(totals.size());
    for (auto &[name, t] : totals)
        out.push_back(std::move(t));
    return out;
}

std::vector<ConquestPair> ConquestPairs(const std::vector<Conquest> &events, ConquestSide side)
{
    std::map<std::pair<QString, QString>, qint64> pairs;
    for (const Conquest &c : events) {
        if (c.kind == ConquestKind::Settled || c.kind == ConquestKind::Abandoned)
            continue;
        // Players has no case of its own here and is paired by alliance.
        const QString taker = side == ConquestSide::Groups ? GroupName(c.newGroup) : c.newAlliance;
        const QString loser = side == ConquestSide::Groups ? GroupName(c.oldGroup) : c.oldAlliance;
        const bool nobody = side == ConquestSide::Groups ? c.newGroup == 0 : c.newAlliance.isEmpty();
        if (taker != loser || nobody)
            ++pairs[{taker, loser}];
    }
    std::vector<ConquestPair> out;
    for (const auto &[key, cells] : pairs)
        out.push_back({key.first, key.second, cells});
    // Stable, so pairs with equal counts keep the map's order: by taker, then loser.
    std::stable_sort(out.begin(), out.end(), [](const ConquestPair &a, const ConquestPair &b) { return a.cells > b.cells; });
    return out;
}
