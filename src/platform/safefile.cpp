#include "platform/safefile.h"

#include "platform/interrupt.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file a chain of symbolic links ends at (it need not exist yet).
bool followLinks(QByteArray path, QByteArray &target)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n < 0 || n >= link.size())
            return false;
        link.truncate(n);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    errno = ELOOP;
    return false;
}

// The descriptor a path names when it is one of this process's own open
// descriptors (/dev/stdout, /dev/fd/3, /proc/self/fd/1, ...), or -1. Such a
// path is written through that descriptor, at its offset and with its
// append flag: `-o /dev/stdout >> log` adds to the log, and opening the path
// anew (or renaming over what it points to) would start the file over.
int namedDescriptor(const QString &pathIn)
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

// A new file beside the target, opened for writing under a fresh name.
// With mode 0666 the kernel applies the umask (and a default ACL) itself,
// as for any new file: the umask is never read, so it is never changed
// for a moment under the other threads that create files.
int createTemp(const QByteArray &pattern, mode_t mode, QByteArray &name)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = pattern;
        for (qsizetype i = name.size() - 6; i < name.size(); ++i)
            name[i] = kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST)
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
        if (!followLinks(path, m_target))
            return fail(m_path, errno);
        const QByteArray name = m_target.mid(m_target.lastIndexOf('/') + 1);
        // A file that is replaced: private until it has the old one's mode.
        m_fd = createTemp(folderOf(m_target) + "/." + name + ".XXXXXX", exists ? 0600 : 0666, m_temp);
        if (m_fd < 0) {
            const int error = errno;
            m_temp.clear();
            return fail(m_path, error);
        }
        // The new file looks like the one it replaces.
        if (exists) {
            if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
                (void)::fchown(m_fd, st.st_uid, st.st_gid); // only root can give a file away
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
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 || ::rename(m_temp.constData(), m_target.constData()) != 0) {
        const int error = errno;
        cancelWriting();
        return fail(m_path, error);
    }
    m_temp.clear();
    QIODevice::close();
    endSave();
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folderOf(m_target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    closeFd();
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    m_temp.clear();
    if (isOpen())
        QIODevice::close();
    endSave();
}

#else // not Unix: Qt's own atomic file

bool SafeFile::open(OpenMode mode)
{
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
