// The map picture: which colour each cell gets, where it stands, and
// kestrix-cli map end to end. Pixels are compared at cell positions only,
// so fonts do not matter.

#include "document/docfile.h"
#include "document/document.h"
#include "list/grouptotals.h"
#include "list/landmap.h"
#include "list/view.h"
#include "mapimage/mappicture.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Land 1 with three complexes: Ann (Red, group 8) holds 1.1.1 and 1.3.6,
// Bob (Blue, group 3) 1.1.2, Dan (Red, but his own token puts him in group
// 5) 1.1.3, Cid (no alliance, no group) 1.2.4; the rest is free. Cell
// 1.2.5 is Eve's but tagged by its own token into group 1.
QString MapCsv()
{
    // The second field is the name, the fourth the cells, the fifth the alliance, and the last two
    // come out as Р and БР in the legend and cell texts. The ratings lie on both sides of 1'000,
    // so a bound of one thousand keeps Ann and Eve and drops the other three. The highest complex
    // held is 1.3.6, which makes land 1 three complexes long.
    return u"1;Ann;;1.1.1,1.3.6;[Red];;5000;10\n"
           u"2;Bob;;1.1.2;[Blue];;100;1\n"
           u"3;Cid;;1.2.4;[];;50;1\n"
           u"4;Dan;;1.1.3;[Red];;10;1\n"
           u"5;Eve;;1.2.5;[Blue];;7000;1\n"_s;
}

// Entry i holds the tokens of group i + 1, so index 7 is group 8. Tests that compare group colours
// or totals need this call before the totals are computed; without it no owner belongs to a group.
void Tag(CKestrixDoc &doc)
{
    // A cell token beats the owner's alliance: 1.2.5 is drawn in group 1's black although Eve is
    // in Blue, which is group 3. It moves the cell alone; Eve herself still counts in group 3.
    doc.m_strGroupMembers[0] = u"<1.2.5>"_s;
    doc.m_strGroupMembers[2] = u"[Blue]"_s;
    // A player token also beats the alliance token: Dan is Red, yet his cell is cyan for group 5
    // and not red for group 8.
    doc.m_strGroupMembers[4] = u"{Dan}"_s;
    doc.m_strGroupMembers[7] = u"[Red]"_s;
}

// One expected colour in a data row. The land is left out because the colour checks all look at
// land 1; complex and position count from 1, as in 1.complex.position.
struct Cell
{
    qint32 complex;
    int position;
    QRgb colour;
};

constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kCyan = 0xFF00FFFF, kBlack = 0xFF000000;
// Neutral is a held cell whose owner is in no group, free is a cell nobody holds. Free has no
// faded form below because a filter leaves it as it is.
constexpr QRgb kNeutral = 0xFF8C8C8C, kFree = 0xFFF3F3EC, kWhite = 0xFFFFFFFF;
// 35 % of the colour over white.
constexpr QRgb kFadedGreen = 0xFFA5FFA5, kFadedCyan = 0xFFA5FFFF, kFadedNeutral = 0xFFD6D6D6;
// Fractions are dropped: a channel at 0 becomes 255 * 0.65 = 165.75, kept as 165 (A5), and a
// channel of neutral at 140 becomes 49 + 165.75 = 214.75, kept as 214 (D6). Rounding to nearest
// would give A6 and D7 and fail the comparisons.
constexpr QRgb kFadedRed = 0xFFFFA5A5, kFadedBlack = 0xFFA5A5A5;

} // namespace

using Cells = QList<Cell>;
// Lets QList<Cell> serve as a test data column. The macro has to stand outside any namespace and
// after the full definition of Cell.
Q_DECLARE_METATYPE(Cell)

class TestMapPicture : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data first to fill the table, then runs the slot of the same
    // name once per row. The names and types in addColumn must match the QFETCH lines, or the test
    // aborts.
    void streamedPngMatchesPicture_data();
    void streamedPngMatchesPicture();
    void streamedPngFailsCleanly();
    void colours_data();
    void colours();
    void layout_data();
    void layout();
    void legendCountsTheLandShown();
    void marksAtEveryScale_data();
    void marksAtEveryScale();
    void hugeLandIsRefused();
    void cellInfo();
    void cli_data();
    void cli();
    void farComplexCostsWhatItShows_data();
    void farComplexCostsWhatItShows();
};

