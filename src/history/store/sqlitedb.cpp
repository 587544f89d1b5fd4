/*
 * Wraps SQLite's C calls so that SQL goes in through bound parameters and results come back as Qt
 * values. A Statement is prepared in its constructor, then bound, stepped, read column by column
 * and reset before it is bound again; a failed prepare surfaces at the first Step. Failures travel
 * as SQLite result codes or as a bool with a reason text, not as exceptions.
 */
#include "history/store/sqlitedb.h"

#include <QStringList>
#include <QThread>

#include <sqlite3.h>

Statement::Statement(sqlite3 *db, const char *sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }

Statement::~Statement() { sqlite3_finalize(m_stmt); }

bool Statement::Ok() const { return m_stmt != nullptr; }

void Statement::Bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }

void Statement::Bind(int i, const QString &v)
{
    const QByteArray utf8 = v.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone when this
    // method returns.
    sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::Bind(int i, const QByteArray &v)
{
    sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
}

void Statement::BindNull(int i) { sqlite3_bind_null(m_stmt, i); }

int Statement::Step()
{
    // Without a statement, the code from prepare is returned; SQL holding no statement prepares
    // with SQLITE_OK, so that case becomes SQLITE_ERROR.
    if (!m_stmt)
        return m_rc == SQLITE_OK ? SQLITE_ERROR : m_rc;
    return m_rc = sqlite3_step(m_stmt);
}

void Statement::Reset()
{
    sqlite3_reset(m_stmt);
    // A reset alone keeps the old bindings; clearing them turns a parameter not bound again into
    // NULL.
    sqlite3_clear_bindings(m_stmt);
}

qint64 Statement::Int(int col) const { return sqlite3_column_int64(m_stmt, col); }

bool Statement::IsNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }

QString Statement::Text(int col) const
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col)),
                             sqlite3_column_bytes(m_stmt, col));
}

QByteArray Statement::Blob(int col) const
{
    const void *data = sqlite3_column_blob(m_stmt, col);
    // The bytes are copied, as SQLite's pointer is valid only until the next step, reset or
    // finalize.
    return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, col));
}

bool IsDamageCode(int rc)
{
    // The low byte is the primary code: SQLITE_CORRUPT_INDEX, 779, gives 11, which is
    // SQLITE_CORRUPT.
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

int SqliteDb::Open(const QByteArray &uri, int flags)
{
    Close();
    const int rc = sqlite3_open_v2(uri.constData(), &m_db, flags | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it must still be
        // closed.
        Close();
        return rc;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // A history may come from someone else: the functions its schema names
    // run only when harmless, and no statement may write the file's
    // structure directly.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_busy_timeout(m_db, kBusyWaitMs);
    return SQLITE_OK;
}

void SqliteDb::Close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SqliteDb::Exec(const char *sql, QString *why)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return true;
    if (why)
        *why = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return false;
}

int SqliteDb::LastCode() const { return m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE; }

QString SqliteDb::LastMessage() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no history open");
}

bool SqliteDb::BeginWrite(QString *why)
{
    // The busy handler waits for the lock; a deadline still ends a wait on a
    // writer that never finishes (a stopped program).
    for (int attempt = 0;; ++attempt) {
        if (Exec("BEGIN IMMEDIATE", why))
            return true;
        // Attempts 0, 1 and 2 make three tries, each waiting up to kBusyWaitMs; an error other
        // than busy ends the loop at once.
        if ((LastCode() & 0xff) != SQLITE_BUSY || attempt >= 2)
            return false;
        QThread::msleep(50);
    }
}

bool SqliteDb::BeginRead(QString *why) { return Exec("BEGIN DEFERRED", why); }

bool SqliteDb::Commit(QString *why) { return Exec("COMMIT", why); }

void SqliteDb::Rollback()
{
    // SQLite ends the transaction itself after some errors, and a ROLLBACK would then fail.
    if (InTransaction())
        Exec("ROLLBACK", nullptr);
}

bool SqliteDb::InTransaction() const { return m_db && !sqlite3_get_autocommit(m_db); }

int SqliteDb::QuickCheck(QString *found)
{
    Statement s(m_db, "PRAGMA quick_check(20)");
    QStringList lines;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        lines.append(s.Text(0));
    *found = lines.join(u"; ");
    // SQLITE_OK means the check ran to its end, so the caller must still read the text for damage.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}
