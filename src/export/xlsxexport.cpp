// The list as an Excel workbook, written with libxlsxwriter in its constant
// memory mode: rows go to disk as they are written, so a million rows need
// no more memory than a hundred.

#include "export/tablerows.h"

#include "document/groups.h"
#include "list/view.h"
#include "platform/safefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxRows = 1048576; // Excel's limit, header row included
constexpr int kMaxDecimals = 6;

lxw_color_t Rgb(KxRgb c) { return (lxw_color_t(c.r) << 16) | (lxw_color_t(c.g) << 8) | c.b; }

// One format per colour group, number grouping and decimals, made on first use.
class XlsxFormats
{
public:
    explicit XlsxFormats(lxw_workbook *book) : m_book(book) {}

    lxw_format *Header()
    {
        if (!m_header) {
            m_header = workbook_add_format(m_book);
            format_set_bold(m_header);
            format_set_bottom(m_header, LXW_BORDER_THIN);
        }
        return m_header;
    }

    // Null for an ungrouped text cell: the default format.
    lxw_format *Cell(int group, const CellNumber *number)
    {
        if (group < 0 || group > kGroupCount)
            group = 0;
        const int decimals = number ? std::min(number->decimals, kMaxDecimals) : 0;
        // Plain integers look right in the default format.
        const bool styled = number && (number->grouped || decimals > 0);
        if (!styled && group == 0)
            return nullptr;
        const size_t key = (size_t(group) * 2 + (number && number->grouped)) * (kMaxDecimals + 2)
                           + (number ? size_t(decimals) + 1 : 0);
        lxw_format *&format = m_cells[key];
        if (format)
            return format;
        format = workbook_add_format(m_book);
        if (group > 0) {
            format_set_pattern(format, LXW_PATTERN_SOLID);
            format_set_bg_color(format, Rgb(g_groupBackColors[group]));
            format_set_font_color(format, Rgb(g_groupTextColors[group]));
        }
        if (styled) {
            QByteArray pattern = number->grouped ? "#,##0" : "0";
            if (decimals > 0)
                pattern += '.' + QByteArray(decimals, '0');
            format_set_num_format(format, pattern.constData());
        }
        return format;
    }

private:
    lxw_workbook *m_book;
    lxw_format *m_header = nullptr;
    std::array<lxw_format *, (kGroupCount + 1) * 2 * (kMaxDecimals + 2)> m_cells{};
};

QString ErrorText(lxw_error error) { return QString::fromUtf8(lxw_strerror(error)); }

constexpr qsizetype kMaxCellChars = 32767; // Excel's limit, in characters

bool IsBadControl(char16_t c) { return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; }

} // namespace

QString ExcelCellText(const QString &textIn, bool *shortened)
{
    *shortened = false;
    QString text = textIn;
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return IsBadControl(c.unicode()); })) {
        for (QChar &c : text)
            if (IsBadControl(c.unicode()))
                c = QChar(0xFFFD);
    }
    // Excel reads "_x0041_" in a cell's text as the character it codes ("A"):
    // a literal one keeps its underscore as "_x005F_", as the format asks.
    static const QRegularExpression escapeLike(u"_(?=x[0-9A-Fa-f]{4}_)"_s);
    if (text.contains(u"_x"_s))
        text.replace(escapeLike, u"_x005F_"_s);
    // Characters as Excel counts them: a pair of surrogates is one. Only a
    // text longer in UTF-16 units can be longer in characters.
    if (text.size() <= kMaxCellChars)
        return text;
    auto pairAt = [&text](qsizetype i) {
        return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    };
    qsizetype chars = 0;
    for (qsizetype i = 0; i < text.size(); i += pairAt(i) ? 2 : 1)
        ++chars;
    if (chars <= kMaxCellChars)
        return text;
    qsizetype at = 0;
    for (qsizetype n = 0; n < kMaxCellChars - 1; ++n)
        at += pairAt(at) ? 2 : 1;
    text.truncate(at);
    text += QChar(0x2026);
    *shortened = true;
    return text;
}

namespace {

// The cells of one sheet, keeping the first error of the library and the
// count of texts cut to Excel's limit.
class SheetWriter
{
public:
    explicit SheetWriter(lxw_worksheet *sheet) : m_sheet(sheet) {}

    lxw_error Status() const { return m_status; }
    int Cut() const { return m_cut; }
    void Keep(lxw_error e)
    {
        if (m_status == LXW_NO_ERROR && e != LXW_NO_ERROR)
            m_status = e;
    }

