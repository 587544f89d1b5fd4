#pragma once

// The list's columns, one table per mode: what each column shows, its
// title, alignment, starting width and sort key. The list and its header,
// the reports, the table export and the command line all read this table.

#include "list/liststate.h"

#include <QString>

#include <optional>
#include <vector>

enum class ColumnAlign { Left, Right };

enum class ColumnId {
    Number,       // "№": the row's position, or a complex "2.17.x"
    Address,      // an expanded land row's cell "2.17.4"
    Name,         // a player's or an alliance's name
    Cells,        // a player's cells
    Members,      // an alliance's member count
    Alliance,     // a player's alliance
    Rating,
    CombatRating,
    Cell,         // a compact land row's cell 1..6: its owner
};

struct ListColumn
{
    ColumnId id = ColumnId::Number;
    QString title;                // as the header shows it (with the sort mark)
    ColumnAlign align = ColumnAlign::Left;
    int width = 100;              // pixels
    std::optional<SortKey> sort;  // the key a click on the header sorts by
    int cell = 0;                 // ColumnId::Cell: the position 1..6
    // A stable English name: the column's title in every machine-readable
    // output (CSV, TSV, xlsx, copied rows), as the diff and history tables.
    QString Key() const;
};

// The columns of a mode, titles without a sort mark; none for a mode no
// list has.
std::vector<ListColumn> ColumnTable(ViewMode mode, bool expand);
// The position of `id` in that table, -1 when the mode has no such column.
int ColumnIndex(ViewMode mode, bool expand, ColumnId id);
