#pragma once

#include "document/groups.h"
#include "model/datetime.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// What a world's history tells over a range of its snapshots: who took whose
// cells, who stopped playing, who grew, who holds each land. Every step
// between consecutive snapshots (ordered by the map's date) is counted.

struct IntelOptions
{
    QString world;
    // Snapshots with a map time in [from, to]; both invalid: the last two.
    OleDateTime from = OleDateTime::Invalid_(), to = OleDateTime::Invalid_();
    // Attribute to the alliance a player has in the range's last snapshot
    // (when he is there) instead of the one he had at the time.
    bool allianceAsNow = false;
    // Colour groups as coalitions: a player's own token, else his alliance's.
    const GroupMemberLists *groups = nullptr;
    double inactiveDays = 3;
    // Inactive players with a cell there, and the land (0: all) and complex
    // range (0: all) dominance counts.
    int land = 0;
    qint64 complexFrom = 0, complexTo = 0;
    // The dominance curve follows the holders of the most cells on the last day, per land.
    int curveTop = 10;
    // Asked between snapshots: true stops the work, which then fails with "cancelled".
    std::function<bool()> stopped;
    // Players' growth: only the N greatest gainers and the N greatest losers
    // of rating, in the history's order (0: every player). A big world's
    // names are then read for those rows alone.
    int growthTop = 0;
};

enum class ConquestKind { Taken, Inner, Settled, Abandoned };

// A cell whose owner changed from one snapshot to the next. An empty owner
// is nobody (settled, abandoned); alliances as attributed.
struct Conquest
{
    OleDateTime time; // of the snapshot that shows the new owner
    QString address;
    QString oldOwner, oldAlliance, newOwner, newAlliance;
    int oldGroup = 0, newGroup = 0;
    ConquestKind kind = ConquestKind::Taken;
};

// A player whose rating and cells stayed the same since `lastChange` (the
// range's first snapshot when they never changed in it).
struct InactivePlayer
{
    QString name, alliance;
    qint32 rating = 0;
    double combat = 0;
    QStringList cells;
    OleDateTime lastChange;
    double days = 0;
};

// A player, alliance or group at the range's first and last snapshot (zero
// where absent).
struct GrowthRow
{
    QString name;
    qint64 ratingOld = 0, ratingNew = 0;
    double combatOld = 0, combatNew = 0;
    qint64 cellsOld = 0, cellsNew = 0;
};

// The cells an alliance (or group) holds on a land at one snapshot, and all
// the occupied cells there.
struct DominanceRow
{
    OleDateTime time;
    int land = 0;
    QString holder;
    qint64 cells = 0, occupied = 0;
};

struct IntelReport
{
    std::vector<OleDateTime> times; // the range's snapshots
    std::vector<Conquest> conquests; // by time, then address
    std::vector<InactivePlayer> inactive; // longest first
    std::vector<GrowthRow> players; // in the history's order
    std::vector<GrowthRow> alliances, groups; // by name
    // The last snapshot's holders, by land and cells (most first)...
    std::vector<DominanceRow> dominance, groupDominance;
    // ...and the curve of the top ones over every snapshot, by time, land, cells.
    std::vector<DominanceRow> dominanceCurve, groupDominanceCurve;
};

enum IntelQuestion : unsigned {
    IntelConquests = 1,
    IntelInactive = 2,
    IntelGrowth = 4,
    IntelDominance = 8,
};

// Conquest summaries.
struct ConquestTotal
{
    QString name; // alliance, group or player
    QString alliance; // a player's (as attributed at his last event)
    qint64 taken = 0, lost = 0, inner = 0, settled = 0, abandoned = 0;
    qint64 Net() const { return taken + settled - lost - abandoned; }
};
struct ConquestPair
{
    QString taker, loser;
    qint64 cells = 0;
};
enum class ConquestSide { Players, Alliances, Groups };
// Per player, alliance or group: cells taken from others, lost to others,
// moved inside (groups: inside the group), settled and abandoned; by name.
std::vector<ConquestTotal> ConquestTotals(const std::vector<Conquest> &events, ConquestSide side);
// Taker <- loser with the cells, for alliances or groups; inner moves apart
// (not listed); most cells first.
std::vector<ConquestPair> ConquestPairs(const std::vector<Conquest> &events, ConquestSide side);
