// The window's comparisons without the window: of several asked for, only
// the newest is reported; one made stale never asks for the map; a snapshot
// that is not there fails with a message; a file is read and compared on a
// worker and makes a snapshot comparison still waiting stale.

#include "history/comparisonjobs.h"
#include "history/historyclient.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The result is shared and const, so one map can be handed to several jobs without being copied or
// changed.
std::shared_ptr<const CQVMap> mapOf(const QByteArray &csv)
{
    auto map = std::make_shared<CQVMap>();
    map->ImportCsvBytes(csv);
    return map;
}

// What the jobs reported, in order.
struct Reports
{
    std::vector<qint64> compared; // the snapshots
    QStringList failures;
    // The job's number, and whether it was still the newest when it ended; superseded jobs are
    // listed too, with false.
    std::vector<std::pair<quint64, bool>> ended;
    int mapsAsked = 0;

    // The slots keep a pointer to this object, so it must outlive the jobs. The tests therefore
    // declare their Reports before the ComparisonJobs.
    void Watch(ComparisonJobs &jobs)
    {
        QObject::connect(&jobs, &ComparisonJobs::compared, &jobs, [this](qint64 snapshot, const MapDiff &diff) {
            // A failure here leaves just the lambda: the test is marked failed, and the snapshot
            // is not added to the list.
            QVERIFY(!diff.IsEmpty());
            compared.push_back(snapshot);
        });
        QObject::connect(&jobs, &ComparisonJobs::failed, &jobs, [this](const QString &error) { failures << error; });
        QObject::connect(&jobs, &ComparisonJobs::ended, &jobs,
                         [this](quint64 job, bool newest) { ended.emplace_back(job, newest); });
    }
};

} // namespace

class TestComparisonJobs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void onlyTheNewestIsReported();
    void staleBeforeStartNeverCopiesTheMap();
    void missingSnapshotFails();
    void fileComparesOnAWorker();

private:
    // Hands out the current map and counts the request, which lets a test prove that a stale job
    // did not ask for it. The closure refers to reports, so that must live as long as the jobs.
    ComparisonJobs::MapSource currentMap(Reports &reports)
    {
        return [this, &reports] {
            ++reports.mapsAsked;
            return m_current;
        };
    }

    // Declared before the client, so it is destroyed after it and the folder is removed once the
    // history is closed.
    QTemporaryDir m_dir;
    std::unique_ptr<HistoryClient> m_client;
    // Differs from the recorded snapshot in Bob's rating, 6000 against 5000, and lacks Zed, so a
    // comparison between them is not empty.
    std::shared_ptr<const CQVMap> m_current = mapOf("1;Bob;;1.1.1;[ABC];;6000;100.5\n");
    qint64 m_snapshot = -1;
};

void TestComparisonJobs::initTestCase()
{
    m_client = std::make_unique<HistoryClient>(m_dir.filePath(u"history.sqlite"_s));
    std::optional<RecordResult> result;
    m_client->RecordMap(WorldChoice::Named(u"w"_s), OleDateTime::FromFields(2024, 3, 1, 12, 0, 0),
                        mapOf("1;Bob;;1.1.1;[ABC];;5000;100.5\n2;Zed;;2.1.1;[];;10;1\n"),
                        [&](RecordResult r, qint64 snapshot, const QString &, const QString &error) {
                            QVERIFY2(r != RecordResult::Failed, qPrintable(error));
                            m_snapshot = snapshot;
                            // Set last, so once the wait below sees a result the snapshot number
                            // is there too. If the check above fails, it stays empty and the wait
                            // runs out.
                            result = r;
                        });
    // The wait runs the event loop, through which the client's answer arrives; the other tests
    // need m_snapshot from here.
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QVERIFY(m_snapshot > 0);
}

void TestComparisonJobs::onlyTheNewestIsReported()
{
    Reports reports;
    ComparisonJobs jobs(*m_client, currentMap(reports));
    reports.Watch(jobs);
    const quint64 first = jobs.CompareWithSnapshot(m_snapshot);
    // Asked before the event loop runs again, so the first job is already overtaken when its turn
    // comes.
    const quint64 second = jobs.CompareWithSnapshot(m_snapshot);
    QVERIFY(second > first);
    QVERIFY(jobs.IsRunning());
    QTRY_COMPARE_WITH_TIMEOUT(reports.ended.size(), size_t(2), 30000);
    QCOMPARE(reports.ended[0], std::make_pair(first, false));
    QCOMPARE(reports.ended[1], std::make_pair(second, true));
    // Both jobs use the same snapshot, so it is the length of one that shows the first was not
    // reported.
    QCOMPARE(reports.compared, std::vector<qint64>{m_snapshot});
    QVERIFY(reports.failures.isEmpty());
    QCOMPARE(reports.mapsAsked, 1);
    QVERIFY(!jobs.IsRunning());
}

