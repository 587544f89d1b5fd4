// Many programs at one history: writers into the same and into different
// worlds (small maps and big ones), two readers looping over list and a
// player's curve, two more as another user who may not write the folder,
// and one long-lived connection recording twice as the window does, all at
// once; some writers are killed at random moments. The world the writers
// share starts with a key snapshot whose stored page is damaged. Afterwards
// the file is sound, every add that said it succeeded is there, the damaged
// snapshot is kept and marked, and no reader ever failed.

#include "historytestkit.h"

#include "tools/mapgen.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <set>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace HistoryTestKit;

namespace {

// Big enough that an add takes a while and the others queue behind it.
constexpr int kBigPlayers = 100000;

struct Writer
{
    QString world; // empty: the map joins a world of its own (import takes no world)
    int players;
    bool import = false; // through kestrix-cli import rather than history add
    bool killed = false;
};

} // namespace

class TestHistoryStress : public QObject
{
    Q_OBJECT
private slots:
    void manyProgramsAtOnce();

private:
    QProcess *start(const QString &program, const QStringList &args)
    {
        m_processes.push_back(std::make_unique<QProcess>());
        m_processes.back()->start(program, args);
        return m_processes.back().get();
    }
    QString mapFile(int players, quint32 seed)
    {
        const QString path = m_dir.filePath(u"map-%1.csv"_s.arg(players));
        writeFile(path, GenerateMapCsv(players, seed));
        return path;
    }

    // As root, the other user must reach the folder: under /tmp, not under a
    // checkout that may sit in a private folder.
    QTemporaryDir m_dir{geteuid() == 0 ? u"/tmp/test_history_stress-XXXXXX"_s
                                       : QDir::tempPath() + u"/test_history_stress-XXXXXX"_s};
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestHistoryStress::manyProgramsAtOnce()
{
    const QString path = m_dir.filePath(u"history.sqlite"_s), cli = QStringLiteral(KESTRIX_CLI);
    const QStringList history{u"--history"_s, path};
    const QString base = mapFile(500, 1);
    QCOMPARE(run(cli, history + QStringList{u"history"_s, u"add"_s, base, u"--world"_s, u"base"_s}).status, 0);
    const QString someone = [&] {
        CQVMap m;
        m.ImportCsvBytes(readFile(base));
        return m.m_vecUsers[42].Name();
    }();
    // The shared world's key snapshot, one byte of its stored page changed.
    QCOMPARE(run(cli, history + QStringList{u"history"_s, u"add"_s, mapFile(2000, 2), u"--world"_s, u"same"_s}).status,
             0);
    QCOMPARE(query(path, "UPDATE page SET data = substr(data, 1, 40) || X'55' || substr(data, 42) WHERE snapshot = 2 "
                         "AND first = (SELECT min(first) FROM page WHERE snapshot = 2)"),
             QStringList());
    const std::vector<Writer> writers = {
        {u"same"_s, 2001}, {u"same"_s, 2002}, {QString(), 2003, true}, {u"same"_s, 2004},
        {QString(), kBigPlayers + 1, true}, {u"big"_s, kBigPlayers + 2},
        {u"same"_s, 2005, false, true}, {QString(), kBigPlayers + 3, true, true}, {u"big"_s, 2006, false, true},
    };
    std::vector<QString> maps;
    for (size_t i = 0; i < writers.size(); ++i)
        maps.push_back(mapFile(writers[i].players, quint32(10 + i)));
    const QString window1 = mapFile(3001, 90), window2 = mapFile(3002, 91);

    // Readers loop until told to stop; any failure ends one with its status.
    const QString stop = m_dir.filePath(u"stop"_s);
    const QString loop = u"while [ ! -e \"$1\" ]; do \"$2\" --history \"$3\" history list >/dev/null || exit 1; "
                         u"\"$2\" --history \"$3\" history player \"$4\" --world base >/dev/null || exit 2; done"_s;
    std::vector<QProcess *> readers;
    for (int i = 0; i < 2; ++i)
        readers.push_back(start(u"sh"_s, {u"-c"_s, loop, u"sh"_s, stop, cli, path, someone}));
    if (geteuid() == 0) {
        // Another user, reading copies of the programs it can reach; the
        // folder and the file are the owner's alone to write.
        const QString bin = m_dir.filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bin));
        for (const QString &name : {u"kestrix-cli"_s, u"kestrix-cli-extra"_s})
            QVERIFY(QFile::copy(QFileInfo(cli).absolutePath() + u'/' + name, bin + u'/' + name));
        const auto rx = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                        | QFile::ReadOther | QFile::ExeOther;
        for (const QString &entry : {m_dir.path(), bin, bin + u"/kestrix-cli"_s, bin + u"/kestrix-cli-extra"_s})
            QFile::setPermissions(entry, rx);
        for (int i = 0; i < 2; ++i)
            readers.push_back(start(u"setpriv"_s, {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"sh"_s,
                                                   u"-c"_s, loop, u"sh"_s, stop, bin + u"/kestrix-cli"_s, path, someone}));
    }
    QProcess *window = start(QStringLiteral(HISTORY_CLIENT), {path, u"join"_s, u"window"_s, window1, u"wait"_s,
                                                              u"300"_s, u"list"_s, u"join"_s, u"window"_s, window2});
    std::vector<QProcess *> running;
    for (size_t i = 0; i < writers.size(); ++i) {
        QStringList args = history;
        if (writers[i].import)
            args += {u"import"_s, maps[i], u"-o"_s, m_dir.filePath(u"doc%1.kxd"_s.arg(i))};
        else
            args += {u"history"_s, u"add"_s, maps[i]};
        if (!writers[i].world.isEmpty())
            args += {u"--world"_s, writers[i].world};
        running.push_back(start(cli, args));
    }
    // One round of kills, each at its own random moment.
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (size_t i = 0; i < writers.size(); ++i)
        if (writers[i].killed) {
            QTest::qWait(int(random.bounded(50, 1500)));
            running[i]->kill();
        }
    std::set<int> landed; // players counts of the adds that said so
    for (size_t i = 0; i < writers.size(); ++i) {
        const Result r = finish(*running[i], 300000);
        if (r.status == 0)
            landed.insert(writers[i].players);
        else
            QVERIFY2(writers[i].killed, qPrintable(r.err));
    }
    const Result w = finish(*window, 300000);
    QVERIFY2(w.status == 0, qPrintable(w.err));
    writeFile(stop, "");
    for (QProcess *r : readers)
        QCOMPARE(finish(*r).status, 0);

    QCOMPARE(integrity(path), u"ok"_s);
    landed.insert({500, 2000, 3001, 3002});
    const QStringList stored = query(path, "SELECT players FROM snapshot");
    for (int players : landed)
        QVERIFY2(stored.contains(QString::number(players)), qPrintable(QString::number(players)));
    // The adds into one named world all went there.
    const QStringList same = query(path, "SELECT count(*) FROM snapshot s JOIN world w ON w.id = s.world "
                                          "WHERE w.name = 'same'");
    QVERIFY(same[0].toInt() >= 3);
    // The damaged key is kept, marked, and no snapshot is based on it since.
    QCOMPARE(query(path, "SELECT length(hash) > 32 FROM snapshot WHERE id = 2"), QStringList{u"1"_s});
    QVERIFY(query(path, "SELECT count(*) FROM page WHERE snapshot = 2")[0].toInt() > 0);
    QCOMPARE(query(path, "SELECT count(*) FROM snapshot WHERE base = 2"), QStringList{u"0"_s});
}

QTEST_GUILESS_MAIN(TestHistoryStress)
#include "test_history_stress.moc"
