/*
 * Works on path bytes by hand, so that a chain of links can be followed to a name that does not
 * exist yet.
 */
#include "platform/filepaths.h"

#ifdef Q_OS_UNIX

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

QByteArray FolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

bool FollowLinks(QByteArray path, QByteArray &target)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A failed lstat ends the chain too, with the path reached as target.
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n < 0 || n >= link.size())
            return false;
        link.truncate(n);
        // A relative link counts from its own folder: /a/b pointing to c becomes /a/c.
        path = link.startsWith('/') ? link : FolderOf(path) + '/' + link;
    }
    errno = ELOOP;
    return false;
}

#endif
