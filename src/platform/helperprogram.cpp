/*
 * Tries three places in a fixed order and returns the first executable, so a copy beside the
 * program wins over an installed one.
 */
#include "platform/helperprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString HelperProgramPath(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + u'/' + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    // From /usr/bin this gives /usr/libexec/kestrix/ and the name.
    const QString packaged = QDir::cleanPath(dir + u"/../libexec/kestrix/"_s + name);
    if (QFileInfo(packaged).isExecutable())
        return packaged;
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? beside : onPath;
}
