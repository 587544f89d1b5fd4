// kestrix-cli's named values, help, version and refusals, end to end.

#include "document/docfile.h"
#include "document/document.h"
#include "document/groups.h"
#include "tools/mapgen.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCliOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void namedValuesEqualTheirNumbers_data();
    void namedValuesEqualTheirNumbers();
    void versionAndHelp();
    void unusedOptionsAreRefused_data();
    void unusedOptionsAreRefused();
    void aSuccessfulMapRunIsQuiet();

private:
    struct Run
    {
        int status = -1;
        QByteArray out, err;
    };
    static Run cli(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KESTRIX_CLI), args);
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    QTemporaryDir m_dir;
    QString m_csv, m_doc;
};

void TestCliOptions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_csv = m_dir.filePath(u"map.csv"_s);
    QFile csv(m_csv);
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write(GenerateMapCsv(400, 19));
    csv.close();
    // A document whose third group holds a few alliances, with a land preset.
    CKestrixDoc doc;
    QVERIFY(doc.LoadMapFromCsvFile(m_csv));
    QString members;
    for (size_t a = 0; a < doc.m_map.m_vecAlliances.size() && a < 5; ++a)
        members += u'[' + doc.m_map.m_vecAlliances[a].m_strName + u']';
    doc.m_strGroupMembers[2] = members;
    CQVMFilter land;
    land.m_strName = u"Земли"_s;
    land.m_nMode = 3;
    doc.m_map.m_vecPresets.push_back(land);
    m_doc = m_dir.filePath(u"doc.kxd"_s);
    QString error;
    QVERIFY2(SaveDocumentFile(doc, m_doc, &error), qPrintable(error));
}

void TestCliOptions::namedValuesEqualTheirNumbers_data()
{
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QStringList>("numbered");
    auto row = [](const char *name, QStringList a, QStringList b) { QTest::newRow(name) << a << b; };
    row("mode players", {u"--mode"_s, u"players"_s}, {u"--mode"_s, u"0"_s});
    row("mode alliances", {u"--mode"_s, u"Alliances"_s}, {u"--mode"_s, u"1"_s});
    row("mode land3", {u"--mode"_s, u"land3"_s}, {u"--mode"_s, u"4"_s});
    row("mode by land name", {u"--mode"_s, u"Лиенсорд"_s}, {u"--mode"_s, u"3"_s});
    row("sort name", {u"--sort"_s, u"name"_s}, {u"--sort"_s, u"0"_s});
    row("sort -name", {u"--sort"_s, u"-name"_s}, {u"--sort"_s, u"4"_s});
    row("sort cells", {u"--sort"_s, u"cells"_s}, {u"--sort"_s, u"1"_s});
    row("sort -cells", {u"--sort"_s, u"-cells"_s}, {u"--sort"_s, u"5"_s});
    row("sort -rating", {u"--sort"_s, u"-rating"_s}, {u"--sort"_s, u"2"_s});
    row("sort rating", {u"--sort"_s, u"rating"_s}, {u"--sort"_s, u"6"_s});
    row("sort -combat", {u"--sort"_s, u"-combat"_s}, {u"--sort"_s, u"3"_s});
    row("sort combat", {u"--sort"_s, u"combat"_s}, {u"--sort"_s, u"7"_s});
    row("alliances -members", {u"--mode"_s, u"alliances"_s, u"--sort"_s, u"-members"_s},
        {u"--mode"_s, u"1"_s, u"--sort"_s, u"1"_s});
    row("alliances members", {u"--mode"_s, u"alliances"_s, u"--sort"_s, u"members"_s},
        {u"--mode"_s, u"1"_s, u"--sort"_s, u"5"_s});
    row("race all", {u"--race"_s, u"all"_s}, {u"--race"_s, u"0"_s});
    row("race by name", {u"--race"_s, u"Лиенсу"_s}, {u"--race"_s, u"2"_s});
    row("group by name", {u"--group"_s, GroupName(3)}, {u"--group"_s, u"3"_s});
    row("hide-empty flag", {u"--mode"_s, u"1"_s, u"--hide-empty"_s}, {u"--mode"_s, u"1"_s, u"--hide-empty"_s, u"1"_s});
    row("expand flag", {u"--mode"_s, u"2"_s, u"--expand"_s}, {u"--mode"_s, u"2"_s, u"--expand"_s, u"1"_s});
}

