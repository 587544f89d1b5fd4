/*
 * Keeps maps as snapshots, grouped by world, in one SQLite file, and reads back whole maps, lists
 * of snapshots and a player's values over time. Texts are stored once in a numbered table,
 * mirrored by `m_texts` and `m_ids`; players are packed as numbers into compressed pages. Record
 * writes a snapshot whole or as changes against an earlier whole one, and loadPlayers puts it
 * together again. Open must come first. New texts are numbered inside Record's write transaction,
 * so that file and memory agree. The functions at the end choose the file and record a map in one
 * call.
 */
#include "history/historystore.h"

#include "history/mapfields.h"
#include "history/snapshotcodec.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// "KXHS" in the file header tells our history from another program's database.
constexpr int kApplicationId = 0x4B584853;
// Raise it with a change to the tables: Open sets a file of a lower version aside and refuses one
// of a higher version.
constexpr int kSchemaVersion = 2;
constexpr int kPageSize = 512;
// A snapshot is stored whole (a key snapshot) or as the changes against the
// latest key snapshot of its world; every so many a new key starts.
constexpr int kDeltasPerKey = 31;

// The first record of a name in players sorted by name id, or null.
const StoredPlayer *findSorted(const std::vector<StoredPlayer> &sorted, qint64 name)
{
    // Binary search, so the input must be sorted by name id. The pointer lasts as long as the
    // vector is not changed.
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                     [](const StoredPlayer &p, qint64 n) { return p.name < n; });
    return it != sorted.end() && it->name == name ? &*it : nullptr;
}

// The content of a map, whatever its stored form: the same export gives the same digest.
QByteArray contentDigest(const std::vector<StoredPlayer> &sorted)
{
    // Hashes text ids, not texts, so digests compare only within one file. The map's time is left
    // out: the same players at another time count as the same content.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block;
    for (const StoredPlayer &p : sorted) {
        // Copied field by field, as hashing the struct whole would also take in unused cells. The
        // cell count goes before the cells, so a value cannot pass from one player's cells to the
        // next player's fields unnoticed.
        const qint64 fields[] = {p.name, p.alliance, p.rating, p.cellCount};
        block.append(reinterpret_cast<const char *>(fields), sizeof fields);
        block.append(reinterpret_cast<const char *>(&p.combat), sizeof p.combat);
        block.append(reinterpret_cast<const char *>(p.cells), qsizetype(sizeof(qint64)) * p.cellCount);
        if (block.size() > (1 << 16)) {
            hash.addData(block);
            block.clear();
        }
    }
    hash.addData(block);
    return hash.result();
}

// Ids in `text` start at 1 and have no gaps; 0 stands for an empty text and has no row. `base` is
// null for a key snapshot, else it names the key the changes are against. A page is found by
// `first`, the lowest name id in it. UNIQUE(world, hash) keeps the same content from being stored
// twice in a world.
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
    UNIQUE(world, hash));
CREATE INDEX IF NOT EXISTS snapshot_by_time ON snapshot(world, time);
CREATE TABLE IF NOT EXISTS page(
    snapshot INTEGER NOT NULL REFERENCES snapshot(id),
    first INTEGER NOT NULL,
    players INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(snapshot, first));
)";

// A prepared statement that finalizes itself; values are always bound.
class Statement
{
public:
    // If preparing fails, `m_stmt` stays null and SQLite answers Step with SQLITE_MISUSE, so
    // callers that look only at Step's result still see an error.
    Statement(sqlite3 *db, const char *sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool Ok() const { return m_rc == SQLITE_OK; }
    void Bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void Bind(int i, const QString &v)
    {
        const QByteArray utf8 = v.toUtf8();
        // The UTF-8 bytes last only as long as this call, so SQLITE_TRANSIENT makes SQLite take
        // its own copy.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, const QByteArray &v) { sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT); }
    void BindNull(int i) { sqlite3_bind_null(m_stmt, i); }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return m_rc = sqlite3_step(m_stmt); }
    void Reset()
    {
        // A stepped statement refuses new values until it is reset, and a reset alone keeps the
        // old ones bound.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    qint64 Int(int col) const { return sqlite3_column_int64(m_stmt, col); }
    bool IsNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    QString Text(int col) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col)),
                                 sqlite3_column_bytes(m_stmt, col));
    }
    QByteArray Blob(int col) const
    {
        const void *data = sqlite3_column_blob(m_stmt, col);
        // Copies the data, as SQLite's own memory for it lasts only until the next step or reset.
        return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, col));
    }
    int Code() const { return m_rc; }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

