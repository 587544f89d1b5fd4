// The window's way to its history, through the helper process: recording
// the window's map, reading a snapshot back, its changes, a player's curve.
#include "bench.h"

#include "document/docfile.h"
#include "document/document.h"
#include "history/historyclient.h"
#include "history/store/historystore.h"
#include "tools/mapgen.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Runs the event loop until `done` is set.
void waitFor(const bool &done)
{
    // `done` comes in by reference, so the poll sees the write a callback makes while
    // `loop.exec()` is dispatching events. A flag set before the loop starts is not missed either,
    // because the first timeout checks it.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    // The poll interval is part of what callers measure: up to about a millisecond can pass
    // between the callback and the return.
    poll.start(1);
    loop.exec();
}

void benchWindowHistory(const BenchContext &ctx)
{
    const QString path = ctx.dataDir + u"/history-window.sqlite"_s;
    // SQLite's side files go with the database, and before the client gets the path. The curve
    // check at the end expects a history that began empty.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1StringView(suffix));
    HistoryClient client(path);
    auto map = std::make_shared<CQVMap>();
    map->ImportCsvBytes(GenerateMapCsv(ctx.players, 1));
    // Taken from the middle of the list, e.g. index 25,000 of 50,000 users; the map needs at least
    // one user.
    const QString someone = map->m_vecUsers[size_t(map->m_vecUsers.size() / 2)].Name();

    // Filled in by the recording callback. Every read-back and the comparison below use this id,
    // so the recording has to come first.
    qint64 snapshot = -1;
    Report(u"record the window's map through the helper (%1 players)"_s.arg(ctx.players), TimeMs([&] {
               // The callback writes to this local by reference, so the lambda must not return
               // before `waitFor` has seen it set.
               bool done = false;
               client.RecordMap(WorldChoice::Named(u"bench"_s), OleDateTime::FromFields(2024, 1, 1, 12, 0, 0), map,
                                [&](RecordResult r, qint64 id, const QString &, const QString &error) {
                                    if (r == RecordResult::Failed)
                                        qFatal("%s", qPrintable(error));
                                    snapshot = id;
                                    done = true;
                                });
               waitFor(done);
           }, 1),
           "ms");
    Report(u"read the snapshot back through the helper"_s, TimeMs([&] {
               bool done = false;
               client.LoadSnapshot(snapshot, [&](bool ok, std::shared_ptr<CQVMap> back, const QString &error) {
                   // The test of `ok` comes first, so `back` is not dereferenced after a failed
                   // load. Only the number of players is compared, not their contents.
                   if (!ok || back->m_vecUsers.size() != map->m_vecUsers.size())
                       qFatal("load: %s", qPrintable(error));
                   done = true;
               });
               waitFor(done);
           }),
           "ms");
    // Where the read-back time goes: the store, then the map as document bytes there and back.
    {
        HistoryStore store;
        QString error;
        if (!store.Open(path, &error))
            qFatal("%s", qPrintable(error));
        CKestrixDoc doc;
        Report(u"    the store reads it"_s, TimeMs([&] {
                   doc.m_map = CQVMap();
                   if (!store.LoadSnapshot(snapshot, doc.m_map, &error))
                       qFatal("%s", qPrintable(error));
               }, 1),
               "ms");
        // Declared outside the timed steps, because the next one parses these bytes and the last
        // figure reports their size.
        QByteArray bytes;
        Report(u"    written as document bytes"_s, TimeMs([&] { bytes = SerializeDocument(doc); }, 1), "ms");
        Report(u"    read from document bytes"_s, TimeMs([&] {
                   CKestrixDoc back;
                   if (!DeserializeDocument(back, bytes, &error))
                       qFatal("%s", qPrintable(error));
               }, 1),
               "ms");
        Report(u"    document bytes"_s, double(bytes.size()) / (1024.0 * 1024.0), "MiB");
    }
    Report(u"  and compare with the window's map"_s, TimeMs([&] {
               bool done = false;
               // The snapshot is compared with the very map it was recorded from. The resulting
               // diff is dropped, and only success is checked.
               client.Compare(snapshot, map, [&](bool ok, MapDiff, const QString &error) {
                   if (!ok)
                       qFatal("compare: %s", qPrintable(error));
                   done = true;
               });
               waitFor(done);
           }),
           "ms");
    Report(u"a player's curve through the helper"_s, TimeMs([&] {
               bool done = false;
               client.PlayerCurve(u"bench"_s, someone, [&](bool ok, std::vector<CurvePoint> points, const QString &) {
                   // One map was recorded under this world name, so the curve has exactly one
                   // point.
                   if (!ok || points.size() != 1)
                       qFatal("curve");
                   done = true;
               });
               waitFor(done);
           }),
           "ms");
}

} // namespace

KX_BENCH(historyWindow, "history-window", benchWindowHistory);
