#pragma once

#include "list/liststate.h"
#include "list/textfilter.h"

#include <QtGlobal>

#include <vector>

class CKestrixView;
class CQVUser;
class PlayerTable;
struct CQVAlliance;

// The filter bar and the view's choices read once, judging one item at a
// time. The list is built with it, and the map picture asks it which cells
// belong to the list, so both always agree.
class ItemFilter
{
public:
    explicit ItemFilter(const ListState &state);
    explicit ItemFilter(const CKestrixView &view);

    // A players row, before the group test: race, ratings, text. The
    // alliance half of the text is judged once per alliance of `users`.
    bool PlayerPasses(const PlayerTable &users, size_t i) const;
    // An alliances row, before the group test: ratings, text, hide-empty.
    bool AlliancePasses(const CQVAlliance &alliance) const;
    // A land cell's owner: race (last land mode only), ratings, text.
    bool CellOwnerPasses(const CQVUser &owner) const;
    // The group choice of the bar; 0 lets every group pass.
    bool FiltersGroup() const { return m_group != 0; }
    bool GroupPasses(int group) const { return m_group == 0 || group == m_group; }
    // The complex bounds of a land mode (0 = no bound).
    qint32 ComplexFrom() const { return m_complexFrom; }
    qint32 ComplexTo() const { return m_complexTo; }
    bool ComplexPasses(qint32 complex) const
    {
        return (m_complexFrom <= 0 || complex >= m_complexFrom) && (m_complexTo <= 0 || complex <= m_complexTo);
    }

private:
    bool ratingsPass(qint32 rating, double combat) const;

    ViewMode m_mode = ViewMode::Players;
    int m_race = 0;
    int m_group = 0;
    bool m_hideEmpty = false;
    qint32 m_complexFrom = 0, m_complexTo = 0;
    qint32 m_ratingFrom = 0, m_ratingTo = 0;
    qint32 m_combatFrom = 0, m_combatTo = 0;
    TextFilter m_text;
    // Per alliance of the table last asked: -1 not judged yet, else whether
    // the alliance alone lets its players pass the text.
    mutable const PlayerTable *m_lettingTable = nullptr;
    mutable std::vector<qint8> m_allianceLets;
};
