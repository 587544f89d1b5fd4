/*
 * Opens the SQLite history, checks that its layout is one this program writes, and reads snapshot
 * lists, whole maps and player curves back out of it. Open takes the open lock, then openLocked
 * repeats openOnce: layout check, schema check, set-up and probe, in that order. A file judged
 * unfit goes to setAside and the next round starts afresh. A failure leaves its SQLite code in
 * m_failCode, from which recoverFromDamage decides whether to check the file and ReadAgain whether
 * to repeat a read. Players may be stored against a base snapshot, so bases are read first and
 * text ids are turned into names last.
 */
#include "history/store/historystore.h"

#include "history/mapfields.h"
#include "history/store/storeparts.h"
#include "model/maplimits.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace HistoryParts;

namespace {

// Used three ways: to create the tables, to run over a version 2 file (hence IF NOT EXISTS), and
// as the pattern a found file is compared with. knownSchemas cuts the sketch line out by its exact
// text, indentation and newline included, so reformatting that line would break the version 2
// pattern. UNIQUE(world, hash) keeps one world from holding the same hash twice.
const char *const kSchema = R"(
CREATE TABLE IF NOT EXISTS text(id INTEGER PRIMARY KEY, value TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS world(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS snapshot(
    id INTEGER PRIMARY KEY,
    world INTEGER NOT NULL REFERENCES world(id),
    time INTEGER,
    players INTEGER NOT NULL,
    alliances INTEGER NOT NULL,
    hash BLOB NOT NULL,
    base INTEGER REFERENCES snapshot(id),
    sketch BLOB,
    UNIQUE(world, hash));
CREATE INDEX IF NOT EXISTS snapshot_by_time ON snapshot(world, time);
CREATE TABLE IF NOT EXISTS page(
    snapshot INTEGER NOT NULL REFERENCES snapshot(id),
    first INTEGER NOT NULL,
    players INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(snapshot, first));
)";

// A snapshot's base may itself have a base; a damaged file could make a loop.
constexpr int kMaxBaseDepth = 64;

// One entry of a file's schema as compared: spacing in its SQL does not count.
QString schemaEntry(const Statement &s)
{
    // Indexes SQLite makes itself, as for UNIQUE, have no SQL, so NULL becomes an empty string.
    // Otherwise runs of white space shrink to one space and those next to brackets and commas go:
    // "text( id , value )" and "text(id,value)" both end as the latter.
    QString sql = s.IsNull(3) ? QString() : s.Text(3).simplified();
    for (const QString &mark : {u"("_s, u")"_s, u","_s}) {
        sql.replace(u' ' + mark, mark);
        sql.replace(mark + u' ', mark);
    }
    // Type and name must stay the first two tab-separated fields: checkSchema cuts them out again
    // for its message.
    return s.Text(0) + u'\t' + s.Text(1) + u'\t' + s.Text(2) + u'\t' + sql;
}

// The order must match the query in checkSchema, since the two lists are compared entry by entry.
QStringList schemaOf(sqlite3 *db)
{
    Statement s(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
    QStringList entries;
    while (s.Step() == SQLITE_ROW)
        entries.append(schemaEntry(s));
    return entries;
}

// The schemas this program writes, by version: each made in memory as the
// program makes it. Version 3 is made new, or grown from version 2.
const QList<QStringList> &knownSchemas(qint64 version)
{
    static_assert(kSchemaVersion == 3, "a new layout joins the schemas known");
    // Built once, on first use; the language makes that initialization safe when two stores open
    // on two threads at the same moment.
    static const std::array<QList<QStringList>, 2> byVersion = [] {
        const QByteArray current(kSchema);
        QByteArray second = current;
        second.replace("    sketch BLOB,\n", "");
        // A pattern that cannot be made comes back as an empty list. It matches no file, because
        // checkSchema runs only on files that hold something.
        auto made = [](const QByteArray &sql) {
            SqliteDb db;
            if (db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK
                || !db.Exec(sql.constData(), nullptr))
                return QStringList();
            return schemaOf(db.Handle());
        };
        // The grown form runs the same ALTER TABLE that setUp does, so whatever text SQLite keeps
        // for the added column is what gets compared. Changing the statement in one place only
        // would make upgraded files look foreign.
        return std::array<QList<QStringList>, 2>{
            QList<QStringList>{made(second)},
            QList<QStringList>{made(current), made(second + "ALTER TABLE snapshot ADD COLUMN sketch BLOB;")}};
    }();
    static const QList<QStringList> none;
    return version == 2 ? byVersion[0] : version == 3 ? byVersion[1] : none;
}

} // namespace

namespace HistoryParts {

OleDateTime TimeAt(const Statement &s, int col)
{
    if (s.IsNull(col))
        return OleDateTime::Invalid_();
    return OleDateTime(double(s.Int(col)) / 86400.0, OleDateTime::Valid);
}

// Rounds to the nearest second, so 1.5 days is bound as 129600. The limit of 1e9 days keeps the
// product below 8.64e13, far inside a qint64; an invalid, infinite or larger time is stored as
// NULL instead.
void BindTime(Statement &s, int i, const OleDateTime &time)
{
    if (time.IsValid() && std::isfinite(time.GetDays()) && std::fabs(time.GetDays()) < 1e9)
        s.Bind(i, qint64(std::llround(time.GetDays() * 86400.0)));
    else
        s.BindNull(i);
}

// Binary search, so the vector must be in ascending order of name id. The result points into the
// vector and lasts only as long as its elements stay in place; null when the name is absent.
const StoredPlayer *FindSorted(const std::vector<StoredPlayer> &sorted, qint64 name)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                     [](const StoredPlayer &p, qint64 n) { return p.name < n; });
    return it != sorted.end() && it->name == name ? &*it : nullptr;
}

} // namespace HistoryParts

