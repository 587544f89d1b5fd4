/*
 * Checks report building and writing by turning lists from fixture maps and generated ones into
 * HTML, BBCode and plain text. A typical test fills a document, sets its presets, makes a view
 * over it, calls OnInitialUpdate and, where a preset matters, ApplyPreset, then hands the view and
 * some export options to BuildReport or one of the writing functions. The document is declared
 * before the view, so it outlives it. Expected file bytes come from ToAnsi over the full text,
 * which makes the string path and the device path check each other. A device that runs full and a
 * prompt that records calls take the place of the disk and the desktop.
 */
#include "reportfixture.h"

#include "document/document.h"
#include "document/tempfolder.h"
#include "list/view.h"
#include "model/ansi.h"
#include "platform/prompt.h"
#include "reports/report.h"
#include "reports/reportcommon.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The first line where two reports differ, for a readable failure.
QString firstDifference(const QString &actual, const QString &expected)
{
    const QStringList a = actual.split(u"\r\n"_s);
    const QStringList e = expected.split(u"\r\n"_s);
    for (qsizetype i = 0; i < qMax(a.size(), e.size()); ++i) {
        const QString al = a.value(i, u"<none>"_s);
        const QString el = e.value(i, u"<none>"_s);
        if (al != el)
            return u"line %1:\n  actual:   [%2]\n  expected: [%3]"_s.arg(i + 1).arg(al, el);
    }
    return u"line breaks differ"_s;
}

// Fails after `limit` bytes, like a full disk.
class FailingDevice : public QIODevice
{
public:
    // Opened right here because QIODevice refuses writes on a closed device before writeData is
    // reached.
    explicit FailingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    qint64 written = 0;
    // Counts the refused write too, since it goes up before the limit is checked.
    int writes = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        ++writes;
        // A write that would cross the limit is refused whole. With a limit of 10 and 8 bytes
        // written, a write of 3 fails and `written` stays at 8.
        if (written + len > m_limit) {
            setErrorString(u"No space left on device"_s);
            return -1;
        }
        written += len;
        return len;
    }

private:
    qint64 m_limit;
};

// The index is the format number that the tests put into ExportOptions, so the order here has to
// follow the values of ReportHtml, ReportBbCode and ReportText.
const char *const kFormatNames[] = {"html", "bbcode", "text"};

// Records what the report command shows and opens.
class RecordingPrompt : public IPrompt
{
public:
    QStringList messages, opened;
    void Message(const QString &text) override { messages << text; }
    // The questions get the answer of a user who backs out: Cancel, an empty file name or false.
    SaveAnswer AskSaveChanges(const QString &) override { return SaveAnswer::Cancel; }
    QString GetOpenFileName(const QStringList &, const QString &) override { return {}; }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return {}; }
    bool GetText(const QString &, QString &) override { return false; }
    void OpenWithDesktop(const QString &pathOrUrl) override { opened << pathOrUrl; }
};

} // namespace

// Qt Test runs each private slot as a test. A slot with the suffix _data fills a table first, and
// its partner then runs once for each row and reads the values with QFETCH. The class has no
// fields, so tests share no document or view; a new test needs its declaration under the private
// slots to be run.
class TestReports : public QObject
{
    Q_OBJECT

private slots:
    void golden_data();
    void golden();
    void largeReportIsWrittenInPieces_data();
    void largeReportIsWrittenInPieces();
    void failedWriteIsReported();
    void progressCountsAndCancelStops();
    void exportDefaults_data();
    void exportDefaults();
    void sortLabelsMatchTheHeaders_data();
    void sortLabelsMatchTheHeaders();
    void textLinesShareOneWidth_data();
    void textLinesShareOneWidth();
    void invalidMapTime_data();
    void invalidMapTime();
    void hostileNamesStayText_data();
    void hostileNamesStayText();
    void reportFiles();
    void unwritableReportFile();
    void generateOpensTheFile();
};

