// -o FILE on the commands that print tables (diff, groups, history list,
// player and worlds): the file holds what standard output would, nothing
// is printed, and a target that cannot be written fails without a trace.
// No command writes over the history of maps or its companion files, and
// a full standard output is said once.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

static const QString kData = QStringLiteral(KX_TEST_DATA "/history/");

class TestCliOutput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void toFile_data();
    void toFile();
    void historyIsNeverAnOutput_data();
    void historyIsNeverAnOutput();
    void fullStandardOutputSaidOnce_data();
    void fullStandardOutputSaidOnce();
    void formulaTextsInTables_data();
    void formulaTextsInTables();

private:
    struct Result
    {
        int status;
        QByteArray out;
        QString err;
    };
    Result cli(QStringList args, const QString &workingDir = QString(), const QString &stdoutFile = QString())
    {
        for (QString &a : args)
            a.replace(u"%D"_s, kData).replace(u"%F"_s, m_dir.filePath(u"formulas.csv"_s));
        QProcess p;
        if (!workingDir.isEmpty())
            p.setWorkingDirectory(workingDir);
        if (!stdoutFile.isEmpty())
            p.setStandardOutputFile(stdoutFile);
        p.start(QStringLiteral(KESTRIX_CLI), QStringList{u"--history"_s, m_history} + args);
        if (!p.waitForFinished(60000))
            return {-1, {}, u"did not finish"_s};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QTemporaryDir m_dir;
    QString m_history;
    QString m_document; // a document of the new map, beside the history
};

void TestCliOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_history = m_dir.filePath(u"history.sqlite"_s);
    for (const char *map : {"old.csv", "new.csv"}) {
        const Result r = cli({u"history"_s, u"add"_s, kData + QLatin1StringView(map), u"--world"_s, u"w"_s});
        QVERIFY2(r.status == 0, qPrintable(r.err));
    }
    m_document = m_dir.filePath(u"new.kxd"_s);
    const Result r = cli({u"import"_s, u"%D/new.csv"_s, u"-o"_s, m_document});
    QVERIFY2(r.status == 0, qPrintable(r.err));
}

void TestCliOutput::toFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("starts"); // the first bytes of the table
    QTest::newRow("diff") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s} << QByteArray("name\tstatus\t");
    QTest::newRow("diff html") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s, u"--format"_s, u"html"_s}
                               << QByteArray("<!DOCTYPE html>");
    QTest::newRow("groups") << QStringList{u"groups"_s, u"%D/new.csv"_s} << QByteArray("group\t");
    QTest::newRow("groups html") << QStringList{u"groups"_s, u"%D/new.csv"_s, u"--format"_s, u"html"_s}
                                 << QByteArray("<!DOCTYPE html>");
    QTest::newRow("history list") << QStringList{u"history"_s, u"list"_s} << QByteArray("time\tplayers\t");
    QTest::newRow("history player") << QStringList{u"history"_s, u"player"_s, u"Alpha"_s, u"--world"_s, u"w"_s}
                                    << QByteArray("time\trating\t");
    QTest::newRow("history worlds") << QStringList{u"history"_s, u"worlds"_s} << QByteArray("world\tsnapshots\t");
}

void TestCliOutput::toFile()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, starts);
    const Result printed = cli(args);
    QVERIFY2(printed.status == 0, qPrintable(printed.err));
    QVERIFY2(printed.out.startsWith(starts), printed.out.left(200).constData());
    QVERIFY(printed.out.count('\n') >= 2); // titles and rows

    // -o: the same bytes in the file, nothing on standard output. An old
    // file there is replaced.
    QTemporaryDir out;
    const QString path = out.filePath(u"table.out"_s);
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older and longer file than any table here could be, to be replaced whole\n"
              "an older and longer file than any table here could be, to be replaced whole\n");
    old.close();
    Result r = cli(args + QStringList{u"-o"_s, path});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(r.out, QByteArray());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), printed.out);
    written.close();

    // A folder cannot be replaced: exit 1, a message naming it, and nothing
    // left beside it or in it.
    const QString folder = out.filePath(u"folder"_s);
    QVERIFY(QDir().mkdir(folder));
    const QStringList before = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    r = cli(args + QStringList{u"-o"_s, folder});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.contains(folder), qPrintable(r.err));
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // -o without a file is a usage error.
    r = cli(args + QStringList{u"-o"_s});
    QCOMPARE(r.status, 2);
    QVERIFY(!r.err.isEmpty());
}