HistoryStore::~HistoryStore() { Close(); }

// Drops what belongs to one connection. The cached texts go too, since their ids mean something
// only in the file they came from. m_notice and m_readAgain are deliberately left: a set-aside
// message must outlive the reopening that follows it, and the count of naps must go on across
// reopenings.
void HistoryStore::Close()
{
    m_checked = false;
    m_unchanging = false;
    m_failCode = 0;
    m_db.Close();
    m_texts.Clear();
    m_readOnly = false;
    m_version = 0;
}

// Handing the notice out empties it, so one message is not reported twice.
QString HistoryStore::TakeNotice() { return std::exchange(m_notice, QString()); }

namespace {
// About half a minute in all, in short naps.
constexpr int kReadAgainTimes = 300;
// Twenty naps of 5 ms, then 280 of 100 ms: 28.1 seconds at most.
void napBeforeReadingAgain(int times) { QThread::msleep(times < 20 ? 5 : 100); }
} // namespace

// Called after an answer, whether it succeeded or not: true means the history was opened again and
// the same request should be repeated. Besides the passing codes it catches a file read as
// unchanging whose stamp has moved since opening, because even a read without an error may then
// have mixed old and new pages.
bool HistoryStore::ReadAgain()
{
    if (!m_readOnly || m_readAgain >= kReadAgainTimes
        || (!IsPassingReadCode(m_failCode) && !(m_unchanging && StampOf(m_path) != m_stamp))) {
        // Nothing to repeat, or the allowance is used up: the next request starts with a full one.
        m_readAgain = 0;
        return false;
    }
    napBeforeReadingAgain(m_readAgain++);
    // Opening waits out passing moments itself; one that fails even so
    // leaves the last read's answer standing.
    QString error;
    // No notice is asked for here, so a message from opening stays in m_notice for TakeNotice.
    if (Open(m_path, &error))
        return true;
    m_readAgain = 0;
    return false;
}

// Takes SQLite's code at once, before another call on the connection replaces it;
// recoverFromDamage and ReadAgain go by it. The result is false in every case, so that callers can
// return it directly.
bool HistoryStore::fail(QString *error, const QString &what)
{
    m_failCode = m_db.LastCode();
    if (error)
        *error = u"history %1: %2"_s.arg(m_path, what.isEmpty() ? m_db.LastMessage() : what);
    return false;
}

bool HistoryStore::failWith(QString *error, const QString &why)
{
    m_failCode = m_db.LastCode();
    if (error)
        *error = u"history %1: %2"_s.arg(m_path, why);
    return false;
}

// The lock lives until the return, so looking, setting aside and creating happen under one hold.
// `error` must not be null, as the steps below write to it unchecked; `notice` may be.
bool HistoryStore::Open(const QString &path, QString *error, QString *notice)
{
    Close();
    const HistoryOpenLock lock(path);
    if (!lock.Refused().isEmpty()) {
        m_path = path;
        return failWith(error, lock.Refused());
    }
    return openLocked(path, error, notice);
}

