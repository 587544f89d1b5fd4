#pragma once

#include "model/datetime.h"
#include "model/map.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One recorded map.
struct SnapshotInfo
{
    qint64 id = 0;
    QString world;
    CDateTime time;
    qint32 players = 0;
    qint32 alliances = 0;
};

// A player in one snapshot of its world.
struct CurvePoint
{
    CDateTime time;
    qint32 rating = 0;
    double combat = 0.0;
    QString alliance;
    QStringList cells;
};

enum class RecordResult { Added, AlreadyStored, Failed };

// The local history of maps: a SQLite database (write-ahead log, one
// transaction per snapshot, busy timeout for a second program at once).
// One object per thread; every call reports failures through `error`.
class HistoryStore
{
public:
    HistoryStore() = default;
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Opens or creates the history at `path`. A file there that is not a
    // history (damaged, or another program's) is renamed aside and a new
    // history started; `notice` then says so (the caller shows it once).
    // False when the file can be neither used nor set aside.
    bool Open(const QString &path, QString *error, QString *notice = nullptr);
    bool IsOpen() const { return m_db != nullptr; }
    void Close();
    const QString &Path() const { return m_path; }

    // Records `map` as a snapshot of `world` at `time`. The same content in
    // the same world is stored once; `snapshotId` receives the snapshot
    // that holds it (new or earlier).
    RecordResult Record(const QString &world, const CDateTime &time, const CQVMap &map, QString *error,
                        qint64 *snapshotId = nullptr);

    // Snapshots, oldest first; an empty world means every world.
    bool Snapshots(const QString &world, std::vector<SnapshotInfo> &out, QString *error);
    // The stored players of one snapshot (no cell infos), with alliance and cell tables.
    bool LoadSnapshot(qint64 id, CQVMap &out, QString *error);
    // The first player of that name in every snapshot of the world that holds it, oldest first.
    bool PlayerCurve(const QString &world, const QString &name, std::vector<CurvePoint> &out, QString *error);

    // Test aid: the recorder stops before its commit and waits to be killed.
    static constexpr const char *kStallEnv = "KESTRIX_HISTORY_STALL_BEFORE_COMMIT";

private:
    bool exec(const char *sql, QString *error);
    bool fail(QString *error, const QString &what);
    bool createOrCheck(QString *error, bool *foreign);
    bool loadDictionary(QString *error);
    qint64 textId(const QString &text, QString *error);
    // Adds a name to the dictionary as read so far, at the next id.
    void remember(const QString &text);
    bool textOf(qint64 id, QString &out, QString *error);
    // The same for a few texts: read one by one while the dictionary is not
    // loaded (a curve needs a handful of a world's hundred thousand names).
    bool fewTextOf(qint64 id, QString &out, QHash<qint64, QString> &cache, QString *error);
    // The players of a snapshot, sorted by name id, its base applied.
    bool loadPlayers(qint64 id, std::vector<struct StoredPlayer> &out, QString *error);
    bool worldId(const QString &world, bool create, qint64 &id, QString *error);


    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insertText = nullptr; // prepared once: a new map brings thousands of names
    QString m_path;
    // The dictionary as far as this connection has read it.
    FlatIndex m_ids;              // positions in m_texts, by TextHash
    std::vector<QString> m_texts; // by id; [0] = ""
    bool m_dictionaryLoaded = false;
};

// Where the history lives: `override` when given, else the environment
// variable KESTRIX_HISTORY, else history.sqlite in the user's data folder.
QString HistoryPath(const QString &override = QString());
// The recording switch of the preferences (on unless switched off).
bool HistoryRecordingEnabled();
void SetHistoryRecordingEnabled(bool enabled);
// The world of a map taken in from a CSV file: the file's name.
QString WorldOfCsv(const QString &csvPath);

// One call for the programs: records the map unless recording is switched
// off. Returns false with `message` set when it failed; `message` may also
// carry a notice (a damaged history set aside) when it succeeded.
bool RecordInHistory(const QString &historyPath, const QString &world, const CDateTime &time, const CQVMap &map,
                     QString *message);