void TestCliOutput::historyIsNeverAnOutput_data()
{
    // %O = the output; %K = a document; the target is the history itself,
    // one of its companions (there or not yet), or another name of it.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("target");
    const QList<QPair<const char *, QStringList>> commands{
        {"list tsv", {u"list"_s, u"%D/new.csv"_s, u"--format"_s, u"tsv"_s, u"-o"_s, u"%O"_s}},
        {"list csv", {u"list"_s, u"%D/new.csv"_s, u"--format"_s, u"csv"_s, u"-o"_s, u"%O"_s}},
        {"list xlsx", {u"list"_s, u"%D/new.csv"_s, u"--format"_s, u"xlsx"_s, u"-o"_s, u"%O"_s}},
        {"list text", {u"list"_s, u"%D/new.csv"_s, u"-o"_s, u"%O"_s}},
        {"report", {u"report"_s, u"%K"_s, u"--format"_s, u"text"_s, u"-o"_s, u"%O"_s}},
        {"convert", {u"convert"_s, u"%K"_s, u"-o"_s, u"%O"_s}},
        {"import", {u"import"_s, u"%D/old.csv"_s, u"-o"_s, u"%O"_s}},
        {"diff", {u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s, u"-o"_s, u"%O"_s}},
        {"groups", {u"groups"_s, u"%D/new.csv"_s, u"-o"_s, u"%O"_s}},
        {"history list", {u"history"_s, u"list"_s, u"-o"_s, u"%O"_s}},
        {"history player", {u"history"_s, u"player"_s, u"Alpha"_s, u"-o"_s, u"%O"_s}},
        {"history worlds", {u"history"_s, u"worlds"_s, u"-o"_s, u"%O"_s}},
        {"map", {u"map"_s, u"%K"_s, u"--land"_s, u"1"_s, u"-o"_s, u"%O"_s}},
    };
    for (const auto &[name, args] : commands)
        QTest::addRow("%s onto the history", name) << args << u"history"_s;
    for (const char *target : {"-wal", "-shm", "-journal", "-lock", "link", "hard link", "relative", "stdout"}) {
        QTest::addRow("list csv onto %s", target) << commands[1].second << QString::fromLatin1(target);
        QTest::addRow("import onto %s", target) << commands[6].second << QString::fromLatin1(target);
    }
}

void TestCliOutput::historyIsNeverAnOutput()
{
    QFETCH(QStringList, args);
    QFETCH(QString, target);
    // A copy of the history of two snapshots for each case.
    QTemporaryDir own;
    const QString history = own.filePath(u"history.sqlite"_s);
    QVERIFY(QFile::copy(m_history, history));
    QVERIFY(QFile::copy(m_history + u"-lock"_s, history + u"-lock"_s));
    auto listed = [&history] {
        QProcess p;
        p.start(QStringLiteral(KESTRIX_CLI), {u"--history"_s, history, u"history"_s, u"list"_s});
        p.waitForFinished(60000);
        return p.exitCode() == 0 && p.readAllStandardError().isEmpty() ? p.readAllStandardOutput() : QByteArray();
    };
    const QByteArray snapshots = listed();
    QCOMPARE(snapshots.count('\n'), 3);

    QTemporaryDir other;
    QString output = history;
    QString workingDir;
    QString redirect;
    if (target.startsWith(u'-')) {
        output = history + target;
    } else if (target == u"link") {
        output = other.filePath(u"table.out"_s);
        QVERIFY(QFile::link(history, output));
    } else if (target == u"hard link") {
        output = other.filePath(u"table.out"_s);
        QVERIFY(::link(QFile::encodeName(history).constData(), QFile::encodeName(output).constData()) == 0);
    } else if (target == u"relative") {
        workingDir = own.path();
        output = QFileInfo(history).fileName();
    } else if (target == u"stdout") {
        // Standard output opened on the history (a careless redirect) and
        // named as the output.
        output = u"/dev/stdout"_s;
        redirect = history;
    }
    auto entries = [&own] {
        return QDir(own.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList entriesBefore = entries();
    auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const QByteArray historyBytes = bytes(history);
    const QByteArray lockBytes = bytes(history + u"-lock"_s);

    for (QString &a : args)
        a.replace(u"%O"_s, output).replace(u"%K"_s, m_document).replace(u"%D"_s, kData);
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    if (!redirect.isEmpty())
        p.setStandardOutputFile(redirect, QIODevice::Append);
    p.start(QStringLiteral(KESTRIX_CLI), QStringList{u"--history"_s, history} + args);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains(u"history of maps"_s) && err.contains(history), qPrintable(err));
    QVERIFY2(err.count(u"kestrix-cli"_s) == 1, qPrintable(err)); // one line of ours

    // Nothing written, set aside or left behind: every snapshot still there.
    QCOMPARE(entries(), entriesBefore);
    QCOMPARE(bytes(history), historyBytes);
    QCOMPARE(bytes(history + u"-lock"_s), lockBytes);
    QCOMPARE(listed(), snapshots);
}

void TestCliOutput::fullStandardOutputSaidOnce_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("list") << QStringList{u"list"_s, u"%D/new.csv"_s};
    QTest::newRow("list csv") << QStringList{u"list"_s, u"%D/new.csv"_s, u"--format"_s, u"csv"_s};
    QTest::newRow("report") << QStringList{u"report"_s, u"%D/new.csv"_s, u"--format"_s, u"text"_s};
    QTest::newRow("diff") << QStringList{u"diff"_s, u"%D/old.csv"_s, u"%D/new.csv"_s};
    QTest::newRow("groups") << QStringList{u"groups"_s, u"%D/new.csv"_s};
    QTest::newRow("history list") << QStringList{u"history"_s, u"list"_s};
    QTest::newRow("help") << QStringList{u"--help"_s};
    QTest::newRow("help of a command") << QStringList{u"help"_s, u"list"_s};
}

