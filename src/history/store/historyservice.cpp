#include "history/store/historyservice.h"

#include "document/docfile.h"
#include "document/document.h"
#include "history/historyprotocol.h"
#include "history/store/historystore.h"
#include "history/store/intel.h"
#include "platform/filestamp.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace HistoryProtocol;

namespace {

// Reads exactly `size` bytes; false at the end of input or on an error.
bool readFull(int fd, char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

enum class Input { Frame, End, Broken };

// A frame's length; End at the end of input, Broken past the bound.
Input readLength(int fd, quint32 &length)
{
    char head[4];
    if (!readFull(fd, head, 4))
        return Input::End;
    length = qFromBigEndian<quint32>(head);
    return length > kMaxFrame ? Input::Broken : Input::Frame;
}

// The payload goes straight into its own array, grown as the bytes come
// (never from the length alone): a frame of a gigabyte is held once.
Input readPayload(int fd, quint32 length, QByteArray &payload)
{
    constexpr qsizetype kStep = 1 << 20;
    payload.clear();
    for (qsizetype have = 0; have < qsizetype(length);) {
        const qsizetype step = std::min<qsizetype>(kStep, qsizetype(length) - have);
        // Room doubles with what came, so that a big frame is not moved a thousand times.
        if (have + step > payload.capacity())
            payload.reserve(std::min<qsizetype>(qsizetype(length), std::max(2 * payload.capacity(), have + step)));
        payload.resize(have + step);
        if (!readFull(fd, payload.data() + have, step))
            return Input::Broken;
        have += step;
    }
    return Input::Frame;
}

// Changes to the worlds are writes: in their turn with the recordings.
bool isWrite(Op op) { return op == Op::Record || op == Op::RenameWorld || op == Op::MoveSnapshot; }

// The history's own files: reading one of them as a map would open (and
// close) it in this process, which drops this process's locks on it.
bool isHistoryFile(const QString &history, const QString &path)
{
    struct stat source {};
    if (::stat(QFile::encodeName(path).constData(), &source) != 0)
        return false;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat own {};
        const QByteArray name = QFile::encodeName(history) + suffix;
        if (::stat(name.constData(), &own) == 0 && own.st_dev == source.st_dev && own.st_ino == source.st_ino)
            return true;
    }
    return false;
}

class Service
{
public:
    Service(QString path, int out) : m_path(std::move(path)), m_out(out) {}

    int Run(int in)
    {
        std::thread recorder([this] { work(m_records, m_recorder); });
        std::thread reader([this] { work(m_reads, m_reader); });
        int status = 0;
        for (;;) {
            waitForParkingSpace();
            quint32 length = 0;
            Input got = readLength(in, length);
            if (got == Input::End)
                break;
            // A big frame is read only once there is room for it, behind
            // everything parked.
            if (got == Input::Frame && length > kSmallFrame)
                waitForRoom();
            QByteArray payload;
            if (got == Input::Frame)
                got = readPayload(in, length, payload);
            Request request;
            const qint64 size = payload.size();
            if (got == Input::Broken || !Decode(std::move(payload), request)) {
                status = 2;
                break;
            }
            if (request.op == Op::CancelIntel) {
                // Taken at once, not in turn: the reads may be busy with the very work it stops.
                quint64 upTo = m_cancelUpTo.load();
                while (upTo < request.cancelUpTo && !m_cancelUpTo.compare_exchange_weak(upTo, request.cancelUpTo)) {
                }
                Response done;
                done.id = request.id;
                done.ok = true;
                send(Encode(done, Op::CancelIntel));
                continue;
            }
            admit({std::move(request), size});
        }
        {
            // Recordings handed over are recorded even when they had to wait.
            const std::lock_guard lock(m_flowMutex);
            for (Job &job : m_parked) {
                ++m_held;
                m_heldBytes += job.bytes;
                queueFor(job.request.op).Push(std::move(job));
            }
            m_parked.clear();
        }
        // Nobody waits for reads any more; the maps handed over are recorded.
        m_reads.Close(true);
        m_records.Close(false);
        reader.join();
        recorder.join();
        return status;
    }

private:
    // A request with the size of the frame it came in.
    struct Job
    {
        Request request;
        qint64 bytes = 0;
    };

