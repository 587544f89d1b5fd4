// Totals per colour group, in the core and through kestrix-cli groups.

#include "document/docfile.h"
#include "document/document.h"
#include "list/grouptotals.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Ratings near the 32-bit limit (their sums need 64 bits); Cid's own token
// overrides his alliance's; Dan claims Ann's cell 1.1.1 (the first owner
// keeps it); Fay's cell has a token of its own; Eve has no alliance and a
// cell at position 10 that no land places.
QString TotalsCsv()
{
    // Fields used here: name second, cells fourth, alliance in brackets fifth, rating seventh,
    // combat rating eighth. Ann and Bob together reach 4'000'000'000, past the signed 32-bit limit
    // of 2'147'483'647.
    return u"1;Ann;;1.1.1,2.1.1;[Red];;2000000000;1.5\n"
           u"2;Bob;;1.1.2;[Red];;2000000000;2.25\n"
           u"3;Cid;;1.1.3,3.2.1;[Red];;2000000000;0.25\n"
           u"4;Dan;;1.1.1;[Blue];;10;1\n"
           u"5;Eve;;4.1.6,1.2.10;[];;-5;0.5\n"
           u"6;Fay;;2.1.2;[Blue];;7;0\n"_s;
}

// The index is the group number less one. Both the core tests and the saved fixture use these
// tokens, so a change here also changes kTsv.
void TagGroups(CKestrixDoc &doc)
{
    doc.m_strGroupMembers[0] = u"{Nobody}"_s;          // 1: names no item
    // The words around [Blue] must be skipped: only the bracketed token counts.
    doc.m_strGroupMembers[2] = u"our friends: [Blue]!"_s; // 3
    // The cell token moves only the cell 2.1.2 to group 5; its owner Fay still counts as a player
    // of group 3.
    doc.m_strGroupMembers[4] = u"{Cid}<2.1.2>"_s;     // 5
    doc.m_strGroupMembers[7] = u"[Red]"_s;            // 8
}

// Group 3 has Dan and Fay: rating 10 + 7 = 17, but no cells, since Ann keeps 1.1.1 and 2.1.2 has
// its own token. Group 5 has Cid's two cells plus 2.1.2. Group 8 has Ann and Bob with three cells
// and 1.5 + 2.25 = 3.75. Eve closes the table with 4.1.6 only. Groups stand in rising order, with
// the ungrouped row last.
const QString kTsv = u"group\tplayers\talliances\tcells_land1\tcells_land2\tcells_land3\tcells_land4\trating\tcombat\n"
                     u"Зеленый\t2\t1\t0\t0\t0\t0\t17\t1\n"
                     u"Голубой\t1\t0\t1\t1\t1\t0\t2000000000\t0.25\n"
                     u"Красный\t2\t1\t2\t1\t0\t0\t4000000000\t3.75\n"
                     u"Без группы\t1\t0\t0\t0\t0\t1\t-5\t0.5\n"_s;

} // namespace

// The core tests compute totals from documents built in memory; cli runs the program on the
// document initTestCase saved, and cliNumbersReadBack compares the two ways.
class TestGroupTotals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void totals();
    void emptyMap();
    void namesakes();
    void cli_data();
    void cli();
    void cliNumbersReadBack();

private:
    QTemporaryDir m_dir;
    QString m_kxd;
};

void TestGroupTotals::initTestCase()
{
    QVERIFY(m_dir.isValid());
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(TotalsCsv());
    TagGroups(doc);
    m_kxd = m_dir.filePath(u"groups.kxd"_s);
    QString message;
    QVERIFY2(SaveDocumentFile(doc, m_kxd, &message), qPrintable(message));
}

void TestGroupTotals::totals()
{
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(TotalsCsv());
    TagGroups(doc);
    const auto rows = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers);
    QCOMPARE(rows.size(), size_t(4));
    QCOMPARE(rows[2].group, 8);
    QCOMPARE(rows[2].rating, qint64(4'000'000'000));
    // Compared as lists of lines, so a mismatch is reported by its line.
    QCOMPARE(TotalsTsv(rows).split(u'\n'), kTsv.split(u'\n'));
}

void TestGroupTotals::emptyMap()
{
    CKestrixDoc doc;
    TagGroups(doc);
    const auto rows = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers);
    // Tokens alone make no rows; the row for no group stays even when it is empty.
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].group, 0);
    QVERIFY(rows[0].IsEmpty());
}

void TestGroupTotals::namesakes()
{
    // Two players of one name: each counts in his own alliance's group, but
    // both cells are the first one's, as the lookup by name finds him.
    CKestrixDoc doc;
    // Group 3 gets one player with rating 10 but the cells 1.5.1 and 1.5.2; group 8 gets the other
    // Gus and Ivo, 20 + 1 = 21, and only the cell 1.6.1.
    doc.m_map.ImportCsvText(u"1;Gus;;1.5.1;[Blue];;10;0\n2;Gus;;1.5.2;[Red];;20;0\n3;Ivo;;1.6.1;[Red];;1;0\n"_s);
    TagGroups(doc);
    const auto rows = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers);
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0].group, 3);
    QCOMPARE(rows[0].players, qint64(1));
    QCOMPARE(rows[0].rating, qint64(10));
    QCOMPARE(rows[0].cells[0], qint64(2));
    QCOMPARE(rows[1].group, 8);
    QCOMPARE(rows[1].players, qint64(2));
    QCOMPARE(rows[1].rating, qint64(21));
    QCOMPARE(rows[1].cells[0], qint64(1));
    QVERIFY(rows[2].IsEmpty());
}

