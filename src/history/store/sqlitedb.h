#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// A thin owner of one SQLite connection and its prepared statements: the
// history store speaks SQL through these and nothing else.

// A prepared statement that finalizes itself; values are always bound.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool Ok() const;
    void Bind(int i, qint64 v);
    void Bind(int i, const QString &v);
    void Bind(int i, const QByteArray &v);
    void BindNull(int i);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();
    qint64 Int(int col) const;
    bool IsNull(int col) const;
    QString Text(int col) const;
    QByteArray Blob(int col) const;
    int Code() const { return m_rc; }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = 0;
};

// True for the codes SQLite gives for a file that is not, or no longer, a sound database.
bool IsDamageCode(int rc);

class SqliteDb
{
public:
    SqliteDb() = default;
    ~SqliteDb() { Close(); }
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // `flags` as for sqlite3_open_v2; `uri` may be a file: URI.
    int Open(const QByteArray &uri, int flags);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    sqlite3 *Handle() const { return m_db; }

    // Runs statements that return no rows; false with the reason in `why`.
    bool Exec(const char *sql, QString *why);
    // The extended code and text of the latest failure on this connection.
    int LastCode() const;
    QString LastMessage() const;

    // How long a writer waits for another: an add of a million players takes
    // a while, and every add that starts must land.
    static constexpr int kBusyWaitMs = 15 * 60 * 1000;

    // Writes take the write lock at once (no reader turning writer midway);
    // reads never take it: in WAL mode they see the last commit and wait for no one.
    bool BeginWrite(QString *why);
    bool BeginRead(QString *why);
    bool Commit(QString *why);
    void Rollback();
    bool InTransaction() const;

    // "ok" or what PRAGMA quick_check found; an error code when it cannot run.
    int QuickCheck(QString *found);

private:
    sqlite3 *m_db = nullptr;
};

// Ends an open transaction unless committed: no early return leaves one open.
class TransactionGuard
{
public:
    explicit TransactionGuard(SqliteDb &db) : m_db(db) {}
    ~TransactionGuard()
    {
        if (m_db.InTransaction())
            m_db.Rollback();
    }
    TransactionGuard(const TransactionGuard &) = delete;
    TransactionGuard &operator=(const TransactionGuard &) = delete;

private:
    SqliteDb &m_db;
};