void TestReports::golden_data()
{
    QTest::addColumn<int>("caseIndex");
    QTest::addColumn<int>("format");
    // Rows carry the index of a case, not the case itself, so the table needs no more than int
    // columns. The row name joins the case name and the format, such as "name/bbcode".
    const auto &cases = GoldenCases();
    for (int i = 0; i < int(cases.size()); ++i)
        for (int format = 0; format < 3; ++format)
            QTest::addRow("%s/%s", cases[size_t(i)].name, kFormatNames[format]) << i << format;
}

void TestReports::golden()
{
    QFETCH(int, caseIndex);
    QFETCH(int, format);
    const GoldenCase &c = GoldenCases()[size_t(caseIndex)];
    CKestrixDoc doc;
    FillFixtureDocument(doc);
    // A null pageUrl keeps the address that the fixture document came with.
    if (c.pageUrl)
        doc.m_strPlayerPageUrl = QString::fromUtf16(c.pageUrl);
    // The case's preset replaces the whole preset list and is then applied as number 1. It has to
    // be in the document before ApplyPreset runs.
    doc.m_map.m_vecPresets = {c.preset};
    CKestrixView view(doc);
    view.OnInitialUpdate();
    view.ApplyPreset(1);
    ExportOptions options = c.options;
    // The format comes from the table row and overrides what the case holds, so one case serves
    // three expected texts.
    options.format = format;

    const QString expected = ExpectedReport(QLatin1StringView(c.name), format);
    const QString text = BuildReport(options, view);
    if (text != expected)
        QFAIL(qPrintable(firstDifference(text, expected)));

    // The bytes that go to the file: Windows-1251, written in pieces.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(WriteReport(options, view, buffer, &error));
    QCOMPARE(buffer.data(), ToAnsi(expected));
}

void TestReports::largeReportIsWrittenInPieces_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<int>("format");
    for (int format = 0; format < 3; ++format) {
        // Mode 3 appears twice: without expansion it lists complexes, with expansion the single
        // cells. Each kind takes its own path through the row output.
        QTest::addRow("players/%s", kFormatNames[format]) << 0 << false << format;
        QTest::addRow("complexes/%s", kFormatNames[format]) << 3 << false << format;
        QTest::addRow("cells/%s", kFormatNames[format]) << 3 << true << format;
    }
}

void TestReports::largeReportIsWrittenInPieces()
{
    QFETCH(int, mode);
    QFETCH(bool, expand);
    QFETCH(int, format);
    QString csv;
    // For i = 7 this gives "7;Игрок 7;;2.2.2;[Союз 7];x;259;7.25". Six players in a row share the
    // middle number of the address, so 3000 players fill 500 complexes, and i % 40 spreads them
    // over 40 alliances.
    for (int i = 0; i < 3000; ++i)
        csv += u"%1;Игрок %1;;2.%2.%3;[Союз %4];x;%5;%6.25\n"_s.arg(i).arg(i / 6 + 1).arg(i % 6 + 1).arg(i % 40).arg(
            i * 37).arg(i);
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(csv);
    doc.m_strPlayerPageUrl = u"http://game.example/<user>"_s;
    doc.m_strChartUrl = u"http://game.example/<user>.png"_s;
    CQVMFilter f;
    f.m_nMode = mode;
    f.m_bExpand = expand;
    doc.m_map.m_vecPresets = {f};
    CKestrixView view(doc);
    view.OnInitialUpdate();
    view.ApplyPreset(1);
    // Makes sure the list is long enough for the test to mean something: 500 is the number of
    // complexes that the addresses above fill.
    QVERIFY(view.RowCount() >= 500);
    ExportOptions options = DefaultExportOptions(ViewModeOf(mode), format);
    options.legend = true;
    // Text has no chart, in line with exportDefaults, which expects the chart control to be
    // disabled for it.
    options.chart = format != ReportText;

    // The reference is converted in one go. The pieces must add up to the same bytes, so no
    // character may be lost or doubled where one piece ends and the next begins.
    const QByteArray whole = ToAnsi(BuildReport(options, view));
    // The limit of 2 to the power of 40 bytes is far out of reach, so here the device serves as a
    // counter of writes and bytes.
    FailingDevice device(qint64(1) << 40);
    QString error;
    QVERIFY(WriteReport(options, view, device, &error));
    QVERIFY2(device.writes > 1, "a large report goes out in several pieces");
    QCOMPARE(device.written, qint64(whole.size()));
    // A second run is needed for the content, because FailingDevice keeps counts and not the
    // bytes.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(WriteReport(options, view, buffer, &error));
    QCOMPARE(buffer.data(), whole);
}

