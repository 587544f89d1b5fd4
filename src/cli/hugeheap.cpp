#include "cli/hugeheap.h"

#include <cstdint>
#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

void HeapOnHugePages()
{
#if defined(__linux__) && defined(__GLIBC__)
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
