/*
 * Derives alliance totals, per-land cell tables and hash indexes from the map's players, and
 * answers lookups from them. A lookup asks for its index, which is built on first use; the index
 * of cells in turn has the cell tables built. Indexes and tables store positions in the player and
 * alliance lists, not copies of the entries, so a change to those lists makes them stale until
 * they are invalidated or rebuilt. Where keys repeat, the lowest position is the answer.
 */
#include "model/map.h"

#include "model/maplimits.h"
#include "model/textutil.h"

#include <QHash>

#include <algorithm>

QString CQVAlliance::GetRatingText() const { return GroupedNumberText(m_nRating); }
QString CQVAlliance::GetCombatRatingText() const { return GroupedDecimalText(m_dCombatRating); }
QString CQVAlliance::GetMembersText() const { return QString::number(m_nMembers); }

void CQVMap::Clear()
{
    m_vecAlliances.clear();
    m_vecUsers.clear();
    m_houses.Reset();
    // The indexes name positions in the lists just emptied; kept, they would send a lookup past
    // the end.
    InvalidateIndexes();
}

HouseTables &HouseTables::operator=(const HouseTables &other)
{
    // Assigning to itself would lock the same mutex twice, which std::mutex does not allow.
    if (this != &other) {
        // Both locks are taken together, so that two threads assigning a to b and b to a cannot
        // deadlock. Holding the source's lock also keeps a build in progress there from being
        // copied half done.
        std::scoped_lock lock(m_lock, other.m_lock);
        m_lands = other.m_lands;
        m_maxComplex = other.m_maxComplex;
        // An unbuilt source leaves the target unbuilt too, and its next Ensure does the work.
        m_built.store(other.m_built.load());
    }
    return *this;
}

HouseTables &HouseTables::operator=(HouseTables &&other) noexcept
{
    if (this != &other) {
        std::scoped_lock lock(m_lock, other.m_lock);
        m_lands = std::move(other.m_lands);
        m_maxComplex = other.m_maxComplex;
        m_built.store(other.m_built.load());
        // The source's tables have been moved out, so it must count as unbuilt: its next Ensure
        // clears what is left and builds anew.
        other.m_built.store(false);
    }
    return *this;
}

void HouseTables::Reset()
{
    std::lock_guard lock(m_lock);
    for (auto &land : m_lands)
        land = BigArray<CQVHouse>(); // the memory goes too
    m_maxComplex.fill(0);
    m_built.store(false);
}

namespace {

size_t nameHash(QStringView name) { return TextHash(name); }

// Complex and cell fill separate halves of the key, so different pairs never share one: complex 1,
// cell 2 is 0x100000002. The shift brings the mixed bits down to the low 32, the only ones
// FlatIndex uses.
size_t houseHash(qint32 complex, qint32 cell)
{
    // Fibonacci hashing: the high half of the product is well mixed.
    const quint64 key = (quint64(quint32(complex)) << 32) | quint32(cell);
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 32);
}

} // namespace

// Each index is built on its first use: a list of players needs no index
// of cells. The first of equal keys is inserted first and wins.
const CQVMap::UserIndex &CQVMap::userIndex() const
{
    return m_userIndex.Get([&](UserIndex &index) {
        const size_t count = m_vecUsers.size();
        // Sized for all players, the index does not grow during the loop, so the slots prefetched
        // below stay the ones used. 1000 players get 2048 slots, and growth would start only
        // beyond 1024 entries.
        index.names = FlatIndex(count);
        index.firstOfName.resize(count);
        // A few names at a time: their slots are brought into the cache
        // while the next ones are hashed, before any is inserted.
        constexpr size_t kBatch = 16;
        size_t hashes[kBatch];
        for (size_t from = 0; from < count; from += kBatch) {
            const size_t n = std::min(kBatch, count - from);
            for (size_t k = 0; k < n; ++k) {
                hashes[k] = nameHash(m_vecUsers[from + k].NameView());
                index.names.Prefetch(hashes[k]);
            }
            for (size_t k = 0; k < n; ++k) {
                const size_t i = from + k;
                const QStringView name = m_vecUsers[i].NameView();
                // A new name returns its own position, a repeated one that of its first bearer:
                // names A, B, A give 0, 1, 0.
                index.firstOfName[i] = qint32(index.names.FindOrInsert(
                    hashes[k], qsizetype(i), [&](qsizetype j) { return m_vecUsers[size_t(j)].NameView() == name; }));
            }
        }
    });
}

const FlatIndex &CQVMap::allianceIndex() const
{
    return m_allianceIndex.Get([&](FlatIndex &index) {
        index = FlatIndex(m_vecAlliances.size());
        for (size_t i = 0; i < m_vecAlliances.size(); ++i) {
            const QString &name = m_vecAlliances[i].m_strName;
            index.FindOrInsert(nameHash(name), qsizetype(i),
                               [&](qsizetype j) { return m_vecAlliances[size_t(j)].m_strName == name; });
        }
    });
}

