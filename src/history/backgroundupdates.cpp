/*
 * Keeps a rotating, tab-separated log of unattended runs and derives the per-document paths used
 * for locks and waiting maps. A run's entry is escaped and appended under a flock on the log
 * itself; ReadLog() parses the rotated part and then the current one, and SummaryLine() and
 * DetailText() turn those entries into text. Both rely on the oldest-first order that ReadLog()
 * gives. FileLock wraps a separate advisory lock whose life is that of one open descriptor.
 */
#include "history/backgroundupdates.h"

#include "history/historytypes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace BackgroundUpdates {

namespace {

// A read of the log never takes more than both files can hold, however
// large a foreign file put in their place is.
constexpr qint64 kReadLimit = 4 * kLogMaxBytes;

// The name is the first 24 hex digits (96 bits) of the SHA-1 of DocumentId(), so a path of
// whatever length or characters gives a short, valid file name, and two spellings of one existing
// file give the same one.
QString keyedPath(const QString &documentPath, const QString &suffix)
{
    const QByteArray hash = QCryptographicHash::hash(DocumentId(documentPath).toUtf8(), QCryptographicHash::Sha1);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Kestrix/Kestrix/scheduled/"_s
           + QString::fromLatin1(hash.toHex().left(24)) + suffix;
}

// TAB and line ends would break the line format.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // The escape character is doubled too, or a path holding a real backslash followed by "t"
        // would read back as a tab.
        case u'\\': out += u"\\\\"_s; break;
        case u'\t': out += u"\\t"_s; break;
        case u'\n': out += u"\\n"_s; break;
        case u'\r': out += u"\\r"_s; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes escaped() in one pass from the left, so an escaped backslash followed by "t" comes back
// as a backslash and a "t", not as a tab. Replacing one sequence after another over the whole text
// would get this wrong.
QString unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        // The last branch covers the doubled backslash; an unknown escape simply loses its
        // backslash.
        out += next == u't' ? QChar(u'\t') : next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
    }
    return out;
}

// Searches by OutcomeKey(), so reading and writing share one set of words. An outcome left out of
// this list would be written but skipped when read; `outcome` is untouched when nothing matches.
bool outcomeOf(QStringView key, RunOutcome &outcome)
{
    for (RunOutcome o : {RunOutcome::Updated, RunOutcome::Unchanged, RunOutcome::Deferred, RunOutcome::Busy,
                         RunOutcome::Failed})
        if (key == OutcomeKey(o)) {
            outcome = o;
            return true;
        }
    return false;
}

void readInto(const QString &path, std::vector<RunLogEntry> &out)
{
    QFile file(path);
    // A missing log, or one not rotated yet, adds no entries and is no error.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.read(kReadLimit);
    for (const QByteArray &line : bytes.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(u'\t');
        RunLogEntry entry;
        // Also drops the empty piece that split() yields after the last line end.
        if (fields.size() != 4 || !outcomeOf(fields[1], entry.outcome))
            continue;
        entry.time = QDateTime::fromString(fields[0], Qt::ISODate);
        if (!entry.time.isValid())
            continue;
        entry.document = unescaped(fields[2]);
        entry.detail = unescaped(fields[3]);
        out.push_back(std::move(entry));
    }
}

