#include "list/view.h"
#include "reports/report.h"
#include "reports/reportcommon.h"
#include "reports/reportout.h"

using namespace Qt::StringLiterals;

// A fixed-width table for a text editor. Widths count characters; a longer
// value is never cut and pushes the rest of its line to the right.

namespace {

// The text left-justified in n characters, cut when longer.
void padRight(ReportOut &out, const QString &text, qsizetype n)
{
    if (text.size() >= n)
        out << QStringView(text).first(n);
    else
        out.AppendLeft(text, n);
}

void writeSettings(ReportOut &out, const CKestrixView &view)
{
    out << u"Отчет из Kestrix\r\n\r\n";
    for (const SettingRow &row : SettingRows(view)) {
        padRight(out, u"\r\n"_s + QString::fromUtf16(row.label) + u':', 26);
        if (row.kind == SettingRow::Range)
            out << u"с " << row.value << u" по " << row.valueTo;
        else
            out << row.value;
    }
    out << u"\r\n\r\n";
}

qsizetype ruleWidth(const ExportOptions &o, ReportRows kind)
{
    if (kind == ReportRows::Complexes)
        return o.cells ? 252 : 132;
    qsizetype m = o.number ? 32 : 21;
    if (kind == ReportRows::Alliances) {
        m += o.members ? 9 : 0;
    } else {
        m += o.cells ? 40 : 0;
        m += o.alliance ? 20 : 0;
    }
    m += o.rating ? 16 : 0;
    m += o.combatRating ? 16 : 0;
    return m;
}

void writeHeader(ReportOut &out, const ExportOptions &o, ReportRows kind, int land)
{
    if (kind == ReportRows::Complexes) {
        out << u"|        № |";
        for (int k = 1; k <= 6; ++k) {
            out << u' ';
            out.Number(land) << u".xxx.";
            out.Number(k);
            out << (o.cells ? u"                               |" : u"           |");
        }
        return;
    }
    const bool alliances = kind == ReportRows::Alliances;
    if (o.number)
        out << (kind == ReportRows::Cells ? u"|    Адрес |" : u"|        № |");
    else
        out << u'|';
    out << u" Имя               |";
    if (alliances && o.members)
        out << u" Кол-во |";
    if (!alliances && o.cells)
        out << u" Соты                                  |";
    if (!alliances && o.alliance)
        out << u" Альянс            |";
    if (o.rating)
        out << u"       Рейтинг |";
    if (o.combatRating)
        out << u"    Б. рейтинг |";
}

// " %<w>s |" and " %-<w>s |".
void right(ReportOut &out, const QString &text, qsizetype width)
{
    out << u' ';
    out.AppendRight(text, width);
    out << u" |";
}

void left(ReportOut &out, const QString &text, qsizetype width)
{
    out << u' ';
    out.AppendLeft(text, width);
    out << u" |";
}

void writePlayerRow(ReportOut &out, const ExportOptions &o, const CKestrixView &view, int r)
{
    if (o.number)
        right(out, view.RowLabel(r), 8);
    left(out, view.TextAt(r, ColumnId::Name), 17);
    if (o.cells)
        left(out, view.TextAt(r, ColumnId::Cells), 37);
    if (o.alliance)
        left(out, view.TextAt(r, ColumnId::Alliance), 17);
    if (o.rating)
        right(out, view.TextAt(r, ColumnId::Rating), 13);
    if (o.combatRating)
        right(out, view.TextAt(r, ColumnId::CombatRating), 13);
}

void writeAllianceRow(ReportOut &out, const ExportOptions &o, const CKestrixView &view, int r)
{
    if (o.number)
        right(out, view.RowLabel(r), 8);
    left(out, view.TextAt(r, ColumnId::Name), 17);
    if (o.members)
        right(out, view.TextAt(r, ColumnId::Members), 6);
    if (o.rating)
        right(out, view.TextAt(r, ColumnId::Rating), 13);
    if (o.combatRating)
        right(out, view.TextAt(r, ColumnId::CombatRating), 13);
}

void writeComplexRow(ReportOut &out, const ExportOptions &o, const CKestrixView &view, int r)
{
    const qsizetype width = o.cells ? 37 : 17;
    const QString address = view.RowLabel(r);
    right(out, address, 8);
    QString names[6];
    for (int k = 1; k <= 6; ++k) {
        names[k - 1] = view.CellText(r, k);
        left(out, names[k - 1], width);
    }
    if (!(o.number || o.cells || o.alliance || o.rating || o.combatRating))
        return;
    OwnerTexts owners[6];
    if (o.cells || o.alliance || o.rating || o.combatRating) {
        for (int k = 0; k < 6; ++k)
            if (!names[k].isEmpty())
                owners[k] = OwnerTextsOf(view, r, k + 1);
    }
    auto line = [&](auto valueOf) {
        out << u"\r\n|          |";
        for (int k = 0; k < 6; ++k)
            left(out, names[k].isEmpty() ? QString() : valueOf(k), width);
    };
    if (o.number)
        line([&](int k) { return u' ' + CellAddressOf(view, r, k + 1); });
    if (o.cells)
        line([&](int k) { return owners[k].cells; });
    if (o.alliance)
        line([&](int k) { return owners[k].alliance; });
    if (o.rating)
        line([&](int k) { return owners[k].rating; });
    if (o.combatRating)
        line([&](int k) { return owners[k].combatRating; });
}

void writeLegend(ReportOut &out, const CKestrixView &view)
{
    bool first = true;
    for (const LegendRow &row : LegendRows(view)) {
        const QString label = QString::fromUtf16(row.label) + u':';
        if (first)
            padRight(out, u"\r\n\r\n"_s + label, 32);
        else
            padRight(out, u"\r\n"_s + label, 30);
        out << row.value;
        first = false;
    }
}

} // namespace

void WriteTextReport(ReportOut &out, const ExportOptions &o, const CKestrixView &view)
{
    const ReportRows kind = RowKindOf(view);
    if (o.legend)
        writeSettings(out, view);
    const QString rule = u"\r\n"_s + QString(ruleWidth(o, kind), u'-');
    out << rule << u"\r\n";
    writeHeader(out, o, kind, ReportLand(view));
    out << rule;
    const int n = view.RowCount();
    for (int r = 0; r < n; ++r) {
        out << u"\r\n|";
        switch (kind) {
        case ReportRows::Players:
        case ReportRows::Cells: writePlayerRow(out, o, view, r); break;
        case ReportRows::Alliances: writeAllianceRow(out, o, view, r); break;
        case ReportRows::Complexes: writeComplexRow(out, o, view, r); break;
        }
        out.Checkpoint();
    }
    out << rule << u"\r\nКоличество записей в списке ";
    out.Number(n);
    if (o.legend)
        writeLegend(out, view);
}
