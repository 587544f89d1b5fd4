#pragma once

// What the list shows, read once from the view and its filter bar: the
// mode and the sort as enums, the bounds as numbers. The row builders, the
// map picture and the reports all read the view through it.

#include <QString>

class CKestrixView;

enum class ViewMode { Players = 0, Alliances = 1, Land1 = 2, Land2 = 3, Land3 = 4, Land4 = 5, Unknown };

// The sortable columns; `Count` is the cells of a player, the members of an
// alliance.
enum class SortKey { Name = 0, Count = 1, Rating = 2, CombatRating = 3 };

// A sort code 0..7 of the document: the key, and whether the key's usual
// direction is turned round (codes 4..7). Other codes leave the list
// unsorted.
struct SortOrder
{
    bool valid = false;
    SortKey key = SortKey::Name;
    bool reversed = false;

    static SortOrder FromCode(int code);
    // "(+)" or "(-)" as the column title and the reports show it: ascending
    // or descending as the rows are shown.
    QString Mark(bool players) const;
    // Whether the key's usual direction is ascending (a player's name and
    // cells; everything else comes largest first).
    static bool UsuallyAscending(SortKey key, bool players);
};

// The title of a sortable column, with the mark when the list is sorted by it.
QString SortColumnTitle(SortKey key, bool players, const SortOrder &order);
// The label of a sort code in a report's settings, "(-)Рейтинг"; empty for
// a code that sorts nothing.
QString SortLabel(int mode, int sort);

struct ListQuery
{
    int modeCode = 0; // as stored: 0..5, anything else shows nothing
    ViewMode mode = ViewMode::Players;
    SortOrder sort;
    int race = 0;   // 0 = all
    int group = 0;  // 0 = all
    bool expand = false;
    bool hideEmpty = false;
    // The bar's bounds; 0 = none. Ratings are in thousands.
    qint32 complexFrom = 0, complexTo = 0;
    qint32 ratingFrom = 0, ratingTo = 0;
    qint32 combatFrom = 0, combatTo = 0;
    QString text;

    static ListQuery Of(const CKestrixView &view);
    bool IsLandMode() const { return mode >= ViewMode::Land1 && mode <= ViewMode::Land4; }
    // 1..4 in a land mode, else 0.
    int Land() const { return IsLandMode() ? int(mode) - 1 : 0; }
};
