#pragma once

#include "list/liststate.h" // SortLabel

#include <QString>
#include <QStringList>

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


// One cell of the table's header row (players, alliances and cell rows; the
// complex rows have a header of their own), in the order the row is written.
struct HeaderColumn
{
    const char16_t *label;
    bool rightAligned = false;
};
std::vector<HeaderColumn> HeaderColumns(const ExportOptions &options, ReportRows kind);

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

// The texts of a complex cell's owner; all empty when the name is no player
// of the map.
struct OwnerTexts
{
    QString cells, alliance, rating, combatRating;
};
OwnerTexts OwnerTextsOf(const CKestrixView &view, int row, int column);

// The address of the cell a complex row shows in `column` 1..6 ("3.17.5").
QString CellAddressOf(const CKestrixView &view, int row, int column);
