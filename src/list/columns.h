#pragma once

// The list's columns, described once: what each column shows and how its
// value is got, its title, alignment, width, number format, sort key, its
// machine-readable key and which reports show it under which option. The
// list and its header, the info line, the table export, the three report
// formats and the command line's names all walk these descriptions.

#include "list/liststate.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class CQVMap;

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
constexpr int kColumnIdCount = int(ColumnId::Cell) + 1;

// How machine-readable output takes a column's texts: numbers made plain
// (row numbers, member counts, ratings), or texts as they are.
enum class ColumnFormat { Text, Number };

// What a row shows in one column, by index and numbers: the player (or
// alliance) and, in a land mode, the cell. -1 / 0 where there is none.
struct ListItem
{
    qint32 player = -1;   // index in the map's players
    qint32 alliance = -1; // index in the map's alliances (alliances mode)
    int land = 0;         // 1..4 in a land mode
    qint32 complex = 0;
    int cell = 0;         // 1..6: a cell of that complex

    bool HasCell() const { return land > 0 && cell > 0; }
};

// The sortable columns; `Count` is the cells of a player, the members of an
// alliance. The document stores a sort as a code (SortCodes).
enum class SortKey : int { Name = 0, Count = 1, Rating = 2, CombatRating = 3 };

// The stored sort codes, each with its key and whether the key's usual
// direction is turned round. A code keeps its meaning for good: a new key
// takes new codes.
struct SortCode
{
    int code;
    SortKey key;
    bool reversed;
};
const std::vector<SortCode> &SortCodes();

// A column's text for one item: `row` is the display row (the "№" of a
// players or alliances row). Empty where the item has nothing to show.
using ColumnValue = QString (*)(const CQVMap &map, const ListItem &item, int row);
// A column's value as a number to sort by, for a sort key without an order
// of its own in the list engine.
using ColumnNumber = double (*)(const CQVMap &map, const ListItem &item);

struct ListColumn
{
    ColumnId id = ColumnId::Number;
    QString title;                // as the header shows it (with the sort mark)
    QString heading;              // the title without a sort mark
    QString key;                  // stable English name for machine-readable output
    ColumnAlign align = ColumnAlign::Left;
    int width = 100;              // pixels
    ColumnFormat format = ColumnFormat::Text;
    ColumnValue value = nullptr;
    std::optional<SortKey> sort;  // the key a click on the header sorts by
    ColumnNumber sortValue = nullptr;
    bool ascending = false;       // the sort key's usual direction
    int cell = 0;                 // ColumnId::Cell: the position 1..6

    // The reports: the report option (a column id of ExportOptions) that
    // shows the column, none for a column always shown; the title of the
    // HTML and BBCode tables and of the text table; the text table's width
    // in characters; whether HTML sets it right; the label before the
    // value under an owner's name in a complex row.
    std::optional<ColumnId> reportOption;
    QString reportTitle;
    QString textTitle;
    int textWidth = 0;
    bool reportRight = false;
    QString ownerLabel;

    // A stable English name: the column's title in every machine-readable
    // output (CSV, TSV, xlsx, copied rows), as the diff and history tables.
    const QString &Key() const { return key; }
    QString Text(const CQVMap &map, const ListItem &item, int row) const
    {
        return value ? value(map, item, row) : QString();
    }
};

// The columns of a mode, titles without a sort mark; none for a mode no
// list has.
std::vector<ListColumn> ColumnTable(ViewMode mode, bool expand);
// The position of `id` in that table, -1 when the mode has no such column.
int ColumnIndex(ViewMode mode, bool expand, ColumnId id);

// The longest text a number column shows on this map in `mode` with `rows`
// rows: the text of its largest or most negative value, so that a width
// can fit every row without measuring the rows. Empty for a text column.
QString WidestNumberText(const CQVMap &map, ViewMode mode, const ListColumn &column, qint64 rows);

// The column of the players' (or alliances') list that sorts by `key`;
// null when none does.
const ListColumn *SortColumn(SortKey key, bool players);

// The sortable columns' keys in the order of the descriptions ("name",
// "cells", "members", …), and the sort key of the column with that key.
QStringList SortColumnKeys();
std::optional<SortKey> SortKeyNamed(QStringView key);

// The report options: the columns a report can be asked to show or leave
// out, each named by its column's key ("--number", "--cells", …).
const std::vector<ColumnId> &ReportOptionIds();
QString ReportOptionKey(ColumnId id);