void TestMapPicture::colours_data()
{
    // 0 filters by player, 1 by alliance, 2 by land. The filter decides only between the full and
    // the faded colour; the hue comes from the group tokens in every row.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ratingFrom");
    QTest::addColumn<QString>("complexTo");
    QTest::addColumn<Cells>("cells");
    QTest::newRow("no filter: all strong")
        << 0 << QString() << QString() << QString()
        << Cells{{1, 1, kRed}, {1, 2, kGreen}, {1, 3, kCyan}, {1, 4, kFree}, {2, 4, kNeutral},
                 {2, 5, kBlack}, {3, 6, kRed}, {3, 1, kFree}};
    // The bound is in thousands: Ann's 5'000 and Eve's 7'000 pass, while Bob's 100, Dan's 10 and
    // Cid's 50 fade. The free cell 1.1.4 keeps its colour.
    QTest::newRow("players from 1k rating")
        << 0 << QString() << u"1"_s << QString()
        << Cells{{1, 1, kRed}, {1, 2, kFadedGreen}, {1, 3, kFadedCyan}, {2, 4, kFadedNeutral}, {2, 5, kBlack},
                 {3, 6, kRed}, {1, 4, kFree}};
    // Names match whatever their case. {bob} keeps Bob and [red] keeps both Ann and Dan, though
    // Dan is coloured by group 5: the filter looks at the alliance, not at the group. Eve and Cid
    // fade.
    QTest::newRow("players, token list")
        << 0 << u"{bob}[red]"_s << QString() << QString()
        << Cells{{1, 1, kRed}, {1, 2, kGreen}, {1, 3, kCyan}, {2, 5, kFadedBlack}, {2, 4, kFadedNeutral}};
    // Bob alone has 100 and would fade, but in this mode the alliance's sum counts: 100 + 7'000 =
    // 7'100. Cid has no alliance and fades.
    QTest::newRow("alliances from 1k: Blue sums 7'100")
        << 1 << QString() << u"1"_s << QString()
        << Cells{{1, 1, kRed}, {1, 2, kGreen}, {2, 4, kFadedNeutral}, {2, 5, kBlack}};
    // Here the cell's own place decides, not its owner: Ann's 1.1.1 stays strong while her 1.3.6
    // lies past complex 1 and fades.
    QTest::newRow("land mode, complexes to 1")
        << 2 << QString() << QString() << u"1"_s
        << Cells{{1, 1, kRed}, {1, 3, kCyan}, {2, 4, kFadedNeutral}, {3, 6, kFadedRed}};
}

void TestMapPicture::colours()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, ratingFrom);
    QFETCH(QString, complexTo);
    QFETCH(Cells, cells);
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(MapCsv());
    Tag(doc);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    view.SetViewMode(mode, false);
    view.SetText(text);
    view.SetBound(Bound::RatingFrom, ratingFrom);
    view.SetBound(Bound::ComplexTo, complexTo);
    // The filters set above take effect on the list here, and BuildLandMap reads the view to tell
    // strong cells from faded ones, so the rebuild has to come before it.
    view.RebuildList();

    const LandMap land = BuildLandMap(view, 1);
    QCOMPARE(land.complexes, 3);
    // Four pixels a cell; a column count of 0 lets the layout choose.
    const MapLayout layout(land.complexes, 4, 0);
    QCOMPARE(layout.Columns(), 2); // the smallest square holding three
    const QImage picture = RenderLandPicture(land, layout, ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers));
    QVERIFY(!picture.isNull());
    QVERIFY(picture.width() > layout.GridSize().width()); // the legend stands at the right
    for (const Cell &c : cells) {
        // The rectangle from the layout is used on the picture without an offset, so the grid must
        // stay at the picture's top left corner. A legend put on the left or above would break
        // every pixel check here.
        const QRect r = layout.CellRect(c.complex, c.position);
        const QString where = u"%1.%2"_s.arg(c.complex).arg(c.position);
        QVERIFY2(picture.pixel(r.center()) == c.colour,
                 qPrintable(where + u": "_s + QString::number(picture.pixel(r.center()), 16)));
        // The whole cell is one colour, corners included.
        QCOMPARE(picture.pixel(r.topLeft()), c.colour);
        QCOMPARE(picture.pixel(r.bottomRight()), c.colour);
    }
    // Between complexes 1 and 2 lies a gap of background.
    const QRect first = layout.CellRect(1, 3);
    QCOMPARE(picture.pixel(first.right() + 1, first.center().y()), kWhite);
}