void TestCliOutput::fullStandardOutputSaidOnce()
{
    QFETCH(QStringList, args);
    const Result r = cli(args, QString(), u"/dev/full"_s);
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(u"No space left on device"_s), qPrintable(r.err));
    QVERIFY2(r.err.count(u'\n') == 1, qPrintable(r.err));
}

void TestCliOutput::formulaTextsInTables_data()
{
    // %F: a map whose names and alliances a spreadsheet would run, recorded in the world "=evil".
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("guarded"); // in the output by default
    QTest::addColumn<QStringList>("raw");     // in it with --raw-text
    const QString evil = u"=cmd|' /C calc'!A0"_s;
    QTest::newRow("list tsv") << QStringList{u"list"_s, u"%F"_s, u"--format"_s, u"tsv"_s}
                              << QStringList{u"\t'"_s + evil + u"\t1.1.1\t'+A\t-17\t"_s, u"\t'-2+3\t"_s}
                              << QStringList{u"\t"_s + evil + u"\t1.1.1\t+A\t-17\t"_s, u"\t-2+3\t"_s};
    QTest::newRow("list csv") << QStringList{u"list"_s, u"%F"_s, u"--format"_s, u"csv"_s}
                              << QStringList{u",'"_s + evil + u",1.1.1,'+A,-17,"_s, u",'@SUM(A1:A2),"_s}
                              << QStringList{u","_s + evil + u",1.1.1,+A,-17,"_s, u",@SUM(A1:A2),"_s};
    QTest::newRow("diff") << QStringList{u"diff"_s, u"%F"_s, u"%D/new.csv"_s}
                          << QStringList{u"\n'"_s + evil + u"\tgone\t'+A\t\t-17\t"_s}
                          << QStringList{u"\n"_s + evil + u"\tgone\t+A\t\t-17\t"_s};
    QTest::newRow("history worlds") << QStringList{u"history"_s, u"worlds"_s} << QStringList{u"\n'=evil\t"_s}
                                    << QStringList{u"\n=evil\t"_s};
    QTest::newRow("history list") << QStringList{u"history"_s, u"list"_s, u"--world"_s, u"=evil"_s}
                                  << QStringList{u"\t'=evil\t"_s} << QStringList{u"\t=evil\t"_s};
    QTest::newRow("history player") << QStringList{u"history"_s, u"player"_s, evil, u"--world"_s, u"=evil"_s}
                                    << QStringList{u"\t'+A\t1.1.1\n"_s} << QStringList{u"\t+A\t1.1.1\n"_s};
    // Group names are the program's own: the switch is taken, the table is the same.
    QTest::newRow("groups") << QStringList{u"groups"_s, u"%F"_s} << QStringList{u"group\t"_s}
                            << QStringList{u"group\t"_s};
}

void TestCliOutput::formulaTextsInTables()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, guarded);
    QFETCH(QStringList, raw);
    const QString map = m_dir.filePath(u"formulas.csv"_s);
    if (!QFile::exists(map)) {
        QFile f(map);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1;=cmd|' /C calc'!A0;;1.1.1;[+A];;-17;1.5\n2;-2+3;;1.1.2;[@SUM(A1:A2)];;40;1\n");
        f.close();
        const Result r = cli({u"history"_s, u"add"_s, map, u"--world"_s, u"=evil"_s});
        QVERIFY2(r.status == 0, qPrintable(r.err));
    }
    const Result r = cli(args);
    QVERIFY2(r.status == 0, qPrintable(r.err));
    const QString out = QString::fromUtf8(r.out);
    for (const QString &text : guarded)
        QVERIFY2(out.contains(text), qPrintable(out));
    const Result rawRun = cli(args + QStringList{u"--raw-text"_s});
    QVERIFY2(rawRun.status == 0, qPrintable(rawRun.err));
    const QString rawOut = QString::fromUtf8(rawRun.out);
    for (const QString &text : raw)
        QVERIFY2(rawOut.contains(text), qPrintable(rawOut));
}

QTEST_GUILESS_MAIN(TestCliOutput)
#include "test_cli_output.moc"
