#include "platform/safefile.h"

#include "platform/filepaths.h"
#include "platform/historylocation.h"
#include "platform/interrupt.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

using namespace Qt::StringLiterals;

SafeFile::SafeFile(const QString &path) : m_path(path) {}

SafeFile::~SafeFile()
{
    if (isOpen())
        cancelWriting();
}

bool SafeFile::failInterrupted()
{
    setErrorString(QString::fromLatin1(InterruptedMessage()));
    m_failed = true;
    return false;
}

bool SafeFile::fail(const QString &what, int error)
{
#ifdef Q_OS_UNIX
    // The callers name the file; the reason is what they lack.
    Q_UNUSED(what);
    setErrorString(QString::fromLocal8Bit(std::strerror(error)));
#else
    Q_UNUSED(error);
    setErrorString(what);
#endif
    m_failed = true;
    return false;
}

void SafeFile::beginSave()
{
    if (!m_saving)
        InterruptWatch::SaveBegins();
    m_saving = true;
}

void SafeFile::endSave()
{
    if (m_saving)
        InterruptWatch::SaveEnds();
    m_saving = false;
}

#ifdef Q_OS_UNIX

namespace {

// A save's temporary file is ".NAME.kestrix-XXXXXX" beside the target. Its
// writer holds a lock on it (flock: the kernel lets go when the process
// ends, however it ends) from before its first byte until after the rename,
// so a file of that name with a free lock was left by a writer that is gone
// (kill -9, a crash) and the next save in the folder removes it.
constexpr char kTempTag[] = ".kestrix-";
constexpr size_t kTagSize = sizeof kTempTag - 1;
constexpr size_t kRandomChars = 6;
constexpr size_t kMaxNameBytes = 255; // NAME_MAX of the usual file systems
// An empty one with a free lock may be a writer between creating its file
// and locking it: that one is left alone until it is older than this.
constexpr time_t kEmptyTempGraceSeconds = 10 * 60;

bool isTempName(const char *name)
{
    const size_t n = std::strlen(name);
    if (n < 2 + kTagSize + kRandomChars || name[0] != '.')
        return false;
    const char *tag = name + n - kRandomChars - kTagSize;
    if (std::memcmp(tag, kTempTag, kTagSize) != 0)
        return false;
    for (const char *c = tag + kTagSize; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)))
            return false;
    return true;
}

// Removes the temporary files in `folder` that this user's writers left
// when they were killed: only our own pattern, only regular files, only
// those whose lock is free, checked again under that lock by inode.
void removeAbandonedTemps(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(dir)) {
        if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) || !isTempName(entry->d_name))
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid()
            && (held.st_size > 0 || now - held.st_mtime > kEmptyTempGraceSeconds)
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// The descriptor a path is spelled as when it is one of this process's own
// (/dev/stdout, /dev/fd/3, /proc/self/fd/1, ...), or -1.
int spelledDescriptor(const QString &pathIn)
{
    const QString path = QDir::cleanPath(pathIn);
    if (path == u"/dev/stdin"_s)
        return 0;
    if (path == u"/dev/stdout"_s)
        return 1;
    if (path == u"/dev/stderr"_s)
        return 2;
    static const QRegularExpression re(u"^(?:/dev/fd|/proc/(?:self|thread-self|(\\d+))/fd)/(\\d+)$"_s);
    const QRegularExpressionMatch m = re.match(path);
    if (!m.hasMatch())
        return -1;
    if (m.hasCaptured(1) && m.captured(1).toLongLong() != ::getpid())
        return -1; // another process's descriptor: an ordinary path
    bool ok = false;
    const int fd = m.captured(2).toInt(&ok);
    return ok ? fd : -1;
}

// The descriptor a path names when it is one of this process's open
// descriptors, or -1. Such a path is written through that descriptor, at
// its offset and with its append flag: `-o /dev/stdout >> log` adds to the
// log, and opening the path anew (or renaming over what it points to)
// would start the file over. Decided by what the path finally names, not
// by its spelling: a relative path (`stdout` in /dev, `1` in
// /proc/self/fd), a link to one, or any name of the file that standard
// output or standard error is.
int namedDescriptor(const QString &path)
{
    QByteArray hop = QFile::encodeName(QDir::current().absoluteFilePath(path));
    for (int hops = 0; hops < 40; ++hops) {
        if (const int fd = spelledDescriptor(QFile::decodeName(hop)); fd >= 0)
            return fd;
        struct stat st {};
        if (::lstat(hop.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(hop.constData(), link.data(), size_t(link.size()));
        if (n < 0 || n >= link.size())
            break;
        link.truncate(n);
        hop = link.startsWith('/') ? link : FolderOf(hop) + '/' + link;
    }
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0 || S_ISDIR(target.st_mode))
        return -1;
    for (const int fd : {1, 2}) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
            return fd;
    }
    return -1;
}

