/*
 * Narrows the player and alliance changes of a map difference to the rows that the list's current
 * filter state accepts. Both functions read that state from the view once, walk the difference in
 * its own order and copy each change that passes all tests.
 */
#include "history/difffilter.h"

#include "history/mapfields.h"
#include "list/textfilter.h"
#include "list/view.h"
#include "model/textutil.h"

namespace {

struct RatingBounds
{
    qint32 ratingFrom = 0, ratingTo = 0, combatFrom = 0, combatTo = 0;

    explicit RatingBounds(const ListState &state)
        : ratingFrom(state.BoundValue(Bound::RatingFrom)), ratingTo(state.BoundValue(Bound::RatingTo)),
          combatFrom(state.BoundValue(Bound::CombatFrom)), combatTo(state.BoundValue(Bound::CombatTo))
    {
    }

    // The list's rule: rating bounds in thousands, both ends inclusive, 0 = none.
    bool Pass(qint64 rating, double combat) const
    {
        // The product is taken in 64 bits because a bound of 3000000 thousands would overflow 32.
        // With ratingFrom and ratingTo both 5, only a rating of exactly 5000 passes: 4999 and 5001
        // fail.
        return !(ratingFrom > 0 && rating < qint64(ratingFrom) * 1000) && !(ratingTo > 0 && rating > qint64(ratingTo) * 1000)
               && !(combatFrom > 0 && combat < double(combatFrom)) && !(combatTo > 0 && combat > double(combatTo));
    }
};

} // namespace

std::vector<PlayerChange> FilterChanges(const MapDiff &diff, const CKestrixView &view)
{
    const ListState &state = view.State();
    const TextFilter text(state.text);
    const RatingBounds bounds(state);
    std::vector<PlayerChange> rows;
    rows.reserve(diff.Players().size());
    for (const PlayerChange &c : diff.Players()) {
        const CQVUser &u = diff.Current(c);
        if (state.race != 0 && MapFields::Race(u) != state.race)
            continue;
        if (!bounds.Pass(MapFields::Rating(u), MapFields::Combat(u)))
            continue;
        if (!text.PlayerPasses(MapFields::Name(u), MapFields::Alliance(u)))
            continue;
        if (state.group != 0) {
            // With group 3 chosen, a gone player whose own group is 0 stays if its alliance is in
            // group 3. A player still present with group 0 is dropped without that second look.
            int group = view.GetUserGroup(MapFields::Name(u));
            // A gone player is not in the current map: its old alliance speaks for it.
            if (group == 0 && c.newIndex < 0)
                group = view.GetAllianceGroup(MapFields::Alliance(u));
            if (group != state.group)
                continue;
        }
        rows.push_back(c);
    }
    return rows;
}

std::vector<AllianceChange> FilterAllianceChanges(const MapDiff &diff, const CKestrixView &view)
{
    const ListState &state = view.State();
    const TextFilter text(state.text);
    const RatingBounds bounds(state);
    std::vector<AllianceChange> rows;
    for (const AllianceChange &c : diff.Alliances()) {
        // A negative newIndex means the alliance has no new side, so the bounds are tested against
        // its old figures.
        const bool gone = c.newIndex < 0;
        const QString name = diff.Name(c);
        if (!bounds.Pass(gone ? diff.RatingOld(c) : diff.RatingNew(c), gone ? diff.CombatOld(c) : diff.CombatNew(c)))
            continue;
        if (!text.AlliancePasses(name))
            continue;
        // Unnamed alliances stay in unless hideEmpty is set.
        if (state.hideEmpty && name.isEmpty())
            continue;
        if (state.group != 0 && view.GetAllianceGroup(name) != state.group)
            continue;
        rows.push_back(c);
    }
    return rows;
}