bool isDamage(int rc)
{
    // Extended codes carry the main code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 255 is 11, SQLITE_CORRUPT. Other errors, such as a busy file, are not damage and do not get
    // the file renamed.
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Map times are stored as whole seconds since the day count's start.
CDateTime timeFromSeconds(const Statement &s, int col)
{
    if (s.IsNull(col))
        return CDateTime::Invalid_();
    return CDateTime(double(s.Int(col)) / 86400.0, CDateTime::Valid);
}

void bindTime(Statement &s, int i, const CDateTime &time)
{
    // Times that are invalid, not finite or beyond 1e9 days go in as NULL and come back as
    // invalid. Others are rounded to a second: 1.5 days are stored as 129600. The limit keeps the
    // seconds below 8.64e13, well inside 64 bits.
    if (time.IsValid() && std::isfinite(time.GetDays()) && std::fabs(time.GetDays()) < 1e9)
        s.Bind(i, qint64(std::llround(time.GetDays() * 86400.0)));
    else
        s.BindNull(i);
}

// A free name beside `path` for a file set aside.
QString asideName(const QString &path)
{
    const QString base = path + u".damaged-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString name = base;
    // The stamp is exact to a second, so another file set aside within it gets -2, then -3.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

} // namespace

HistoryStore::~HistoryStore() { Close(); }

void HistoryStore::Close()
{
    // The cached statement goes before its connection, and the dictionary goes too, because its
    // ids hold for this file alone. With nothing open this does no harm, so Open calls it first.
    sqlite3_finalize(m_insertText);
    m_insertText = nullptr;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_ids = FlatIndex();
    m_texts.clear();
    m_dictionaryLoaded = false;
}

bool HistoryStore::fail(QString *error, const QString &what)
{
    // Takes SQLite's last message for the connection, so it has to be called before a ROLLBACK or
    // another statement replaces that.
    if (error)
        *error = u"%1: %2"_s.arg(what, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : u"no history open"_s);
    return false;
}

bool HistoryStore::exec(const char *sql, QString *error)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return false;
}

bool HistoryStore::Open(const QString &path, QString *error, QString *notice)
{
    Close();
    m_path = path;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = u"cannot create the folder %1"_s.arg(info.absolutePath());
        return false;
    }
    // At most two rounds: the first may set a damaged or foreign file aside, the second then makes
    // a new one in its place. A refusal in the second is an error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // SQLite normally gives back a handle even when opening fails, so the message is read from
        // it before Close frees it.
        if (rc != SQLITE_OK) {
            fail(error, u"cannot open the history %1"_s.arg(path));
            Close();
            return false;
        }
        // Another process may be writing; SQLite waits up to 5 seconds for its lock before it
        // answers busy.
        sqlite3_busy_timeout(m_db, 5000);
        bool foreign = false;
        QString why;
        if (createOrCheck(&why, &foreign))
            return true;
        // A reason that is not `foreign`, such as a newer layout or a locked file, leaves the file
        // where it is.
        if (!foreign || attempt > 0) {
            if (error)
                *error = u"history %1: %2"_s.arg(path, why);
            Close();
            return false;
        }
        // Not ours, or damaged: keep it under another name, start anew.
        Close();
        const QString aside = asideName(path);
        if (!QFile::rename(path, aside)) {
            if (error)
                *error = u"history %1 is damaged (%2) and cannot be renamed"_s.arg(path, why);
            return false;
        }
        // These companions belong to the old database: its -wal can hold committed changes not yet
        // in the main file. Left behind, they could be taken for the new file's own.
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            if (QFileInfo::exists(path + QLatin1StringView(suffix)))
                QFile::rename(path + QLatin1StringView(suffix), aside + QLatin1StringView(suffix));
        if (notice)
            *notice = u"Файл истории %1 поврежден или не является историей Kestrix (%2). Он переименован в %3, "
                      u"начата новая история."_s.arg(QDir::toNativeSeparators(path), why,
                                                     QDir::toNativeSeparators(aside));
    }
    return false;
}

