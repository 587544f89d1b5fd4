/*
 * Runs RunScheduledUpdate() on a document file and checks the four places where a run leaves its
 * mark: the document, the snapshots in the history, the run log and the waiting map. For each case
 * init() saves a fresh document with the old map whose URL carries the case number. The case
 * scripts the server's answers under that same path, and run() starts the update with short
 * delays. Other cases hold the run lock or the edit lock to see a run give way, and a last table
 * checks which failures count as passing.
 */
#include "archivefixture.h"
#include "httpfixture.h"

#include "document/docfile.h"
#include "document/document.h"
#include "history/backgroundupdates.h"
#include "history/store/historystore.h"
#include "model/ansi.h"
#include "online/scheduledrun.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using Route = LocalHttpServer::Route;

namespace {

// A file that cannot be opened reads as empty.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks in the per-user temp folder, which bears the effective user id. If that folder does not
// exist, the list is empty, which counts as nothing left behind.
QStringList UpdateFolders()
{
    const QDir temp(QDir::tempPath() + u"/KestrixTemp-%1"_s.arg(::geteuid()));
    return temp.entryList({u"update-*"_s}, QDir::AllEntries | QDir::Hidden);
}

QByteArray MapArchive(const QString &csv) { return MakeArchive(ArchiveKind::Zip, {{"map.csv", ToAnsi(csv), {}}}); }

const QString kNewMap = u"1;Вася;a;1.5.2;[Союз];x;12345;1.5\r\n2;Петя;b;2.1.1;;x;7;0\r\n"_s;
const QString kOldMap = u"1;Старый;a;1.1.1;[Old];x;10;1\n"_s;

// A history that does not exist counts as 0 and is not opened. A failure to open or read it gives
// 0 as well, so a count of 1 proves more than a count of 0.
qsizetype SnapshotCount(const QString &historyPath)
{
    HistoryStore history;
    QString error;
    std::vector<SnapshotInfo> snapshots;
    if (!QFile::exists(historyPath) || !history.Open(historyPath, &error) || !history.Snapshots({}, snapshots, &error))
        return 0;
    return qsizetype(snapshots.size());
}

} // namespace

// The sequences of answers and the expected outcomes are table columns, and QVariant needs a
// metatype for both.
Q_DECLARE_METATYPE(QList<Route>)
Q_DECLARE_METATYPE(RunOutcome)

class TestScheduledRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void outcomes_data();
    void outcomes();
    void sameMapTwiceIsUnchanged();
    void secondRunGivesWay();
    void modifiedInTheWindowIsLeftAlone();
    void passingFailures_data();
    void passingFailures();

private:
    ScheduledRunResult run(const QString &path);

    QTemporaryDir m_dir;
    LocalHttpServer m_server;
    QString m_kxd;
    QString m_history;
    // Counted up by init() before each case and each table row. It names the folder as well as the
    // URL, so the tests must build their path from the same value.
    int m_case = 0;
};

void TestScheduledRun::initTestCase()
{
    qunsetenv("http_proxy");
    qunsetenv("all_proxy");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.Start());
}

void TestScheduledRun::init()
{
    // Each case its own history and document, so that the log and the
    // snapshots are that case's alone.
    const QString folder = m_dir.filePath(QString::number(++m_case));
    QVERIFY(QDir().mkpath(folder));
    m_history = folder + u"/history.sqlite"_s;
    m_kxd = folder + u"/doc.kxd"_s;
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(kOldMap);
    // The number in the URL keeps answers set for an earlier case from reaching this one: case 3
    // asks for /case3.zip and nothing else.
    doc.m_strUpdateUrl = m_server.Url(u"/case%1.zip"_s.arg(m_case));
    QString error;
    // The run under test opens the file by its path, so the document has to be on disk; this
    // object is only needed to write it.
    QVERIFY2(SaveDocumentFile(doc, m_kxd, &error), qPrintable(error));
}

ScheduledRunResult TestScheduledRun::run(const QString &path)
{
    ScheduledRunOptions options;
    options.documentPath = path;
    options.historyPath = m_history;
    // Two delays allow three tries: one at once, one after 50 ms and one after 100 ms more. The
    // "three times" rows in outcomes_data() depend on this count.
    options.retryDelaysMs = {50, 100};
    // Ends a trickling transfer soon enough for the three tries of that row.
    options.limits.totalTimeoutMs = 400;
    QString messages;
    QTextStream err(&messages);
    const ScheduledRunResult result = RunScheduledUpdate(options, err);
    err.flush();
    qDebug("%s", qPrintable(messages.trimmed()));
    return result;
}

