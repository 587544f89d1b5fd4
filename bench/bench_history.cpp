// Changes between two maps, recording snapshots, the size of the history and
// a player's curve over a year of daily maps.

#include "bench.h"

#include "history/store/historystore.h"
#include "history/mapdiff.h"
#include "tools/mapgen.h"

#include <QFile>
#include <QDate>
#include <QFileInfo>

#include <algorithm>
#include <ctime>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The next day's map: about 30% of the ratings move (or `moving`%), 1%
// change alliance, 1% move a cell, 1% leave and as many new players come.
CQVMap nextDay(const CQVMap &map, quint32 seed, int moving = 30)
{
    std::mt19937 rnd(seed);
    auto chance = [&](int percent) { return int(rnd() % 1000) < percent * 10; };
    CQVMap next;
    next.m_vecUsers.reserve(map.m_vecUsers.size() + map.m_vecUsers.size() / 50);
    for (const CQVUser &u : map.m_vecUsers) {
        if (chance(1))
            continue;
        UserRecord v = u.Record();
        if (chance(moving)) {
            v.m_nRating += qint32(rnd() % 2000) - 500;
            v.m_dCombatRating += double(rnd() % 100) / 10.0;
        }
        if (chance(1))
            v.m_strAlliance = map.m_vecUsers[rnd() % map.m_vecUsers.size()].Alliance();
        if (chance(1))
            v.m_strCells[0] = u"%1.%2.%3"_s.arg(1 + rnd() % 4).arg(1 + rnd() % 5000).arg(1 + rnd() % 6);
        next.m_vecUsers.push_back(v);
    }
    const size_t added = map.m_vecUsers.size() / 100;
    for (size_t i = 0; i < added; ++i) {
        UserRecord v = map.m_vecUsers[rnd() % map.m_vecUsers.size()].Record();
        v.m_strName = u"new%1-%2"_s.arg(seed).arg(i);
        next.m_vecUsers.push_back(v);
    }
    next.RebuildAlliances();
    next.RebuildHouses();
    return next;
}

// CPU time of this thread: on a shared machine the wall time mostly counts waiting.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void openNew(HistoryStore &store, const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + u"-wal"_s);
    QString error;
    if (!store.Open(path, &error))
        qFatal("%s", qPrintable(error));
}

CQVMap generated(int players)
{
    CQVMap map;
    map.ImportCsvBytes(GenerateMapCsv(players, 1));
    return map;
}

void benchDiff(const BenchContext &ctx)
{
    auto oldMap = std::make_shared<const CQVMap>(generated(ctx.players));
    auto newMap = std::make_shared<const CQVMap>(nextDay(*oldMap, 2));
    size_t changes = 0;
    double cpu = 1e300;
    Report(u"diff of two maps (%1 players)"_s.arg(ctx.players), TimeMs([&] {
               const double start = threadCpuMs();
               MapDiff diff(oldMap, newMap);
               changes = diff.Players().size();
               cpu = std::min(cpu, threadCpuMs() - start);
           }),
           "ms");
    Report(u"  cpu"_s, cpu, "ms");
    MapDiff diff(oldMap, newMap);
    std::vector<PlayerChange> rows = diff.Players();
    Report(u"  sorted by rating change (%1 changes)"_s.arg(changes), TimeMs([&] {
               std::vector<PlayerChange> copy = rows;
               SortByRatingChange(diff, copy);
           }),
           "ms");
}

// Records `days` daily maps; reports the first, a later one and the size.
void benchRecord(const BenchContext &ctx)
{
    const int days = 10;
    const QString path = ctx.dataDir + u"/history-record.sqlite"_s;
    HistoryStore store;
    openNew(store, path);
    QString error;
    CQVMap map = generated(ctx.players);
    double firstMs = 0, laterMs = 1e300, firstMiB = 0;
    for (int d = 0; d < days; ++d) {
        const OleDateTime time = OleDateTime::FromFields(2024, 1, 1 + d, 12, 0, 0);
        const double ms = TimeMs([&] {
            if (store.Record(u"bench"_s, time, map, &error) == RecordResult::Failed)
                qFatal("%s", qPrintable(error));
        }, 1);
        if (d == 0) {
            firstMs = ms;
            firstMiB = double(QFileInfo(path).size() + QFileInfo(path + u"-wal"_s).size()) / (1024.0 * 1024.0);
        }
        else
            laterMs = std::min(laterMs, ms);
        map = nextDay(map, quint32(d + 10));
    }
    Report(u"record the first map (%1 players, new names)"_s.arg(ctx.players), firstMs, "ms");
    Report(u"record a daily map (best of %1)"_s.arg(days - 1), laterMs, "ms");
    store.Close(); // the write-ahead log is folded in
    const double mib = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    Report(u"history size after the first map (a key, with the names)"_s, firstMiB, "MiB");
    Report(u"history size after %1 maps"_s.arg(days), mib, "MiB");
    Report(u"  per later map (changes against the key)"_s, (mib - firstMiB) / (days - 1), "MiB");
}