void TestGroupTotals::cli_data()
{
    QTest::addColumn<QStringList>("args"); // "KXD" stands for the fixture document
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::newRow("tsv by default") << QStringList{u"KXD"_s} << 0 << kTsv;
    QTest::newRow("tsv") << QStringList{u"--format"_s, u"tsv"_s, u"KXD"_s} << 0 << kTsv;
    // An empty expected text with status 0 sends cli to its HTML checks.
    QTest::newRow("html") << QStringList{u"KXD"_s, u"--format"_s, u"html"_s} << 0 << QString();
    QTest::newRow("bad format") << QStringList{u"KXD"_s, u"--format"_s, u"csv"_s} << 2 << QString();
    QTest::newRow("format without value") << QStringList{u"KXD"_s, u"--format"_s} << 2 << QString();
    QTest::newRow("unknown option") << QStringList{u"KXD"_s, u"--land"_s, u"1"_s} << 2 << QString();
    QTest::newRow("two sources") << QStringList{u"KXD"_s, u"KXD"_s} << 2 << QString();
    QTest::newRow("no source") << QStringList{} << 2 << QString();
    QTest::newRow("missing file") << QStringList{u"nothing.kxd"_s} << 1 << QString();
}

void TestGroupTotals::cli()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    for (QString &a : args)
        a = a == u"KXD"_s ? m_kxd : a == u"nothing.kxd"_s ? m_dir.filePath(a) : a;
    QProcess cli;
    cli.start(QStringLiteral(KX_CLI_PATH), QStringList{u"groups"_s} + args);
    QVERIFY(cli.waitForFinished(60000));
    const QByteArray stderrText = cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), status);
    if (status != 0) {
        QVERIFY2(!stderrText.isEmpty(), "a failure says why");
        return;
    }
    const QString text = QString::fromUtf8(cli.readAllStandardOutput());
    if (!out.isEmpty()) {
        QCOMPARE(text.split(u'\n'), out.split(u'\n'));
        return;
    }
    // HTML: the red group in its own colours, its 64-bit rating sum.
    QVERIFY(text.startsWith(u"<!DOCTYPE html>"_s));
    QVERIFY(text.contains(u"<td style=\"color:#ffffff;background:#ff0000\">Красный</td>"_s));
    QVERIFY(text.contains(u"4'000'000'000"_s));
    // Group 1, whose only token names nobody, must leave no row.
    QVERIFY(!text.contains(u"Черный"_s));
}

void TestGroupTotals::cliNumbersReadBack()
{
    // The file of -o read back as a spreadsheet would: every count and sum a
    // plain number equal to the totals, combat ratings to four decimals.
    CKestrixDoc doc;
    // Five decimals make the rounding visible: group 8 sums to 1234570.87341, which has to read
    // back as 1234570.8734.
    doc.m_map.ImportCsvText(TotalsCsv() + u"7;Gil;;3.9.9;[Red];;7;1234567.12341\n"_s);
    TagGroups(doc);
    const QString kxd = m_dir.filePath(u"numbers.kxd"_s);
    QString message;
    QVERIFY2(SaveDocumentFile(doc, kxd, &message), qPrintable(message));
    const auto totals = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers);
    const QString path = m_dir.filePath(u"groups.tsv"_s);
    QProcess cli;
    cli.start(QStringLiteral(KX_CLI_PATH), QStringList{u"groups"_s, kxd, u"-o"_s, path});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(cli.readAllStandardOutput(), QByteArray());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // The text ends with a newline, so split leaves one empty part to take off before the lines
    // are counted: a heading and one line per total.
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.size(), qsizetype(totals.size() + 1));
    QCOMPARE(lines[0].split(u'\t').value(7), u"rating"_s);
    for (size_t i = 0; i < totals.size(); ++i) {
        const QStringList cells = lines[qsizetype(i + 1)].split(u'\t');
        QCOMPARE(cells.size(), qsizetype(TotalsColumn::Count));
        QCOMPARE(cells[0], TotalsGroupName(totals[i].group));
        // A failed conversion returns 0, which could equal a real count, so ok is checked after
        // each comparison. A separator such as in 4'000'000'000 would fail it.
        bool ok = false;
        QCOMPARE(cells[1].toLongLong(&ok), totals[i].players);
        QVERIFY(ok);
        QCOMPARE(cells[2].toLongLong(&ok), totals[i].alliances);
        QVERIFY(ok);
        for (int land = 0; land < 4; ++land) {
            QCOMPARE(cells[3 + land].toLongLong(&ok), totals[i].cells[size_t(land)]);
            QVERIFY(ok);
        }
        QCOMPARE(cells[7].toLongLong(&ok), totals[i].rating);
        QVERIFY2(ok, qPrintable(cells[7]));
        QCOMPARE(cells[8].toDouble(&ok), std::round(totals[i].combatRating * 10000) / 10000);
        QVERIFY2(ok, qPrintable(cells[8]));
        // No trailing zeros after a point: 3.75 and 100 pass, 3.7500 and a bare trailing point do
        // not.
        QVERIFY2(!cells[8].endsWith(u'.') && !(cells[8].contains(u'.') && cells[8].endsWith(u'0')),
                 qPrintable(cells[8]));
    }
}

QTEST_GUILESS_MAIN(TestGroupTotals)
#include "test_grouptotals.moc"
