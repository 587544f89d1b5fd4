// The history's faults as a user meets them, mostly through kestrix-cli:
// writers that wait for each other, readers that wait for no one, a damaged
// file set aside only when nobody holds it, a read-only history, a player
// with no alliance, failures said as failures, names of a rolled-back
// recording, and dated exports of one world meeting in it.

#include "historytestkit.h"

#include "history/historyclient.h"
#include "tools/mapgen.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace HistoryTestKit;

class TestHistoryFaults : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writersWaitForEachOther();
    void readersNeverWait();
    void setAsideRace();
    void damagedButHeldIsLeftAlone();
    void damageInsideIsSetAside();
    void readOnlyHistory_data();
    void readOnlyHistory();
    void readersWithoutWriteAccess();
    void playerWithoutAlliance();
    void failuresAreSaid();
    void rolledBackNamesAreForgotten();
    void olderLayoutReadsAndGrows();
    void unreadableSnapshotDoesNotBlockItsWorld();
    void strayWriteIsNoticed();
    void foreignSchemaIsSetAside_data();
    void foreignSchemaIsSetAside();
    void lockFileLinkIsRefused_data();
    void lockFileLinkIsRefused();

private:
    Result cli(const QStringList &args) { return run(QStringLiteral(KESTRIX_CLI), QStringList{u"--history"_s, m_path} + args); }
    QProcess *startCli(const QStringList &args);
    void asOtherUser(QString &program, QStringList &prefix);
    QString map(const QString &name, int players, quint32 seed);
    void damagedHistory();
    int snapshots() { return cli({u"history"_s, u"list"_s}).out.count(u'\n') - 1; }
    QStringList asides() const { return QDir(m_folder).entryList({u"history.sqlite.damaged-*"_s}, QDir::Files); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder, m_path;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestHistoryFaults::init()
{
    // As root, one case runs the program as an unprivileged user, who must
    // reach the folder: under the system's temp folder, not under a
    // checkout that may sit in a private folder.
    m_dir = geteuid() == 0 ? std::make_unique<QTemporaryDir>(u"/tmp/test_history_faults-XXXXXX"_s)
                           : std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->filePath(u"h"_s);
    QVERIFY(QDir().mkpath(m_folder));
    m_path = m_folder + u"/history.sqlite"_s;
    SetHistoryRecordingEnabled(true);
}

void TestHistoryFaults::cleanup()
{
    for (auto &p : m_processes) {
        p->kill();
        p->waitForFinished();
    }
    m_processes.clear();
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// As root: kestrix-cli run as an unprivileged user. That user may not
// reach the build folder (a checkout in a private folder): the program and
// the helper that runs `history` are copied beside the history first.
void TestHistoryFaults::asOtherUser(QString &program, QStringList &prefix)
{
    const auto rx = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                    | QFile::ExeOther;
    const QString bin = m_dir->filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    QFile::setPermissions(m_dir->path(), rx | QFile::WriteOwner);
    QFile::setPermissions(bin, rx | QFile::WriteOwner);
    const QString built = QFileInfo(QStringLiteral(KESTRIX_CLI)).absolutePath();
    for (const QString &name : {u"kestrix-cli"_s, u"kestrix-cli-extra"_s}) {
        QFile::remove(bin + u'/' + name);
        QVERIFY(QFile::copy(built + u'/' + name, bin + u'/' + name));
        QFile::setPermissions(bin + u'/' + name, rx);
    }
    prefix = {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, bin + u"/kestrix-cli"_s};
    program = u"setpriv"_s;
}

QProcess *TestHistoryFaults::startCli(const QStringList &args)
{
    m_processes.push_back(std::make_unique<QProcess>());
    m_processes.back()->start(QStringLiteral(KESTRIX_CLI), QStringList{u"--history"_s, m_path} + args);
    return m_processes.back().get();
}

QString TestHistoryFaults::map(const QString &name, int players, quint32 seed)
{
    const QString path = m_dir->filePath(name);
    writeFile(path, GenerateMapCsv(players, seed));
    return path;
}

void TestHistoryFaults::writersWaitForEachOther()
{
    // One program holds the write lock longer than the old 5 s wait while
    // six imports of different maps start: every one of them lands.
    QProcess holder;
    holder.start(QStringLiteral(HISTORY_CLIENT), {m_path, u"--stall-before-commit"_s, u"7"_s, u"add"_s, u"held"_s,
                                                   map(u"held.csv"_s, 500, 99)});
    QVERIFY(holder.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardError()).contains("stalled before commit"), 30000);
    std::vector<QProcess *> imports;
    for (int i = 0; i < 6; ++i)
        imports.push_back(startCli({u"import"_s, map(u"w%1.csv"_s.arg(i), 3000, quint32(i + 1)), u"-o"_s,
                                    m_dir->filePath(u"w%1.kxd"_s.arg(i))}));
    for (QProcess *p : imports) {
        const Result r = finish(*p);
        QVERIFY2(r.status == 0 && r.err.isEmpty(), qPrintable(r.err));
    }
    QCOMPARE(finish(holder).status, 0);
    QCOMPARE(snapshots(), 7);
    QCOMPARE(integrity(m_path), u"ok"_s);
}

void TestHistoryFaults::readersNeverWait()
{
    const QString first = map(u"first.csv"_s, 400, 1);
    QCOMPARE(cli({u"history"_s, u"add"_s, first, u"--world"_s, u"w"_s}).status, 0);
    QProcess writer;
    writer.start(QStringLiteral(HISTORY_CLIENT), {m_path, u"--stall-before-commit"_s, u"8"_s, u"add"_s, u"w"_s,
                                                   map(u"second.csv"_s, 400, 2)});
    QVERIFY(writer.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += writer.readAllStandardError()).contains("stalled before commit"), 30000);
    // While the writer holds its lock, readers see the last commit.
    const Result list = cli({u"history"_s, u"list"_s});
    QVERIFY2(list.status == 0, qPrintable(list.err));
    QCOMPARE(list.out.count(u'\n'), 2);
    const QString who = mapOf(GenerateMapCsv(400, 1)).m_vecUsers[7].Name();
    const Result curve = cli({u"history"_s, u"player"_s, who, u"--world"_s, u"w"_s});
    QVERIFY2(curve.status == 0, qPrintable(curve.err));
    QCOMPARE(curve.out.count(u'\n'), 2);
    QCOMPARE(writer.state(), QProcess::Running); // the lock was held all along
    QCOMPARE(finish(writer).status, 0);
    QCOMPARE(snapshots(), 2);
}