// The caller must hold the HistoryOpenLock for `path`: both Open and setAsideAndReopen take it
// before coming here.
bool HistoryStore::openLocked(const QString &path, QString *error, QString *notice)
{
    Close();
    m_path = path;
    const QFileInfo info(path);
    if (!info.exists() && !QDir().mkpath(info.absolutePath())) {
        *error = u"cannot create the folder %1"_s.arg(info.absolutePath());
        return false;
    }
    // A few rounds: another program may set the same damaged file aside first.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // openOnce leaves one of three outcomes: open; `damaged` set, where setAside decides
        // whether another round makes sense; or neither, with `error` already filled in.
        bool damaged = false;
        QString why;
        if (openOnce(error, &damaged, &why)) {
            if (notice)
                *notice = TakeNotice();
            return true;
        }
        // A reader without write access that met a writer's passing moment.
        if (m_readOnly && m_readAgain < kReadAgainTimes
            && (IsPassingReadCode(m_failCode) || (m_unchanging && StampOf(m_path) != m_stamp))) {
            // Waiting uses up no round, as --attempt cancels the loop's increment. The loop still
            // ends, because m_readAgain grows with each nap and is shared with ReadAgain.
            napBeforeReadingAgain(m_readAgain++);
            --attempt;
            continue;
        }
        if (!damaged || !setAside(why, error))
            return false;
    }
    *error = u"history %1: it keeps changing under this program"_s.arg(path);
    return false;
}

bool HistoryStore::openOnce(QString *error, bool *damaged, QString *why)
{
    Close();
    // Identity and stamp are taken before the file is opened. Taken afterwards, a replacement or a
    // write during the opening would already be part of them and could not be noticed.
    m_readOnly = !HistoryWritable(m_path);
    m_identity = IdentityOf(m_path);
    if (m_readOnly && !m_identity.exists) {
        *error = u"cannot create the history %1: the folder is read-only"_s.arg(m_path);
        return false;
    }
    m_stamp = StampOf(m_path);
    if (const int rc = OpenHistoryFile(m_db, m_path, m_readOnly, &m_unchanging); rc != SQLITE_OK) {
        m_failCode = rc;
        *error = u"cannot open the history %1: %2"_s.arg(m_path, QString::fromUtf8(sqlite3_errstr(rc)));
        return false;
    }
    // The file opened is the one looked at unless another program put a
    // new one there meanwhile: then look again (as after a set-aside).
    if (m_identity.exists && IdentityOf(m_path) != m_identity) {
        *damaged = true;
        *why = u"replaced while opened"_s;
        // `damaged` here only asks for another round. m_identity still names the earlier file, so
        // setAside sees a different one at the path and returns true without renaming anything.
        m_db.Close();
        return false;
    }
    // Taken again because opening may have just created the file; setAside later compares the path
    // with this identity.
    m_identity = IdentityOf(m_path);
    qint64 tables = 0;
    // The order matters: checkLayout supplies the version that checkSchema compares by, and the
    // schema is judged before setUp or the probe touches a table. An empty file skips the schema
    // check and gets its tables, unless it is read-only: then it fails the probe. A read-only
    // version 2 file is read as it is, without the sketch column.
    bool ready = checkLayout(why, damaged, &m_version, &tables);
    if (ready && tables > 0)
        ready = checkSchema(why, damaged);
    if (ready && !m_readOnly && (tables == 0 || m_version < kSchemaVersion))
        ready = setUp(m_version, why);
    if (ready && probeTables(why)) {
        // Reads through a memory map: a curve touches a few pages of every snapshot.
        m_db.Exec("PRAGMA synchronous=NORMAL; PRAGMA mmap_size=1073741824; PRAGMA cache_size=-65536", nullptr);
        return true;
    }
    // Kept before isDamagedNow runs its own statements, which would replace the code.
    m_failCode = m_db.LastCode();
    if (m_readOnly && (IsPassingReadCode(m_failCode) || (m_unchanging && StampOf(m_path) != m_stamp))) {
        *error = u"history %1: %2"_s.arg(m_path, *why);
        m_db.Close();
        return false; // looked at again, never judged damaged on a passing read
    }
    // A damage code alone does not condemn the file; the quick check has to agree.
    if (!*damaged && IsDamageCode(m_failCode))
        *damaged = isDamagedNow(why);
    if (!*damaged)
        *error = u"history %1: %2"_s.arg(m_path, *why);
    m_db.Close();
    return false;
}

