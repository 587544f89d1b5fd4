// Recording a map: the part of the history store that writes.

#include "history/store/historystore.h"

#include "history/mapfields.h"
#include "history/store/storeparts.h"

#include <QCryptographicHash>

#include <sqlite3.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace HistoryParts;

namespace {

// A snapshot is stored whole (a key snapshot) or as the changes against the
// previous snapshot of its world; every so many a new key starts.
constexpr int kKeyEvery = 8;
constexpr int kPagePlayers = 512;

void (*beforeCommitHook)() = nullptr;

// The content of a map, whatever its stored form: the same export gives the same digest.
QByteArray contentDigest(const std::vector<StoredPlayer> &sorted)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block;
    for (const StoredPlayer &p : sorted) {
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

} // namespace

NameSketch HistoryParts::SketchOfMap(const CQVMap &map)
{
    const auto &users = MapFields::Players(map);
    NameSketch sketch;
    sketch.Start(qint64(users.size()));
    for (size_t i = 0; i < users.size(); ++i)
        sketch.Add(MapFields::Name(users[i]));
    sketch.Finish();
    return sketch;
}

// What is known of a map before the write lock is taken.
struct HistoryStore::Draft
{
    const CQVMap &map;
    NameSketch sketch;
    qint32 alliances = 0;
};

void HistoryStore::SetBeforeCommitHook(void (*hook)()) { beforeCommitHook = hook; }

RecordResult HistoryStore::Record(const WorldChoice &world, const OleDateTime &time, const CQVMap &map,
                                  QString *error, qint64 *snapshotId, QString *recordedWorld)
{
    if (!m_db.IsOpen()) {
        fail(error);
        return RecordResult::Failed;
    }
    if (m_readOnly) {
        if (error)
            *error = u"history %1 is read-only: the map is not recorded"_s.arg(m_path);
        return RecordResult::Failed;
    }
    // A snapshot is found by its time: one that names no date (a hostile
    // document's, or a garbled request's) would be stored as none.
    if (int fields[6]; !time.GetFields(fields)) {
        if (error)
            *error = u"history %1: the map time is not a date: the map is not recorded"_s.arg(m_path);
        return RecordResult::Failed;
    }
    // What needs no lock is done before taking it, so that other writers
    // wait less: the name sample, and the names recorded so far (a million
    // of them in a big world); under the lock only the latest are read.
    Draft draft{map, SketchOfMap(map), 0};
    for (const CQVAlliance &a : MapFields::Alliances(map))
        draft.alliances += MapFields::Name(a).isEmpty() ? 0 : 1;
    if (!checkWholeFile(error))
        return RecordResult::Failed;
    m_texts.CatchUp(m_db, nullptr); // a failure shows again under the lock
    // Once more into a new history when this one turns out damaged.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const RecordResult result = recordLocked(world, time, draft, error, snapshotId, recordedWorld);
        if (result != RecordResult::Failed || !recoverFromDamage(error))
            return result;
    }
    return RecordResult::Failed;
}

RecordResult HistoryStore::recordLocked(const WorldChoice &choice, const OleDateTime &time, const Draft &draft,
                                        QString *error, qint64 *snapshotId, QString *recordedWorld)
{
    QString why;
    if (!m_db.BeginWrite(&why)) {
        failWith(error, why);
        return RecordResult::Failed;
    }
    TransactionGuard guard(m_db);
    if (!m_texts.CatchUp(m_db, &why)) {
        failWith(error, why);
        return RecordResult::Failed;
    }
    TextDictionary::Pending added(m_texts);
    std::vector<StoredPlayer> players;
    qint64 worldKey = -1;
    QString worldName;
    if (!chooseWorld(choice, draft.sketch, worldKey, worldName, error)
        || !storedPlayers(draft.map, added, players, error))
        return RecordResult::Failed;
    const QByteArray digest = contentDigest(players);
    Statement seen(m_db.Handle(), "SELECT id FROM snapshot WHERE world = ?1 AND hash = ?2");
    seen.Bind(1, worldKey);
    seen.Bind(2, digest);
    const int seenRc = seen.Step();
    if (seenRc != SQLITE_ROW && seenRc != SQLITE_DONE) {
        fail(error);
        return RecordResult::Failed;
    }
    if (recordedWorld)
        *recordedWorld = worldName;
    if (seenRc == SQLITE_ROW) {
        if (snapshotId)
            *snapshotId = seen.Int(0);
        return RecordResult::AlreadyStored;
    }
    qint64 newId = -1;
    if (!writeSnapshot(worldKey, draft, time, players, digest, newId, error))
        return RecordResult::Failed;
    if (beforeCommitHook)
        beforeCommitHook();
    if (!m_db.Commit(&why)) {
        failWith(error, why);
        return RecordResult::Failed;
    }
    added.Committed();
    if (snapshotId)
        *snapshotId = newId;
    return RecordResult::Added;
}