const std::array<FlatIndex, kLandCount> &CQVMap::houseIndex() const
{
    return m_houseIndex.Get([&](std::array<FlatIndex, kLandCount> &lands) {
        for (int land = 0; land < kLandCount; ++land) {
            // Positions count within one land's table, so each land has an index of its own.
            // Houses() builds the tables first if need be.
            const auto &houses = Houses()[size_t(land)];
            FlatIndex &index = lands[size_t(land)];
            index = FlatIndex(houses.size());
            for (size_t i = 0; i < houses.size(); ++i) {
                const CQVHouse &h = houses[i];
                index.FindOrInsert(houseHash(h.m_nComplex, h.m_nCell), qsizetype(i), [&](qsizetype j) {
                    return houses[size_t(j)].m_nComplex == h.m_nComplex && houses[size_t(j)].m_nCell == h.m_nCell;
                });
            }
        }
    });
}

int CQVMap::FindUser(QStringView name) const
{
    return int(userIndex().names.Find(nameHash(name),
                                      [&](qsizetype j) { return m_vecUsers[size_t(j)].NameView() == name; }));
}

int CQVMap::FirstUserOfName(size_t i) const
{
    const auto &first = userIndex().firstOfName;
    // A position past the last player comes back unchanged.
    return i < first.size() ? first[i] : int(i);
}

int CQVMap::FindAlliance(const QString &name) const
{
    return int(allianceIndex().Find(nameHash(name),
                                    [&](qsizetype j) { return m_vecAlliances[size_t(j)].m_strName == name; }));
}

int CQVMap::FindHouseIndex(int landIndex, int complex, int cell) const
{
    // Land indexes here run from 0, while the lands in players' cells run from 1: land 4 is index
    // 3.
    if (landIndex < 0 || landIndex >= kLandCount)
        return -1;
    const FlatIndex &index = houseIndex()[size_t(landIndex)];
    const auto &houses = Houses()[size_t(landIndex)];
    return int(index.Find(houseHash(complex, cell), [&](qsizetype j) {
        return houses[size_t(j)].m_nComplex == complex && houses[size_t(j)].m_nCell == cell;
    }));
}

bool CQVMap::FindHouse(int landIndex, int complex, int cell, CQVHouse &out) const
{
    int i = FindHouseIndex(landIndex, complex, cell);
    if (i < 0) {
        out = CQVHouse();
        return false;
    }
    out = Houses()[size_t(landIndex)][size_t(i)];
    return true;
}

QString CQVMap::HouseOwner(const CQVHouse &house) const
{
    // A default CQVHouse, as FindHouse leaves on failure, has user -1 and so gets an empty name.
    if (house.m_nUser < 0 || size_t(house.m_nUser) >= m_vecUsers.size())
        return QString();
    return m_vecUsers[size_t(house.m_nUser)].Name();
}

const QString &CQVMap::HouseInfo(const CQVHouse &house) const
{
    // The result is a reference, so the empty answer needs a string that outlives the call.
    static const QString none;
    if (house.m_nUser < 0 || size_t(house.m_nUser) >= m_vecUsers.size())
        return none;
    return m_vecUsers[size_t(house.m_nUser)].CellInfo(house.m_nSlot);
}

