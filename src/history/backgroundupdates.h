#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

// The traces of unattended map updates (a timer running `kestrix-cli update
// --unattended`), kept beside the history so that the window and every run
// find them: a small log of what each run did, and per document a run lock,
// the window's edit lock and a map left for the window.

enum class RunOutcome {
    Updated,   // the document was saved with the new map
    Unchanged, // the server's map is the one the document holds
    Deferred,  // the window holds the document modified: the map waits beside it
    Busy,      // another run had the document
    Failed,
};

struct RunLogEntry
{
    QDateTime time; // UTC
    RunOutcome outcome = RunOutcome::Failed;
    QString document;
    QString detail;
};

namespace BackgroundUpdates {

// The log rotates into "<log>.1" once it would pass this size, so both
// files together stay below twice that.
inline constexpr qint64 kLogMaxBytes = 128 * 1024;

// The folder of the history file (`historyPath` empty: the history in use).
QString Folder(const QString &historyPath = QString());
QString LogPath(const QString &historyPath = QString());
// A document's absolute, cleaned path: the key of its locks and settings.
QString DocumentId(const QString &documentPath);
// The per-document files below live in one folder of the user's data
// ($XDG_DATA_HOME/Kestrix/Kestrix/scheduled), whichever history a run or a
// window uses, so that they always find each other's locks.
// Held by a run for the whole of its work on the document.
QString RunLockPath(const QString &documentPath);
// Held by the window while it holds the document modified.
QString EditLockPath(const QString &documentPath);
// A document with the map a run could not put into the window's document.
QString PendingPath(const QString &documentPath);

// Appends one line, rotating first when the log would grow too large.
bool AppendLog(const RunLogEntry &entry, QString *error, const QString &historyPath = QString(),
               qint64 maxBytes = kLogMaxBytes);
// The entries of the log and its rotated part, oldest first; lines that do
// not parse are skipped.
std::vector<RunLogEntry> ReadLog(const QString &historyPath = QString());

QString OutcomeKey(RunOutcome outcome);
// "HTTP 503" for "HTTP status 503 Service Unavailable", else the reason.
QString ShortReason(const QString &detail);
// "Обновлено 3 раза, последнее 16.12 06:00; 1 ошибка: HTTP 503"; empty
// when there is nothing to tell.
QString SummaryLine(const std::vector<RunLogEntry> &entries);
// One line per entry, newest first, in local time.
QString DetailText(const std::vector<RunLogEntry> &entries);

} // namespace BackgroundUpdates

// An advisory lock (flock) on a small file, let go of when the object goes
// or the process ends however it ends.
class FileLock
{
public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Exclusive, without waiting: false when another holder has it (Busy())
    // or the file cannot be made.
    bool TryExclusive(const QString &path);
    // Shared, waiting for an exclusive holder.
    bool Shared(const QString &path);
    bool IsHeld() const { return m_fd >= 0; }
    bool Busy() const { return m_busy; }
    QString ErrorString() const { return m_error; }
    void Release();

private:
    bool take(const QString &path, int operation);
    int m_fd = -1;
    bool m_busy = false;
    QString m_error;
};