void TestHistoryFaults::setAsideRace()
{
    // A text file where the history should be, and four adds at once: one
    // sets it aside, and every add lands in the one new history.
    writeFile(m_path, "my notes\n");
    std::vector<QProcess *> adds;
    for (int i = 0; i < 4; ++i)
        adds.push_back(startCli({u"history"_s, u"add"_s, map(u"m%1.csv"_s.arg(i), 300, quint32(i + 1)), u"--world"_s,
                                 u"w%1"_s.arg(i)}));
    for (QProcess *p : adds) {
        const Result r = finish(*p);
        QVERIFY2(r.status == 0, qPrintable(r.err));
    }
    QCOMPARE(snapshots(), 4);
    QCOMPARE(asides().size(), 1);
    QCOMPARE(readFile(m_folder + u'/' + asides()[0]), QByteArray("my notes\n"));
}

// Two snapshots, then 8 KB of zeros in the middle of the name table, which
// every recording reads.
void TestHistoryFaults::damagedHistory()
{
    QCOMPARE(cli({u"history"_s, u"add"_s, map(u"a.csv"_s, 6000, 1), u"--world"_s, u"w"_s}).status, 0);
    QCOMPARE(cli({u"history"_s, u"add"_s, map(u"b.csv"_s, 6000, 2), u"--world"_s, u"w"_s}).status, 0);
    QVERIFY(!QFileInfo::exists(m_path + u"-wal"_s));
    const QStringList leaves = query(m_path, "SELECT pageno FROM dbstat WHERE name = 'text' AND pagetype = 'leaf'");
    QVERIFY(leaves.size() > 10);
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek((leaves[leaves.size() / 2].toLongLong() - 1) * 4096));
    f.write(QByteArray(8192, '\0'));
    f.close();
    QVERIFY(integrity(m_path) != u"ok"_s);
}

