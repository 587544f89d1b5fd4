#pragma once

#include "list/grouptotals.h"
#include "list/landmap.h"
#include "mapimage/maplayout.h"

#include <QColor>
#include <QImage>

#include <vector>

// The colours of the picture: a group's back colour for its cells, a
// neutral grey for held cells in no group, a light one for free cells;
// cells whose owner is not in the list are faded towards the background.
namespace MapColours {
QRgb Background();
QRgb Free();
QRgb Cell(const MapCell &cell);
} // namespace MapColours

// The grid alone, one pixel per pixel of the layout: no text, so no fonts
// and no QGuiApplication are needed.
QImage RenderLandGrid(const LandMap &land, const MapLayout &layout);

// Pictures beyond these bounds are refused (a QImage holds at most 2 GiB).
constexpr int kMaxPictureSide = 32000;
constexpr qint64 kMaxPicturePixels = qint64(1) << 27;
bool PictureFits(QSize size);

// The grid with its legend at the right: for each group in `totals` that
// holds a cell of the land, its swatch, name and totals, then the rows for
// held cells in no group and for free cells. Needs a QGuiApplication
// (fonts). A null image when the picture would be too large.
QImage RenderLandPicture(const LandMap &land, const MapLayout &layout, const std::vector<GroupTotals> &totals);

// Writes `picture` as PNG beside `path` and renames it into place, so that a
// failed write keeps an old file. False with `error` set on failure.
bool SavePicturePng(const QImage &picture, const QString &path, QString *error);
