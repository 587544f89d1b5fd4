#include "document/document.h"
#include "list/view.h"
#include "reports/report.h"
#include "reports/reportcommon.h"
#include "reports/reportout.h"

// Every text taken from the map, the bar or the settings is escaped: names
// come from a downloaded file and must not become markup in the browser.

namespace {

void writeSettings(ReportOut &out, const CKestrixView &view)
{
    out << u"<b>Отчет из Kestrix</b><br><br>" << u"<table border=1>";
    for (const SettingRow &row : SettingRows(view)) {
        out << u"\r\n<tr><td>" << row.label << u":</td><td>";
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

void writeHeader(ReportOut &out, const ExportOptions &o, ReportRows kind, int land)
{
    out << u"<table border=1><tr>";
    if (kind == ReportRows::Complexes) {
        out << u"\r\n<td><b>№</b></td>";
        for (int k = 1; k <= 6; ++k) {
            out << u"\r\n<td>";
            out.Number(land) << u".xxx.";
            out.Number(k) << u"</td>";
        }
        out << u"</tr>";
        return;
    }
    for (const HeaderColumn &column : HeaderColumns(o, kind))
        out << (column.rightAligned ? u"\r\n<td align=right><b>" : u"\r\n<td><b>") << column.label
            << u"</b></td>";
    out << u"</tr>";
}

void cell(ReportOut &out, const char16_t *open, const QString &text, const char16_t *close)
{
    out << open;
    out.AppendHtml(text);
    out << close;
}

struct Urls
{
    UrlTemplate page;
    UrlTemplate chart;
};

void writePlayerRow(ReportOut &out, const ExportOptions &o, const CKestrixView &view, int r,
                    const Urls &urls)
{
    if (o.number)
        cell(out, u"\r\n<td>", view.RowLabel(r), u"&nbsp</td>");
    const QString name = view.TextAt(r, ColumnId::Name);
    out << u"\r\n<td><a href=\"";
    urls.page.Append(out, name);
    cell(out, u"\" target=_blank>", name, u"</a></td>");
    if (o.cells)
        cell(out, u"\r\n<td>", view.TextAt(r, ColumnId::Cells), u"&nbsp</td>");
    if (o.alliance)
        cell(out, u"\r\n<td>", view.TextAt(r, ColumnId::Alliance), u"&nbsp</td>");
    if (o.rating)
        cell(out, u"\r\n<td align=right>", view.TextAt(r, ColumnId::Rating), u"&nbsp</td>");
    if (o.combatRating)
        cell(out, u"\r\n<td align=right>", view.TextAt(r, ColumnId::CombatRating), u"&nbsp</td>");
    if (o.chart) {
        out << u"\r\n<td><img src=\"";
        urls.chart.Append(out, name);
        cell(out, u"\" title=\"", name, u"\">&nbsp</td>");
    }
}

void writeAllianceRow(ReportOut &out, const ExportOptions &o, const CKestrixView &view, int r)
{
    if (o.number)
        cell(out, u"\r\n<td>", view.RowLabel(r), u"</td>");
    cell(out, u"\r\n<td>", view.TextAt(r, ColumnId::Name), u"&nbsp</td>");
    if (o.members)
        cell(out, u"\r\n<td>", view.TextAt(r, ColumnId::Members), u"</td>");
    if (o.rating)
        cell(out, u"\r\n<td align=right>", view.TextAt(r, ColumnId::Rating), u"</td>");
    if (o.combatRating)
        cell(out, u"\r\n<td align=right>", view.TextAt(r, ColumnId::CombatRating), u"</td>");
}

void writeComplexRow(ReportOut &out, const ExportOptions &o, const CKestrixView &view, int r,
                     const Urls &urls)
{
    const QString address = view.RowLabel(r);
    cell(out, u"\r\n<td>", address, u"</td>");
    for (int k = 1; k <= 6; ++k) {
        const QString name = view.CellText(r, k);
        if (name.isEmpty()) {
            out << u"<td>&nbsp</td>";
            continue;
        }
        out << u"\r\n<td><a href=\"";
        urls.page.Append(out, name);
        cell(out, u"\" target=_blank>", name, u"</a>");
        const OwnerTexts owner = (o.cells || o.alliance || o.rating || o.combatRating)
                                     ? OwnerTextsOf(view, r, k)
                                     : OwnerTexts();
        if (o.number)
            cell(out, u"<br>", CellAddressOf(view, r, k), u"");
        if (o.cells)
            cell(out, u"<br>", owner.cells, u"");
        if (o.alliance)
            cell(out, u"<br>", owner.alliance, u"");
        if (o.rating)
            cell(out, u"<br>Рейтинг: ", owner.rating, u"");
        if (o.combatRating)
            cell(out, u"<br>Б. Рейтинг: ", owner.combatRating, u"");
        if (o.chart) {
            out << u"<br><img src=\"";
            urls.chart.Append(out, name);
            cell(out, u"\" title=\"", name, u"\">");
        }
        out << u"</td>";
    }
}

void writeLegend(ReportOut &out, const CKestrixView &view)
{
    out << u"<br><br>\r\n<table border=1>";
    for (const LegendRow &row : LegendRows(view)) {
        out << u"\r\n<tr><td>" << row.label;
        switch (row.kind) {
        case LegendRow::Group: cell(out, u"<td>", row.value, u"&nbsp</td></tr>"); break;
        case LegendRow::Count: cell(out, u"<td align=right>", row.value, u"</td></tr>"); break;
        case LegendRow::Time: cell(out, u"</td><td>", row.value, u"&nbsp</td></tr></table>"); break;
        }
    }
}

} // namespace

void WriteHtmlReport(ReportOut &out, const ExportOptions &o, const CKestrixView &view)
{
    const CKestrixDoc &doc = view.GetDocument();
    const ReportRows kind = RowKindOf(view);
    out << u"<HTML>" << u"<meta http-equiv=Content-Type content=\"text/html;charset=windows-1251\">"
        << u"<title>Отчет из Kestrix</title>" << u"<body>";
    if (o.legend)
        writeSettings(out, view);
    writeHeader(out, o, kind, ReportLand(view));
    const Urls urls{UrlTemplate(doc.m_strPlayerPageUrl, true), UrlTemplate(doc.m_strChartUrl, true)};
    const int n = view.RowCount();
    for (int r = 0; r < n; ++r) {
        out << u"<tr>";
        switch (kind) {
        case ReportRows::Players:
        case ReportRows::Cells: writePlayerRow(out, o, view, r, urls); break;
        case ReportRows::Alliances: writeAllianceRow(out, o, view, r); break;
        case ReportRows::Complexes: writeComplexRow(out, o, view, r, urls); break;
        }
        out << u"</tr>";
        out.Checkpoint();
    }
    out << u"</table>" << u"\r\nКоличество записей в списке ";
    out.Number(n);
    if (o.legend)
        writeLegend(out, view);
    out << u"</body></html>";
}
