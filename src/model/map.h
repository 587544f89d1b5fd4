#pragma once

#include "model/datetime.h"
#include "model/filterrecord.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <vector>

constexpr int kLandCount = 4;
constexpr int kCellsPerUser = 4;

// One player of the map export.
struct CQVUser
{
    QString m_strName;
    QString m_strAlliance;            // without the export's square brackets
    qint32 m_nRating = 0;
    double m_dCombatRating = 0.0;
    std::array<QString, kCellsPerUser> m_strCells;    // "L.C.N" addresses; empty = none
    std::array<QString, kCellsPerUser> m_strCellInfo; // one text per cell
    QByteArray m_vecChart;            // PNG bytes as downloaded; empty = none
    CDateTime m_dtChart;              // day 0.0, valid, until a chart is fetched

    // Empties texts, numbers and the chart bytes; the chart time stays.
    void Reset();
    // The cells joined by ", ", stopping at the first empty entry after the first.
    QString GetCellsText() const;
    QString GetRatingText() const;
    QString GetCombatRatingText() const;
    // The land of the first cell (0 when none or not a number).
    int GetRace() const;
};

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

// One occupied cell; its land is the table that holds it.
struct CQVHouse
{
    qint32 m_nComplex = 0;
    qint32 m_nCell = 0;
    QString m_strInfo;
    QString m_strOwner;
};

// The whole map: players (the primary data), the alliance and cell tables
// derived from them, and the user's filter presets.
class CQVMap
{
public:
    std::vector<CQVUser> m_vecUsers;
    std::vector<CQVAlliance> m_vecAlliances;
    std::array<std::vector<CQVHouse>, kLandCount> m_vecHouses;
    std::vector<CQVMFilter> m_vecPresets;
    std::array<qint32, kLandCount> m_nMaxComplex{};

    // Empties everything but the presets.
    void Clear();

    // Index of the first player / alliance with exactly this name, or -1.
    int FindUser(const QString &name) const;
    int FindAlliance(const QString &name) const;
    // The first cell (land index 0..3, complex, cell) or false with `out` reset.
    bool FindHouse(int landIndex, int complex, int cell, CQVHouse &out) const;
    // Index into m_vecHouses[landIndex] of that cell, or -1.
    int FindHouseIndex(int landIndex, int complex, int cell) const;

    // Fill the derived tables from m_vecUsers; called in this order on empty tables.
    void RebuildAlliances();
    void RebuildHouses();

    // Replace the players by the records of a CSV export. ImportCsvFile
    // returns false (and keeps the map) when the file cannot be read;
    // `error` then receives the reason.
    bool ImportCsvFile(const QString &path, QString *error = nullptr);
    bool ImportCsvText(const QString &text);
    bool ImportCsvBytes(const QByteArray &bytes);

private:
    // Lookups by name and by address, rebuilt with the tables: the first
    // index wins, as a linear scan from the start would find.
    void rebuildIndexes() const;
    mutable bool m_indexValid = false;
    mutable QHash<QString, int> m_userIndex;
    mutable QHash<QString, int> m_allianceIndex;
    mutable std::array<QHash<quint64, int>, kLandCount> m_houseIndex;

public:
    // Call after changing m_vecUsers / m_vecAlliances / m_vecHouses by hand.
    void InvalidateIndexes() { m_indexValid = false; }
};
