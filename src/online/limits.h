#pragma once

#include <QtGlobal>

// Bounds that keep a dead server or a hostile archive from hanging the
// program or filling the disk. Tests pass small ones.
struct OnlineLimits
{
    // A transfer that receives nothing for this long fails.
    int stallTimeoutMs = 60 * 1000;
    // A whole download, however it trickles in, ends after this long.
    int totalTimeoutMs = 600 * 1000;
    // Largest download stored (map archive), and largest chart picture.
    qint64 maxDownloadBytes = qint64(4) << 30;
    qint64 maxChartBytes = qint64(32) << 20;
    // All entries of one archive together, and how many entries it may hold.
    qint64 maxUnpackedBytes = qint64(1) << 30;
    int maxEntries = 10000;
};