// Reads the header only, changing nothing: another program's database stays as it was.
bool HistoryStore::checkLayout(QString *why, bool *damaged, qint64 *version, qint64 *tables)
{
    qint64 appId = 0;
    {
        // One statement fetches all three values, so they describe the same state of the file even
        // while another program sets it up.
        Statement s(m_db.Handle(), "SELECT (SELECT application_id FROM pragma_application_id), "
                                   "(SELECT user_version FROM pragma_user_version), "
                                   "(SELECT count(*) FROM sqlite_master)");
        const int rc = s.Ok() ? s.Step() : m_db.LastCode();
        if (rc != SQLITE_ROW) {
            *why = QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
        appId = s.Int(0);
        *version = s.Int(1);
        *tables = s.Int(2);
    }
    // A new file has application id 0 and no tables and passes. Id 0 with, say, four entries in
    // its schema belongs to something else, as does any other foreign id.
    if (!(appId == 0 && *tables == 0) && appId != kApplicationId) {
        *damaged = true;
        *why = u"another program's database"_s;
        return false;
    }
    if (appId == kApplicationId && *version < 2) {
        // A test build's layout: kept aside, never read as this one.
        *damaged = true;
        *why = u"an older history layout (version %1)"_s.arg(*version);
        return false;
    }
    // `damaged` stays false, so a history from a later version is reported and left in place, not
    // renamed.
    if (*version > kSchemaVersion) {
        *why = u"written by a newer Kestrix (version %1)"_s.arg(*version);
        return false;
    }
    return true;
}

// A history may come from someone else: a trigger, a view or any table or
// index this program does not make would run or be read as its own. Such a
// file is set aside as a damaged one is, before anything of it runs.
bool HistoryStore::checkSchema(QString *why, bool *damaged)
{
    Statement s(m_db.Handle(), "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name");
    QStringList found;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        found.append(schemaEntry(s));
    // Only SQLITE_DONE proves the list complete. After a read error it would be cut short and a
    // good history would look like one with missing tables.
    if (rc != SQLITE_DONE) {
        *why = m_db.LastMessage();
        return false;
    }
    const QList<QStringList> &known = knownSchemas(m_version);
    if (known.contains(found))
        return true;
    // Names the first entry that none of the known schemas has, as type and name, such as "trigger
    // t1". When every entry is known but no whole list matches, something is missing.
    QString odd;
    for (const QString &entry : found)
        if (std::none_of(known.begin(), known.end(), [&](const QStringList &k) { return k.contains(entry); })) {
            odd = entry.section(u'\t', 0, 1).replace(u'\t', u' ');
            break;
        }
    *damaged = true;
    *why = odd.isEmpty() ? u"tables of this program are missing"_s
                         : u"it holds a schema this program does not write: %1"_s.arg(odd);
    return false;
}

// Creates the tables, or brings an earlier layout up to this one in place.
bool HistoryStore::setUp(qint64 version, QString *why)
{
    QString mode;
    {
        Statement current(m_db.Handle(), "PRAGMA journal_mode");
        if (current.Step() != SQLITE_ROW) {
            *why = m_db.LastMessage();
            return false;
        }
        mode = current.Text(0);
    }
    // The journal mode cannot be switched to WAL inside a transaction, so this comes before
    // BeginWrite. A file already in that mode is not asked to change.
    if (mode != u"wal"_s && !m_db.Exec("PRAGMA journal_mode=WAL", why))
        return false;
    if (!m_db.BeginWrite(why))
        return false;
    TransactionGuard guard(m_db);
    qint64 now = 0;
    {
        // Read again under the write lock: the version seen by checkLayout may be out of date. If
        // another program has upgraded from 2 to 3 since, the ALTER TABLE is skipped; it would
        // fail on a column that already exists.
        Statement v(m_db.Handle(), "SELECT user_version FROM pragma_user_version");
        now = v.Step() == SQLITE_ROW ? v.Int(0) : version;
    }
    QByteArray setup;
    if (now == 2) // another program may have done it meanwhile
        setup = "ALTER TABLE snapshot ADD COLUMN sketch BLOB;";
    // One script serves both cases: after an upgrade the CREATE statements find their tables and
    // do nothing. Application id and version are written in the same transaction as the tables, so
    // no other connection sees tables without them.
    setup += QByteArray(kSchema) + "PRAGMA application_id=" + QByteArray::number(kApplicationId)
             + ";PRAGMA user_version=" + QByteArray::number(kSchemaVersion) + ";";
    if (!m_db.Exec(setup.constData(), why) || !m_db.Commit(why))
        return false;
    m_version = kSchemaVersion;
    return true;
}

// The tables must read: a damaged file can still have a sound first page.
bool HistoryStore::probeTables(QString *why)
{
    // Cheap on purpose: it counts the worlds and looks up the highest text and snapshot ids. The
    // page table is not touched, so damage there shows up only in checkWholeFile or when a page is
    // read.
    Statement probe(m_db.Handle(), "SELECT (SELECT count(*) FROM world), (SELECT max(id) FROM text), "
                                   "(SELECT max(id) FROM snapshot)");
    const int rc = probe.Ok() ? probe.Step() : m_db.LastCode();
    if (rc == SQLITE_ROW)
        return true;
    *why = m_db.LastMessage();
    return false;
}

// After SQLite reported damage: whether the file really is damaged.
bool HistoryStore::isDamagedNow(QString *why)
{
    QString found;
    const int rc = m_db.QuickCheck(&found);
    if (rc == SQLITE_OK && found == u"ok"_s)
        return false;
    *why = rc == SQLITE_OK ? found : QString::fromUtf8(sqlite3_errstr(rc));
    // A check that reports findings, or itself fails with a damage code, confirms the damage. One
    // that could not run for another reason, such as a busy file, does not.
    return rc == SQLITE_OK || IsDamageCode(rc);
}

// True means the path is worth opening again, whether this program renamed the file or another one
// replaced it; false comes with `error` filled in.
bool HistoryStore::setAside(const QString &why, QString *error)
{
    // Closed first, since this store's own connection would otherwise count as a user of the file
    // and the answer would be InUse.
    m_db.Close();
    if (IdentityOf(m_path) != m_identity)
        return true; // another program put a new file there: look again
    if (m_readOnly) {
        *error = u"history %1 is damaged (%2) and read-only: left as it is"_s.arg(m_path, why);
        return false;
    }
    QString aside, reason;
    switch (SetAsideHistoryFile(m_path, m_identity, &aside, &reason)) {
    case SetAsideResult::Replaced:
        return true; // looked at again by the caller
    case SetAsideResult::InUse:
        *error = u"history %1 is damaged (%2), but another program still uses it: close it and try again"_s.arg(
            m_path, why);
        return false;
    case SetAsideResult::Failed:
        *error = u"history %1 is damaged (%2) and cannot be renamed: %3"_s.arg(m_path, why, reason);
        return false;
    case SetAsideResult::Done: break;
    }
    m_notice = u"Файл истории %1 поврежден или не является историей Kestrix (%2). Он переименован в %3, "
               u"начата новая история."_s.arg(QDir::toNativeSeparators(m_path), why, QDir::toNativeSeparators(aside));
    return true;
}

// After a failure: when SQLite called the file damaged and its check agrees,
// the file is set aside and a new history opened. True when that happened.
bool HistoryStore::recoverFromDamage(QString *error)
{
    // Acts on the code left by the last fail or failWith, so it must be called before anything
    // else fails on this store. When the check finds the file sound, `error` keeps the message of
    // the original failure.
    if (!IsDamageCode(m_failCode) || !m_db.IsOpen())
        return false;
    m_failCode = 0;
    m_db.Rollback();
    QString why;
    if (!isDamagedNow(&why))
        return false;
    return setAsideAndReopen(why, error);
}

// Holds the lock over both renaming and reopening, so that no other program can begin a history in
// between; hence openLocked and not Open, which would take the lock itself. If the lock is
// refused, the file is not touched. The message about the renaming stays in m_notice.
bool HistoryStore::setAsideAndReopen(const QString &why, QString *error)
{
    QString problem;
    const QString path = m_path;
    const HistoryOpenLock lock(path);
    if (!lock.Refused().isEmpty())
        problem = lock.Refused();
    if (!lock.Refused().isEmpty() || !setAside(why, &problem) || !openLocked(path, &problem, nullptr)) {
        if (error)
            *error = problem;
        return false;
    }
    return true;
}

// Damage where no command happens to read (a stray write into the file) is
// found by SQLite's quick check; a writer runs it once per opening, before
// it builds on the file. Readers find what they read.
bool HistoryStore::checkWholeFile(QString *error)
{
    // Close clears the flag, so the check runs once for each opening.
    if (m_checked)
        return true;
    QString why;
    if (!isDamagedNow(&why)) {
        m_checked = true;
        return true;
    }
    m_db.Rollback();
    if (!setAsideAndReopen(why, error))
        return false;
    // Set again because reopening went through Close, which cleared it.
    m_checked = true; // the new history
    return true;
}

// "snapshot 9 of 10.12.2026 12:00:00 (world w)", as far as it reads.
QString HistoryStore::describeSnapshot(qint64 id)
{
    // The LEFT JOIN still finds the time of a snapshot whose world row is gone. If even the
    // snapshot's row does not read, the id alone has to do.
    Statement s(m_db.Handle(), "SELECT s.time, w.name FROM snapshot s LEFT JOIN world w ON w.id = s.world "
                               "WHERE s.id = ?1");
    s.Bind(1, id);
    if (s.Step() != SQLITE_ROW)
        return u"snapshot %1"_s.arg(id);
    return u"snapshot %1 of %2 (world %3)"_s.arg(id).arg(TimeAt(s, 0).Format(), s.Text(1));
}

// A mark is a hash longer than kDigestBytes. From the marked ones the query climbs to whatever is
// based on them: with 5 marked, 9 made against 5 and 12 against 9, all three are listed. UNION
// drops ids already found, so a loop of bases ends too. An empty `world` means all worlds.
bool HistoryStore::UnreadableSnapshots(const QString &world, std::vector<qint64> &out, QString *error)
{
    out.clear();
    // Marked ones and those based on them, however deep.
    Statement s(m_db.Handle(), "WITH RECURSIVE bad(id) AS (SELECT id FROM snapshot WHERE length(hash) > ?2 UNION "
                               "SELECT s.id FROM snapshot s JOIN bad b ON s.base = b.id) "
                               "SELECT s.id FROM snapshot s JOIN world w ON w.id = s.world "
                               "WHERE s.id IN bad AND (?1 IS NULL OR w.name = ?1) ORDER BY s.time, s.id");
    if (world.isEmpty())
        s.BindNull(1);
    else
        s.Bind(1, world);
    s.Bind(2, qint64(kDigestBytes));
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        out.push_back(s.Int(0));
    return rc == SQLITE_DONE || fail(error);
}

// The second round runs only after a damaged file was set aside and a new history opened, and so
// lists the new one. An empty `world` lists every world.
bool HistoryStore::Snapshots(const QString &world, std::vector<SnapshotInfo> &out, QString *error)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        Statement s(m_db.Handle(), "SELECT s.id, w.name, s.time, s.players, s.alliances FROM snapshot s "
                                   "JOIN world w ON w.id = s.world WHERE ?1 IS NULL OR w.name = ?1 "
                                   "ORDER BY w.name, s.time, s.id");
        if (world.isEmpty())
            s.BindNull(1);
        else
            s.Bind(1, world);
        int rc;
        // Emptied in each round, so rows read before a failure do not mix with those of the new
        // history.
        out.clear();
        while ((rc = s.Step()) == SQLITE_ROW)
            out.push_back({s.Int(0), s.Text(1), TimeAt(s, 2), qint32(s.Int(3)), qint32(s.Int(4))});
        if (rc == SQLITE_DONE)
            return true;
        fail(error);
        if (!recoverFromDamage(error))
            return false;
    }
    return false;
}

