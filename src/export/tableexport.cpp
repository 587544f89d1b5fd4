/*
 * Turns the rows and columns of a list view into TSV or CSV text, and hands workbooks to a
 * separately registered writer. WriteTableFile opens the target and calls WriteTextTable, which
 * writes the header line and then the rows through a TableBlockWriter that gathers UTF-8 before it
 * reaches the device. Larger tables can be split into chunks made on several threads and written
 * in row order. Write errors stick in the writer and surface at the last flush, while cancelling
 * is read from the selection's progress; in both cases the file is not committed.
 */
#include "export/tableexport.h"

#include "export/tablerows.h"
#include "list/plaintext.h"
#include "list/view.h"
#include "platform/safefile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

std::optional<TableFormat> TableFormatFromName(const QString &name)
{
    const QString n = name.toLower();
    if (n == u"tsv"_s)
        return TableFormat::Tsv;
    if (n == u"csv"_s)
        return TableFormat::Csv;
    if (n == u"xlsx"_s)
        return TableFormat::Xlsx;
    return std::nullopt;
}

std::optional<TableFormat> TableFormatFromPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? std::nullopt : TableFormatFromName(suffix);
}

// Accepts a leading minus, ASCII digits, apostrophes after the first whole digit and one decimal
// point; anything else, such as a space, an exponent or a plus sign, yields nullopt. "-1'234.50"
// gives value -1234.5 with decimals 2 and grouped true.
std::optional<CellNumber> ParseCellNumber(QStringView text)
{
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    CellNumber number;
    QString plain;
    plain.reserve(text.size());
    int digitsBefore = 0;
    bool point = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'-' && i == 0) {
            plain.append(c);
        } else if (c.isDigit() && c.unicode() < 128) {
            plain.append(c);
            (point ? number.decimals : digitsBefore) += 1;
        } else if (c == u'\'' && !point && digitsBefore > 0 && i + 1 < text.size()) {
            number.grouped = true;
        } else if (c == u'.' && !point && digitsBefore > 0 && i + 1 < text.size()) {
            point = true;
            plain.append(c);
        } else {
            return std::nullopt;
        }
    }
    // Catches a lone "-"; "." and ".5" have already been refused, as a point needs a digit before
    // it.
    if (digitsBefore == 0)
        return std::nullopt;
    // A leading zero marks a code or a name, not a quantity.
    const qsizetype first = plain.startsWith(u'-') ? 1 : 0;
    // "007" and "-05" stay text, while "0" and "0.5" have a single whole digit and pass.
    if (digitsBefore > 1 && plain[first] == u'0')
        return std::nullopt;
    bool ok = false;
    number.value = plain.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

TableRows::TableRows(const CKestrixView &view, const TableSelection &selection)
    : m_view(view), m_rows(selection.rows), m_columns(int(view.Columns().size()))
{
}

// An empty selection means every row of the view, not none.
int TableRows::Count() const { return m_rows.empty() ? m_view.RowCount() : int(m_rows.size()); }

int TableRows::ViewRow(int i) const { return m_rows.empty() ? i : m_rows[size_t(i)]; }

// A number format or right alignment settles it without reading a cell. Otherwise cell texts are
// read until one fails to parse; empty cells are passed over, and a column with nothing but empty
// cells is not numeric.
bool TableRows::IsNumericColumn(int column) const
{
    const ListColumn &c = m_view.Columns()[size_t(column)];
    if (c.format == ColumnFormat::Number || c.align == ColumnAlign::Right)
        return true;
    // A text column of numbers is numeric too; names stop at once.
    bool any = false;
    for (int i = 0, n = Count(); i < n; ++i) {
        const QString text = m_view.CellText(ViewRow(i), column);
        if (text.isEmpty())
            continue;
        if (!ParseCellNumber(text))
            return false;
        any = true;
    }
    return any;
}

namespace {

// UTF-8 into large blocks, written out a megabyte at a time (or, with no
// device, kept until taken).
class TableBlockWriter
{
public:
    // With a null `out`, Flush and Write must not be called, as they go straight to the device.
    explicit TableBlockWriter(QIODevice *out) : m_out(out) {}

