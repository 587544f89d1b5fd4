// The history store: what goes in comes out, the same export is kept once,
// a player's curve, a damaged or foreign file set aside, a kill during a
// write, two programs at once, and kestrix-cli's history commands.

#include "history/store/historystore.h"
#include "history/store/snapshotcodec.h"
#include "history/mapdiff.h"
#include "tools/mapgen.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Checks the history by round trips: maps built from CSV text or from the seeded generator are
// recorded, then read back and compared with the map still held in memory. HistoryStore is driven
// directly in most cases and through kestrix-cli or a stalling helper program in the rest, while
// the plain SQLite library plays the outsider that edits, locks or checks the file. The cases
// share a temporary folder and a history path that init() renews before each of them, so none
// depends on what another stored. Reading back usually goes through a second store on the same
// path, so that the data must come from the file and not from what the writing connection
// remembers.
CQVMap mapOf(const QString &csv)
{
    CQVMap map;
    map.ImportCsvText(csv);
    return map;
}

// The same player count and seed must give the same map on each call: killDuringWrite generates a
// map a second time to learn a name that was recorded from a file.
CQVMap generated(int players, quint32 seed)
{
    CQVMap map;
    map.ImportCsvBytes(GenerateMapCsv(players, seed));
    return map;
}

// Noon on the given day of March 2024, so a larger argument is a later snapshot and d must stay
// within 1 to 31.
OleDateTime day(int d) { return OleDateTime::FromFields(2024, 3, d, 12, 0, 0); }

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder must exist already, since opening for writing creates the file but not its parents;
// an existing file is replaced. A failed QVERIFY marks the test as failed but returns from this
// helper only, so the caller runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Runs SQL on a file with the plain library, as another program would.
void runSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // The message is copied before it is freed, and the result is checked only after the close,
    // because a failing QVERIFY2 returns at once and would leave the connection open. A null
    // message is fine for sqlite3_free.
    const QString why = QString::fromUtf8(message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(why));
}

} // namespace

// Qt Test runs the private slots in the order declared, calling init() before each one and before
// each data row of setAside(); setAside_data() only supplies those rows.
class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void whatGoesInComesOut();
    void pagesOfEitherCompressorRead();
    void changesAgainstKeySnapshots();
    void sameExportOnce();
    void playerCurve();
    void setAside_data();
    void setAside();
    void newerHistoryIsLeftAlone();
    void killDuringWrite();
    void killAtRandomMoments();
    void twoProgramsAtOnce();
    void cliCommands();
    void cliImportRecords();

private:
    // What one run of kestrix-cli left behind. A status of -1 stands for a run that crashed, did
    // not start or ran out of time, so it cannot be mistaken for the exit codes 0, 1 and 2 that
    // the tests expect.
    struct Result
    {
        int status;
        QString out, err;
    };
    // Runs the program to its end and collects both output streams as UTF-8. The environment is a
    // parameter so that a test can name the history file through a variable without changing its
    // own process.
    Result cli(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KESTRIX_CLI), args);
        // Two minutes at most. On a timeout the QProcess destructor kills the child, so it does
        // not outlive the call.
        if (!p.waitForFinished(120000))
            return {-1, {}, u"did not finish"_s};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // Lists a history through a store of its own, one line per snapshot as world, time, players,
    // alliances; an empty world means all worlds. Errors come back as text so that a failed
    // comparison shows them.
    QString snapshotsOf(const QString &path, const QString &world = QString())
    {
        HistoryStore store;
        QString error;
        if (!store.Open(path, &error))
            return u"open failed: "_s + error;
        std::vector<SnapshotInfo> list;
        if (!store.Snapshots(world, list, &error))
            return u"list failed: "_s + error;
        QStringList lines;
        for (const SnapshotInfo &s : list)
            lines.append(u"%1 %2 %3 %4"_s.arg(s.world, s.time.Format()).arg(s.players).arg(s.alliances));
        // There is no line break after the last line, so the tests count one less than the number
        // of snapshots: three snapshots give 2, a single one gives 0.
        return lines.join(u'\n');
    }

    // Owns the folder and everything in it: assigning a new one in init() deletes the folder of
    // the previous test.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The folder h is not created here. Tests that open a store straight away rely on Open() to
    // make it; setAside() writes the file first and so has to make the folder itself.
    m_path = m_dir->filePath(u"h/history.sqlite"_s);
    // The switch is a stored preference that outlives a test, and cliImportRecords turns it off;
    // setting it here keeps a test that stopped halfway from changing the next one.
    SetHistoryRecordingEnabled(true);
}

