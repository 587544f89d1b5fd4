// kestrix-cli import and convert, end to end: status, stderr, output bytes.

#include "document/docfile.h"
#include "document/document.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

static const QString kData = QStringLiteral(KX_TEST_DATA "/document/");
static const QByteArray kOldOutput = "an output file from before\n";

static QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TestCliImport : public QObject
{
    Q_OBJECT
private slots:
    void run_data();
    void run();
    void timesOfTheDocument();

private:
    struct Result
    {
        int status;
        QByteArray err;
    };
    Result cli(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(KESTRIX_CLI), args);
        if (!p.waitForFinished(60000))
            return {-1, "did not finish"};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
    }
};

void TestCliImport::run_data()
{
    QTest::addColumn<QStringList>("args"); // %D = fixture folder, %O = the output file
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected"); // fixture the output must equal; empty: the old output stays
    QTest::addColumn<QString>("err");      // text the one stderr line must contain

    const QString time = u"01.02.2024 10:20:30"_s;
    QTest::newRow("import")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--map-time"_s, time} << 0
        << u"import/expected.kxd"_s << QString();
    QTest::newRow("import, options first")
        << QStringList{u"import"_s, u"--map-time"_s, time, u"-o"_s, u"%O"_s, u"%D/import/map.csv"_s} << 0
        << u"import/expected.kxd"_s << QString();
    for (int v = 2; v <= 5; ++v)
        QTest::addRow("convert version %d", v)
            << QStringList{u"convert"_s, u"%D/v%1.kxd"_s.arg(v), u"-o"_s, u"%O"_s} << 0
            << u"v%1-saved.kxd"_s.arg(v) << QString();

    QTest::newRow("import, missing map") << QStringList{u"import"_s, u"%D/missing.csv"_s, u"-o"_s, u"%O"_s} << 1
                                         << QString() << u"missing.csv"_s;
    QTest::newRow("import, a folder as map") << QStringList{u"import"_s, u"%D"_s, u"-o"_s, u"%O"_s} << 1
                                             << QString() << QString();
    QTest::newRow("import, output folder missing")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O.d/x/doc.kxd"_s} << 1 << QString()
        << u"doc.kxd"_s;
    QTest::newRow("convert, version 6") << QStringList{u"convert"_s, u"%D/v6.kxd"_s, u"-o"_s, u"%O"_s} << 1
                                        << QString() << u"Ошибка загрузки файла: версия файла 6, текущая версия 5!"_s;
    QTest::newRow("convert, truncated") << QStringList{u"convert"_s, u"%D/truncated.kxd"_s, u"-o"_s, u"%O"_s} << 1
                                        << QString() << u"Unexpected file format."_s;
    QTest::newRow("convert, a map export") << QStringList{u"convert"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s}
                                           << 1 << QString() << QString();
    QTest::newRow("convert, missing input") << QStringList{u"convert"_s, u"%D/missing.kxd"_s, u"-o"_s, u"%O"_s}
                                            << 1 << QString() << u"missing.kxd"_s;

    QTest::newRow("import, no output") << QStringList{u"import"_s, u"%D/import/map.csv"_s} << 2 << QString()
                                       << u"-o"_s;
    QTest::newRow("import, no map") << QStringList{u"import"_s, u"-o"_s, u"%O"_s} << 2 << QString() << QString();
    QTest::newRow("import, -o without a value") << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s} << 2
                                                << QString() << u"-o"_s;
    QTest::newRow("import, two maps")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s} << 2
        << QString() << QString();
    QTest::newRow("import, unknown option")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--fast"_s} << 2 << QString()
        << u"--fast"_s;
    QTest::newRow("import, no such day")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--map-time"_s,
                       u"30.02.2024 10:20:30"_s}
        << 2 << QString() << u"30.02.2024"_s;
    QTest::newRow("import, other time format")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--map-time"_s,
                       u"2024-02-01 10:20:30"_s}
        << 2 << QString() << QString();
    QTest::newRow("import, hour 24")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--map-time"_s,
                       u"01.02.2024 24:00:00"_s}
        << 2 << QString() << QString();
    QTest::newRow("convert, no output") << QStringList{u"convert"_s, u"%D/v5.kxd"_s} << 2 << QString() << u"-o"_s;
    QTest::newRow("convert, no input") << QStringList{u"convert"_s} << 2 << QString() << QString();
}

void TestCliImport::run()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, expected);
    QFETCH(QString, err);

    QTemporaryDir dir;
    const QString out = dir.filePath(u"out.kxd"_s);
    {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kOldOutput);
    }
    for (QString &a : args)
        a.replace(u"%D/"_s, kData).replace(u"%D"_s, kData).replace(u"%O"_s, out);

    const Result r = cli(args);
    QCOMPARE(r.status, status);
    if (status == 0) {
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QCOMPARE(readFile(out), readFile(kData + expected));
    } else {
        const QString line = QString::fromUtf8(r.err);
        QCOMPARE(line.count(u'\n'), 1);
        QVERIFY(line.endsWith(u'\n'));
        QVERIFY2(line.contains(err), qPrintable(line));
        QCOMPARE(readFile(out), kOldOutput); // left as it was
    }
    // Nothing else is written beside the output.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"out.kxd"_s});
}

void TestCliImport::timesOfTheDocument()
{
    // Without --map-time the map time is now; a version-1 file takes the
    // moment of opening. Everything else is the fixture's.
    QTemporaryDir dir;
    const QString out = dir.filePath(u"out.kxd"_s);
    struct Case
    {
        QStringList args;
        QString expected;
    };
    const QList<Case> cases{
        {{u"import"_s, kData + u"import/map.csv"_s, u"-o"_s, out}, u"import/expected.kxd"_s},
        {{u"convert"_s, kData + u"v1.kxd"_s, u"-o"_s, out}, u"v1-saved.kxd"_s},
    };
    for (const Case &c : cases) {
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Result r = cli(c.args);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QCOMPARE(r.status, 0);
        CKestrixDoc written;
        CKestrixDoc expected;
        QString message;
        QVERIFY(OpenDocumentFile(written, out, &message));
        QVERIFY(OpenDocumentFile(expected, kData + c.expected, &message));
        int f[6];
        QVERIFY(written.m_dtMapTime.GetFields(f));
        const QDateTime mapTime(QDate(f[0], f[1], f[2]), QTime(f[3], f[4], f[5]));
        QVERIFY2(before <= mapTime && mapTime <= after, qPrintable(written.m_dtMapTime.Format()));
        written.m_dtMapTime = expected.m_dtMapTime;
        QCOMPARE(SerializeDocument(written), readFile(kData + c.expected));
    }
}

QTEST_GUILESS_MAIN(TestCliImport)
#include "test_cli_import.moc"
