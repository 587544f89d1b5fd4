// Reports: building each format in memory, and writing it to a file in
// pieces, for the players list and the land views of a generated map.

#include "bench.h"

#include "document/document.h"
#include "list/view.h"
#include "reports/report.h"
#include "tools/mapgen.h"

#include <QFile>

#include <algorithm>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

const char16_t *const kFormatNames[] = {u"HTML", u"BBCode", u"text"};

// The machine is shared: CPU time of this thread shows the cost when wall
// time is stretched by other work. Best of `repeat` runs for each.
struct Cost
{
    double wallMs = 1e300, cpuMs = 1e300;
};

Cost Measure(const std::function<void()> &fn, int repeat)
{
    Cost best;
    for (int i = 0; i < repeat; ++i) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        const double wall = TimeMs(fn, 1);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        best.wallMs = std::min(best.wallMs, wall);
        best.cpuMs = std::min(best.cpuMs, double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6);
    }
    return best;
}

void ReportCost(const QString &what, const Cost &cost)
{
    Report(what, cost.wallMs, "ms");
    Report(what + u" (CPU)"_s, cost.cpuMs, "ms");
}

void benchView(const BenchContext &ctx, CKestrixView &view, const QString &what, bool build)
{
    const int repeat = ctx.players > 200000 ? 1 : 3;
    for (int format = 0; format < 3; ++format) {
        ExportOptions o = DefaultExportOptions(view.Mode(), format);
        o.legend = true;
        o.chart = format != ReportText && view.Mode() != ViewMode::Alliances;
        ForceDisabledOff(o, view.Mode());
        const QString name = u"%1 %2 (%3 rows)"_s.arg(what, QStringView(kFormatNames[format])).arg(view.RowCount());

        const QString path = ctx.dataDir + u"/report.out"_s;
        qint64 bytes = 0;
        auto write = [&] {
            QFile file(path);
            QString error;
            if (!file.open(QIODevice::WriteOnly) || !WriteReport(o, view, file, &error))
                std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
            bytes = file.size();
        };
        ReportCost(name + u", written to a file"_s, Measure(write, repeat));
        Report(name + u", file size"_s, double(bytes) / (1024.0 * 1024.0), "MiB");
        if (build) {
            qsizetype chars = 0;
            auto buildText = [&] { chars = BuildReport(o, view).size(); };
            ReportCost(name + u", built as one text"_s, Measure(buildText, repeat));
            Report(name + u", peak memory so far (text of %1 MiB)"_s.arg(chars * 2 / (1024 * 1024)), PeakMemoryMiB(),
                   "MiB");
        }
    }
}

void benchReport(const BenchContext &ctx)
{
    CKestrixDoc doc;
    doc.m_map.ImportCsvBytes(GenerateMapCsv(ctx.players, 1));
    doc.m_strPlayerPageUrl = u"http://game.example/player?name=<user>"_s;
    doc.m_strChartUrl = u"http://game.example/chart/<user>.png"_s;
    CKestrixView view(doc);
    view.OnInitialUpdate();
    Report(u"map and players list loaded, peak memory"_s, PeakMemoryMiB(), "MiB");

    // Files first, so that the peak figures after them show the in-memory texts.
    benchView(ctx, view, u"players"_s, false);
    view.SetViewMode(1, true);
    benchView(ctx, view, u"alliances"_s, false);
    view.SetViewMode(2, true);
    benchView(ctx, view, u"land 1 complexes"_s, false);
    view.OnExpandClicked(true);
    benchView(ctx, view, u"land 1 cells"_s, false);
    Report(u"after all file writes, peak memory"_s, PeakMemoryMiB(), "MiB");

    view.SetViewMode(0, true);
    benchView(ctx, view, u"players"_s, true);
}

} // namespace

KX_BENCH(report, "report", benchReport);
