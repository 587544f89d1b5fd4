#include "history/store/historyfile.h"

#include "history/store/sqlitedb.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// SQLite's lock bytes in a database file (pending, reserved, shared range)
// and the byte of the WAL index every open WAL connection holds shared.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 512;
constexpr off_t kShmLiveByte = 128;

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

// A free name beside `path` for a file set aside.
QString asideName(const QString &path)
{
    const QString base = path + u".damaged-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + u"-wal"_s); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

// Descriptors whose lock was refused stay open: closing one would drop the
// locks this program's own connections hold on the file.
void keepOpen(int fd)
{
    static std::vector<int> kept;
    kept.push_back(fd);
}

// An exclusive open-file-description lock, tried for a few seconds: a
// reader's short look should not count as use.
bool lockExclusively(int fd, off_t start, off_t length)
{
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return false;
        QThread::msleep(50);
    }
    return false;
}

// The WAL index's live byte, when there is one: no program has the WAL open.
bool walUnused(const QString &path, int &shmFd)
{
    shmFd = open(nativePath(path + u"-shm"_s).constData(), O_RDWR | O_CLOEXEC);
    if (shmFd < 0)
        return errno == ENOENT;
    return lockExclusively(shmFd, kShmLiveByte, 1);
}

constexpr const char *kBesideSuffixes[] = {"-wal", "-shm", "-journal"};

// Moves the files beside `from` to the same names beside `to`.
void renameBeside(const QString &from, const QString &to)
{
    for (const char *suffix : kBesideSuffixes) {
        const QByteArray source = nativePath(from + QLatin1StringView(suffix));
        if (access(source.constData(), F_OK) == 0)
            ::rename(source.constData(), nativePath(to + QLatin1StringView(suffix)).constData());
    }
}

} // namespace

FileIdentity IdentityOf(const QString &path)
{
    struct stat st{};
    if (stat(nativePath(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino};
}

HistoryStamp StampOf(const QString &path)
{
    HistoryStamp stamp;
    stamp.file = StampOfFile(path);
    stamp.wal = access(nativePath(path + u"-wal"_s).constData(), F_OK) == 0;
    return stamp;
}

bool IsPassingReadCode(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL: return true;
    default: return false;
    }
}

bool HistoryWritable(const QString &path)
{
    const QByteArray file = nativePath(path);
    const QByteArray folder = nativePath(QFileInfo(path).absolutePath());
    if (access(folder.constData(), W_OK | X_OK) != 0)
        return false;
    return access(file.constData(), F_OK) != 0 || access(file.constData(), R_OK | W_OK) == 0;
}

int OpenHistoryFile(SqliteDb &db, const QString &path, bool readOnly, bool *unchanging)
{
    QUrl url = QUrl::fromLocalFile(path);
    if (unchanging)
        *unchanging = false;
    if (!readOnly)
        return db.Open(nativePath(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Without a WAL beside it there is nothing to replay and no writer:
    // read it as it stands, creating nothing. A writer may begin meanwhile:
    // the caller compares the file's stamp after reading.
    const bool wal = QFileInfo::exists(path + u"-wal"_s);
    url.setQuery(wal ? u"mode=ro"_s : u"immutable=1"_s);
    if (unchanging)
        *unchanging = !wal;
    return db.Open(url.toEncoded(), SQLITE_OPEN_READONLY);
}

SetAsideResult SetAsideHistoryFile(const QString &path, const FileIdentity &examined, QString *aside, QString *error)
{
    const int fd = open(nativePath(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return SetAsideResult::Replaced;
        *error = QString::fromLocal8Bit(strerror(errno));
        return SetAsideResult::Failed;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || FileIdentity{true, st.st_dev, st.st_ino} != examined) {
        keepOpen(fd);
        return SetAsideResult::Replaced;
    }
    int shmFd = -1;
    if (!lockExclusively(fd, kPendingByte, kLockBytes) || !walUnused(path, shmFd)) {
        keepOpen(fd);
        if (shmFd >= 0)
            keepOpen(shmFd);
        return SetAsideResult::InUse;
    }
    *aside = asideName(path);
    // The files beside it go first, while the locked file still stands at
    // the path: once it is gone another program may begin a new history
    // there, and its -wal and -shm must never be taken for the old ones.
    renameBeside(path, *aside);
    const bool renamed = ::rename(nativePath(path).constData(), nativePath(*aside).constData()) == 0;
    if (!renamed) {
        *error = QString::fromLocal8Bit(strerror(errno));
        renameBeside(*aside, path);
    }
    // Locked, so no connection of this program holds these files: closing drops nothing of theirs.
    if (shmFd >= 0)
        close(shmFd);
    close(fd);
    return renamed ? SetAsideResult::Done : SetAsideResult::Failed;
}

HistoryOpenLock::HistoryOpenLock(const QString &path)
{
    const QString name = path + u"-lock"_s;
    m_fd = open(nativePath(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (m_fd < 0) {
        if (errno == ELOOP)
            m_refused = u"the lock file %1 is a symbolic link; remove it"_s.arg(name);
        return;
    }
    struct stat st{};
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_refused = u"the lock file %1 is not a plain file; remove it"_s.arg(name);
        close(m_fd);
        m_fd = -1;
        return;
    }
    // Opening takes milliseconds; a check of a large damaged file seconds.
    // A program stopped while holding it drops it with its descriptors.
    for (int waited = 0; waited < 10 * 60 * 1000; waited += 20) {
        if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        QThread::msleep(20);
    }
    close(m_fd);
    m_fd = -1;
}

HistoryOpenLock::~HistoryOpenLock()
{
    if (m_fd >= 0)
        close(m_fd);
}