void TestMapPicture::marksAtEveryScale_data()
{
    QTest::addColumn<int>("scale");
    for (int scale = 1; scale <= 4; ++scale)
        QTest::addRow("%d px", scale) << scale;
}

// Taken in group 8's red (framed in its white text colour where a cell has
// room), taken by a player in no group in orange (framed black), lost
// hatched black; nothing else touched, and taken off to the plain grid.
void TestMapPicture::marksAtEveryScale()
{
    // Scales 1 to 4 cross the point where a frame appears: a cell of 1 or 2 pixels consists of
    // edges only and is filled whole, from 3 pixels on there is an inside left to show the fill.
    QFETCH(int, scale);
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(MapCsv());
    Tag(doc);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    const LandMap land = BuildLandMap(view, 1);
    const MapLayout layout(land.complexes, scale, 0);
    // The bare grid without a legend, kept unmarked as the reference for the pixel check and for
    // the final comparison.
    const QImage plain = RenderLandGrid(land, layout);
    QImage image = plain;
    constexpr QRgb kOrange = 0xFFFF8C00;
    const auto mark = [](qint32 complex, int position, int group, bool taken, bool lost) {
        MapMark m;
        m.complex = complex;
        m.position = quint8(position);
        m.group = quint8(group);
        m.taken = taken;
        m.lost = lost;
        return m;
    };
    // Beyond the land or no cell at all: left alone.
    const std::vector<MapMark> marks = {mark(1, 1, 8, true, false), mark(1, 2, 0, false, true),
                                        mark(2, 4, 0, true, true),  mark(4, 1, 8, true, true),
                                        mark(1, 0, 8, true, true),  mark(1, 7, 8, true, true)};
    PaintMapMarks(image, layout, marks);
    // What one marked cell must look like. Zero can mean "no fill" because even black is
    // 0xFF000000 with its alpha and so is not zero.
    struct Expected
    {
        QRect cell;
        bool lost;
        QRgb fill, frame, hatch; // fill 0: the plain cell's own
    };
    const std::vector<Expected> expected = {{layout.CellRect(1, 1), false, kRed, kWhite, 0},
                                            {layout.CellRect(1, 2), true, 0, 0, kBlack},
                                            {layout.CellRect(2, 4), true, kOrange, kBlack, kBlack}};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Starts from the plain pixel, so whatever lies outside the three expected cells must
            // be unchanged. This is what catches a stray mark or one that spills into a gap.
            QRgb want = plain.pixel(x, y);
            for (const Expected &e : expected) {
                if (!e.cell.contains(x, y))
                    continue;
                // QRect's right() and bottom() are the last pixels inside the rectangle, so this
                // is a ring one pixel wide.
                const bool edge = x == e.cell.left() || x == e.cell.right() || y == e.cell.top() || y == e.cell.bottom();
                if (e.fill)
                    want = scale >= 3 && edge ? e.frame : e.fill;
                // Tested after the fill because the hatch lies on top, over the frame too. It
                // depends on the picture's x and y, not on the place within the cell.
                if (e.lost && MapColours::OnHatch(x, y))
                    want = e.hatch;
            }
            QVERIFY2(image.pixel(x, y) == want, qPrintable(u"%1,%2: %3 instead of %4"_s.arg(x).arg(y).arg(
                                                     image.pixel(x, y), 0, 16).arg(want, 0, 16)));
        }
    // Works from the land and the same marks, without the plain image, and must bring back every
    // pixel. The marks that were ignored when painting must be harmless here as well.
    UnpaintMapMarks(image, land, layout, marks);
    QCOMPARE(image, plain);
}

