/*
 * Checks the background update log, its one-line summary and the file locks against real files in
 * a temporary folder. Entries go in through AppendLog and come back through ReadLog, with the raw
 * file read as well where ReadLog would hide damage. One test forks four writers on the same log,
 * so it needs a POSIX system. The summary is tested apart from any file, on entries built in
 * memory. Each log test uses a history path of its own, so the tests share no log and do not
 * depend on their order.
 */
#include "history/backgroundupdates.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Lets QTest carry a vector of entries as a data column; without it addColumn and QFETCH could not
// store the type.
Q_DECLARE_METATYPE(std::vector<RunLogEntry>)

class TestBackgroundLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void textsSurviveTheLine();
    void rotationKeepsItSmall();
    void severalProcessesAtOnce();
    void foreignLinesAreSkipped();
    void summary_data();
    void summary();
    void locks();

private:
    // The subfolder is not created here, so the first AppendLog on a path has to cope with a
    // folder that does not exist yet.
    QString history(const QString &name) { return m_dir.filePath(name + u"/history.sqlite"_s); }
    QTemporaryDir m_dir;
};

void TestBackgroundLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The summary shows local times.
    qputenv("TZ", "Europe/Moscow");
}

void TestBackgroundLog::textsSurviveTheLine()
{
    const QString h = history(u"texts"_s);
    // Tab and newline separate fields and lines in the log, and the backslash is there to catch an
    // escape that is not itself escaped. The time is a whole second, so the comparison does not
    // depend on how fine the stored time is.
    const RunLogEntry entry{QDateTime(QDate(2026, 12, 16), QTime(3, 0), Qt::UTC), RunOutcome::Failed,
                            u"/home/a\tb\\c\nd.kxd"_s, u"csv не найден!\r\nnext"_s};
    QString error;
    QVERIFY2(BackgroundUpdates::AppendLog(entry, &error, h), qPrintable(error));
    const std::vector<RunLogEntry> log = BackgroundUpdates::ReadLog(h);
    QCOMPARE(log.size(), size_t(1));
    QCOMPARE(log[0].time, entry.time);
    QCOMPARE(log[0].outcome, entry.outcome);
    QCOMPARE(log[0].document, entry.document);
    QCOMPARE(log[0].detail, entry.detail);
}

void TestBackgroundLog::rotationKeepsItSmall()
{
    const QString h = history(u"rotation"_s);
    // An entry takes some 40 bytes, so 500 of them need about 20,000 and the limit forces several
    // rotations.
    constexpr qint64 max = 4096;
    const QDateTime start(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 500; ++i) {
        QString error;
        QVERIFY(BackgroundUpdates::AppendLog({start.addSecs(i), RunOutcome::Updated, u"/d.kxd"_s,
                                              u"run %1"_s.arg(i)},
                                             &error, h, max));
        // Checked after every append, so the file may not pass the limit even for one run between
        // rotations.
        QVERIFY(QFileInfo(BackgroundUpdates::LogPath(h)).size() <= max);
    }
    QVERIFY(QFileInfo(BackgroundUpdates::LogPath(h) + u".1"_s).size() <= max);
    // The newest runs are kept, in order, the last one last.
    const std::vector<RunLogEntry> log = BackgroundUpdates::ReadLog(h);
    // Two files of at most 4096 bytes cannot hold all 500 entries, so some must be gone; more than
    // 50 left rules out a rotation that keeps just the last few.
    QVERIFY(log.size() > 50 && log.size() < 500);
    QCOMPARE(log.back().detail, u"run 499"_s);
    // Entries were written one second apart, so a step of exactly one second shows that none is
    // missing or out of order where the old file meets the new one.
    for (size_t i = 1; i < log.size(); ++i)
        QCOMPARE(log[i].time, log[i - 1].time.addSecs(1));
}

void TestBackgroundLog::severalProcessesAtOnce()
{
    // Four runs writing at once, one of them rotating: every line is whole,
    // and with room enough none is lost.
    for (const qint64 max : {qint64(1) << 20, qint64(2048)}) {
        // The limit is part of the name, so the second round starts with an empty log. Some 400
        // entries of about 80 bytes fit easily into 1 MiB, while 2048 bytes hold only about 25.
        const QString h = history(u"processes%1"_s.arg(max));
        std::vector<pid_t> children;
        for (int p = 0; p < 4; ++p) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            // The child must not fall back into the test: a QVERIFY there would merely return and
            // let the child run the remaining tests. It reports by exit status instead, and _exit
            // skips the exit handlers and buffered output inherited from the parent.
            if (child == 0) {
                for (int i = 0; i < 100; ++i)
                    if (!BackgroundUpdates::AppendLog({QDateTime::currentDateTimeUtc(), RunOutcome::Unchanged,
                                                       u"/doc%1.kxd"_s.arg(p), QString(40, u'x')},
                                                      nullptr, h, max))
                        ::_exit(1);
                ::_exit(0);
            }
            children.push_back(child);
        }
        // Waiting starts after all four are forked, so they overlap, and the log is read once all
        // have ended.
        for (const pid_t child : children) {
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::vector<RunLogEntry> log = BackgroundUpdates::ReadLog(h);
        // The exact count, 4 times 100, holds for the large limit; with 2048 bytes rotation drops
        // old entries.
        if (max > 4096)
            QCOMPARE(log.size(), size_t(400));
        for (const RunLogEntry &e : log)
            QCOMPARE(e.detail, QString(40, u'x'));
        QFile file(BackgroundUpdates::LogPath(h));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // ReadLog skips lines it cannot parse, so a torn line would go unnoticed there. In the raw
        // bytes each whole line has one newline and one outcome field, and the two counts must
        // agree.
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.count('\n'), qsizetype(bytes.count("\tunchanged\t")));
    }
}