// Looks in the cached texts, lets them catch up with the database once, and looks again. An id
// still unknown after that is treated as damage.
bool HistoryStore::textOf(qint64 id, QString &out, QString *error)
{
    if (m_texts.Text(id, out))
        return true;
    QString why;
    if (!m_texts.CatchUp(m_db, &why))
        return failWith(error, why);
    if (m_texts.Text(id, out))
        return true;
    return failWith(error, u"damaged: unknown name %1"_s.arg(id));
}

// Loads the base first, by recursion, then decodes this snapshot's pages against the base's
// players. `depth` counts the bases gone through: a snapshot reached at depth 64 that names yet
// another base is reported as damaged, which also stops a loop.
bool HistoryStore::loadPlayers(qint64 id, std::vector<StoredPlayer> &out, QString *error, int depth)
{
    auto damaged = [&] {
        // The first snapshot that fails stays recorded. It is the one whose own data is bad; those
        // built on it just pass the failure on.
        if (m_unreadable < 0)
            m_unreadable = id;
        return failWith(error, u"%1 does not read: its stored data is damaged"_s.arg(describeSnapshot(id)));
    };
    std::vector<StoredPlayer> basePlayers;
    {
        Statement snap(m_db.Handle(), "SELECT base, players FROM snapshot WHERE id = ?1");
        snap.Bind(1, id);
        const int rc = snap.Step();
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? damaged() : fail(error);
        out.clear();
        // The count comes from the file, so it is bounded before memory is reserved: a damaged
        // value can be negative or enormous.
        out.reserve(size_t(std::clamp<qint64>(snap.Int(1), 0, kMaxPlayers)));
        if (!snap.IsNull(0) && (depth >= kMaxBaseDepth || !loadPlayers(snap.Int(0), basePlayers, error, depth + 1)))
            return depth >= kMaxBaseDepth ? damaged() : false;
    }
    // One cursor serves all pages, which is why they are read in order of `first`. The lookup
    // refers to it by reference, so it must live until the last page is decoded.
    SortedCursor cursor(basePlayers);
    const BaseLookup lookup = [&](qint64 name) { return cursor.Find(name); };
    Statement s(m_db.Handle(), "SELECT data FROM page WHERE snapshot = ?1 ORDER BY first");
    s.Bind(1, id);
    QByteArray raw;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        if (!ExpandPage(s.Blob(0), raw) || !DecodePage(raw, out, lookup))
            return damaged();
    return rc == SQLITE_DONE || fail(error);
}

