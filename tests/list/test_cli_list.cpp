// kestrix-cli list, end to end on a small map.

#include "fixture.h"

#include "document/docfile.h"
#include "model/ansi.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the command-line program as a child process and compares its exit status and standard
// output with a table of expected results. initTestCase writes the two source files once into
// m_dir; run_data names them by placeholders, and run puts the real paths in before it starts the
// program. Rows with status 0 have their output compared as a whole, while rows with another
// status only need some text on standard error, so their expected output stays empty.
class TestCliList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void run_data();
    void run();

private:
    // Removes the folder and the files in it when the test object goes, so the paths below hold
    // for the whole run.
    QTemporaryDir m_dir;
    QString m_csv, m_kxd;
};

void TestCliList::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Upper-case extension: still read as a CSV export (Windows-1251).
    m_csv = m_dir.filePath(u"map.CSV"_s);
    QFile csv(m_csv);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write(ToAnsi(FixtureCsv()));
    csv.close();

    // A document with two presets of the same name: the first one counts.
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(FixtureCsv());
    CQVMFilter alliances;
    alliances.m_strName = u"Союзы"_s;
    alliances.m_nMode = 1;
    alliances.m_nSort = 1;
    // The copy differs only in its mode, so taking the second preset would print the players'
    // columns, and the preset row, which expects (-)Количество, would fail.
    CQVMFilter other = alliances;
    other.m_nMode = 0;
    doc.m_map.m_vecPresets = {alliances, other};
    m_kxd = m_dir.filePath(u"doc.kxd"_s);
    QString message;
    QVERIFY2(SaveDocumentFile(doc, m_kxd, &message), qPrintable(message));
}