void TestHistory::whatGoesInComesOut()
{
    // A generated map plus the awkward records: a name held twice, cells
    // that are no plain address, a combat rating beyond the usual scale,
    // negative and extreme ratings.
    CQVMap map = generated(5000, 3);
    // The fields used are name, cells, alliance in brackets, rating and combat rating. The ratings
    // include both ends of the 32-bit range, -2147483648 and 2147483647, and the last row has no
    // cells and an empty alliance name.
    CQVMap odd = mapOf(u"1;Twice;;1.2.3;[A];;5;1\n1;Twice;;2.2.2;[B];;6;2\n"
                       u"1;Odd;;x.y,1.02.3,9.1.1,1.1.99;[A];;-2147483648;1e300\n"
                       u"1;Big;;;[];;2147483647;-0.00005\n"_s);
    for (const CQVUser &u : odd.m_vecUsers)
        map.m_vecUsers.push_back(u.Record());
    // The appended players are not yet counted in the alliances taken over from the generated map,
    // so these are built anew from the full player list before recording.
    map.m_vecAlliances.clear();
    map.RebuildAlliances();

    HistoryStore store;
    QString error;
    QVERIFY2(store.Open(m_path, &error), qPrintable(error));
    QCOMPARE(store.Record(u"w"_s, day(1), map, &error), RecordResult::Added);
    std::vector<SnapshotInfo> list;
    QVERIFY(store.Snapshots(QString(), list, &error));
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].players, qint32(map.m_vecUsers.size()));
    QCOMPARE(list[0].time, day(1));

    HistoryStore again; // a new connection reads what the first wrote
    QVERIFY2(again.Open(m_path, &error), qPrintable(error));
    CQVMap loaded;
    QVERIFY2(again.LoadSnapshot(list[0].id, loaded, &error), qPrintable(error));
    QCOMPARE(loaded.m_vecUsers.size(), map.m_vecUsers.size());
    // The diff takes shared ownership of two constant maps, hence the copies. No changed player
    // and no changed alliance means the two maps agree in what the diff compares; the number of
    // players is checked apart from it.
    const MapDiff diff(std::make_shared<const CQVMap>(map), std::make_shared<const CQVMap>(loaded));
    QCOMPARE(diff.Players().size(), size_t(0));
    QCOMPARE(diff.Alliances().size(), size_t(0));
    const int odd_ = loaded.FindUser(u"Odd"_s);
    QVERIFY(odd_ >= 0);
    // The cells must come back as the text they were: 1.02.3 must not turn into 1.2.3, and x.y
    // must survive although it is no address. The text form joins them with a comma and a space,
    // where the CSV had bare commas.
    QCOMPARE(loaded.m_vecUsers[size_t(odd_)].GetCellsText(), u"x.y, 1.02.3, 9.1.1, 1.1.99"_s);
    QCOMPARE(loaded.m_vecUsers[size_t(odd_)].CombatRating(), 1e300);
    // Two records are named Twice, with ratings 5 and 6. The lookup gives the first, so a 5 here
    // also shows that their order was kept.
    QCOMPARE(loaded.m_vecUsers[size_t(loaded.FindUser(u"Twice"_s))].Rating(), 5);
}

