/*
 * Runs the command-line program as a child process and checks its update command from outside:
 * exit status, stderr text, the document's bytes, the history database and the temp folders left
 * behind. One loopback HTTP server, started before the first test, serves fixed bodies, and a
 * fresh document pointing at its good map is written before each test. Tests that need another
 * answer first save a different update URL into that document. They then take the file's bytes as
 * reference, run the program and compare.
 */
#include "archivefixture.h"
#include "httpfixture.h"
#include "programrun.h"

#include "document/docfile.h"
#include "document/document.h"
#include "history/store/historystore.h"
#include "model/ansi.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using CliRun = ProgramRun;

// KX_CLI_PATH is a string literal set at compile time, so the tests run the binary that the build
// names.
CliRun RunCli(const QStringList &args) { return RunProgram(QStringLiteral(KX_CLI_PATH), args); }

// The document at `path` with another update URL.
void SetUpdateUrl(const QString &path, const QString &url)
{
    // The whole document is loaded and saved again, so callers read their reference bytes after
    // this call. A failed QVERIFY returns from this helper only; the calling test still runs on,
    // already marked as failed.
    CKestrixDoc doc;
    QString error;
    QVERIFY(OpenDocumentFile(doc, path, &error));
    doc.m_strUpdateUrl = url;
    QVERIFY(SaveDocumentFile(doc, path, &error));
}

// Gives bare folder names, not paths. The parent folder carries the effective user id, as the
// program's own does, and if it does not exist the list is simply empty.
QStringList UpdateFolders()
{
    const QDir temp(QDir::tempPath() + u"/KestrixTemp-%1"_s.arg(::geteuid()));
    return temp.entryList({u"update-*"_s}, QDir::AllEntries | QDir::Hidden);
}

// A port on 127.0.0.1 where nothing listens.
quint16 ClosedPort()
{
    // With no port given, listen() lets the system choose a free one. The return value is read
    // before the destructor closes the socket, so the number outlives the listener.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    return server.serverPort(); // closed when the server goes
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The server must be running before the _data slots ask it for URLs. QtTest ensures this by
// calling initTestCase() first. It calls init() before each data row too, so a row never sees the
// document left by the one before.
class TestCliUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void updatesAndSaves();
    void historyDatesByLastModified_data();
    void historyDatesByLastModified();
    void failureKeepsTheFile_data();
    void failureKeepsTheFile();
    void badUsage();
    void timeoutEndsATricklingDownload();
    void interruptWritesNothing();
    void plantedTempFolderIsRemoved();
    void killedRunsFolderIsRemovedByTheNext();

private:
    QTemporaryDir m_dir;
    LocalHttpServer m_server;
    // Path of the document that init() rewrites; tests may change the file freely.
    QString m_kxd;
};

void TestCliUpdate::initTestCase()
{
    // A proxy named in the environment could take the requests meant for the loopback server.
    qunsetenv("http_proxy");
    qunsetenv("all_proxy");
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.Start());
    // Later checks rely on these two rows: two players, Вася first and Петя at index 1. The text
    // is converted to ANSI bytes before it is packed.
    m_server.Serve("/map.zip", MakeArchive(ArchiveKind::Zip, {{"map.csv", ToAnsi(u"1;Вася;a;1.5.2;[Союз];x;12345;1.5\r\n"
                                                                               u"2;Петя;b;2.1.1;;x;7;0\r\n"_s), {}}}));
    m_server.Serve("/page.html", "<html>not a map</html>");
    // The body is a readable map, so only the status 500 can make this update fail.
    m_server.Serve("/error.zip", MakeArchive(ArchiveKind::Zip, {{"map.csv", "1;A;;;[X];;1;1\n", {}}}), 500);
    // The length 16 is given because the data holds zero bytes, at the first of which a plain
    // literal would end.
    m_server.Serve("/picture.zip", MakeArchive(ArchiveKind::Zip, {{"map.csv", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {}}}));
    m_server.SetRoute("/slow.zip", LocalHttpServer::Route{200, QByteArray(1000, 'x'), {}, LocalHttpServer::Mode::Trickle});
    m_server.SetRoute("/silent.zip", LocalHttpServer::Route{200, {}, {}, LocalHttpServer::Mode::Silent});
}

void TestCliUpdate::init()
{
    // The one player here, Старый, is not in the served map, so a successful update is plain to
    // see. Saving to the same path each time also undoes URL changes made by the test before.
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(u"1;Старый;a;1.1.1;[Old];x;10;1\n"_s);
    doc.m_strUpdateUrl = m_server.Url(u"/map.zip"_s);
    m_kxd = m_dir.filePath(u"doc.kxd"_s);
    QString error;
    QVERIFY2(SaveDocumentFile(doc, m_kxd, &error), qPrintable(error));
}

