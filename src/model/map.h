#pragma once

#include "model/builtonuse.h"
#include "model/datetime.h"
#include "model/filterrecord.h"
#include "model/usertable.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

constexpr int kLandCount = 4;

struct LoadProgress;

// One alliance, summed up from its players.
struct CQVAlliance
{
    QString m_strName;
    qint32 m_nMembers = 0;
    qint32 m_nRating = 0;
    double m_dCombatRating = 0.0;

    QString GetRatingText() const;
    QString GetCombatRatingText() const;
    QString GetMembersText() const;
};

// One occupied cell; its land is the table that holds it. Owner and info
// are the player's: CQVMap::HouseOwner / HouseInfo read them.
struct CQVHouse
{
    qint32 m_nComplex = 0;
    qint32 m_nCell = 0;
    qint32 m_nUser = -1; // the player whose cell it is, -1 = none
    qint32 m_nSlot = 0;  // which of the player's cells
};

using LandHouses = std::array<BigArray<CQVHouse>, kLandCount>;

// The cell tables, derived from the players on first use: most commands
// (a list of players or alliances) never read them. Windows read a map from
// worker threads, so whichever thread asks first builds them, once; a copy
// is taken under the same lock.
class HouseTables
{
public:
    HouseTables() = default;
    HouseTables(const HouseTables &other) { *this = other; }
    HouseTables(HouseTables &&other) noexcept { *this = std::move(other); }
    HouseTables &operator=(const HouseTables &other);
    HouseTables &operator=(HouseTables &&other) noexcept;

    // The tables, built by `build(lands, maxComplex)` when not yet built.
    template <typename Build>
    const HouseTables &Ensure(Build &&build) const
    {
        if (!m_built.load(std::memory_order_acquire)) {
            std::lock_guard lock(m_lock);
            if (!m_built.load(std::memory_order_relaxed)) {
                for (auto &land : m_lands)
                    land.clear();
                m_maxComplex.fill(0);
                build(m_lands, m_maxComplex);
                m_built.store(true, std::memory_order_release);
            }
        }
        return *this;
    }
    // Forgets the tables: the next Ensure builds them again.
    void Reset();

    const LandHouses &Lands() const { return m_lands; }
    const std::array<qint32, kLandCount> &MaxComplex() const { return m_maxComplex; }

private:
    mutable LandHouses m_lands;
    mutable std::array<qint32, kLandCount> m_maxComplex{};
    mutable std::atomic<bool> m_built{false};
    mutable std::mutex m_lock;
};

// The whole map: players (the primary data), the alliance and cell tables
// derived from them, and the user's filter presets.
class CQVMap
{
public:
    PlayerTable m_vecUsers;
    std::vector<CQVAlliance> m_vecAlliances;
    std::vector<CQVMFilter> m_vecPresets;

    // Each land's occupied cells, in player order, and its highest complex;
    // built from the players on first use (from any thread).
    const LandHouses &Houses() const;
    const std::array<qint32, kLandCount> &MaxComplex() const;

    // Empties everything but the presets.
    void Clear();

    // Index of the first player / alliance with exactly this name, or -1.
    int FindUser(QStringView name) const;
    int FindAlliance(const QString &name) const;
    // FindUser of player i's name, without hashing it again: the player
    // that stands for every player of that name.
    int FirstUserOfName(size_t i) const;
    // The first cell (land index 0..3, complex, cell) or false with `out` reset.
    bool FindHouse(int landIndex, int complex, int cell, CQVHouse &out) const;
    // Index into Houses()[landIndex] of that cell, or -1.
    int FindHouseIndex(int landIndex, int complex, int cell) const;
    // The owner's name and the info of a cell (empty for none).
    QString HouseOwner(const CQVHouse &house) const;
    const QString &HouseInfo(const CQVHouse &house) const;

    // Each player's place in the list's order by name (equal names share
    // one), with the stamp of the players it was worked out for: the list
    // engine's `build(order)` fills it on first use, from any thread.
    struct NameOrder
    {
        quint64 stamp = 0;
        BigArray<quint32> rank;
    };
    template <typename Build>
    const NameOrder &PlayerNameOrder(Build &&build) const
    {
        return m_nameOrder.Get(std::forward<Build>(build));
    }

    // Fill the derived tables from m_vecUsers; called in this order on empty
    // tables. The cell tables are only marked: Houses() builds them.
    void RebuildAlliances();
    void RebuildHouses();

    // Replace the players by the records of a CSV export. ImportCsvFile
    // returns false (and keeps the map) when the file cannot be read;
    // `error` then receives the reason. `progress`, when given, follows the
    // bytes read and may stop the import (LoadCancelledText()).
    bool ImportCsvFile(const QString &path, QString *error = nullptr, LoadProgress *progress = nullptr);
    bool ImportCsvText(const QString &text);
    bool ImportCsvBytes(const QByteArray &bytes);

private:
    // Lookups by name and by address, built on first use from any thread:
    // the first index wins, as a linear scan from the start would find.
    struct UserIndex
    {
        FlatIndex names;
        // Per player, the first player of the same name (FindUser of its name).
        BigArray<qint32> firstOfName;
    };
    const UserIndex &userIndex() const;
    const FlatIndex &allianceIndex() const;
    const std::array<FlatIndex, kLandCount> &houseIndex() const;
    const HouseTables &houses() const;
    HouseTables m_houses;
    BuiltOnUse<UserIndex> m_userIndex;
    BuiltOnUse<FlatIndex> m_allianceIndex;
    BuiltOnUse<std::array<FlatIndex, kLandCount>> m_houseIndex;
    BuiltOnUse<NameOrder> m_nameOrder;

public:
    // Call after changing m_vecUsers / m_vecAlliances by hand (RebuildHouses
    // for the cells), while no other thread reads the map.
    void InvalidateIndexes()
    {
        m_userIndex.Reset();
        m_allianceIndex.Reset();
        m_houseIndex.Reset();
        m_nameOrder.Reset();
    }
};
