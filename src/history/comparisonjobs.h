#pragma once

#include "history/mapdiff.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class HistoryClient;
class QThread;

// The window's comparisons of its map with an earlier one: a stored
// snapshot (read back and compared on a worker by the history client) or a
// CSV or document file. Only the newest comparison asked for is reported;
// a new map makes those still waiting or running stale.
class ComparisonJobs : public QObject
{
    Q_OBJECT
public:
    using MapSource = std::function<std::shared_ptr<const CQVMap>()>;
    // `currentMap` gives the map to compare, asked when a comparison starts.
    ComparisonJobs(HistoryClient &client, MapSource currentMap, QObject *parent = nullptr);
    // Waits for the files still being read.
    ~ComparisonJobs() override;

    // Starts comparing with the snapshot once the event loop is idle: a
    // big map takes seconds. Returns the job's number (they only grow).
    quint64 CompareWithSnapshot(qint64 id);
    // Reads a CSV export or a document and compares it on a worker (a big
    // map takes seconds); `fileCompared` or `fileFailed` follows if it is
    // still the newest job. Jobs still waiting or running go stale.
    quint64 CompareWithFile(const QString &path);
    // The map changed: comparisons still waiting or running are of the old one.
    void MapChanged() { ++m_newest; }
    bool IsRunning() const { return m_running > 0; }

signals:
    // The newest comparison with a snapshot is done.
    void compared(qint64 snapshot, const MapDiff &diff);
    // The newest comparison failed; `error` says why.
    void failed(const QString &error);
    // The newest comparison with a file is done / could not read the file.
    void fileCompared(const QString &path, const MapDiff &diff);
    void fileFailed(const QString &path, const QString &error);
    // Every job ends with this, newest or stale, after `compared` or `failed`
    // and with its changes let go.
    void ended(quint64 job, bool newest);

private:
    void finish(quint64 job, bool ok, MapDiff diff, const QString &error);

    std::vector<QThread *> m_threads; // files being read
    HistoryClient &m_client;
    MapSource m_currentMap;
    quint64 m_newest = 0;
    int m_running = 0;
};
