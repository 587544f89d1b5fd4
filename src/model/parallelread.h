#pragma once

#include "model/usertable.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// How many threads to read `bytes` of a map with: one per core (at most
// eight), but none for less than 16 MiB a thread: below that a thread's
// start, its own table and the join cost more than the reading it takes
// over (the everyday map of 50,000 players is read on one).
inline qsizetype ThreadsForBytes(qsizetype bytes)
{
    constexpr qsizetype kMinBytesPerThread = 16 << 20;
    return std::clamp<qsizetype>(std::min<qsizetype>(std::thread::hardware_concurrency(), 8), 1,
                                 std::max<qsizetype>(1, bytes / kMinBytesPerThread));
}

// Reads the pieces 0..count-1 of a map side by side: `read(p, table)` puts
// piece p's players into `table`. Piece 0 goes into `out` on this thread,
// every other one into its own table of `tables` on a thread of its own (on
// this thread when none can be started); then they are appended to `out`
// in order and emptied, keeping their room. An exception of a piece is
// thrown once every thread has ended, the first piece's first.
template <typename Read>
void ReadPiecesSideBySide(size_t count, PlayerTable &out, std::vector<PlayerTable> &tables, Read &&read)
{
    if (count == 0)
        return;
    if (tables.size() < count - 1)
        tables.resize(count - 1);
    std::vector<std::exception_ptr> errors(count - 1);
    std::vector<std::thread> workers;
    std::vector<size_t> here; // pieces no thread could be started for
    for (size_t p = 1; p < count; ++p) {
        try {
            workers.emplace_back([&, p] {
                try {
                    read(p, tables[p - 1]);
                } catch (...) {
                    errors[p - 1] = std::current_exception();
                }
            });
        } catch (const std::system_error &) {
            here.push_back(p);
        }
    }
    std::exception_ptr own;
    try {
        read(size_t(0), out);
        for (size_t p : here)
            read(p, tables[p - 1]);
    } catch (...) {
        own = std::current_exception();
    }
    for (std::thread &w : workers)
        w.join();
    if (own)
        std::rethrow_exception(own);
    for (size_t p = 1; p < count; ++p) {
        if (errors[p - 1])
            std::rethrow_exception(errors[p - 1]);
        out.AppendTable(tables[p - 1]);
        tables[p - 1].ClearKeepingRoom();
    }
}