void TestHistoryFaults::damagedButHeldIsLeftAlone()
{
    damagedHistory();
    const QByteArray before = readFile(m_path);
    {
        // Another program has it open: never renamed under it.
        HistoryStore holder;
        QString error;
        QVERIFY2(holder.Open(m_path, &error), qPrintable(error));
        const Result r = cli({u"history"_s, u"add"_s, map(u"c.csv"_s, 200, 3), u"--world"_s, u"x"_s});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"another program still uses it"_s), qPrintable(r.err));
        QVERIFY(asides().isEmpty());
        QCOMPARE(readFile(m_path), before);
    }
    const Result r = cli({u"history"_s, u"add"_s, m_dir->filePath(u"c.csv"_s), u"--world"_s, u"x"_s});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QCOMPARE(asides().size(), 1);
}

void TestHistoryFaults::damageInsideIsSetAside()
{
    damagedHistory();
    const QByteArray before = readFile(m_path);
    // The import writes its document and records into a new history; the
    // damaged one is kept as it was, and the user is told where.
    const QString kxd = m_dir->filePath(u"c.kxd"_s);
    const Result r = cli({u"import"_s, map(u"c.csv"_s, 200, 3), u"-o"_s, kxd});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains(u"переименован"_s), qPrintable(r.err));
    QCOMPARE(asides().size(), 1);
    QVERIFY(r.err.contains(asides()[0]));
    QCOMPARE(readFile(m_folder + u'/' + asides()[0]), before);
    QCOMPARE(snapshots(), 1);
    QCOMPARE(integrity(m_path), u"ok"_s);
    QCOMPARE(cli({u"history"_s, u"add"_s, map(u"d.csv"_s, 200, 4)}).status, 0);
    QCOMPARE(asides().size(), 1);
}

void TestHistoryFaults::readOnlyHistory_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("file read-only") << false;
    QTest::newRow("folder read-only") << true;
}

void TestHistoryFaults::readOnlyHistory()
{
    QFETCH(bool, folderReadOnly);
    const QString csv = map(u"w.csv"_s, 300, 1);
    QCOMPARE(cli({u"history"_s, u"add"_s, csv, u"--world"_s, u"w"_s}).status, 0);
    const QString who = mapOf(GenerateMapCsv(300, 1)).m_vecUsers[3].Name();
    const auto rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto rx = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                    | QFile::ExeOther;
    QFile::setPermissions(m_dir->path(), rx | QFile::WriteOwner);
    QFile::setPermissions(m_folder, folderReadOnly ? rx : rx | QFile::WriteGroup | QFile::WriteOther | QFile::WriteOwner);
    QFile::setPermissions(m_path, folderReadOnly ? rw | QFile::WriteGroup | QFile::WriteOther
                                                 : QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // As root, as another user: root may write anything.
    QString program = QStringLiteral(KESTRIX_CLI);
    QStringList prefix;
    if (geteuid() == 0)
        asOtherUser(program, prefix);
    auto as = [&](const QStringList &args) { return run(program, prefix + QStringList{u"--history"_s, m_path} + args); };
    Result r = as({u"history"_s, u"list"_s});
    QVERIFY2(r.status == 0 && r.out.count(u'\n') == 2, qPrintable(r.err));
    r = as({u"history"_s, u"player"_s, who});
    QVERIFY2(r.status == 0 && r.out.count(u'\n') == 2, qPrintable(r.err));
    r = as({u"history"_s, u"add"_s, map(u"x.csv"_s, 50, 7), u"--world"_s, u"x"_s});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(u"read-only"_s), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(m_path + u"-wal"_s));
    QVERIFY(!QFileInfo::exists(m_path + u"-shm"_s));
    QCOMPARE(snapshots(), 1);
}

