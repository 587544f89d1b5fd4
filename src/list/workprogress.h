#pragma once

#include <QtGlobal>

#include <atomic>

// How far a long write of the list (a table export, a report) has come, and
// the caller's wish to stop it: the writer counts rows and looks at `cancel`
// between them, so that another thread may show the one and set the other.
// A stopped write fails with `cancel` set and leaves no file.
struct WorkProgress
{
    std::atomic<bool> cancel{false};
    std::atomic<qint64> rowsDone{0};
    std::atomic<qint64> rowsTotal{0};

    bool Cancelled() const { return cancel.load(std::memory_order_relaxed); }
};