// `out` is assigned only at the very end, so a failed load leaves the caller's map as it was.
bool HistoryStore::LoadSnapshot(qint64 id, CQVMap &out, QString *error)
{
    std::vector<StoredPlayer> players;
    QString why;
    {
        // One read: the snapshot and its bases as of one commit.
        if (!m_db.BeginRead(&why))
            return failWith(error, why);
        TransactionGuard read(m_db);
        if (!m_texts.CatchUp(m_db, &why))
            return failWith(error, why);
        m_unreadable = -1;
        if (!loadPlayers(id, players, error)) {
            // The load fails even when recovery succeeds, because the id belonged to the file set
            // aside. The next request works on the new history.
            recoverFromDamage(error);
            return false;
        }
    }
    CQVMap map;
    MapFields::ReservePlayers(map, players.size());
    QString cells[4];
    for (const StoredPlayer &p : players) {
        QString name, alliance;
        if (!textOf(p.name, name, error) || !textOf(p.alliance, alliance, error))
            return false;
        for (int c = 0; c < p.cellCount; ++c) {
            // Stays -1 when the cell holds its value itself; an id of 0 or more means the value is
            // a stored text and has to be looked up.
            qint64 textIdOfCell = -1;
            cells[c] = DecodeSnapshotCell(p.cells[c], &textIdOfCell);
            if (textIdOfCell >= 0 && !textOf(textIdOfCell, cells[c], error))
                return false;
        }
        MapFields::AddPlayer(map, MapFields::MakePlayer(name, alliance, p.rating, p.combat, cells, p.cellCount));
    }
    MapFields::FinishMap(map);
    out = std::move(map);
    return true;
}

