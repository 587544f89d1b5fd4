// The window's way to the history: a helper process holds the database and
// this process none of its files. Opening and closing those files here, as
// the file dialog does, while the helper records, kestrix-cli adds and
// another kestrix-cli reads, loses nothing; a helper that is missing or
// killed fails its requests with a message and is started again; the
// conversation is bounded.

#include "history/historyclient.h"
#include "history/historyprotocol.h"
#include "document/docfile.h"
#include "document/document.h"
#include "history/store/historystore.h"
#include "tools/mapgen.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<const CQVMap> generated(int players, quint32 seed)
{
    auto map = std::make_shared<CQVMap>();
    map->ImportCsvBytes(GenerateMapCsv(players, seed));
    return map;
}

OleDateTime day(int d) { return OleDateTime::FromFields(2024, 3, 1 + d % 28, 12, d / 28, 0); }

QString integrityOf(const QString &path)
{
    sqlite3 *db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                result += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    } else {
        result = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_close(db);
    return result;
}

// What the window's file dialog does to every file of the folder it shows:
// identifies its type by reading it, then closes it.
void sniff(const QString &folder)
{
    static const QMimeDatabase mime;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString path = folder + u"/history.sqlite"_s + QLatin1StringView(suffix);
        mime.mimeTypeForFile(path);
        mime.mimeTypeForFile(path, QMimeDatabase::MatchContent);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            file.read(4096);
            file.close();
        }
    }
}

// The snapshots of a world as the history answers through a fresh helper.
std::vector<SnapshotInfo> snapshotsOf(const QString &history, const QString &world)
{
    HistoryClient client(history);
    std::vector<SnapshotInfo> out;
    bool done = false;
    client.Snapshots(world, [&](bool ok, std::vector<SnapshotInfo> s, const QString &error) {
        if (!ok)
            qWarning("%s", qPrintable(error));
        out = std::move(s);
        done = true;
    });
    QDeadlineTimer deadline(60000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(10);
    return out;
}

} // namespace

class TestHistoryClient : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void fileDialogCommandLineAndWindowAtOnce();
    void recordsFromFilesAndReadsBack();
    void helperMissingThenThere();
    void emptyMapIsNotRecorded();
    void helperKilledIsStartedAgain();
    void recordingHandedOverOutlivesTheWindow();
    void programEndLeavesTheRecordingToTheHelper();
    void conversationIsBounded();
    void intelOverTheWire();
    void intelWorkIsCancelled();
    void mapTimeThatIsNoDateIsRefused();
    void helperStopsReadingWhenAnswersWait();
    void cancelGetsThroughAFullHelper();
    void bigFrameIsHeldOnce();

