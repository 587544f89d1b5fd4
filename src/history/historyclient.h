#pragma once

#include "history/historytypes.h"
#include "history/intelreport.h"
#include "history/mapdiff.h"
#include "platform/filestamp.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace HistoryProtocol {
struct Response;
}
class QProcess;
class QThread;

// The window's side of its history of maps: every request goes to the
// helper program kestrix-history (historyservice.h), which holds the
// database; this process opens none of the history's files. Answers come
// back on this object's thread through the callbacks given; a helper that
// is missing or stops fails the requests it had with a message and is
// started again by the next request. Loading a snapshot and working out
// its changes run on worker threads.
class HistoryClient : public QObject
{
    Q_OBJECT
public:
    explicit HistoryClient(const QString &historyPath, QObject *parent = nullptr);
    // Maps handed over are still recorded: the helper finishes them, and the
    // destructor waits for that, but not for anything else.
    ~HistoryClient() override;
    // For the program's end: the destructor still hands every map taken in
    // over to the helper, then leaves it to finish recording them on its
    // own instead of waiting (it reads no more, so it stops when done).
    void LeaveRecordingsToHelper() { m_leaveRecordings = true; }

    // kestrix-history beside this program, else on PATH.
    static QString HelperProgram();
    void SetProgram(const QString &program) { m_program = program; }
    const QString &HistoryFile() const { return m_historyPath; }

    // `world`: the world the map was recorded in.
    using RecordDone =
        std::function<void(RecordResult result, qint64 snapshot, const QString &world, const QString &error)>;
    // A map the window read from a file: the helper reads that file again
    // if it is still as `stamp` says it was when the window read it. When it
    // is not, the map `readMap` gives (the window's own, or null when the
    // window has moved on) is handed over instead.
    // The map joins the world it shares most players with (else starts one
    // called `world`), or goes into `world` when `join` is false.
    void RecordFile(const WorldChoice &world, const OleDateTime &time, const QString &path, bool csv,
                    const FileStamp &stamp, std::function<std::shared_ptr<const CQVMap>()> readMap,
                    RecordDone done);
    // The window's own map, handed over as document bytes.
    void RecordMap(const WorldChoice &world, const OleDateTime &time, std::shared_ptr<const CQVMap> map,
                   RecordDone done);

    void Snapshots(const QString &world,
                   std::function<void(bool ok, std::vector<SnapshotInfo> snapshots, const QString &error)> done);
    void PlayerCurve(const QString &world, const QString &player,
                     std::function<void(bool ok, std::vector<CurvePoint> points, const QString &error)> done);
    void LoadSnapshot(qint64 id, std::function<void(bool ok, std::shared_ptr<CQVMap> map, const QString &error)> done);
    // The changes from the stored snapshot to `current`.
    void Compare(qint64 id, std::shared_ptr<const CQVMap> current,
                 std::function<void(bool ok, MapDiff diff, const QString &error)> done);

    // The questions asked of a range of a world's snapshots, worked out by
    // the helper (the colour groups `options` points to go along, as the
    // coalitions); returns the request's id.
    quint64 Intel(const IntelOptions &options, unsigned questions,
                  std::function<void(bool ok, IntelReport report, const QString &error)> done);
    // Stops the work of the questions asked up to request `id`, begun or
    // waiting: each answers as failed, "cancelled" (unless it was done).
    void CancelIntel(quint64 id);

    using Done = std::function<void(bool ok, const QString &error)>;
    void Worlds(std::function<void(bool ok, std::vector<WorldInfo> worlds, const QString &error)> done);
    void RenameWorld(const QString &from, const QString &to, Done done);
    void MoveSnapshot(qint64 snapshot, const QString &world, Done done);

    int PendingRecordings() const { return m_recordings; }
    // The helper's process id while it runs (0 otherwise).
    qint64 HelperProcessId() const;

signals:
    // A damaged history was set aside and a new one started.
    void notice(const QString &text);
    // The helper could not be started or stopped with requests in hand.
    void helperFailed(const QString &message);

private:
    using Handler = std::function<void(HistoryProtocol::Response &)>;
    struct Pending
    {
        quint8 op = 0;
        bool record = false;
        Handler handler;
    };
    // A recording waiting to go out in its turn (its bytes may be in the making).
    struct Outgoing
    {
        quint64 id = 0;
        QByteArray payload;
        bool ready = false;
        QString error; // the map could not be handed over
        Handler handler;
    };

    // A snapshot read back as document bytes, then parsed (and compared) on a worker.
    struct SnapshotJob
    {
        QByteArray bytes;
        std::shared_ptr<const CQVMap> current;
        std::shared_ptr<CQVMap> old;
        MapDiff diff;
        QString error;
        bool ok = false;
    };

    void send(quint64 id, const QByteArray &payload, quint8 op, bool record, Handler handler);
    void fetchSnapshot(qint64 id, std::shared_ptr<const CQVMap> current, std::function<void(SnapshotJob &)> done);
    void flushRecords();
    bool ensureStarted();
    void onOutput();
    void onFinished();
    void failAll(const QString &message);
    void runWorker(std::function<void()> work, std::function<void()> then);
    void leaveRunning();

    QString m_historyPath;
    QString m_program;
    QProcess *m_process = nullptr;
    QByteArray m_buffer;
    quint64 m_nextId = 1;
    std::unordered_map<quint64, std::unique_ptr<Pending>> m_pending;
    std::deque<std::shared_ptr<Outgoing>> m_records; // in the order taken in
    std::vector<QThread *> m_threads;
    int m_recordings = 0;
    bool m_closing = false;
    bool m_leaveRecordings = false;
};
