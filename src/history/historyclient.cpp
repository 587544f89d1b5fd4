/*
 * Runs a helper process for the map history and turns calls into framed requests on its standard
 * input. An id ties each answer on its standard output to the handler waiting in m_pending.
 * Recordings first pass through an ordered queue, because a map is serialized on a worker thread;
 * other requests go straight out. The helper is started by the first request that needs it, and
 * again after it has stopped. When it fails, the waiting requests are answered with an error. On
 * destruction queued recordings are still sent, but handlers no longer run.
 */
#include "history/historyclient.h"

#include "document/docfile.h"
#include "document/document.h"
#include "history/historyprotocol.h"
#include "platform/helperprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace HistoryProtocol;

namespace {

constexpr auto kHelperName = "kestrix-history";

// A worker's nice value is what gives the window's thread the core when
// both want one (a thread's Qt priority is only a hint on Linux).
void BackgroundPriority()
{
#if defined(__linux__)
    // On Linux, PRIO_PROCESS with a thread id changes that one thread only, so this has to be
    // called from the worker itself.
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
}

} // namespace

HistoryClient::HistoryClient(const QString &historyPath, QObject *parent)
    : QObject(parent), m_historyPath(historyPath), m_program(HelperProgram())
{
}

// The order matters: workers finish first because they fill the payloads, then the queue is sent,
// and only then is the helper's input closed, as nothing can be written after that. m_closing
// keeps flushRecords and failAll from calling handlers meanwhile.
HistoryClient::~HistoryClient()
{
    m_closing = true;
    // Maps still being handed over are finished and sent: the user took them in.
    for (QThread *thread : m_threads) {
        // The finished slot would delete the thread and run its follow-up; with it cut off, this
        // loop does the deleting and the flush below replaces the follow-up.
        disconnect(thread, nullptr, this, nullptr);
        thread->wait();
        delete thread;
    }
    for (const auto &record : m_records)
        record->ready = true;
    flushRecords();
    if (!m_process)
        return;
    // onFinished must not run during the waits below, since it would clear m_process while it is
    // still in use here.
    disconnect(m_process, nullptr, this, nullptr);
    if (m_process->state() == QProcess::Running) {
        // The end of its input tells the helper to finish what it was given
        // and stop; only recordings are worth waiting for.
        m_process->closeWriteChannel();
        bool recording = false;
        for (const auto &[id, pending] : m_pending)
            recording = recording || pending->record;
        if (recording && m_leaveRecordings) {
            leaveRunning();
            return;
        }
        // Recordings are waited for without limit (-1). With only queries unanswered the helper
        // gets 3000 ms and is then killed; the second wait lets the killed process end before its
        // object is destroyed.
        if (!m_process->waitForFinished(recording ? -1 : 3000))
            m_process->kill();
        m_process->waitForFinished();
    }
}

// Called with the helper's input already closed for further writes. It clears m_process, so the
// destructor must not touch the process afterwards.
void HistoryClient::leaveRunning()
{
    // Everything handed over must be in the pipe before the helper is left
    // alone; then only its end of the work remains.
    while (m_process->bytesToWrite() > 0 && m_process->waitForBytesWritten(-1)) {
    }
    m_process->closeReadChannel(QProcess::StandardOutput);
    // Deleting the process object would kill the helper: it is kept, and
    // deleted once the helper has stopped if this program is still running
    // then. Reachable from here, it is no leak either.
    static std::vector<QProcess *> left;
    // Without this the QObject destructor would delete the process as a child of the client.
    m_process->setParent(nullptr);
    left.push_back(m_process);
    QProcess *process = m_process;
    QObject::connect(process, &QProcess::finished, process, [process] {
        std::erase(left, process);
        process->deleteLater();
    });
    m_process = nullptr;
}

QString HistoryClient::HelperProgram()
{
    return HelperProgramPath(QLatin1StringView(kHelperName));
}

qint64 HistoryClient::HelperProcessId() const
{
    return m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
}

// Returns true with a running helper in m_process. On failure m_process is null and the waiting
// requests have already been answered with the error. Blocks until the start has succeeded or
// failed.
bool HistoryClient::ensureStarted()
{
    if (m_process && m_process->state() == QProcess::Running)
        return true;
    delete m_process;
    // Half a frame left by the previous helper would garble the first answer of the new one.
    m_buffer.clear();
    m_process = new QProcess(this);
    // The helper's error output goes to this program's own, so standard output carries nothing but
    // frames.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &HistoryClient::onOutput);
    connect(m_process, &QProcess::finished, this, &HistoryClient::onFinished);
    m_process->start(m_program, {m_historyPath});
    if (m_process->waitForStarted())
        return true;
    const QString message =
        u"Не удалось запустить программу истории %1: %2"_s.arg(QDir::toNativeSeparators(m_program),
                                                                m_process->errorString());
    disconnect(m_process, nullptr, this, nullptr);
    m_process->deleteLater();
    // Cleared before failAll, because a handler may send another request and so come back into
    // ensureStarted.
    m_process = nullptr;
    failAll(message);
    return false;
}

