#pragma once

#include "list/workprogress.h"

#include <QString>

#include <atomic>
#include <optional>
#include <vector>

class CKestrixView;
struct ListColumn;
class QIODevice;

enum class TableFormat {
    Tsv,  // UTF-8, tab between cells, LF after each row
    Csv,  // UTF-8 with a byte-order mark, RFC 4180 quoting, CR LF
    Xlsx, // Excel workbook: typed numbers, frozen header, group colours
};

// "tsv", "csv" or "xlsx" (any case); nothing for anything else.
std::optional<TableFormat> TableFormatFromName(const QString &name);
// The format a file name's extension asks for; nothing when it names none.
std::optional<TableFormat> TableFormatFromPath(const QString &path);

// What the cells of a CSV or TSV table hold: plain data for a spreadsheet
// (numbers without grouping, titles without the sort mark, a text that
// would start a formula behind an apostrophe), the same with texts as they
// are for scripts, or the texts as the window shows them. An Excel workbook
// holds typed numbers and texts as they are either way.
enum class TableTexts { Plain, Raw, Shown };

using TableProgress = WorkProgress;

// What part of the list to write and how wide its columns are.
struct TableSelection
{
    std::vector<int> rows;        // rows in display order; empty = every row
    std::vector<int> widthsPx;    // shown column widths; empty = the engine's
    QChar csvSeparator = u',';    // between a CSV table's cells (',' or ';')
    TableProgress *progress = nullptr; // optional, not owned
    bool screenTitles = false;    // header row: the list's titles, not the machine keys
};

// The error text of an export stopped through TableProgress::cancel.
QString TableExportCancelledText();

// The header row's text of a column: its machine key, or its title as the
// list shows it (without a sort mark) when the selection asks for that.
QString HeaderText(const ListColumn &column, const TableSelection &selection);

// The list as the view shows it (header row first) in `format`.
// Tsv and Csv go to `out`; false with `error` when writing fails.
bool WriteTextTable(const CKestrixView &view, TableFormat format, QIODevice &out,
                    const TableSelection &selection = {}, QString *error = nullptr,
                    TableTexts texts = TableTexts::Plain);

// Writes a whole table file at `path`, replacing it only once the new file
// is complete. False with `error` when it cannot be written. An Excel cell
// holds at most 32,767 characters: a longer text is shortened to end with
// "…", and `shortened` receives how many cells were (0 for TSV and CSV).
bool WriteTableFile(const CKestrixView &view, TableFormat format, const QString &path,
                    const TableSelection &selection = {}, QString *error = nullptr, int *shortened = nullptr,
                    TableTexts texts = TableTexts::Plain);

// Excel workbooks are written by the programs that call this once at start
// (they link kx_export_xlsx); the others start without libxlsxwriter.
void EnableXlsxExport();
bool XlsxExportEnabled();

// "3 cells were longer than Excel allows (32,767 characters) and were
// shortened", for the window and the command-line tool.
QString ShortenedCellsMessage(int cells);

// The selected rows as tab-separated plain data with the header, for the clipboard.
QString TableAsTsvText(const CKestrixView &view, const std::vector<int> &rows);

// A cell text as a number: grouping apostrophes allowed ("1'000'000"),
// "5000.2500" keeps its four decimals for the number format. Nothing when
// the text is no plain number (a name such as "007" stays text).
struct CellNumber
{
    double value = 0;
    int decimals = 0;
    bool grouped = false;
};
std::optional<CellNumber> ParseCellNumber(QStringView text);