void TestHistory::pagesOfEitherCompressorRead()
{
    const CQVMap map = generated(4000, 11);
    QString error;
    {
        HistoryStore store;
        QVERIFY2(store.Open(m_path, &error), qPrintable(error));
        QCOMPARE(store.Record(u"w"_s, day(1), map, &error), RecordResult::Added);
    }

    // Every page stored now is the stream an older Kestrix (zlib through
    // qUncompress) reads; rewrite each as that older program wrote it.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
    std::vector<std::pair<qint64, QByteArray>> pages;
    {
        sqlite3_stmt *s = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT rowid, data FROM page", -1, &s, nullptr), SQLITE_OK);
        // The blob pointer is good only until the next step, so each page is copied. All pages are
        // gathered before the first update, so the table is not changed under a running SELECT.
        while (sqlite3_step(s) == SQLITE_ROW)
            pages.emplace_back(sqlite3_column_int64(s, 0),
                               QByteArray(static_cast<const char *>(sqlite3_column_blob(s, 1)),
                                          sqlite3_column_bytes(s, 1)));
        sqlite3_finalize(s);
    }
    // More than one page is needed, or the rewriting below would say nothing about a map that is
    // spread over several.
    QVERIFY(pages.size() > 1);
    sqlite3_stmt *put = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, "UPDATE page SET data = ?1 WHERE rowid = ?2", -1, &put, nullptr), SQLITE_OK);
    for (const auto &[rowid, stored] : pages) {
        // A stored page has the layout of qCompress: four bytes of expanded size, highest byte
        // first, then the zlib stream. Qt's own decoder and ExpandPage must give the same bytes
        // for it.
        const QByteArray raw = qUncompress(stored);
        QVERIFY(!raw.isEmpty());
        QByteArray expanded;
        QVERIFY(ExpandPage(stored, expanded));
        QCOMPARE(expanded, raw);
        const QByteArray older = qCompress(raw, 1);
        // If both compressors gave the same bytes, the rewrite would change nothing and the load
        // below would prove nothing.
        QVERIFY(older != stored);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on how
        // long the local array lives.
        sqlite3_bind_blob(put, 1, older.constData(), int(older.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(put, 2, rowid);
        QCOMPARE(sqlite3_step(put), SQLITE_DONE);
        // A statement that has been stepped must be reset before new values can be bound for the
        // next page.
        sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    sqlite3_close(db);

    HistoryStore again;
    QVERIFY2(again.Open(m_path, &error), qPrintable(error));
    std::vector<SnapshotInfo> list;
    QVERIFY(again.Snapshots(u"w"_s, list, &error));
    CQVMap loaded;
    QVERIFY2(again.LoadSnapshot(list.at(0).id, loaded, &error), qPrintable(error));
    const MapDiff diff(std::make_shared<const CQVMap>(map), std::make_shared<const CQVMap>(loaded));
    QCOMPARE(loaded.m_vecUsers.size(), map.m_vecUsers.size());
    QCOMPARE(diff.Players().size(), size_t(0));

    // Damaged streams and lying sizes are refused, never read past.
    const QByteArray raw = qUncompress(pages[0].second);
    const QByteArray good = CompressPage(raw);
    // Replaces the four size bytes at the front and leaves the stream as it is, so only the claim
    // about the size is false.
    auto withSize = [&](quint32 size) {
        QByteArray b = good;
        qToBigEndian<quint32>(size, b.data());
        return b;
    };
    QByteArray flipped = good;
    // XOR with a value other than zero is sure to change the byte, and the middle of the page lies
    // in the stream and not in the size field.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x5a);
    // Sizes one byte off in either direction must be noticed as well as gross ones. 65 << 20 is
    // 68157440 bytes, or 65 MiB, a claim to be refused for its size alone.
    const std::pair<const char *, QByteArray> bad[] = {
        {"cut short", good.left(good.size() - 3)},
        {"a byte changed", flipped},
        {"size claimed larger", withSize(quint32(raw.size() + 1))},
        {"size claimed smaller", withSize(quint32(raw.size() - 1))},
        {"size over the bound", withSize(quint32(65 << 20))},
        {"size only", good.left(4)},
        {"empty", QByteArray()},
    };
    for (const auto &[what, bytes] : bad) {
        QByteArray out;
        QVERIFY2(!ExpandPage(bytes, out), what);
        // A refusal must also leave the output empty, so a caller cannot go on with half a page.
        QVERIFY2(out.isEmpty(), what);
    }
}

void TestHistory::changesAgainstKeySnapshots()
{
    // Daily maps are kept as changes against a key snapshot; every one of
    // them, across a new key, reads back as it was recorded.
    HistoryStore store;
    QString error;
    QVERIFY(store.Open(m_path, &error));
    CQVMap map = generated(1500, 7);
    // The players are changed as records and the map is rebuilt from them.
    std::vector<UserRecord> users;
    for (const CQVUser &u : map.m_vecUsers)
        users.push_back(u.Record());
    users.push_back(users[3]); // a name held twice
    std::vector<CQVMap> days;
    // Each day changes a rating, a combat rating, an alliance and a cell, drops one player and
    // adds one, so the count stays at 1501. On day 1 the changes fall on indexes 13, 17, 19 and
    // 23. The different steps spread them over different players.
    for (int d = 0; d < 34; ++d) {
        users[size_t(d * 13) % users.size()].m_nRating += 7;
        users[size_t(d * 17) % users.size()].m_dCombatRating += 0.25;
        users[size_t(d * 19) % users.size()].m_strAlliance = u"Moved%1"_s.arg(d);
        users[size_t(d * 23) % users.size()].m_strCells[1] = u"4.%1.2"_s.arg(d + 1);
        users.back().m_nRating = d; // the second of the two names
        // Earlier removals have shifted the list, so day d takes out the player who first stood at
        // index 2d: 0, then 2, then 4, up to 66 on day 33.
        users.erase(users.begin() + d);
        UserRecord fresh = users[5];
        fresh.m_strName = u"Fresh%1"_s.arg(d);
        users.push_back(fresh);
        map.m_vecUsers.clear();
        for (const UserRecord &u : users)
            map.m_vecUsers.push_back(u);
        // The same map object is refilled each day. Name lookups use indexes built for the old
        // list, so these must be dropped before the next lookup; the alliances are rebuilt for the
        // same reason.
        map.InvalidateIndexes();
        map.m_vecAlliances.clear();
        map.RebuildAlliances();
        // The copy is the expected value for this day; the map itself goes on changing.
        days.push_back(map);
        // The time value counts in days, so adding d places the snapshots one day apart and index
        // d of the sorted list is day d.
        QCOMPARE(store.Record(u"w"_s, OleDateTime(45000.0 + d, OleDateTime::Valid), map, &error), RecordResult::Added);
    }
    std::vector<SnapshotInfo> list;
    QVERIFY(store.Snapshots(u"w"_s, list, &error));
    QCOMPARE(list.size(), days.size());
    // The first two days and the days from 31 on. The faults test finds keys at snapshots 1 and 9;
    // at that spacing index 32, the 33rd snapshot, is a key again, index 31 is the last one on the
    // key before it and index 33 the first one on the new key.
    for (size_t d : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33)}) {
        CQVMap loaded;
        QVERIFY2(store.LoadSnapshot(list[d].id, loaded, &error), qPrintable(error));
        const MapDiff diff(std::make_shared<const CQVMap>(days[d]), std::make_shared<const CQVMap>(loaded));
        QVERIFY2(diff.Players().empty() && diff.Alliances().empty(), qPrintable(QString::number(d)));
        QCOMPARE(loaded.m_vecUsers.size(), days[d].m_vecUsers.size());
    }
    // Index 100 after the first removal is the player who began at 101. The removals reach only
    // even starting places up to 66, so this player is there on all 34 days and the curve must
    // have a point for each.
    const QString who = days[0].m_vecUsers[100].Name();
    std::vector<CurvePoint> points;
    QVERIFY(store.PlayerCurve(u"w"_s, who, points, &error));
    QCOMPARE(points.size(), days.size());
    QCOMPARE(points.back().rating, days.back().m_vecUsers[size_t(days.back().FindUser(who))].Rating());

    // A fresh connection reads only the texts the curve needs; they are the
    // same texts. A player who was there every day and moved alliance.
    HistoryStore fresh;
    QVERIFY(fresh.Open(m_path, &error));
    // Takes the first match. A name present on both the first and the last day was there in
    // between as well, because a removed player does not come back and added ones get new names.
    QString mover;
    for (const CQVUser &u : days.back().m_vecUsers)
        if (u.Alliance().startsWith(u"Moved"_s) && days[0].FindUser(u.NameView()) >= 0 && mover.isEmpty())
            mover = u.Name();
    QVERIFY(!mover.isEmpty());
    points.clear();
    QVERIFY2(fresh.PlayerCurve(u"w"_s, mover, points, &error), qPrintable(error));
    QCOMPARE(points.size(), days.size());
    // Each point is compared with its own day, so the old alliance must show before the move and
    // the new one from that day on. The cells are joined in the way GetCellsText() does it.
    for (size_t d = 0; d < days.size(); ++d) {
        const CQVUser u = days[d].m_vecUsers[size_t(days[d].FindUser(mover))];
        QCOMPARE(points[d].alliance, u.Alliance());
        QCOMPARE(points[d].cells.join(u", "_s), u.GetCellsText());
    }
    QVERIFY(points.back().alliance.startsWith(u"Moved"_s));
}