// The request is entered in m_pending before the helper is started, so that a failed start finds
// it there and fails it like the others. Its handler can therefore run before send returns. The op
// is kept because an answer can be decoded only by knowing what was asked.
void HistoryClient::send(quint64 id, const QByteArray &payload, quint8 op, bool record, Handler handler)
{
    auto pending = std::make_unique<Pending>();
    pending->op = op;
    pending->record = record;
    pending->handler = std::move(handler);
    m_pending[id] = std::move(pending);
    if (ensureStarted())
        m_process->write(Frame(payload));
}

// Sends finished records from the front and stops at the first unfinished one. If map A is still
// being serialized when file B is queued, B waits although it is ready; the flush after A's worker
// sends A, then B.
void HistoryClient::flushRecords()
{
    while (!m_records.empty() && m_records.front()->ready) {
        const std::shared_ptr<Outgoing> record = m_records.front();
        // Taken off the queue before any handler runs, since a handler may queue another record
        // and flush again.
        m_records.pop_front();
        if (!record->error.isEmpty()) {
            Response failed;
            failed.error = record->error;
            // This record never reaches m_pending, so its count is taken back here instead of in
            // onOutput or failAll.
            --m_recordings;
            if (!m_closing)
                record->handler(failed);
            continue;
        }
        send(record->id, record->payload, quint8(Op::Record), true, std::move(record->handler));
    }
}

// One read may bring part of a frame or several frames: the loop handles each complete one and
// leaves the rest in m_buffer for the next read.
void HistoryClient::onOutput()
{
    m_buffer += m_process->readAllStandardOutput();
    for (;;) {
        QByteArray payload;
        const Take took = TakeFrame(m_buffer, payload);
        if (took == Take::Incomplete)
            return;
        // A broken frame and an unknown id both end up as m_pending.end(), and share the error
        // path with an answer that does not decode.
        const auto it = took == Take::Taken ? m_pending.find(ResponseId(payload)) : m_pending.end();
        Response response;
        if (it == m_pending.end() || !Decode(payload, Op(it->second->op), response)) {
            // Not an answer to anything asked: nothing more it says can be trusted.
            disconnect(m_process, nullptr, this, nullptr);
            m_process->kill();
            m_process->waitForFinished();
            failAll(u"Программа истории %1 ответила не по правилам."_s.arg(QDir::toNativeSeparators(m_program)));
            return;
        }
        // The entry leaves the map before its handler is called, because the handler may send
        // requests that change m_pending.
        const std::unique_ptr<Pending> pending = std::move(it->second);
        m_pending.erase(it);
        if (pending->record)
            --m_recordings;
        if (!response.notice.isEmpty())
            emit notice(response.notice);
        pending->handler(response);
        if (!m_process)
            return; // a handler's request found the helper gone
    }
}

// Reached when the helper stops while the client still listens to it. m_process is cleared before
// failAll, so a request made by a handler starts a new helper.
void HistoryClient::onFinished()
{
    const QString message = u"Программа истории %1 остановилась."_s.arg(QDir::toNativeSeparators(m_program));
    disconnect(m_process, nullptr, this, nullptr);
    m_process->deleteLater();
    m_process = nullptr;
    failAll(message);
}

// Fails every request waiting at this moment. With none waiting it stays silent, so a helper that
// stops while idle raises no helperFailed.
void HistoryClient::failAll(const QString &message)
{
    if (m_pending.empty())
        return;
    // Handlers may send new requests; moving the old ones out keeps those out of this loop and
    // leaves them waiting for their own answers.
    auto pending = std::move(m_pending);
    m_pending.clear();
    if (!m_closing)
        emit helperFailed(message);
    for (auto &[id, p] : pending) {
        if (p->record)
            --m_recordings;
        Response failed;
        failed.error = message;
        if (!m_closing)
            p->handler(failed);
    }
}