    struct Queue
    {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Job> requests;
        bool closed = false;

        void Push(Job r)
        {
            {
                const std::lock_guard lock(mutex);
                requests.push_back(std::move(r));
            }
            ready.notify_one();
        }
        void Close(bool drop)
        {
            {
                const std::lock_guard lock(mutex);
                closed = true;
                if (drop)
                    requests.clear();
            }
            ready.notify_one();
        }
        bool Pop(Job &r)
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [this] { return closed || !requests.empty(); });
            if (requests.empty())
                return false;
            r = std::move(requests.front());
            requests.pop_front();
            return true;
        }
    };

    void work(Queue &queue, HistoryStore &store)
    {
        Job job;
        while (queue.Pop(job)) {
            Request &request = job.request;
            const qint64 held = job.bytes;
            Response response;
            // A reader without write access may meet a writer's passing moment: read again.
            do {
                response = Response();
                response.id = request.id;
                if (open(store, response)) {
                    answer(request, store, response);
                    if (response.notice.isEmpty())
                        response.notice = store.TakeNotice(); // damage found on the way, set aside
                }
            } while (!isWrite(request.op) && store.ReadAgain());
            if (!response.ok)
                store.Close(); // opened anew for the next request
            const Op op = request.op;
            request = Request(); // its bytes go before the answer is written
            send(Encode(response, op));
            release(held);
        }
    }

    bool open(HistoryStore &store, Response &response)
    {
        if (store.IsOpen())
            return true;
        QString notice;
        const bool opened = store.Open(m_path, &response.error, &notice);
        if (!notice.isEmpty()) {
            const std::lock_guard lock(m_noticeMutex);
            if (!m_noticeGiven)
                response.notice = notice;
            m_noticeGiven = true;
        }
        return opened;
    }

    void answer(const Request &request, HistoryStore &store, Response &response)
    {
        switch (request.op) {
        case Op::Record: {
            CKestrixDoc doc;
            if (!readMap(request, doc, response))
                return;
            if (NothingToRecord(doc.m_map)) {
                response.result = RecordResult::Failed;
                response.error = NothingToRecordMessage();
                return;
            }
            const WorldChoice world =
                request.join ? WorldChoice::Joining(request.world) : WorldChoice::Named(request.world);
            response.result =
                store.Record(world, request.time, doc.m_map, &response.error, &response.snapshot, &response.world);
            response.ok = response.result != RecordResult::Failed;
            return;
        }
        case Op::Snapshots:
            response.ok = store.Snapshots(request.world, response.snapshots, &response.error);
            return;
        case Op::LoadSnapshot: {
            CKestrixDoc doc;
            response.ok = store.LoadSnapshot(request.snapshot, doc.m_map, &response.error);
            if (response.ok)
                response.bytes = SerializeDocument(doc);
            return;
        }
        case Op::Curve:
            response.ok = store.PlayerCurve(request.world, request.player, response.curve, &response.error);
            return;
        case Op::Worlds:
            response.ok = store.Worlds(response.worlds, &response.error);
            return;
        case Op::RenameWorld:
            response.ok = store.RenameWorld(request.world, request.newName, &response.error);
            return;
        case Op::MoveSnapshot:
            response.ok = store.MoveSnapshot(request.snapshot, request.world, &response.error);
            return;
        case Op::CancelIntel:
            return; // answered as it came
        case Op::Intel: {
            IntelOptions options = request.intel;
            options.groups = request.groups ? &*request.groups : nullptr;
            options.stopped = [this, id = request.id] { return id <= m_cancelUpTo.load(); };
            response.intel = IntelReport();
            response.ok = ComputeIntel(store, options, request.questions, response.intel, &response.error);
            return;
        }
        }
    }

    bool readMap(const Request &request, CKestrixDoc &doc, Response &response)
    {
        QString &error = response.error;
        switch (request.source) {
        case Source::DocumentBytes:
            return DeserializeDocument(doc, request.bytes, &error);
        case Source::CsvFile:
        case Source::DocumentFile: {
            if (isHistoryFile(m_path, request.path)) {
                error = u"%1: это файл самой истории карт"_s.arg(request.path);
                return false;
            }
            // The window's map is what it read: a file replaced or rewritten
            // since then is not that map, before or during this read.
            const auto stillRead = [&] {
                if (!request.stamp.exists || StampOfFile(request.path) == request.stamp)
                    return true;
                error = u"%1: файл изменился после того, как окно его прочитало"_s.arg(request.path);
                response.sourceChanged = true;
                return false;
            };
            if (!stillRead())
                return false;
            const bool read = request.source == Source::CsvFile ? doc.LoadMapFromCsvFile(request.path, &error)
                                                                : OpenDocumentFile(doc, request.path, &error);
            return stillRead() && read;
        }
        }
        return false;
    }

    // The length, then the payload itself: a big answer is not copied into a frame.
    void send(const QByteArray &payload)
    {
        char head[4];
        qToBigEndian(quint32(payload.size()), head);
        const std::lock_guard lock(m_outMutex);
        if (writeFull(head, 4))
            writeFull(payload.constData(), payload.size());
    }

    bool writeFull(const char *data, qsizetype left)
    {
        while (left > 0) {
            const ssize_t n = ::write(m_out, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false; // the window is gone; the work itself is done
            data += n;
            left -= n;
        }
        return true;
    }

    // Requests taken in and not yet answered, answers not yet written
    // included: while they pass a small bound, no more are read, so that a
    // window that sends and does not read fills its own pipe, not this
    // process's memory. One request is always taken, however big.
    static constexpr int kMaxHeld = 8;
    static constexpr qint64 kMaxHeldBytes = qint64(256) << 20;

    // A frame this small (a cancel, a question) is read even without room
    // and parked until there is; at most kMaxParked of them wait. Reading
    // goes on meanwhile, so that a cancel still gets through to the very
    // work that keeps the room full.
    static constexpr quint32 kSmallFrame = 64 << 10;
    static constexpr size_t kMaxParked = 64;

    bool roomLocked() const { return m_held == 0 || (m_held < kMaxHeld && m_heldBytes < kMaxHeldBytes); }
    // Parked requests go first, in the order they came, as room comes.
    void takeParkedLocked()
    {
        while (!m_parked.empty() && roomLocked()) {
            ++m_held;
            m_heldBytes += m_parked.front().bytes;
            queueFor(m_parked.front().request.op).Push(std::move(m_parked.front()));
            m_parked.pop_front();
        }
    }
    void waitForParkingSpace()
    {
        std::unique_lock lock(m_flowMutex);
        m_flow.wait(lock, [this] { return m_parked.size() < kMaxParked; });
    }
    void waitForRoom()
    {
        std::unique_lock lock(m_flowMutex);
        m_flow.wait(lock, [this] { return m_parked.empty() && roomLocked(); });
    }
    void admit(Job job)
    {
        const std::lock_guard lock(m_flowMutex);
        m_parked.push_back(std::move(job));
        takeParkedLocked();
    }
    void release(qint64 bytes)
    {
        {
            const std::lock_guard lock(m_flowMutex);
            --m_held;
            m_heldBytes -= bytes;
            takeParkedLocked();
        }
        m_flow.notify_one();
    }

    Queue &queueFor(Op op) { return isWrite(op) ? m_records : m_reads; }

    const QString m_path;
    const int m_out;
    Queue m_records, m_reads;
    HistoryStore m_recorder, m_reader; // one connection each
    std::mutex m_outMutex, m_noticeMutex, m_flowMutex;
    std::condition_variable m_flow;
    int m_held = 0;
    qint64 m_heldBytes = 0;
    std::deque<Job> m_parked;
    bool m_noticeGiven = false;
    std::atomic<quint64> m_cancelUpTo{0}; // Intel requests of these ids stop
};

} // namespace

int RunHistoryService(const QString &historyPath, int in, int out)
{
    Service service(historyPath, out);
    return service.Run(in);
}