void TestCliList::run_data()
{
    QTest::addColumn<QStringList>("args"); // "CSV" and "KXD" stand for the fixture files
    // 1 is for a well-formed command whose source, preset or output file fails; 2 is for a command
    // line that is itself refused.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    const QString playersHead = u"№\tИмя\tСоты\tАльянс\t(-)Рейтинг\tБоевой рейтинг\n"_s;
    // Latin case is ignored: {bob} finds Bob, and [xyz] finds both Dave of xyz and Carol of XYZ.
    // Ratings 5001, 5000 and -5 give the order.
    QTest::newRow("players, token filter")
        << QStringList{u"list"_s, u"CSV"_s, u"--text"_s, u"{bob}[xyz]"_s} << 0
        << playersHead + u"1\tDave\t1.10.1\txyz\t5'001\t100.0000\n2\tBob\t1.2.3, 1.2.4\tABC\t5'000\t100.0000\n"
                         u"3\tCarol\t4.1.2, 4.3.1\tXYZ\t-5\t2.2500\n"_s;
    QTest::newRow("sorted by name, race 2")
        << QStringList{u"list"_s, u"--sort"_s, u"4"_s, u"--race"_s, u"2"_s, u"CSV"_s} << 0
        << u"№\t(-)Имя\tСоты\tАльянс\tРейтинг\tБоевой рейтинг\n1\tZed\t2.7.1, 4.15.6\tABC\t100\t1.0000\n"
           u"2\talice\t2.1.1\tABC\t4'999\t100.0000\n"_s;
    QTest::newRow("land, any 32-bit bound")
        << QStringList{u"list"_s, u"CSV"_s, u"--mode"_s, u"2"_s, u"--rating-from"_s, u"-2147483648"_s,
                       u"--complex-to"_s, u"2147483647"_s}
        << 0 << u"№\t1.xxx.1\t1.xxx.2\t1.xxx.3\t1.xxx.4\t1.xxx.5\t1.xxx.6\n1.2.x\t\t\tBob\tBob\t\t\n1.10.x\tDave\t\t\t\t\t\n"_s;
    // One complex with empty cells shown gives six rows; Bob's two cells repeat his whole row.
    QTest::newRow("expanded, complexes 2 to 2")
        << QStringList{u"list"_s, u"CSV"_s, u"--mode"_s, u"2"_s, u"--expand"_s, u"1"_s, u"--hide-empty"_s,
                       u"0"_s, u"--complex-from"_s, u"2"_s, u"--complex-to"_s, u"2"_s}
        << 0
        << u"Адрес\tИмя\tСоты\tАльянс\tРейтинг\tБоевой рейтинг\n1.2.1\t\t\t\t\t\n1.2.2\t\t\t\t\t\n"
           u"1.2.3\tBob\t1.2.3, 1.2.4\tABC\t5'000\t100.0000\n1.2.4\tBob\t1.2.3, 1.2.4\tABC\t5'000\t100.0000\n"
           u"1.2.5\t\t\t\t\t\n1.2.6\t\t\t\t\t\n"_s;
    // Mode and count order come from the preset, and the rating bound on the command line is added
    // to them: it drops XYZ, whose only member Carol has -5.
    QTest::newRow("preset from a document")
        << QStringList{u"list"_s, u"KXD"_s, u"--preset"_s, u"Союзы"_s, u"--rating-from"_s, u"5"_s} << 0
        << u"№\tИмя\t(-)Количество\tРейтинг\tБоевой рейтинг\n1\tABC\t4\t13'099\t208.0000\n"
           u"2\tОрда\t1\t1'000'000\t1.5000\n3\txyz\t1\t5'001\t100.0000\n"_s;
    QTest::newRow("no such preset") << QStringList{u"list"_s, u"KXD"_s, u"--preset"_s, u"none"_s} << 1
                                    << QString();
    QTest::newRow("missing source") << QStringList{u"list"_s, u"nothing.csv"_s} << 1 << QString();
    QTest::newRow("mode out of range") << QStringList{u"list"_s, u"CSV"_s, u"--mode"_s, u"6"_s} << 2
                                       << QString();
    QTest::newRow("group not a number") << QStringList{u"list"_s, u"CSV"_s, u"--group"_s, u"x"_s} << 2
                                        << QString();
    // One more than 2147483647, the largest signed 32-bit value, which the land row above accepts.
    QTest::newRow("bound beyond 32 bits")
        << QStringList{u"list"_s, u"CSV"_s, u"--combat-to"_s, u"2147483648"_s} << 2 << QString();
    QTest::newRow("value missing") << QStringList{u"list"_s, u"CSV"_s, u"--text"_s} << 2 << QString();
    QTest::newRow("unknown option") << QStringList{u"list"_s, u"CSV"_s, u"--colour"_s, u"1"_s} << 2
                                    << QString();
    QTest::newRow("no source") << QStringList{u"list"_s} << 2 << QString();
    // The expected text starts with the byte-order mark, ends its lines with CRLF and quotes the
    // cells field because it holds a comma.
    QTest::newRow("csv on standard output")
        << QStringList{u"list"_s, u"CSV"_s, u"--text"_s, u"{carol}"_s, u"--format"_s, u"csv"_s} << 0
        << u"\uFEFFnumber,name,cells,alliance,rating,combat\r\n1,Carol,\"4.1.2, 4.3.1\",XYZ,-5,2.25\r\n"_s;
    QTest::newRow("tsv by name: plain data")
        << QStringList{u"list"_s, u"CSV"_s, u"--text"_s, u"{bob}[xyz]"_s, u"--format"_s, u"tsv"_s} << 0
        << u"number\tname\tcells\talliance\trating\tcombat\n1\tDave\t1.10.1\txyz\t5001\t100\n"
           u"2\tBob\t1.2.3, 1.2.4\tABC\t5000\t100\n3\tCarol\t4.1.2, 4.3.1\tXYZ\t-5\t2.25\n"_s;
    QTest::newRow("xlsx needs a file") << QStringList{u"list"_s, u"CSV"_s, u"--format"_s, u"xlsx"_s} << 2
                                       << QString();
    QTest::newRow("unknown format") << QStringList{u"list"_s, u"CSV"_s, u"--format"_s, u"xls"_s} << 2
                                    << QString();
    QTest::newRow("output file cannot be written")
        << QStringList{u"list"_s, u"CSV"_s, u"-o"_s, u"/nonexistent-folder/list.tsv"_s} << 1 << QString();
}

void TestCliList::run()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    // The missing source is also placed in m_dir, so a nothing.csv in the working folder cannot
    // make that row succeed.
    for (QString &a : args) {
        if (a == u"CSV"_s)
            a = m_csv;
        else if (a == u"KXD"_s)
            a = m_kxd;
        else if (a == u"nothing.csv"_s)
            a = m_dir.filePath(a);
    }
    QProcess cli;
    cli.start(QStringLiteral(KX_CLI_PATH), args);
    // False on a timeout of one minute and also when the program could not be started.
    QVERIFY(cli.waitForFinished(60000));
    const QByteArray stderrText = cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), status);
    if (status == 0) {
        const QByteArray bytes = cli.readAllStandardOutput();
        // QString::fromUtf8 would drop a byte-order mark: compare it as the
        // character it is.
        QString text = QString::fromUtf8(bytes);
        if (bytes.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF)))
            text.prepend(QChar(0xFEFF));
        QCOMPARE(text, out);
    }
    else
        QVERIFY2(!stderrText.isEmpty(), "a failure says why");
}

QTEST_GUILESS_MAIN(TestCliList)
#include "test_cli_list.moc"
