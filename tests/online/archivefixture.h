#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Archives made in memory with libarchive's writer for the online tests.
struct ArchiveEntry
{
    QByteArray name;      // path as stored, may be hostile
    QByteArray data;
    QByteArray symlink;   // non-empty: a symbolic link to this target
};

enum class ArchiveKind { Zip, SevenZip, TarGz, TarBz2, TarXz, Gzip, Bzip2, Xz };

QByteArray MakeArchive(ArchiveKind kind, const QList<ArchiveEntry> &entries);

// A gzip stream of `data` whose header names the file `storedName`.
QByteArray GzipWithName(const QByteArray &data, const QByteArray &storedName);
