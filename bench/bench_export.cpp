// Table export: the players list and an expanded land view of a generated
// map written as .xlsx and .csv, with time and the peak memory of the case.

#include "bench.h"

#include "document/document.h"
#include "export/tableexport.h"
#include "list/view.h"
#include "tools/mapgen.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

void benchTables(const BenchContext &ctx, CKestrixView &view, const QString &what)
{
    const int repeat = ctx.players > 200000 ? 1 : 3;
    for (const TableFormat format : {TableFormat::Csv, TableFormat::Xlsx}) {
        const bool xlsx = format == TableFormat::Xlsx;
        const QString path = ctx.dataDir + (xlsx ? u"/table.xlsx"_s : u"/table.csv"_s);
        const QString name = u"%1 %2 (%3 rows)"_s.arg(what, xlsx ? u"xlsx"_s : u"csv"_s).arg(view.RowCount());
        bool ok = true;
        Report(name, TimeMs([&] { ok = WriteTableFile(view, format, path) && ok; }, repeat), "ms");
        Report(name + u" file"_s, double(QFileInfo(path).size()) / (1024.0 * 1024.0), "MiB");
        if (!ok)
            qFatal("table export failed");
    }
}

void benchExport(const BenchContext &ctx)
{
    CKestrixDoc doc;
    doc.m_map.ImportCsvBytes(GenerateMapCsv(ctx.players, 1));
    CKestrixView view(doc);
    view.OnInitialUpdate();
    Report(u"peak memory after loading"_s, PeakMemoryMiB(), "MiB");
    benchTables(ctx, view, u"players"_s);
    view.SetViewMode(2, true);
    benchTables(ctx, view, u"land 1"_s);
    Report(u"peak memory"_s, PeakMemoryMiB(), "MiB");
}

} // namespace

KX_BENCH(export, "export", benchExport);