private:
    QString history() const { return m_dir->filePath(u"history.sqlite"_s); }
    // The helper with its standard input on a pipe of ours (`in` keeps the
    // writing end); its answers come to `helper` as they do to the window.
    bool startHelper(QProcess &helper, int &in);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistoryClient::fileDialogCommandLineAndWindowAtOnce()
{
    const QString path = history();
    // Maps for the command line, one world.
    constexpr int kCliMaps = 6;
    for (int i = 0; i < kCliMaps; ++i) {
        QFile f(m_dir->filePath(u"cli-%1.csv"_s.arg(i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(GenerateMapCsv(3000, 100 + quint32(i)));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KESTRIX_HISTORY"_s, path);

    HistoryClient client(path);
    int cliAdded = 0, cliAdd = 0, reads = 0;
    QStringList readFailures;
    // One child adds the maps one after another, another lists all along.
    QProcess writer, reader;
    writer.setProcessEnvironment(env);
    reader.setProcessEnvironment(env);
    auto nextAdd = [&] {
        if (cliAdd < kCliMaps)
            writer.start(QStringLiteral(KESTRIX_CLI), {u"history"_s, u"add"_s, m_dir->filePath(u"cli-%1.csv"_s.arg(cliAdd++)),
                                                       u"--world"_s, u"cli"_s});
    };
    bool stopReading = false;
    auto nextRead = [&] {
        if (!stopReading)
            reader.start(QStringLiteral(KESTRIX_CLI), {u"history"_s, u"list"_s});
    };
    connect(&writer, &QProcess::finished, this, [&](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0)
            ++cliAdded;
        else
            qWarning("history add: %s", writer.readAllStandardError().constData());
        nextAdd();
    });
    connect(&reader, &QProcess::finished, this, [&](int code, QProcess::ExitStatus status) {
        ++reads;
        if (status != QProcess::NormalExit || code != 0)
            readFailures << QString::fromLocal8Bit(reader.readAllStandardError());
        nextRead();
    });

    // The window's recordings and reads, with the file dialog reading the
    // history's folder all the while.
    QTimer dialog;
    connect(&dialog, &QTimer::timeout, this, [&] { sniff(m_dir->path()); });
    dialog.start(1);
    constexpr int kWindowMaps = 8;
    int recorded = 0, listed = 0;
    std::set<qint64> windowSnapshots;
    for (int i = 0; i < kWindowMaps; ++i) {
        client.RecordMap(WorldChoice::Named(u"window"_s), day(i), generated(3000, 1 + quint32(i)),
                         [&](RecordResult result, qint64 snapshot, const QString &, const QString &error) {
                             QVERIFY2(result == RecordResult::Added, qPrintable(error));
                             windowSnapshots.insert(snapshot);
                             ++recorded;
                         });
        client.Snapshots(QString(), [&](bool ok, std::vector<SnapshotInfo>, const QString &error) {
            QVERIFY2(ok, qPrintable(error));
            ++listed;
        });
        if (i == 0) {
            nextAdd();
            nextRead();
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(recorded == kWindowMaps && listed == kWindowMaps && cliAdd == kCliMaps &&
                                 writer.state() == QProcess::NotRunning,
                             300000);
    // The readers went on during all of it.
    QVERIFY(reads > 0);
    stopReading = true;
    QTRY_VERIFY_WITH_TIMEOUT(reader.state() == QProcess::NotRunning, 60000);
    dialog.stop();
    for (const QString &failure : readFailures)
        qWarning("history list: %s", qPrintable(failure));

    QCOMPARE(integrityOf(path), u"ok"_s);
    QCOMPARE(windowSnapshots.size(), size_t(kWindowMaps));
    const std::vector<SnapshotInfo> window = snapshotsOf(path, u"window"_s);
    QCOMPARE(window.size(), size_t(kWindowMaps));
    for (const SnapshotInfo &s : window)
        QVERIFY(windowSnapshots.count(s.id));
    QCOMPARE(snapshotsOf(path, u"cli"_s).size(), size_t(cliAdded));
    QVERIFY(cliAdded > 0);
}

void TestHistoryClient::recordsFromFilesAndReadsBack()
{
    // A CSV and a document the window read are read again by the helper;
    // a snapshot comes back whole, and its changes against a later map; the
    // curve of a player; the history's own file is never read as a map.
    const QString csv = m_dir->filePath(u"day1.csv"_s);
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1;Bob;;1.1.1;[ABC];;5000;100.5\n2;Solo;;2.1.1;;;100;1.0\n");
    }
    HistoryClient client(history());
    struct Case
    {
        QString file;
        bool csv;
        RecordResult expected;
    };
    const Case cases[] = {
        {csv, true, RecordResult::Added},
        {csv, true, RecordResult::AlreadyStored},
        {m_dir->filePath(u"missing.csv"_s), true, RecordResult::Failed},
        {history(), false, RecordResult::Failed},
    };
    for (const Case &c : cases) {
        std::optional<RecordResult> got;
        QString error;
        client.RecordFile(WorldChoice::Named(u"w"_s), day(1), c.file, c.csv, StampOfFile(c.file), {},
                          [&](RecordResult r, qint64, const QString &, const QString &e) {
                              got = r;
                              error = e;
                          });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 30000);
        QVERIFY2(*got == c.expected, qPrintable(c.file + u": "_s + error));
        QCOMPARE(error.isEmpty(), c.expected != RecordResult::Failed);
    }

    std::vector<SnapshotInfo> snapshots;
    bool listed = false;
    client.Snapshots(u"w"_s, [&](bool ok, std::vector<SnapshotInfo> s, const QString &) {
        QVERIFY(ok);
        snapshots = std::move(s);
        listed = true;
    });
    QTRY_VERIFY(listed);
    QCOMPARE(snapshots.size(), size_t(1));
    QCOMPARE(snapshots[0].players, 2);

    std::shared_ptr<CQVMap> back;
    client.LoadSnapshot(snapshots[0].id, [&](bool ok, std::shared_ptr<CQVMap> map, const QString &error) {
        QVERIFY2(ok, qPrintable(error));
        back = std::move(map);
    });
    QTRY_VERIFY_WITH_TIMEOUT(back, 30000);
    QCOMPARE(back->m_vecUsers.size(), size_t(2));
    QCOMPARE(back->m_vecUsers[size_t(back->FindUser(u"Bob"))].Rating(), 5000);

    auto later = std::make_shared<CQVMap>();
    later->ImportCsvBytes("1;Bob;;1.1.1;[ABC];;6000;100.5\n");
    std::optional<MapDiff> diff;
    client.Compare(snapshots[0].id, later, [&](bool ok, MapDiff d, const QString &) {
        QVERIFY(ok);
        diff = std::move(d);
    });
    QTRY_VERIFY_WITH_TIMEOUT(diff.has_value(), 30000);
    QVERIFY(!diff->IsEmpty());
    QCOMPARE(diff->OldMap().m_vecUsers.size(), size_t(2));

    std::vector<CurvePoint> curve;
    bool curveDone = false;
    client.PlayerCurve(u"w"_s, u"Bob"_s, [&](bool ok, std::vector<CurvePoint> points, const QString &) {
        QVERIFY(ok);
        curve = std::move(points);
        curveDone = true;
    });
    QTRY_VERIFY(curveDone);
    QCOMPARE(curve.size(), size_t(1));
    QCOMPARE(curve[0].rating, 5000);
    QCOMPARE(curve[0].alliance, u"ABC"_s);

    // A snapshot that is not there.
    bool failed = false;
    client.LoadSnapshot(987654, [&](bool ok, std::shared_ptr<CQVMap>, const QString &error) {
        failed = !ok && !error.isEmpty();
    });
    QTRY_VERIFY(failed);
}

void TestHistoryClient::helperMissingThenThere()
{
    HistoryClient client(history());
    const QString real = HistoryClient::HelperProgram();
    QVERIFY(QFileInfo(real).isExecutable());
    client.SetProgram(m_dir->filePath(u"no-such-helper"_s));
    QSignalSpy failed(&client, &HistoryClient::helperFailed);
    QString error;
    bool answered = false;
    client.Snapshots(QString(), [&](bool ok, std::vector<SnapshotInfo>, const QString &e) {
        answered = !ok;
        error = e;
    });
    QTRY_VERIFY(answered); // at once or soon, never a hang
    QVERIFY2(error.startsWith(u"Не удалось запустить программу истории"_s) && error.contains(u"no-such-helper"_s),
             qPrintable(error));
    QCOMPARE(failed.size(), 1);
    // A recording fails the same way and is not kept for later.
    std::optional<RecordResult> result;
    client.RecordMap(WorldChoice::Named(u"w"_s), day(1), generated(10, 1), [&](RecordResult r, qint64, const QString &, const QString &) { result = r; });
    QTRY_VERIFY(result.has_value());
    QCOMPARE(*result, RecordResult::Failed);
    QCOMPARE(client.PendingRecordings(), 0);

    client.SetProgram(real);
    result.reset();
    client.RecordMap(WorldChoice::Named(u"w"_s), day(1), generated(10, 1), [&](RecordResult r, qint64, const QString &, const QString &) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QCOMPARE(*result, RecordResult::Added);
}

// The window's map of no players: the helper records nothing and says why.
void TestHistoryClient::emptyMapIsNotRecorded()
{
    HistoryClient client(history());
    auto blank = std::make_shared<CQVMap>();
    blank->ImportCsvBytes("\n  \n;;;\n");
    std::optional<RecordResult> result;
    QString error;
    client.RecordMap(WorldChoice::Joining(u"empty.csv"_s), day(1), blank,
                     [&](RecordResult r, qint64, const QString &, const QString &e) {
                         result = r;
                         error = e;
                     });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QCOMPARE(*result, RecordResult::Failed);
    QCOMPARE(error, u"the map holds no players: it is not recorded in the history"_s);
    bool answered = false;
    std::vector<WorldInfo> worlds{WorldInfo{}};
    client.Worlds([&](bool ok, std::vector<WorldInfo> w, const QString &) {
        answered = ok;
        worlds = std::move(w);
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
    QVERIFY(worlds.empty());
}

void TestHistoryClient::helperKilledIsStartedAgain()
{
    // Killed in the middle of recording a big map: the request fails with a
    // message, the history stays sound, and the next request starts it anew.
    HistoryClient client(history());
    std::optional<RecordResult> first;
    client.RecordMap(WorldChoice::Named(u"w"_s), day(1), generated(10, 1), [&](RecordResult r, qint64, const QString &, const QString &) { first = r; });
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 30000);
    QCOMPARE(*first, RecordResult::Added);

    QSignalSpy failed(&client, &HistoryClient::helperFailed);
    std::optional<RecordResult> killed;
    QString error;
    client.RecordMap(WorldChoice::Named(u"w"_s), day(2), generated(100000, 2), [&](RecordResult r, qint64, const QString &, const QString &e) {
        killed = r;
        error = e;
    });
    const qint64 pid = client.HelperProcessId();
    QVERIFY(pid > 0);
    QTest::qWait(int(QRandomGenerator::global()->bounded(50, 1500)));
    ::kill(pid_t(pid), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(killed.has_value(), 60000);
    if (*killed == RecordResult::Failed) {
        QVERIFY2(error.contains(u"остановилась"_s), qPrintable(error));
        QCOMPARE(failed.size(), 1);
    }
    QCOMPARE(integrityOf(history()), u"ok"_s);

    std::vector<SnapshotInfo> snapshots;
    bool listed = false;
    client.Snapshots(u"w"_s, [&](bool ok, std::vector<SnapshotInfo> s, const QString &) {
        listed = ok;
        snapshots = std::move(s);
    });
    QTRY_VERIFY_WITH_TIMEOUT(listed, 30000);
    QCOMPARE(snapshots.size(), size_t(*killed == RecordResult::Failed ? 1 : 2));
    QVERIFY(client.HelperProcessId() != pid);
}

void TestHistoryClient::recordingHandedOverOutlivesTheWindow()
{
    // The window closes right after taking in a big map: the map it handed
    // over (still being turned into bytes) is recorded all the same, and a
    // list asked for then is simply dropped.
    {
        HistoryClient client(history());
        client.RecordMap(WorldChoice::Named(u"w"_s), day(1), generated(100000, 5),
                         [](RecordResult, qint64, const QString &, const QString &) { QFAIL("answered after the end"); });
        client.Snapshots(QString(), [](bool, std::vector<SnapshotInfo>, const QString &) { QFAIL("answered after the end"); });
        QCOMPARE(client.PendingRecordings(), 1);
    }
    QCOMPARE(integrityOf(history()), u"ok"_s);
    const std::vector<SnapshotInfo> snapshots = snapshotsOf(history(), u"w"_s);
    QCOMPARE(snapshots.size(), size_t(1));
    QCOMPARE(snapshots[0].players, 100000);
}

void TestHistoryClient::programEndLeavesTheRecordingToTheHelper()
{
    // At the program's end the window is gone once the map is handed over:
    // the helper records it on its own. Another writer holds the history
    // meanwhile, so the helper cannot be done when the client is.
    {
        HistoryClient warmUp(history());
        bool answered = false;
        warmUp.Snapshots(QString(), [&](bool, std::vector<SnapshotInfo>, const QString &) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000); // the history exists
    }
    sqlite3 *blocker = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(history()).constData(), &blocker), SQLITE_OK);
    QCOMPARE(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    qint64 helper = 0;
    {
        HistoryClient client(history());
        client.LeaveRecordingsToHelper();
        client.RecordMap(WorldChoice::Named(u"w"_s), day(1), generated(20000, 5),
                         [](RecordResult, qint64, const QString &, const QString &) { QFAIL("answered after the end"); });
        QTRY_VERIFY_WITH_TIMEOUT((helper = client.HelperProcessId()) != 0, 30000);
    } // the old way waited here for the writer above: for ever
    QVERIFY(::kill(pid_t(helper), 0) == 0);
    sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    // The helper, left alone, finishes and stops; the map is there, whole.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(helper), 0) != 0, 60000);
    QCOMPARE(integrityOf(history()), u"ok"_s);
    const std::vector<SnapshotInfo> snapshots = snapshotsOf(history(), u"w"_s);
    QCOMPARE(snapshots.size(), size_t(1));
    QCOMPARE(snapshots[0].players, 20000);
}

void TestHistoryClient::conversationIsBounded()
{
    using namespace HistoryProtocol;
    // Frames: a length above the bound is refused before anything is read.
    QByteArray buffer(4, '\0');
    qToBigEndian(kMaxFrame + 1, buffer.data());
    QByteArray payload;
    QCOMPARE(TakeFrame(buffer, payload), Take::TooLong);
    buffer = Frame("abc");
    buffer.chop(1);
    QCOMPARE(TakeFrame(buffer, payload), Take::Incomplete);
    buffer += 'c';
    QCOMPARE(TakeFrame(buffer, payload), Take::Taken);
    QCOMPARE(payload, QByteArray("abc"));
    QVERIFY(buffer.isEmpty());

    // Messages: a count the message cannot hold, trailing bytes, a cut message.
    Response points;
    points.id = 7;
    points.ok = true;
    points.curve.resize(2);
    const QByteArray good = Encode(points, Op::Curve);
    Response back;
    QVERIFY(Decode(good, Op::Curve, back));
    QCOMPARE(back.curve.size(), size_t(2));
    Response empty;
    empty.id = 7;
    empty.ok = true;
    QByteArray huge = Encode(empty, Op::Curve);
    qToBigEndian(quint32(0x7fffffff), huge.data() + huge.size() - 4);
    QVERIFY(!Decode(huge, Op::Curve, back));
    QVERIFY(!Decode(good + "x", Op::Curve, back));
    QVERIFY(!Decode(good.left(good.size() - 3), Op::Curve, back));
    Request request;
    QVERIFY(!Decode(QByteArray("\0\0\0\0\0\0\0\1\x09", 9), request)); // no such request

    // A recording reads the same whether its bytes are taken over or copied.
    Request record;
    record.id = 9;
    record.op = Op::Record;
    record.world = u"w"_s;
    record.time = OleDateTime(46000.25, OleDateTime::Valid);
    record.source = Source::CsvFile;
    record.path = u"/maps/day.csv"_s;
    record.stamp = {true, 1, 2, 3, 4, 5};
    record.bytes = "document";
    for (const bool moved : {false, true}) {
        QByteArray encoded = Encode(record);
        Request got;
        QVERIFY(moved ? Decode(std::move(encoded), got) : Decode(std::as_const(encoded), got));
        QCOMPARE(got.path, record.path);
        QVERIFY(got.stamp == record.stamp);
        QCOMPARE(got.bytes, record.bytes);
    }

    // The smallest items there are, many of them, go through whole.
    Response listed;
    listed.id = 8;
    listed.ok = true;
    listed.snapshots.resize(100);
    for (SnapshotInfo &i : listed.snapshots)
        i.world = u"w"_s;
    listed.curve.resize(100);
    QVERIFY(Decode(Encode(listed, Op::Snapshots), Op::Snapshots, back));
    QCOMPARE(back.snapshots.size(), size_t(100));
    QCOMPARE(back.snapshots[99].world, u"w"_s);
    QVERIFY(Decode(Encode(listed, Op::Curve), Op::Curve, back));
    QCOMPARE(back.curve.size(), size_t(100));

    // The helper itself: a frame longer than the bound ends it at once,
    // with nothing allocated for it.
    QProcess helper;
    helper.start(HistoryClient::HelperProgram(), {history()});
    QVERIFY(helper.waitForStarted());
    QByteArray head(4, '\0');
    qToBigEndian(quint32(0xffffffff), head.data());
    helper.write(head);
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitCode(), 2);
}

void TestHistoryClient::intelWorkIsCancelled()
{
    HistoryClient client(history());
    constexpr int kMaps = 6;
    int recorded = 0;
    for (int i = 0; i < kMaps; ++i)
        client.RecordMap(WorldChoice::Named(u"w"_s), day(i), generated(3000, 7 + quint32(i)),
                         [&](RecordResult r, qint64, const QString &, const QString &error) {
                             QVERIFY2(r == RecordResult::Added, qPrintable(error));
                             ++recorded;
                         });
    QTRY_COMPARE_WITH_TIMEOUT(recorded, kMaps, 120000);
    IntelOptions options;
    options.world = u"w"_s;
    options.from = day(0);
    options.to = day(kMaps - 1);
    struct Answer
    {
        bool came = false, ok = false;
        QString error;
        size_t conquests = 0;
    };
    Answer answers[3];
    const auto ask = [&](Answer &answer) {
        return client.Intel(options, IntelConquests | IntelInactive | IntelGrowth | IntelDominance,
                            [&answer](bool ok, IntelReport r, const QString &error) {
                                answer = {true, ok, error, r.conquests.size()};
                            });
    };
    ask(answers[2]);
    QTRY_VERIFY_WITH_TIMEOUT(answers[2].came, 120000);
    QVERIFY2(answers[2].ok, qPrintable(answers[2].error));
    QVERIFY(answers[2].conquests > 0);
    // The first is stopped while it is worked out, the second before its
    // turn: the cancel is taken at once, however busy the reads are.
    ask(answers[0]);
    client.CancelIntel(ask(answers[1]));
    QTRY_VERIFY_WITH_TIMEOUT(answers[0].came && answers[1].came, 120000);
    for (const Answer &a : {answers[0], answers[1]}) {
        QVERIFY(!a.ok);
        QCOMPARE(a.error, u"cancelled"_s);
    }
    // Nothing asked after it is stopped.
    answers[2] = Answer();
    ask(answers[2]);
    QTRY_VERIFY_WITH_TIMEOUT(answers[2].came, 120000);
    QVERIFY2(answers[2].ok, qPrintable(answers[2].error));
}

void TestHistoryClient::intelOverTheWire()
{
    using namespace HistoryProtocol;
    Request ask;
    ask.id = 11;
    ask.op = Op::Intel;
    ask.intel.world = u"Мир"_s;
    ask.intel.from = OleDateTime(46000, OleDateTime::Valid);
    ask.intel.to = OleDateTime(46007.5, OleDateTime::Valid);
    ask.intel.allianceAsNow = true;
    ask.intel.inactiveDays = 4.5;
    ask.intel.land = 3;
    ask.intel.complexFrom = 10;
    ask.intel.complexTo = 99;
    ask.intel.curveTop = 7;
    ask.questions = IntelConquests | IntelDominance;
    GroupMemberLists groups;
    groups[2] = u"[Рать][ABC]"_s;
    groups[kGroupCount - 1] = u"{Вася}"_s;
    ask.groups = groups;
    const QByteArray asked = Encode(ask);
    for (const bool moved : {false, true}) {
        QByteArray encoded = asked;
        Request got;
        QVERIFY(moved ? Decode(std::move(encoded), got) : Decode(std::as_const(encoded), got));
        QVERIFY(got.groups.has_value());
        QVERIFY(*got.groups == groups);
        QVERIFY(!got.intel.groups);
        QCOMPARE(got.op, Op::Intel);
        QCOMPARE(got.intel.world, ask.intel.world);
        QVERIFY(got.intel.from == ask.intel.from && got.intel.to == ask.intel.to);
        QCOMPARE(got.intel.allianceAsNow, true);
        QCOMPARE(got.intel.inactiveDays, 4.5);
        QCOMPARE(got.intel.land, 3);
        QCOMPARE(got.intel.complexFrom, qint64(10));
        QCOMPARE(got.intel.complexTo, qint64(99));
        QCOMPARE(got.intel.curveTop, 7);
        QCOMPARE(got.questions, ask.questions);
    }
    // Cut anywhere, or asking what there is not, it is refused.
    for (qsizetype n = 0; n < asked.size(); ++n) {
        Request got;
        QVERIFY2(!Decode(asked.left(n), got), qPrintable(QString::number(n)));
    }
    const auto refused = [](const std::function<void(Request &)> &spoil) {
        Request bad;
        bad.op = Op::Intel;
        spoil(bad);
        Request got;
        return !Decode(Encode(bad), got);
    };
    QVERIFY(refused([](Request &r) { r.questions = 16; }));
    QVERIFY(refused([](Request &r) { r.intel.curveTop = 1 << 30; }));
    QVERIFY(refused([](Request &r) { r.intel.inactiveDays = -1; }));
    QVERIFY(refused([](Request &r) { r.intel.inactiveDays = std::numeric_limits<double>::quiet_NaN(); }));
    QVERIFY(!refused([](Request &) {}));
    {
        Request cancel, got;
        cancel.id = 12;
        cancel.op = Op::CancelIntel;
        cancel.cancelUpTo = 11;
        const QByteArray bytes = Encode(cancel);
        QVERIFY(Decode(bytes, got));
        QCOMPARE(got.op, Op::CancelIntel);
        QCOMPARE(got.cancelUpTo, quint64(11));
        QVERIFY(!Decode(bytes.left(bytes.size() - 1), got));
    }
    {
        // No groups stay none.
        Request none = ask, got;
        none.groups.reset();
        QVERIFY(Decode(Encode(none), got));
        QVERIFY(!got.groups.has_value());
    }
    // The group lists' count: only none or all, and never more than the
    // message holds; a list's length past the end is refused too.
    const qsizetype countAt = Encode([&] {
                                  Request none = ask;
                                  none.groups.reset();
                                  return none;
                              }())
                                  .size() -
                              4;
    for (const quint32 count : {1u, 13u, 15u, 0x10000u, 0xffffffffu}) {
        QByteArray hostile = asked;
        qToBigEndian(count, hostile.data() + countAt);
        Request got;
        QVERIFY2(!Decode(hostile, got), qPrintable(QString::number(count)));
    }
    {
        QByteArray hostile = asked;
        qToBigEndian(quint32(0x7ffffff0), hostile.data() + countAt + 4); // the first list's length
        Request got;
        QVERIFY(!Decode(hostile, got));
    }

    // An answer with one full item of each kind, and many of the smallest.
    Response answer;
    answer.id = 11;
    answer.ok = true;
    IntelReport &r = answer.intel;
    r.times = {OleDateTime(46000, OleDateTime::Valid), OleDateTime(46001, OleDateTime::Valid)};
    r.conquests.push_back({r.times[1], u"1.2.3"_s, u"Аня"_s, u"A"_s, u"Боря"_s, u"B"_s, 2, 14, ConquestKind::Taken});
    r.conquests.resize(101);
    r.inactive.push_back({u"Вера"_s, u"C"_s, 500, 1.5, {u"1.1.1"_s, u"2.2.2"_s}, r.times[0], 3});
    r.inactive.resize(101);
    r.players.push_back({u"Аня"_s, 10, 20, 1.5, 2.5, 3, 4});
    r.players.resize(101);
    r.alliances = r.players;
    r.groups = r.players;
    r.dominance.push_back({r.times[1], 2, u"A"_s, 5, 9});
    r.dominance.resize(101);
    r.groupDominance = r.dominanceCurve = r.groupDominanceCurve = r.dominance;
    const QByteArray told = Encode(answer, Op::Intel);
    Response back;
    QVERIFY(Decode(told, Op::Intel, back));
    const IntelReport &b = back.intel;
    QCOMPARE(b.times.size(), size_t(2));
    QCOMPARE(b.conquests.size(), size_t(101));
    QCOMPARE(b.conquests[0].address, u"1.2.3"_s);
    QCOMPARE(b.conquests[0].newOwner, u"Боря"_s);
    QCOMPARE(b.conquests[0].newGroup, 14);
    QVERIFY(b.conquests[0].time == r.times[1]);
    QCOMPARE(b.inactive.size(), size_t(101));
    QCOMPARE(b.inactive[0].cells, r.inactive[0].cells);
    QCOMPARE(b.inactive[0].combat, 1.5);
    QCOMPARE(b.groups.size(), size_t(101));
    QCOMPARE(b.alliances[0].cellsNew, qint64(4));
    QCOMPARE(b.groupDominanceCurve.size(), size_t(101));
    QCOMPARE(b.dominance[0].occupied, qint64(9));
    for (qsizetype n = 0; n < told.size(); n += 7)
        QVERIFY(!Decode(told.left(n), Op::Intel, back));
    QVERIFY(!Decode(told + "x", Op::Intel, back));

    // Counts the message cannot hold, an unknown kind or group.
    Response one;
    one.id = 11;
    one.ok = true;
    one.intel.inactive.resize(1);
    QByteArray hostile = Encode(one, Op::Intel);
    const qsizetype head = hostile.size() - 4 * 10 - (4 + 4 + 4 + 8 + 4 + 12 + 8); // ten counts, one player
    QVERIFY(Decode(hostile, Op::Intel, back));
    for (const qsizetype at : {head + 4, head + 12 + 4 + 4 + 4 + 8}) { // conquests, the player's cells
        QByteArray spoilt = hostile;
        qToBigEndian(quint32(0x7fffffff), spoilt.data() + at);
        QVERIFY(!Decode(spoilt, Op::Intel, back));
    }
    for (const auto &[oldGroup, kind] : {std::pair{15, 0}, std::pair{-1, 0}, std::pair{0, 4}}) {
        Response c;
        c.id = 11;
        c.ok = true;
        c.intel.conquests.resize(1);
        c.intel.conquests[0].oldGroup = oldGroup;
        c.intel.conquests[0].kind = ConquestKind(kind);
        QVERIFY(!Decode(Encode(c, Op::Intel), Op::Intel, back));
    }
}

void TestHistoryClient::mapTimeThatIsNoDateIsRefused()
{
    // A time that names no date (from a hostile document, or a garbled
    // request) is refused through the helper, never stored as no time.
    HistoryClient client(history());
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const OleDateTime times[] = {OleDateTime(nan, OleDateTime::Valid), OleDateTime(inf, OleDateTime::Valid),
                                 OleDateTime(1e12, OleDateTime::Valid), OleDateTime(45000, OleDateTime::Invalid),
                                 day(3)};
    for (const OleDateTime &time : times) {
        std::optional<RecordResult> got;
        QString error;
        client.RecordMap(WorldChoice::Named(u"w"_s), time, generated(50, 1),
                         [&](RecordResult r, qint64, const QString &, const QString &e) {
                             got = r;
                             error = e;
                         });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 30000);
        const bool date = &time == &times[std::size(times) - 1];
        QVERIFY2(*got == (date ? RecordResult::Added : RecordResult::Failed), qPrintable(error));
        QVERIFY2(date || error.contains(u"the map time is not a date"_s), qPrintable(error));
    }
    const std::vector<SnapshotInfo> snapshots = snapshotsOf(history(), u"w"_s);
    QCOMPARE(snapshots.size(), size_t(1));
    QCOMPARE(snapshots[0].time.Format(), day(3).Format());
}

bool TestHistoryClient::startHelper(QProcess &helper, int &in)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const int readEnd = fds[0];
    helper.setChildProcessModifier([readEnd] { dup2(readEnd, STDIN_FILENO); });
    helper.start(HistoryClient::HelperProgram(), {history()});
    close(readEnd);
    in = fds[1];
    return helper.waitForStarted();
}

namespace {

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

qint64 peakMemoryKiB(qint64 pid)
{
    const QList<QByteArray> lines = [&] {
        QFile f(u"/proc/%1/status"_s.arg(pid));
        return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
    }();
    for (const QByteArray &line : lines)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ')[0].toLongLong();
    return -1;
}

} // namespace

void TestHistoryClient::helperStopsReadingWhenAnswersWait()
{
    using namespace HistoryProtocol;
    // Another program holds the write lock, so every recording waits; the
    // window sends 20 questions and 16 maps of a few MiB. The helper takes
    // in a few and then reads no more until answers go out: the rest wait
    // in the window's pipe, not in the helper's memory.
    {
        HistoryStore store;
        QString error;
        QVERIFY2(store.Open(history(), &error), qPrintable(error));
        QCOMPARE(store.Record(u"w"_s, day(1), *generated(50, 1), &error), RecordResult::Added);
    }
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(history()).constData(), &holder), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    CKestrixDoc doc;
    doc.m_map = *generated(20000, 2);
    QByteArrayList frames;
    for (quint64 id = 1; id <= 36; ++id) {
        Request r;
        r.id = id;
        if (id <= 20) {
            r.op = Op::Worlds;
        } else {
            r.op = Op::Record;
            r.world = u"w"_s;
            r.time = day(int(id));
            r.source = Source::DocumentBytes;
            r.bytes = SerializeDocument(doc);
        }
        frames.append(Frame(Encode(r)));
    }
    QVERIFY(frames.back().size() > (1 << 20));
    QProcess helper;
    int in = -1;
    QVERIFY(startHelper(helper, in));
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (const QByteArray &frame : frames) {
            if (!writeAll(in, frame.constData(), frame.size()))
                return;
            ++written;
        }
    });
    QTest::qWait(3000);
    const int taken = written.load();
    QVERIFY2(taken >= 20 && taken <= 20 + 9, qPrintable(QString::number(taken)));
    // Once the lock is free, every map is recorded and answered.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    writer.join();
    QCOMPARE(written.load(), 36);
    close(in);
    QVERIFY(helper.waitForFinished(120000));
    QCOMPARE(helper.exitCode(), 0);
    QByteArray answers = helper.readAllStandardOutput();
    int answered = 0;
    QByteArray payload;
    while (TakeFrame(answers, payload) == Take::Taken)
        ++answered;
    QCOMPARE(answered, 36);
}

