// The map picture and the totals per colour group: building a land's cells,
// drawing its image (what the window does once per rebuild), the picture
// with its legend, and the totals.

#include "bench.h"

#include "document/document.h"
#include "list/grouptotals.h"
#include "list/landmap.h"
#include "list/view.h"
#include "mapimage/mappicture.h"
#include "tools/mapgen.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

void benchMap(const BenchContext &ctx)
{
    CKestrixDoc doc;
    doc.m_map.ImportCsvBytes(GenerateMapCsv(ctx.players, 1));
    // Five alliances in three groups and one player on his own.
    const auto &alliances = doc.m_map.m_vecAlliances;
    for (int i = 0; i < 5 && size_t(i) < alliances.size(); ++i)
        doc.m_strGroupMembers[size_t(2 + i % 3)] += u'[' + alliances[size_t(i * 7)].m_strName + u']';
    doc.m_strGroupMembers[7] += u'{' + doc.m_map.m_vecUsers[0].Name() + u'}';
    CKestrixView view(doc);
    view.OnInitialUpdate();

    std::vector<GroupTotals> totals;
    // The first pass also indexes the players by name, once per map.
    Report(u"totals per group, first"_s, TimeMs([&] { totals = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers); }),
           "ms");
    Report(u"totals per group"_s, TimeMs([&] { totals = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers); }), "ms");

    LandMap land;
    Report(u"land 1 cells, players mode"_s, TimeMs([&] { land = BuildLandMap(view, 1); }), "ms");
    Report(u"  complexes"_s, land.complexes, "");
    view.SetBound(Bound::RatingFrom, u"100"_s);
    view.RebuildList();
    Report(u"land 1 cells, rating from 100k"_s, TimeMs([&] { land = BuildLandMap(view, 1); }), "ms");
    view.SetViewMode(2, true);
    Report(u"land 1 cells, land mode"_s, TimeMs([&] { land = BuildLandMap(view, 1); }), "ms");

    const MapLayout layout(land.complexes, 4, 0);
    QImage grid;
    Report(u"land 1 image, 4 px cells"_s, TimeMs([&] { grid = RenderLandGrid(land, layout); }), "ms");
    Report(u"  image width"_s, grid.width(), "px");
    Report(u"  image height"_s, grid.height(), "px");
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QImage picture;
        Report(u"land 1 picture with legend"_s, TimeMs([&] { picture = RenderLandPicture(land, layout, totals); }),
               "ms");
    }
    // The marks of the "Разведка" answer over the image the window shows
    // (the largest cells that fit): a cell of every other complex taken,
    // every third of those lost too; drawn, then taken off again.
    int scale = 4;
    while (scale > 1 && !PictureFits(MapLayout(land.complexes, scale, 0).GridSize()))
        --scale;
    const MapLayout shown(land.complexes, scale, 0);
    QImage marked = RenderLandGrid(land, shown);
    std::vector<MapMark> marks;
    for (qint32 k = 1; k <= land.complexes; k += 2) {
        MapMark m;
        m.complex = k;
        m.position = quint8(1 + k % 6);
        m.group = quint8(k % 15);
        m.taken = true;
        m.lost = k % 3 == 0;
        marks.push_back(m);
    }
    Report(u"  marks"_s, qint64(marks.size()), "");
    Report(u"land 1 marks drawn"_s, TimeMs([&] { PaintMapMarks(marked, shown, marks); }), "ms");
    Report(u"land 1 marks taken off"_s, TimeMs([&] { UnpaintMapMarks(marked, land, shown, marks); }), "ms");
    Report(u"peak memory"_s, PeakMemoryMiB(), "MiB");
}

} // namespace

KX_BENCH(map, "map", benchMap);
