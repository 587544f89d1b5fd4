#pragma once

#include "platform/filestamp.h"

#include <QString>

#include <sys/types.h>

class SqliteDb;

// The history's file on disk: how it is opened, and how a damaged one is set
// aside without pulling it from under another program.

// Which file a path named when it was looked at.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity &) const = default;
};
FileIdentity IdentityOf(const QString &path);

// What changes when a program writes the file: to tell whether a read of
// it as an unchanging file overlapped a writer.
struct HistoryStamp
{
    FileStamp file;
    bool wal = false; // a WAL beside it
    bool operator==(const HistoryStamp &) const = default;
};
HistoryStamp StampOf(const QString &path);

// True when this program may change the file and create its WAL beside it.
bool HistoryWritable(const QString &path);

// Opens the history for reading and writing, or only reading where the
// file or its folder is not writable: then through the WAL left beside it
// when there is one, else as an unchanging file, so that nothing is created
// beside it that could not be cleaned up (`unchanging` then says so). An
// SQLite result code.
int OpenHistoryFile(SqliteDb &db, const QString &path, bool readOnly, bool *unchanging = nullptr);

// The codes SQLite gives a reader without write access for a moment a
// writer's connection makes (its WAL index being set up or recovered, the
// WAL removed between looking and opening): worth reading again.
bool IsPassingReadCode(int rc);

enum class SetAsideResult {
    Done,     // renamed to `aside`, with its -wal, -shm and -journal
    Replaced, // the path holds another file by now: look again
    InUse,    // a connection holds it: left as it is
    Failed,
};

// Renames the file at `path` aside, if it is still the file `examined` and
// no connection of any program holds it. The proof is an exclusive lock on
// SQLite's own lock bytes (and the WAL index's live-connection byte), taken
// as an open-file-description lock: it conflicts with every SQLite
// connection, this program's too, and closing it drops no lock of theirs.
SetAsideResult SetAsideHistoryFile(const QString &path, const FileIdentity &examined, QString *aside,
                                   QString *error);

// Held while a program opens the history, looks at it, sets it aside or
// creates it anew: those steps of two programs must not interleave (one
// could set aside the new history another has just begun). A lock on a file
// of its own beside the history (`path`-lock), so taking and dropping it
// touches none of SQLite's locks. Without a writable folder there is
// nothing to set aside or create, and it holds nothing. A symbolic link
// there is refused (Refused() says why): following it would create or lock
// whatever file it names.
class HistoryOpenLock
{
public:
    explicit HistoryOpenLock(const QString &path);
    ~HistoryOpenLock();
    HistoryOpenLock(const HistoryOpenLock &) = delete;
    HistoryOpenLock &operator=(const HistoryOpenLock &) = delete;

    const QString &Refused() const { return m_refused; }

private:
    int m_fd = -1;
    QString m_refused;
};
