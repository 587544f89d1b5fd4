// Preloaded into a test or a program (LD_PRELOAD) to make a disk "fill up":
// writes to files below KX_DISKFULL_DIR succeed for KX_DISKFULL_AFTER bytes
// in all, then the write that crosses the limit is cut short and every later
// one fails with ENOSPC, as on a real full file system. A test in the same
// process arms it through kx_diskfull_arm().
//
// Or to make one hang: below KX_STALL_DIR, the write that crosses
// KX_STALL_AFTER bytes writes what fits and then never returns, so that a
// test can kill the program in the middle of a save.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::mutex g_mutex;
std::string g_dir;
long long g_left = -1; // bytes still allowed; -1 = not armed
std::string g_stallDir;
long long g_stallLeft = -1; // bytes before the hang; -1 = none

using WriteFn = ssize_t (*)(int, const void *, size_t);
using WritevFn = ssize_t (*)(int, const struct iovec *, int);

WriteFn realWrite()
{
    static WriteFn fn = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    return fn;
}

WritevFn realWritev()
{
    static WritevFn fn = reinterpret_cast<WritevFn>(dlsym(RTLD_NEXT, "writev"));
    return fn;
}

bool underDir(int fd, const std::string &dir)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = 0;
    return !dir.empty() && std::strncmp(target, dir.c_str(), dir.size()) == 0;
}

// Bytes of `size` to write before hanging for good, or -1 to go on.
ssize_t stallAfter(int fd, size_t size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_stallLeft < 0 || !underDir(fd, g_stallDir))
        return -1;
    if ((long long)size <= g_stallLeft) {
        g_stallLeft -= (long long)size;
        return -1;
    }
    const ssize_t first = ssize_t(g_stallLeft);
    g_stallLeft = 0;
    return first;
}

[[noreturn]] void hang()
{
    for (;;)
        pause();
}

// How many of `size` bytes may go to `fd`: all when the fd is not watched.
ssize_t allowance(int fd, size_t size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_left < 0 || !underDir(fd, g_dir))
        return ssize_t(size);
    const long long allowed = std::min<long long>(g_left, (long long)size);
    g_left -= allowed;
    return ssize_t(allowed);
}

struct FromEnvironment
{
    FromEnvironment()
    {
        const char *dir = std::getenv("KX_DISKFULL_DIR");
        const char *after = std::getenv("KX_DISKFULL_AFTER");
        if (dir && after) {
            g_dir = dir;
            g_left = std::atoll(after);
        }
        const char *stallDir = std::getenv("KX_STALL_DIR");
        const char *stallAfter = std::getenv("KX_STALL_AFTER");
        if (stallDir && stallAfter) {
            g_stallDir = stallDir;
            g_stallLeft = std::atoll(stallAfter);
        }
    }
} g_fromEnvironment;

} // namespace

extern "C" {

__attribute__((visibility("default"))) void kx_diskfull_arm(const char *dir, long long after)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dir = dir ? dir : "";
    g_left = dir ? after : -1;
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void *buf, size_t size)
{
    if (const ssize_t first = stallAfter(fd, size); first >= 0) {
        realWrite()(fd, buf, size_t(first));
        hang();
    }
    const ssize_t allowed = size == 0 ? 0 : allowance(fd, size);
    if (size > 0 && allowed == 0) {
        errno = ENOSPC;
        return -1;
    }
    return realWrite()(fd, buf, size_t(allowed));
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec *iov, int count)
{
    size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += iov[i].iov_len;
    if (const ssize_t first = stallAfter(fd, size); first >= 0) {
        realWrite()(fd, iov[0].iov_base, std::min(size_t(first), iov[0].iov_len));
        hang();
    }
    const ssize_t allowed = size == 0 ? 0 : allowance(fd, size);
    if (size > 0 && allowed == 0) {
        errno = ENOSPC;
        return -1;
    }
    if (size_t(allowed) == size)
        return realWritev()(fd, iov, count);
    return realWrite()(fd, iov[0].iov_base, std::min(size_t(allowed), iov[0].iov_len));
}

} // extern "C"
