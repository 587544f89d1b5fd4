// kestrix-cli diff, end to end: two map exports in every status, a name held
// twice, a document as one side, the view options and the usage errors.

#include "document/docfile.h"
#include "document/document.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

static const QString kData = QStringLiteral(KX_TEST_DATA "/history/");

class TestCliDiff : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void run_data();
    void run();
    void html();

private:
    struct Result
    {
        int status;
        QString out, err;
    };
    Result cli(QStringList args)
    {
        for (QString &a : args)
            a.replace(u"%D"_s, kData).replace(u"%T"_s, m_dir.path());
        QProcess p;
        p.start(QStringLiteral(KESTRIX_CLI), args);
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
    doc.m_strGroupMembers[4] = u"[Red]{Иван}"_s;
    QVERIFY2(SaveDocumentFile(doc, m_dir.filePath(u"new.kxd"_s), &error), qPrintable(error));
}

void TestCliDiff::run_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a file in the fixture folder, or the text itself
    QTest::addColumn<QString>("err");

    QTest::newRow("csv against csv") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s} << 0
                                     << u"@expected.tsv"_s << QString();
    QTest::newRow("csv against document, explicit tsv")
        << QStringList{u"diff"_s, u"--format"_s, u"tsv"_s, u"%D/old.csv"_s, u"%T/new.kxd"_s} << 0
        << u"@expected.tsv"_s << QString();
    const QString head = u"name\tstatus\talliance_old\talliance_new\trating_old\trating_new\trating_change\t"
                         u"combat_old\tcombat_new\tcells_gained\tcells_lost\n"_s;
    QTest::newRow("text filter") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s, u"--text"_s, u"fox"_s}
                                 << 0 << head + u"Foxtrot\tnew\t\tNew\t\t400\t400\t\t4.0000\t1.7.7\t\n"_s << QString();
    QTest::newRow("group of the document")
        << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%T/new.kxd"_s, u"--group"_s, u"5"_s} << 0
        << head + u"Alpha\tchanged\tRed\tRed\t1000\t1500\t500\t10.5000\t10.5000\t\t\n"
                  u"Иван\tchanged\tBlue\tBlue\t50\t40\t-10\t0.5000\t0.5000\t\t\n"_s
        << QString();
    QTest::newRow("alliances") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s, u"--mode"_s, u"1"_s}
                               << 0 << u"@expected-alliances.tsv"_s << QString();
    QTest::newRow("same map") << QStringList{u"diff"_s, u"%D/new.csv"_s, u"%D/new.csv"_s} << 0 << head << QString();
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

QTEST_GUILESS_MAIN(TestCliDiff)
#include "test_cli_diff.moc"