    void Text(int row, int column, const QString &text, lxw_format *format)
    {
        bool wasCut = false;
        m_utf8 = ExcelCellText(text, &wasCut).toUtf8();
        m_cut += wasCut;
        Keep(worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), m_utf8.constData(), format));
    }

    // Column widths from the table, the header row frozen; returns which
    // columns hold numbers.
    std::vector<bool> SetUpColumns(const CKestrixView &view, const TableRows &rows, const TableSelection &selection)
    {
        const std::vector<ListColumn> &columns = view.Columns();
        std::vector<bool> numeric(columns.size());
        for (int c = 0; c < rows.Columns(); ++c) {
            numeric[size_t(c)] = rows.IsNumericColumn(c);
            const int px =
                size_t(c) < selection.widthsPx.size() ? selection.widthsPx[size_t(c)] : columns[size_t(c)].width;
            // Excel measures widths in digits of its default font, about 7 pixels.
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), std::max(2.0, px / 7.0), nullptr);
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
        return numeric;
    }

    // The header and every row: numbers as numbers, texts as texts, and an
    // empty cell only when its group gives it a colour.
    // False when `progress` asked to stop.
    bool Rows(const CKestrixView &view, const TableRows &rows, const TableSelection &selection,
              const std::vector<bool> &numeric, XlsxFormats &formats, TableProgress *progress)
    {
        const std::vector<ListColumn> &columns = view.Columns();
        for (int c = 0; c < rows.Columns(); ++c)
            Text(0, c, HeaderText(columns[size_t(c)], selection), formats.Header());
        for (int i = 0, n = rows.Count(); i < n && m_status == LXW_NO_ERROR; ++i) {
            if (progress && i % 1024 == 0) {
                if (progress->Cancelled())
                    return false;
                progress->rowsDone = i;
            }
            const int row = rows.ViewRow(i);
            for (int c = 0; c < rows.Columns(); ++c) {
                const QString text = view.CellText(row, c);
                const int group = view.CellGroup(row, c);
                const std::optional<CellNumber> number =
                    numeric[size_t(c)] ? ParseCellNumber(text) : std::optional<CellNumber>();
                if (number) {
                    Keep(worksheet_write_number(m_sheet, lxw_row_t(i + 1), lxw_col_t(c), number->value,
                                                formats.Cell(group, &*number)));
                } else if (!text.isEmpty()) {
                    Text(i + 1, c, text, formats.Cell(group, nullptr));
                } else if (lxw_format *format = formats.Cell(group, nullptr)) {
                    Keep(worksheet_write_blank(m_sheet, lxw_row_t(i + 1), lxw_col_t(c), format));
                }
            }
        }
        return true;
    }

private:
    lxw_worksheet *m_sheet;
    lxw_error m_status = LXW_NO_ERROR;
    int m_cut = 0;
    QByteArray m_utf8;
};

// The finished workbook copied to the target through SafeFile.
bool copyToTarget(const QString &part, const QString &path, QString &why, const TableProgress *progress)
{
    QFile in(part);
    SafeFile out(path);
    if (!in.open(QIODevice::ReadOnly)) {
        why = in.errorString();
        return false;
    }
    if (!out.open(QIODevice::WriteOnly)) {
        why = out.errorString();
        return false;
    }
    while (!in.atEnd()) {
        if (progress && progress->Cancelled()) {
            why = TableExportCancelledText();
            out.cancelWriting();
            return false;
        }
        const QByteArray piece = in.read(1 << 20);
        if (piece.isEmpty() || out.write(piece) != piece.size()) {
            why = piece.isEmpty() ? in.errorString() : out.errorString();
            return false;
        }
    }
    if (!out.commit()) {
        why = out.errorString();
        return false;
    }
    return true;
}

// Closes the workbook, which zips it: on a big table most of the time the
// export takes. The library cannot stop that, so when a stop may be asked
// it runs in a child process, which a stop ends; the workbook's memory is
// then the child's copy, and the parent frees its own once the child is
// gone. False when stopped.
bool closeWorkbook(lxw_workbook *book, const TableProgress *progress, lxw_error &status)
{
    if (!progress) {
        status = workbook_close(book);
        return true;
    }
    std::fflush(nullptr); // no buffered bytes that both processes would write
    const pid_t child = fork();
    if (child < 0) {
        status = workbook_close(book);
        return true;
    }
    if (child == 0)
        _exit(int(workbook_close(book)));
    int wait = 0;
    bool stopped = false;
    for (;;) {
        const pid_t done = waitpid(child, &wait, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            break;
        if (!stopped && progress->Cancelled()) {
            kill(child, SIGKILL);
            stopped = true;
        }
        QThread::msleep(10);
    }
    lxw_workbook_free(book);
    if (stopped)
        return false;
    status = WIFEXITED(wait) ? lxw_error(WEXITSTATUS(wait)) : LXW_ERROR_ZIP_CLOSE;
    return true;
}

} // namespace

bool WriteXlsxFile(const CKestrixView &view, const QString &path, const TableSelection &selection,
                   QString *error, int *shortened)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const TableRows rows(view, selection);
    TableProgress *progress = selection.progress;
    if (progress)
        progress->rowsTotal = rows.Count();
    if (rows.Count() + 1 > kMaxRows)
        return fail(u"%1 rows do not fit in an Excel sheet (at most %2)"_s.arg(rows.Count()).arg(kMaxRows - 1));

    // The library writes a whole workbook into a scratch folder; it reaches
    // the target through SafeFile, like every other file the program saves.
    QTemporaryDir scratch(QDir::tempPath() + u"/kestrix-xlsx-XXXXXX"_s);
    if (!scratch.isValid())
        return fail(scratch.errorString());
    const QString part = scratch.filePath(u"table.xlsx"_s);
    const QByteArray partName = QFile::encodeName(part);
    const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tmpdir.constData());
    options.use_zip64 = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(partName.constData(), &options);
    if (!book)
        return fail(u"cannot create the workbook"_s);
    SheetWriter sheet(workbook_add_worksheet(book, "Kestrix"));
    XlsxFormats formats(book);
    const std::vector<bool> numeric = sheet.SetUpColumns(view, rows, selection);
    if (!sheet.Rows(view, rows, selection, numeric, formats, progress)) {
        lxw_workbook_free(book); // stopped: nothing zipped, nothing written
        return fail(TableExportCancelledText());
    }
    if (progress) // every row written: what is left is packing
        progress->rowsDone = rows.Count();
    lxw_error closed = LXW_NO_ERROR;
    if (!closeWorkbook(book, progress, closed)) // frees the workbook in any case
        return fail(TableExportCancelledText());
    sheet.Keep(closed);
    if (sheet.Status() != LXW_NO_ERROR)
        return fail(ErrorText(sheet.Status()));
    QString why;
    if (!copyToTarget(part, path, why, progress))
        return fail(why);
    if (shortened)
        *shortened = sheet.Cut();
    return true;
}

void EnableXlsxExport() { SetXlsxFileWriter(&WriteXlsxFile); }
