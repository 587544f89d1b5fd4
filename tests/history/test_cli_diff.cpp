// kestrix-cli diff, end to end: two map exports in every status, a name held
// twice, a document as one side, the view options and the usage errors.

#include "document/docfile.h"
#include "document/document.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The macro must be a string literal, as it is joined to the next one at compile time. File names
// are appended directly, hence the closing slash.
static const QString kData = QStringLiteral(KX_TEST_DATA "/history/");

class TestCliDiff : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void run_data();
    void run();
    void html();
    void ratingsAtTheirEdges_data();
    void ratingsAtTheirEdges();

private:
    // A status of -1 stands for a crash, a failed start or a timeout, so it cannot pass for the 0,
    // 1 or 2 the rows expect.
    struct Result
    {
        int status;
        QString out, err;
    };
    // Runs the built program with %D replaced by the fixture folder and %T by the temporary one,
    // so that data rows can name files in either. The list is taken by value because it is changed
    // here.
    Result cli(QStringList args)
    {
        for (QString &a : args)
            a.replace(u"%D"_s, kData).replace(u"%T"_s, m_dir.path());
        QProcess p;
        p.start(QStringLiteral(KESTRIX_CLI), args);
        // Also false when the program could not be started, so a wrong path ends up here as well.
        if (!p.waitForFinished(60000))
            return {-1, {}, u"did not finish"_s};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    QTemporaryDir m_dir;
};

void TestCliDiff::initTestCase()
{
    // The new map as a document with a colour group, for the group filter.
    CKestrixDoc doc;
    QString error;
    QVERIFY2(doc.LoadMapFromCsvFile(kData + u"new.csv"_s, &error), qPrintable(error));
    // Index 4 is the group that the command line calls 5. It names an alliance in square brackets
    // and a player in braces, so the group filter has to match both kinds.
    doc.m_strGroupMembers[4] = u"[Red]{Иван}"_s;
    // The document holds the same map as new.csv, which is why both are expected to give the same
    // expected.tsv.
    QVERIFY2(SaveDocumentFile(doc, m_dir.filePath(u"new.kxd"_s), &error), qPrintable(error));
}

void TestCliDiff::run_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a file in the fixture folder, or the text itself
    // Some text that stderr must contain; an empty one matches whatever was printed.
    QTest::addColumn<QString>("err");

    QTest::newRow("csv against csv") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s} << 0
                                     << u"@expected.tsv"_s << QString();
    QTest::newRow("csv against document, explicit tsv")
        << QStringList{u"diff"_s, u"--format"_s, u"tsv"_s, u"%D/old.csv"_s, u"%T/new.kxd"_s} << 0
        << u"@expected.tsv"_s << QString();
    const QString head = u"name\tstatus\talliance_old\talliance_new\trating_old\trating_new\trating_change\t"
                         u"combat_old\tcombat_new\tcells_gained\tcells_lost\n"_s;
    // The filter ignores case: fox finds Foxtrot. For a new player the old columns stay empty and
    // the change is the whole rating, 400.
    QTest::newRow("text filter") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s, u"--text"_s, u"fox"_s}
                                 << 0 << head + u"Foxtrot\tnew\t\tNew\t\t400\t400\t\t4.0000\t1.7.7\t\n"_s << QString();
    // Alpha comes in through the alliance Red, Иван by name although he is in Blue. The changes
    // are 1500 - 1000 = 500 and 40 - 50 = -10.
    QTest::newRow("group of the document")
        << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%T/new.kxd"_s, u"--group"_s, u"5"_s} << 0
        << head + u"Alpha\tchanged\tRed\tRed\t1000\t1500\t500\t10.5000\t10.5000\t\t\n"
                  u"Иван\tchanged\tBlue\tBlue\t50\t40\t-10\t0.5000\t0.5000\t\t\n"_s
        << QString();
    QTest::newRow("alliances") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s, u"--mode"_s, u"1"_s}
                               << 0 << u"@expected-alliances.tsv"_s << QString();
    // No differences is a success: status 0 and the header line alone.
    QTest::newRow("same map") << QStringList{u"diff"_s, u"%D/new.csv"_s, u"%D/new.csv"_s} << 0 << head << QString();
    // Usage errors end with status 2, a map that cannot be read with 1; in both cases stdout must
    // stay empty.
    QTest::newRow("one map") << QStringList{u"diff"_s, u"%D/old.csv"_s} << 2 << QString() << u"OLD and NEW"_s;
    QTest::newRow("bad format") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s, u"--format"_s, u"pdf"_s}
                                << 2 << QString() << u"tsv or html"_s;
    QTest::newRow("land mode") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s, u"--mode"_s, u"3"_s} << 2
                               << QString() << u"--mode"_s;
    QTest::newRow("missing map") << QStringList{u"diff"_s, u"%D/missing.csv"_s, u"%D/new.csv"_s} << 1 << QString()
                                 << u"missing.csv"_s;
    QTest::newRow("broken document") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/old.csv.kxd"_s} << 1
                                     << QString() << u"old.csv.kxd"_s;
}

