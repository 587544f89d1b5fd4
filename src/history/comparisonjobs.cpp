/*
 * Compares the window's current map with a stored snapshot, through the history client, or with a
 * file read on a thread of its own. Each job takes the next value of m_newest as its number, and a
 * result is reported only while that number is still the newest, so a later job or a map change
 * silences earlier ones without stopping them. Both paths end in finish(), which emits ended().
 */
#include "history/comparisonjobs.h"

#include "document/docfile.h"
#include "document/document.h"
#include "history/historyclient.h"
#include "model/maplimits.h"

#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

ComparisonJobs::ComparisonJobs(HistoryClient &client, MapSource currentMap, QObject *parent)
    : QObject(parent), m_client(client), m_currentMap(std::move(currentMap))
{
}

quint64 ComparisonJobs::CompareWithSnapshot(qint64 id)
{
    const quint64 job = ++m_newest;
    ++m_running;
    // Asked once the window is idle, with the map as it is then.
    QMetaObject::invokeMethod(
        this,
        [this, id, job] {
            // Checked before the map is fetched, so a job overtaken while queued costs no
            // comparison; its empty error keeps finish() from emitting `failed`.
            if (job != m_newest) {
                finish(job, false, MapDiff(), QString()); // a newer map or choice came first
                return;
            }
            m_client.Compare(id, m_currentMap(), [this, id, job](bool ok, MapDiff diff, const QString &error) {
                if (ok && job == m_newest)
                    emit compared(id, diff);
                finish(job, ok, std::move(diff), error);
            });
        },
        Qt::QueuedConnection);
    return job;
}

void ComparisonJobs::finish(quint64 job, bool ok, MapDiff diff, const QString &error)
{
    // Lowered before the signals below, so their handlers see IsRunning() without this job.
    --m_running;
    const bool newest = job == m_newest;
    if (newest && !ok && !error.isEmpty())
        emit failed(error);
    diff = MapDiff(); // the maps it holds may go now
    emit ended(job, newest);
}

ComparisonJobs::~ComparisonJobs()
{
    for (QThread *thread : m_threads) {
        // Keeps the finished handler from running on an object being destroyed; the thread is then
        // waited for and deleted here.
        thread->disconnect(this);
        thread->wait();
        delete thread;
    }
}

quint64 ComparisonJobs::CompareWithFile(const QString &path)
{
    const quint64 job = ++m_newest;
    ++m_running;
    struct Work
    {
        std::shared_ptr<const CQVMap> current;
        MapDiff diff;
        QString error;
        bool ok = false;
    };
    auto work = std::make_shared<Work>();
    // Taken on the calling thread; the worker shares this const map and never calls m_currentMap
    // itself.
    work->current = m_currentMap();
    QThread *thread = QThread::create([work, path] {
        try {
            auto old = std::make_shared<CQVMap>();
            if (path.endsWith(u".csv"_s, Qt::CaseInsensitive)) {
                work->ok = old->ImportCsvFile(path, &work->error);
            } else {
                CKestrixDoc doc;
                work->ok = OpenDocumentFile(doc, path, &work->error);
                *old = std::move(doc.m_map);
            }
            if (work->ok)
                work->diff = MapDiff(std::move(old), work->current);
        } catch (const std::bad_alloc &) {
            // An exception leaving the thread's function would end the program, so running out of
            // memory becomes an ordinary failure.
            work->ok = false;
            work->error = OutOfMemoryMessage();
        }
        // After a failed read, the job would otherwise hold the current map until the handler has
        // run.
        work->current.reset();
    });
    m_threads.push_back(thread);
    connect(thread, &QThread::finished, this, [this, thread, work, path, job] {
        // Removed from the list first, so the destructor neither waits for nor deletes a thread
        // already given to deleteLater().
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
        thread->deleteLater();
        if (job == m_newest) {
            if (work->ok)
                emit fileCompared(path, work->diff);
            else
                emit fileFailed(path, work->error);
        }
        // Moved out because this handler keeps `work` alive; finish() can then free the changes
        // before `ended`.
        MapDiff diff = std::move(work->diff);
        // Passes ok even after a failed read: fileFailed has reported it, and `failed` is for
        // snapshots.
        finish(job, true, std::move(diff), QString());
    });
    thread->start(QThread::LowPriority);
    return job;
}
