/*
 * Runs the command-line program's report command as a child process and compares its output byte
 * for byte with the golden reports. The fixture document is saved once, as a document and as a CSV
 * file, and the tests use these two as sources. Good runs are made twice, to standard output and
 * to a file; bad runs must give the right exit status and leave an existing output file alone. The
 * tables state the options as a user would type them, and they must lead to the same settings as
 * the golden case they name.
 */
#include "reportfixture.h"

#include "document/docfile.h"
#include "document/document.h"
#include "model/ansi.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// kestrix-cli report, end to end: the bytes it writes are those of the
// golden reports, and bad usage or sources write nothing.

namespace {

struct Run
{
    // Stays -1 if the program crashes or doesn't finish in time, a value that no test expects.
    int status = -1;
    QByteArray out, err;
};

Run runCli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(KX_CLI_PATH), QStringList{u"report"_s} + args);
    Run r;
    // On a timeout the QProcess destructor kills the child as this function returns.
    if (!p.waitForFinished(60000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A missing file reads as empty, so a caller that expects content must make sure its reference is
// not empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestReportCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_doc, m_csv;

private slots:
    void initTestCase();
    void reports_data();
    void reports();
    void exactBytesToFile();
    void errors_data();
    void errors();
};

// Qt Test runs this once before the other tests and skips them if it fails, so they can rely on
// both source files.
void TestReportCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    CKestrixDoc doc;
    FillFixtureDocument(doc);
    m_doc = m_dir.filePath(u"fixture.kxd"_s);
    QString message;
    QVERIFY2(SaveDocumentFile(doc, m_doc, &message), qPrintable(message));
    m_csv = m_dir.filePath(u"fixture.csv"_s);
    // The CSV is stored in the ANSI code page, not as UTF-8, so the run also covers the decoding
    // of the Cyrillic name.
    QVERIFY(writeFile(m_csv, ToAnsi(FixtureCsvText())));
}

void TestReportCli::reports_data()
{
    QTest::addColumn<bool>("fromCsv");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("goldenCase");
    QTest::addColumn<int>("format");
    // Turns off by hand each column that the bare case leaves out, so the rows don't depend on the
    // program's defaults for them.
    const QStringList bare{u"--sort"_s, u"0"_s, u"--text"_s, u"e"_s, u"--number"_s, u"0"_s, u"--cells"_s, u"0"_s,
                           u"--alliance"_s, u"0"_s, u"--rating"_s, u"0"_s, u"--combat"_s, u"0"_s};
    // A CSV source is a new document: no page URL, as in the bare case.
    QTest::newRow("csv players html") << true << QStringList{u"--format"_s, u"html"_s} + bare
                                      << u"players_bare"_s << int(ReportHtml);
    QTest::newRow("csv players text") << true << QStringList{u"--format"_s, u"text"_s} + bare
                                      << u"players_bare"_s << int(ReportText);
    // "--cells", "--alliance" and "--chart" are off in the alliances view whatever is asked.
    QTest::newRow("alliances bbcode")
        << false
        << QStringList{u"--format"_s, u"bbcode"_s, u"--mode"_s, u"1"_s, u"--sort"_s, u"4"_s, u"--hide-empty"_s,
                       u"0"_s, u"--legend"_s, u"1"_s, u"--cells"_s, u"1"_s, u"--alliance"_s, u"1"_s, u"--chart"_s,
                       u"1"_s}
        << u"alliances"_s << int(ReportBbCode);
    QTest::newRow("complexes text, chart asked")
        << false
        << QStringList{u"--format"_s, u"text"_s, u"--mode"_s, u"2"_s, u"--complex-from"_s, u"1"_s,
                       u"--complex-to"_s, u"2"_s, u"--legend"_s, u"1"_s, u"--chart"_s, u"1"_s}
        << u"complexes_full"_s << int(ReportText);
    QTest::newRow("cells html")
        << false
        << QStringList{u"--format"_s, u"html"_s, u"--mode"_s, u"4"_s, u"--expand"_s, u"1"_s, u"--hide-empty"_s,
                       u"0"_s, u"--complex-from"_s, u"2"_s, u"--complex-to"_s, u"2"_s, u"--chart"_s, u"1"_s,
                       u"--legend"_s, u"1"_s, u"--members"_s, u"1"_s}
        << u"cells"_s << int(ReportHtml);
    QTest::newRow("empty land bbcode")
        << false
        << QStringList{u"--format"_s, u"bbcode"_s, u"--mode"_s, u"5"_s, u"--group"_s, u"8"_s, u"--race"_s, u"2"_s,
                       u"--complex-from"_s, u"1"_s, u"--complex-to"_s, u"3"_s, u"--number"_s, u"0"_s,
                       u"--cells"_s, u"0"_s, u"--alliance"_s, u"0"_s, u"--rating"_s, u"0"_s, u"--combat"_s,
                       u"0"_s, u"--legend"_s, u"1"_s}
        << u"empty_land"_s << int(ReportBbCode);
}

