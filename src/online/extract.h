#pragma once

#include "online/limits.h"

#include <QByteArray>
#include <QString>

class IDownloadProgress;

enum class ExtractStatus {
    Done,       // every entry written
    Failed,     // damaged, truncated, over a limit, or a file could not be written
    Cancelled,  // the watcher said stop
};

// Unpacks an archive into `folder` in process, the way "7z e" would: every
// regular entry is written directly into the folder under the base name of
// its path (so nothing lands outside it); folders, links and special entries
// are skipped. Handles zip, 7z, tar and rar, each optionally compressed with
// gzip, bzip2, xz or lzma, and a single compressed file (gzip, bzip2, xz),
// named by its stored gzip name or else by the archive's name without its
// extension. Anything else is written as one file under that name too, so a
// download that is no archive just yields no CSV. The unpacked total is
// bounded by limits.maxUnpackedBytes and the entry count by
// limits.maxEntries; gzip data is checked against its CRC and length (which
// libarchive skips); a partly written entry is removed on failure. An empty
// file unpacks to nothing.
ExtractStatus ExtractArchive(const QString &archivePath, const QString &folder,
                             IDownloadProgress *progress = nullptr, const OnlineLimits &limits = {},
                             QString *error = nullptr);

// The file name stored in a gzip header, or empty when there is none.
QString GzipStoredName(const QByteArray &head);

// The first plain file in `folder` whose name ends in ".csv" (any case), by
// name order; empty when there is none.
QString FindFirstCsv(const QString &folder);
