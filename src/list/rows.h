#pragma once

// Private to the list engine: how CKestrixView holds its rows.

#include "list/tokenindex.h"
#include "list/view.h"

#include "document/groups.h"

#include <array>
#include <vector>

class CQVMap;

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
    // The same for the player at `index`, the first of its name.
    int UserAt(const CQVMap &map, int index) const;
    // No list holds a token of that kind.
    bool NoAllianceTokens() const { return !m_alliances.MayFind(); }
    bool NoUserTokens() const { return !m_users.MayFind(); }
    bool NoHouseTokens() const { return !m_houses.MayFind(); }
    int House(const CQVMap &map, const QString &address, const QString &owner) const;
    // The cell's own token only.
    int HouseToken(QStringView address) const { return address.isEmpty() ? 0 : m_houses.Find(address); }

private:
    bool m_built = false;
    GroupMemberLists m_lists;
    TokenIndex m_alliances{u'[', u']'};
    TokenIndex m_users{u'{', u'}'};
    TokenIndex m_houses{u'<', u'>'};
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
