#pragma once

// Private to the list engine: how CKestrixView holds its rows.

#include "list/liststate.h"
#include "list/tokenindex.h"
#include "list/view.h"

#include "document/groups.h"
#include "model/bigarray.h"
#include "model/map.h"

#include <array>
#include <vector>


constexpr int kCellsPerComplex = 6;
// A row colour not looked up yet (groups are 0..14).
constexpr quint8 kGroupNotYet = 0xFF;

enum class RowKind { None, Player, Alliance, Complex, Cell };

// Exact colour-group lookups over the 14 member lists, hashed once per
// change of the lists.
class GroupLookup
{
public:
    // Re-indexes when the lists differ from the indexed ones.
    void Update(const GroupMemberLists &lists);

    int Alliance(const QString &name) const;
    int User(const CQVMap &map, const QString &name) const;
    // No list holds a token of that kind.
    bool NoAllianceTokens() const { return !m_alliances.MayFind(); }
    bool NoUserTokens() const { return !m_users.MayFind(); }
    bool NoHouseTokens() const { return !m_houses.MayFind(); }
    int House(const CQVMap &map, const QString &address, const QString &owner) const;
    // The cell's own token only.
    int HouseToken(QStringView address) const { return address.isEmpty() ? 0 : m_houses.Find(address); }

    const TokenIndex &UserTokens() const { return m_users; }

private:
    bool m_built = false;
    GroupMemberLists m_lists;
    TokenIndex m_alliances{u'[', u']'};
    TokenIndex m_users{u'{', u'}'};
    TokenIndex m_houses{u'<', u'>'};
};

// The colour group of the players of one map, for a pass over many of
// them: each user token and each alliance is looked up once, not once per
// player. Valid while the map and the lookup stay as they are.
class PlayerGroups
{
public:
    PlayerGroups(const CQVMap &map, const GroupLookup &groups);
    // GroupLookup::User of player i's name: the token of the name, else the
    // alliance of the first player of that name (as the list colours it).
    int Of(size_t i) const { return OfFirst(size_t(m_map.FirstUserOfName(i))); }
    // The same for a player that is the first of its name.
    int OfFirst(size_t first) const { return m_ofFirst[first]; }
    // The token of the name, else the player's own alliance.
    int Own(size_t i) const
    {
        const size_t first = size_t(m_map.FirstUserOfName(i));
        return first == i ? m_ofFirst[i] : ownOf(i, first);
    }

private:
    int ownOf(size_t i, size_t first) const;

    const CQVMap &m_map;
    const GroupLookup &m_groups;
    std::vector<quint8> m_token;           // by first player of a name; empty: no user tokens
    mutable std::vector<qint8> m_alliance; // by alliance name of the players' table; -1: not yet
    // ownOf(i, i) of every player, worked out in one pass in table order:
    // a pass over the cells then reads one byte per cell, not the owner's
    // name and alliance from far apart.
    std::vector<quint8> m_ofFirst;
};

// One complex of a land that has at least one shown cell.
struct LandEntry
{
    qint32 complex = 0;
    std::array<qint32, kCellsPerComplex> house;     // index in the land's cell table; -1 = empty
    std::array<qint32, kCellsPerComplex> owner;     // the owner's player index
    std::array<quint8, kCellsPerComplex> cellGroup; // the cell's group (own token, owner, alliance)
    std::array<quint8, kCellsPerComplex> ownerGroup;
};

// Each player's place among all the players of a map by one sort key
// (name, first cell, combat rating as shown), equal keys sharing a place.
// Worked out once while the players stay the same (PlayerTable::Stamp):
// sorting a list of players is then a radix sort on these numbers.
struct PlayerRanks
{
    enum Key { Name, FirstCell, Combat, KeyCount };
    struct Ranks
    {
        quint64 stamp = 0;   // of the table they were worked out for; 0: none
        bool usable = false; // the key has a plain order on this table
        BigArray<quint32> rank;
    };
    std::array<Ranks, KeyCount> keys;
};

struct CKestrixView::Rows
{
    RowKind kind = RowKind::None;

    // Players and alliances: one entry per insertion position r.
    std::vector<qint32> index;  // player / alliance index
    std::vector<quint8> group;
    std::vector<qint32> order;  // display row -> insertion position

    // Lands. `dense`: empty complexes are shown too, so row r stands for
    // complex first + r (or its cells); they are not stored one by one.
    int land = 0;               // 1..4
    bool dense = false;
    qint32 first = 1, last = 0; // complex range of a dense list
    std::vector<LandEntry> entries;                  // by complex, ascending
    std::vector<std::pair<qint32, qint32>> cells;    // expanded, not dense: entry, position 1..6

    GroupLookup groups;
    PlayerRanks ranks;

    // What the players rows were last built from: a text that only grows
    // from there narrows those rows instead of judging every player again.
    struct Built
    {
        ListState state;
        quint64 stamp = 0;
        GroupMemberLists lists;
    };
    Built built;

    void Clear()
    {
        kind = RowKind::None;
        index.clear();
        group.clear();
        order.clear();
        entries.clear();
        cells.clear();
        dense = false;
        first = 1;
        last = 0;
    }

    // A land row: the complex, the entry (null when none of its cells is
    // shown) and, for a cell row, the position 1..6.
    struct LandRow
    {
        qint32 complex = 0;
        const LandEntry *entry = nullptr;
        int position = 0;
    };
    LandRow ResolveLand(int row) const;
    const LandEntry *FindEntry(qint32 complex) const;
};