void CQVMap::RebuildAlliances()
{
    // The players name their alliances by position in the table's list of
    // names; an alliance already in the table (none after an import) is
    // found by name. The sums go by that position into a small array, in
    // player order (the same additions as on the alliances themselves), and
    // the alliances are made once, in the order the players first name them.
    const TextTable &names = m_vecUsers.AllianceNames();
    struct Sum
    {
        qint32 members = 0;
        quint32 rating = 0; // wraps like the original 32-bit addition, without UB
        double combat = 0.0;
    };
    std::vector<Sum> sums(names.size());
    // Position in the alliance table for each name, -1 while it has none.
    std::vector<qint32> slot(names.size(), -1);
    if (!m_vecAlliances.empty()) {
        QHash<QString, qint32> existing;
        // Walked backwards, so that of equal names the lowest position is inserted last and stays.
        for (qint32 i = qint32(m_vecAlliances.size()) - 1; i >= 0; --i)
            existing.insert(m_vecAlliances[size_t(i)].m_strName, i);
        for (size_t k = 0; k < names.size(); ++k) {
            slot[k] = existing.value(names.At(quint32(k)), -1);
            if (slot[k] >= 0) {
                const CQVAlliance &a = m_vecAlliances[size_t(slot[k])];
                // Totals already in the table are the starting point and the players are added on
                // top. Running this again without emptying the table would therefore count each
                // player twice.
                sums[k] = Sum{a.m_nMembers, quint32(a.m_nRating), a.m_dCombatRating};
            }
        }
    }
    std::vector<quint32> fresh; // names of new alliances, in the order first named
    for (size_t i = 0; i < m_vecUsers.size(); ++i) {
        const quint32 k = m_vecUsers.AllianceIndex(i);
        const CQVUser user = m_vecUsers[i];
        Sum &sum = sums[k];
        // First player of an alliance not yet in the table. It gets the position it will have once
        // the new ones are appended: with an empty table and players of X, Y, X, X gets 0 and Y
        // gets 1, and X ends with two members.
        if (sum.members == 0 && slot[k] < 0) {
            slot[k] = qint32(m_vecAlliances.size() + fresh.size());
            fresh.push_back(k);
            sum = Sum{1, quint32(user.Rating()), user.CombatRating()};
            continue;
        }
        sum.members += 1;
        sum.rating += quint32(user.Rating());
        sum.combat += user.CombatRating();
    }
    for (size_t k = 0; k < names.size(); ++k) {
        // Skips names no player or alliance claimed, and new alliances, whose positions start at
        // the table's present size.
        if (slot[k] < 0 || size_t(slot[k]) >= m_vecAlliances.size())
            continue;
        CQVAlliance &a = m_vecAlliances[size_t(slot[k])];
        a.m_nMembers = sums[k].members;
        a.m_nRating = qint32(sums[k].rating);
        a.m_dCombatRating = sums[k].combat;
    }
    m_vecAlliances.reserve(m_vecAlliances.size() + fresh.size()); // grows once, not by doubling
    // Appending in the order of `fresh` is what makes the positions handed out above come true.
    for (const quint32 k : fresh) {
        CQVAlliance a;
        a.m_strName = names.At(k);
        a.m_nMembers = sums[k].members;
        a.m_nRating = qint32(sums[k].rating);
        a.m_dCombatRating = sums[k].combat;
        m_vecAlliances.push_back(std::move(a));
    }
    InvalidateIndexes();
}

void CQVMap::RebuildHouses()
{
    // Nothing is built here; the index of cells must go with the tables its positions refer to.
    m_houses.Reset();
    InvalidateIndexes();
}

const LandHouses &CQVMap::Houses() const { return houses().Lands(); }
const std::array<qint32, kLandCount> &CQVMap::MaxComplex() const { return houses().MaxComplex(); }

const HouseTables &CQVMap::houses() const
{
    // Runs under the lock of HouseTables, which is not recursive: calling Houses() or MaxComplex()
    // in here would deadlock.
    return m_houses.Ensure([this](LandHouses &lands, std::array<qint32, kLandCount> &maxComplex) {
        // Room for every cell first: the tables grow once, not by doubling.
        std::array<size_t, kLandCount> counts{};
        for (size_t i = 0; i < m_vecUsers.size(); ++i) {
            const CQVUser user = m_vecUsers[i];
            for (int k = 0; k < kCellsPerUser; ++k) {
                const quint32 code = m_vecUsers.CellCodeAt(i, k);
                if (code == 0)
                    continue;
                // A packed code holds the location itself; for any other the player's CellNumbers
                // are asked.
                const int land =
                    PlayerTable::IsPacked(code) ? UnpackTableCell(code).land : user.CellNumbers(k).land;
                // Cells beyond kMaxComplex are counted though the second pass drops them, so a
                // count may be too high but never too low.
                if (land >= 1 && land <= kLandCount)
                    ++counts[size_t(land - 1)];
            }
        }
        for (int land = 0; land < kLandCount; ++land)
            lands[size_t(land)].reserve(counts[size_t(land)]);

        // Going by player, then by cell, puts each table in player order; the index of cells
        // relies on it to find the earliest player's cell.
        for (size_t i = 0; i < m_vecUsers.size(); ++i) {
            const CQVUser user = m_vecUsers[i];
            for (int k = 0; k < kCellsPerUser; ++k) {
                const quint32 code = m_vecUsers.CellCodeAt(i, k);
                if (code == 0)
                    continue;
                const CellLocation a = PlayerTable::IsPacked(code) ? UnpackTableCell(code) : user.CellNumbers(k);
                // A land outside 1..4 has no table, and a complex beyond the
                // bound would make a land of absurdly many rows: such a cell is left out.
                if (a.land < 1 || a.land > kLandCount || a.complex > kMaxComplex)
                    continue;
                // Ensure has set the maxima to 0. Complexes 3, 7, 5 leave 7, and a land without
                // cells keeps 0.
                qint32 &max = maxComplex[size_t(a.land - 1)];
                if (a.complex > max)
                    max = a.complex;
                lands[size_t(a.land - 1)].push_back(CQVHouse{a.complex, a.cell, qint32(i), k});
            }
        }
    });
}