void TestHistoryClient::cancelGetsThroughAFullHelper()
{
    using namespace HistoryProtocol;
    // Every recording waits for another program's write lock, and the
    // helper holds as many as it takes in; a question comes after them and
    // the window stops it. The stop is answered while the lock is still
    // held, and the question, once its turn comes, answers "cancelled".
    {
        HistoryStore store;
        QString error;
        QVERIFY2(store.Open(history(), &error), qPrintable(error));
        for (int d = 1; d <= 2; ++d)
            QCOMPARE(store.Record(u"w"_s, day(d), *generated(300, quint32(d)), &error), RecordResult::Added);
    }
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(history()).constData(), &holder), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    CKestrixDoc doc;
    constexpr quint64 kRecords = 12, kQuestion = kRecords + 1, kCancel = kRecords + 2;
    QByteArray frames;
    for (quint64 id = 1; id <= kCancel; ++id) {
        Request r;
        r.id = id;
        if (id <= kRecords) {
            r.op = Op::Record;
            r.world = u"w"_s;
            r.time = day(int(10 + id));
            r.source = Source::DocumentBytes;
            doc.m_map = *generated(50, quint32(id));
            r.bytes = SerializeDocument(doc);
        } else if (id == kQuestion) {
            r.op = Op::Intel;
            r.intel.world = u"w"_s;
            r.questions = IntelConquests;
        } else {
            r.op = Op::CancelIntel;
            r.cancelUpTo = kQuestion;
        }
        frames += Frame(Encode(r));
    }
    QVERIFY(frames.size() < (1 << 16)); // all of it fits the pipe: nothing waits on our side
    QProcess helper;
    int in = -1;
    QVERIFY(startHelper(helper, in));
    QVERIFY(writeAll(in, frames.constData(), frames.size()));

    QByteArray answers;
    std::map<quint64, Response> answered;
    const Op ops[] = {Op::Record, Op::Intel, Op::CancelIntel};
    auto takeAnswers = [&] {
        answers += helper.readAllStandardOutput();
        QByteArray payload;
        while (TakeFrame(answers, payload) == Take::Taken && payload.size() >= 8) {
            const quint64 id = qFromBigEndian<quint64>(payload.constData());
            Response response;
            if (Decode(payload, ops[id <= kRecords ? 0 : id == kQuestion ? 1 : 2], response))
                answered[id] = response;
        }
        return answered.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(takeAnswers() && answered.count(kCancel), 30000);
    QVERIFY(answered[kCancel].ok);
    QCOMPARE(answered.size(), size_t(1)); // the recordings still wait for the lock

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QTRY_COMPARE_WITH_TIMEOUT(takeAnswers(), size_t(kCancel), 60000);
    for (quint64 id = 1; id <= kRecords; ++id)
        QVERIFY2(answered[id].ok && answered[id].result == RecordResult::Added, qPrintable(answered[id].error));
    QVERIFY(!answered[kQuestion].ok);
    QCOMPARE(answered[kQuestion].error, u"cancelled"_s);
    close(in);
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitCode(), 0);
}

