/*
 * Turns a single stat call into a FileStamp that can be compared for equality.
 */
#include "platform/filestamp.h"

#include <QFile>

#include <sys/stat.h>

FileStamp StampOfFile(const QString &path)
{
    FileStamp stamp;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    // Seconds and the nanosecond rest become one number: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}