void TestHistory::sameExportOnce()
{
    HistoryStore store;
    QString error;
    QVERIFY(store.Open(m_path, &error));
    const CQVMap map = generated(300, 1);
    QCOMPARE(store.Record(u"a.csv"_s, day(1), map, &error), RecordResult::Added);
    // The same export again, later: kept once. In another world: its own.
    QCOMPARE(store.Record(u"a.csv"_s, day(2), map, &error), RecordResult::AlreadyStored);
    QCOMPARE(store.Record(u"b.csv"_s, day(2), map, &error), RecordResult::Added);
    CQVMap changed;
    for (const CQVUser &u : map.m_vecUsers) {
        UserRecord r = u.Record();
        // One rating raised by one among 300 players is enough to make a different export.
        if (u.Index() == 7)
            r.m_nRating += 1;
        changed.m_vecUsers.push_back(r);
    }
    changed.RebuildAlliances();
    changed.RebuildHouses();
    QCOMPARE(store.Record(u"a.csv"_s, day(3), changed, &error), RecordResult::Added);
    // Two snapshots in a.csv give one line break; with the one in b.csv there are three in all,
    // which give two.
    QCOMPARE(snapshotsOf(m_path, u"a.csv"_s).count(u'\n'), 1);
    QCOMPARE(snapshotsOf(m_path).count(u'\n'), 2);
}

