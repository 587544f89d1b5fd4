#include "online/updatefolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString kPrefix = u"update-"_s;
constexpr char kLockName[] = ".lock";
// A folder without a lock file is that young only while its run is still
// between making it and locking it (microseconds).
constexpr qint64 kUnlockedGraceSeconds = 10 * 60;

} // namespace

#ifdef Q_OS_UNIX

UpdateFolder::UpdateFolder(const QString &tempFolder)
{
    QByteArray name = QFile::encodeName(tempFolder + kPrefix) + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Locked under another name first and renamed: a ".lock" that another
    // run can open is always held while this run lives.
    const QByteArray staging = name + "/.lock-new";
    const QByteArray lock = name + '/' + kLockName;
    m_lock = ::open(staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0 || ::rename(staging.constData(), lock.constData()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
        QDir(QFile::decodeName(name)).removeRecursively();
        return;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n'; // for a person looking
    (void)!::write(m_lock, pid.constData(), size_t(pid.size()));
    m_path = QFile::decodeName(name) + u'/';
}

UpdateFolder::~UpdateFolder()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
    if (m_lock >= 0)
        ::close(m_lock);
}

void UpdateFolder::RemoveAbandoned(const QString &tempFolder)
{
    const QDir temp(tempFolder);
    const QStringList names = temp.entryList({kPrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = temp.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const QByteArray lock = native + '/' + kLockName;
        const int fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            const qint64 age = QDateTime::currentSecsSinceEpoch() - qint64(st.st_mtime);
            if (errno == ENOENT && age > kUnlockedGraceSeconds)
                QDir(path).removeRecursively();
            continue;
        }
        // Free only when the run that took it is gone; held while removing,
        // so that a second run cleaning up at the same time waits or skips.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(path).removeRecursively();
        ::close(fd);
    }
}

#else // no flock: an update folder is removed by its own run only

UpdateFolder::UpdateFolder(const QString &tempFolder)
{
    const QString base = tempFolder + kPrefix;
    for (int i = 0; i < 100 && m_path.isEmpty(); ++i) {
        const QString candidate = base + QString::number(QDateTime::currentMSecsSinceEpoch() + i, 36);
        if (QDir().mkdir(candidate))
            m_path = candidate + u'/';
    }
    if (m_path.isEmpty())
        m_error = u"cannot make a folder in %1"_s.arg(tempFolder);
}

UpdateFolder::~UpdateFolder()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

void UpdateFolder::RemoveAbandoned(const QString &) {}

#endif
