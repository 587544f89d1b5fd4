#pragma once

#include "history/mapdiff.h"

#include <QString>
#include <QStringList>

class QIODevice;

// The columns of the player changes, in the order the table and the files show them.
enum class PlayerColumn {
    Name, Status, AllianceOld, AllianceNew, RatingOld, RatingNew, RatingChange,
    CombatOld, CombatNew, CellsGained, CellsLost, Count
};
enum class AllianceColumn { Name, Status, MembersOld, MembersNew, RatingOld, RatingNew, RatingChange,
                            CombatOld, CombatNew, Count };

enum class DiffFormat { Tsv, Html };

// Machine names (the TSV header) and window titles of the columns.
QString ColumnKey(PlayerColumn column);
QString ColumnTitle(PlayerColumn column);
QString ColumnKey(AllianceColumn column);
QString ColumnTitle(AllianceColumn column);

// One cell as the files write it: plain numbers, combat ratings with four
// decimals, cells as space-separated addresses, a missing side empty.
QString CellText(const MapDiff &diff, const PlayerChange &change, PlayerColumn column);
QString CellText(const MapDiff &diff, const AllianceChange &change, AllianceColumn column);
// The value the column sorts by (numbers as numbers, texts as texts).
double SortNumber(const MapDiff &diff, const PlayerChange &change, PlayerColumn column);
double SortNumber(const MapDiff &diff, const AllianceChange &change, AllianceColumn column);
bool IsNumeric(PlayerColumn column);
bool IsNumeric(AllianceColumn column);

// Sorted by one column, numbers as numbers and texts by the locale (digits
// read as numbers), rows of equal values in their order; a column < 0 sorts
// by rating change.
void SortChanges(const MapDiff &diff, std::vector<PlayerChange> &rows, int column, Qt::SortOrder order);
void SortChanges(const MapDiff &diff, std::vector<AllianceChange> &rows, int column, Qt::SortOrder order);

// Writes the rows as TSV (header line, one line per row, LF ends) or as an
// HTML table, UTF-8. False when the device refuses a write. A TSV text that
// a spreadsheet would run as a formula gets a leading apostrophe, unless
// `rawText` (for scripts).
bool WriteChanges(QIODevice &out, const MapDiff &diff, const std::vector<PlayerChange> &rows, DiffFormat format,
                  const QString &title = QString(), bool rawText = false);
bool WriteChanges(QIODevice &out, const MapDiff &diff, const std::vector<AllianceChange> &rows, DiffFormat format,
                  const QString &title = QString(), bool rawText = false);