void TestHistory::playerCurve()
{
    HistoryStore store;
    QString error;
    QVERIFY(store.Open(m_path, &error));
    // Day 3 holds no Ann; Bob stands on several pages' edge in a big map.
    QCOMPARE(store.Record(u"w"_s, day(1), mapOf(u"1;Ann;;1.1.1;[A];;10;1.5\n1;Bob;;;[B];;1;1\n"_s), &error),
             RecordResult::Added);
    QCOMPARE(store.Record(u"w"_s, day(2), mapOf(u"1;Ann;;1.1.1,2.2.2;[C];;20;2.5\n"_s), &error), RecordResult::Added);
    QCOMPARE(store.Record(u"w"_s, day(3), mapOf(u"1;Bob;;;[B];;2;1\n"_s), &error), RecordResult::Added);
    QCOMPARE(store.Record(u"other"_s, day(4), mapOf(u"1;Ann;;;;;99;9\n"_s), &error), RecordResult::Added);
    CQVMap big = generated(5000, 2);
    // Ann is a copy of the first generated player under another name, appended at the end of a map
    // of 5000, so her record has to be found among many.
    UserRecord ann = big.m_vecUsers[0].Record();
    ann.m_strName = u"Ann"_s;
    ann.m_nRating = 30;
    big.m_vecUsers.push_back(ann);
    big.InvalidateIndexes();
    QCOMPARE(store.Record(u"w"_s, day(5), big, &error), RecordResult::Added);

    std::vector<CurvePoint> points;
    QVERIFY2(store.PlayerCurve(u"w"_s, u"Ann"_s, points, &error), qPrintable(error));
    // Days 1, 2 and 5. Day 3 has no Ann and adds no point, not even an empty one, and day 4
    // belongs to another world.
    QCOMPARE(points.size(), size_t(3));
    QCOMPARE(points[0].time, day(1));
    QCOMPARE(points[1].rating, 20);
    QCOMPARE(points[1].combat, 2.5);
    QCOMPARE(points[1].alliance, u"C"_s);
    QCOMPARE(points[1].cells, (QStringList{u"1.1.1"_s, u"2.2.2"_s}));
    QCOMPARE(points[2].rating, 30);
    // Every generated player is found in its page.
    for (int i = 0; i < 5000; i += 97) {
        points.clear();
        QVERIFY(store.PlayerCurve(u"w"_s, big.m_vecUsers[size_t(i)].Name(), points, &error));
        QVERIFY(!points.empty());
        // The last point is day 5. The expected rating is looked up by name and not taken from
        // index i, so a name that occurs twice is judged by the record the lookup prefers.
        QCOMPARE(points.back().rating, big.m_vecUsers[size_t(big.FindUser(big.m_vecUsers[size_t(i)].Name()))].Rating());
    }
    points.clear();
    QVERIFY(store.PlayerCurve(u"w"_s, u"Nobody"_s, points, &error));
    QVERIFY(points.empty());
    // For the store an unknown world is an empty answer and no error; telling the user that there
    // is no such world is left to kestrix-cli.
    QVERIFY(store.PlayerCurve(u"no world"_s, u"Ann"_s, points, &error));
    QVERIFY(points.empty());
}

