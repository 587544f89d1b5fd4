#pragma once

#include "history/historytypes.h"
#include "history/store/historyfile.h"
#include "history/store/namesketch.h"
#include "history/store/snapshotcodec.h"
#include "history/store/sqlitedb.h"
#include "history/store/textdictionary.h"
#include "model/map.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>


// The local history of maps: a SQLite database in WAL mode. Readers never
// take the write lock and never wait for a writer; writers wait for each
// other as long as an add takes. One object per thread; every call reports
// failures through `error`. A file found damaged on the way (not a database,
// or failing SQLite's quick check) is set aside, never deleted, and a new
// history begun; TakeNotice() then says so once.
class HistoryStore
{
public:
    HistoryStore() = default;
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Opens or creates the history at `path`; only for reading where the
    // file or its folder cannot be written. A file there that is not a
    // history (damaged, or another program's) is renamed aside, when no
    // other program holds it, and a new history started; `notice` then says
    // so (the caller shows it once). False when the file can be neither
    // used nor set aside.
    bool Open(const QString &path, QString *error, QString *notice = nullptr);
    bool IsOpen() const { return m_db.IsOpen(); }
    bool IsReadOnly() const { return m_readOnly; }
    void Close();
    const QString &Path() const { return m_path; }
    // What happened to the file since the last call (a damaged one set aside), or empty.
    QString TakeNotice();
    // Readers without write access: true when the last read should be done
    // again, the history opened anew for it. Such a reader meets passing
    // states of a writer's connection (SQLite then calls the file read-only
    // or busy), and a read of the file as unchanging may overlap a writer.
    // Gives up after a while; a reader never waits for a writer to finish.
    bool ReadAgain();

    // Records `map` as a snapshot at `time`. The same content in the same
    // world is stored once; `snapshotId` receives the snapshot that holds it
    // (new or earlier), `recordedWorld` its world.
    RecordResult Record(const WorldChoice &world, const OleDateTime &time, const CQVMap &map, QString *error,
                        qint64 *snapshotId = nullptr, QString *recordedWorld = nullptr);
    RecordResult Record(const QString &world, const OleDateTime &time, const CQVMap &map, QString *error,
                        qint64 *snapshotId = nullptr)
    {
        return Record(WorldChoice::Named(world), time, map, error, snapshotId);
    }

    // Snapshots, oldest first; an empty world means every world.
    bool Snapshots(const QString &world, std::vector<SnapshotInfo> &out, QString *error);
    // The stored players of one snapshot (no cell infos), with alliance and cell tables.
    bool LoadSnapshot(qint64 id, CQVMap &out, QString *error);
    // The snapshots of a world (empty: every world) that do not read: found
    // damaged by a recording, or based on one that is. Kept for recovery.
    bool UnreadableSnapshots(const QString &world, std::vector<qint64> &out, QString *error);
    // The first player of that name in every snapshot of the world that holds
    // it, oldest first. A snapshot whose page does not read is left out, and
    // the notice names its day.
    bool PlayerCurve(const QString &world, const QString &name, std::vector<CurvePoint> &out, QString *error);

    // The worlds by name, with their snapshot counts and first and last map times.
    bool Worlds(std::vector<WorldInfo> &out, QString *error);
    bool HasWorld(const QString &world, bool &exists, QString *error);
    // The world `map` would join now; empty when it would start a new one.
    bool WorldFor(const CQVMap &map, QString &world, QString *error);
    // Renames a world; refused when `to` is taken.
    bool RenameWorld(const QString &from, const QString &to, QString *error);
    // Moves a snapshot to `world` (made when new); a world left empty goes.
    bool MoveSnapshot(qint64 snapshot, const QString &world, QString *error);

    // Called by a recording just before its commit: tests stall there, and
    // kestrix-cli stops letting Ctrl+C end the run from there on.
    static void SetBeforeCommitHook(void (*hook)());

private:
    friend class IntelReader; // reads a range of snapshots straight from the pages
    struct Draft;
    // Open without the open lock: the caller holds it.
    bool openLocked(const QString &path, QString *error, QString *notice);
    bool openOnce(QString *error, bool *damaged, QString *why);
    bool checkLayout(QString *why, bool *damaged, qint64 *version, qint64 *tables);
    bool checkSchema(QString *why, bool *damaged);
    bool setUp(qint64 version, QString *why);
    bool probeTables(QString *why);
    bool isDamagedNow(QString *why);
    bool setAside(const QString &why, QString *error);
    bool recoverFromDamage(QString *error);
    bool setAsideAndReopen(const QString &why, QString *error);
    bool checkWholeFile(QString *error);
    QString describeSnapshot(qint64 id);
    bool markUnreadable(qint64 base, QString *error);
    bool fail(QString *error, const QString &what = QString());
    bool failWith(QString *error, const QString &why);
    RecordResult recordLocked(const WorldChoice &choice, const OleDateTime &time, const Draft &draft,
                              QString *error, qint64 *snapshotId, QString *recordedWorld);
    bool storedPlayers(const CQVMap &map, TextDictionary::Pending &added, std::vector<StoredPlayer> &out,
                       QString *error);
    bool chooseWorld(const WorldChoice &choice, const NameSketch &sketch, qint64 &id, QString &name,
                     QString *error);
    bool joinedWorld(const NameSketch &sketch, qint64 &id, QString &name, QString *error);
    bool sketchOfSnapshot(qint64 snapshot, NameSketch &out, QString *error);
    bool freeWorldName(const QString &label, QString &name, QString *error);
    bool writeSnapshot(qint64 world, const Draft &draft, const OleDateTime &time,
                       const std::vector<StoredPlayer> &players, const QByteArray &digest, qint64 &id, QString *error);
    bool chooseBase(qint64 world, qint64 &base, QString *error);
    bool textOf(qint64 id, QString &out, QString *error);
    bool loadPlayers(qint64 id, std::vector<StoredPlayer> &out, QString *error, int depth = 0);
    bool worldId(const QString &world, bool create, qint64 &id, QString *error);
    bool curvePoint(const Statement &row, qint64 nameId, QHash<qint64, std::optional<StoredPlayer>> &bases,
                    QHash<qint64, QString> &texts, QSet<qint64> &unreadable, std::vector<CurvePoint> &out,
                    QString *error);

    SqliteDb m_db;
    TextDictionary m_texts;
    QString m_path;
    FileIdentity m_identity; // the file opened, to tell it from one put there since
    bool m_readOnly = false;
    qint64 m_version = 0;
    int m_failCode = 0; // SQLite's code of the latest failure
    qint64 m_unreadable = -1; // the snapshot whose stored data did not read last
    bool m_checked = false;   // the whole file checked since opened
    bool m_unchanging = false; // read-only, opened as a file no one writes
    HistoryStamp m_stamp;      // the file as it was before opening
    int m_readAgain = 0;
    QString m_notice;
};

// A map without one named player (an empty or blank export) says nothing
// of any world: recorded, it would start a new world each time it is taken
// in. `NothingToRecordMessage` is what the programs say instead.
bool NothingToRecord(const CQVMap &map);
QString NothingToRecordMessage();

// One call for the programs: records the map unless recording is switched
// off or it has nothing to record (then true with `message` saying so). Returns false with `message` set when it failed; `message` may also
// carry a notice (a damaged history set aside) when it succeeded.
bool RecordInHistory(const QString &historyPath, const WorldChoice &world, const OleDateTime &time, const CQVMap &map,
                     QString *message, QString *recordedWorld = nullptr);
