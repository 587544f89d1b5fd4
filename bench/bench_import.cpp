// CSV import, document save and load, and the whole `kestrix-cli import`.

#include "bench.h"

#include "document/docfile.h"
#include "document/document.h"
#include "tools/mapgen.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

// POSIX leaves this declaration to the program; `posix_spawn` below passes it on so that the child
// inherits the environment.
extern char **environ;

namespace {

// Starts the peak-memory count afresh, so that a figure is one step's own.
void resetPeakMemory()
{
    // Linux sets the peak back to the present resident size, not to zero, so memory the process
    // still holds counts in the next figure too. If the file cannot be opened, the old peak stays.
    QFile f(u"/proc/self/clear_refs"_s);
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QString writeMap(const BenchContext &ctx)
{
    const QString path = ctx.dataDir + u"/map.csv"_s;
    QFile f(path);
    const QByteArray csv = GenerateMapCsv(ctx.players, 1);
    if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

// CPU time of this process: the machine may be shared, so the wall times
// are given with the CPU time beside them.
double cpuMs()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds both become milliseconds: 2 s and 500,000 us give 2000 + 500 =
    // 2500. The sum covers all threads of this process but not its children.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Wall time, CPU time and peak memory of one `kestrix-cli import` process.
// It runs under /usr/bin/time: a child's peak memory as wait4 reports it
// would count this (big) process's pages from before the exec.
void runCliImport(const QString &csv, const QString &kxd, const QString &scratch)
{
    // Found relative to the bench's own binary, not the current directory, so it depends on the
    // layout of the build tree. Without the tool this part is skipped and the case goes on.
    const QString cli = QCoreApplication::applicationDirPath() + u"/../src/cli/kestrix-cli"_s;
    if (!QFileInfo(cli).isExecutable()) {
        std::printf("  (kestrix-cli not built: %s)\n", qPrintable(cli));
        return;
    }
    if (!QFileInfo(u"/usr/bin/time"_s).isExecutable()) {
        std::printf("  (no /usr/bin/time to measure kestrix-cli)\n");
        return;
    }
    // These arrays need names: `argv` points into their buffers, which must live until the spawn
    // has been made.
    const QByteArray report = QFile::encodeName(scratch + u"/time.txt"_s);
    const QByteArray program = QFile::encodeName(cli);
    const QByteArray in = QFile::encodeName(csv);
    const QByteArray out = QFile::encodeName(kxd);
    // The first `-o` belongs to time and sends its figures to a file, apart from anything the tool
    // prints to stderr; the second is the tool's own output option. The format gives elapsed, user
    // and system seconds, then the peak in KiB, in the order `fields` is read below.
    char *argv[] = {const_cast<char *>("/usr/bin/time"), const_cast<char *>("-f"),
                    const_cast<char *>("%e %U %S %M"), const_cast<char *>("-o"),
                    const_cast<char *>(report.constData()), const_cast<char *>(program.constData()),
                    const_cast<char *>("import"), const_cast<char *>(in.constData()), const_cast<char *>("-o"),
                    const_cast<char *>(out.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/time", nullptr, nullptr, argv, environ) != 0) {
        std::printf("  (cannot start kestrix-cli)\n");
        return;
    }
    int status = 0;
    // The figures are complete only once time has exited, so the wait comes before the file is
    // read.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("  (kestrix-cli import failed, status %d)\n", status);
    QFile f(QString::fromLocal8Bit(report));
    // `simplified()` drops the final newline, so "1.50 1.20 0.30 204800" splits into exactly four
    // fields. They are reported as 1500 ms wall, 1500 ms CPU and 200 MiB.
    const QList<QByteArray> fields = f.open(QIODevice::ReadOnly) ? f.readAll().simplified().split(' ') : QList<QByteArray>();
    if (fields.size() < 4) {
        std::printf("  (no figures from /usr/bin/time)\n");
        return;
    }
    Report(u"kestrix-cli import, whole process: wall time"_s, fields[0].toDouble() * 1e3, "ms");
    Report(u"kestrix-cli import, whole process: CPU time (user + system)"_s,
           (fields[1].toDouble() + fields[2].toDouble()) * 1e3, "ms");
    Report(u"kestrix-cli import, whole process: peak memory"_s, fields[3].toDouble() / 1024.0, "MiB");
}

// The steps build on each other: the CSV written first feeds the tool and the imports, and the
// document saved in the first block is the one loaded in the second. The tool writes to a file of
// its own, so it does not touch that document.
void benchImport(const BenchContext &ctx)
{
    const QString csv = writeMap(ctx);
    const QString kxd = ctx.dataDir + u"/map.kxd"_s;
    // Decimal megabytes, as used for the speeds; the memory figures are in MiB.
    const double megabytes = double(QFileInfo(csv).size()) / 1e6;
    Report(u"map export size"_s, megabytes, "MB");
    runCliImport(csv, ctx.dataDir + u"/cli.kxd"_s, ctx.dataDir);

    {
        auto doc = std::make_unique<CKestrixDoc>();
        resetPeakMemory();
        // A single run into an empty document, so the peak read next does not include importing
        // over a filled one. Its time still counts towards the best wall time.
        const double first = TimeMs([&] { doc->LoadMapFromCsvFile(csv); }, 1);
        Report(u"CSV import peak memory (file bytes + map)"_s, PeakMemoryMiB(), "MiB");
        const double cpuStart = cpuMs();
        const double ms = std::min(first, TimeMs([&] { doc->LoadMapFromCsvFile(csv); }, 2));
        // The CPU span covers just the two later runs, hence the division by 2. Speeds follow from
        // the size: 10 MB in 50 ms is 10 / 0.05 = 200 MB/s.
        const double cpu = (cpuMs() - cpuStart) / 2;
        Report(u"CSV import (ImportCsvFile), best wall time"_s, ms, "ms");
        Report(u"CSV import speed, wall"_s, megabytes / (ms / 1e3), "MB/s");
        Report(u"CSV import, mean CPU time"_s, cpu, "ms");
        Report(u"CSV import speed, CPU"_s, megabytes / (cpu / 1e3), "MB/s");

        // Read before the timing starts, so the next figure is parsing without file access.
        const QByteArray bytes = [&] {
            QFile f(csv);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        CQVMap map;
        Report(u"CSV import from memory (ImportCsvBytes)"_s, TimeMs([&] { map.ImportCsvBytes(bytes); }), "ms");

        Report(u"document save (SaveDocumentFile)"_s, TimeMs([&] { SaveDocumentFile(*doc, kxd, nullptr); }), "ms");
        Report(u"document file size"_s, double(QFileInfo(kxd).size()) / 1e6, "MB");
    }

    {
        // The first block's document is destroyed by now, so it is not held alongside this one
        // while the load's peak is taken.
        auto doc = std::make_unique<CKestrixDoc>();
        resetPeakMemory();
        const double first = TimeMs([&] { OpenDocumentFile(*doc, kxd, nullptr); }, 1);
        Report(u"document load peak memory (file bytes + document)"_s, PeakMemoryMiB(), "MiB");
        Report(u"document load (OpenDocumentFile)"_s,
               std::min(first, TimeMs([&] { OpenDocumentFile(*doc, kxd, nullptr); }, 2)), "ms");
        Report(u"players loaded"_s, double(doc->m_map.m_vecUsers.size()), "");
        // Built on the first lookup by name (the list's colours ask for it).
        Report(u"index of player names (first lookup)"_s,
               TimeMs([&] { doc->m_map.FindUser(u"-"); }, 1), "ms");
        // The copy dies inside the lambda, so the time includes freeing it.
        Report(u"map copy (what a worker is handed)"_s, TimeMs([&] { CQVMap copy(doc->m_map); }, 1), "ms");
    }

}

} // namespace

KX_BENCH(import, "import", benchImport);
