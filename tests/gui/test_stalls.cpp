// The event-loop stall monitor: it sees the time the loop was kept from
// running, and the window program logs it second by second when asked.
#include "gui/stallmonitor.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

// Checks a stall monitor at two levels. One test blocks the event loop of its own process for a
// known time and asks the monitor what it saw; it runs once for each busyMs row of its data slot.
// The other starts the real program with a log path in its environment, waits for lines to appear
// and checks the form and order of their times.
class TestStalls : public QObject
{
    Q_OBJECT

private slots:
    void seesTheLoopKeptBusy_data();
    void seesTheLoopKeptBusy();
    void programLogsEverySecond();
};

void TestStalls::seesTheLoopKeptBusy_data()
{
    QTest::addColumn<int>("busyMs");
    QTest::newRow("150 ms") << 150;
    QTest::newRow("400 ms") << 400;
}

void TestStalls::seesTheLoopKeptBusy()
{
    QFETCH(int, busyMs);
    StallMonitor monitor;
    QTest::qWait(50);
    // The reading is dropped: taking it resets the monitor, so stalls from start-up do not count
    // below.
    monitor.TakeLongestMs();
    double busyEndedMs = 0;
    // Work posted to the loop, as a slow command would be.
    QTimer::singleShot(0, this, [&] {
        // msleep blocks the thread without running events, unlike qWait, so the loop really stands
        // still. The end is read from the monitor's own clock to be comparable with its stall
        // times.
        QThread::msleep(static_cast<unsigned long>(busyMs));
        busyEndedMs = monitor.ClockMs();
    });
    QTest::qWait(busyMs + 100);
    QVERIFY(busyEndedMs > 0);
    // The stall ended once the loop ran again, after the busy work.
    const double end = monitor.LastEndOfStallOver(busyMs - 10);
    QVERIFY2(end >= busyEndedMs, qPrintable(u"stall end %1, work ended %2"_s.arg(end).arg(busyEndedMs)));
    const double longest = monitor.TakeLongestMs();
    QVERIFY2(longest >= busyMs - 10, qPrintable(u"longest %1 ms"_s.arg(longest)));
    // Taking resets it.
    QCOMPARE(monitor.LastEndOfStallOver(busyMs - 10), -1.0);
}

void TestStalls::programLogsEverySecond()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(u"stalls.log"_s);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KESTRIX_STALL_LOG"_s, log);
    env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    env.insert(u"KESTRIX_HISTORY"_s, dir.filePath(u"history.sqlite"_s));
    program.setProcessEnvironment(env);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    program.start(QStringLiteral(KX_KESTRIX_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QStringList lines;
    // At most 300 rounds of 50 ms, about 15 seconds. The file is reopened and read whole each
    // round, since it may not exist yet.
    for (int i = 0; i < 300 && lines.size() < 3; ++i) {
        QTest::qWait(50);
        QFile file(log);
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    const qint64 ended = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(lines.size() >= 3, qPrintable(lines.join(u'|')));
    static const QRegularExpression form(u"^(\\d+) (\\d+\\.\\d)$"_s);
    // Times may repeat but not go back, and all lie between the start and the end of the program's
    // run.
    qint64 previous = started;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = form.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const qint64 at = m.captured(1).toLongLong();
        QVERIFY2(at >= previous && at <= ended, qPrintable(line));
        previous = at;
    }
}

QTEST_MAIN(TestStalls)
#include "test_stalls.moc"