void TestCliDiff::run()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Result r = cli(args);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QCOMPARE(r.status, status);
    if (out.startsWith(u'@')) {
        QFile expected(kData + out.mid(1));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        // From here a row with a file and a row with literal text are compared alike, byte order
        // of rows and header included.
        out = QString::fromUtf8(expected.readAll());
    }
    QCOMPARE(r.out, out);
}

void TestCliDiff::html()
{
    const Result r = cli({u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s, u"--format"_s, u"html"_s});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith(u"<!DOCTYPE html>"_s));
    QVERIFY(r.out.contains(u"<th>Имя</th>"_s));
    // Six changed players, each one row, in the order of the TSV.
    QCOMPARE(r.out.count(u"<tr><td>"_s), 6);
    QVERIFY(r.out.indexOf(u"<td>Alpha</td>"_s) < r.out.indexOf(u"<td>Echo</td>"_s));
    QVERIFY(r.out.contains(u"<td>Иван</td>"_s));
}

void TestCliDiff::ratingsAtTheirEdges_data()
{
    QTest::addColumn<QByteArray>("oldCsv");
    QTest::addColumn<QByteArray>("newCsv");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("rows"); // after the header line
    // Combat ratings: a row when the printed four decimals differ, none when
    // they are equal, whatever the size of the value.
    QTest::newRow("combat 0.00035 to 0.0004 prints 0.0003 to 0.0004")
        << QByteArray("1;c;;;[Q];;1;0.00035\n") << QByteArray("1;c;;;[Q];;1;0.0004\n") << QStringList()
        << u"c\tchanged\tQ\tQ\t1\t1\t0\t0.0003\t0.0004\t\t\n"_s;
    // Both print as 99.9999, so no row is expected; comparing the numbers themselves would see a
    // difference of 0.00005 and report one.
    QTest::newRow("combat 99.99995 to 99.9999 prints the same")
        << QByteArray("1;c;;;[Q];;1;99.99995\n") << QByteArray("1;c;;;[Q];;1;99.9999\n") << QStringList() << QString();
    // Scaled to four decimals, 1e15 becomes 1e19, more than a signed 64-bit integer holds (about
    // 9.22e18), so a comparison through scaled integers would break here.
    QTest::newRow("combat 1e15 to 2e15")
        << QByteArray("1;c;;;[Q];;1;1e15\n") << QByteArray("1;c;;;[Q];;1;2e15\n") << QStringList()
        << u"c\tchanged\tQ\tQ\t1\t1\t0\t1000000000000000.0000\t2000000000000000.0000\t\t\n"_s;
    // Alliance sums in 64 bits: 2147483647 + 1 is 2147483648, a gain of 1,
    // sorted after a gain of 100.
    const QByteArray oldAlliances = "1;a;;;[Big];;2147483647;1\n1;x;;;[Small];;5;1\n";
    // Player b adds 1 to Big's rating and nothing to its combat value, so the members go from 1 to
    // 2 while combat stays 1.0000. Small goes from 5 to 105.
    const QByteArray newAlliances = "1;a;;;[Big];;2147483647;1\n1;b;;;[Big];;1;0\n1;x;;;[Small];;105;1\n";
    QTest::newRow("alliance sum past 2^31")
        << oldAlliances << newAlliances << QStringList{u"--mode"_s, u"1"_s}
        << u"Small\tchanged\t1\t1\t5\t105\t100\t1.0000\t1.0000\n"
           u"Big\tchanged\t1\t2\t2147483647\t2147483648\t1\t1.0000\t1.0000\n"_s;
    // Small, at 105, falls below the limit. In 32 bits Big's new sum would wrap to -2147483648,
    // below it too.
    QTest::newRow("rating filter on the 64-bit sum")
        << oldAlliances << newAlliances << QStringList{u"--mode"_s, u"1"_s, u"--rating-from"_s, u"2147483"_s}
        << u"Big\tchanged\t1\t2\t2147483647\t2147483648\t1\t1.0000\t1.0000\n"_s;
}

void TestCliDiff::ratingsAtTheirEdges()
{
    QFETCH(QByteArray, oldCsv);
    QFETCH(QByteArray, newCsv);
    QFETCH(QStringList, options);
    QFETCH(QString, rows);
    for (const auto &[name, bytes] : {std::pair{u"edge-old.csv"_s, oldCsv}, std::pair{u"edge-new.csv"_s, newCsv}}) {
        // Truncation matters because each data row reuses the same two names, and a longer earlier
        // file would leave its tail. The file closes at the end of each pass, so the bytes are on
        // disk before the program runs.
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    const Result r = cli(QStringList{u"diff"_s, u"%T/edge-old.csv"_s, u"%T/edge-new.csv"_s} + options);
    QVERIFY2(r.status == 0, qPrintable(r.err));
    // Drops the header line. Output of the header alone leaves an empty string, which is what a
    // row expecting no differences compares with.
    QCOMPARE(r.out.section(u'\n', 1), rows);
}

QTEST_GUILESS_MAIN(TestCliDiff)
#include "test_cli_diff.moc"