bool HistoryStore::createOrCheck(QString *why, bool *foreign)
{
    // Read first, change nothing: another program's database stays as it was.
    qint64 appId = 0, version = 0, tables = 0;
    {
        // SQLite reads a file only when a statement needs it, so a file that is no database shows
        // up here and not at opening.
        Statement s(m_db, "SELECT (SELECT application_id FROM pragma_application_id), "
                          "(SELECT user_version FROM pragma_user_version), "
                          "(SELECT count(*) FROM sqlite_master)");
        const int rc = s.Ok() ? s.Step() : sqlite3_errcode(m_db);
        if (rc != SQLITE_ROW) {
            *foreign = isDamage(rc);
            *why = QString::fromUtf8(sqlite3_errstr(rc));
            return false;
        }
        appId = s.Int(0);
        version = s.Int(1);
        tables = s.Int(2);
    }
    // An id of 0 with no tables is a new, empty file and is accepted. An id of 0 with tables, or a
    // different id, marks another program's database.
    if (!(appId == 0 && tables == 0) && appId != kApplicationId) {
        *foreign = true;
        *why = u"another program's database"_s;
        return false;
    }
    if (appId == kApplicationId && version < kSchemaVersion) {
        // A test build's layout: kept aside, never read as this one.
        *foreign = true;
        *why = u"an older history layout (version %1)"_s.arg(version);
        return false;
    }
    // `foreign` stays false, so Open reports this and keeps the file in place for the newer
    // program.
    if (version > kSchemaVersion) {
        *why = u"written by a newer Kestrix (version %1)"_s.arg(version);
        return false;
    }
    {
        // WAL lets other connections read while one writes. The mode has to change outside a
        // transaction, so this comes before BEGIN.
        Statement wal(m_db, "PRAGMA journal_mode=WAL");
        if (!wal.Ok() || wal.Step() != SQLITE_ROW) {
            *foreign = isDamage(wal.Code()) || isDamage(sqlite3_errcode(m_db));
            *why = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
    }
    // Reads through a memory map: a curve touches a few pages of every snapshot.
    if (!exec("PRAGMA synchronous=NORMAL; PRAGMA mmap_size=1073741824; PRAGMA cache_size=-65536", why) || !exec("BEGIN IMMEDIATE", why))
        return false;
    // Run at every opening, in one transaction, so a new file gets its tables and its marks
    // together. Tables left without the application id would make the next opening take the file
    // for another program's.
    const QByteArray setup = QByteArray(kSchema) + "PRAGMA application_id=" + QByteArray::number(kApplicationId)
                             + ";PRAGMA user_version=" + QByteArray::number(kSchemaVersion) + ";";
    // The error code is read before ROLLBACK, which can replace it.
    if (!exec(setup.constData(), why)) {
        *foreign = isDamage(sqlite3_errcode(m_db));
        exec("ROLLBACK", nullptr);
        return false;
    }
    // The tables must read: a damaged file can still have a sound first page.
    int rc;
    {
        // Probed before COMMIT, so a damaged file is set aside without this setup committed to it.
        Statement probe(m_db, "SELECT (SELECT count(*) FROM world), (SELECT max(id) FROM text), "
                              "(SELECT max(id) FROM snapshot)");
        rc = probe.Ok() ? probe.Step() : sqlite3_errcode(m_db);
    }
    if (rc != SQLITE_ROW) {
        *foreign = isDamage(rc);
        *why = QString::fromUtf8(sqlite3_errstr(rc));
        exec("ROLLBACK", nullptr);
        return false;
    }
    return exec("COMMIT", why);
}

bool HistoryStore::loadDictionary(QString *error)
{
    // A text's id is its index in `m_texts`, so slot 0 holds the empty text and ids start at 1. A
    // cleared flag means the lists may not match the file and are built anew.
    if (!m_dictionaryLoaded) {
        m_ids = FlatIndex();
        m_texts.assign(1, QString());
        m_dictionaryLoaded = true;
    }
    // Only what another program added since the last look.
    Statement s(m_db, "SELECT id, value FROM text WHERE id >= ?1 ORDER BY id");
    // With ids 1 to 3 loaded the size is 4, so the query starts at id 4.
    s.Bind(1, qint64(m_texts.size()));
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        const qint64 id = s.Int(0);
        // An id that skips ahead would land at the wrong index and shift the names after it. The
        // cleared flag makes the next call start over.
        if (id != qint64(m_texts.size())) {
            m_dictionaryLoaded = false;
            if (error)
                *error = u"history %1: the name table has a gap at %2"_s.arg(m_path).arg(id);
            return false;
        }
        remember(s.Text(1));
    }
    if (rc != SQLITE_DONE) {
        m_dictionaryLoaded = false;
        return fail(error, u"history %1"_s.arg(m_path));
    }
    return true;
}

