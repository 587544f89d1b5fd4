#include "list/view.h"
#include "reports/report.h"
#include "reports/reportcommon.h"
#include "reports/reportout.h"

#include <algorithm>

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

// " %<w>s |" and " %-<w>s |".
void right(ReportOut &out, QStringView text, qsizetype width)
{
    out << u' ';
    out.AppendRight(text, width);
    out << u" |";
}

void left(ReportOut &out, QStringView text, qsizetype width)
{
    out << u' ';
    out.AppendLeft(text, width);
    out << u" |";
}

// Numbers (and the cell addresses) stand right in the text table.
bool rightAligned(const ListColumn &column)
{
    return column.align == ColumnAlign::Right || column.format == ColumnFormat::Number;
}

void cell(ReportOut &out, const ListColumn &column, QStringView text)
{
    if (rightAligned(column))
        right(out, text, column.textWidth);
    else
        left(out, text, column.textWidth);
}

class TextWriter : public ReportWriter
{
public:
    void Settings(ReportOut &out, const std::vector<SettingRow> &rows) override
    {
        out << u"Отчет из Kestrix\r\n\r\n";
        for (const SettingRow &row : rows) {
            padRight(out, u"\r\n"_s + QString::fromUtf16(row.label) + u':', 26);
            if (row.kind == SettingRow::Range)
                out << u"с " << row.value << u" по " << row.valueTo;
            else
                out << row.value;
        }
        out << u"\r\n\r\n";
    }

    void Header(ReportOut &out, const ReportTable &table) override
    {
        m_rule = u"\r\n"_s + QString(ruleWidth(table), u'-');
        out << m_rule << u"\r\n|";
        if (table.kind == ReportRows::Complexes) {
            cell(out, table.label, table.label.textTitle);
            for (const auto &c : table.cells)
                left(out, c.second, ownerWidth(table));
        } else {
            for (const ListColumn &column : table.columns)
                cell(out, column, column.textTitle);
        }
        out << m_rule;
    }

    void Row(ReportOut &out, const ReportTable &table, const ReportRow &row) override
    {
        out << u"\r\n|";
        if (table.kind != ReportRows::Complexes) {
            for (size_t c = 0; c < table.columns.size(); ++c)
                cell(out, table.columns[c], row.texts[c]);
            return;
        }
        // A complex: the owners' names, then a line for each of their texts.
        const qsizetype width = ownerWidth(table);
        cell(out, table.label, row.label);
        for (const QString &name : row.owners)
            left(out, name, width);
        for (size_t c = 0; c < table.columns.size(); ++c) {
            out << u"\r\n|          |";
            // The address is set off by a space from the name above it.
            const bool address = table.columns[c].id == ColumnId::Address;
            for (size_t k = 0; k < row.owners.size(); ++k) {
                if (row.owners[k].isEmpty())
                    left(out, QStringView(), width);
                else if (address)
                    left(out, u' ' + row.details[k][c], width);
                else
                    left(out, row.details[k][c], width);
            }
        }
    }

    void TableEnd(ReportOut &out, const ReportTable &) override { out << m_rule; }

    void Legend(ReportOut &out, const std::vector<LegendRow> &rows) override
    {
        bool first = true;
        for (const LegendRow &row : rows) {
            const QString label = QString::fromUtf16(row.label) + u':';
            if (first)
                padRight(out, u"\r\n\r\n"_s + label, 32);
            else
                padRight(out, u"\r\n"_s + label, 30);
            out << row.value;
            first = false;
        }
    }

private:
    // A complex's cells are as wide as the widest text they hold.
    static qsizetype ownerWidth(const ReportTable &table)
    {
        qsizetype width = table.owner.textWidth;
        for (const ListColumn &column : table.columns)
            width = std::max<qsizetype>(width, column.textWidth);
        return width;
    }

    // Each cell is " text |" after the first "|".
    static qsizetype ruleWidth(const ReportTable &table)
    {
        if (table.kind == ReportRows::Complexes)
            return 1 + (table.label.textWidth + 3) + qsizetype(table.cells.size()) * (ownerWidth(table) + 3);
        qsizetype width = 1;
        for (const ListColumn &column : table.columns)
            width += column.textWidth + 3;
        return width;
    }

    QString m_rule;
};

} // namespace

void WriteTextReport(ReportOut &out, const ExportOptions &o, const CKestrixView &view)
{
    TextWriter writer;
    WriteReportBody(out, o, view, writer);
}
