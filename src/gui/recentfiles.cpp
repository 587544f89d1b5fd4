/*
 * Keeps a short list of file paths in the settings, read and cleaned of blanks and duplicates at
 * construction and written back after each change.
 */
#include "gui/recentfiles.h"

#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {
const QString kKey = u"Recent File List/Files"_s;
}

RecentFileList::RecentFileList()
{
    const QStringList stored = QSettings().value(kKey).toStringList();
    for (const QString &path : stored) {
        if (!path.isEmpty() && !m_files.contains(path) && m_files.size() < kSize)
            m_files.append(path);
    }
}

void RecentFileList::Add(const QString &path)
{
    // The absolute form lets a relative and a full spelling of one file match; with four files
    // listed, a new fifth pushes out the last.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_files.removeAll(absolute);
    m_files.prepend(absolute);
    while (m_files.size() > kSize)
        m_files.removeLast();
    save();
}

void RecentFileList::Remove(int index)
{
    if (index < 0 || index >= m_files.size())
        return;
    m_files.removeAt(index);
    save();
}

// Written at once, not at exit, so that a second window or a crash keeps it.
void RecentFileList::save() const { QSettings().setValue(kKey, m_files); }