// Runs work on a new thread and then, after it has ended, on the thread this object lives in, so
// then may touch members without locking while work may not. If the client is destroyed first,
// work is still waited for but then is skipped.
void HistoryClient::runWorker(std::function<void()> work, std::function<void()> then)
{
    QThread *thread = QThread::create([work = std::move(work)] {
        BackgroundPriority();
        work();
    });
    m_threads.push_back(thread);
    connect(thread, &QThread::finished, this, [this, thread, then = std::move(then)] {
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
        thread->deleteLater();
        then();
    });
    thread->start(QThread::LowPriority);
}

// Only the path and stamp are sent, not the map, so the record is ready at once. It still queues
// behind maps being serialized.
void HistoryClient::RecordFile(const WorldChoice &world, const OleDateTime &time, const QString &path, bool csv,
                               const FileStamp &stamp, std::function<std::shared_ptr<const CQVMap>()> readMap,
                               RecordDone done)
{
    Request request;
    request.id = m_nextId++;
    request.op = Op::Record;
    request.world = world.name;
    request.join = world.join;
    request.time = time;
    request.source = csv ? Source::CsvFile : Source::DocumentFile;
    // Absolute, so that the path does not depend on the helper's working directory.
    request.path = QFileInfo(path).absoluteFilePath();
    request.stamp = stamp;
    auto record = std::make_shared<Outgoing>();
    record->id = request.id;
    record->payload = Encode(request);
    record->ready = true;
    record->handler = [this, world, time, readMap = std::move(readMap), done = std::move(done)](Response &r) {
        if (!r.ok && r.sourceChanged) {
            // When the helper reports the file as changed, readMap may supply the map instead.
            // That becomes a new record with its own id at the end of the queue, and done is
            // called for that one only. An empty readMap or a null map falls through to the
            // failure below.
            if (std::shared_ptr<const CQVMap> map = readMap ? readMap() : nullptr) {
                RecordMap(world, time, std::move(map), done); // the window's map in the file's place
                return;
            }
        }
        done(r.ok ? r.result : RecordResult::Failed, r.snapshot, r.world, r.error);
    };
    // Counted up once per queued record and down once when it is answered, fails with the helper
    // or could not be built.
    ++m_recordings;
    m_records.push_back(record);
    flushRecords();
}

void HistoryClient::RecordMap(const WorldChoice &world, const OleDateTime &time, std::shared_ptr<const CQVMap> map,
                              RecordDone done)
{
    auto record = std::make_shared<Outgoing>();
    record->id = m_nextId++;
    record->handler = [done = std::move(done)](Response &r) {
        done(r.ok ? r.result : RecordResult::Failed, r.snapshot, r.world, r.error);
    };
    ++m_recordings;
    // Queued before its payload exists, to hold its place in the order.
    m_records.push_back(record);
    // A big map takes a while to turn into bytes: on a worker, and the
    // records after it wait for it so that they go out in their order.
    runWorker(
        [record, world, time, map = std::move(map)]() mutable {
            try {
                CKestrixDoc doc;
                doc.m_map = *map;
                // The copy is made, so this reference is dropped before serializing adds more
                // memory.
                map.reset();
                doc.m_dtMapTime = time;
                Request request;
                request.id = record->id;
                request.op = Op::Record;
                request.world = world.name;
                request.join = world.join;
                request.time = time;
                request.source = Source::DocumentBytes;
                request.bytes = SerializeDocument(doc);
                record->payload = Encode(request);
            } catch (const std::bad_alloc &) {
                record->error = u"Недостаточно памяти, чтобы передать карту в историю."_s;
            }
            // Set last, after payload or error is in place, because flushRecords acts on whatever
            // is marked ready.
            record->ready = true;
        },
        [this] { flushRecords(); });
}

void HistoryClient::Snapshots(const QString &world,
                              std::function<void(bool, std::vector<SnapshotInfo>, const QString &)> done)
{
    Request request;
    request.id = m_nextId++;
    request.op = Op::Snapshots;
    request.world = world;
    send(request.id, Encode(request), quint8(request.op), false,
         [done = std::move(done)](Response &r) { done(r.ok, std::move(r.snapshots), r.error); });
}

void HistoryClient::PlayerCurve(const QString &world, const QString &player,
                                std::function<void(bool, std::vector<CurvePoint>, const QString &)> done)
{
    Request request;
    request.id = m_nextId++;
    request.op = Op::Curve;
    request.world = world;
    request.player = player;
    send(request.id, Encode(request), quint8(request.op), false,
         [done = std::move(done)](Response &r) { done(r.ok, std::move(r.curve), r.error); });
}

