#include "model/map.h"

#include "model/flatindex.h"
#include "model/maplimits.h"
#include "model/textutil.h"

void CQVUser::Reset()
{
    m_strName.clear();
    m_strAlliance.clear();
    for (int i = 0; i < kCellsPerUser; ++i) {
        m_strCells[i].clear();
        m_strCellInfo[i].clear();
    }
    m_vecChart.clear();
    m_nRating = 0;
    m_dCombatRating = 0.0;
}

QString CQVUser::GetCellsText() const
{
    QString text = m_strCells[0];
    for (int i = 1; i < kCellsPerUser && !m_strCells[i].isEmpty(); ++i) {
        text += u", ";
        text += m_strCells[i];
    }
    return text;
}

QString CQVUser::GetRatingText() const { return GroupedNumberText(m_nRating); }
QString CQVUser::GetCombatRatingText() const { return GroupedDecimalText(m_dCombatRating); }

int CQVUser::GetRace() const
{
    if (m_strCells[0].isEmpty())
        return 0;
    QChar c = m_strCells[0].at(0);
    return (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : 0;
}

QString CQVAlliance::GetRatingText() const { return GroupedNumberText(m_nRating); }
QString CQVAlliance::GetCombatRatingText() const { return GroupedDecimalText(m_dCombatRating); }
QString CQVAlliance::GetMembersText() const { return QString::number(m_nMembers); }

void CQVMap::Clear()
{
    m_vecAlliances.clear();
    m_vecUsers.clear();
    for (auto &land : m_vecHouses)
        land.clear();
    m_nMaxComplex.fill(0);
    InvalidateIndexes();
}

namespace {

quint64 houseKey(int complex, int cell)
{
    return (quint64(quint32(complex)) << 32) | quint32(cell);
}

} // namespace

void CQVMap::rebuildIndexes() const
{
    if (m_indexValid)
        return;
    m_userIndex.clear();
    m_userIndex.reserve(qsizetype(m_vecUsers.size()));
    // Filled from the back so that the first of equal names wins.
    for (int i = int(m_vecUsers.size()) - 1; i >= 0; --i)
        m_userIndex.insert(m_vecUsers[size_t(i)].m_strName, i);
    m_allianceIndex.clear();
    for (int i = int(m_vecAlliances.size()) - 1; i >= 0; --i)
        m_allianceIndex.insert(m_vecAlliances[size_t(i)].m_strName, i);
    for (int land = 0; land < kLandCount; ++land) {
        auto &index = m_houseIndex[size_t(land)];
        const auto &houses = m_vecHouses[size_t(land)];
        index.clear();
        index.reserve(qsizetype(houses.size()));
        for (int i = int(houses.size()) - 1; i >= 0; --i)
            index.insert(houseKey(houses[size_t(i)].m_nComplex, houses[size_t(i)].m_nCell), i);
    }
    m_indexValid = true;
}

int CQVMap::FindUser(const QString &name) const
{
    rebuildIndexes();
    return m_userIndex.value(name, -1);
}

int CQVMap::FindAlliance(const QString &name) const
{
    rebuildIndexes();
    return m_allianceIndex.value(name, -1);
}

int CQVMap::FindHouseIndex(int landIndex, int complex, int cell) const
{
    if (landIndex < 0 || landIndex >= kLandCount)
        return -1;
    rebuildIndexes();
    return m_houseIndex[size_t(landIndex)].value(houseKey(complex, cell), -1);
}

bool CQVMap::FindHouse(int landIndex, int complex, int cell, CQVHouse &out) const
{
    int i = FindHouseIndex(landIndex, complex, cell);
    if (i < 0) {
        out = CQVHouse();
        return false;
    }
    out = m_vecHouses[size_t(landIndex)][size_t(i)];
    return true;
}

void CQVMap::RebuildAlliances()
{
    FlatIndex byName(m_vecAlliances.size() + 1024);
    auto hashOf = [](const QString &name) { return size_t(qHash(QStringView(name))); };
    for (qsizetype i = 0; i < qsizetype(m_vecAlliances.size()); ++i) {
        const QString &name = m_vecAlliances[size_t(i)].m_strName;
        byName.FindOrInsert(hashOf(name), i, [&](qsizetype j) { return m_vecAlliances[size_t(j)].m_strName == name; });
    }
    for (CQVUser &user : m_vecUsers) {
        const QString &name = user.m_strAlliance;
        const qsizetype next = qsizetype(m_vecAlliances.size());
        const qsizetype at = byName.FindOrInsert(hashOf(name), next, [&](qsizetype j) {
            return m_vecAlliances[size_t(j)].m_strName == name;
        });
        if (at < next) {
            CQVAlliance &a = m_vecAlliances[size_t(at)];
            a.m_nMembers += 1;
            // The sum wraps like the original 32-bit addition, without UB.
            a.m_nRating = qint32(quint32(a.m_nRating) + quint32(user.m_nRating));
            a.m_dCombatRating += user.m_dCombatRating;
            // Equal names share one copy.
            if (!user.m_strAlliance.isSharedWith(a.m_strName))
                user.m_strAlliance = a.m_strName;
        } else {
            CQVAlliance a;
            a.m_strName = user.m_strAlliance;
            a.m_nMembers = 1;
            a.m_nRating = user.m_nRating;
            a.m_dCombatRating = user.m_dCombatRating;
            m_vecAlliances.push_back(std::move(a));
        }
    }
    InvalidateIndexes();
}

namespace {

// Land, complex and cell of "L.C.N", as SplitFields into three slots and
// ParseIntPrefix of each would read them, without building the slots.
void parseAddress(QStringView address, int numbers[3])
{
    qsizetype start = 0;
    for (int slot = 0; slot < 3; ++slot) {
        if (start > address.size()) {
            numbers[slot] = 0;
            continue;
        }
        qsizetype dot = address.indexOf(u'.', start);
        if (dot < 0)
            dot = address.size();
        numbers[slot] = ParseIntPrefix(address.mid(start, dot - start));
        start = dot + 1;
    }
}

} // namespace

void CQVMap::RebuildHouses()
{
    // Room for every cell first: the tables grow once, not by doubling.
    std::array<size_t, kLandCount> counts{};
    for (const CQVUser &user : m_vecUsers) {
        for (const QString &address : user.m_strCells) {
            if (address.isEmpty())
                continue;
            const qsizetype dot = address.indexOf(u'.');
            const int land = ParseIntPrefix(QStringView(address).first(dot < 0 ? address.size() : dot));
            if (land >= 1 && land <= kLandCount)
                ++counts[size_t(land - 1)];
        }
    }
    for (int land = 0; land < kLandCount; ++land)
        m_vecHouses[size_t(land)].reserve(m_vecHouses[size_t(land)].size() + counts[size_t(land)]);

    for (const CQVUser &user : m_vecUsers) {
        for (int i = 0; i < kCellsPerUser; ++i) {
            const QString &address = user.m_strCells[size_t(i)];
            if (address.isEmpty())
                continue;
            int numbers[3];
            parseAddress(address, numbers);
            const int land = numbers[0];
            // A land outside 1..4 has no table, and a complex beyond the
            // bound would make a land of absurdly many rows: such a cell is left out.
            if (land < 1 || land > kLandCount || numbers[1] > kMaxComplex)
                continue;
            CQVHouse house;
            house.m_nComplex = numbers[1];
            house.m_nCell = numbers[2];
            house.m_strInfo = user.m_strCellInfo[size_t(i)];
            house.m_strOwner = user.m_strName;
            qint32 &max = m_nMaxComplex[size_t(land - 1)];
            if (house.m_nComplex > max)
                max = house.m_nComplex;
            m_vecHouses[size_t(land - 1)].push_back(std::move(house));
        }
    }
    InvalidateIndexes();
}
