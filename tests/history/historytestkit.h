#pragma once

// What the history tests share: kestrix-cli and the history client run as
// a user runs them, files written and read back, SQL on a file as another
// program would run it.

#include "history/store/historystore.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

namespace HistoryTestKit {

struct Result
{
    int status = -1;
    QString out, err;
};

inline Result finish(QProcess &p, int timeoutMs = 120000)
{
    // A process that ended during an earlier wait is not waited for again.
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}, QStringLiteral("did not finish")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

inline Result run(const QString &program, const QStringList &args,
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    return finish(p);
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first column of each row a query gives, as another program reads it.
inline QStringList query(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("cannot open")};
    }
    sqlite3_busy_timeout(db, 60000);
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        rows.append(QString::fromUtf8(sqlite3_errmsg(db)));
    int rc;
    while (s && (rc = sqlite3_step(s)) == SQLITE_ROW)
        rows.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

inline QString integrity(const QString &path) { return query(path, "PRAGMA integrity_check").join(u'\n'); }

// A map read from CSV text.
inline CQVMap mapOf(const QByteArray &csv)
{
    CQVMap map;
    map.ImportCsvBytes(csv);
    return map;
}

// The next day's export: some ratings move, every `leaveEvery`-th player
// leaves and 20 newcomers come.
inline QByteArray nextDay(const QByteArray &csv, int day, int leaveEvery = 50)
{
    const QList<QByteArray> lines = csv.split('\n');
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QList<QByteArray> f = lines[i].split(';');
        if (f.size() < 8 || i % leaveEvery == day % leaveEvery)
            continue;
        if (i % 10 == 0)
            f[6] = QByteArray::number(f[6].toLongLong() + 10 * day);
        out += f.join(';') + '\n';
    }
    for (int n = 0; n < 20; ++n)
        out += "1;Newcomer" + QByteArray::number(day * 100 + n) + ";;1.1.1;[A];;5;1\n";
    return out;
}

} // namespace HistoryTestKit
