#include "document/document.h"
#include "list/view.h"
#include "reports/report.h"
#include "reports/reportcommon.h"
#include "reports/reportout.h"

// Forum markup: texts go in as they are, so that a forum shows the names
// exactly as the game writes them.

namespace {

void writeSettings(ReportOut &out, const CKestrixView &view)
{
    out << u"[b]Отчет из Kestrix[/b]\r\n\r\n" << u"[table]";
    for (const SettingRow &row : SettingRows(view)) {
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

void writeHeader(ReportOut &out, const ExportOptions &o, ReportRows kind, int land)
{
    out << u"[table]" << u"[tr]";
    if (kind == ReportRows::Complexes) {
        out << u"\r\n[td][b]№[/b][/td]";
        for (int k = 1; k <= 6; ++k) {
            out << u"\r\n[td]";
            out.Number(land) << u".xxx.";
            out.Number(k) << u"[/td]";
        }
        out << u"[/tr]";
        return;
    }
    for (const HeaderColumn &column : HeaderColumns(o, kind))
        out << u"\r\n[td][b]" << column.label << u"[/b][/td]";
    out << u"[/tr]";
}

void plain(ReportOut &out, const QString &text) { out << u"\r\n[td]" << text << u"[/td]"; }

struct Urls
{
    UrlTemplate page;
    UrlTemplate chart;
};

void writePlayerRow(ReportOut &out, const ExportOptions &o, const CKestrixView &view, int r,
                    const Urls &urls)
{
    if (o.number)
        plain(out, view.RowLabel(r));
    const QString name = view.TextAt(r, ColumnId::Name);
    out << u"\r\n[td][url=";
    urls.page.Append(out, name);
    out << u"]" << name << u"[/url][/td]";
    if (o.cells)
        plain(out, view.TextAt(r, ColumnId::Cells));
    if (o.alliance)
        plain(out, view.TextAt(r, ColumnId::Alliance));
    if (o.rating)
        plain(out, view.TextAt(r, ColumnId::Rating));
    if (o.combatRating)
        plain(out, view.TextAt(r, ColumnId::CombatRating));
    if (o.chart) {
        out << u"\r\n[td][img]";
        urls.chart.Append(out, name);
        out << u"[/img][/td]";
    }
}

void writeAllianceRow(ReportOut &out, const ExportOptions &o, const CKestrixView &view, int r)
{
    if (o.number)
        plain(out, view.RowLabel(r));
    plain(out, view.TextAt(r, ColumnId::Name));
    if (o.members)
        plain(out, view.TextAt(r, ColumnId::Members));
    if (o.rating)
        plain(out, view.TextAt(r, ColumnId::Rating));
    if (o.combatRating)
        plain(out, view.TextAt(r, ColumnId::CombatRating));
}

void writeComplexRow(ReportOut &out, const ExportOptions &o, const CKestrixView &view, int r,
                     const Urls &urls)
{
    const QString address = view.RowLabel(r);
    plain(out, address);
    for (int k = 1; k <= 6; ++k) {
        const QString name = view.CellText(r, k);
        if (name.isEmpty()) {
            out << u"[td][/td]";
            continue;
        }
        out << u"\r\n[td][url=";
        urls.page.Append(out, name);
        out << u"]" << name << u"[/url]";
        const OwnerTexts owner = (o.cells || o.alliance || o.rating || o.combatRating)
                                     ? OwnerTextsOf(view, r, k)
                                     : OwnerTexts();
        if (o.number)
            out << u"\r\n" << CellAddressOf(view, r, k);
        if (o.cells)
            out << u"\r\n" << owner.cells;
        if (o.alliance)
            out << u"\r\n" << owner.alliance;
        if (o.rating)
            out << u"\r\nРейтинг: " << owner.rating;
        if (o.combatRating)
            out << u"\r\nБ. Рейтинг: " << owner.combatRating;
        if (o.chart) {
            out << u"\r\n[img]";
            urls.chart.Append(out, name);
            out << u"[/img]";
        }
        out << u"[/td]";
    }
}

void writeLegend(ReportOut &out, const CKestrixView &view)
{
    out << u"\r\n\r\n[table]";
    for (const LegendRow &row : LegendRows(view))
        out << u"\r\n[tr][td]" << row.label << u"[/td][td]" << row.value << u"[/td][/tr]";
    out << u"[/table]";
}

} // namespace

void WriteBbCodeReport(ReportOut &out, const ExportOptions &o, const CKestrixView &view)
{
    const CKestrixDoc &doc = view.GetDocument();
    const ReportRows kind = RowKindOf(view);
    if (o.legend)
        writeSettings(out, view);
    writeHeader(out, o, kind, ReportLand(view));
    const Urls urls{UrlTemplate(doc.m_strPlayerPageUrl, false), UrlTemplate(doc.m_strChartUrl, false)};
    const int n = view.RowCount();
    for (int r = 0; r < n; ++r) {
        out << u"[tr]";
        switch (kind) {
        case ReportRows::Players:
        case ReportRows::Cells: writePlayerRow(out, o, view, r, urls); break;
        case ReportRows::Alliances: writeAllianceRow(out, o, view, r); break;
        case ReportRows::Complexes: writeComplexRow(out, o, view, r, urls); break;
        }
        out << u"[/tr]";
        out.Checkpoint();
    }
    out << u"[/table]" << u"\r\nКоличество записей в списке ";
    out.Number(n);
    if (o.legend)
        writeLegend(out, view);
}