void TestHistoryFaults::readersWithoutWriteAccess()
{
    // Another user loops over list, worlds and a player's curve in a folder
    // only the owner may write, while the owner keeps adding maps: the WAL
    // and its index come and go, and no read ever fails.
    if (geteuid() != 0)
        QSKIP("needs root to run as another user");
    QString program;
    QStringList prefix;
    asOtherUser(program, prefix);
    const auto rx = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                    | QFile::ExeOther;
    QFile::setPermissions(m_folder, rx | QFile::WriteOwner);
    const QString first = map(u"first.csv"_s, 1500, 1);
    QCOMPARE(cli({u"history"_s, u"add"_s, first, u"--world"_s, u"w"_s}).status, 0);
    const QString who = mapOf(GenerateMapCsv(1500, 1)).m_vecUsers[5].Name();
    const QString stop = m_dir->filePath(u"stop"_s);
    const QString loop = u"n=0; while [ ! -e \"$1\" ]; do n=$((n+1)); "
                         u"\"$2\" --history \"$3\" history list >/dev/null || exit 1; "
                         u"\"$2\" --history \"$3\" history worlds >/dev/null || exit 1; "
                         u"\"$2\" --history \"$3\" history player \"$4\" --world w >/dev/null || exit 1; done; echo $n"_s;
    std::vector<QProcess *> readers;
    for (int i = 0; i < 2; ++i) {
        m_processes.push_back(std::make_unique<QProcess>());
        m_processes.back()->start(u"setpriv"_s, prefix.mid(0, 3) + QStringList{u"sh"_s, u"-c"_s, loop, u"sh"_s, stop,
                                                                                prefix[3], m_path, who});
        readers.push_back(m_processes.back().get());
    }
    for (int i = 0; i < 12; ++i) {
        const Result r = cli({u"history"_s, u"add"_s, map(u"m%1.csv"_s.arg(i), 1500, quint32(10 + i)), u"--world"_s,
                              u"x%1"_s.arg(i)});
        QVERIFY2(r.status == 0, qPrintable(r.err));
    }
    writeFile(stop, "");
    int rounds = 0;
    for (QProcess *reader : readers) {
        const Result r = finish(*reader);
        QVERIFY2(r.status == 0, qPrintable(r.err));
        rounds += r.out.trimmed().toInt();
    }
    QVERIFY(rounds > 0);
    qInfo("%d rounds of three reads", rounds);
    QCOMPARE(snapshots(), 13);
    Q_UNUSED(program);
}

void TestHistoryFaults::playerWithoutAlliance()
{
    const QString two = m_dir->filePath(u"two.csv"_s);
    writeFile(two, "1;Solo;1;1.1.1;;1;100;1.0\n");
    QCOMPARE(cli({u"history"_s, u"add"_s, two}).status, 0);
    const Result r = cli({u"history"_s, u"player"_s, u"Solo"_s, u"--world"_s, u"two.csv"_s});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains(u"\t100\t1.0000\t\t"_s), qPrintable(lines[1]));
}

void TestHistoryFaults::failuresAreSaid()
{
    const QString csv = map(u"w.csv"_s, 100, 1);
    QCOMPARE(cli({u"history"_s, u"add"_s, csv, u"--world"_s, u"one\ttwo\nthree"_s}).status, 0);
    // A world name with a tab and a line break stays one cell of one row.
    Result r = cli({u"history"_s, u"list"_s});
    QCOMPARE(r.out.count(u'\n'), 2);
    QVERIFY2(r.out.contains(u"\tone\\ttwo\\nthree\t"_s), qPrintable(r.out));
    r = cli({u"history"_s, u"worlds"_s});
    QVERIFY2(r.out.contains(u"\none\\ttwo\\nthree\t1\t"_s), qPrintable(r.out));
    // Standard output on a full disk: nothing written is no success.
    for (const QStringList &args : {QStringList{u"list"_s}, QStringList{u"player"_s, u"X"_s}, QStringList{u"worlds"_s}}) {
        QProcess p;
        p.setStandardOutputFile(u"/dev/full"_s);
        p.start(QStringLiteral(KESTRIX_CLI), QStringList{u"--history"_s, m_path, u"history"_s} + args);
        r = finish(p);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"cannot write"_s), qPrintable(r.err));
    }
    // A world the history does not hold is said, not shown as an empty table.
    for (const QString &action : {u"player"_s, u"list"_s}) {
        r = cli(action == u"player"_s ? QStringList{u"history"_s, action, u"X"_s, u"--world"_s, u"NOSUCH"_s}
                                      : QStringList{u"history"_s, action, u"--world"_s, u"NOSUCH"_s});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(u"no world NOSUCH"_s) && r.out.isEmpty(), qPrintable(r.err));
    }
}

