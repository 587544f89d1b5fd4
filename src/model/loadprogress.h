#pragma once

#include <QString>

#include <atomic>

// How far a map or document being read on a worker has got, and the window's
// wish that it stop: the reader adds the bytes it has read and looks at
// `cancel` between blocks, so that another thread may show the one and set
// the other. A stopped read fails and leaves its target as it was.
struct LoadProgress
{
    std::atomic<bool> cancel{false};
    std::atomic<qint64> bytesDone{0};
    std::atomic<qint64> bytesTotal{0}; // 0 while unknown (a pipe)

    bool Cancelled() const { return cancel.load(std::memory_order_relaxed); }
    void Add(qint64 bytes) { bytesDone.fetch_add(bytes, std::memory_order_relaxed); }
};

// The error text of a read stopped through LoadProgress::cancel.
QString LoadCancelledText();
