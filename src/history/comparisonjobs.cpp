#include "history/comparisonjobs.h"

#include "document/docfile.h"
#include "document/document.h"
#include "history/historyclient.h"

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
    --m_running;
    const bool newest = job == m_newest;
    if (newest && !ok && !error.isEmpty())
        emit failed(error);
    diff = MapDiff(); // the maps it holds may go now
    emit ended(job, newest);
}

bool ComparisonJobs::CompareWithFile(const QString &path, MapDiff &diff, QString *error)
{
    ++m_newest;
    auto old = std::make_shared<CQVMap>();
    bool loaded;
    if (path.endsWith(u".csv"_s, Qt::CaseInsensitive)) {
        loaded = old->ImportCsvFile(path, error);
    } else {
        CKestrixDoc doc;
        loaded = OpenDocumentFile(doc, path, error);
        *old = std::move(doc.m_map);
    }
    if (loaded)
        diff = MapDiff(std::move(old), m_currentMap());
    return loaded;
}