void TestReports::failedWriteIsReported()
{
    QString csv;
    for (int i = 0; i < 2000; ++i)
        csv += u"%1;Player%1;;1.%1.1;[A];x;%1;0\n"_s.arg(i);
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(csv);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    // A limit of 0 fails at the first byte, while 70000 can let early pieces through and fail in
    // the middle. The 2000 rows have to make more than 70000 bytes, or the second round would
    // succeed and the test would fail.
    for (qint64 limit : {qint64(0), qint64(70000)}) {
        FailingDevice device(limit);
        QString error;
        QVERIFY(!WriteReport(DefaultExportOptions(ViewMode::Players, ReportHtml), view, device, &error));
        // The device's own error text must come through unchanged, as it tells the user why the
        // write failed.
        QCOMPARE(error, u"No space left on device"_s);
    }
    ExportOptions unknown = DefaultExportOptions(ViewMode::Players, ReportHtml);
    // One past the last known format. It must be refused with an error text and before a single
    // byte goes out, and BuildReport answers it with an empty string.
    unknown.format = 3;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(!WriteReport(unknown, view, buffer, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(buffer.data().isEmpty());
    QVERIFY(BuildReport(unknown, view).isEmpty());
}

// A report written on a worker counts its rows for the progress bar, and a
// stop asked for it leaves the file that was there as it was.
void TestReports::progressCountsAndCancelStops()
{
    QString csv;
    for (int i = 0; i < 3000; ++i)
        csv += u"%1;Player%1;;1.%1.1;[A];x;%1;0\n"_s.arg(i);
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(csv);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"report.htm"_s);
    // The three formats are saved to the same path, so from the second round on the save also has
    // to replace an existing file.
    for (int format = 0; format < 3; ++format) {
        ExportOptions options = DefaultExportOptions(ViewMode::Players, format);
        WorkProgress progress;
        // The options hold a plain pointer to this local object, so it has to live until the save
        // returns.
        options.progress = &progress;
        QString error;
        QVERIFY2(SaveReportAs(options, view, path, &error), qPrintable(error));
        QCOMPARE(progress.rowsTotal.load(), qint64(view.RowCount()));
        // After a full save the two counters must meet, otherwise the progress bar would stop
        // short of its end or run past it.
        QCOMPARE(progress.rowsDone.load(), qint64(view.RowCount()));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Detached before the comparison report is built, so that this second pass is not tied to
        // the counters.
        options.progress = nullptr;
        QCOMPARE(written.readAll(), ToAnsi(BuildReport(options, view)));
    }
    {
        // The inner block closes the file, which flushes "old report" to disk before the next save
        // looks at the path.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old report");
    }
    ExportOptions options = DefaultExportOptions(ViewMode::Players, ReportHtml);
    WorkProgress stopped;
    // Set before the save starts, so the outcome does not depend on timing between threads.
    stopped.cancel = true;
    options.progress = &stopped;
    QString error;
    QVERIFY(!SaveReportAs(options, view, path, &error));
    // Compares the ending, which leaves room for other text, such as a file name, in front of the
    // reason.
    QVERIFY2(error.endsWith(ReportCancelledText()), qPrintable(error));
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old report"));
    // Hidden entries are listed too, so a half-written temporary file left behind by the cancelled
    // save would fail this check.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"report.htm"_s});
}

void TestReports::exportDefaults_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("format");
    for (int mode = 0; mode <= 5; ++mode)
        for (int format = 0; format < 3; ++format)
            QTest::addRow("mode %d/%s", mode, kFormatNames[format]) << mode << format;
}