void TestScheduledRun::outcomes_data()
{
    QTest::addColumn<QList<Route>>("answers");
    QTest::addColumn<RunOutcome>("outcome");
    QTest::addColumn<int>("tries");
    QTest::addColumn<QString>("detail");

    // Fields left out of a Route take their defaults, so these two are plain answers without a
    // redirect.
    const Route map{200, MapArchive(kNewMap)};
    const Route unavailable{503, "<html>busy</html>"};
    QTest::newRow("200") << QList<Route>{map} << RunOutcome::Updated << 1 << u"2 players"_s;
    QTest::newRow("304") << QList<Route>{Route{304}} << RunOutcome::Unchanged << 1 << u"HTTP status 304"_s;
    QTest::newRow("503 then 200") << QList<Route>{unavailable, map} << RunOutcome::Updated << 2 << u"2 players"_s;
    QTest::newRow("503 twice then 200") << QList<Route>{unavailable, unavailable, map} << RunOutcome::Updated << 3
                                        << u"2 players"_s;
    // A single answer serves all three tries: once a sequence is used up, its last answer is
    // repeated.
    QTest::newRow("503 three times") << QList<Route>{unavailable} << RunOutcome::Failed << 3 << u"HTTP status 503"_s;
    // The map waits as second answer. A wrong retry would therefore fetch it and end as Updated
    // with 2 tries instead of Failed with 1.
    QTest::newRow("404 is not tried again") << QList<Route>{Route{404, "gone"}, map} << RunOutcome::Failed << 1
                                            << u"HTTP status 404"_s;
    // The reason names the overall limit, not a status. A timeout is worth another try, so all
    // three are used up.
    QTest::newRow("a trickle times out, three times")
        << QList<Route>{Route{200, QByteArray(1000, 'x'), {}, LocalHttpServer::Mode::Trickle}} << RunOutcome::Failed
        << 3 << u"did not end within"_s;
    // Both answers carry the same archive, but the first is cut short. The retry must start over
    // and import the whole one.
    QTest::newRow("broken off, then whole")
        << QList<Route>{Route{200, MapArchive(kNewMap), {}, LocalHttpServer::Mode::Truncated}, map}
        << RunOutcome::Updated << 2 << u"2 players"_s;
    // The status is 200 but the content is wrong, and asking again would not change that. As in
    // the 404 row, the map behind it would expose a retry.
    QTest::newRow("not a map is not tried again") << QList<Route>{Route{200, "<html>hello</html>"}, map}
                                                  << RunOutcome::Failed << 1 << u"not a map export"_s;
}

void TestScheduledRun::outcomes()
{
    QFETCH(QList<Route>, answers);
    QFETCH(RunOutcome, outcome);
    QFETCH(int, tries);
    QFETCH(QString, detail);
    // Must match the URL that init() saved in the document.
    const QByteArray path = "/case" + QByteArray::number(m_case) + ".zip";
    m_server.SetSequence(path, answers);
    const QByteArray before = ReadFile(m_kxd);
    const qsizetype requestsBefore = m_server.RequestLines().size();

    const ScheduledRunResult result = run(m_kxd);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.tries, tries);
    QVERIFY2(result.detail.contains(detail), qPrintable(result.detail));
    // The server's own count of requests backs up the number of tries that the run reports.
    QCOMPARE(m_server.RequestLines().size() - requestsBefore, tries);

    CKestrixDoc doc;
    QString error;
    QVERIFY(OpenDocumentFile(doc, m_kxd, &error));
    if (outcome == RunOutcome::Updated) {
        // Петя stands in the second line of the new map, hence index 1.
        QCOMPARE(doc.m_map.FindUser(u"Петя"_s), 1);
        QCOMPARE(SnapshotCount(m_history), 1);
    } else {
        // Nothing half done: the document as it was, byte for byte.
        QCOMPARE(ReadFile(m_kxd), before);
        QCOMPARE(SnapshotCount(m_history), 0);
    }
    QCOMPARE(UpdateFolders(), QStringList());
    QVERIFY(!QFile::exists(BackgroundUpdates::PendingPath(m_kxd)));

    // A run leaves exactly one log entry whatever its outcome and however many tries it took.
    const std::vector<RunLogEntry> log = BackgroundUpdates::ReadLog(m_history);
    QCOMPARE(log.size(), size_t(1));
    QCOMPARE(log[0].outcome, outcome);
    QCOMPARE(log[0].document, BackgroundUpdates::DocumentId(m_kxd));
    QVERIFY(log[0].detail.contains(detail));
}

void TestScheduledRun::sameMapTwiceIsUnchanged()
{
    m_server.Serve("/case" + QByteArray::number(m_case) + ".zip", MapArchive(kNewMap));
    QCOMPARE(run(m_kxd).outcome, RunOutcome::Updated);
    const QByteArray updated = ReadFile(m_kxd);
    // The server offers the same map again. The run must notice that nothing changed, take no
    // second snapshot and leave the file alone, yet still log that it ran.
    QCOMPARE(run(m_kxd).outcome, RunOutcome::Unchanged);
    QCOMPARE(ReadFile(m_kxd), updated); // not even the map time rewritten
    QCOMPARE(SnapshotCount(m_history), 1);
    const std::vector<RunLogEntry> log = BackgroundUpdates::ReadLog(m_history);
    QCOMPARE(log.size(), size_t(2));
    QCOMPARE(log[1].outcome, RunOutcome::Unchanged);
}