void TestCliUpdate::updatesAndSaves()
{
    const QString out = m_dir.filePath(u"out.kxd"_s);
    const QString historyPath = m_dir.filePath(u"history.sqlite"_s);
    // Set in this process so that the program started below inherits it and writes its history
    // where the test can open it.
    qputenv("KESTRIX_HISTORY", QFile::encodeName(historyPath));
    const QByteArray before = ReadFile(m_kxd);
    const CliRun run = RunCli({u"update"_s, m_kxd, u"-o"_s, out});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(ReadFile(m_kxd), before); // -o leaves the input alone
    CKestrixDoc doc;
    QString error;
    QVERIFY2(OpenDocumentFile(doc, out, &error), qPrintable(error));
    // The document had one player before, so two show that the map was replaced, not added to.
    QCOMPARE(doc.m_map.m_vecUsers.size(), size_t(2));
    QCOMPARE(doc.m_map.m_vecUsers[0].Name(), u"Вася"_s);
    QCOMPARE(doc.m_strUpdateUrl, m_server.Url(u"/map.zip"_s));

    // Without -o the document is updated in place.
    QCOMPARE(RunCli({u"update"_s, m_kxd}).status, 0);
    QVERIFY(OpenDocumentFile(doc, m_kxd, &error));
    // FindUser() gives a zero-based index, so 1 is the second row of the served map.
    QCOMPARE(doc.m_map.FindUser(u"Петя"_s), 1);

    // Both updates brought the same export: the history keeps it once, under the update URL.
    HistoryStore history;
    QVERIFY2(history.Open(historyPath, &error), qPrintable(error));
    std::vector<SnapshotInfo> snapshots;
    QVERIFY(history.Snapshots(QString(), snapshots, &error));
    QCOMPARE(snapshots.size(), size_t(1));
    QCOMPARE(snapshots[0].world, m_server.Url(u"/map.zip"_s));
    QCOMPARE(snapshots[0].players, 2);
}

void TestCliUpdate::historyDatesByLastModified_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QDateTime>("expected"); // invalid: the map time of the update
    // The header is in GMT but the comparison is in local time: in a zone three hours ahead, 06:00
    // GMT is expected as 09:00.
    QTest::newRow("the server's date")
        << QByteArray("Last-Modified: Tue, 15 Dec 2026 06:00:00 GMT\r\n")
        << QDateTime(QDate(2026, 12, 15), QTime(6, 0), Qt::UTC).toLocalTime();
    QTest::newRow("none") << QByteArray() << QDateTime();
    QTest::newRow("unreadable") << QByteArray("Last-Modified: yesterday\r\n") << QDateTime();
    QTest::newRow("in the future: a wrong clock")
        << QByteArray("Last-Modified: Fri, 01 Jan 2100 00:00:00 GMT\r\n") << QDateTime();
}

// A map fetched by URL takes its place among the world's snapshots by the
// export's own date, not by the moment it came.
void TestCliUpdate::historyDatesByLastModified()
{
    QFETCH(QByteArray, header);
    QFETCH(QDateTime, expected);
    // Each row has its own URL, built from the character code of its tag's first letter: 't' is
    // 116, which gives /dated-116.zip. The four tags begin with different letters.
    const QByteArray path = "/dated-" + QByteArray::number(QTest::currentDataTag()[0]) + ".zip";
    m_server.SetRoute(path, LocalHttpServer::Route{200, MakeArchive(ArchiveKind::Zip, {{"map.csv", "1;A;;1.1.1;[X];;5;1\n", {}}}),
                                                   {}, LocalHttpServer::Mode::Normal, header});
    SetUpdateUrl(m_kxd, m_server.Url(QString::fromLatin1(path)));
    // A new history for each row; in a shared one the check for exactly one snapshot would fail
    // from the second row on.
    QTemporaryDir dir;
    const QString historyPath = dir.filePath(u"history.sqlite"_s);
    qputenv("KESTRIX_HISTORY", QFile::encodeName(historyPath));
    const CliRun run = RunCli({u"update"_s, m_kxd});
    QVERIFY2(run.status == 0, qPrintable(run.err));

    // The updated document is read back for its map time, which is the expected date in the rows
    // without a usable header.
    CKestrixDoc doc;
    QString error;
    QVERIFY2(OpenDocumentFile(doc, m_kxd, &error), qPrintable(error));
    HistoryStore history;
    QVERIFY2(history.Open(historyPath, &error), qPrintable(error));
    std::vector<SnapshotInfo> snapshots;
    QVERIFY(history.Snapshots(QString(), snapshots, &error));
    QCOMPARE(snapshots.size(), size_t(1));
    const OleDateTime want = expected.isValid()
                                 ? OleDateTime::FromFields(expected.date().year(), expected.date().month(),
                                                           expected.date().day(), expected.time().hour(),
                                                           expected.time().minute(), expected.time().second())
                                 : doc.m_dtMapTime;
    // The dates are compared as text, so only the precision that Format() prints counts.
    QCOMPARE(snapshots[0].time.Format(), want.Format());
}