void TestReports::exportDefaults()
{
    QFETCH(int, mode);
    QFETCH(int, format);
    // Mode 1 is the one that lists alliances. There the Members column takes the place of Cells
    // and Alliance; the other modes have it the other way round.
    const bool alliances = mode == 1;

    using enum ColumnId;
    const ExportOptions d = DefaultExportOptions(ViewModeOf(mode), format);
    QCOMPARE(d.format, format);
    QVERIFY(d.columns.Has(Number) && d.columns.Has(Rating) && d.columns.Has(CombatRating));
    QVERIFY(!d.chart && !d.legend);
    QCOMPARE(d.columns.Has(Cells), !alliances);
    QCOMPARE(d.columns.Has(Alliance), !alliances);
    QCOMPARE(d.columns.Has(Members), alliances);

    // The enabled state follows the same split by mode, with one more rule: the chart needs a list
    // other than alliances and a format other than text.
    const ExportEnabled e = ExportControlsEnabled(ViewModeOf(mode), format);
    QCOMPARE(e.columns.Has(Cells), !alliances);
    QCOMPARE(e.columns.Has(Alliance), !alliances);
    QCOMPARE(e.columns.Has(Members), alliances);
    QCOMPARE(e.chart, !alliances && format != ReportText);

    // Everything ticked: the disabled boxes end up off, the others stay on.
    ExportOptions all;
    all.format = format;
    all.columns = {Number, Cells, Alliance, Rating, CombatRating, Members};
    all.chart = all.legend = true;
    ForceDisabledOff(all, ViewModeOf(mode));
    // Since everything was ticked, what is left must be exactly the enabled set. For mode 1 as
    // text, Cells, Alliance and the chart go off, while Members and the legend stay.
    QCOMPARE(all.columns, e.columns);
    QCOMPARE(all.chart, e.chart);
    QVERIFY(all.columns.Has(Number) && all.columns.Has(Rating) && all.columns.Has(CombatRating) && all.legend);
}

void TestReports::sortLabelsMatchTheHeaders_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("sort");
    // Two modes with eight sort numbers each give 16 rows. The same sort number can name a
    // different column in each mode, so both are checked.
    for (int mode = 0; mode <= 1; ++mode)
        for (int sort = 0; sort < 8; ++sort)
            QTest::addRow("mode %d/sort %d", mode, sort) << mode << sort;
}

// The settings block names the order by the title that the sorted column shows.
void TestReports::sortLabelsMatchTheHeaders()
{
    QFETCH(int, mode);
    QFETCH(int, sort);
    CKestrixDoc doc;
    FillFixtureDocument(doc);
    CQVMFilter f;
    f.m_nMode = mode;
    f.m_nSort = sort;
    doc.m_map.m_vecPresets = {f};
    CKestrixView view(doc);
    view.OnInitialUpdate();
    view.ApplyPreset(1);
    QStringList marked;
    // The sorted column is found by the (+) or (-) at the start of its title, so the test needs no
    // table of sort numbers and columns.
    for (const ListColumn &column : view.Columns())
        if (column.title.startsWith(u"(+)") || column.title.startsWith(u"(-)"))
            marked << column.title;
    // Must come before marked.first(), which needs a non-empty list; a failed QCOMPARE leaves the
    // function here.
    QCOMPARE(marked.size(), 1);
    QCOMPARE(SortLabel(ViewModeOf(mode), sort), marked.first());

    ExportOptions o = DefaultExportOptions(ViewModeOf(mode), ReportBbCode);
    // The settings block appears in the report when the legend is on, and the sort row searched
    // for below belongs to it.
    o.legend = true;
    QVERIFY(BuildReport(o, view).contains(u"[tr][td]Сортировка:[/td][td]"_s + marked.first() + u"[/td][/tr]"_s));
}

void TestReports::textLinesShareOneWidth_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<int>("flags");
    const struct
    {
        const char *name;
        int mode;
        bool expand;
    } kinds[] = {{"players", 0, false}, {"alliances", 1, false}, {"complexes", 4, false}, {"cells", 4, true}};
    // The flags run through all 64 subsets of the six columns, which makes 256 rows with the four
    // kinds. Row "cells/05" has bits 0 and 2 set and so shows Number and Alliance.
    for (const auto &kind : kinds)
        for (int flags = 0; flags < 64; ++flags)
            QTest::addRow("%s/%02x", kind.name, flags) << kind.mode << kind.expand << flags;
}

