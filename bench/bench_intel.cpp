// The history's questions over a simulated world: 60 daily maps of 50,000
// players, or two of a million.

#include "bench.h"

#include "history/mapdate.h"
#include "history/store/historystore.h"
#include "history/store/intel.h"
#include "model/map.h"
#include "tools/worldsim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

// Simulates a world as a folder of daily CSV maps, records them into a new history, then asks each
// question twice over: in this process through `ComputeIntel`, and as a separate `kestrix-cli`
// process.
void benchIntel(const BenchContext &ctx)
{
    WorldSimOptions options;
    options.players = ctx.players;
    // The limit is inclusive: 50,000 players get 60 days, anything above gets 2.
    options.days = ctx.players <= 50000 ? 60 : 2;
    options.seed = 1;
    // The player count is part of both names, so runs of different sizes do not share a world or a
    // database.
    const QString folder = QDir(ctx.dataDir).filePath(u"intel-world-%1"_s.arg(ctx.players));
    const QString path = QDir(ctx.dataDir).filePath(u"intel-%1.sqlite"_s.arg(ctx.players));
    QString error;
    Report(u"simulate %1 days of %2 players"_s.arg(options.days).arg(ctx.players), TimeMs([&] {
               if (!SimulateWorld(options, folder, &error))
                   qFatal("%s", qPrintable(error));
           }, 1), "ms");
    QFile::remove(path);
    QFile::remove(path + u"-wal"_s);
    {
        // This store lives only for the recording; the questions open the file anew. None of the
        // recording is timed.
        HistoryStore store;
        if (!store.Open(path, &error))
            qFatal("%s", qPrintable(error));
        for (int d = 0; d < options.days; ++d) {
            const QString file = QDir(folder).filePath(SimulatedMapName(options, d));
            CQVMap map;
            // The `||` order matters: a map is recorded only after its import succeeded, and
            // either failure ends the case with `error`.
            if (!map.ImportCsvFile(file, &error)
                || store.Record(u"w"_s, MapDateOfFile(file), map, &error) == RecordResult::Failed)
                qFatal("%s", qPrintable(error));
        }
    }
    HistoryStore store;
    if (!store.Open(path, &error))
        qFatal("%s", qPrintable(error));
    IntelOptions range;
    range.world = u"w"_s;
    range.from = MapDateInName(SimulatedMapName(options, 0));
    // Days count from 0, so 60 days end at index 59 and the range spans every recorded map.
    range.to = MapDateInName(SimulatedMapName(options, options.days - 1));
    const std::pair<const char *, unsigned> questions[] = {
        {"conquests", IntelConquests}, {"inactive", IntelInactive}, {"growth", IntelGrowth}, {"dominance", IntelDominance}};
    for (const auto &[name, question] : questions) {
        // Created once per question outside the timed lambda, so repeated runs fill the same
        // report.
        IntelReport report;
        Report(u"%1 over %2 daily maps of %3 players"_s.arg(QLatin1StringView(name)).arg(options.days).arg(ctx.players),
               TimeMs([&] {
                   if (!ComputeIntel(store, range, question, report, &error))
                       qFatal("%s", qPrintable(error));
               }), "ms");
    }
    Report(u"  peak memory of this process (the recording included)"_s, PeakMemoryMiB(), "MiB");

    // Each question as kestrix-cli runs it: the whole process and its memory.
    const QString cli = QCoreApplication::applicationDirPath() + u"/../src/cli/kestrix-cli"_s;
    if (!QFile::exists(cli))
        return;
    const bool timed = QFile::exists(u"/usr/bin/time"_s); // GNU time tells the peak memory
    // Growth as a forum post asks it: the ten first and last, only they named.
    const std::pair<const char *, QStringList> runs[] = {{"conquests", {}}, {"inactive", {}}, {"growth", {}},
                                                         {"growth", {u"--top"_s, u"10"_s}}, {"dominance", {}}};
    for (const auto &[name, extra] : runs) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set only in the child's environment, this points the tool at the database recorded
        // above.
        env.insert(u"KESTRIX_HISTORY"_s, path);
        p.setProcessEnvironment(env);
        // `mid(4, 10)` cuts the ten characters after the first four out of the map's name, so it
        // depends on how `SimulatedMapName` builds names. The answer goes to /dev/null, which
        // keeps disk writes out of the time.
        QStringList args{u"history"_s, QLatin1StringView(name), u"--world"_s, u"w"_s,
                         u"--from"_s, SimulatedMapName(options, 0).mid(4, 10),
                         u"--to"_s, SimulatedMapName(options, options.days - 1).mid(4, 10), u"-o"_s, u"/dev/null"_s};
        args += extra;
        // Under time, the tool becomes the first argument after the format. With no `-o` for time
        // itself, the peak line lands on stderr, where it is read below.
        if (timed)
            args = QStringList{u"-f"_s, u"peak %M"_s, cli} + args;
        Report(u"  kestrix-cli history %1 (whole process)"_s.arg((QLatin1StringView(name) + u' ' + extra.join(u' ')).trimmed()), TimeMs([&] {
                   p.start(timed ? u"/usr/bin/time"_s : cli, args);
                   // -1 lifts Qt's default limit of 30 seconds, which a large world could exceed.
                   p.waitForFinished(-1);
               }, 1), "ms");
        if (p.exitCode() != 0)
            qFatal("%s", p.readAllStandardError().constData());
        // Takes what follows the last "peak ", so earlier stderr output from the tool does not
        // matter: "peak 51200" gives 51200 KiB, reported as 50 MiB.
        const QString peak = QString::fromUtf8(p.readAllStandardError()).section(u"peak "_s, -1).trimmed();
        if (timed)
            Report(u"    its peak memory"_s, peak.toDouble() / 1024.0, "MiB");
    }
}

} // namespace

KX_BENCH(historyIntel, "history-intel", benchIntel);
