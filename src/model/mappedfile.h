#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// What a regular file's size and modification time were: a file that
// another program rewrites while it is read shows a new one, and what was
// read is then a mix of two files.
struct FileState
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    bool operator==(const FileState &) const = default;
};
// The state of the open file `fd`; nothing for a pipe or a device (or
// where files have none), whose size and time tell nothing of what was read.
std::optional<FileState> RegularFileState(int fd);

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
    // True when the file's size or modification time is no longer what it
    // was when it was mapped: another program wrote it meanwhile.
    bool Changed() const;
    // The bytes in [from, to) are read: their pages may leave this process's
    // memory (they stay in the system's file cache).
    void DoneWith(const char *from, const char *to) const;

private:
    void close();

    const char *m_data = nullptr;
    qint64 m_size = 0;
    int m_guard = -1; // this mapping's place among the guarded ranges
    int m_fd = -1;    // kept open to ask the file's state after reading
    FileState m_state;
};