qint64 HistoryStore::textId(const QString &text, QString *error)
{
    // Gives 0 for an empty text and -1 on failure. The dictionary must be up to date and the write
    // transaction open, as in Record, or the next id may already be taken.
    if (text.isEmpty())
        return 0;
    const qsizetype known =
        m_ids.Find(TextHash(text), [&](qsizetype i) { return m_texts[size_t(i)] == text; });
    if (known >= 0)
        return known;
    // Prepared once and kept until Close, since one map can bring many new names.
    if (!m_insertText && sqlite3_prepare_v2(m_db, "INSERT INTO text(id, value) VALUES(?1, ?2)", -1, &m_insertText,
                                            nullptr) != SQLITE_OK) {
        fail(error, u"history %1"_s.arg(m_path));
        return -1;
    }
    // The id is chosen here and not by SQLite, so that it equals the index remember is about to
    // fill.
    const qint64 id = qint64(m_texts.size());
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_int64(m_insertText, 1, id);
    // SQLITE_STATIC saves a copy: `utf8` outlives the step, and both values are bound again before
    // the next one.
    sqlite3_bind_text(m_insertText, 2, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(m_insertText);
    sqlite3_reset(m_insertText);
    if (rc != SQLITE_DONE) {
        fail(error, u"history %1"_s.arg(m_path));
        return -1;
    }
    remember(text);
    return id;
}

void HistoryStore::remember(const QString &text)
{
    m_texts.push_back(text);
    const QString &kept = m_texts.back();
    m_ids.FindOrInsert(TextHash(kept), qsizetype(m_texts.size() - 1),
                       [&](qsizetype i) { return m_texts[size_t(i)] == kept; });
}

bool HistoryStore::textOf(qint64 id, QString &out, QString *error)
{
    if (id >= 0 && id < qint64(m_texts.size())) {
        out = m_texts[size_t(id)];
        return true;
    }
    // The id may belong to a name another program added since the last load, so the table is read
    // again before the id is called damage.
    if (!loadDictionary(error))
        return false;
    if (id < 0 || id >= qint64(m_texts.size())) {
        if (error)
            *error = u"history %1 is damaged: unknown name %2"_s.arg(m_path).arg(id);
        return false;
    }
    out = m_texts[size_t(id)];
    return true;
}

bool HistoryStore::fewTextOf(qint64 id, QString &out, QHash<qint64, QString> &cache, QString *error)
{
    // Spares a curve the loading of the whole name table. Names already in memory are used;
    // otherwise an id costs one query and then comes from `cache`, so an alliance kept over 200
    // snapshots is looked up once.
    if (m_dictionaryLoaded || (id >= 0 && id < qint64(m_texts.size())))
        return textOf(id, out, error);
    if (const auto it = cache.constFind(id); it != cache.cend()) {
        out = it.value();
        return true;
    }
    Statement s(m_db, "SELECT value FROM text WHERE id = ?1");
    s.Bind(1, id);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) {
        if (error)
            *error = u"history %1 is damaged: unknown name %2"_s.arg(m_path).arg(id);
        return false;
    }
    if (rc != SQLITE_ROW)
        return fail(error, u"history %1"_s.arg(m_path));
    out = s.Text(0);
    cache.insert(id, out);
    return true;
}

bool HistoryStore::worldId(const QString &world, bool create, qint64 &id, QString *error)
{
    Statement find(m_db, "SELECT id FROM world WHERE name = ?1");
    find.Bind(1, world);
    const int rc = find.Step();
    if (rc == SQLITE_ROW) {
        id = find.Int(0);
        return true;
    }
    if (rc != SQLITE_DONE)
        return fail(error, u"history %1"_s.arg(m_path));
    // A missing world is no error: without `create` the call succeeds with -1.
    id = -1;
    if (!create)
        return true;
    Statement add(m_db, "INSERT INTO world(name) VALUES(?1)");
    add.Bind(1, world);
    if (add.Step() != SQLITE_DONE)
        return fail(error, u"history %1"_s.arg(m_path));
    id = sqlite3_last_insert_rowid(m_db);
    return true;
}

