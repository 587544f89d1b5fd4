#pragma once

#include <QString>
#include <QtGlobal>

// What a file was when it was looked at. The change time moves with every
// write and cannot be set back, so two equal stamps (taken before and after
// a read, or by two programs) mean the same bytes were there.
struct FileStamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

// The stamp of the file `path` names (links followed); not `exists` when
// there is none or it cannot be looked at.
FileStamp StampOfFile(const QString &path);
