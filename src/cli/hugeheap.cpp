#include "cli/hugeheap.h"

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#endif

#if defined(__linux__) && defined(__GLIBC__)
namespace {

// The room below is address space taken ahead: where address space is
// limited or every page taken is counted against a commit limit, the heap
// is left as glibc makes it, or a small map would not load at all.
bool roomIsFree()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY)
        return false;
    if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY)
        return false;
    int mode = -1;
    if (FILE *f = std::fopen("/proc/sys/vm/overcommit_memory", "r")) {
        if (std::fscanf(f, "%d", &mode) != 1)
            mode = -1;
        std::fclose(f);
    }
    return mode == 0 || mode == 1;
}

} // namespace
#endif

void HeapOnHugePages()
{
#if defined(__linux__) && defined(__GLIBC__)
    if (!roomIsFree())
        return;
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    // Room the heap takes at once (address space only until it is used),
    // so that it grows rarely and every growth can be marked.
    constexpr int kRoom = 512 << 20;
    // Threads allocate from the same heap: a reader's texts are made on a
    // thread of its own.
    mallopt(M_ARENA_MAX, 1);
    // Blocks up to the largest bound glibc takes come from the heap too
    // (the map's big arrays have mappings of their own anyway), and the
    // heap keeps what it took.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, kRoom);
    mallopt(M_TRIM_THRESHOLD, kRoom);
    const auto before = uintptr_t(sbrk(0));
    // Kept from being left out as unused: its growing the heap is the point.
    void *volatile grow = std::malloc(kHuge);
    std::free(grow);
    const auto after = uintptr_t(sbrk(0));
    const uintptr_t b = (before + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t e = after & ~(kHuge - 1);
    if (before != uintptr_t(-1) && e > b)
        madvise(reinterpret_cast<void *>(b), e - b, MADV_HUGEPAGE);
#endif
}