void TestCliOptions::namedValuesEqualTheirNumbers()
{
    QFETCH(QStringList, named);
    QFETCH(QStringList, numbered);
    const Run a = cli(QStringList{u"list"_s, m_doc} + named);
    const Run b = cli(QStringList{u"list"_s, m_doc} + numbered);
    QCOMPARE(a.status, 0);
    QCOMPARE(b.status, 0);
    QVERIFY(a.err.isEmpty());
    QVERIFY(a.out.count('\n') > 1);
    QCOMPARE(a.out, b.out);
    // The same value spelled differently: the list differs from the default one
    // where the option changes anything.
    if (named.contains(u"--group"_s))
        QVERIFY(a.out != cli({u"list"_s, m_doc}).out);
}

void TestCliOptions::versionAndHelp()
{
    const Run version = cli({u"--version"_s});
    QCOMPARE(version.status, 0);
    QCOMPARE(version.out, QByteArray("kestrix-cli " KX_VERSION "\n"));

    const Run overview = cli({u"--help"_s});
    QCOMPARE(overview.status, 0);
    QVERIFY(overview.out.contains("kestrix-cli help COMMAND"));
    for (const QString &command : {u"list"_s, u"report"_s, u"diff"_s, u"groups"_s, u"history"_s, u"import"_s,
                                   u"convert"_s, u"update"_s, u"map"_s}) {
        const Run help = cli({u"help"_s, command});
        QCOMPARE(help.status, 0);
        QVERIFY2(help.out.startsWith("Usage: kestrix-cli " + command.toUtf8() + ' '), help.out.constData());
        QVERIFY2(help.out.contains("\nOptions:\n") && help.out.contains("\nExample:\n  kestrix-cli " + command.toUtf8()),
                 help.out.constData());
        // The same text from the command itself (the helpers' commands too).
        QCOMPARE(cli({command, u"--help"_s}).out, help.out);
    }
    QVERIFY(cli({u"help"_s, u"list"_s}).out.contains("--sort [-]COLUMN"));
    QVERIFY(!cli({u"help"_s, u"groups"_s}).out.contains("--sort"));

    const Run unknown = cli({u"help"_s, u"lists"_s});
    QCOMPARE(unknown.status, 2);
    QVERIFY(unknown.err.contains("kestrix-cli --help"));
    // A usage error names the help that explains it.
    const Run bad = cli({u"list"_s, m_doc, u"--mode"_s, u"land9"_s});
    QCOMPARE(bad.status, 2);
    QVERIFY2(bad.err.contains("--mode") && bad.err.contains("kestrix-cli help list"), bad.err.constData());
}

void TestCliOptions::unusedOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("names");
    auto diff = [this](QStringList extra) { return QStringList{u"diff"_s, m_csv, m_doc} + extra; };
    QTest::newRow("diff --sort") << diff({u"--sort"_s, u"rating"_s}) << QByteArray("--sort");
    QTest::newRow("diff --expand") << diff({u"--expand"_s}) << QByteArray("--expand");
    QTest::newRow("diff --complex-from") << diff({u"--complex-from"_s, u"3"_s}) << QByteArray("--complex-from");
    QTest::newRow("diff land mode") << diff({u"--mode"_s, u"land1"_s}) << QByteArray("--mode");
    QTest::newRow("diff land preset") << diff({u"--preset"_s, u"Земли"_s}) << QByteArray("Земли");
    QTest::newRow("map --sort") << QStringList{u"map"_s, m_doc, u"--land"_s, u"1"_s, u"-o"_s,
                                               m_dir.filePath(u"x.png"_s), u"--sort"_s, u"2"_s}
                                << QByteArray("--sort");
    QTest::newRow("groups --mode") << QStringList{u"groups"_s, m_doc, u"--mode"_s, u"1"_s} << QByteArray("--mode");
}

void TestCliOptions::unusedOptionsAreRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, names);
    const Run r = cli(args);
    QCOMPARE(r.status, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(names), r.err.constData());
    QVERIFY(!QFile::exists(m_dir.filePath(u"x.png"_s)));
    // Without the refused option the same command runs.
    if (args.first() == u"diff" && !args.contains(u"--preset"_s))
        QCOMPARE(cli({u"diff"_s, m_csv, m_doc}).status, 0);
}

void TestCliOptions::aSuccessfulMapRunIsQuiet()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"XDG_RUNTIME_DIR"_s);
    env.insert(u"TMPDIR"_s, m_dir.path());
    const QString png = m_dir.filePath(u"land2.png"_s);
    const Run r = cli({u"map"_s, m_doc, u"--land"_s, u"2"_s, u"-o"_s, png}, env);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.err, QByteArray());
    QVERIFY(QFile(png).size() > 0);
}

QTEST_GUILESS_MAIN(TestCliOptions)
#include "test_cli_options.moc"
