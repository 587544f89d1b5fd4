#pragma once

#include "list/grouptotals.h"
#include "list/landmap.h"
#include "mapimage/maplayout.h"

#include <QColor>
#include <QImage>
#include <QStringList>

#include <vector>

// The colours of the picture: a group's back colour for its cells, a
// neutral grey for held cells in no group, a light one for free cells;
// cells whose owner is not in the list are faded towards the background.
namespace MapColours {
QRgb Background();
QRgb Free();
QRgb Cell(const MapCell &cell);
} // namespace MapColours

// A cell that changed hands over a range of the history, drawn over the
// picture: a cell taken is filled with the taker's group colour (a neutral
// one for a taker in no group) and framed in that group's text colour where
// a cell is 3 pixels or more; a cell lost (by a player of a group, or
// abandoned) is hatched with diagonal lines.
struct MapMark
{
    qint32 complex = 0;
    quint8 position = 0; // 1..6
    quint8 group = 0;    // the taker's, 0..14
    bool taken = false, lost = false;
};

namespace MapColours {
QRgb Taken(int group);
// The frame of a cell taken, and the hatch over one taken and lost.
QRgb TakenFrame(int group);
// The hatch over a lost cell nobody took.
QRgb Hatch();
// Whether the pixel (x, y) of the picture lies on the hatch's lines.
inline bool OnHatch(int x, int y) { return (x + y) % 3 == 0; }
} // namespace MapColours

// What the marks mean, for the legend.
QString MapMarksLegend();

// Draws the marks of the cells the layout holds over a picture whose grid
// is at its top left: only the marked cells are touched.
void PaintMapMarks(QImage &image, const MapLayout &layout, const std::vector<MapMark> &marks);
// Gives the marked cells their own colour back.
void UnpaintMapMarks(QImage &image, const LandMap &land, const MapLayout &layout, const std::vector<MapMark> &marks);

// The grid alone, one pixel per pixel of the layout: no text, so no fonts
// and no QGuiApplication are needed.
QImage RenderLandGrid(const LandMap &land, const MapLayout &layout);

// The canvas: at most 25,000,000 pixels (100 MB at four bytes a pixel) and
// 32,000 pixels a side. At scale 1 every land (up to 1,000,000 complexes)
// fits in a square, so only a narrow --width can make a picture cut.
constexpr int kMaxPictureSide = 32000;
constexpr qint64 kMaxPicturePixels = 25'000'000;
bool PictureFits(QSize size);

// The grid with its legend at the right: for each group in `totals` that
// holds a cell of the land, its swatch, name and totals, then the rows for
// held cells in no group and for free cells. Needs a QGuiApplication
// (fonts). A picture that would not fit on the canvas at the layout's scale
// is drawn smaller (down to one pixel a cell) and, if that is not enough,
// shows the first complexes only; `cut` then says so ("...complexes 1 to
// 2,000 of 1,000,000..."), else it is emptied. The grid is drawn straight
// into the picture: it costs its pixels once.
// `marks` are drawn over the grid and explained in the legend.
QImage RenderLandPicture(const LandMap &land, const MapLayout &layout, const std::vector<GroupTotals> &totals,
                         QString *cut = nullptr, const std::vector<MapMark> &marks = {});

// The legend's lines, top to bottom. `totals` should count the land's own
// players (ComputeLandGroupTotals): the first line says they do.
QStringList LandLegendTexts(const LandMap &land, const std::vector<GroupTotals> &totals);

// RenderLandPicture and SavePicturePng in one, the same bytes, without the
// picture in memory: the rows are made one at a time as the PNG takes them
// (a land of a million complexes would need a 100 MB canvas). TooLarge when
// RenderLandPicture gives a null picture; WriteFailed with `error` set.
enum class LandPngResult { Written, TooLarge, WriteFailed };
LandPngResult WriteLandPicturePng(const LandMap &land, const MapLayout &layout, const std::vector<GroupTotals> &totals,
                                  const QString &path, QString *cut, QString *error);

// Writes `picture` as PNG beside `path` and renames it into place, so that a
// failed write keeps an old file. False with `error` set on failure.
bool SavePicturePng(const QImage &picture, const QString &path, QString *error);