void TestMapPicture::legendCountsTheLandShown()
{
    CKestrixDoc doc;
    // Fay (Red) holds a cell on land 2 only: land 1's legend leaves her out.
    doc.m_map.ImportCsvText(MapCsv() + u"6;Fay;;2.1.1;[Red];;9000;3\n"_s);
    Tag(doc);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    const LandMap land = BuildLandMap(view, 1);
    // The last argument limits the totals to holders of cells on that land, while
    // ComputeGroupTotals below takes the whole map.
    const std::vector<GroupTotals> totals = ComputeLandGroupTotals(doc.m_map, doc.m_strGroupMembers, 1);
    const auto line = [](int group, const QString &counts) { return TotalsGroupName(group) + u" — "_s + counts; };
    // Title first, then the groups in rising order, the ungrouped line, and the two fixed entries.
    // Cells and players are counted apart: group 1 has Eve's cell but no player, and group 3 has
    // only Bob's cell but two players, rated 100 + 7'000 = 7'100.
    const QStringList expected{
        LandName(1) + u": игроки и альянсы с сотами на этой земле"_s,
        line(1, u"сот 1, игроков 0, альянсов 0, Р 0, БР 0.0000"_s), // Eve's cell by its own token
        line(3, u"сот 1, игроков 2, альянсов 1, Р 7'100, БР 2.0000"_s), // Bob, and Eve by her alliance
        line(5, u"сот 1, игроков 1, альянсов 0, Р 10, БР 1.0000"_s),
        line(8, u"сот 2, игроков 1, альянсов 1, Р 5'000, БР 10.0000"_s), // Ann; Fay is on land 2
        line(0, u"сот 1, игроков 1, альянсов 0, Р 50, БР 1.0000"_s),
        u"Свободные соты"_s,
        u"Бледные: владелец не в списке"_s};
    QCOMPARE(LandLegendTexts(land, totals), expected);

    // Land 2: Fay alone, and the whole map's totals still count everyone.
    const std::vector<GroupTotals> land2 = ComputeLandGroupTotals(doc.m_map, doc.m_strGroupMembers, 2);
    // Index 0 is the title, so index 1 is the first group line.
    QCOMPARE(LandLegendTexts(BuildLandMap(view, 2), land2).value(1),
             line(8, u"сот 1, игроков 1, альянсов 1, Р 9'000, БР 3.0000"_s));
    const std::vector<GroupTotals> all = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers);
    const auto red = std::find_if(all.begin(), all.end(), [](const GroupTotals &t) { return t.group == 8; });
    QVERIFY(red != all.end());
    // Ann and Fay: 5'000 + 9'000 = 14'000. Dan's 10 is absent although he is Red, since his own
    // token puts him in group 5.
    QCOMPARE(red->players, qint64(2));
    QCOMPARE(red->rating, qint64(14000));
}

void TestMapPicture::layout_data()
{
    // The rows cover a count chosen by the layout (0), a fixed count with an incomplete last row
    // (50 = 7 * 7 + 1), and a count larger than the land has complexes.
    QTest::addColumn<int>("complexes");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("columns");
    QTest::newRow("square of 10, scale 1") << 10 << 1 << 0;
    QTest::newRow("one complex, scale 8") << 1 << 8 << 0;
    QTest::newRow("7 per row, scale 5") << 50 << 5 << 7;
    QTest::newRow("more columns than complexes") << 3 << 3 << 10;
}

void TestMapPicture::layout()
{
    QFETCH(int, complexes);
    QFETCH(int, scale);
    QFETCH(int, columns);
    const MapLayout layout(complexes, scale, columns);
    const QRect grid(QPoint(0, 0), layout.GridSize());
    // Asking for 10 columns with 3 complexes must not leave empty columns.
    QVERIFY(layout.Columns() <= complexes);
    // Checks that CellAt undoes CellRect for each cell. Both extreme corners are tried, since an
    // error of one pixel in size or origin shows there first.
    for (qint32 k = 1; k <= complexes; ++k) {
        for (int p = 1; p <= 6; ++p) {
            const QRect r = layout.CellRect(k, p);
            QCOMPARE(r.width(), scale);
            QVERIFY(grid.contains(r));
            for (QPoint corner : {r.topLeft(), r.bottomRight()}) {
                qint32 hitComplex = 0;
                int hitPosition = 0;
                QVERIFY(layout.CellAt(corner, hitComplex, hitPosition));
                QCOMPARE(hitComplex, k);
                QCOMPARE(hitPosition, p);
            }
        }
    }
    // From here on points that hit no cell; CellAt must return false for them.
    qint32 k = 0;
    int p = 0;
    QVERIFY(!layout.CellAt(QPoint(0, 0), k, p));           // margin
    const QRect last = layout.CellRect(1, 3);
    // With a single complex this pixel belongs to the right margin instead of a gap; it is no cell
    // either way.
    QVERIFY(!layout.CellAt(QPoint(last.right() + 1, last.top()), k, p)); // gap
    // Far to the right of the grid: the column must be checked against the layout, not just
    // divided out of x.
    QVERIFY(!layout.CellAt(QPoint(grid.width() * 4, 5), k, p));
}

