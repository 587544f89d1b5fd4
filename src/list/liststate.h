#pragma once

// What the list shows, as one typed value: the mode and the sort as the
// document stores them, with enum readers; the bar's bounds as typed (the
// reports quote them) with number readers. The engine owns it; the row
// builders, the map picture and the reports read it.

#include "model/filterrecord.h"

#include <QString>

#include <array>

enum class ViewMode { Players = 0, Alliances = 1, Land1 = 2, Land2 = 3, Land3 = 4, Land4 = 5, Unknown };

// Land modes lay out cells; the other two list players and alliances.
inline bool IsLandMode(ViewMode mode) { return mode >= ViewMode::Land1 && mode <= ViewMode::Land4; }
// A stored mode code 0..5 as a mode; anything else shows nothing.
inline ViewMode ViewModeOf(int code) { return code >= 0 && code <= 5 ? ViewMode(code) : ViewMode::Unknown; }
// 1..4 for a land mode, else 0.
inline int LandOf(ViewMode mode) { return IsLandMode(mode) ? int(mode) - 1 : 0; }
inline ViewMode LandMode(int land) { return ViewModeOf(land + 1); }

// The sortable columns (defined with the column descriptions, list/columns.h).
enum class SortKey : int;

// A stored sort code: the key, and whether the key's usual direction is
// turned round; one table (SortCodes) maps the codes. Other codes leave
// the list unsorted.
struct SortOrder
{
    bool valid = false;
    SortKey key{};
    bool reversed = false;

    static SortOrder FromCode(int code);
    // The stored code of this order, -1 when there is none.
    int Code() const;
    // "(+)" or "(-)" as the column title and the reports show it: ascending
    // or descending as the rows are shown.
    QString Mark(bool players) const;
    // Whether the key's usual direction is ascending (a player's name and
    // cells; everything else comes largest first).
    static bool UsuallyAscending(SortKey key, bool players);
};

// The codes the document may store: from 0 to this.
int LastSortCode();

// The title of a sortable column, with the mark when the list is sorted by it.
QString SortColumnTitle(SortKey key, bool players, const SortOrder &order);
// The label of a sort code in a report's settings, "(-)Рейтинг"; empty for
// a code that sorts nothing.
QString SortLabel(ViewMode mode, int sort);

// The six bounds of the filter bar.
enum class Bound { ComplexFrom, ComplexTo, RatingFrom, RatingTo, CombatFrom, CombatTo };
constexpr int kBoundCount = 6;

struct ListState
{
    int modeCode = 0;  // as stored: 0..5, anything else shows nothing
    int sortCode = 2;  // as stored (SortCodes), anything else leaves the rows unsorted
    int race = 0;      // 0 = all
    int group = 0;     // 0 = all
    bool expand = false;
    bool hideEmpty = false;
    std::array<QString, kBoundCount> bounds; // as typed; empty = none
    QString text;

    ViewMode Mode() const { return ViewModeOf(modeCode); }
    SortOrder Sort() const { return SortOrder::FromCode(sortCode); }
    bool IsLandMode() const { return ::IsLandMode(Mode()); }
    int Land() const { return LandOf(Mode()); }
    const QString &BoundText(Bound which) const { return bounds[size_t(which)]; }
    // The bound as a number, 0 = none. Ratings are in thousands.
    qint32 BoundValue(Bound which) const;

    // The preset record of this state, and the state a record describes.
    CQVMFilter ToFilter() const;
    static ListState FromFilter(const CQVMFilter &record);

    bool operator==(const ListState &) const = default;
};