// A year of daily maps (at most 50,000 players each, so that building the
// year stays within minutes), then one player's curve.
void benchCurve(const BenchContext &ctx)
{
    const int players = std::min(ctx.players, 50000);
    const QString path = ctx.dataDir + u"/history-year.sqlite"_s;
    HistoryStore store;
    openNew(store, path);
    QString error;
    CQVMap map = generated(players);
    QDate day(2024, 1, 1);
    for (int d = 0; d < 365; ++d, day = day.addDays(1)) {
        if (store.Record(u"year"_s, OleDateTime::FromFields(day.year(), day.month(), day.day(), 12, 0, 0), map, &error)
            == RecordResult::Failed)
            qFatal("%s", qPrintable(error));
        map = nextDay(map, quint32(d + 100));
    }
    store.Close();
    // The days keep the order and add newcomers at the end: the first player
    // of the last day was there on the first day too (365 points).
    const QString player = map.m_vecUsers[0].Name();
    Report(u"history of 365 daily maps of %1 players"_s.arg(players),
           double(QFileInfo(path).size()) / (1024.0 * 1024.0), "MiB");
    HistoryStore reader;
    if (!reader.Open(path, &error))
        qFatal("%s", qPrintable(error));
    size_t points = 0;
    double cpu = 1e300;
    Report(u"a player's curve over 365 maps (fresh connection)"_s, TimeMs([&] {
               const double start = threadCpuMs();
               HistoryStore fresh;
               fresh.Open(path, &error);
               std::vector<CurvePoint> curve;
               fresh.PlayerCurve(u"year"_s, player, curve, &error);
               points = curve.size();
               cpu = std::min(cpu, threadCpuMs() - start);
           }),
           "ms");
    Report(u"  cpu"_s, cpu, "ms");
    Report(u"  points"_s, double(points), "");
    std::vector<SnapshotInfo> list;
    reader.Snapshots(u"year"_s, list, &error);
    Report(u"load one snapshot for a comparison"_s, TimeMs([&] {
               CQVMap loaded;
               reader.LoadSnapshot(list.back().id, loaded, &error);
           }),
           "ms");
}

// Daily maps in which at most 10% of the players change, as the history
// keeps them: each map's cost in size and worker time, then reading back.
// A year at 50,000 players; at more, a few weeks (a year of 1M maps takes
// hours to build).
void benchDaily(const BenchContext &ctx)
{
    const int days = ctx.players <= 50000 ? 365 : 17;
    const QString path = ctx.dataDir + u"/history-daily.sqlite"_s;
    HistoryStore store;
    openNew(store, path);
    QString error;
    CQVMap map = generated(ctx.players);
    std::vector<double> mib, cpu;
    double size = 0;
    QDate day(2025, 1, 1);
    for (int d = 0; d < days; ++d, day = day.addDays(1)) {
        const double start = threadCpuMs();
        if (store.Record(u"daily"_s, OleDateTime::FromFields(day.year(), day.month(), day.day(), 12, 0, 0), map, &error)
            == RecordResult::Failed)
            qFatal("%s", qPrintable(error));
        cpu.push_back(threadCpuMs() - start);
        // Closed, the write-ahead log is folded in: the file's growth is the map's cost.
        store.Close();
        if (!store.Open(path, &error))
            qFatal("%s", qPrintable(error));
        const double now = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
        mib.push_back(now - size);
        size = now;
        map = nextDay(map, quint32(d + 500), 7);
    }
    store.Close();
    auto average = [](const std::vector<double> &v, size_t from) {
        double sum = 0;
        for (size_t i = from; i < v.size(); ++i)
            sum += v[i];
        return sum / double(v.size() - from);
    };
    Report(u"record %1 daily maps of %2 players (<=10% change)"_s.arg(days).arg(ctx.players), size, "MiB");
    Report(u"  first map (a key, with the names)"_s, mib[0], "MiB");
    Report(u"  first map worker cpu"_s, cpu[0], "ms");
    Report(u"  later map, average (keys included)"_s, average(mib, 1), "MiB");
    Report(u"  later map, largest"_s, *std::max_element(mib.begin() + 1, mib.end()), "MiB");
    Report(u"  later map worker cpu, average"_s, average(cpu, 1), "ms");
    Report(u"  later map worker cpu, largest"_s, *std::max_element(cpu.begin() + 1, cpu.end()), "ms");
    HistoryStore joiner;
    joiner.Open(path, &error);
    QString world;
    Report(u"  which world a map joins"_s, TimeMs([&] { joiner.WorldFor(map, world, &error); }), "ms");
    const QString player = map.m_vecUsers[0].Name();
    Report(u"  a player's curve (fresh connection)"_s, TimeMs([&] {
               HistoryStore fresh;
               fresh.Open(path, &error);
               std::vector<CurvePoint> curve;
               fresh.PlayerCurve(u"daily"_s, player, curve, &error);
           }),
           "ms");
    HistoryStore reader;
    reader.Open(path, &error);
    std::vector<SnapshotInfo> list;
    reader.Snapshots(u"daily"_s, list, &error);
    double slowest = 0;
    for (size_t i = list.size() >= 8 ? list.size() - 8 : 0; i < list.size(); ++i)
        slowest = std::max(slowest, TimeMs([&] {
                               CQVMap loaded;
                               reader.LoadSnapshot(list[i].id, loaded, &error);
                           }, 1));
    Report(u"  load a snapshot, slowest of the last 8"_s, slowest, "ms");
}

} // namespace

KX_BENCH(historyDaily, "history-daily", benchDaily);
KX_BENCH(diff, "diff", benchDiff);
KX_BENCH(historyRecord, "history-record", benchRecord);
KX_BENCH(historyCurve, "history-curve", benchCurve);