// With values that fit their columns, the rules, the header and every data
// line (the extra lines of complexes included) have the same length.
void TestReports::textLinesShareOneWidth()
{
    QFETCH(int, mode);
    QFETCH(bool, expand);
    QFETCH(int, flags);
    CKestrixDoc doc;
    // The addresses start with 3 to go with mode 4, as other tests pair 1 with mode 2 and 2 with
    // mode 3. The data covers a player with two cells, one without an alliance, a Cyrillic name, a
    // negative rating and zeros, all short enough for their columns.
    doc.m_map.ImportCsvText(u"1;Ann;;3.1.1,3.1.4;[Oak];x;1234;5.5\n2;Бо;;3.1.2;;x;-7;0\n3;Cy;;3.2.6;[Oak];x;0;0\n"_s);
    CQVMFilter f;
    f.m_nMode = mode;
    f.m_bExpand = expand;
    f.m_bHideEmpty = 0;
    doc.m_map.m_vecPresets = {f};
    CKestrixView view(doc);
    view.OnInitialUpdate();
    view.ApplyPreset(1);
    QVERIFY(view.RowCount() > 0);
    ExportOptions o;
    o.format = ReportText;
    const ColumnId byBit[] = {ColumnId::Number, ColumnId::Cells, ColumnId::Alliance,
                              ColumnId::Rating, ColumnId::CombatRating, ColumnId::Members};
    // Bit n stands for byBit[n], so reordering that array changes which columns a row name refers
    // to.
    for (int bit = 0; bit < 6; ++bit)
        o.columns.Set(byBit[bit], flags & (1 << bit));
    const QStringList lines = BuildReport(o, view).split(u"\r\n"_s);
    QVERIFY(lines.size() >= 6);
    QVERIFY(lines[0].isEmpty());
    QVERIFY(lines.last().startsWith(u"Количество записей в списке "_s));
    // The top rule sets the width for the whole table. The empty first line and the closing record
    // count lie outside the table and are left out of the loop.
    const qsizetype width = lines[1].size();
    QCOMPARE(lines[1], QString(width, u'-'));
    for (qsizetype i = 2; i < lines.size() - 1; ++i)
        QVERIFY2(lines[i].size() == width, qPrintable(u"line %1: [%2]"_s.arg(i).arg(lines[i])));
    QCOMPARE(lines[lines.size() - 2], lines[1]);
}

void TestReports::invalidMapTime_data()
{
    QTest::addColumn<int>("format");
    // Each ending holds the last row of the settings block and whatever closes the document, so
    // the test also pins the update time as the last thing in the report.
    QTest::addColumn<QString>("ending");
    QTest::newRow("html") << int(ReportHtml)
                          << u"\r\n<tr><td>Время обновления</td><td>Invalid DateTime&nbsp</td></tr></table></body></html>"_s;
    QTest::newRow("bbcode") << int(ReportBbCode)
                            << u"\r\n[tr][td]Время обновления[/td][td]Invalid DateTime[/td][/tr][/table]"_s;
    QTest::newRow("text") << int(ReportText) << u"\r\nВремя обновления:           Invalid DateTime"_s;
}

void TestReports::invalidMapTime()
{
    QFETCH(int, format);
    QFETCH(QString, ending);
    CKestrixDoc doc;
    FillFixtureDocument(doc);
    // An invalid time has to be printed as "Invalid DateTime" in all three formats, without
    // cutting off the tags that follow it.
    doc.m_dtMapTime = OleDateTime::Invalid_();
    CKestrixView view(doc);
    view.OnInitialUpdate();
    ExportOptions o = DefaultExportOptions(ViewMode::Players, format);
    o.legend = true;
    QVERIFY(BuildReport(o, view).endsWith(ending));
}

