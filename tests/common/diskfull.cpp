// Preloaded into a test or a program (LD_PRELOAD) to make a disk "fill up":
// writes to files below KX_DISKFULL_DIR succeed for KX_DISKFULL_AFTER bytes
// in all, then the write that crosses the limit is cut short and every later
// one fails with ENOSPC, as on a real full file system. A test in the same
// process arms it through kx_diskfull_arm().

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

bool underDir(int fd)
{
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = 0;
    return !g_dir.empty() && std::strncmp(target, g_dir.c_str(), g_dir.size()) == 0;
}

// How many of `size` bytes may go to `fd`: all when the fd is not watched.
ssize_t allowance(int fd, size_t size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_left < 0 || !underDir(fd))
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
