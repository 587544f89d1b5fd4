/*
 * Judges players, alliances and cell owners against filter values copied at construction, so a
 * changed list state needs a new filter. The ratings test is shared by all three, and the text
 * test comes last for players and cell owners. PlayerPasses fills a cache although it is const, so
 * one filter must not judge players from several threads at once.
 */
#include "list/itemfilter.h"

#include "list/view.h"
#include "model/map.h"

ItemFilter::ItemFilter(const ListState &state)
    : m_mode(state.Mode()), m_race(state.race), m_group(state.group), m_hideEmpty(state.hideEmpty),
      m_complexFrom(state.BoundValue(Bound::ComplexFrom)), m_complexTo(state.BoundValue(Bound::ComplexTo)),
      m_ratingFrom(state.BoundValue(Bound::RatingFrom)), m_ratingTo(state.BoundValue(Bound::RatingTo)),
      m_combatFrom(state.BoundValue(Bound::CombatFrom)), m_combatTo(state.BoundValue(Bound::CombatTo)),
      m_text(state.text)
{
}

ItemFilter::ItemFilter(const CKestrixView &view) : ItemFilter(view.State())
{
}

// A bound of 0 or less is off, and both ends are inclusive: from 5 rejects 4999 and passes 5000,
// to 5 passes 5000 and rejects 5001.
bool ItemFilter::ratingsPass(qint32 rating, double combat) const
{
    // The rating bounds are in thousands; 64 bits so that a large bound
    // never wraps into a small or negative one.
    if (m_ratingFrom > 0 && qint64(rating) < qint64(m_ratingFrom) * 1000)
        return false;
    if (m_ratingTo > 0 && qint64(rating) > qint64(m_ratingTo) * 1000)
        return false;
    if (m_combatFrom > 0 && combat < double(m_combatFrom))
        return false;
    if (m_combatTo > 0 && combat > double(m_combatTo))
        return false;
    return true;
}

bool ItemFilter::PlayerPasses(const PlayerTable &users, size_t i) const
{
    const CQVUser user = users[i];
    if (m_race != 0 && user.GetRace() != m_race)
        return false;
    if (!ratingsPass(user.Rating(), user.CombatRating()))
        return false;
    // Another table, or a changed number of alliance names, makes the stored verdicts meaningless,
    // so all go back to -1.
    if (m_lettingTable != &users || m_allianceLets.size() != users.AllianceNames().size()) {
        m_lettingTable = &users;
        m_allianceLets.assign(users.AllianceNames().size(), -1);
    }
    const quint32 a = users.AllianceIndex(i);
    if (m_allianceLets[a] < 0)
        m_allianceLets[a] = qint8(m_text.AllianceLetsPlayersPass(users.AllianceNames().At(a)));
    // An alliance that lets its players pass settles it; otherwise the player's own name must
    // match.
    return m_allianceLets[a] || m_text.PlayerNamePasses(user.NameView());
}

bool ItemFilter::AlliancePasses(const CQVAlliance &alliance) const
{
    if (!ratingsPass(alliance.m_nRating, alliance.m_dCombatRating))
        return false;
    if (!m_text.AlliancePasses(alliance.m_strName))
        return false;
    // The record with an empty name is dropped when empty rows are hidden.
    return !(m_hideEmpty && alliance.m_strName.isEmpty());
}

bool ItemFilter::CellOwnerPasses(const CQVUser &owner) const
{
    if (m_mode == ViewMode::Land4 && m_race != 0 && owner.GetRace() != m_race)
        return false;
    return ratingsPass(owner.Rating(), owner.CombatRating()) && m_text.CellPasses(owner.NameView(), owner.Alliance());
}