void TestComparisonJobs::staleBeforeStartNeverCopiesTheMap()
{
    Reports reports;
    ComparisonJobs jobs(*m_client, currentMap(reports));
    reports.Watch(jobs);
    const quint64 job = jobs.CompareWithSnapshot(m_snapshot);
    jobs.MapChanged(); // a new map came before the window was idle
    QTRY_COMPARE(reports.ended.size(), size_t(1));
    // False although no newer job exists: a changed map alone is enough to make the running job
    // stale.
    QCOMPARE(reports.ended[0], std::make_pair(job, false));
    QVERIFY(reports.compared.empty());
    QCOMPARE(reports.mapsAsked, 0);
    QVERIFY(!jobs.IsRunning());
}

void TestComparisonJobs::missingSnapshotFails()
{
    Reports reports;
    ComparisonJobs jobs(*m_client, currentMap(reports));
    reports.Watch(jobs);
    // The history holds a single snapshot, recorded in initTestCase, and this is not its number.
    const quint64 job = jobs.CompareWithSnapshot(987654);
    QTRY_COMPARE_WITH_TIMEOUT(reports.ended.size(), size_t(1), 30000);
    // A failed job still ends, and as the newest, so whoever waits for the end is released after
    // an error as well.
    QCOMPARE(reports.ended[0], std::make_pair(job, true));
    QCOMPARE(reports.failures.size(), 1);
    QVERIFY(!reports.failures[0].isEmpty());
    QVERIFY(reports.compared.empty());
}

void TestComparisonJobs::fileComparesOnAWorker()
{
    Reports reports;
    ComparisonJobs jobs(*m_client, currentMap(reports));
    reports.Watch(jobs);
    QStringList failedFiles, errors, comparedFiles;
    MapDiff diff;
    QObject::connect(&jobs, &ComparisonJobs::fileFailed, &jobs, [&](const QString &path, const QString &error) {
        failedFiles << path;
        errors << error;
    });
    QObject::connect(&jobs, &ComparisonJobs::fileCompared, &jobs, [&](const QString &path, const MapDiff &d) {
        comparedFiles << path;
        diff = d;
    });
    const QString missing = m_dir.filePath(u"missing.kxd"_s);
    const quint64 first = jobs.CompareWithFile(missing);
    // The call returns before the file is read: the answer comes later, as a signal.
    QVERIFY(failedFiles.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(failedFiles, QStringList{missing}, 30000);
    QVERIFY(!errors[0].isEmpty());
    QVERIFY(reports.failures.isEmpty()); // told as a file's failure only
    QCOMPARE(reports.ended.back(), std::make_pair(first, true));

    // Left waiting on purpose: the event loop does not run before the file comparison below
    // overtakes it.
    const quint64 waiting = jobs.CompareWithSnapshot(m_snapshot);
    const QString csv = m_dir.filePath(u"earlier.csv"_s);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1;Bob;;1.1.1;[ABC];;4000;100.5\n");
    // Closed first, so that the worker finds the line on disk and not in this object's buffer.
    file.close();
    const quint64 job = jobs.CompareWithFile(csv);
    QVERIFY(comparedFiles.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(comparedFiles, QStringList{csv}, 30000);
    QCOMPARE(diff.Players().size(), size_t(1));
    // The file is the old side and the current map the new one: 6000 - 4000 = 2000.
    QCOMPARE(diff.RatingChange(diff.Players()[0]), 2000);
    // The snapshot asked for before the file is not shown over it.
    QTRY_COMPARE(reports.ended.size(), size_t(3));
    // The file is read on a worker, so the order in which these two jobs end is not fixed; the
    // pairs are searched for instead of compared by position.
    QVERIFY(std::find(reports.ended.begin(), reports.ended.end(), std::make_pair(waiting, false)) != reports.ended.end());
    QVERIFY(std::find(reports.ended.begin(), reports.ended.end(), std::make_pair(job, true)) != reports.ended.end());
    QVERIFY(reports.compared.empty());

    // A file made stale by a newer one is not reported.
    const quint64 stale = jobs.CompareWithFile(missing);
    // The event loop has not run since the request for the missing file, so its failure cannot
    // have been delivered yet.
    jobs.CompareWithFile(csv);
    QTRY_COMPARE_WITH_TIMEOUT(comparedFiles.size(), 2, 30000);
    // Still the one failure from the start of the test; the second attempt on the missing file was
    // dropped without a message.
    QCOMPARE(failedFiles.size(), 1);
    // Retried because the stale job may end after the newer one has reported.
    QTRY_VERIFY(std::find(reports.ended.begin(), reports.ended.end(), std::make_pair(stale, false))
                != reports.ended.end());
}

// Provides a QCoreApplication, whose event loop delivers the jobs' signals, without needing a
// display.
QTEST_GUILESS_MAIN(TestComparisonJobs)
#include "test_comparisonjobs.moc"