void TestHistory::setAside_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: another program's SQLite database
    QTest::newRow("text file") << QByteArray("these are my notes\n");
    // The length is given because the 16 bytes end in a zero byte that a plain string would drop.
    // With the 4080 bytes of filler the file is 4096 bytes long: it begins as a database does, but
    // the header fields are nonsense.
    QByteArray header("SQLite format 3\0", 16);
    QTest::newRow("damaged header") << header + QByteArray(4080, '\x7f');
    QTest::newRow("another program's database") << QByteArray();
}

void TestHistory::setAside()
{
    QFETCH(QByteArray, content);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (content.isEmpty())
        runSql(m_path, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('keep me');");
    else
        writeFile(m_path, content);
    const QByteArray before = readFile(m_path);

    HistoryStore store;
    QString error, notice;
    QVERIFY2(store.Open(m_path, &error, &notice), qPrintable(error));
    // Setting a file aside counts as success: Open() returns true, and the renaming is told
    // through the notice, apart from the error text.
    QVERIFY(notice.contains(u"переименован"_s));
    // The old file is kept, byte for byte, beside the new history.
    const QStringList aside = QDir(QFileInfo(m_path).absolutePath()).entryList({u"history.sqlite.damaged-*"_s});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(QFileInfo(m_path).absolutePath() + u'/' + aside[0]), before);
    QVERIFY(notice.contains(aside[0]));
    QCOMPARE(store.Record(u"w"_s, day(1), generated(100, 1), &error), RecordResult::Added);

    // Said once: the next opening finds a sound history.
    HistoryStore again;
    notice.clear();
    QVERIFY(again.Open(m_path, &error, &notice));
    QVERIFY(notice.isEmpty());
    QCOMPARE(snapshotsOf(m_path).count(u'\n'), 0);
}

void TestHistory::newerHistoryIsLeftAlone()
{
    {
        HistoryStore store;
        QString error;
        QVERIFY(store.Open(m_path, &error));
        QCOMPARE(store.Record(u"w"_s, day(1), generated(50, 1), &error), RecordResult::Added);
    }
    // The faults test ends with version 3 after an upgrade, so 7 stands for a layout this program
    // does not know. Such a file must be refused with an error and stay under its own name.
    runSql(m_path, "PRAGMA user_version=7");
    HistoryStore store;
    QString error, notice;
    QVERIFY(!store.Open(m_path, &error, &notice));
    QVERIFY(error.contains(u"newer"_s));
    QVERIFY(notice.isEmpty());
    QCOMPARE(QDir(QFileInfo(m_path).absolutePath()).entryList({u"*.damaged-*"_s}).size(), 0);
}

void TestHistory::killDuringWrite()
{
    const QString first = m_dir->filePath(u"first.csv"_s), second = m_dir->filePath(u"second.csv"_s);
    writeFile(first, GenerateMapCsv(2000, 1));
    writeFile(second, GenerateMapCsv(20000, 2));
    QCOMPARE(cli({u"--history"_s, m_path, u"history"_s, u"add"_s, first, u"--world"_s, u"w"_s}).status, 0);

    // The recorder stops before its commit; it is killed there.
    QProcess p;
    p.start(QStringLiteral(HISTORY_CLIENT), {m_path, u"--stall-before-commit"_s, u"60"_s, u"add"_s, u"w"_s, second});
    QVERIFY(p.waitForStarted());
    QByteArray said;
    // The output may arrive in pieces, so it is gathered over the repeated checks. The second
    // condition ends the wait early if the helper exits, and the state check after it tells the
    // two outcomes apart.
    QTRY_VERIFY_WITH_TIMEOUT((said += p.readAllStandardError()).contains("stalled before commit")
                                 || p.state() == QProcess::NotRunning,
                             60000);
    QCOMPARE(p.state(), QProcess::Running);
    {
        // The write had got that far: it holds the write lock.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
        // BEGIN IMMEDIATE asks for the write lock at once, and a plain connection has no busy
        // timeout, so the refusal comes without a wait.
        QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
        sqlite3_close(db);
    }
    p.kill(); // SIGKILL
    // The helper must be gone before the file is opened again, since its locks last as long as the
    // process.
    QVERIFY(p.waitForFinished());

    QCOMPARE(snapshotsOf(m_path, u"w"_s).count(u'\n'), 0);
    HistoryStore store;
    QString error;
    QVERIFY(store.Open(m_path, &error));
    std::vector<CurvePoint> points;
    // The same count and seed as first.csv, so player 5 is known to be in the committed snapshot.
    // A second point on the curve would mean that part of the interrupted write had come through.
    QVERIFY(store.PlayerCurve(u"w"_s, generated(2000, 1).m_vecUsers[5].Name(), points, &error));
    QCOMPARE(points.size(), size_t(1));
    // The interrupted map records in full afterwards.
    QCOMPARE(cli({u"--history"_s, m_path, u"history"_s, u"add"_s, second, u"--world"_s, u"w"_s}).status, 0);
    QCOMPARE(snapshotsOf(m_path, u"w"_s).count(u'\n'), 1);
}

