#pragma once

#include "document/groups.h"
#include "model/map.h"

#include <QString>

#include <array>
#include <vector>

// What one colour group holds: a player counts in the group of its own
// token, else of its alliance; an alliance by its own token; a cell by its
// own token, else its owner's group. Sums in 64 bits: a million ratings do
// not wrap.
struct GroupTotals
{
    int group = 0; // 1..14; 0 = no group
    qint64 players = 0;
    qint64 alliances = 0;
    std::array<qint64, kLandCount> cells{}; // held cells per land 1..4
    qint64 rating = 0;
    double combatRating = 0.0;

    bool IsEmpty() const;
};

// Groups 1..14 that have a player, an alliance or a cell, in group order,
// then always the row of the items in no group.
std::vector<GroupTotals> ComputeGroupTotals(const CQVMap &map, const GroupMemberLists &lists);
// The same for one land 1..4: the players holding a cell there (each once),
// the alliances of those players, and the land's cells; other lands' cells 0.
std::vector<GroupTotals> ComputeLandGroupTotals(const CQVMap &map, const GroupMemberLists &lists, int land);

// The table as the window and the command line show it.
enum class TotalsColumn { Group, Players, Alliances, Land1, Land2, Land3, Land4, Rating, CombatRating, Count };
QString TotalsColumnTitle(TotalsColumn column);
// The column's stable English key, the title of the TSV form.
QString TotalsColumnKey(TotalsColumn column);
QString TotalsGroupName(int group);
QString TotalsCellText(const GroupTotals &totals, TotalsColumn column);
// The rows as tab-separated text with a title line, numbers plain (1234567.5).
QString TotalsTsv(const std::vector<GroupTotals> &rows, bool rawText = false); // rawText: no formula guard
// The same as a small UTF-8 HTML page; each group's name in its colours.
QString TotalsHtml(const std::vector<GroupTotals> &rows);