// One snapshot's record of a player, kept for the snapshots made against
// it; a point of the curve when the snapshot is of the world.
bool HistoryStore::curvePoint(const Statement &row, qint64 nameId, QHash<qint64, std::optional<StoredPlayer>> &bases,
                              QHash<qint64, QString> &texts, QSet<qint64> &unreadable, std::vector<CurvePoint> &out,
                              QString *error)
{
    // `base` points into the hash, so it has to be used before the inserts below, which may move
    // the entries. A missing entry means the base was not read before this row, which is an error;
    // an empty one means it was read but has no usable record of the player.
    const StoredPlayer *base = nullptr;
    if (!row.IsNull(1)) {
        const auto it = bases.constFind(row.Int(1));
        if (it == bases.cend())
            return failWith(error, u"damaged: the base of a snapshot does not come first"_s);
        base = it->has_value() ? &**it : nullptr;
    }
    QByteArray raw;
    StoredPlayer p;
    // A page that does not read, or one made against such a page, leaves
    // its day out; the caller names it.
    if (!row.IsNull(1) && unreadable.contains(row.Int(1))) {
        // Passed on through the chain: if 5 does not read, 9 made against it is left out, and so
        // is 12 made against 9.
        unreadable.insert(row.Int(2));
        bases.insert(row.Int(2), std::nullopt);
        return true;
    }
    if (row.IsNull(3) || !ExpandPage(row.Blob(3), raw) || !FindInPage(raw, nameId, p, base)) {
        // A page that is there but gave no bytes counts as unreadable. With bytes in hand the
        // player is simply not in this snapshot, which is no fault.
        if (!row.IsNull(3) && raw.isEmpty())
            unreadable.insert(row.Int(2));
        bases.insert(row.Int(2), std::nullopt);
        return true;
    }
    // Kept before the test for the world: a snapshot of another world gives no point here but may
    // be the base of one that does.
    bases.insert(row.Int(2), p);
    if (row.Int(4) == 0)
        return true;
    CurvePoint point;
    point.time = TimeAt(row, 0);
    point.rating = p.rating;
    point.combat = p.combat;
    QString why;
    if (!m_texts.FetchOne(m_db, p.alliance, point.alliance, texts, &why))
        return failWith(error, why);
    for (int c = 0; c < p.cellCount; ++c) {
        qint64 textIdOfCell = -1;
        QString cell = DecodeSnapshotCell(p.cells[c], &textIdOfCell);
        if (textIdOfCell >= 0 && !m_texts.FetchOne(m_db, textIdOfCell, cell, texts, &why))
            return failWith(error, why);
        point.cells.append(cell);
    }
    out.push_back(std::move(point));
    return true;
}

