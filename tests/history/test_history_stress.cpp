// Many programs at one history: writers into the same and into different
// worlds (small maps and big ones), two readers looping over list and a
// player's curve, and one long-lived connection recording twice as the
// window does, all at once; some writers are killed at random moments.
// Afterwards the file is sound, every add that said it succeeded is there,
// and no reader ever failed.

#include "historytestkit.h"

#include "tools/mapgen.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <set>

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

    QTemporaryDir m_dir;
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
    landed.insert({500, 3001, 3002});
    const QStringList stored = query(path, "SELECT players FROM snapshot");
    for (int players : landed)
        QVERIFY2(stored.contains(QString::number(players)), qPrintable(QString::number(players)));
    // The adds into one named world all went there.
    const QStringList same = query(path, "SELECT count(*) FROM snapshot s JOIN world w ON w.id = s.world "
                                          "WHERE w.name = 'same'");
    QVERIFY(same[0].toInt() >= 3);
}

QTEST_GUILESS_MAIN(TestHistoryStress)
#include "test_history_stress.moc"
