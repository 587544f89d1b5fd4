/*
 * Prints the view's list as a complete HTML page. WriteHtmlReport writes the page's opening and
 * closing tags and leaves what stands between them to WriteReportBody, which calls HtmlWriter for
 * the settings, header, rows and legend. Markup goes out through << as it stands, while values
 * from the map or the bar pass through AppendHtml, cell or a UrlTemplate made for HTML; a newly
 * printed value needs one of these too.
 */
#include "document/document.h"
#include "list/view.h"
#include "reports/report.h"
#include "reports/reportcommon.h"
#include "reports/reportout.h"

// Every text taken from the map, the bar or the settings is escaped: names
// come from a downloaded file and must not become markup in the browser.

namespace {

void writeSettings(ReportOut &out, const std::vector<SettingRow> &rows)
{
    out << u"<b>Отчет из Kestrix</b><br><br>" << u"<table border=1>";
    for (const SettingRow &row : rows) {
        out << u"\r\n<tr><td>" << row.label << u":</td><td>";
        // Only a range uses valueTo: 10 and 20 print as "с 10 по 20". SettingRows leaves it empty
        // for the other kinds.
        if (row.kind == SettingRow::Range) {
            out << u"с ";
            out.AppendHtml(row.value);
            out << u" по ";
            out.AppendHtml(row.valueTo);
        } else {
            out.AppendHtml(row.value);
            if (row.kind == SettingRow::Filter)
                out << u"&nbsp";
        }
        out << u"</td></tr>";
    }
    out << u"</table><br>";
}

// Only text is escaped; open and close are sent raw, so they must be fixed markup. The text may
// also land inside a quoted attribute, as a chart's title does.
void cell(ReportOut &out, const char16_t *open, const QString &text, const char16_t *close)
{
    out << open;
    out.AppendHtml(text);
    out << close;
}

class HtmlWriter : public ReportWriter
{
public:
    // With true, the pattern's pieces are escaped once here and the name at each Append, since the
    // finished address stands inside a quoted attribute. Callers pass the plain name; escaping it
    // first would do it twice.
    explicit HtmlWriter(const CKestrixDoc &doc)
        : m_page(doc.m_strPlayerPageUrl, true), m_chart(doc.m_strChartUrl, true)
    {
    }

    void Settings(ReportOut &out, const std::vector<SettingRow> &rows) override { writeSettings(out, rows); }

    void Header(ReportOut &out, const ReportTable &table) override
    {
        out << u"<table border=1><tr>";
        if (table.kind == ReportRows::Complexes) {
            out << u"\r\n<td><b>" << table.label.reportTitle << u"</b></td>";
            for (const auto &c : table.cells)
                out << u"\r\n<td>" << c.second << u"</td>";
        } else {
            // Uses the same reportRight flag as listRow, so that a heading lines up with its
            // cells.
            for (const ListColumn &column : table.columns)
                out << (column.reportRight ? u"\r\n<td align=right><b>" : u"\r\n<td><b>") << column.reportTitle
                    << u"</b></td>";
            if (table.chart)
                out << u"\r\n<td><b>График</b></td>";
        }
        out << u"</tr>";
    }

    void Row(ReportOut &out, const ReportTable &table, const ReportRow &row) override
    {
        out << u"<tr>";
        if (table.kind == ReportRows::Complexes)
            complexRow(out, table, row);
        else
            listRow(out, table, row);
        out << u"</tr>";
    }

    void TableEnd(ReportOut &out, const ReportTable &) override { out << u"</table>"; }

    void Legend(ReportOut &out, const std::vector<LegendRow> &rows) override
    {
        out << u"<br><br>\r\n<table border=1>";
        for (const LegendRow &row : rows) {
            out << u"\r\n<tr><td>" << row.label;
            switch (row.kind) {
            case LegendRow::Group: cell(out, u"<td>", row.value, u"&nbsp</td></tr>"); break;
            case LegendRow::Count: cell(out, u"<td align=right>", row.value, u"</td></tr>"); break;
            // The time row closes the table itself, so it must come last and only once. LegendRows
            // ends its list with it; a row added after it would fall outside the table.
            case LegendRow::Time: cell(out, u"</td><td>", row.value, u"&nbsp</td></tr></table>"); break;
            }
        }
    }

private:
    void listRow(ReportOut &out, const ReportTable &table, const ReportRow &row)
    {
        for (size_t c = 0; c < table.columns.size(); ++c) {
            const ListColumn &column = table.columns[c];
            const QString &text = row.texts[c];
            if (table.links && column.id == ColumnId::Name) {
                out << u"\r\n<td><a href=\"";
                m_page.Append(out, text);
                cell(out, u"\" target=_blank>", text, u"</a></td>");
                continue;
            }
            // An alliance's cells end without a space, but for its name.
            const bool space = table.kind != ReportRows::Alliances || column.id == ColumnId::Name;
            cell(out, column.reportRight ? u"\r\n<td align=right>" : u"\r\n<td>", text,
                 space ? u"&nbsp</td>" : u"</td>");
        }
        if (table.chart) {
            out << u"\r\n<td><img src=\"";
            // Takes row.name, not a cell's text, because ReadReportRow fills it even when the
            // table has no name column.
            m_chart.Append(out, row.name);
            cell(out, u"\" title=\"", row.name, u"\">&nbsp</td>");
        }
    }

    void complexRow(ReportOut &out, const ReportTable &table, const ReportRow &row)
    {
        cell(out, u"\r\n<td>", row.label, u"</td>");
        for (size_t k = 0; k < row.owners.size(); ++k) {
            const QString &name = row.owners[k];
            // The placeholder keeps later owners under their own headings. It also skips
            // details[k], which ReadReportRow does not refresh for an empty slot.
            if (name.isEmpty()) {
                out << u"<td>&nbsp</td>";
                continue;
            }
            out << u"\r\n<td><a href=\"";
            m_page.Append(out, name);
            cell(out, u"\" target=_blank>", name, u"</a>");
            // The column that is always shown is not in this list: ReportTableOf sets it aside for
            // complexes, and the link above stands for it.
            for (size_t c = 0; c < table.columns.size(); ++c) {
                out << u"<br>" << table.columns[c].ownerLabel;
                out.AppendHtml(row.details[k][c]);
            }
            if (table.chart) {
                out << u"<br><img src=\"";
                m_chart.Append(out, name);
                cell(out, u"\" title=\"", name, u"\">");
            }
            out << u"</td>";
        }
    }

    UrlTemplate m_page;
    UrlTemplate m_chart;
};

} // namespace

void WriteHtmlReport(ReportOut &out, const ExportOptions &o, const CKestrixView &view)
{
    // The charset must agree with the bytes WriteReport sends to its device, or the Cyrillic text
    // would be misread.
    out << u"<HTML>" << u"<meta http-equiv=Content-Type content=\"text/html;charset=windows-1251\">"
        << u"<title>Отчет из Kestrix</title>" << u"<body>";
    HtmlWriter writer(view.GetDocument());
    WriteReportBody(out, o, view, writer);
    // Also written after a cancelled body, whose table is still open. WriteReport then returns
    // false, so SaveReportAs does not commit that text.
    out << u"</body></html>";
}