void TestBackgroundLog::foreignLinesAreSkipped()
{
    const QString h = history(u"foreign"_s);
    QString error;
    QVERIFY(BackgroundUpdates::AppendLog({QDateTime::currentDateTimeUtc(), RunOutcome::Updated, u"/a.kxd"_s, {}},
                                         &error, h));
    QFile file(BackgroundUpdates::LogPath(h));
    QVERIFY(file.open(QIODevice::Append));
    // Four ways to be unreadable: no fields at all, a bad time, an outcome that does not exist,
    // and bytes that are not UTF-8. The middle two have the right number of fields, so counting
    // tabs is not enough to reject them.
    file.write("garbage\nnot-a-time\tupdated\t/a.kxd\t\n2026-12-01T00:00:00Z\texploded\t/a.kxd\t\n\xff\xfe\n");
    file.close();
    QCOMPARE(BackgroundUpdates::ReadLog(h).size(), size_t(1));
}

void TestBackgroundLog::summary_data()
{
    QTest::addColumn<std::vector<RunLogEntry>>("entries");
    QTest::addColumn<QString>("line");
    // 03:00 UTC is 06:00 in Moscow.
    const auto at = [](int day, int hour) {
        return QDateTime(QDate(2026, 12, day), QTime(hour, 0), Qt::UTC);
    };
    const auto e = [](QDateTime time, RunOutcome outcome, const QString &detail = QString()) {
        return RunLogEntry{time, outcome, u"/d.kxd"_s, detail};
    };
    QTest::newRow("nothing") << std::vector<RunLogEntry>{} << QString();
    QTest::newRow("only unchanged and busy")
        << std::vector<RunLogEntry>{e(at(1, 3), RunOutcome::Unchanged), e(at(2, 3), RunOutcome::Busy)} << QString();
    // A deferred run counts as an update: the 14th, the 15th at 09:00 and the 16th make three. The
    // later unchanged run does not move the last time, and the long HTTP text shrinks to its
    // status code.
    QTest::newRow("three updates, one error")
        << std::vector<RunLogEntry>{e(at(14, 3), RunOutcome::Updated),
                                    e(at(15, 3), RunOutcome::Failed,
                                      u"Обновление по URL недоступно (HTTP status 503 Service Unavailable)"_s),
                                    e(at(15, 9), RunOutcome::Deferred), e(at(16, 3), RunOutcome::Updated),
                                    e(at(16, 9), RunOutcome::Unchanged)}
        << u"Обновлено 3 раза, последнее 16.12 06:00; 1 ошибка: HTTP 503"_s;
    QTest::newRow("one update") << std::vector<RunLogEntry>{e(at(1, 3), RunOutcome::Updated)}
                                << u"Обновлено 1 раз, последнее 01.12 06:00"_s;
    std::vector<RunLogEntry> many;
    for (int i = 0; i < 11; ++i)
        many.push_back(e(at(1 + i, 3), RunOutcome::Updated));
    // Five errors need another Russian plural than one or two: 1 ошибка, 2 ошибки, 5 ошибок. A
    // detail without an HTTP status is shown as it is.
    for (int i = 0; i < 5; ++i)
        many.push_back(e(at(20, i), RunOutcome::Failed, u"csv не найден!"_s));
    QTest::newRow("eleven updates, five errors")
        << many << u"Обновлено 11 раз, последнее 11.12 06:00; 5 ошибок: csv не найден!"_s;
    // The newest error is quoted, not the 404 before it, and with no update there is no last time
    // to show.
    QTest::newRow("errors only")
        << std::vector<RunLogEntry>{e(at(1, 3), RunOutcome::Failed, u"HTTP status 404 Not Found"_s),
                                    e(at(2, 3), RunOutcome::Failed, u"Connection refused"_s)}
        << u"Обновлено 0 раз; 2 ошибки: Connection refused"_s;
}

void TestBackgroundLog::summary()
{
    QFETCH(std::vector<RunLogEntry>, entries);
    QFETCH(QString, line);
    QCOMPARE(BackgroundUpdates::SummaryLine(entries), line);
}

void TestBackgroundLog::locks()
{
    const QString path = m_dir.filePath(u"locks/x.run"_s);
    FileLock first;
    QVERIFY(first.TryExclusive(path));
    FileLock second;
    // Two objects in one process exclude each other, so the lock belongs to the object that took
    // it, not to the process. Busy() then tells a held lock from one that could not be made.
    QVERIFY(!second.TryExclusive(path));
    QVERIFY(second.Busy());
    // A shared holder (the window) keeps the exclusive one (a run) out as well.
    first.Release();
    QVERIFY(second.Shared(path));
    QVERIFY(!first.TryExclusive(path));
    QVERIFY(first.Busy());
    second.Release();
    QVERIFY(first.TryExclusive(path));
    // A path that cannot be made is no "busy".
    FileLock third;
    // Folders cannot be created under /proc, even by root, so this fails whoever runs the test.
    QVERIFY(!third.TryExclusive(u"/proc/no/such/dir/x"_s));
    QVERIFY(!third.Busy());
}

QTEST_GUILESS_MAIN(TestBackgroundLog)
#include "test_backgroundlog.moc"