void TestMapPicture::hugeLandIsRefused()
{
    // Built by hand, as no map is needed. The cells get their full size, six to a complex, so that
    // the refusal comes from the picture's size and not from a short array.
    LandMap land;
    land.land = 1;
    land.complexes = kMaxMapComplexes;
    land.cells.resize(size_t(land.complexes) * 6);
    // A null image is how the caller learns that the picture is too large to draw.
    QVERIFY(RenderLandGrid(land, MapLayout(land.complexes, 64, 0)).isNull());
}

void TestMapPicture::cellInfo()
{
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(MapCsv());
    CKestrixView view(doc);
    view.OnInitialUpdate();
    const LandMap land = BuildLandMap(view, 1);
    // The text lists all of the owner's cells, not just the one asked for, and writes the rating
    // without the thousands mark that the legend uses.
    QCOMPARE(LandMapCellInfo(view, land, 3, 6), u"Ann 1.3.6 [Red] / 1.1.1, 1.3.6 (Р: 5000, БР: 10.0000)"_s);
    // A free cell and a complex past the land's end both give an empty text, so a caller need not
    // check the range first.
    QCOMPARE(LandMapCellInfo(view, land, 1, 4), QString());
    QCOMPARE(LandMapCellInfo(view, land, 4, 1), QString());
}

void TestMapPicture::cli_data()
{
    QTest::addColumn<QStringList>("args"); // KXD and OUT stand for the files
    // 0 is success, 2 a wrong command line, and 1 a sound command line whose file could not be
    // read or written.
    QTest::addColumn<int>("status");
    QTest::addColumn<Cells>("cells");      // checked in OUT at scale 6
    QTest::newRow("strong by rating") << QStringList{u"KXD"_s, u"--land"_s, u"1"_s, u"-o"_s, u"OUT"_s,
                                                     u"--scale"_s, u"6"_s, u"--rating-from"_s, u"1"_s}
                                      << 0 << Cells{{1, 1, kRed}, {1, 2, kFadedGreen}, {1, 4, kFree}};
    QTest::newRow("no land") << QStringList{u"KXD"_s, u"-o"_s, u"OUT"_s} << 2 << Cells{};
    QTest::newRow("land 5") << QStringList{u"KXD"_s, u"--land"_s, u"5"_s, u"-o"_s, u"OUT"_s} << 2 << Cells{};
    QTest::newRow("no output") << QStringList{u"KXD"_s, u"--land"_s, u"1"_s} << 2 << Cells{};
    QTest::newRow("scale 0") << QStringList{u"KXD"_s, u"--land"_s, u"1"_s, u"-o"_s, u"OUT"_s, u"--scale"_s, u"0"_s}
                             << 2 << Cells{};
    QTest::newRow("bad view option")
        << QStringList{u"KXD"_s, u"--land"_s, u"1"_s, u"-o"_s, u"OUT"_s, u"--mode"_s, u"9"_s} << 2 << Cells{};
    QTest::newRow("unwritable output")
        << QStringList{u"KXD"_s, u"--land"_s, u"1"_s, u"-o"_s, u"/nonexistent/dir/x.png"_s} << 1 << Cells{};
    QTest::newRow("missing source")
        << QStringList{u"nothing.kxd"_s, u"--land"_s, u"1"_s, u"-o"_s, u"OUT"_s} << 1 << Cells{};
}