void TestHistory::killAtRandomMoments()
{
    const QString csv = m_dir->filePath(u"map.csv"_s);
    writeFile(csv, GenerateMapCsv(30000, 5));
    QCOMPARE(cli({u"--history"_s, m_path, u"history"_s, u"add"_s, csv, u"--world"_s, u"base"_s}).status, 0);
    // Delays in milliseconds, meant to hit different stages of the run. Each attempt has a world
    // of its own, so base must hold exactly one snapshot whether the killed add had committed or
    // not; for the same reason its exit status is not checked.
    for (int delay : {20, 60, 120, 250}) {
        QProcess p;
        p.start(QStringLiteral(KESTRIX_CLI), {u"--history"_s, m_path, u"history"_s, u"add"_s, csv, u"--world"_s,
                                              u"w%1"_s.arg(delay)});
        QVERIFY(p.waitForStarted());
        QTest::qWait(delay);
        p.kill();
        p.waitForFinished();
        // Whatever the moment: the earlier snapshot reads, the file is sound.
        CQVMap map;
        HistoryStore store;
        QString error;
        QVERIFY2(store.Open(m_path, &error), qPrintable(error));
        std::vector<SnapshotInfo> list;
        QVERIFY(store.Snapshots(u"base"_s, list, &error));
        QCOMPARE(list.size(), size_t(1));
        QVERIFY2(store.LoadSnapshot(list[0].id, map, &error), qPrintable(error));
        QCOMPARE(map.m_vecUsers.size(), size_t(30000));
    }
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &db), SQLITE_OK);
    sqlite3_stmt *check = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    // A sound file gives a single row with the text ok; otherwise the first row describes a
    // problem. If the statement could not be prepared, stepping the null handle fails this
    // comparison too.
    QCOMPARE(sqlite3_step(check), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(check, 0))), QByteArray("ok"));
    sqlite3_finalize(check);
    sqlite3_close(db);
}

void TestHistory::twoProgramsAtOnce()
{
    // Two connections add names the other has not seen; each still writes
    // and reads the right names.
    HistoryStore a, b;
    QString error;
    QVERIFY(a.Open(m_path, &error));
    QVERIFY(b.Open(m_path, &error));
    QCOMPARE(a.Record(u"w"_s, day(1), mapOf(u"1;Ann;;;[X];;1;1\n"_s), &error), RecordResult::Added);
    QCOMPARE(b.Record(u"w"_s, day(2), mapOf(u"1;Bob;;;[Y];;2;1\n1;Ann;;;[X];;3;1\n"_s), &error), RecordResult::Added);
    QCOMPARE(a.Record(u"w"_s, day(3), mapOf(u"1;Cid;;;[Z];;4;1\n1;Bob;;;[Y];;5;1\n"_s), &error), RecordResult::Added);
    std::vector<SnapshotInfo> list;
    QVERIFY(b.Snapshots(u"w"_s, list, &error));
    QCOMPARE(list.size(), size_t(3));
    CQVMap last;
    QVERIFY2(b.LoadSnapshot(list[2].id, last, &error), qPrintable(error));
    QCOMPARE(last.m_vecUsers.size(), size_t(2));
    QVERIFY(last.FindUser(u"Cid"_s) >= 0);
    QCOMPARE(last.m_vecUsers[size_t(last.FindUser(u"Bob"_s))].Alliance(), u"Y"_s);
}