void TestReportCli::reports()
{
    QFETCH(bool, fromCsv);
    QFETCH(QStringList, args);
    QFETCH(QString, goldenCase);
    QFETCH(int, format);
    // The expected report is converted to the code page first, so that bytes are compared and not
    // decoded text.
    const QByteArray expected = ToAnsi(ExpectedReport(goldenCase, format));

    const Run toStdout = runCli(QStringList{fromCsv ? m_csv : m_doc} + args);
    QVERIFY2(toStdout.status == 0, toStdout.err.constData());
    QCOMPARE(toStdout.out, expected);
    QVERIFY(toStdout.err.isEmpty());

    // Each row gets a file of its own, named after it: "csv players html" is written to
    // out-csv_players_html.
    const QString out = m_dir.filePath(u"out-%1"_s.arg(QLatin1StringView(QTest::currentDataTag())).replace(u' ', u'_'));
    const Run toFile = runCli(QStringList{fromCsv ? m_csv : m_doc} + args + QStringList{u"-o"_s, out});
    QVERIFY2(toFile.status == 0, toFile.err.constData());
    QVERIFY(toFile.out.isEmpty());
    QCOMPARE(readFile(out), expected);
}

// The file holds exactly the Windows-1251 bytes with CR LF of the stored report.
void TestReportCli::exactBytesToFile()
{
    const QString out = m_dir.filePath(u"exact.htm"_s);
    QVERIFY(writeFile(out, QByteArray(100000, 'x'))); // a longer old file is replaced whole
    const Run r = runCli({m_doc, u"--format"_s, u"html"_s, u"--text"_s, u"[Wolves] [A&B] {Zed}"_s, u"--chart"_s,
                          u"1"_s, u"--legend"_s, u"1"_s, u"-o"_s, out});
    QVERIFY2(r.status == 0, r.err.constData());
    // This reference is stored in its final encoding and doesn't pass through ExpectedReport or
    // ToAnsi, so a mistake in those cannot hide here.
    const QByteArray expected = readFile(QStringLiteral(KX_TEST_DATA "/reports/players_full/report.cp1251.htm"));
    // An unreadable reference would come back empty; this stops the test before such a comparison.
    QVERIFY(expected.size() > 1000);
    QCOMPARE(readFile(out), expected);
}

void TestReportCli::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    // Words that start with @ are placeholders, which errors() replaces with real paths.
    const QString doc = u"@doc"_s;
    // Status 2 stands for a command line that is wrong in itself, status 1 for a well-formed one
    // whose source or preset cannot be used.
    QTest::newRow("no source") << QStringList{u"--format"_s, u"html"_s} << 2;
    QTest::newRow("no format") << QStringList{doc} << 2;
    QTest::newRow("unknown format") << QStringList{doc, u"--format"_s, u"pdf"_s} << 2;
    QTest::newRow("format without value") << QStringList{doc, u"--format"_s} << 2;
    QTest::newRow("flag not 0 or 1") << QStringList{doc, u"--format"_s, u"html"_s, u"--number"_s, u"2"_s} << 2;
    QTest::newRow("flag as word") << QStringList{doc, u"--format"_s, u"html"_s, u"--legend"_s, u"yes"_s} << 2;
    QTest::newRow("unknown option") << QStringList{doc, u"--format"_s, u"html"_s, u"--colour"_s, u"1"_s} << 2;
    QTest::newRow("two sources") << QStringList{doc, doc, u"--format"_s, u"html"_s} << 2;
    QTest::newRow("bad view option") << QStringList{doc, u"--format"_s, u"html"_s, u"--mode"_s, u"9"_s} << 2;
    QTest::newRow("missing source") << QStringList{u"@missing"_s, u"--format"_s, u"html"_s} << 1;
    QTest::newRow("source not a document") << QStringList{u"@csv-as-kxd"_s, u"--format"_s, u"html"_s} << 1;
    QTest::newRow("no such preset") << QStringList{doc, u"--format"_s, u"html"_s, u"--preset"_s, u"nope"_s} << 1;
}

void TestReportCli::errors()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    // CSV text under a document's extension: the name promises a document, so only the content can
    // give it away.
    const QString notADoc = m_dir.filePath(u"map.kxd"_s);
    QVERIFY(writeFile(notADoc, ToAnsi(FixtureCsvText())));
    for (QString &a : args) {
        if (a == u"@doc")
            a = m_doc;
        else if (a == u"@missing")
            a = m_dir.filePath(u"missing.kxd"_s);
        else if (a == u"@csv-as-kxd")
            a = notADoc;
    }
    const QString out = m_dir.filePath(u"kept.htm"_s);
    QVERIFY(writeFile(out, "old report"));
    // The output option goes last, so in the row "format without value" the word after --format is
    // -o. That must not pass as a format.
    const Run r = runCli(args + QStringList{u"-o"_s, out});
    QCOMPARE(r.status, status);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.startsWith("kestrix-cli report: "));
    // The old file has to survive whole, so the output must not be opened for writing before the
    // arguments and the source have proved good.
    QCOMPARE(readFile(out), QByteArray("old report"));

    // Nothing is written where the output cannot go.
    if (status == 2)
        return;
    const QString unreachable = m_dir.filePath(u"no/such/folder/out.htm"_s);
    // Source and format are valid here, so the missing folder is the only possible cause of status
    // 1. The program must not create the folder or the file.
    const Run r2 = runCli({m_doc, u"--format"_s, u"html"_s, u"-o"_s, unreachable});
    QCOMPARE(r2.status, 1);
    QVERIFY(!QFile::exists(unreachable));
}

QTEST_GUILESS_MAIN(TestReportCli)
#include "test_report_cli.moc"