void TestHistoryClient::bigFrameIsHeldOnce()
{
    using namespace HistoryProtocol;
    // A recording of document bytes just under the frame bound: the helper
    // holds the frame once (its peak stays well below two copies) and
    // answers it.
    Request r;
    r.id = 1;
    r.op = Op::Record;
    r.world = u"w"_s;
    r.time = day(1);
    r.source = Source::DocumentBytes;
    r.bytes = QByteArray("x");
    QByteArray head = Encode(r);
    head.chop(5); // the bytes' length and the one byte
    constexpr qint64 kChunk = 1 << 20;
    const qint64 bytes = (qint64(1) << 30) + kChunk / 2;
    QByteArray frame(8, Qt::Uninitialized);
    qToBigEndian(quint32(head.size() + 4 + bytes), frame.data());
    frame.truncate(4);
    frame += head;
    frame.resize(frame.size() + 4);
    qToBigEndian(quint32(bytes), frame.data() + frame.size() - 4);
    QProcess helper;
    int in = -1;
    QVERIFY(startHelper(helper, in));
    std::thread writer([&] {
        const QByteArray zeros(kChunk, '\0');
        bool ok = writeAll(in, frame.constData(), frame.size());
        for (qint64 left = bytes; ok && left > 0; left -= kChunk)
            ok = writeAll(in, zeros.constData(), std::min(left, kChunk));
    });
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += helper.readAllStandardOutput()).size() > 4, 120000);
    const qint64 peak = peakMemoryKiB(helper.processId());
    writer.join();
    close(in);
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitCode(), 0);
    answer += helper.readAllStandardOutput();
    QByteArray payload;
    QVERIFY2(TakeFrame(answer, payload) == Take::Taken, answer.toHex().constData());
    Response response;
    QVERIFY(Decode(payload, Op::Record, response));
    QCOMPARE(response.id, quint64(1));
    qInfo("peak %lld MiB for a frame of %lld MiB", peak / 1024, bytes >> 20);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer's realloc copies where the C library's remaps.)
    QVERIFY2(peak > 0 && peak < 1536 * 1024, qPrintable(QString::number(peak)));
#endif
}

QTEST_MAIN(TestHistoryClient)
#include "test_historyclient.moc"
