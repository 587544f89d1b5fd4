/*
 * Finds the colour group of alliances, players and cells, and translates display rows of a land
 * list into complexes and positions. GroupLookup answers single questions from its indexes, so
 * Update must run before them. PlayerGroups asks it in advance for a whole map and keeps the
 * answers by player.
 */
#include "list/rows.h"

#include "model/map.h"

#include <algorithm>

void GroupLookup::Update(const GroupMemberLists &lists)
{
    // m_built forces the first build even when the given lists equal the initial m_lists.
    if (m_built && lists == m_lists)
        return;
    m_lists = lists;
    m_alliances.Build(m_lists.data(), kGroupCount);
    m_users.Build(m_lists.data(), kGroupCount);
    m_houses.Build(m_lists.data(), kGroupCount);
    m_built = true;
}

int GroupLookup::Alliance(const QString &name) const
{
    return name.isEmpty() ? 0 : m_alliances.Find(name);
}

int GroupLookup::User(const CQVMap &map, const QString &name) const
{
    if (name.isEmpty())
        return 0;
    if (int g = m_users.Find(name))
        return g;
    // Without alliance tokens the answer can only be 0, so the search for the player is spared.
    if (NoAllianceTokens())
        return 0;
    // The first player of that name decides, as the lookup by name finds it.
    int i = map.FindUser(name);
    return i < 0 ? 0 : Alliance(map.m_vecUsers[size_t(i)].Alliance());
}

PlayerGroups::PlayerGroups(const CQVMap &map, const GroupLookup &groups)
    : m_map(map), m_groups(groups), m_alliance(map.m_vecUsers.AllianceNames().size(), -1)
{
    // m_token must be filled before ownOf runs below; left empty, it tells ownOf to go straight to
    // the alliance.
    if (!groups.NoUserTokens()) {
        // Few tokens name players: ask the map for each token's player.
        m_token.assign(map.m_vecUsers.size(), 0);
        groups.UserTokens().ForEachToken([&](QStringView name, int group) {
            const int first = name.isEmpty() ? -1 : map.FindUser(name);
            if (first >= 0)
                m_token[size_t(first)] = quint8(group);
        });
    }
    m_ofFirst.resize(map.m_vecUsers.size());
    // m_token is set only at the first player of a name, so the entry of a later namesake can lack
    // the name's token. Of reads the first player's entry, and Own calls ownOf again with the true
    // first.
    for (size_t i = 0; i < m_ofFirst.size(); ++i)
        m_ofFirst[i] = quint8(ownOf(i, i));
}

// The name's token is looked up by `first`, but the alliance is that of player i, so namesakes can
// differ in group.
int PlayerGroups::ownOf(size_t i, size_t first) const
{
    const QStringView name = m_map.m_vecUsers[first].NameView();
    if (name.isEmpty())
        return 0;
    if (!m_token.empty()) {
        if (m_groups.UserTokens().HasBracket(name)) {
            // A name with brackets can only be found in the lists' texts.
            if (int g = m_groups.UserTokens().Find(name))
                return g;
        } else if (m_token[first]) {
            return m_token[first];
        }
    }
    // A reference into the cache: the first player of an alliance fills the slot, the others reuse
    // it. 0 is a real answer, hence -1 for not yet.
    qint8 &g = m_alliance[m_map.m_vecUsers.AllianceIndex(i)];
    if (g < 0)
        g = qint8(m_groups.Alliance(m_map.m_vecUsers[i].Alliance()));
    return g;
}

// The cell's own token wins, then the owner's, then the owner's alliance.
int GroupLookup::House(const CQVMap &map, const QString &address, const QString &owner) const
{
    if (address.isEmpty())
        return 0;
    if (int g = m_houses.Find(address))
        return g;
    return User(map, owner);
}

const LandEntry *CKestrixView::Rows::FindEntry(qint32 complex) const
{
    // The binary search needs `entries` ascending by complex.
    auto it = std::lower_bound(entries.begin(), entries.end(), complex,
                               [](const LandEntry &e, qint32 k) { return e.complex < k; });
    return it != entries.end() && it->complex == complex ? &*it : nullptr;
}

CKestrixView::Rows::LandRow CKestrixView::Rows::ResolveLand(int row) const
{
    LandRow out;
    if (kind == RowKind::Complex) {
        if (dense) {
            out.complex = first + row;
            out.entry = FindEntry(out.complex);
        } else {
            out.entry = &entries[size_t(row)];
            out.complex = out.entry->complex;
        }
    } else if (kind == RowKind::Cell) {
        if (dense) {
            // Each complex takes six rows: with first = 10, row 14 gives complex 10 + 2 = 12 and
            // position 2 + 1 = 3.
            out.complex = first + row / kCellsPerComplex;
            out.position = row % kCellsPerComplex + 1;
            out.entry = FindEntry(out.complex);
        } else {
            const auto &cell = cells[size_t(row)];
            out.entry = &entries[size_t(cell.first)];
            out.complex = out.entry->complex;
            out.position = cell.second;
        }
    }
    return out;
}
