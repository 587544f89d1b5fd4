#pragma once

#include <QString>
#include <QtGlobal>

// A regular file's bytes mapped read-only, so that reading a big map costs
// neither a copy nor fresh memory. Reading a mapped file that another
// program shortens would end this process (SIGBUS): here the pages lost
// read as zeros instead and Shrunk() tells, so that the reader refuses what
// it read and keeps the map it had.
class MappedFile
{
public:
    MappedFile() = default;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();

    // False when the file cannot be mapped: it cannot be opened, is no
    // regular file (a pipe, a device), or this platform maps no files. The
    // caller then reads it as a stream, which also says why it failed.
    bool Map(const QString &path);

    const char *data() const { return m_data; }
    qint64 size() const { return m_size; }
    // True once a page of the file was found gone while reading it.
    bool Shrunk() const;
    // The bytes in [from, to) are read: their pages may leave this process's
    // memory (they stay in the system's file cache).
    void DoneWith(const char *from, const char *to) const;

private:
    void close();

    const char *m_data = nullptr;
    qint64 m_size = 0;
    int m_guard = -1; // this mapping's place among the guarded ranges
};
