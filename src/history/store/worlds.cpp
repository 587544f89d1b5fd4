// The worlds of the history: which world a map joins, listing, renaming,
// moving a snapshot.

#include "history/store/historystore.h"

#include "history/store/storeparts.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace HistoryParts;

// The sample of a snapshot's names; made from its players for a snapshot
// recorded before samples were kept, and then kept when writing.
bool HistoryStore::sketchOfSnapshot(qint64 snapshot, NameSketch &out, QString *error)
{
    {
        Statement s(m_db.Handle(), "SELECT sketch FROM snapshot WHERE id = ?1");
        s.Bind(1, snapshot);
        if (s.Step() != SQLITE_ROW)
            return fail(error);
        // A null sample, or one that Decode rejects, falls through to being rebuilt from the
        // players.
        if (!s.IsNull(0) && NameSketch::Decode(s.Blob(0), out))
            return true;
    }
    std::vector<StoredPlayer> players;
    QString why;
    // The players carry name ids only, so the texts have to be caught up before textOf can resolve
    // them.
    if (!m_texts.CatchUp(m_db, &why))
        return failWith(error, why);
    // Cleared first, so that a mark left by an earlier load is not taken for the outcome of this
    // one.
    m_unreadable = -1;
    if (!loadPlayers(snapshot, players, error)) {
        // A latest snapshot that does not read shares no names: no map joins it.
        if (m_unreadable < 0 || IsDamageCode(m_failCode))
            return false;
        out = NameSketch();
        return true;
    }
    std::vector<QString> names(players.size());
    for (size_t i = 0; i < players.size(); ++i)
        if (!textOf(players[i].name, names[i], error))
            return false;
    out = NameSketch::Of(qint64(players.size()), names);
    // In these cases the sample is still returned but not stored, and the next call builds it
    // again.
    if (m_readOnly || m_version < 3 || !m_db.InTransaction())
        return true;
    Statement keep(m_db.Handle(), "UPDATE snapshot SET sketch = ?2 WHERE id = ?1");
    keep.Bind(1, snapshot);
    keep.Bind(2, out.Encode());
    return keep.Step() == SQLITE_DONE || fail(error);
}

// The world whose latest snapshot shares the most names with the map, at
// least half of the smaller of the two; -1 when none does.
bool HistoryStore::joinedWorld(const NameSketch &sketch, qint64 &id, QString &name, QString *error)
{
    // The worlds are walked in id order, each judged by its latest snapshot alone; of two with the
    // same time the higher id counts. On failure id and name may already hold a candidate from
    // earlier in the walk, so callers must not use them then.
    id = -1;
    Statement worlds(m_db.Handle(), "SELECT w.id, w.name, (SELECT s.id FROM snapshot s WHERE s.world = w.id "
                                    "ORDER BY s.time DESC, s.id DESC LIMIT 1) FROM world w ORDER BY w.id");
    qint64 best = 0;
    int rc;
    while ((rc = worlds.Step()) == SQLITE_ROW) {
        // A world without snapshots has nothing to compare.
        if (worlds.IsNull(2))
            continue;
        NameSketch latest;
        if (!sketchOfSnapshot(worlds.Int(2), latest, error))
            return false;
        const qint64 shared = NameSketch::Shared(sketch, latest);
        // With 100 names in the map and 300 in the snapshot, 50 shared names are enough and 49 are
        // not. A share of zero does not join, even where an empty side makes the half zero as
        // well. The strict comparison with best leaves a tie to the world with the lower id.
        if (shared > 0 && shared * 2 >= std::min(sketch.players, latest.players) && shared > best) {
            best = shared;
            id = worlds.Int(0);
            name = worlds.Text(1);
        }
    }
    return rc == SQLITE_DONE || fail(error);
}

// `label`, or "label (2)" and on when a world of that name exists.
bool HistoryStore::freeWorldName(const QString &label, QString &name, QString *error)
{
    name = label;
    for (int n = 2;; ++n) {
        bool exists = false;
        if (!HasWorld(name, exists, error))
            return false;
        if (!exists)
            return true;
        // Built from the label each time, not from the last try: when "label" and "label (2)" are
        // taken, the next is "label (3)".
        name = u"%1 (%2)"_s.arg(label).arg(n);
    }
}

bool HistoryStore::chooseWorld(const WorldChoice &choice, const NameSketch &sketch, qint64 &id, QString &name,
                               QString *error)
{
    // When joining finds no match, the map gets a world of its own: the suggested name is made
    // free first, so the map does not slip into an unrelated world that happens to bear it.
    // Without joining, the name is taken literally and an existing world of that name is used.
    if (choice.join) {
        if (!joinedWorld(sketch, id, name, error))
            return false;
        if (id >= 0)
            return true;
        if (!freeWorldName(choice.name, name, error))
            return false;
    } else {
        name = choice.name;
    }
    return worldId(name, true, id, error);
}