void TestMapPicture::cli()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(Cells, cells);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(MapCsv());
    // The tokens must be in the document before it is saved: the command gets its groups from the
    // file alone, and the red and faded green expected below depend on them.
    Tag(doc);
    const QString kxd = dir.filePath(u"map.kxd"_s), out = dir.filePath(u"map.png"_s);
    QString message;
    QVERIFY2(SaveDocumentFile(doc, kxd, &message), qPrintable(message));
    // Only whole arguments are replaced. The missing source is moved into the fresh directory too,
    // so a file of that name in the working directory cannot make the row pass or fail.
    for (QString &a : args)
        a = a == u"KXD"_s ? kxd : a == u"OUT"_s ? out : a == u"nothing.kxd"_s ? dir.filePath(a) : a;
    QProcess cli;
    // The command needs no display, whatever the environment says.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"QT_QPA_PLATFORM"_s);
    env.remove(u"DISPLAY"_s);
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(KX_CLI_PATH), QStringList{u"map"_s} + args);
    QVERIFY(cli.waitForFinished(60000));
    const QByteArray stderrText = cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), status);
    if (status != 0) {
        QVERIFY2(!stderrText.isEmpty(), "a failure says why");
        // A failed run must not leave an output file that could be taken for a picture.
        QVERIFY(!QFile::exists(out));
        return;
    }
    QImage picture(out);
    QVERIFY(!picture.isNull());
    // Has to repeat the layout the command used: three complexes, --scale 6 as in the successful
    // row, and the automatic column count. Changing one side alone moves the cells being compared.
    const MapLayout layout(3, 6, 0);
    for (const Cell &c : cells)
        QCOMPARE(picture.pixel(layout.CellRect(c.complex, c.position).center()), c.colour);
}

void TestMapPicture::farComplexCostsWhatItShows_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("complexesShown"); // -1: all, checked by the size
    // The command is given no scale here, so 4 in the note is its default; changing that default
    // changes this text.
    QTest::newRow("square, drawn smaller") << QStringList()
                                           << u"drawn at 1 pixel(s) a cell instead of 4 to stay within the canvas"_s << -1;
    // With one complex per row the picture cannot shrink below 1 pixel a cell, so its tail is cut
    // off and the note gives the last complex shown.
    QTest::newRow("one column, cut") << QStringList{u"--width"_s, u"1"_s}
                                     << u"cut: the picture shows complexes 1 to 10'664 of 1'000'000"_s << 10664;
}