// Returns the id that CancelIntel takes. If the helper cannot be started, done has already been
// called with the error by then.
quint64 HistoryClient::Intel(const IntelOptions &options, unsigned questions,
                             std::function<void(bool, IntelReport, const QString &)> done)
{
    Request request;
    request.id = m_nextId++;
    request.op = Op::Intel;
    request.intel = options;
    // A pointer means nothing in another process, so the groups travel by value in request.groups,
    // which stays at its default when none are given.
    request.intel.groups = nullptr;
    if (options.groups)
        request.groups = *options.groups;
    request.questions = questions;
    send(request.id, Encode(request), quint8(request.op), false,
         [done = std::move(done)](Response &r) { done(r.ok, std::move(r.intel), r.error); });
    return request.id;
}

void HistoryClient::CancelIntel(quint64 id)
{
    // A helper not running has nothing to stop.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    Request request;
    request.id = m_nextId++;
    request.op = Op::CancelIntel;
    request.cancelUpTo = id;
    // The answer is of no interest, but the request still needs its entry in m_pending: onOutput
    // treats an answer with an unknown id as a fault and kills the helper.
    send(request.id, Encode(request), quint8(request.op), false, [](Response &) {});
}

void HistoryClient::Worlds(std::function<void(bool, std::vector<WorldInfo>, const QString &)> done)
{
    Request request;
    request.id = m_nextId++;
    request.op = Op::Worlds;
    send(request.id, Encode(request), quint8(request.op), false,
         [done = std::move(done)](Response &r) { done(r.ok, std::move(r.worlds), r.error); });
}

void HistoryClient::RenameWorld(const QString &from, const QString &to, Done done)
{
    Request request;
    request.id = m_nextId++;
    request.op = Op::RenameWorld;
    request.world = from;
    request.newName = to;
    send(request.id, Encode(request), quint8(request.op), false,
         [done = std::move(done)](Response &r) { done(r.ok, r.error); });
}

void HistoryClient::MoveSnapshot(qint64 snapshot, const QString &world, Done done)
{
    Request request;
    request.id = m_nextId++;
    request.op = Op::MoveSnapshot;
    request.snapshot = snapshot;
    request.world = world;
    send(request.id, Encode(request), quint8(request.op), false,
         [done = std::move(done)](Response &r) { done(r.ok, r.error); });
}

void HistoryClient::LoadSnapshot(qint64 id, std::function<void(bool, std::shared_ptr<CQVMap>, const QString &)> done)
{
    // With no current map the job only rebuilds the stored one and leaves the difference
    // untouched.
    fetchSnapshot(id, nullptr, [done = std::move(done)](SnapshotJob &job) {
        done(job.ok, std::move(job.old), job.error);
    });
}

void HistoryClient::Compare(qint64 id, std::shared_ptr<const CQVMap> current,
                            std::function<void(bool, MapDiff, const QString &)> done)
{
    fetchSnapshot(id, std::move(current), [done = std::move(done)](SnapshotJob &job) {
        done(job.ok, std::move(job.diff), job.error);
    });
}

// Works in three steps that share one job: the answer arrives on the client's thread, a worker
// fills the job, and done reads it back on the client's thread. The steps never overlap, so the
// job needs no lock.
void HistoryClient::fetchSnapshot(qint64 id, std::shared_ptr<const CQVMap> current,
                                  std::function<void(SnapshotJob &)> done)
{
    Request request;
    request.id = m_nextId++;
    request.op = Op::LoadSnapshot;
    request.snapshot = id;
    auto job = std::make_shared<SnapshotJob>();
    job->current = std::move(current);
    send(request.id, Encode(request), quint8(request.op), false,
         [this, job, done = std::move(done)](Response &r) mutable {
             if (!r.ok) {
                 job->error = r.error;
                 done(*job);
                 return;
             }
             // The response is gone once this handler returns, before the worker may have read it,
             // so its bytes move into the job.
             job->bytes = std::move(r.bytes);
             // Reading a big map back and comparing takes seconds: on a worker.
             runWorker(
                 [job] {
                     CKestrixDoc doc;
                     job->ok = DeserializeDocument(doc, job->bytes, &job->error);
                     // The serialized form is freed before the comparison, which needs both maps
                     // in memory.
                     job->bytes = QByteArray();
                     if (!job->ok)
                         return;
                     job->old = std::make_shared<CQVMap>(std::move(doc.m_map));
                     if (job->current)
                         job->diff = MapDiff(job->old, job->current);
                 },
                 [job, done = std::move(done)] {
                     job->current.reset();
                     done(*job);
                 });
         });
}