void TestReports::hostileNamesStayText_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("expand");
    // The four rows cover players, alliances, complexes and cells, since names reach the HTML by a
    // different route in each list.
    QTest::newRow("players") << 0 << false;
    QTest::newRow("alliances") << 1 << false;
    QTest::newRow("complexes") << 2 << false;
    QTest::newRow("cells") << 2 << true;
}

// Names from a downloaded map must not turn into markup in the browser.
void TestReports::hostileNamesStayText()
{
    QFETCH(int, mode);
    QFETCH(bool, expand);
    // The two names test different places: this one would open an element in running text, the
    // next would end a quoted attribute or add a new one after a space.
    const QString script = u"<script>alert(1)</script>"_s;
    const QString attribute = u"x onerror=alert(2) \"y\" z"_s;
    CKestrixDoc doc;
    // Each text serves as player name and as alliance name, so it turns up whichever of the two a
    // list shows. Passing both to one arg call replaces them in a single pass, so a percent sign
    // inside a name could not be taken for a place marker.
    doc.m_map.ImportCsvText(u"1;%1;;1.1.1;[%1];x;1;1\n2;%2;;1.1.2;[%2];x;2;2\n"_s.arg(script, attribute));
    doc.m_strGroupMembers[0] = u"{%1}"_s.arg(script);
    doc.m_strPlayerPageUrl = u"http://game.example/<user>"_s;
    doc.m_strChartUrl = u"http://game.example/<user>.png"_s;
    CQVMFilter f;
    f.m_nMode = mode;
    f.m_bExpand = expand;
    doc.m_map.m_vecPresets = {f};
    CKestrixView view(doc);
    view.OnInitialUpdate();
    view.ApplyPreset(1);
    view.SetText(u"<i>\"&"_s); // the settings block shows the edit as typed
    QVERIFY(view.RowCount() >= 1);
    // All report columns are set, without ForceDisabledOff, so that as many names as possible
    // reach the output.
    ExportOptions o;
    for (ColumnId id : ReportOptionIds())
        o.columns.Set(id);
    o.chart = o.legend = true;
    const QString html = BuildReport(o, view);
    // The first three checks look for raw markup and the ones after them for the escaped form.
    // Both are needed, as a report that dropped the names altogether would pass the first three.
    QVERIFY(!html.contains(u"<script"_s));
    QVERIFY(!html.contains(u"<i>"_s));
    QVERIFY(!html.contains(u"\"y\""_s));
    QVERIFY(html.contains(u"&lt;script&gt;alert(1)&lt;/script&gt;"_s));
    QVERIFY(html.contains(u"x onerror=alert(2) &quot;y&quot; z"_s));
    // The list of alliances is left out here; the others must repeat the name in a title
    // attribute, where an unescaped quote would end the value early.
    if (mode != 1)
        QVERIFY(html.contains(u"title=\"x onerror=alert(2) &quot;y&quot; z\""_s));
    // The typed filter <i>"& becomes &lt;i&gt;&quot;&amp; and is followed by the &nbsp that ends
    // the cell. It is checked for the player and alliance lists.
    if (mode <= 1)
        QVERIFY(html.contains(u"<td>&lt;i&gt;&quot;&amp;&nbsp</td>"_s));

    // The forum and text formats keep the names as the game writes them.
    o.format = ReportBbCode;
    QVERIFY(BuildReport(o, view).contains(script));
    o.format = ReportText;
    QVERIFY(BuildReport(o, view).contains(script));
}