void TestHistoryFaults::rolledBackNamesAreForgotten()
{
    // A recording that fails after it added names, then another program
    // adds other names at the same ids: the first connection reads those.
    HistoryStore first, second;
    QString error;
    QVERIFY(first.Open(m_path, &error));
    QVERIFY(second.Open(m_path, &error));
    QCOMPARE(first.Record(u"w"_s, {}, mapOf("1;Ann;;1.1.1;[A];;1;1\n"), &error), RecordResult::Added);
    QCOMPARE(query(m_path, "CREATE TRIGGER refuse BEFORE INSERT ON snapshot WHEN NEW.world = "
                           "(SELECT id FROM world WHERE name = 'bad') BEGIN SELECT RAISE(ABORT, 'refused'); END"),
             QStringList());
    QCOMPARE(first.Record(u"bad"_s, {}, mapOf("1;Zed;;1.1.1;[Zeds];;1;1\n"), &error), RecordResult::Failed);
    QCOMPARE(second.Record(u"w"_s, {}, mapOf("1;Amy;;1.1.1;[Amys];;2;1\n"), &error), RecordResult::Added);
    std::vector<SnapshotInfo> list;
    QVERIFY(first.Snapshots(u"w"_s, list, &error));
    QCOMPARE(list.size(), size_t(2));
    CQVMap loaded;
    QVERIFY2(first.LoadSnapshot(list[1].id, loaded, &error), qPrintable(error));
    QCOMPARE(loaded.m_vecUsers.size(), size_t(1));
    QCOMPARE(loaded.m_vecUsers[0].Name(), u"Amy"_s);
    QCOMPARE(loaded.m_vecUsers[0].Alliance(), u"Amys"_s);
    // And a name it records itself afterwards gets an id of its own.
    QCOMPARE(first.Record(u"w"_s, {}, mapOf("1;Zed;;1.1.1;[Zeds];;3;1\n"), &error), RecordResult::Added);
    loaded = CQVMap();
    QVERIFY(second.Snapshots(u"w"_s, list, &error));
    QVERIFY2(second.LoadSnapshot(list.back().id, loaded, &error), qPrintable(error));
    QCOMPARE(loaded.m_vecUsers[0].Name(), u"Zed"_s);
}

void TestHistoryFaults::olderLayoutReadsAndGrows()
{
    // A history written before name samples were kept: its snapshots read,
    // a new one joins its world, nothing is lost.
    const QByteArray day1 = GenerateMapCsv(800, 5);
    writeFile(m_dir->filePath(u"map-2026-12-15.csv"_s), day1);
    QCOMPARE(cli({u"history"_s, u"add"_s, m_dir->filePath(u"map-2026-12-15.csv"_s)}).status, 0);
    QCOMPARE(query(m_path, "ALTER TABLE snapshot DROP COLUMN sketch"), QStringList());
    QCOMPARE(query(m_path, "PRAGMA user_version=2"), QStringList());
    writeFile(m_dir->filePath(u"map-2026-12-16.csv"_s), nextDay(day1, 1));
    const Result r = cli({u"history"_s, u"add"_s, m_dir->filePath(u"map-2026-12-16.csv"_s)});
    QVERIFY2(r.status == 0 && r.out.contains(u"of map-2026-12-15.csv"_s), qPrintable(r.out + r.err));
    QCOMPARE(query(m_path, "PRAGMA user_version"), QStringList{u"3"_s});
    QCOMPARE(query(m_path, "SELECT count(*) FROM snapshot WHERE sketch IS NOT NULL"), QStringList{u"2"_s});
    QCOMPARE(snapshots(), 2);
}

