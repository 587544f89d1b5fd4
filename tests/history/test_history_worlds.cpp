// One world across dated exports: a map joins the world it shares most
// players with; the user lists the worlds, renames one, moves a snapshot.

#include "historytestkit.h"

#include "tools/mapgen.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace HistoryTestKit;

class TestHistoryWorlds : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void datedExportsJoinOneWorld();
    void joinNeedsHalfOfTheSmallerMap_data();
    void joinNeedsHalfOfTheSmallerMap();
    void renameAndMove();

private:
    Result cli(const QStringList &args)
    {
        return run(QStringLiteral(KESTRIX_CLI), QStringList{u"--history"_s, m_path, u"history"_s} + args);
    }
    QString file(const QString &name, const QByteArray &csv)
    {
        const QString path = m_dir->filePath(name);
        writeFile(path, csv);
        return path;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestHistoryWorlds::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(u"history.sqlite"_s);
    SetHistoryRecordingEnabled(true);
}

void TestHistoryWorlds::datedExportsJoinOneWorld()
{
    const QByteArray day1 = GenerateMapCsv(3000, 1), day2 = nextDay(day1, 1), day3 = nextDay(day2, 2);
    const QByteArray other = GenerateMapCsv(2000, 2);
    QCOMPARE(cli({u"add"_s, file(u"map-2026-12-15.csv"_s, day1)}).status, 0);
    Result r = cli({u"add"_s, file(u"map-2026-12-16.csv"_s, day2)});
    QVERIFY2(r.out.contains(u" players of map-2026-12-15.csv at"_s), qPrintable(r.out + r.err));
    // Another world's export starts its own, even under a file name taken.
    r = cli({u"add"_s, file(u"other.csv"_s, other)});
    QVERIFY2(r.out.contains(u"of other.csv"_s), qPrintable(r.out));
    QDir().mkpath(m_dir->filePath(u"b"_s));
    r = cli({u"add"_s, file(u"b/map-2026-12-15.csv"_s, GenerateMapCsv(500, 3))});
    QVERIFY2(r.out.contains(u"of map-2026-12-15.csv (2)"_s), qPrintable(r.out));
    // The import of the day after joins too; --world still forces one.
    QCOMPARE(run(QStringLiteral(KESTRIX_CLI), {u"--history"_s, m_path, u"import"_s,
                                               file(u"map-2026-12-17.csv"_s, day3), u"-o"_s, m_dir->filePath(u"d.kxd"_s)})
                 .status,
             0);
    QCOMPARE(cli({u"add"_s, m_dir->filePath(u"map-2026-12-17.csv"_s), u"--world"_s, u"mine"_s}).status, 0);
    r = cli({u"worlds"_s});
    QCOMPARE(r.status, 0);
    QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], u"world\tsnapshots\tfirst\tlast"_s);
    QVERIFY2(lines[1].startsWith(u"map-2026-12-15.csv\t3\t"_s), qPrintable(r.out));
    QVERIFY2(lines[2].startsWith(u"map-2026-12-15.csv (2)\t1\t"_s), qPrintable(r.out));
    QVERIFY2(lines[3].startsWith(u"mine\t1\t"_s), qPrintable(r.out));
    // A player's curve now has a point for every day.
    const QString who = mapOf(day1).m_vecUsers[10].Name();
    r = cli({u"player"_s, who, u"--world"_s, u"map-2026-12-15.csv"_s});
    QCOMPARE(r.out.count(u'\n'), 4);
    // The store says the same before recording.
    HistoryStore store;
    QString error, world;
    QVERIFY(store.Open(m_path, &error));
    QVERIFY(store.WorldFor(mapOf(nextDay(day3, 3)), world, &error));
    QCOMPARE(world, u"map-2026-12-15.csv"_s);
    QVERIFY(store.WorldFor(mapOf(GenerateMapCsv(100, 9)), world, &error));
    QCOMPARE(world, QString());
}

void TestHistoryWorlds::joinNeedsHalfOfTheSmallerMap_data()
{
    QTest::addColumn<int>("keptOfSmall"); // of the small map's 100 players, how many the big one holds
    QTest::addColumn<bool>("joins");
    QTest::newRow("all") << 100 << true;
    QTest::newRow("most") << 70 << true;
    QTest::newRow("a third") << 30 << false;
}

void TestHistoryWorlds::joinNeedsHalfOfTheSmallerMap()
{
    QFETCH(int, keptOfSmall);
    QFETCH(bool, joins);
    // A big map first; a small one sharing some of its names joins it when
    // they are at least half of the small map (the big map's names are
    // sampled, so the test keeps off the edge).
    const QByteArray big = GenerateMapCsv(6000, 4);
    QCOMPARE(cli({u"add"_s, file(u"big.csv"_s, big)}).status, 0);
    const QList<QByteArray> lines = big.split('\n');
    QByteArray small;
    for (int i = 0; i < keptOfSmall; ++i)
        small += lines[i * 7] + '\n';
    for (int i = keptOfSmall; i < 100; ++i)
        small += "1;Stranger" + QByteArray::number(i) + ";;1.1.1;[S];;1;1\n";
    const Result r = cli({u"add"_s, file(u"small.csv"_s, small)});
    QVERIFY2(r.out.contains(joins ? u"of big.csv"_s : u"of small.csv"_s), qPrintable(r.out + r.err));
}

void TestHistoryWorlds::renameAndMove()
{
    const QByteArray a = GenerateMapCsv(300, 5), b = GenerateMapCsv(300, 6);
    QCOMPARE(cli({u"add"_s, file(u"a.csv"_s, a)}).status, 0);
    QCOMPARE(cli({u"add"_s, file(u"b.csv"_s, b)}).status, 0);
    QCOMPARE(cli({u"add"_s, file(u"a2.csv"_s, nextDay(a, 1))}).status, 0);
    Result r = cli({u"rename-world"_s, u"a.csv"_s, u"Север"_s});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    r = cli({u"rename-world"_s, u"b.csv"_s, u"Север"_s});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(u"exists already"_s), qPrintable(r.err));
    QCOMPARE(cli({u"rename-world"_s, u"nothing"_s, u"x"_s}).status, 1);
    // b's snapshot (the second recorded) into Север: b's world is gone.
    r = cli({u"list"_s, u"--world"_s, u"b.csv"_s});
    const QString id = r.out.split(u'\n')[1].section(u'\t', 4, 4);
    QCOMPARE(id, u"2"_s);
    r = cli({u"move"_s, id, u"Север"_s});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    r = cli({u"worlds"_s});
    QCOMPARE(r.out.count(u'\n'), 2);
    QVERIFY2(r.out.contains(u"\nСевер\t3\t"_s), qPrintable(r.out));
    // The moved snapshot still reads whole, and moving it on works.
    HistoryStore store;
    QString error;
    QVERIFY(store.Open(m_path, &error));
    CQVMap loaded;
    QVERIFY2(store.LoadSnapshot(2, loaded, &error), qPrintable(error));
    QCOMPARE(loaded.m_vecUsers.size(), mapOf(b).m_vecUsers.size());
    QCOMPARE(cli({u"move"_s, u"2"_s, u"Юг"_s}).status, 0);
    QCOMPARE(cli({u"move"_s, u"99"_s, u"Юг"_s}).status, 1);
    QCOMPARE(cli({u"move"_s, u"two"_s, u"Юг"_s}).status, 2);
    QCOMPARE(cli({u"list"_s, u"--world"_s, u"Юг"_s}).out.count(u'\n'), 2);
}

QTEST_GUILESS_MAIN(TestHistoryWorlds)
#include "test_history_worlds.moc"
