#pragma once

// A big map is millions of small allocations. With glibc's defaults the heap
// grows in small steps backed by 4 KiB pages, and the page faults cost as
// much as the parsing itself; with transparent huge pages for the heap and a
// larger growth step a million-player import takes well under half the time.
// glibc reads these settings only when a process starts, so the program sets
// them and starts itself once more, before anything else has happened.
// A user's own GLIBC_TUNABLES is left alone, and nothing is passed on to
// the programs that Kestrix starts (a browser, say).

#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#endif

inline void TuneAllocatorForBigMaps(char **argv)
{
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    static const char kMarker[] = "KESTRIX_ALLOCATOR_TUNED";
    if (std::getenv(kMarker)) {
        unsetenv(kMarker);
        unsetenv("GLIBC_TUNABLES");
        return;
    }
    if (std::getenv("GLIBC_TUNABLES") || std::getenv("KESTRIX_NO_ALLOCATOR_TUNING"))
        return;
    // Under valgrind /proc/self/exe is valgrind itself, and its allocator is its own anyway.
    if (const char *preload = std::getenv("LD_PRELOAD"); preload && std::strstr(preload, "vgpreload"))
        return;
    setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=268435456", 1);
    setenv(kMarker, "1", 1);
    execv("/proc/self/exe", argv);
    // Could not start again: go on with the defaults.
    unsetenv(kMarker);
    unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}