bool HistoryStore::HasWorld(const QString &world, bool &exists, QString *error)
{
    // With false, worldId leaves a missing world's id negative and does not count it as an error.
    qint64 id = -1;
    if (!worldId(world, false, id, error))
        return false;
    exists = id >= 0;
    return true;
}

bool HistoryStore::WorldFor(const CQVMap &map, QString &world, QString *error)
{
    QString why;
    if (!m_db.BeginRead(&why))
        return failWith(error, why);
    // One read transaction spans the walk, so the worlds and their samples come from the same
    // state of the database.
    TransactionGuard read(m_db);
    qint64 id = -1;
    world.clear();
    // A map that matches no world is a success with an empty world name.
    return joinedWorld(SketchOfMap(map), id, world, error);
}

bool HistoryStore::Worlds(std::vector<WorldInfo> &out, QString *error)
{
    // The left join keeps worlds without snapshots. Counting s.id gives 0 for them, where count(*)
    // would give 1; their earliest and latest times are null.
    Statement s(m_db.Handle(), "SELECT w.id, w.name, count(s.id), min(s.time), max(s.time) FROM world w "
                               "LEFT JOIN snapshot s ON s.world = w.id GROUP BY w.id ORDER BY w.name");
    int rc;
    out.clear();
    while ((rc = s.Step()) == SQLITE_ROW)
        out.push_back({s.Int(0), s.Text(1), qint32(s.Int(2)), TimeAt(s, 3), TimeAt(s, 4)});
    if (rc == SQLITE_DONE)
        return true;
    // The call reports failure whatever the recovery achieves, and out keeps the rows read before
    // the error.
    fail(error);
    recoverFromDamage(error);
    return false;
}

bool HistoryStore::RenameWorld(const QString &from, const QString &to, QString *error)
{
    QString why;
    if (m_readOnly)
        return failWith(error, u"read-only: nothing changed"_s);
    if (to.isEmpty())
        return failWith(error, u"a world needs a name"_s);
    // Both names are looked up inside the write transaction, so no other connection can take the
    // new name between the check and the update.
    if (!m_db.BeginWrite(&why))
        return failWith(error, why);
    TransactionGuard guard(m_db);
    qint64 id = -1, taken = -1;
    if (!worldId(from, false, id, error) || !worldId(to, false, taken, error))
        return false;
    if (id < 0)
        return failWith(error, u"no world %1"_s.arg(from));
    // A world found under the new name may be the renamed one itself; renaming to the same name
    // goes through.
    if (taken >= 0 && taken != id)
        return failWith(error, u"a world %1 exists already; move its snapshots instead"_s.arg(to));
    Statement rename(m_db.Handle(), "UPDATE world SET name = ?2 WHERE id = ?1");
    rename.Bind(1, id);
    rename.Bind(2, to);
    if (rename.Step() != SQLITE_DONE)
        return fail(error);
    return m_db.Commit(&why) || failWith(error, why);
}

bool HistoryStore::MoveSnapshot(qint64 snapshot, const QString &world, QString *error)
{
    QString why;
    if (m_readOnly)
        return failWith(error, u"read-only: nothing changed"_s);
    if (world.isEmpty())
        return failWith(error, u"a world needs a name"_s);
    if (!m_db.BeginWrite(&why))
        return failWith(error, why);
    TransactionGuard guard(m_db);
    Statement find(m_db.Handle(), "SELECT world FROM snapshot WHERE id = ?1");
    find.Bind(1, snapshot);
    const int rc = find.Step();
    // SQLITE_DONE means the query ran and found no such snapshot; other codes are database errors.
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? failWith(error, u"no snapshot %1"_s.arg(snapshot)) : fail(error);
    const qint64 from = find.Int(0);
    qint64 to = -1;
    // A target world that does not exist is created here, in the same transaction as the move, so
    // a move that fails later does not commit it.
    if (!worldId(world, true, to, error))
        return false;
    Statement move(m_db.Handle(), "UPDATE snapshot SET world = ?2 WHERE id = ?1");
    move.Bind(1, snapshot);
    move.Bind(2, to);
    if (move.Step() != SQLITE_DONE) {
        // The low byte is the primary result code: an extended code such as 2067, a unique
        // constraint, becomes 19, SQLITE_CONSTRAINT.
        if ((m_db.LastCode() & 0xff) == SQLITE_CONSTRAINT)
            return failWith(error, u"the world %1 holds the same map already"_s.arg(world));
        return fail(error);
    }
    // Snapshots stay based on the ones they were recorded against, whatever their world.
    Statement tidy(m_db.Handle(), "DELETE FROM world WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM snapshot WHERE world = ?1)");
    // The old world goes once its last snapshot has left. After a move into the same world the
    // snapshot is still found there, and the world stays.
    tidy.Bind(1, from);
    if (tidy.Step() != SQLITE_DONE)
        return fail(error);
    return m_db.Commit(&why) || failWith(error, why);
}