RecordResult HistoryStore::Record(const QString &world, const CDateTime &time, const CQVMap &map, QString *error,
                                  qint64 *snapshotId)
{
    if (!m_db) {
        fail(error, u"history"_s);
        return RecordResult::Failed;
    }
    QString why;
    // The write lock is taken at the start, so no other process can add names, worlds or snapshots
    // between the reads below and the writes that rest on them.
    if (!exec("BEGIN IMMEDIATE", &why)) {
        if (error)
            *error = u"history %1: %2"_s.arg(m_path, why);
        return RecordResult::Failed;
    }
    // Passes `result` through, so a way out fits in one statement. fail has to come before it,
    // while SQLite's message is still there.
    auto rollback = [&](RecordResult result) {
        exec("ROLLBACK", nullptr);
        // The names this attempt added are gone with it.
        m_dictionaryLoaded = false;
        return result;
    };
    qint64 worldKey = -1;
    if (!worldId(world, true, worldKey, error) || !loadDictionary(error))
        return rollback(RecordResult::Failed);

    struct Context
    {
        HistoryStore *store;
        QString *error;
        bool failed = false;
    } context{this, error};
    // The callback can only give PackCell an id, so a failure is noted in the context and 0
    // returned in its place; the loop tests the note after each player and rolls back.
    auto cellText = [](const QString &text, void *c) -> qint64 {
        auto *ctx = static_cast<Context *>(c);
        const qint64 id = ctx->store->textId(text, ctx->error);
        ctx->failed |= id < 0;
        return std::max<qint64>(id, 0);
    };

    const auto &users = MapFields::Players(map);
    std::vector<StoredPlayer> players(users.size());
    for (size_t i = 0; i < users.size(); ++i) {
        const CQVUser &u = users[i];
        StoredPlayer &p = players[i];
        p.name = textId(MapFields::Name(u), error);
        p.alliance = textId(MapFields::Alliance(u), error);
        if (p.name < 0 || p.alliance < 0)
            return rollback(RecordResult::Failed);
        p.rating = MapFields::Rating(u);
        p.combat = MapFields::Combat(u);
        // Empty cells are left out and the rest close up: with cells 0 and 2 filled, they become
        // entries 0 and 1. The original places are not stored.
        for (int c = 0; c < MapFields::kCells; ++c)
            if (!MapFields::Cell(u, c).isEmpty())
                p.cells[p.cellCount++] = PackCell(MapFields::Cell(u, c), cellText, &context);
        if (context.failed)
            return rollback(RecordResult::Failed);
    }
    // Digest, pages and findSorted rest on name order. The stable sort keeps players of one name
    // in the map's order, so the same map gives the same digest and the same first record.
    std::stable_sort(players.begin(), players.end(),
                     [](const StoredPlayer &a, const StoredPlayer &b) { return a.name < b.name; });
    const QByteArray digest = contentDigest(players);

    Statement seen(m_db, "SELECT id FROM snapshot WHERE world = ?1 AND hash = ?2");
    seen.Bind(1, worldKey);
    seen.Bind(2, digest);
    const int seenRc = seen.Step();
    // Rolling back loses nothing here: a matching digest means the map used ids already in the
    // file.
    if (seenRc == SQLITE_ROW) {
        if (snapshotId)
            *snapshotId = seen.Int(0);
        return rollback(RecordResult::AlreadyStored);
    }
    if (seenRc != SQLITE_DONE) {
        fail(error, u"history %1"_s.arg(m_path));
        return rollback(RecordResult::Failed);
    }

    // The changes against the world's latest key snapshot, or a new key.
    qint64 base = -1;
    std::vector<StoredPlayer> basePlayers;
    std::vector<const StoredPlayer *> bases;
    {
        // A key with up to 30 deltas takes one more; at 31 a new key starts, so in a plain run of
        // recordings the keys are snapshots 1, 33 and 65. A world's first recording finds no row
        // and becomes a key.
        Statement key(m_db, "SELECT k.id, (SELECT count(*) FROM snapshot d WHERE d.base = k.id) FROM snapshot k "
                            "WHERE k.world = ?1 AND k.base IS NULL ORDER BY k.id DESC LIMIT 1");
        key.Bind(1, worldKey);
        const int keyRc = key.Step();
        if (keyRc == SQLITE_ROW && key.Int(1) < kDeltasPerKey)
            base = key.Int(0);
        else if (keyRc != SQLITE_ROW && keyRc != SQLITE_DONE) {
            fail(error, u"history %1"_s.arg(m_path));
            return rollback(RecordResult::Failed);
        }
    }
    if (base >= 0) {
        if (!loadPlayers(base, basePlayers, error))
            return rollback(RecordResult::Failed);
        // Runs parallel to `players`, null where the key lacks the name or the name repeats. For a
        // new key `bases` stays empty.
        bases.resize(players.size(), nullptr);
        for (size_t i = 0; i < players.size(); ++i)
            if (i == 0 || players[i].name != players[i - 1].name) // the first of a name only
                bases[i] = findSorted(basePlayers, players[i].name);
    }
    const std::vector<EncodedPage> pages = EncodePages(players, kPageSize, bases);

    qint32 alliances = 0;
    for (const CQVAlliance &a : MapFields::Alliances(map))
        alliances += MapFields::Name(a).isEmpty() ? 0 : 1;
    Statement snap(m_db, "INSERT INTO snapshot(world, time, players, alliances, hash, base) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    snap.Bind(1, worldKey);
    bindTime(snap, 2, time);
    snap.Bind(3, qint64(users.size()));
    snap.Bind(4, alliances);
    snap.Bind(5, digest);
    if (base >= 0)
        snap.Bind(6, base);
    else
        snap.BindNull(6);
    if (snap.Step() != SQLITE_DONE) {
        fail(error, u"history %1"_s.arg(m_path));
        return rollback(RecordResult::Failed);
    }
    // Read now, since the page inserts below change the last row id too.
    const qint64 newId = sqlite3_last_insert_rowid(m_db);
    Statement page(m_db, "INSERT INTO page(snapshot, first, players, data) VALUES(?1, ?2, ?3, ?4)");
    for (const EncodedPage &p : pages) {
        page.Bind(1, newId);
        page.Bind(2, p.firstName);
        page.Bind(3, p.players);
        page.Bind(4, CompressPage(p.raw));
        if (page.Step() != SQLITE_DONE) {
            fail(error, u"history %1"_s.arg(m_path));
            return rollback(RecordResult::Failed);
        }
        page.Reset();
    }
    // With this variable set, the process pauses for 60 seconds with the rows written and the
    // write lock held. If it ends here, the snapshot is gone, as nothing is committed yet.
    if (qEnvironmentVariableIsSet(kStallEnv)) {
        fputs("history: stalled before commit\n", stderr);
        fflush(stderr);
        QThread::sleep(60);
    }
    if (!exec("COMMIT", &why)) {
        if (error)
            *error = u"history %1: %2"_s.arg(m_path, why);
        return rollback(RecordResult::Failed);
    }
    if (snapshotId)
        *snapshotId = newId;
    return RecordResult::Added;
}

bool HistoryStore::Snapshots(const QString &world, std::vector<SnapshotInfo> &out, QString *error)
{
    // A NULL parameter switches the name filter off and lists all worlds. Snapshots without a time
    // come first in their world, as SQLite sorts NULL lowest.
    Statement s(m_db, "SELECT s.id, w.name, s.time, s.players, s.alliances FROM snapshot s "
                      "JOIN world w ON w.id = s.world WHERE ?1 IS NULL OR w.name = ?1 "
                      "ORDER BY w.name, s.time, s.id");
    if (world.isEmpty())
        s.BindNull(1);
    else
        s.Bind(1, world);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        out.push_back({s.Int(0), s.Text(1), timeFromSeconds(s, 2), qint32(s.Int(3)), qint32(s.Int(4))});
    return rc == SQLITE_DONE || fail(error, u"history %1"_s.arg(m_path));
}

bool HistoryStore::loadPlayers(qint64 id, std::vector<StoredPlayer> &out, QString *error)
{
    auto damaged = [&] {
        if (error)
            *error = u"history %1 is damaged: snapshot %2 does not read"_s.arg(m_path).arg(id);
        return false;
    };
    std::vector<StoredPlayer> basePlayers;
    {
        Statement snap(m_db, "SELECT base FROM snapshot WHERE id = ?1");
        snap.Bind(1, id);
        const int rc = snap.Step();
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? damaged() : fail(error, u"history %1"_s.arg(m_path));
        // A key snapshot has no base of its own: one level only.
        if (!snap.IsNull(0)) {
            const qint64 base = snap.Int(0);
            // The base is checked to be a key before loadPlayers calls itself, so a row that names
            // itself, or a chain of bases, is refused instead of followed without end.
            Statement baseOfBase(m_db, "SELECT base FROM snapshot WHERE id = ?1");
            baseOfBase.Bind(1, base);
            if (baseOfBase.Step() != SQLITE_ROW || !baseOfBase.IsNull(0) || !loadPlayers(base, basePlayers, error))
                return damaged();
        }
    }
    // Has to find the same record that Record gave EncodePages, hence findSorted at both ends. For
    // a key, `basePlayers` is empty and the lookup finds nothing.
    const BaseLookup lookup = [&](qint64 name) { return findSorted(basePlayers, name); };
    // Pages come in the order of their first name, so the players end up sorted by name id, as
    // findSorted needs when this snapshot serves as a base.
    Statement s(m_db, "SELECT data FROM page WHERE snapshot = ?1 ORDER BY first");
    s.Bind(1, id);
    QByteArray raw;
    int rc;
    out.clear();
    while ((rc = s.Step()) == SQLITE_ROW)
        if (!ExpandPage(s.Blob(0), raw) || !DecodePage(raw, out, lookup))
            return damaged();
    return rc == SQLITE_DONE || fail(error, u"history %1"_s.arg(m_path));
}

bool HistoryStore::LoadSnapshot(qint64 id, CQVMap &out, QString *error)
{
    std::vector<StoredPlayer> players;
    // A whole map needs many names, so the dictionary is loaded up front. If another process
    // stores newer names after this, textOf reads them in.
    if (!loadDictionary(error) || !loadPlayers(id, players, error))
        return false;
    // Built aside, so `out` keeps its old map if a step fails.
    CQVMap map;
    MapFields::ReservePlayers(map, players.size());
    QString cells[4];
    for (const StoredPlayer &p : players) {
        QString name, alliance;
        if (!textOf(p.name, name, error) || !textOf(p.alliance, alliance, error))
            return false;
        for (int c = 0; c < p.cellCount; ++c) {
            qint64 textIdOfCell = -1;
            // A cell either unpacks straight from its number or refers to a text, in which case
            // the id is 0 or more.
            cells[c] = UnpackCell(p.cells[c], &textIdOfCell);
            if (textIdOfCell >= 0 && !textOf(textIdOfCell, cells[c], error))
                return false;
        }
        // `cells` is reused from player to player; the count keeps texts left from the one before
        // out of this one.
        MapFields::AddPlayer(map, MapFields::MakePlayer(name, alliance, p.rating, p.combat, cells, p.cellCount));
    }
    MapFields::FinishMap(map);
    out = std::move(map);
    return true;
}

bool HistoryStore::PlayerCurve(const QString &world, const QString &name, std::vector<CurvePoint> &out,
                               QString *error)
{
    qint64 worldKey = -1;
    // A missing world and an unknown name both end in success with no points.
    if (!worldId(world, false, worldKey, error))
        return false;
    Statement find(m_db, "SELECT id FROM text WHERE value = ?1");
    find.Bind(1, name);
    const int found = find.Step();
    if (found != SQLITE_ROW)
        return found == SQLITE_DONE || fail(error, u"history %1"_s.arg(m_path));
    if (worldKey < 0)
        return true;
    const qint64 nameId = find.Int(0);
    // Each snapshot's page that would hold the name: the last one starting at or before it.
    Statement s(m_db, "SELECT s.time, s.base, (SELECT data FROM page p WHERE p.snapshot = s.id AND p.first <= ?2 "
                      "ORDER BY p.first DESC LIMIT 1) FROM snapshot s WHERE s.world = ?1 ORDER BY s.time, s.id");
    s.Bind(1, worldKey);
    s.Bind(2, nameId);
    Statement keyPage(m_db, "SELECT data FROM page WHERE snapshot = ?1 AND first <= ?2 ORDER BY first DESC LIMIT 1");
    QByteArray raw;
    QHash<qint64, QString> texts;
    // The player's record in each key snapshot, read once for all its deltas.
    QHash<qint64, std::optional<StoredPlayer>> keys;
    // Rows come by map time, which can differ from the order of recording, so a delta may come
    // before its key. The key's record is therefore fetched by its own query.
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        // NULL means the first page starts after this name, so the player is not in the snapshot.
        // With pages from 10 and 40, name 5 gives NULL and name 57 the page from 40.
        if (s.IsNull(2))
            continue;
        const StoredPlayer *base = nullptr;
        if (!s.IsNull(1)) {
            auto it = keys.find(s.Int(1));
            // A player absent from the key is kept as an empty optional, so the key is not
            // searched again for its other deltas.
            if (it == keys.end()) {
                std::optional<StoredPlayer> record;
                StoredPlayer keyRecord;
                keyPage.Bind(1, s.Int(1));
                keyPage.Bind(2, nameId);
                if (keyPage.Step() == SQLITE_ROW && ExpandPage(keyPage.Blob(0), raw)
                    && FindInPage(raw, nameId, keyRecord, nullptr))
                    record = keyRecord;
                keyPage.Reset();
                it = keys.insert(s.Int(1), record);
            }
            // Points into `keys` and is used only in this round, before another insert could move
            // it.
            base = it->has_value() ? &**it : nullptr;
        }
        StoredPlayer p;
        // `raw` is shared with the key lookup above, so this page has to be expanded after it.
        if (!ExpandPage(s.Blob(2), raw)) {
            if (error)
                *error = u"history %1 is damaged"_s.arg(m_path);
            return false;
        }
        // The page covers the name's range but need not hold the name; such a snapshot gives no
        // point.
        if (!FindInPage(raw, nameId, p, base))
            continue;
        CurvePoint point;
        point.time = timeFromSeconds(s, 0);
        point.rating = p.rating;
        point.combat = p.combat;
        if (!fewTextOf(p.alliance, point.alliance, texts, error))
            return false;
        for (int c = 0; c < p.cellCount; ++c) {
            qint64 textIdOfCell = -1;
            QString cell = UnpackCell(p.cells[c], &textIdOfCell);
            if (textIdOfCell >= 0 && !fewTextOf(textIdOfCell, cell, texts, error))
                return false;
            point.cells.append(cell);
        }
        out.push_back(std::move(point));
    }
    return rc == SQLITE_DONE || fail(error, u"history %1"_s.arg(m_path));
}

