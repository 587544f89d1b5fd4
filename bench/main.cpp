/*
 * Runs benchmark cases that BenchRegistrar objects add to one shared list. With a case name as
 * argument the program runs that case in its own process and reports its times and peak memory.
 * Without one it starts its own executable again for each case and size, passing the name and
 * --players, so the child takes the first path and prints through the parent's output.
 */
#include "bench.h"

#include "export/tableexport.h"

#include <QCoreApplication>
#ifdef KX_BENCH_GUI
#include <QApplication>
#endif
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <vector>

namespace {

std::vector<BenchCase> &registry()
{
    // Built on the first call, so registrars running during static initialisation find a ready
    // list whatever order the files are initialised in.
    static std::vector<BenchCase> cases;
    return cases;
}

} // namespace

BenchRegistrar::BenchRegistrar(const char *name, std::function<void(const BenchContext &)> run)
{
    registry().push_back({name, std::move(run)});
}

void Report(const QString &what, double value, const char *unit)
{
    std::printf("  %-58s %12.2f %s\n", what.toUtf8().constData(), value, unit);
    // Flushed line by line, so finished results show even if a later step of the case ends the
    // process.
    std::fflush(stdout);
}

// The fastest of the runs, as the one least disturbed by other work. A repeat of 0 runs nothing
// and gives 1e300.
double TimeMs(const std::function<void()> &fn, int repeat)
{
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        double ms = double(t.nsecsElapsed()) / 1e6;
        if (ms < best)
            best = ms;
    }
    return best;
}

// The kernel gives the peak in kB: "VmHWM: 204800 kB" comes back as 200. It covers the process's
// whole life, which is why cases run in separate processes. 0 means it could not be read.
double PeakMemoryMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

int main(int argc, char **argv)
{
#ifdef KX_BENCH_GUI
    // The window's cases need widgets; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    EnableXlsxExport();
    QStringList args = app.arguments().mid(1);
    int players = -1;
    int i = args.indexOf(QStringLiteral("--players"));
    if (i >= 0 && i + 1 < args.size()) {
        players = args[i + 1].toInt();
        args.remove(i, 2);
    }
    QTemporaryDir scratch;
    BenchContext ctx;
    ctx.dataDir = scratch.path();

    if (!args.isEmpty()) { // one case, in this process
        for (const BenchCase &c : registry()) {
            if (args[0] == QLatin1StringView(c.name)) {
                // Zero or a number that does not parse falls back to the default size.
                ctx.players = players > 0 ? players : 50000;
                std::printf("%s, %d players\n", c.name, ctx.players);
                c.run(ctx);
                Report(QStringLiteral("peak memory of this case"), PeakMemoryMiB(), "MiB");
                return 0;
            }
        }
        std::fprintf(stderr, "unknown case\n");
        return 2;
    }
    // Every case at 50k and 1M players, each in a process of its own.
    const QList<int> sizes = players > 0 ? QList<int>{players} : QList<int>{50000, 1000000};
    for (int n : sizes) {
        for (const BenchCase &c : registry()) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(app.applicationFilePath(),
                    {QLatin1StringView(c.name), QStringLiteral("--players"), QString::number(n)});
            // Waits without a time limit, so cases run one after another and do not compete for
            // the machine.
            p.waitForFinished(-1);
        }
    }
    return 0;
}