// Reads everything in one transaction and appends the points to `out`, which is not cleared.
// Snapshots that do not read are left out and named in the notice; the call still succeeds.
bool HistoryStore::PlayerCurve(const QString &world, const QString &name, std::vector<CurvePoint> &out,
                               QString *error)
{
    QString why;
    if (!m_db.BeginRead(&why))
        return failWith(error, why);
    TransactionGuard read(m_db);
    qint64 worldKey = -1;
    if (!worldId(world, false, worldKey, error))
        return false;
    Statement find(m_db.Handle(), "SELECT id FROM text WHERE value = ?1");
    find.Bind(1, name);
    const int found = find.Step();
    // An unknown player or world is an empty curve, not an error; only a failed query returns
    // false.
    if (found != SQLITE_ROW || worldKey < 0)
        return found == SQLITE_DONE || found == SQLITE_ROW || fail(error);
    const qint64 nameId = find.Int(0);
    // The world's snapshots and all they are based on, each with the page
    // that would hold the name: the last one starting at or before it. A
    // base is recorded before the snapshots made against it, so in the order
    // of ids every base's record is at hand.
    Statement s(m_db.Handle(), "WITH RECURSIVE need(id) AS (SELECT id FROM snapshot WHERE world = ?1 UNION "
                               "SELECT s.base FROM snapshot s JOIN need n ON s.id = n.id WHERE s.base IS NOT NULL) "
                               "SELECT s.time, s.base, s.id, (SELECT data FROM page p WHERE p.snapshot = s.id "
                               "AND p.first <= ?2 ORDER BY p.first DESC LIMIT 1), s.world = ?1 FROM snapshot s "
                               "WHERE s.id IN need ORDER BY s.id");
    // With pages starting at 1, 120 and 300, name 250 gets the page that starts at 120. A name
    // before the first page gets NULL, which curvePoint takes as absent.
    s.Bind(1, worldKey);
    s.Bind(2, nameId);
    QHash<qint64, std::optional<StoredPlayer>> records;
    QHash<qint64, QString> texts;
    QSet<qint64> unreadable;
    std::vector<qint64> unreadableOfWorld;
    // Rows come by id, as the bases require, while the curve runs by time, so the points are
    // sorted afterwards through this list of indexes.
    std::vector<std::pair<std::pair<qint64, qint64>, size_t>> order; // (time, id) of each point
    std::vector<CurvePoint> points;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        const size_t before = points.size();
        if (!curvePoint(s, nameId, records, texts, unreadable, points, error))
            return false;
        if (s.Int(4) != 0 && unreadable.contains(s.Int(2)))
            unreadableOfWorld.push_back(s.Int(2));
        // Snapshots without a time get the smallest value and come first; equal times are ordered
        // by id.
        if (points.size() > before)
            order.push_back({{s.IsNull(0) ? std::numeric_limits<qint64>::min() : s.Int(0), s.Int(2)}, before});
    }
    if (rc != SQLITE_DONE)
        return fail(error);
    if (!unreadableOfWorld.empty()) {
        QStringList days;
        for (qint64 id : unreadableOfWorld)
            days.append(describeSnapshot(id));
        m_notice = u"left out of the curve, their stored data is damaged: %1"_s.arg(days.join(u"; "));
    }
    std::sort(order.begin(), order.end());
    for (const auto &o : order)
        out.push_back(std::move(points[o.second]));
    return true;
}

// False means a database error only. A world that does not exist gives true with `id` -1, unless
// `create` is set, which adds it.
bool HistoryStore::worldId(const QString &world, bool create, qint64 &id, QString *error)
{
    Statement find(m_db.Handle(), "SELECT id FROM world WHERE name = ?1");
    find.Bind(1, world);
    const int rc = find.Step();
    if (rc == SQLITE_ROW) {
        id = find.Int(0);
        return true;
    }
    if (rc != SQLITE_DONE)
        return fail(error);
    id = -1;
    if (!create)
        return true;
    Statement add(m_db.Handle(), "INSERT INTO world(name) VALUES(?1)");
    add.Bind(1, world);
    if (add.Step() != SQLITE_DONE)
        return fail(error);
    // The rowid is the id, as the column is an INTEGER PRIMARY KEY. It must be read before any
    // further insert on this connection.
    id = sqlite3_last_insert_rowid(m_db.Handle());
    return true;
}

// Players whose names are blank do not count, so a map of such rows is treated like an empty one.
bool NothingToRecord(const CQVMap &map)
{
    for (const CQVUser &u : MapFields::Players(map))
        if (!MapFields::NameView(u).trimmed().isEmpty())
            return false;
    return true;
}

QString NothingToRecordMessage() { return u"the map holds no players: it is not recorded in the history"_s; }

// `message` can be filled on success too: with the reason an empty map was skipped, or with a
// notice that a damaged file was set aside. Only the return value tells failure. `message` must
// not be null.
bool RecordInHistory(const QString &historyPath, const WorldChoice &world, const OleDateTime &time, const CQVMap &map,
                     QString *message, QString *recordedWorld)
{
    if (!HistoryRecordingEnabled())
        return true;
    if (NothingToRecord(map)) {
        *message = NothingToRecordMessage();
        return true;
    }
    HistoryStore store;
    QString error;
    if (!store.Open(historyPath, &error, message)) {
        *message = error;
        return false;
    }
    if (store.Record(world, time, map, &error, nullptr, recordedWorld) == RecordResult::Failed) {
        *message = error;
        return false;
    }
    // Record may have set the file aside after Open succeeded. An empty notice is not copied, as
    // it would wipe the one Open may have left in `message`.
    const QString notice = store.TakeNotice();
    if (!notice.isEmpty())
        *message = notice;
    return true;
}