// The map's players with their texts as dictionary ids, sorted by name id.
bool HistoryStore::storedPlayers(const CQVMap &map, TextDictionary::Pending &added, std::vector<StoredPlayer> &out,
                                 QString *error)
{
    struct Context
    {
        HistoryStore *store;
        TextDictionary::Pending &added;
        QString why;
        bool failed = false;
    } context{this, added, {}};
    auto textId = [](const QString &text, void *c) -> qint64 {
        auto *ctx = static_cast<Context *>(c);
        const qint64 id = ctx->added.Id(ctx->store->m_db, text, &ctx->why);
        ctx->failed |= id < 0;
        return std::max<qint64>(id, 0);
    };
    const auto &users = MapFields::Players(map);
    out.assign(users.size(), StoredPlayer());
    for (size_t i = 0; i < users.size() && !context.failed; ++i) {
        const CQVUser &u = users[i];
        StoredPlayer &p = out[i];
        p.name = textId(MapFields::Name(u), &context);
        p.alliance = textId(MapFields::Alliance(u), &context);
        p.rating = MapFields::Rating(u);
        p.combat = MapFields::Combat(u);
        for (int c = 0; c < MapFields::kCells; ++c)
            if (!MapFields::Cell(u, c).isEmpty())
                p.cells[p.cellCount++] = EncodeSnapshotCell(MapFields::Cell(u, c), textId, &context);
    }
    if (context.failed)
        return fail(error, context.why);
    std::stable_sort(out.begin(), out.end(), [](const StoredPlayer &a, const StoredPlayer &b) { return a.name < b.name; });
    return true;
}

// The changes against the world's latest snapshot, or a new key when that
// one ends a chain of kKeyEvery: a chain keeps every snapshot as small as a
// day's changes, its length bounds what a read has to unfold. A chain with
// a snapshot that does not read ends there too: a new key.
bool HistoryStore::chooseBase(qint64 world, qint64 &base, QString *error)
{
    base = -1;
    Statement latest(m_db.Handle(), "SELECT id FROM snapshot WHERE world = ?1 ORDER BY id DESC LIMIT 1");
    latest.Bind(1, world);
    const int rc = latest.Step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE || fail(error);
    Statement up(m_db.Handle(), "SELECT base, length(hash) > ?2 FROM snapshot WHERE id = ?1");
    qint64 at = latest.Int(0);
    for (int depth = 1; depth <= kKeyEvery; ++depth) {
        up.Bind(1, at);
        up.Bind(2, qint64(kDigestBytes));
        const int step = up.Step();
        if (step != SQLITE_ROW)
            return step == SQLITE_DONE || fail(error); // a base that is gone: a new key
        if (up.Int(1) != 0)
            return true;
        if (up.IsNull(0)) {
            if (depth < kKeyEvery)
                base = latest.Int(0);
            return true;
        }
        at = up.Int(0);
        up.Reset();
    }
    return true; // a full chain: a new key
}

// A base that did not read: it and the snapshot whose data failed are
// marked, kept for recovery, and the map is stored whole. Damage of the
// file itself is left to the check that sets the file aside.
bool HistoryStore::markUnreadable(qint64 base, QString *error)
{
    if (IsDamageCode(m_failCode) || m_unreadable < 0)
        return false;
    const QString what = describeSnapshot(m_unreadable);
    Statement read(m_db.Handle(), "SELECT hash FROM snapshot WHERE id = ?1");
    Statement mark(m_db.Handle(), "UPDATE snapshot SET hash = ?2 WHERE id = ?1");
    for (const qint64 id : {m_unreadable, base}) {
        read.Bind(1, id);
        const int rc = read.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return fail(error);
        const QByteArray hash = rc == SQLITE_ROW ? read.Blob(0) : QByteArray();
        read.Reset();
        if (rc == SQLITE_DONE || hash.size() > kDigestBytes)
            continue;
        mark.Bind(1, id);
        mark.Bind(2, QByteArray(kUnreadableMark) + hash);
        if (mark.Step() != SQLITE_DONE)
            return fail(error);
        mark.Reset();
    }
    m_notice = u"%1 does not read: its stored data is damaged. It is kept as it is; this map is stored whole."_s.arg(
        what);
    return true;
}

bool HistoryStore::writeSnapshot(qint64 world, const Draft &draft, const OleDateTime &time,
                                 const std::vector<StoredPlayer> &players, const QByteArray &digest, qint64 &id,
                                 QString *error)
{
    qint64 base = -1;
    std::vector<StoredPlayer> basePlayers;
    std::vector<const StoredPlayer *> bases;
    if (!chooseBase(world, base, error))
        return false;
    m_unreadable = -1;
    if (base >= 0 && !loadPlayers(base, basePlayers, error)) {
        if (!markUnreadable(base, error))
            return false;
        base = -1;
        basePlayers.clear();
    }
    if (base >= 0) {
        // Both sorted by name: one walk pairs each name's first record with the base's.
        bases.resize(players.size(), nullptr);
        SortedCursor cursor(basePlayers);
        for (size_t i = 0; i < players.size(); ++i)
            if (i == 0 || players[i].name != players[i - 1].name)
                bases[i] = cursor.Find(players[i].name);
    }
    const std::vector<EncodedPage> pages = EncodePages(players, kPagePlayers, bases);
    Statement snap(m_db.Handle(), "INSERT INTO snapshot(world, time, players, alliances, hash, base, sketch) "
                                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    snap.Bind(1, world);
    BindTime(snap, 2, time);
    snap.Bind(3, qint64(players.size()));
    snap.Bind(4, draft.alliances);
    snap.Bind(5, digest);
    if (base >= 0)
        snap.Bind(6, base);
    else
        snap.BindNull(6);
    snap.Bind(7, draft.sketch.Encode());
    if (snap.Step() != SQLITE_DONE)
        return fail(error);
    id = sqlite3_last_insert_rowid(m_db.Handle());
    Statement page(m_db.Handle(), "INSERT INTO page(snapshot, first, players, data) VALUES(?1, ?2, ?3, ?4)");
    for (const EncodedPage &p : pages) {
        page.Bind(1, id);
        page.Bind(2, p.firstName);
        page.Bind(3, p.players);
        page.Bind(4, CompressPage(p.raw));
        if (page.Step() != SQLITE_DONE)
            return fail(error);
        page.Reset();
    }
    return true;
}
