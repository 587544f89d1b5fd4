#include "platform/historylocation.h"

#include "platform/filepaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// SQLite's files beside the database, and the lock file of our programs.
constexpr const char *kCompanions[] = {"", "-wal", "-shm", "-journal", "-lock"};

} // namespace

QString DefaultHistoryPath()
{
    const QString env = qEnvironmentVariable("KESTRIX_HISTORY");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/history.sqlite"_s;
}

QString HistoryOutputRefusal(const QString &history)
{
    return u"it belongs to the history of maps %1; writing it would destroy every recorded map"_s.arg(
        QDir::toNativeSeparators(history));
}

#ifdef Q_OS_UNIX

namespace {

// Where a write through `path` lands: the folder (as device and inode) and
// the name there, once the links of the last part are followed.
struct Place
{
    dev_t dev = 0;
    ino_t ino = 0;
    QByteArray name;
    bool operator==(const Place &other) const
    {
        return dev == other.dev && ino == other.ino && name == other.name;
    }
};

bool placeOf(const QByteArray &path, Place &out)
{
    QByteArray target;
    if (!FollowLinks(path, target))
        return false;
    struct stat st {};
    if (::stat(FolderOf(target).constData(), &st) != 0)
        return false;
    out = {st.st_dev, st.st_ino, target.mid(target.lastIndexOf('/') + 1)};
    return !out.name.isEmpty() && out.name != "." && out.name != "..";
}

} // namespace

QString HistoryFileAt(const QString &path, const QString &history)
{
    if (path.isEmpty() || history.isEmpty())
        return {};
    const QByteArray output = QFile::encodeName(path);
    struct stat outStat {};
    const bool outExists = ::stat(output.constData(), &outStat) == 0;
    Place outPlace;
    const bool outPlaced = placeOf(output, outPlace);
    // SQLite keeps its companions beside the file the links end at; the
    // lock file lies beside the name the programs are given.
    const QByteArray given = QFile::encodeName(history);
    QByteArray bases[2] = {given, given};
    if (!FollowLinks(given, bases[1]))
        bases[1] = given;
    for (const QByteArray &base : bases) {
        for (const char *suffix : kCompanions) {
            const QByteArray file = base + suffix;
            struct stat st {};
            if (outExists && ::stat(file.constData(), &st) == 0 && st.st_dev == outStat.st_dev
                && st.st_ino == outStat.st_ino)
                return history;
            Place place;
            if (outPlaced && placeOf(file, place) && place == outPlace)
                return history;
        }
    }
    return {};
}

#else

QString HistoryFileAt(const QString &path, const QString &history)
{
    if (path.isEmpty() || history.isEmpty())
        return {};
    const QFileInfo output(path);
    const QString outPath = output.exists() ? output.canonicalFilePath() : output.absoluteFilePath();
    for (const char *suffix : kCompanions) {
        const QFileInfo file(history + QLatin1StringView(suffix));
        const QString filePath = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
        if (outPath.compare(filePath, Qt::CaseInsensitive) == 0)
            return history;
    }
    return {};
}

#endif