void TestReports::reportFiles()
{
    CKestrixDoc doc;
    FillFixtureDocument(doc);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    // File names are appended to this directly, so the returned path has to end with a separator.
    const QString folder = GetTempFolder(doc);
    QVERIFY(!folder.isEmpty());

    auto fileBytes = [](const QString &path) {
        QFile file(path);
        // A file that cannot be opened yields "missing", which makes the comparison fail with a
        // readable value instead of an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    };
    QString error;
    const QString html = WriteReportFile(DefaultExportOptions(ViewMode::Players, ReportHtml), view, &error);
    QCOMPARE(html, folder + u"KestrixTemp.htm"_s);
    QVERIFY(error.isEmpty());
    QCOMPARE(fileBytes(html), ToAnsi(BuildReport(DefaultExportOptions(ViewMode::Players, ReportHtml), view)));

    // BBCode and text share one file: the later export replaces the earlier.
    const QString bb = WriteReportFile(DefaultExportOptions(ViewMode::Players, ReportBbCode), view, &error);
    QCOMPARE(bb, folder + u"KestrixTemp.txt"_s);
    QCOMPARE(fileBytes(bb), ToAnsi(BuildReport(DefaultExportOptions(ViewMode::Players, ReportBbCode), view)));
    const QString text = WriteReportFile(DefaultExportOptions(ViewMode::Players, ReportText), view, &error);
    QCOMPARE(text, bb);
    QCOMPARE(fileBytes(text), ToAnsi(BuildReport(DefaultExportOptions(ViewMode::Players, ReportText), view)));
    QVERIFY(QFile::exists(html));

    // A second export of a format overwrites its file, even with a shorter report.
    doc.m_map.ImportCsvText(QString());
    // The view's list is rebuilt after the document has changed and before it is used again. The
    // report is now shorter, so a write that did not truncate would leave the tail of the old one
    // behind.
    view.RebuildList();
    QCOMPARE(WriteReportFile(DefaultExportOptions(ViewMode::Players, ReportHtml), view, &error), html);
    QCOMPARE(fileBytes(html), ToAnsi(BuildReport(DefaultExportOptions(ViewMode::Players, ReportHtml), view)));
    // One .htm and one .txt after four exports: the names are reused and no temporary file stays
    // in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
}

void TestReports::unwritableReportFile()
{
    CKestrixDoc doc;
    FillFixtureDocument(doc);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    const QString folder = GetTempFolder(doc);
    // A folder in place of the file: no write can replace it.
    QFile::remove(folder + u"KestrixTemp.htm"_s);
    // mkpath cannot create a folder where a file of that name exists, which is why the file is
    // removed first.
    QVERIFY(QDir(folder).mkpath(u"KestrixTemp.htm"_s));
    QString error;
    const QString path = WriteReportFile(DefaultExportOptions(ViewMode::Players, ReportHtml), view, &error);
    // An empty path is the sign of failure; the reason, with the full file name, is in `error`.
    QVERIFY(path.isEmpty());
    QVERIFY2(error.contains(folder + u"KestrixTemp.htm"_s), qPrintable(error));
    QVERIFY(QFileInfo(folder + u"KestrixTemp.htm"_s).isDir());
    // rmdir removes empty folders alone, so this also shows that nothing was written inside. It
    // clears the name for later exports as well.
    QVERIFY(QDir(folder).rmdir(u"KestrixTemp.htm"_s));
}

void TestReports::generateOpensTheFile()
{
    CKestrixDoc doc;
    FillFixtureDocument(doc);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    const QString folder = GetTempFolder(doc);

    RecordingPrompt prompt;
    QVERIFY(GenerateReport(DefaultExportOptions(ViewMode::Players, ReportText), view, prompt));
    // The path that is opened must be the file just written, and success shows no message.
    QCOMPARE(prompt.opened, QStringList{folder + u"KestrixTemp.txt"_s});
    QVERIFY(prompt.messages.isEmpty());

    // A file that cannot be written: one message, nothing opened.
    QFile::remove(folder + u"KestrixTemp.htm"_s);
    QVERIFY(QDir(folder).mkpath(u"KestrixTemp.htm"_s));
    // A fresh recorder, so the file opened by the first export does not count against the checks
    // below.
    RecordingPrompt failing;
    QVERIFY(!GenerateReport(DefaultExportOptions(ViewMode::Players, ReportHtml), view, failing));
    QVERIFY(failing.opened.isEmpty());
    // The count is checked before first() is called, as that needs at least one message.
    QCOMPARE(failing.messages.size(), 1);
    QVERIFY(failing.messages.first().contains(u"KestrixTemp.htm"_s));
    QVERIFY(QDir(folder).rmdir(u"KestrixTemp.htm"_s));
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below belongs
// here because a class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestReports)
#include "test_reports.moc"