void TestCliUpdate::failureKeepsTheFile_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    QTest::newRow("a web page with status 200")
        << m_server.Url(u"/page.html"_s)
        << u"Обновление по URL недоступно (the answer is an HTML page, not a map export)"_s;
    // The .invalid top-level domain is reserved, so no name server resolves this host.
    QTest::newRow("unreachable") << u"http://kestrix-maps.invalid/map.gz"_s
                                 << u"Обновление по URL недоступно (Host kestrix-maps.invalid not found)"_s;
    // The reason follows the window's text in parentheses, on the one line.
    QTest::newRow("server error with a map as its body")
        << m_server.Url(u"/error.zip"_s) << u"update: Обновление по URL недоступно (HTTP status 500 Internal Server Error)\n"_s;
    QTest::newRow("connection refused") << u"http://127.0.0.1:%1/map.zip"_s.arg(ClosedPort())
                                        << u"Обновление по URL недоступно (Connection refused)"_s;
    QTest::newRow("a picture as the map")
        << m_server.Url(u"/picture.zip"_s)
        << u"Обновление по URL недоступно (Cannot read map.csv: it is a PNG picture, not a map export)"_s;
    // An empty URL has a message of its own, without the reason in parentheses.
    QTest::newRow("no update URL") << QString() << u"Поле URL для обновления не заполнено в настройках!"_s;
}

void TestCliUpdate::failureKeepsTheFile()
{
    QFETCH(QString, url);
    QFETCH(QString, message);
    CKestrixDoc doc;
    QString error;
    QVERIFY(OpenDocumentFile(doc, m_kxd, &error));
    doc.m_strUpdateUrl = url;
    QVERIFY(SaveDocumentFile(doc, m_kxd, &error));
    // Taken after the URL was saved, so any later difference comes from the program.
    const QByteArray before = ReadFile(m_kxd);

    const CliRun run = RunCli({u"update"_s, m_kxd});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Exactly one line break: a second message or a stray library warning on stderr would fail the
    // test as well.
    QVERIFY2(run.err.count(u'\n') == 1, qPrintable(run.err));
    QCOMPARE(ReadFile(m_kxd), before);
    QCOMPARE(UpdateFolders(), QStringList());
}

void TestCliUpdate::badUsage()
{
    // Status 2 means that the command line itself is wrong; a well-formed command whose work
    // fails, like the missing file below, gives 1.
    QCOMPARE(RunCli({u"update"_s}).status, 2);
    QCOMPARE(RunCli({u"update"_s, m_kxd, u"--bogus"_s}).status, 2);
    const CliRun missing = RunCli({u"update"_s, m_dir.filePath(u"missing.kxd"_s)});
    QCOMPARE(missing.status, 1);
}

void TestCliUpdate::timeoutEndsATricklingDownload()
{
    // 1000 bytes at one byte every 100 ms never stall, and would take 100 s.
    SetUpdateUrl(m_kxd, m_server.Url(u"/slow.zip"_s));
    const QByteArray before = ReadFile(m_kxd);
    QElapsedTimer clock;
    clock.start();
    // The timeout is in seconds and covers the whole download: a limit on silence alone would
    // never strike here.
    const CliRun run = RunCli({u"update"_s, m_kxd, u"--timeout"_s, u"2"_s});
    QCOMPARE(run.status, 1);
    // 30 s leaves a slow machine ample room above the 2 s limit, yet is far below the 100 s of a
    // full download.
    QVERIFY2(clock.elapsed() < 30000, "the overall limit did not end the download");
    QVERIFY2(run.err.contains(u"Обновление по URL недоступно"_s), qPrintable(run.err));
    QCOMPARE(ReadFile(m_kxd), before);
    QVERIFY(UpdateFolders().isEmpty());

    // Zero, a negative number and a word are refused as bad usage, with status 2 and not the 1 of
    // a failed download.
    for (const QString &bad : {u"0"_s, u"-5"_s, u"soon"_s})
        QCOMPARE(RunCli({u"update"_s, m_kxd, u"--timeout"_s, bad}).status, 2);
    QCOMPARE(RunCli({u"update"_s, m_kxd, u"--timeout"_s}).status, 2);
}

