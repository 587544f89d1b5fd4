// The list engine: RebuildList in every mode and under the costly filters,
// each sort code, and the whole `kestrix-cli list` process.

#include "bench.h"

#include "document/document.h"
#include "list/view.h"
#include "tools/mapgen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Wall time is what the user waits; CPU time of this thread is also shown,
// since on a busy machine the wall time mostly counts waiting for a core.
void timeRebuild(CKestrixView &view, const QString &what)
{
    double cpu = 1e300;
    double ms = TimeMs([&] {
        const double start = threadCpuMs();
        view.RebuildList();
        cpu = std::min(cpu, threadCpuMs() - start);
    });
    Report(u"%1 (%2 rows)"_s.arg(what).arg(view.RowCount()), ms, "ms");
    Report(u"  cpu"_s, cpu, "ms");
}

void benchList(const BenchContext &ctx)
{
    const QByteArray csv = GenerateMapCsv(ctx.players, 1);
    CKestrixDoc doc;
    doc.m_map.ImportCsvBytes(csv);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    const auto &users = doc.m_map.m_vecUsers;

    timeRebuild(view, u"players, default sort"_s);

    // 20 tokens: 15 players and 5 alliances from all over the map.
    QString tokens;
    for (int i = 0; i < 15; ++i)
        tokens += u'{' + users[size_t(i) * users.size() / 15].Name() + u'}';
    for (int i = 0; i < 5; ++i)
        tokens += u'[' + users[size_t(i * 7 + 3) * users.size() / 40].Alliance() + u']';
    view.SetText(tokens);
    timeRebuild(view, u"players, 20-token text filter"_s);
    view.SetText(u"ab"_s);
    timeRebuild(view, u"players, fragment text filter"_s);
    view.SetText(QString());

    for (int code = 0; code < 8; ++code) {
        view.SetSort(code);
        timeRebuild(view, u"players, sort code %1"_s.arg(code));
    }
    view.SetSort(2);

    view.SetViewMode(1, false);
    timeRebuild(view, u"alliances"_s);
    auto lands = [&](const QString &suffix) {
        for (bool expand : {false, true}) {
            view.OnExpandClicked(expand);
            view.SetViewMode(2, false);
            for (bool hide : {true, false}) {
                view.OnHideEmptyClicked(hide);
                timeRebuild(view, u"land 1, %1, %2%3"_s.arg(expand ? u"expanded"_s : u"compact"_s,
                                                           hide ? u"hide empty"_s : u"every complex"_s, suffix));
            }
        }
        view.OnHideEmptyClicked(true);
    };
    lands(QString());

    // 14 member lists of ~500 tokens each, mixed kinds, notes between them.
    for (int g = 0; g < 14; ++g) {
        QString list;
        for (int t = 0; t < 500; ++t) {
            const CQVUser u = users[size_t((g * 500 + t) * 7919) % users.size()];
            switch (t % 3) {
            case 0: list += u'{' + u.Name() + u'}'; break;
            case 1: list += u'[' + u.Alliance() + u"] "_s; break;
            default: list += u'<' + u.Cell(0) + u'>'; break;
            }
        }
        doc.m_strGroupMembers[size_t(g)] = list;
    }
    view.SetViewMode(0, false);
    view.OnGroupSelected(5);
    timeRebuild(view, u"players, colour group 5 of 14 x 500 tokens"_s);
    view.OnGroupSelected(0);
    timeRebuild(view, u"players, all groups coloured"_s);
    // Colours are looked up when a row is first drawn; this is every row once.
    double colourMs = TimeMs([&] {
        view.RebuildList();
        int sum = 0;
        for (int r = 0; r < view.RowCount(); ++r)
            sum += view.CellGroup(r, 1);
        (void)sum;
    }, 1);
    Report(u"players, rebuild and the colour of every row"_s, colourMs, "ms");
    view.SetViewMode(1, false);
    timeRebuild(view, u"alliances, all groups coloured"_s);
    lands(u", groups coloured"_s);
    view.OnExpandClicked(true);
    view.SetViewMode(2, false);
    view.OnHideEmptyClicked(false);
    view.RebuildList();

    // Reading every cell once, as a report or a full scroll would.
    double ms = TimeMs([&] {
        qsizetype chars = 0;
        for (int r = 0; r < view.RowCount(); ++r)
            for (int c = 0; c < int(view.Columns().size()); ++c)
                chars += view.CellText(r, c).size();
        (void)chars;
    }, 1);
    Report(u"land 1 expanded, every cell text read"_s, ms, "ms");
    view.SetViewMode(0, true);
    ms = TimeMs([&] {
        for (int r = 0; r < view.RowCount(); ++r)
            for (int c = 0; c < int(view.Columns().size()); ++c)
                (void)view.CellText(r, c);
    }, 1);
    Report(u"players, every cell text read"_s, ms, "ms");

    // The whole command-line tool, output thrown away.
    const QString cli = QCoreApplication::applicationDirPath() + u"/../src/cli/kestrix-cli"_s;
    if (!QFileInfo(cli).isExecutable()) {
        std::printf("  (kestrix-cli not built: %s)\n", qPrintable(cli));
        return;
    }
    const QString path = ctx.dataDir + u"/list.csv"_s;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size())
        return;
    f.close();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(cli, {u"list"_s, path});
    p.waitForFinished(-1);
    Report(u"kestrix-cli list, whole process (status %1)"_s.arg(p.exitCode()),
           double(t.nsecsElapsed()) / 1e6, "ms");
}

} // namespace

KX_BENCH(list, "list", benchList);
