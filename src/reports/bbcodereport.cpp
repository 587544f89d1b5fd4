/*
 * Prints the view's list as forum markup. WriteBbCodeReport makes a writer for the view's document
 * and hands it to WriteReportBody, which fixes the order of calls: settings if the legend option
 * is on, header, rows, table end, then the legend under the same option. The writer keeps only its
 * two address templates between rows; the table's kind and columns come in with each call.
 */
#include "document/document.h"
#include "list/view.h"
#include "reports/report.h"
#include "reports/reportcommon.h"
#include "reports/reportout.h"

// Forum markup: texts go in as they are, so that a forum shows the names
// exactly as the game writes them.

namespace {

void plain(ReportOut &out, const QString &text) { out << u"\r\n[td]" << text << u"[/td]"; }

class BbCodeWriter : public ReportWriter
{
public:
    // The patterns are split once here and reused for each row. With false, UrlTemplate escapes
    // neither pattern nor name, so an ampersand in an address stays as it is.
    explicit BbCodeWriter(const CKestrixDoc &doc)
        : m_page(doc.m_strPlayerPageUrl, false), m_chart(doc.m_strChartUrl, false)
    {
    }

    void Settings(ReportOut &out, const std::vector<SettingRow> &rows) override
    {
        out << u"[b]Отчет из Kestrix[/b]\r\n\r\n" << u"[table]";
        for (const SettingRow &row : rows) {
            out << u"\r\n[tr][td]" << row.label << u":[/td][td]";
            if (row.kind == SettingRow::Range)
                out << u"с " << row.value << u" по " << row.valueTo;
            else
                out << row.value;
            if (row.kind == SettingRow::Filter)
                out << u"&nbsp";
            out << u"[/td][/tr]";
        }
        out << u"[/table]\r\n\r\n";
    }

    void Header(ReportOut &out, const ReportTable &table) override
    {
        out << u"[table]" << u"[tr]";
        // Complexes get one heading per cell column and none for the optional columns or the
        // chart, because those are printed inside each owner's cell.
        if (table.kind == ReportRows::Complexes) {
            out << u"\r\n[td][b]" << table.label.reportTitle << u"[/b][/td]";
            for (const auto &c : table.cells)
                out << u"\r\n[td]" << c.second << u"[/td]";
        } else {
            for (const ListColumn &column : table.columns)
                out << u"\r\n[td][b]" << column.reportTitle << u"[/b][/td]";
            if (table.chart)
                out << u"\r\n[td][b]График[/b][/td]";
        }
        out << u"[/tr]";
    }

    void Row(ReportOut &out, const ReportTable &table, const ReportRow &row) override
    {
        out << u"[tr]";
        if (table.kind == ReportRows::Complexes)
            complexRow(out, table, row);
        else
            listRow(out, table, row);
        out << u"[/tr]";
    }

    void TableEnd(ReportOut &out, const ReportTable &) override { out << u"[/table]"; }

    // The kind of a row is not looked at: groups, counts and the time share one form, and the
    // table is closed after the loop.
    void Legend(ReportOut &out, const std::vector<LegendRow> &rows) override
    {
        out << u"\r\n\r\n[table]";
        for (const LegendRow &row : rows)
            out << u"\r\n[tr][td]" << row.label << u"[/td][td]" << row.value << u"[/td][/tr]";
        out << u"[/table]";
    }

private:
    void listRow(ReportOut &out, const ReportTable &table, const ReportRow &row)
    {
        for (size_t c = 0; c < table.columns.size(); ++c) {
            // The name serves as the link's target, through the page template, and as its visible
            // text. Alliance tables have links off.
            if (table.links && table.columns[c].id == ColumnId::Name) {
                out << u"\r\n[td][url=";
                m_page.Append(out, row.texts[c]);
                out << u"]" << row.texts[c] << u"[/url][/td]";
            } else {
                plain(out, row.texts[c]);
            }
        }
        if (table.chart) {
            out << u"\r\n[td][img]";
            m_chart.Append(out, row.name);
            out << u"[/img][/td]";
        }
    }

    void complexRow(ReportOut &out, const ReportTable &table, const ReportRow &row)
    {
        plain(out, row.label);
        for (size_t k = 0; k < row.owners.size(); ++k) {
            const QString &name = row.owners[k];
            // An empty slot still takes a cell: with owners A, none, C, the last must stay under
            // the third heading. Its details are not read, as they may be left from an earlier
            // row.
            if (name.isEmpty()) {
                out << u"[td][/td]";
                continue;
            }
            out << u"\r\n[td][url=";
            m_page.Append(out, name);
            out << u"]" << name << u"[/url]";
            for (size_t c = 0; c < table.columns.size(); ++c)
                out << u"\r\n" << table.columns[c].ownerLabel << row.details[k][c];
            if (table.chart) {
                out << u"\r\n[img]";
                m_chart.Append(out, name);
                out << u"[/img]";
            }
            out << u"[/td]";
        }
    }

    UrlTemplate m_page;
    UrlTemplate m_chart;
};

} // namespace

void WriteBbCodeReport(ReportOut &out, const ExportOptions &o, const CKestrixView &view)
{
    BbCodeWriter writer(view.GetDocument());
    WriteReportBody(out, o, view, writer);
}