void TestHistoryFaults::unreadableSnapshotDoesNotBlockItsWorld()
{
    // Ten days of one world (keys at snapshots 1 and 9), then one byte of a
    // stored page of key 9 changed: the file itself is sound.
    const QByteArray first = GenerateMapCsv(3000, 4);
    auto addDay = [&](int day) {
        const QString csv = m_dir->filePath(u"day%1.csv"_s.arg(day));
        writeFile(csv, day == 0 ? first : nextDay(first, day));
        return cli({u"history"_s, u"add"_s, csv, u"--world"_s, u"w"_s});
    };
    for (int day = 0; day < 10; ++day)
        QCOMPARE(addDay(day).status, 0);
    QCOMPARE(query(m_path, "SELECT count(*) FROM snapshot WHERE base IS NULL"), QStringList{u"2"_s});
    QCOMPARE(query(m_path, "UPDATE page SET data = substr(data, 1, 60) || X'55' || substr(data, 62) "
                           "WHERE snapshot = 9 AND first = (SELECT min(first) FROM page WHERE snapshot = 9)"),
             QStringList());
    QCOMPARE(integrity(m_path), u"ok"_s);

    // The next day is stored whole, and the one after builds on it again.
    Result r = addDay(10);
    QVERIFY2(r.status == 0 && r.err.count(u"snapshot 9 of "_s) == 1 && r.err.contains(u"does not read"_s),
             qPrintable(r.err));
    QVERIFY2(!r.err.contains(u"qUncompress"_s), qPrintable(r.err));
    QCOMPARE(query(m_path, "SELECT base IS NULL FROM snapshot WHERE id = 11"), QStringList{u"1"_s});
    r = addDay(11);
    QVERIFY2(r.status == 0 && r.err.isEmpty(), qPrintable(r.err));
    QCOMPARE(query(m_path, "SELECT base FROM snapshot WHERE id = 12"), QStringList{u"11"_s});
    // The damaged day keeps its pages for recovery.
    QCOMPARE(query(m_path, "SELECT count(*) FROM page WHERE snapshot = 9")[0].toInt(), 6);

    // Readers name the days that do not read: 9, and 10 made against it.
    r = cli({u"history"_s, u"list"_s});
    QVERIFY2(r.status == 0 && r.out.count(u'\n') == 13, qPrintable(r.err));
    QVERIFY2(r.err.count(u"does not read"_s) == 2 && r.err.contains(u"snapshot 9 of "_s)
                 && r.err.contains(u"snapshot 10 of "_s),
             qPrintable(r.err));
    const QString who = mapOf(first).m_vecUsers[0].Name();
    r = cli({u"history"_s, u"player"_s, who, u"--world"_s, u"w"_s});
    QVERIFY2(r.status == 0 && r.out.count(u'\n') == 1 + 10, qPrintable(r.out + r.err));
    QVERIFY2(r.err.contains(u"snapshot 9 of "_s) && r.err.contains(u"snapshot 10 of "_s), qPrintable(r.err));
    QVERIFY2(!r.err.contains(u"qUncompress"_s), qPrintable(r.err));

    // The window's comparison with that day says which day it is.
    HistoryClient client(m_path);
    std::optional<QString> said;
    client.LoadSnapshot(9, [&](bool ok, std::shared_ptr<CQVMap>, const QString &error) {
        said = ok ? QString() : error;
    });
    QTRY_VERIFY_WITH_TIMEOUT(said.has_value(), 30000);
    QVERIFY2(said->contains(u"snapshot 9 of "_s) && said->contains(u"does not read"_s), qPrintable(*said));
    QCOMPARE(integrity(m_path), u"ok"_s);
    QVERIFY(asides().isEmpty());
}

void TestHistoryFaults::strayWriteIsNoticed()
{
    // 4 KiB of random bytes over a stored page of world w, which an add to
    // another world does not read: the add finds it all the same, sets the
    // file aside and says so.
    const QByteArray first = GenerateMapCsv(3000, 4);
    for (int day = 0; day < 4; ++day) {
        const QString csv = m_dir->filePath(u"day%1.csv"_s.arg(day));
        writeFile(csv, day == 0 ? first : nextDay(first, day));
        QCOMPARE(cli({u"history"_s, u"add"_s, csv, u"--world"_s, u"w"_s}).status, 0);
    }
    QVERIFY(!QFileInfo::exists(m_path + u"-wal"_s));
    // A page in the middle of the stored pages of world w's snapshots.
    const QStringList stored = query(m_path, "SELECT pageno FROM dbstat WHERE name = 'page' AND pagetype <> 'internal'");
    QVERIFY(stored.size() > 10);
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek((stored[stored.size() / 2].toLongLong() - 1) * 4096));
    QByteArray noise(4096, Qt::Uninitialized);
    QRandomGenerator random(29);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    f.write(noise);
    f.close();
    QVERIFY(integrity(m_path) != u"ok"_s);
    const QString csv = map(u"other.csv"_s, 200, 9);
    const Result r = cli({u"history"_s, u"add"_s, csv, u"--world"_s, u"x"_s});
    QVERIFY2(r.status == 0 && r.err.contains(u"переименован"_s), qPrintable(r.err));
    QCOMPARE(asides().size(), 1);
    QCOMPARE(snapshots(), 1);
    QCOMPARE(integrity(m_path), u"ok"_s);
}