    void Append(QStringView text)
    {
        const qsizetype need = m_utf8.requiredSpace(text.size());
        // requiredSpace is an upper bound, so the block may grow by more than the text takes.
        // Doubling, with at least a megabyte to spare, keeps copying of a large block rare.
        if (m_used + need > m_block.size())
            m_block.resize(std::max<qsizetype>(2 * m_block.size(), m_used + need + (1 << 20)));
        m_used = m_utf8.appendToBuffer(m_block.data() + m_used, text) - m_block.data();
    }
    void AppendBytes(const char *bytes, qsizetype size)
    {
        if (m_used + size > m_block.size())
            m_block.resize(m_used + size + (1 << 20));
        std::copy_n(bytes, size, m_block.data() + m_used);
        m_used += size;
    }
    // Without a device this is always true, and the text keeps growing in memory until Clear.
    bool FlushIfFull() { return !m_out || m_used < (1 << 20) || Flush(); }
    bool Flush()
    {
        const bool ok = m_out->write(m_block.constData(), m_used) == m_used;
        m_used = 0;
        // A failure is kept for good, so a later successful write cannot hide it; the bytes of the
        // failed block are dropped.
        m_ok = m_ok && ok;
        return m_ok;
    }
    bool Ok() const { return m_ok; }
    // Bytes made elsewhere, after what this writer holds.
    bool Write(QByteArrayView bytes)
    {
        const bool ok = Flush() && m_out->write(bytes.data(), bytes.size()) == bytes.size();
        m_ok = m_ok && ok;
        return m_ok;
    }
    QByteArrayView Kept() const { return QByteArrayView(m_block.constData(), m_used); }
    void Clear() { m_used = 0; }

private:
    QIODevice *m_out;
    QStringEncoder m_utf8{QStringEncoder::Utf8};
    QByteArray m_block;
    qsizetype m_used = 0;
    bool m_ok = true;
};

void AppendTsvCell(TableBlockWriter &w, const QString &text)
{
    // A tab or line break inside a cell would move the cells after it.
    if (!text.contains(u'\t') && !text.contains(u'\n') && !text.contains(u'\r')) {
        w.Append(text);
        return;
    }
    QString flat = text;
    for (QChar &c : flat)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    w.Append(flat);
}

void AppendCsvCell(TableBlockWriter &w, const QString &text, QChar separator)
{
    // With ';' as separator, `a;b "c"` becomes `"a;b ""c"""`, while `a,b` stays unquoted.
    const bool quote = text.contains(separator) || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quote) {
        w.Append(text);
        return;
    }
    QString quoted = text;
    quoted.replace(u"\""_s, u"\"\""_s);
    w.Append(u"\"");
    w.Append(quoted);
    w.Append(u"\"");
}

// One line of the table: the cells, separated, and the line's end.
// `separator` is the CSV one.
template <typename CellOf>
void AppendLine(TableBlockWriter &w, bool csv, QChar separator, size_t columns, CellOf &&cellOf)
{
    for (size_t c = 0; c < columns; ++c) {
        if (c)
            w.Append(csv ? QStringView(&separator, 1) : QStringView(u"\t"));
        const QString text = cellOf(c);
        csv ? AppendCsvCell(w, text, separator) : AppendTsvCell(w, text);
    }
    w.Append(csv ? u"\r\n" : u"\n");
}

constexpr int kRowsPerChunk = 16384;

// Rows [0, n) turned into text a chunk a core, `threads` chunks a round, and
// each round written in order. `writeRows(to, from, until)` fills a writer.
template <typename WriteRows>
void writeChunksSideBySide(TableBlockWriter &w, int n, int threads, const WriteRows &writeRows)
{
    const int chunks = (n + kRowsPerChunk - 1) / kRowsPerChunk;
    std::deque<TableBlockWriter> kept;
    // An exception leaving a std::thread would end the program, so each chunk stores its own here,
    // to be rethrown on the calling thread.
    std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
        kept.emplace_back(nullptr);
    // The flush sends out what `w` already holds, the header line first of all, and ends the
    // rounds after a write error. 20 chunks on 8 threads take rounds of 8, 8 and 4.
    for (int first = 0; first < chunks && w.Flush(); first += threads) {
        const int count = std::min(threads, chunks - first);
        auto chunk = [&](int t) {
            try {
                kept[size_t(t)].Clear();
                const int from = (first + t) * kRowsPerChunk;
                writeRows(kept[size_t(t)], from, std::min(n, from + kRowsPerChunk));
            } catch (...) {
                errors[size_t(t)] = std::current_exception();
            }
        };
        std::vector<std::thread> workers;
        for (int t = 1; t < count; ++t) {
            try {
                workers.emplace_back(chunk, t);
            } catch (const std::system_error &) {
                chunk(t); // no thread to be had: here, then
            }
        }
        chunk(0);
        // All threads must be joined before `errors` and `kept` are read, and before `first`
        // changes, as the chunks use it by reference.
        for (std::thread &worker : workers)
            worker.join();
        for (const std::exception_ptr &failure : errors)
            if (failure)
                std::rethrow_exception(failure);
        // Only the first `count` writers belong to this round; in a short last round the others
        // still hold text already written.
        for (int t = 0; t < count && w.Ok(); ++t)
            w.Write(kept[size_t(t)].Kept());
    }
}

} // namespace

QString HeaderText(const ListColumn &column, const TableSelection &selection)
{
    return selection.screenTitles ? column.heading : column.Key();
}

