#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class CKestrixView;

// One address of a land as the map picture shows it.
struct MapCell
{
    qint32 owner = -1;  // player index; -1: free, or no player bears the owner's name
    quint8 group = 0;   // 0..14: own token, else the owner's group
    bool held = false;
    bool strong = false; // the owner passes the current filter bar
};

// Every address of complexes 1..n of one land, n the land's highest complex
// (at most kMaxMapComplexes: a hostile export cannot make the picture huge).
struct LandMap
{
    int land = 0;          // 1..4
    qint32 complexes = 0;  // n
    std::vector<MapCell> cells; // (complex - 1) * 6 + position - 1

    const MapCell *At(qint32 complex, int position) const;
};

constexpr qint32 kMaxMapComplexes = 1 << 22;

// The land from the view's document; a cell is strong when its owner passes
// the view's filter bar the way the list of the current mode judges it:
// the player's row (players mode), the alliance's row (alliances mode) or
// the cell's own row (land modes).
LandMap BuildLandMap(const CKestrixView &view, int land);

// The information line of a map cell ("" for a free cell).
QString LandMapCellInfo(const CKestrixView &view, const LandMap &map, qint32 complex, int position);