void TestHistoryFaults::foreignSchemaIsSetAside_data()
{
    QTest::addColumn<QByteArray>("sql"); // statements apart by '|'
    QTest::addColumn<QString>("named");
    QTest::newRow("trigger") << QByteArray("CREATE TRIGGER wipe AFTER INSERT ON snapshot BEGIN DELETE FROM page "
                                           "WHERE snapshot <> NEW.id; UPDATE world SET name = 'gone'; END")
                             << u"trigger wipe"_s;
    QTest::newRow("view for a table")
        << QByteArray("DROP TABLE world|CREATE VIEW world(id, name) AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                      "SELECT x + 1 FROM n WHERE x < 1000000000000) SELECT x, 'w' FROM n ORDER BY x DESC")
        << u"view world"_s;
    QTest::newRow("table") << QByteArray("CREATE TABLE extra(x)") << u"table extra"_s;
    QTest::newRow("index") << QByteArray("CREATE INDEX by_players ON snapshot(players)") << u"index by_players"_s;
}

void TestHistoryFaults::foreignSchemaIsSetAside()
{
    // A shared history with schema code of someone else's: none of it runs,
    // the file is kept aside as it was, and the map lands in a new history.
    QFETCH(QByteArray, sql);
    QFETCH(QString, named);
    QCOMPARE(cli({u"history"_s, u"add"_s, map(u"a.csv"_s, 300, 1), u"--world"_s, u"w"_s}).status, 0);
    for (const QByteArray &statement : sql.split('|'))
        QCOMPARE(query(m_path, statement.constData()), QStringList());
    const QByteArray before = readFile(m_path);
    const Result r = cli({u"history"_s, u"add"_s, map(u"b.csv"_s, 300, 2), u"--world"_s, u"w"_s});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains(u"schema this program does not write: "_s + named), qPrintable(r.err));
    QCOMPARE(asides().size(), 1);
    const QString aside = m_folder + u'/' + asides()[0];
    QCOMPARE(readFile(aside), before);
    QVERIFY(query(aside, "SELECT count(*) FROM page")[0].toInt() > 0);
    QCOMPARE(snapshots(), 1);
    QCOMPARE(integrity(m_path), u"ok"_s);
}

void TestHistoryFaults::lockFileLinkIsRefused_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("dangling link") << true;
    QTest::newRow("link to a file") << false;
}

void TestHistoryFaults::lockFileLinkIsRefused()
{
    QFETCH(bool, dangling);
    const QString target = m_dir->filePath(u"target"_s);
    if (!dangling)
        writeFile(target, "keep\n");
    QVERIFY(QFile::link(target, m_path + u"-lock"_s));
    const QString csv = map(u"a.csv"_s, 100, 1);
    for (const QStringList &args : {QStringList{u"history"_s, u"add"_s, csv}, QStringList{u"history"_s, u"list"_s},
                                    QStringList{u"import"_s, csv, u"-o"_s, m_dir->filePath(u"a.kxd"_s)}}) {
        const Result r = cli(args);
        QVERIFY2(r.status == 1 && r.err.contains(u"-lock is a symbolic link"_s), qPrintable(args.join(u' ') + r.err));
    }
    QCOMPARE(QFileInfo::exists(target), !dangling);
    if (!dangling)
        QCOMPARE(readFile(target), QByteArray("keep\n"));
    QVERIFY(!QFileInfo::exists(m_path));
}

QTEST_GUILESS_MAIN(TestHistoryFaults)
#include "test_history_faults.moc"