// A new file beside the target, opened for writing under a fresh name and
// locked before anything is written to it. With mode 0666 the kernel
// applies the umask (and a default ACL) itself, as for any new file: the
// umask is never read, so it is never changed for a moment under the other
// threads that create files.
int createTemp(const QByteArray &prefix, mode_t mode, QByteArray &name)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + kTempTag;
        for (size_t i = 0; i < kRandomChars; ++i)
            name.append(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
            const int error = errno;
            ::unlink(name.constData());
            ::close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool SafeFile::open(OpenMode mode)
{
    if (isOpen())
        return openTarget(mode); // refused
    // Counted from before the temporary file exists: a Ctrl+C from then on
    // stops this save instead of ending the process beside its file.
    beginSave();
    const bool opened = openTarget(mode);
    if (!opened)
        endSave();
    return opened;
}

bool SafeFile::openTarget(OpenMode mode)
{
    if (isOpen() || (mode & ~(WriteOnly | Truncate | Unbuffered)) != 0 || !(mode & WriteOnly)) {
        setErrorString(u"unsupported open mode"_s);
        return false;
    }
    m_failed = false;
    if (const QString history = HistoryFileAt(m_path); !history.isEmpty()) {
        setErrorString(HistoryOutputRefusal(history));
        m_failed = true;
        return false;
    }
    if (const int named = namedDescriptor(m_path); named >= 0) {
        m_inPlace = true;
        m_fd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
        if (m_fd < 0)
            return fail(m_path, errno);
        struct stat st {};
        if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            closeFd();
            return fail(m_path, EISDIR);
        }
        QIODevice::open(mode | Unbuffered);
        return true;
    }
    const QByteArray path = QFile::encodeName(m_path);
    struct stat st {};
    const bool exists = ::stat(path.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return fail(m_path, EISDIR);
    m_inPlace = exists && !S_ISREG(st.st_mode);
    if (m_inPlace) {
        // Opened through the path itself: a FIFO or a device.
        m_fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            return fail(m_path, errno);
    } else {
        if (!FollowLinks(path, m_target))
            return fail(m_path, errno);
        const QByteArray folder = FolderOf(m_target);
        removeAbandonedTemps(folder);
        // A name near the file system's 255-byte limit leaves no room for
        // the tag: the temporary file takes the start of it.
        const QByteArray name =
            m_target.mid(m_target.lastIndexOf('/') + 1).left(qsizetype(kMaxNameBytes - 1 - kTagSize - kRandomChars));
        // A file that is replaced: private until it has the old one's mode.
        m_fd = createTemp(folder + "/." + name, exists ? 0600 : 0666, m_temp);
        if (m_fd < 0) {
            const int error = errno;
            m_temp.clear();
            return fail(m_path, error);
        }
        // The new file looks like the one it replaces.
        if (exists) {
            if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
                [[maybe_unused]] const int given = ::fchown(m_fd, st.st_uid, st.st_gid); // only root can give a file away
            (void)::fchmod(m_fd, st.st_mode & 07777);
        }
    }
    QIODevice::open(mode | Unbuffered);
    return true;
}

qint64 SafeFile::writeData(const char *data, qint64 size)
{
    if (m_failed || m_fd < 0)
        return -1;
    qint64 done = 0;
    while (done < size) {
        // Ctrl+C in the command-line tool: the save stops here.
        if (InterruptWatch::Interrupted()) {
            failInterrupted();
            return -1;
        }
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(m_path, errno);
            return -1;
        }
        if (n == 0) {
            fail(m_path, ENOSPC);
            return -1;
        }
        done += n;
    }
    return done;
}

bool SafeFile::commit()
{
    if (!isOpen())
        return false;
    if (m_failed) {
        cancelWriting();
        return false;
    }
    if (m_inPlace) {
        const int fd = m_fd;
        m_fd = -1;
        QIODevice::close();
        endSave();
        if (::close(fd) != 0)
            return fail(m_path, errno);
        return true;
    }
    if (InterruptWatch::Interrupted()) {
        cancelWriting();
        return failInterrupted();
    }
    if (::fsync(m_fd) != 0) {
        const int error = errno;
        cancelWriting();
        return fail(m_path, error);
    }
    // Renamed while still open, and so locked: a save sweeping the folder
    // never takes it for one left behind.
    if (::rename(m_temp.constData(), m_target.constData()) != 0) {
        const int error = errno;
        cancelWriting();
        return fail(m_path, error);
    }
    m_temp.clear();
    const int fd = m_fd;
    m_fd = -1;
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    QIODevice::close();
    endSave();
    if (!closed)
        return fail(m_path, closeError);
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(FolderOf(m_target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void SafeFile::closeFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}


void SafeFile::cancelWriting()
{
    // Removed before it is closed: it stays locked to the end.
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    closeFd();
    m_temp.clear();
    if (isOpen())
        QIODevice::close();
    endSave();
}

#else // not Unix: Qt's own atomic file

bool SafeFile::open(OpenMode mode)
{
    if (const QString history = HistoryFileAt(m_path); !history.isEmpty()) {
        setErrorString(HistoryOutputRefusal(history));
        return false;
    }
    m_saveFile = std::make_unique<QSaveFile>(m_path);
    if (!m_saveFile->open(WriteOnly)) {
        setErrorString(m_saveFile->errorString());
        return false;
    }
    QIODevice::open(mode | Unbuffered);
    beginSave();
    return true;
}

qint64 SafeFile::writeData(const char *data, qint64 size)
{
    if (m_failed || !m_saveFile)
        return -1;
    if (m_saveFile->write(data, size) != size) {
        fail(m_saveFile->errorString(), 0);
        return -1;
    }
    return size;
}

bool SafeFile::commit()
{
    if (!isOpen() || !m_saveFile)
        return false;
    const bool ok = !m_failed && m_saveFile->flush() && m_saveFile->commit();
    if (!ok && !m_failed)
        fail(m_saveFile->errorString(), 0);
    m_saveFile.reset();
    QIODevice::close();
    endSave();
    return ok;
}

void SafeFile::closeFd() {}

void SafeFile::cancelWriting()
{
    if (m_saveFile)
        m_saveFile->cancelWriting();
    m_saveFile.reset();
    if (isOpen())
        QIODevice::close();
    endSave();
}

#endif