bool WriteTextTable(const CKestrixView &view, TableFormat format, QIODevice &out, const TableSelection &selection,
                    QString *error, TableTexts texts)
{
    if (format == TableFormat::Xlsx) {
        if (error)
            *error = u"an Excel workbook is written to a file only"_s;
        return false;
    }
    const bool csv = format == TableFormat::Csv;
    const TableRows rows(view, selection);
    TableBlockWriter w(&out);
    // The UTF-8 byte order mark has to come first; spreadsheet programs take it as the sign of
    // UTF-8.
    if (csv)
        w.AppendBytes("\xEF\xBB\xBF", 3);
    // Shown takes the titles and cell texts as the view gives them. Other values use HeaderText
    // and PlainCellText, and Plain alone also passes each cell through SpreadsheetText.
    const bool plain = texts != TableTexts::Shown;
    const bool guard = texts == TableTexts::Plain;
    const QChar separator = selection.csvSeparator;
    AppendLine(w, csv, separator, view.Columns().size(),
               [&](size_t c) { return plain ? HeaderText(view.Columns()[c], selection) : view.Columns()[c].title; });
    // Many rows are turned into text in chunks on every core, written in order.
    const int n = rows.Count();
    TableProgress *progress = selection.progress;
    if (progress)
        progress->rowsTotal = n;
    const int chunks = (n + kRowsPerChunk - 1) / kRowsPerChunk;
    // At most 8 threads, and never more than there are chunks: 40000 rows make 3 chunks, so 3
    // threads at most. hardware_concurrency may return 0, which the lower bound turns into 1; for
    // an empty table the inner max keeps the upper bound from falling below it.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, std::min(8, std::max(chunks, 1)));
    auto writeRows = [&](TableBlockWriter &to, int from, int until) {
        int counted = from; // rows of this chunk told to `progress`
        for (int i = from; i < until && to.Ok(); ++i) {
            // Progress moves, and cancelling is noticed, once per 1024 rows: a run of 2500 rows
            // adds 1024, 1024 and finally 452.
            if (progress && i - counted == 1024) {
                if (progress->Cancelled())
                    return;
                progress->rowsDone += i - counted;
                counted = i;
            }
            const int row = rows.ViewRow(i);
            AppendLine(to, csv, separator, size_t(rows.Columns()), [&](size_t c) {
                if (!plain)
                    return view.CellText(row, int(c));
                QString text = PlainCellText(view, row, int(c));
                return guard ? SpreadsheetText(std::move(text)) : text;
            });
            to.FlushIfFull();
        }
        if (progress)
            progress->rowsDone += until - counted;
    };
    if (threads == 1)
        writeRows(w, 0, n);
    else
        writeChunksSideBySide(w, n, threads, writeRows);
    // Cancelled chunks return early with part of their rows, so the output must be given up here,
    // before the final flush.
    if (progress && progress->Cancelled()) {
        if (error)
            *error = TableExportCancelledText();
        return false;
    }
    if (progress)
        progress->rowsDone = n;
    // Also reports earlier failures, since Flush returns the writer's lasting state and not just
    // this write's.
    if (!w.Flush()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

// With empty `rows` the whole view is returned, as TableRows reads an empty selection as all rows.
QString TableAsTsvText(const CKestrixView &view, const std::vector<int> &rows)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TableSelection selection;
    selection.rows = rows;
    WriteTextTable(view, TableFormat::Tsv, buffer, selection);
    return QString::fromUtf8(buffer.data());
}

QString TableExportCancelledText() { return u"cancelled"_s; }

QString ShortenedCellsMessage(int cells)
{
    return u"%1 cell(s) longer than Excel allows (32,767 characters) were shortened, ending with \u2026"_s.arg(cells);
}

namespace {
std::atomic<XlsxFileWriter> g_xlsxWriter{nullptr};
} // namespace

void SetXlsxFileWriter(XlsxFileWriter writer) { g_xlsxWriter.store(writer); }
bool XlsxExportEnabled() { return g_xlsxWriter.load() != nullptr; }

bool WriteTableFile(const CKestrixView &view, TableFormat format, const QString &path,
                    const TableSelection &selection, QString *error, int *shortened, TableTexts texts)
{
    if (shortened)
        *shortened = 0;
    if (format == TableFormat::Xlsx) {
        // Loaded once, so the pointer tested is the one called. `texts` is not passed on to it.
        if (const XlsxFileWriter write = g_xlsxWriter.load())
            return write(view, path, selection, error, shortened);
        if (error)
            *error = u"this program writes no Excel workbooks"_s;
        return false;
    }
    SafeFile file(path);
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    QString why;
    if (!WriteTextTable(view, format, file, selection, &why, texts))
        return fail(why);
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