void TestMapPicture::farComplexCostsWhatItShows()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than the limit leaves");
#else
    // One cell at complex 1,000,000: the picture stays on the canvas, the run
    // in a few hundred MB of address space (it took a gigabyte), and a
    // picture that is not drawn as asked says so.
    QFETCH(QStringList, options);
    QFETCH(QString, note);
    QFETCH(int, complexesShown);
    QTemporaryDir dir;
    // The source is a plain CSV this time, so the command has to accept it as well as a saved
    // document.
    const QString csv = dir.filePath(u"one.csv"_s), out = dir.filePath(u"one.png"_s);
    {
        // The inner block closes the file, and so writes out its buffer, before the command reads
        // it.
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1;A;1;1.1000000.6;[A];1;100;1.0\n");
    }
    QProcess cli;
    // Runs in the child between fork and exec. The limit of 400 MB thus holds for the command and
    // leaves the test process alone; only a plain system call belongs here, as the child is a copy
    // of a possibly threaded process.
    cli.setChildProcessModifier([] {
        const rlim_t limit = rlim_t(400) << 20;
        const struct rlimit r = {limit, limit};
        ::setrlimit(RLIMIT_AS, &r);
    });
    cli.start(QStringLiteral(KX_CLI_PATH), QStringList{u"--history"_s, dir.filePath(u"h.sqlite"_s), u"map"_s, csv,
                                                       u"--land"_s, u"1"_s, u"-o"_s, out} + options);
    QVERIFY(cli.waitForFinished(60000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    // Checked before the exit code, which means nothing if the process crashed, as it may when
    // memory runs out under the limit.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == 0, qPrintable(err));
    QVERIFY2(err.contains(note), qPrintable(err));
    // Takes the size from the file's header without decoding the picture.
    const QSize size = QImageReader(out).size();
    QVERIFY(PictureFits(size));
    // Height only, as the legend adds to the width. The expected layout has the shown complexes in
    // one column at 1 pixel a cell.
    if (complexesShown > 0)
        QCOMPARE(size.height(), MapLayout(complexesShown, 1, 1).GridSize().height());
#endif
}

void TestMapPicture::streamedPngMatchesPicture_data()
{
    // A value above 0 adds a player at position 6 of that complex, which stretches the land. 40
    // complexes in rows of 6 give six full rows and one of four, so the writer has to fill the
    // rest of the last row with background.
    QTest::addColumn<int>("complexes"); // the land's highest complex; 0: the map as it is
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("width");
    QTest::newRow("square, scale 4") << 0 << 4 << 0;
    QTest::newRow("one row, scale 1") << 0 << 1 << 3;
    QTest::newRow("one column, odd scale") << 0 << 7 << 1;
    QTest::newRow("a partial last row") << 40 << 5 << 6;
    QTest::newRow("taller than its legend") << 300 << 3 << 4;
    QTest::newRow("drawn smaller to fit") << 0 << 64 << 1;
    QTest::newRow("cut to the canvas") << 1'000'000 << 1 << 1;
}

// The picture written row by row is byte for byte the one drawn whole and
// saved by Qt, legend, gaps and margins included.
void TestMapPicture::streamedPngMatchesPicture()
{
    QFETCH(int, complexes);
    QFETCH(int, scale);
    QFETCH(int, width);
    CKestrixDoc doc;
    QString csv = MapCsv();
    if (complexes > 0)
        csv += u"6;Far;;1.%1.6;[Red];;1;1\n"_s.arg(complexes);
    doc.m_map.ImportCsvText(csv);
    Tag(doc);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    // Keeps Red strong and fades the others, so the comparison covers both kinds of colour.
    view.SetText(u"[Red]"_s);
    view.RebuildList();
    const LandMap land = BuildLandMap(view, 1);
    const MapLayout layout(land.complexes, scale, width);
    const auto totals = ComputeLandGroupTotals(doc.m_map, doc.m_strGroupMembers, 1);

    QTemporaryDir dir;
    // Both ways report separately what was left out or drawn smaller; the two notes must agree, or
    // the same land would be described differently depending on how it was saved.
    QString wholeCut, rowsCut, error;
    const QImage picture = RenderLandPicture(land, layout, totals, &wholeCut);
    QVERIFY(!picture.isNull());
    QVERIFY(SavePicturePng(picture, dir.filePath(u"whole.png"_s), &error));
    // Equal bytes ask for more than equal pixels: the row writer must also use the same PNG
    // format, chunks and compression as SavePicturePng. A change to one of them has to be made in
    // the other.
    QCOMPARE(WriteLandPicturePng(land, layout, totals, dir.filePath(u"rows.png"_s), &rowsCut, &error),
             LandPngResult::Written);
    QCOMPARE(rowsCut, wholeCut);
    QFile whole(dir.filePath(u"whole.png"_s)), rows(dir.filePath(u"rows.png"_s));
    QVERIFY(whole.open(QIODevice::ReadOnly) && rows.open(QIODevice::ReadOnly));
    const QByteArray a = whole.readAll(), b = rows.readAll();
    QVERIFY(a.size() > 0);
    QVERIFY2(a == b, qPrintable(u"%1 bytes vs %2"_s.arg(a.size()).arg(b.size())));
}

void TestMapPicture::streamedPngFailsCleanly()
{
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(MapCsv());
    CKestrixView view(doc);
    view.OnInitialUpdate();
    const LandMap land = BuildLandMap(view, 1);
    const auto totals = ComputeLandGroupTotals(doc.m_map, doc.m_strGroupMembers, 1);
    QString cut, error;
    // The directory does not exist, so the failure comes on opening the file; the caller gets
    // WriteFailed together with a text.
    QCOMPARE(WriteLandPicturePng(land, MapLayout(land.complexes, 4, 0), totals, u"/nonexistent-dir/x.png"_s, &cut,
                                 &error),
             LandPngResult::WriteFailed);
    QVERIFY(!error.isEmpty());
    // A full disk: the device refuses the bytes and nothing is left behind.
    if (QFile::exists(u"/dev/full"_s)) {
        // Opening this device succeeds and writing fails, so the error arises later than in the
        // case above. The check for its existence lets the test run on systems without it.
        error.clear();
        QCOMPARE(WriteLandPicturePng(land, MapLayout(land.complexes, 4, 0), totals, u"/dev/full"_s, &cut, &error),
                 LandPngResult::WriteFailed);
    }
}

// Supplies main with an application object, which Qt needs before the legend's text can be drawn.
QTEST_MAIN(TestMapPicture)
#include "test_mappicture.moc"