QString HistoryPath(const QString &override)
{
    // A given path wins, then the environment variable, then the application's data folder, which
    // Qt derives from the names set in the program.
    if (!override.isEmpty())
        return override;
    const QString env = qEnvironmentVariable("KESTRIX_HISTORY");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/history.sqlite"_s;
}


// Recording counts as on until it is switched off. Naming the settings outright makes the value
// independent of the calling program's own names.
bool HistoryRecordingEnabled() { return QSettings(u"Kestrix"_s, u"Kestrix"_s).value(u"History/Record"_s, true).toBool(); }

void SetHistoryRecordingEnabled(bool enabled)
{
    QSettings(u"Kestrix"_s, u"Kestrix"_s).setValue(u"History/Record"_s, enabled);
}

// Drops the folder and keeps the extension: maps/north.csv gives north.csv, and so does a
// north.csv in another folder.
QString WorldOfCsv(const QString &csvPath) { return QFileInfo(csvPath).fileName(); }

bool RecordInHistory(const QString &historyPath, const QString &world, const CDateTime &time, const CQVMap &map,
                     QString *message)
{
    // Switched off counts as success, and the history file is neither opened nor created.
    if (!HistoryRecordingEnabled())
        return true;
    HistoryStore store;
    QString error;
    // `message` also takes Open's notice, so it can hold text when the result is true; an error
    // replaces it. It must not be null.
    if (!store.Open(historyPath, &error, message)) {
        *message = error;
        return false;
    }
    // AlreadyStored counts as success, like Added.
    if (store.Record(world, time, map, &error) == RecordResult::Failed) {
        *message = error;
        return false;
    }
    return true;
}
