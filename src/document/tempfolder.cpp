#include "document/tempfolder.h"

#include "document/document.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QString WithSlash(QString path)
{
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

#ifdef Q_OS_UNIX
// A directory we own, not a link, closed to others (tightened if we own it).
bool IsPrivateDirectory(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// The fresh folders this run made; they hold downloads and unpacked maps
// of gigabytes, so they go when the program ends.
struct ReplacementFolders
{
    QMutex mutex;
    QHash<QString, QString> made; // planted name -> our folder

    ~ReplacementFolders()
    {
        for (const QString &path : std::as_const(made)) {
            // Only what is still our own private folder, never a link.
            if (IsPrivateDirectory(QFile::encodeName(path)))
                QDir(path).removeRecursively();
        }
    }
};

ReplacementFolders &replacementFolders()
{
    static ReplacementFolders folders;
    return folders;
}

// Someone else's entry sits on our name: use a fresh folder made by mkdtemp,
// the same one for the rest of the run.
QString ReplacementFolder(const QString &folder)
{
    ReplacementFolders &folders = replacementFolders();
    QMutexLocker lock(&folders.mutex);
    auto it = folders.made.constFind(folder);
    if (it != folders.made.constEnd() && IsPrivateDirectory(QFile::encodeName(*it)))
        return *it;
    QByteArray name = QFile::encodeName(folder) + "-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        return QString();
    const QString path = WithSlash(QFile::decodeName(name));
    folders.made.insert(folder, path);
    return path;
}
#endif

QString UserTempFolder()
{
    const QString base = WithSlash(QDir::tempPath());
#ifdef Q_OS_UNIX
    return base + u"KestrixTemp-%1"_s.arg(::geteuid());
#else
    return base + u"KestrixTemp"_s;
#endif
}

} // namespace

QString PrepareTempFolder(const QString &folderIn)
{
    QString folder = folderIn;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return WithSlash(folder); // cannot create: the writes that follow fail and say so
    if (IsPrivateDirectory(native))
        return WithSlash(folder);
    return ReplacementFolder(folder);
#else
    QDir().mkpath(folder);
    return WithSlash(folder);
#endif
}

void ClearFolderFiles(const QString &folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        // A link is removed itself, never what it points to.
        if (info.isSymLink() || info.isFile())
            QFile::remove(info.filePath());
    }
}

QString GetTempFolder(const CKestrixDoc &doc)
{
    if (doc.m_bLocalTempFolder && QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        if (!programDir.isEmpty())
            return PrepareTempFolder(WithSlash(programDir) + u"KestrixTemp"_s);
    }
    return PrepareTempFolder(UserTempFolder());
}

void ClearTempFolder(const CKestrixDoc &doc)
{
    const QString folder = GetTempFolder(doc);
    if (!folder.isEmpty())
        ClearFolderFiles(folder);
}
