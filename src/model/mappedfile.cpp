#include "model/mappedfile.h"

#include <QFile>

#if defined(__unix__)
#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(__unix__)
namespace {

// The mapped ranges being read. The SIGBUS handler looks here, so the
// slots are plain atomics: no lock may be taken inside a signal handler.
struct GuardSlot
{
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> hit{false};
};
constexpr int kGuardSlots = 32;
GuardSlot g_slots[kGuardSlots];
std::mutex g_slotsMutex; // taken only to claim and free slots
struct sigaction g_previous;
uintptr_t g_pageSize = 4096;

void onBusError(int signal, siginfo_t *info, void *context)
{
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardSlot &slot : g_slots) {
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end)
            continue;
        // Zeros in place of the pages the file lost, up to the mapping's end;
        // the read that faulted is then done again and finds them.
        const uintptr_t page = address & ~(g_pageSize - 1);
        if (mmap(reinterpret_cast<void *>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED) {
            slot.hit.store(true, std::memory_order_release);
            return;
        }
    }
    // Not one of ours: what would have happened without this handler.
    if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL); // the fault comes again and ends the process
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previous);
    });
}

int claimSlot(const char *data, qint64 size)
{
    const std::lock_guard lock(g_slotsMutex);
    for (int i = 0; i < kGuardSlots; ++i) {
        GuardSlot &slot = g_slots[i];
        if (slot.begin.load() != 0)
            continue;
        const auto begin = reinterpret_cast<uintptr_t>(data);
        slot.hit.store(false);
        slot.end.store(begin + ((uintptr_t(size) + g_pageSize - 1) & ~(g_pageSize - 1)));
        slot.begin.store(begin, std::memory_order_release);
        return i;
    }
    return -1;
}

} // namespace
#endif

std::optional<FileState> RegularFileState(int fd)
{
#if defined(__unix__)
    struct stat info = {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileState{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
#else
    Q_UNUSED(fd);
    return std::nullopt;
#endif
}

MappedFile::~MappedFile() { close(); }

bool MappedFile::Map(const QString &path)
{
    close();
#if defined(__unix__)
    installHandler();
    // A pipe is never opened here: opening and closing it would leave its
    // writer with no reader (SIGPIPE) before the stream reader opens it.
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    void *data = MAP_FAILED;
    const std::optional<FileState> state = RegularFileState(fd);
    if (state && state->size > 0)
        data = mmap(nullptr, size_t(state->size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_state = *state;
    m_data = static_cast<const char *>(data);
    m_size = state->size;
    m_guard = claimSlot(m_data, m_size);
    if (m_guard < 0) { // too many files mapped at once: read this one as a stream
        close();
        return false;
    }
    madvise(data, size_t(m_size), MADV_SEQUENTIAL);
    return true;
#else
    Q_UNUSED(path);
    return false;
#endif
}

bool MappedFile::Shrunk() const
{
#if defined(__unix__)
    return m_guard >= 0 && g_slots[m_guard].hit.load(std::memory_order_acquire);
#else
    return false;
#endif
}

bool MappedFile::Changed() const
{
    const std::optional<FileState> now = RegularFileState(m_fd);
    return !now || *now != m_state;
}

void MappedFile::DoneWith(const char *from, const char *to) const
{
#if defined(__unix__)
    const auto b = (reinterpret_cast<uintptr_t>(from) + g_pageSize - 1) & ~(g_pageSize - 1);
    const auto e = reinterpret_cast<uintptr_t>(to) & ~(g_pageSize - 1);
    if (e > b)
        madvise(reinterpret_cast<void *>(b), e - b, MADV_DONTNEED);
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
#endif
}

void MappedFile::close()
{
#if defined(__unix__)
    if (m_data) {
        const uintptr_t length = (uintptr_t(m_size) + g_pageSize - 1) & ~(g_pageSize - 1);
        // Out of the guarded ranges first, so that the handler never touches
        // a range that may be mapped anew by someone else.
        if (m_guard >= 0) {
            const std::lock_guard lock(g_slotsMutex);
            g_slots[m_guard].begin.store(0, std::memory_order_release);
            g_slots[m_guard].end.store(0);
        }
        munmap(const_cast<char *>(m_data), length);
    }
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
    m_data = nullptr;
    m_size = 0;
    m_guard = -1;
}
