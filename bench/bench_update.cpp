// The map update end to end on loopback: download, unpack, import, through
// LoadMapFromUrl exactly as the window runs it. The archive is a gzip of a
// synthetic export; `--players N` sets its size (the default run also makes
// one of about 70 MB).

#include "bench.h"

#include "document/document.h"
#include "online/mapupdate.h"
#include "online/progress.h"
#include "platform/prompt.h"
#include "tools/mapgen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Serves one body to every GET on 127.0.0.1, a slice at a time.
class OneFileServer : public QObject
{
public:
    explicit OneFileServer(QByteArray body) : m_body(std::move(body))
    {
        // One signal may stand for several waiting connections, so the loop drains the queue until
        // it returns null.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // The count is never lowered: it limits connections over the server's whole life,
                // not those open at once. The 17th and later ones are dropped.
                if (++m_connections > 16) {
                    s->abort();
                    s->deleteLater();
                    continue;
                }
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] { onRequest(s); });
                // This keeps the transfer going: each time the socket has passed bytes on, feed()
                // tops up its buffer or closes the connection.
                connect(s, &QTcpSocket::bytesWritten, s, [this, s] { feed(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // Port 0 lets the system pick a free port, so Url() is meaningful only after this has
    // succeeded.
    bool Start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString Url() const { return u"http://127.0.0.1:%1/map.gz"_s.arg(m_server.serverPort()); }

private:
    // A request may arrive in pieces, so the part read so far is kept in the socket's "head"
    // property until the blank line that ends the headers. The "sent" property is both the offset
    // into the body and the sign that the request was answered; later input is read and dropped.
    void onRequest(QTcpSocket *s)
    {
        QByteArray head = s->property("head").toByteArray() + s->readAll();
        if (head.size() > 65536 || s->property("sent").isValid())
            return;
        if (!head.contains("\r\n\r\n")) {
            s->setProperty("head", head);
            return;
        }
        // Must be set before feed() runs, which does nothing while "sent" is invalid.
        s->setProperty("sent", qint64(0));
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: "
                 + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
        feed(s);
    }
    // Queues the body in slices of up to 4 MiB, and only when at most 1 MiB is still unsent, so
    // about 5 MiB at most waits in the socket. A 10 MiB body goes out as 4, 4 and 2 MiB.
    void feed(QTcpSocket *s)
    {
        const QVariant sentValue = s->property("sent");
        if (!sentValue.isValid() || s->bytesToWrite() > (1 << 20))
            return;
        qint64 sent = sentValue.toLongLong();
        // With the whole body queued, the connection is closed only once the buffer is empty;
        // until then a later bytesWritten comes back here.
        if (sent >= m_body.size()) {
            if (s->bytesToWrite() == 0)
                s->disconnectFromHost();
            return;
        }
        const qint64 n = qMin<qint64>(4 << 20, m_body.size() - sent);
        s->write(m_body.constData() + sent, n);
        s->setProperty("sent", sent + n);
    }

    QTcpServer m_server;
    QByteArray m_body;
    int m_connections = 0;
};

// Answers every question at once with a refusal, so the run never waits for a user, and keeps the
// last message for the failure line in runUpdate().
class SilentPrompt : public IPrompt
{
public:
    QString last;
    void Message(const QString &text) override { last = text; }
    SaveAnswer AskSaveChanges(const QString &) override { return SaveAnswer::Cancel; }
    QString GetOpenFileName(const QStringList &, const QString &) override { return QString(); }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return QString(); }
    bool GetText(const QString &, QString &) override { return false; }
    void OpenWithDesktop(const QString &) override {}
};

// Notes when each stage starts.
class StageClock : public IDownloadProgress
{
public:
    QElapsedTimer clock;
    // Milliseconds on `clock`, which the caller starts before the load; -1 means the stage was not
    // reached.
    qint64 unpackAt = -1, importAt = -1;
    void StageChanged(Stage stage) override
    {
        if (stage == Stage::Unpack)
            unpackAt = clock.elapsed();
        else if (stage == Stage::Import)
            importAt = clock.elapsed();
    }
    void Progress(qint64, qint64) override {}
    bool Cancelled() override { return false; }
};

la_ssize_t appendBytes(struct archive *, void *client, const void *buffer, size_t length)
{
    static_cast<QByteArray *>(client)->append(static_cast<const char *>(buffer), qsizetype(length));
    // libarchive takes the returned count as the bytes consumed; a negative value would mean an
    // error.
    return la_ssize_t(length);
}

// A tar.gz of the export: libarchive's writer, as the game's server might make it.
QByteArray gzipExport(const QByteArray &csv)
{
    QByteArray out;
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    // Without this the last block is padded to the full block size, adding bytes after the end of
    // the gzip stream.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, appendBytes, nullptr);
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, "map.csv");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The tar header holds the size and precedes the data, so it has to be known before
    // archive_write_header().
    archive_entry_set_size(e, csv.size());
    archive_write_header(a, e);
    archive_write_data(a, csv.constData(), size_t(csv.size()));
    archive_entry_free(e);
    // Closing flushes the remaining compressed bytes through appendBytes(), so `out` is complete
    // only after it.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

void runUpdate(int players)
{
    const QByteArray csv = GenerateMapCsv(players, 7);
    const QByteArray archive = gzipExport(csv);
    std::printf("  %d players: export %.1f MB, archive %.1f MB\n", players, double(csv.size()) / 1e6,
                double(archive.size()) / 1e6);
    OneFileServer server(archive);
    if (!server.Start()) {
        std::printf("  cannot listen on 127.0.0.1\n");
        return;
    }
    CKestrixDoc doc;
    doc.m_strUpdateUrl = server.Url();
    SilentPrompt prompt;
    StageClock stages;
    stages.clock.start();
    // The server lives in this thread, so it can answer only while an event loop runs inside this
    // call.
    const bool ok = LoadMapFromUrl(doc, prompt, &stages);
    const double total = double(stages.clock.elapsed());
    // A load that reports success but yields another number of players also counts as failed.
    if (!ok || doc.m_map.m_vecUsers.size() != size_t(players)) {
        std::printf("  update failed: %s\n", qPrintable(prompt.last));
        return;
    }
    const QString what = u"update of %1 players (%2 MB archive)"_s.arg(players).arg(double(archive.size()) / 1e6, 0, 'f', 1);
    // Each stage lasts until the next one starts. With unpack at 400 ms, import at 900 and the end
    // at 2000, the lines show 400, 500 and 1100 ms; connecting counts as download.
    Report(what + u": download"_s, double(stages.unpackAt), "ms");
    Report(what + u": unpack"_s, double(stages.importAt - stages.unpackAt), "ms");
    Report(what + u": import"_s, total - double(stages.importAt), "ms");
    Report(what + u": end to end"_s, total, "ms");
    Report(what + u": download speed"_s, double(archive.size()) / 1e6 / (double(stages.unpackAt) / 1e3), "MB/s");
}

} // namespace

KX_BENCH(update, "update", [](const BenchContext &ctx) { runUpdate(ctx.players); });
// About 70 MB of archive: the size of a big world's export as downloaded.
KX_BENCH(update70, "update-70mb", [](const BenchContext &) {
    // Players per MB of compressed archive, measured on a sample, since the ratio depends on how
    // well the data packs. If 200000 players gave 8 MB, this would be 25000, and the run would use
    // 1750000 players.
    const int perMb = [] {
        const QByteArray sample = gzipExport(GenerateMapCsv(200000, 7));
        return int(200000.0 / (double(sample.size()) / 1e6));
    }();
    runUpdate(70 * perMb);
});
