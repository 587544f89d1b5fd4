#pragma once

#include <QString>
#include <QStringList>

// The most recently opened or saved documents, newest first, kept in the
// user's settings so that the next start shows them too.
class RecentFileList
{
public:
    static constexpr int kSize = 4;

    RecentFileList();

    const QStringList &Files() const { return m_files; }
    // Puts the path first (moving it up when already listed).
    void Add(const QString &path);
    void Remove(int index);

private:
    void save() const;
    QStringList m_files;
};