void TestCliUpdate::interruptWritesNothing()
{
    SetUpdateUrl(m_kxd, m_server.Url(u"/silent.zip"_s));
    const QByteArray before = ReadFile(m_kxd);
    // The server is shared and still lists the requests of earlier tests, so only a growing count
    // shows that this run's request came.
    const qsizetype requests = m_server.RequestLines().size();
    QProcess process;
    // Connected before the start, so the end of the process cannot be missed.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(KX_CLI_PATH), {u"update"_s, m_kxd});
    QVERIFY(process.waitForStarted());
    // Wait until the request has reached the server, then press Ctrl+C.
    QTRY_VERIFY_WITH_TIMEOUT(!UpdateFolders().isEmpty() && m_server.RequestLines().size() > requests, 20000);
    // Gives the program time to go from sending the request to waiting for the answer.
    QTest::qWait(300);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(finished.wait(20000));
    // SIGINT's default action would kill the process and show as CrashExit; a normal exit proves
    // that the program caught the signal and ended by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(process.readAllStandardError().contains("interrupted"));
    QCOMPARE(ReadFile(m_kxd), before);
    QCOMPARE(UpdateFolders(), QStringList());
}

void TestCliUpdate::plantedTempFolderIsRemoved()
{
    // Someone else holds our temp folder's name: the run makes a fresh one
    // and must not leave it behind.
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    // The very name the program would choose under this TMPDIR, made as a link that leads to
    // another folder.
    const QString planted = tmp.filePath(u"KestrixTemp-%1"_s.arg(::geteuid()));
    QVERIFY(QFile::link(elsewhere.path(), planted));
    QProcess process;
    // TMPDIR is changed for the child alone; this process and the other tests keep their temp
    // path.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TMPDIR"_s, tmp.path());
    process.setProcessEnvironment(env);
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(KX_CLI_PATH), {u"update"_s, m_kxd});
    QVERIFY(finished.wait(60000));
    QCOMPARE(process.exitCode(), 0);
    // Only the planted link may remain, so the folder that the run made in its place must be gone.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList{u"KestrixTemp-%1"_s.arg(::geteuid())});
    QVERIFY(QFileInfo(planted).isSymLink());
    // Nothing was written through the link either.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestCliUpdate::killedRunsFolderIsRemovedByTheNext()
{
    // One update hangs in its download; another one runs to its end beside it.
    const QString hanging = m_dir.filePath(u"hanging.kxd"_s);
    QVERIFY(QFile::copy(m_kxd, hanging));
    SetUpdateUrl(hanging, m_server.Url(u"/silent.zip"_s));
    // The counts below hold only if earlier tests left no folder behind.
    QCOMPARE(UpdateFolders(), QStringList());
    QProcess process;
    process.start(QStringLiteral(KX_CLI_PATH), {u"update"_s, hanging});
    QVERIFY(process.waitForStarted());
    // The folder's appearance shows that the hanging run has started its work; its download never
    // ends, so the folder stays in use.
    QTRY_COMPARE_WITH_TIMEOUT(UpdateFolders().size(), 1, 20000);
    const QString inUse = UpdateFolders().constFirst();
    QCOMPARE(RunCli({u"update"_s, m_kxd}).status, 0);
    QCOMPARE(UpdateFolders(), QStringList{inUse}); // a folder in use stays

    // kill -9: nothing of the run can clean up; its folder is left.
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished(20000));
    // Death by a signal is reported as CrashExit, which shows that the process did not end by
    // itself first.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(UpdateFolders(), QStringList{inUse});

    // Folders without a lock: one as old as a leftover, one as young as a
    // run that has not yet taken its lock.
    const QDir temp(QDir::tempPath() + u"/KestrixTemp-%1"_s.arg(::geteuid()));
    for (const QString &name : {u"update-leftover"_s, u"update-starting"_s}) {
        QVERIFY(temp.mkdir(name));
        QFile file(temp.filePath(name + u"/kestrixtmp.gz"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The two entries are access and modification time, both set 3600 seconds back.
    const struct timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    // Has to follow the creation of the file inside, since adding an entry sets the folder's
    // modification time to now.
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(temp.filePath(u"update-leftover"_s)).constData(), hourAgo, 0), 0);

    // The next run removes what the killed run and the leftover hold.
    QCOMPARE(RunCli({u"update"_s, m_kxd}).status, 0);
    // The killed run's folder goes although it is young, as its owner is dead; the young one
    // without a lock stays.
    QCOMPARE(UpdateFolders(), QStringList{u"update-starting"_s});
    // The program spared this folder, so the test removes it; left there, it could fail the
    // empty-list checks of a later run.
    QVERIFY(QDir(temp.filePath(u"update-starting"_s)).removeRecursively());
}

// Needs no display. The moc output is included below because the Q_OBJECT class is declared in
// this source file.
QTEST_GUILESS_MAIN(TestCliUpdate)
#include "test_cli_update.moc"