// Picks the Russian plural form for n >= 0: 1 and 21 take `one`, 3 and 24 take `few`, 0, 5 and 11
// take `many`. The last two digits go first because 112 ends in 2 yet, with 12 as its tens, takes
// `many`.
QString plural(qint64 n, const QString &one, const QString &few, const QString &many)
{
    const qint64 tens = n % 100;
    const qint64 last = n % 10;
    if (tens >= 11 && tens <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

} // namespace

QString Folder(const QString &historyPath) { return QFileInfo(HistoryPath(historyPath)).absolutePath(); }

QString LogPath(const QString &historyPath) { return Folder(historyPath) + u"/scheduled-updates.log"_s; }

QString DocumentId(const QString &documentPath)
{
    const QFileInfo info(documentPath);
    // Empty when the file does not exist; the cleaned absolute path then serves, with symbolic
    // links left unresolved.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString RunLockPath(const QString &documentPath) { return keyedPath(documentPath, u".run"_s); }

QString EditLockPath(const QString &documentPath) { return keyedPath(documentPath, u".edit"_s); }

QString PendingPath(const QString &documentPath) { return keyedPath(documentPath, u".pending.kxd"_s); }

// These words are stored in the log; changing one makes ReadLog() skip the lines already written
// with it.
QString OutcomeKey(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Updated: return u"updated"_s;
    case RunOutcome::Unchanged: return u"unchanged"_s;
    case RunOutcome::Deferred: return u"deferred"_s;
    case RunOutcome::Busy: return u"busy"_s;
    case RunOutcome::Failed: return u"failed"_s;
    }
    return {};
}

bool AppendLog(const RunLogEntry &entry, QString *error, const QString &historyPath, qint64 maxBytes)
{
    const QString path = LogPath(historyPath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The detail is cut to 2000 characters before it is escaped, so the cut cannot split an escape
    // sequence.
    const QByteArray line = (entry.time.toUTC().toString(Qt::ISODateWithMs) + u'\t' + OutcomeKey(entry.outcome) + u'\t'
                             + escaped(entry.document) + u'\t' + escaped(entry.detail.left(2000)) + u'\n')
                                .toUtf8();
    const QByteArray name = QFile::encodeName(path);
    // Runs of several documents may end at once: one lock on the log covers
    // the size check, the rotation and the write.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // O_APPEND puts the line at the current end of the file, and O_NOFOLLOW refuses a log path
        // that is itself a symbolic link.
        const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (error)
                *error = u"cannot write %1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        ::flock(fd, LOCK_EX);
        // `opened` is the file behind the locked descriptor, `named` the one the path leads to
        // now; different inodes mean the lock is on a log already renamed away.
        struct stat opened {};
        struct stat named {};
        // Another writer rotated it while this one waited: write to the new one.
        if (::fstat(fd, &opened) != 0 || ::stat(name.constData(), &named) != 0 || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        // With the default limit of 131072 bytes, a log of 131000 and a line of 100 would reach
        // 131100, so the log is renamed over the old ".1" and the next attempt creates a new one.
        // An empty log takes a line of whatever length; without that check an oversized line would
        // rotate until the attempts ran out.
        if (opened.st_size > 0 && opened.st_size + line.size() > maxBytes) {
            ::rename(name.constData(), QFile::encodeName(path + u".1"_s).constData());
            ::close(fd);
            continue;
        }
        const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
        // Saved at once, since close() may change errno before the message is built.
        const int saved = errno;
        ::close(fd);
        if (!written && error)
            *error = u"cannot write %1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(saved)));
        return written;
    }
    if (error)
        *error = u"cannot write %1: it keeps being replaced"_s.arg(path);
    return false;
}

std::vector<RunLogEntry> ReadLog(const QString &historyPath)
{
    std::vector<RunLogEntry> entries;
    const QString path = LogPath(historyPath);
    // The rotated part holds the older lines, so it is read first.
    readInto(path + u".1"_s, entries);
    readInto(path, entries);
    return entries;
}

QString ShortReason(const QString &detail)
{
    static const QRegularExpression http(u"HTTP status (\\d{3})"_s);
    if (const QRegularExpressionMatch m = http.match(detail); m.hasMatch())
        return u"HTTP "_s + m.captured(1);
    // 81 characters or more become 79 and an ellipsis, 80 in all.
    return detail.size() > 80 ? detail.left(79) + u'…' : detail;
}

// Counts a deferred map as an update, and leaves unchanged and busy runs out. The pointers end on
// the last match, which is the newest only while the entries run oldest first. With failures alone
// the line starts with a count of 0 and has no date.
QString SummaryLine(const std::vector<RunLogEntry> &entries)
{
    qint64 updates = 0;
    qint64 failures = 0;
    const RunLogEntry *lastUpdate = nullptr;
    const RunLogEntry *lastFailure = nullptr;
    for (const RunLogEntry &e : entries) {
        if (e.outcome == RunOutcome::Updated || e.outcome == RunOutcome::Deferred) {
            ++updates;
            lastUpdate = &e;
        } else if (e.outcome == RunOutcome::Failed) {
            ++failures;
            lastFailure = &e;
        }
    }
    if (updates == 0 && failures == 0)
        return {};
    QString line = u"Обновлено %1 %2"_s.arg(updates).arg(plural(updates, u"раз"_s, u"раза"_s, u"раз"_s));
    if (lastUpdate)
        line += u", последнее "_s + lastUpdate->time.toLocalTime().toString(u"dd.MM HH:mm"_s);
    // The plural word and the reason go in through one arg() call, so a "%1" inside the reason
    // stays plain text.
    if (failures > 0)
        line += u"; %1 %2: %3"_s.arg(failures)
                    .arg(plural(failures, u"ошибка"_s, u"ошибки"_s, u"ошибок"_s), ShortReason(lastFailure->detail));
    return line;
}

QString DetailText(const std::vector<RunLogEntry> &entries)
{
    QStringList lines;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        QString line = it->time.toLocalTime().toString(u"dd.MM.yyyy HH:mm"_s) + u"  "_s + OutcomeKey(it->outcome)
                       + u"  "_s + it->document;
        if (!it->detail.isEmpty())
            line += u": "_s + it->detail;
        lines << line;
    }
    return lines.join(u'\n');
}

} // namespace BackgroundUpdates

// Lets go of a lock already held before trying the new one, so after a failure the object holds
// nothing. The descriptor is kept only once flock() has succeeded.
bool FileLock::take(const QString &path, int operation)
{
    Release();
    m_busy = false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = u"cannot open %1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    int result;
    // A waiting call interrupted by a signal is started again; one with LOCK_NB reports its first
    // result.
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR && !(operation & LOCK_NB));
    if (result != 0) {
        // EWOULDBLOCK alone means another holder; other errors leave Busy() false, so callers can
        // tell the two apart.
        m_busy = errno == EWOULDBLOCK;
        m_error = m_busy ? u"%1 is held by another program"_s.arg(path)
                         : u"cannot lock %1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool FileLock::TryExclusive(const QString &path) { return take(path, LOCK_EX | LOCK_NB); }

bool FileLock::Shared(const QString &path) { return take(path, LOCK_SH); }

// Closing the descriptor drops the lock. The file stays: deleting it could let two holders lock
// different files under one path.
void FileLock::Release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