void TestScheduledRun::secondRunGivesWay()
{
    m_server.Serve("/case" + QByteArray::number(m_case) + ".zip", MapArchive(kNewMap));
    const QByteArray before = ReadFile(m_kxd);
    const qsizetype requestsBefore = m_server.RequestLines().size();
    {
        // Stands in for a run already at work. The lock is held until the end of this block, and
        // the run after the block shows that nothing else stood in the way.
        FileLock running;
        QVERIFY(running.TryExclusive(BackgroundUpdates::RunLockPath(m_kxd)));
        QCOMPARE(run(m_kxd).outcome, RunOutcome::Busy);
        // Busy is decided before the download, so the server must not see a request.
        QCOMPARE(m_server.RequestLines().size(), requestsBefore);
        QCOMPARE(ReadFile(m_kxd), before);
        // The same document by another name is the same document.
        QVERIFY(QFile::link(m_kxd, m_kxd + u".link"_s));
        // The lock must follow the file and not the name used to reach it; otherwise two runs
        // could write one document through different paths.
        QCOMPARE(run(m_kxd + u".link"_s).outcome, RunOutcome::Busy);
    }
    QCOMPARE(run(m_kxd).outcome, RunOutcome::Updated);
}

void TestScheduledRun::modifiedInTheWindowIsLeftAlone()
{
    m_server.Serve("/case" + QByteArray::number(m_case) + ".zip", MapArchive(kNewMap));
    const QByteArray before = ReadFile(m_kxd);
    const QString pending = BackgroundUpdates::PendingPath(m_kxd);
    {
        FileLock window;
        // Holds the edit lock the way a window with unsaved changes would. It is not the run lock,
        // so the run still downloads and ends as Deferred, not Busy.
        QVERIFY(window.Shared(BackgroundUpdates::EditLockPath(m_kxd)));
        const ScheduledRunResult result = run(m_kxd);
        QCOMPARE(result.outcome, RunOutcome::Deferred);
    }
    QCOMPARE(ReadFile(m_kxd), before);
    // The new map goes into the history at once, even though the document has to wait for it.
    QCOMPARE(SnapshotCount(m_history), 1);
    CKestrixDoc waiting;
    QString error;
    QVERIFY2(OpenDocumentFile(waiting, pending, &error), qPrintable(error));
    QCOMPARE(waiting.m_map.FindUser(u"Петя"_s), 1);

    // Once the window lets go, the next run writes the document and the
    // waiting map, now older than the document's, goes.
    QCOMPARE(run(m_kxd).outcome, RunOutcome::Updated);
    // The same archive counts as an update this time, because the document still held the old map.
    // The waiting file must go, or it would offer a map the document already has.
    QVERIFY(!QFile::exists(pending));
    CKestrixDoc doc;
    QVERIFY(OpenDocumentFile(doc, m_kxd, &error));
    QCOMPARE(doc.m_map.FindUser(u"Петя"_s), 1);
}

void TestScheduledRun::passingFailures_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("passing");
    const QString unavailable = u"Обновление по URL недоступно"_s;
    // 500 and 599 are the two ends of the server errors, which may pass by themselves. Client
    // errors such as 403 do not count as passing, and neither does 429.
    QTest::newRow("500") << unavailable << u"HTTP status 500 Internal Server Error"_s << true;
    QTest::newRow("599") << unavailable << u"HTTP status 599"_s << true;
    QTest::newRow("403") << unavailable << u"HTTP status 403 Forbidden"_s << false;
    QTest::newRow("429") << unavailable << u"HTTP status 429 Too Many Requests"_s << false;
    // These reasons are matched as text, so rewording them where they are produced can change what
    // is tried again.
    QTest::newRow("refused") << unavailable << u"Connection refused"_s << true;
    QTest::newRow("no host") << unavailable << u"Host maps.invalid not found"_s << true;
    QTest::newRow("stalled") << unavailable << u"no data received for 60 s"_s << true;
    QTest::newRow("bad URL") << unavailable << u"not an http or https URL: ftp://x"_s << false;
    QTest::newRow("bad proxy") << unavailable << u"unusable proxy: ::"_s << false;
    QTest::newRow("picture") << unavailable << u"Cannot read map.csv: it is a PNG picture, not a map export"_s
                             << false;
    // With no reason given, the message must be enough to tell that trying again is no use.
    QTest::newRow("no URL") << u"Поле URL для обновления не заполнено в настройках!"_s << QString() << false;
    QTest::newRow("no csv") << u"csv не найден!"_s << QString() << false;
}

void TestScheduledRun::passingFailures()
{
    QFETCH(QString, message);
    QFETCH(QString, reason);
    QFETCH(bool, passing);
    QCOMPARE(IsPassingFailure(message, reason), passing);
}

QTEST_GUILESS_MAIN(TestScheduledRun)
#include "test_scheduledrun.moc"