void TestHistory::cliCommands()
{
    const QString csv = m_dir->filePath(u"Мир.csv"_s);
    writeFile(csv, "1;Ann;;1.2.3,2.1.1;[A];;1500;2.25\n1;Bob;;;[B];;7;1\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KESTRIX_HISTORY"_s, m_path); // the environment names the file
    Result r = cli({u"history"_s, u"add"_s, csv}, env);
    QCOMPARE(r.status, 0);
    // Without --world the file name becomes the world name, and the non-ASCII name must pass
    // through the arguments, the database and the output unharmed.
    QVERIFY2(r.out.contains(u"recorded 2 players of Мир.csv"_s), qPrintable(r.out + r.err));
    QCOMPARE(cli({u"history"_s, u"add"_s, csv}, env).out, u"already recorded in Мир.csv\n"_s);
    r = cli({u"history"_s, u"list"_s}, env);
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith(u"time\tplayers\talliances\tworld\tsnapshot\n"_s));
    // Two players, two alliances, the world and snapshot id 1. The time before them is left out of
    // the check because the command was given none.
    QVERIFY2(r.out.contains(u"\t2\t2\tМир.csv\t1\n"_s), qPrintable(r.out));
    r = cli({u"history"_s, u"player"_s, u"Ann"_s}, env);
    QCOMPARE(r.status, 0);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], u"time\trating\tcombat\talliance\tcells"_s);
    // The combat rating is printed with four decimals, so 2.25 becomes 2.2500, and the cells are
    // separated by spaces within one column.
    QVERIFY(lines[1].endsWith(u"\t1500\t2.2500\tA\t1.2.3 2.1.1"_s));

    // --history wins over the environment.
    const QString other = m_dir->filePath(u"other.sqlite"_s);
    QCOMPARE(cli({u"history"_s, u"add"_s, csv, u"--world"_s, u"x"_s, u"--history"_s, other}, env).status, 0);
    QVERIFY2(snapshotsOf(other).startsWith(u"x "_s), qPrintable(snapshotsOf(other)));
    QCOMPARE(snapshotsOf(m_path).count(u'\n'), 0);
    // Two worlds: the player command asks which.
    QCOMPARE(cli({u"history"_s, u"add"_s, csv, u"--world"_s, u"y"_s}, env).status, 0);
    r = cli({u"history"_s, u"player"_s, u"Ann"_s}, env);
    // Exit status 2 marks a command that cannot be carried out as given: here an ambiguous world,
    // below a missing action, a missing name and an unknown option. A file that cannot be read
    // gives 1.
    QCOMPARE(r.status, 2);
    QVERIFY(r.err.contains(u"--world"_s));

    QCOMPARE(cli({u"history"_s}, env).status, 2);
    QCOMPARE(cli({u"history"_s, u"player"_s}, env).status, 2);
    QCOMPARE(cli({u"history"_s, u"list"_s, u"--bogus"_s}, env).status, 2);
    r = cli({u"history"_s, u"add"_s, m_dir->filePath(u"missing.csv"_s)}, env);
    QCOMPARE(r.status, 1);
    QVERIFY(r.err.contains(u"missing.csv"_s));
}

void TestHistory::cliImportRecords()
{
    const QString csv = m_dir->filePath(u"map.csv"_s);
    writeFile(csv, "1;Ann;;1.2.3;[A];;1500;2.25\n");
    const QString kxd = m_dir->filePath(u"doc.kxd"_s);
    // Without --history the default place in the data folder is used.
    const QString defaultPath = QProcessEnvironment::systemEnvironment().value(u"XDG_DATA_HOME"_s)
                                + u"/Kestrix/Kestrix/history.sqlite"_s;
    QFile::remove(defaultPath);
    Result r = cli({u"import"_s, csv, u"-o"_s, kxd, u"--map-time"_s, u"05.03.2024 10:00:00"_s});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QCOMPARE(snapshotsOf(defaultPath), u"map.csv 05.03.2024 10:00:00 1 1"_s);

    // Switched off in the preferences: nothing recorded.
    SetHistoryRecordingEnabled(false);
    QCOMPARE(cli({u"import"_s, csv, u"-o"_s, kxd, u"--history"_s, m_path}).status, 0);
    // Not even an empty history may appear while recording is off.
    QVERIFY(!QFileInfo::exists(m_path));
    SetHistoryRecordingEnabled(true);

    // A history that cannot be written: the document is still written, but
    // the command fails, saying so: the map is missing from the history.
    QDir().mkpath(m_path); // a folder where the file should be
    // The document of the earlier imports is removed, so its existence at the end shows that this
    // import wrote it despite the failed recording.
    QFile::remove(kxd);
    r = cli({u"import"_s, csv, u"-o"_s, kxd, u"--history"_s, m_path});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(u"not recorded in the history"_s), qPrintable(r.err));
    QVERIFY(QFileInfo::exists(kxd));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
