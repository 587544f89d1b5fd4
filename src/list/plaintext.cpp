/*
 * Makes cell texts fit for export in two independent steps. PlainCellText takes the shown text
 * from the view and sends it through PlainNumberText when its column holds numbers.
 * SpreadsheetText puts an apostrophe before a text that a spreadsheet would read as a formula,
 * with isNumberText sparing negative numbers.
 */
#include "list/plaintext.h"

#include "list/view.h"

QString PlainNumberText(QString shown)
{
    // This pass only reads, through constData, so a text that needs no change is returned without
    // detaching a shared string.
    const qsizetype size = shown.size();
    const QChar *in = shown.constData();
    bool point = false, apostrophe = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i].unicode();
        if (c == u'.')
            point = true;
        else if (c == u'\'')
            apostrophe = true;
        else if (!(c >= u'0' && c <= u'9') && !(c == u'-' && i == 0))
            return shown; // no number
    }
    if (!apostrophe && !point)
        return shown;
    QChar *out = shown.data();
    qsizetype n = 0;
    // Compacts in place: n never passes i, so no character is overwritten before it is read.
    for (qsizetype i = 0; i < size; ++i)
        if (out[i] != u'\'')
            out[n++] = out[i];
    // Zeros go only after a point was seen, or "100" would shrink to "1". "100.0000" loses four
    // zeros, then the point.
    if (point) {
        while (n > 0 && out[n - 1] == u'0')
            --n;
        if (n > 0 && out[n - 1] == u'.')
            --n;
    }
    shown.truncate(n);
    if (shown.size() == 2 && shown[0] == u'-' && shown[1] == u'0')
        shown.remove(0, 1); // -0.0000 is 0
    return shown;
}

QString PlainCellText(const CKestrixView &view, int row, int column)
{
    QString text = view.CellText(row, column);
    const std::vector<ListColumn> &columns = view.Columns();
    // Row numbers, member counts and ratings are numbers; a land row's
    // "2.17.x" and the owners of a complex's cells are texts.
    if (column >= 0 && size_t(column) < columns.size() && columns[size_t(column)].format == ColumnFormat::Number)
        return PlainNumberText(std::move(text));
    return text;
}

namespace {

// A number as the tables write it: "-17", "-1234.5", "-1'234".
bool isNumberText(QStringView text)
{
    bool digit = false, point = false;
    for (qsizetype i = text.startsWith(u'-') ? 1 : 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c == u'.' && !point)
            point = true;
        else if (c != u'\'')
            return false;
    }
    // Requires a digit, so a lone "-" is no number and gets the guard.
    return digit;
}

} // namespace

bool NeedsFormulaGuard(QStringView text)
{
    if (text.isEmpty())
        return false;
    switch (text[0].unicode()) {
    case u'=':
    case u'+':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    case u'-':
        return !isNumberText(text);
    default:
        return false;
    }
}

QString SpreadsheetText(QString text)
{
    if (NeedsFormulaGuard(text))
        text.prepend(u'\'');
    return text;
}
