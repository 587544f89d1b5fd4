#pragma once

#include "list/columns.h"
#include "list/liststate.h" // SortLabel

#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

class CKestrixView;
class ReportOut;
struct ExportOptions;

// The three writers, shared by the whole-text and the streamed forms.
void WriteHtmlReport(ReportOut &out, const ExportOptions &options, const CKestrixView &view);
void WriteBbCodeReport(ReportOut &out, const ExportOptions &options, const CKestrixView &view);
void WriteTextReport(ReportOut &out, const ExportOptions &options, const CKestrixView &view);

// What one list row is, by view mode and the expand switch.
enum class ReportRows { Players, Alliances, Complexes, Cells };
ReportRows RowKindOf(const CKestrixView &view);

// The land number that headers print (view mode - 1).
int ReportLand(const CKestrixView &view);


// One line of the settings block, in the order the block is written.
struct SettingRow
{
    enum Kind { Plain, Range, Filter };
    const char16_t *label; // without the colon
    QString value;
    QString valueTo;       // Range only: the upper bound
    Kind kind = Plain;
};
std::vector<SettingRow> SettingRows(const CKestrixView &view);

// One line of the legend: five colour groups, the map totals, the map time.
struct LegendRow
{
    enum Kind { Group, Count, Time };
    const char16_t *label;
    QString value;
    Kind kind;
};
std::vector<LegendRow> LegendRows(const CKestrixView &view);

// A URL template with every "<user>" replaced by a name, written without
// building the URL first.
class UrlTemplate
{
public:
    UrlTemplate(const QString &pattern, bool html);
    void Append(ReportOut &out, QStringView name) const;

private:
    QStringList m_pieces; // the text between the "<user>" marks, escaped for HTML
    bool m_html;
};

// The table of a report, the same in every format: which columns it shows
// (the list's own, in the list's order, as far as the options keep them)
// and what each row holds. The formats differ only in how they write a
// cell, a row and the table.
struct ReportTable
{
    ReportRows kind = ReportRows::Players;
    int land = 0;
    // Players, alliances and cell rows: the columns shown. Complex rows:
    // the texts under each owner's name, one line each (the owner's
    // columns the options keep).
    std::vector<ListColumn> columns;
    // Complex rows: the row label's column, the column an owner's name
    // stands for, and the six cells (their position in the view's layout
    // and their titles).
    ListColumn label;
    ListColumn owner;
    std::vector<std::pair<int, QString>> cells;
    // The name of a player's row links to his page.
    bool links = false;
    // A chart per player (the text format has none).
    bool chart = false;
};
ReportTable ReportTableOf(const ExportOptions &options, const CKestrixView &view);

// One row's texts; kept from row to row so that its lists are allocated once.
struct ReportRow
{
    std::vector<QString> texts;   // by ReportTable::columns
    QString name;                 // the player's name (links, charts)
    // Complex rows: the label, each cell's owner (empty: none) and the
    // texts under the owner's name, by ReportTable::columns.
    QString label;
    std::array<QString, 6> owners;
    std::array<std::vector<QString>, 6> details;
};
void ReadReportRow(const ReportTable &table, const CKestrixView &view, int row, ReportRow &out);

// How one format writes the parts of a report; WriteReportBody walks the
// table and calls them in order.
class ReportWriter
{
public:
    virtual ~ReportWriter() = default;
    virtual void Settings(ReportOut &out, const std::vector<SettingRow> &rows) = 0;
    virtual void Header(ReportOut &out, const ReportTable &table) = 0;
    virtual void Row(ReportOut &out, const ReportTable &table, const ReportRow &row) = 0;
    virtual void TableEnd(ReportOut &out, const ReportTable &table) = 0;
    virtual void Legend(ReportOut &out, const std::vector<LegendRow> &rows) = 0;
};
// The settings (with the legend option), the table, the number of rows
// and the legend.
void WriteReportBody(ReportOut &out, const ExportOptions &options, const CKestrixView &view,
                     ReportWriter &format);
