#include "mapimage/mappicture.h"

#include "document/groups.h"
#include "list/view.h"
#include "model/textutil.h"
#include "platform/safefile.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr QRgb kBackground = 0xFFFFFFFF;
constexpr QRgb kFree = 0xFFF3F3EC;
constexpr QRgb kNeutral = 0xFF8C8C8C;
// How much of its own colour a faded cell keeps.
constexpr int kFadedPercent = 35;

QRgb rgbOf(const KxRgb &c) { return qRgb(c.r, c.g, c.b); }

QRgb fade(QRgb colour)
{
    auto mix = [](int c, int bg) { return (c * kFadedPercent + bg * (100 - kFadedPercent)) / 100; };
    return qRgb(mix(qRed(colour), qRed(kBackground)), mix(qGreen(colour), qGreen(kBackground)),
                mix(qBlue(colour), qBlue(kBackground)));
}

// 15 groups x strong/faded, worked out once per picture.
struct Palette
{
    QRgb strong[kGroupCount + 1];
    QRgb faded[kGroupCount + 1];
    Palette()
    {
        for (int g = 0; g <= kGroupCount; ++g) {
            strong[g] = g == 0 ? kNeutral : rgbOf(g_groupBackColors[g]);
            faded[g] = fade(strong[g]);
        }
    }
    QRgb Of(const MapCell &cell) const
    {
        if (!cell.held)
            return kFree;
        const int g = cell.group <= kGroupCount ? cell.group : 0;
        return cell.strong ? strong[g] : faded[g];
    }
};

QString legendLine(const GroupTotals &t, int land)
{
    return u"%1 — сот %2, игроков %3, альянсов %4, Р %5, БР %6"_s.arg(
        TotalsGroupName(t.group), GroupedNumberText(t.cells[size_t(land - 1)]), GroupedNumberText(t.players),
        GroupedNumberText(t.alliances), GroupedNumberText(t.rating), GroupedDecimalText(t.combatRating));
}

} // namespace

namespace {

constexpr QRgb kTakenNeutral = 0xFFFF8C00;
constexpr QRgb kHatch = 0xFF000000;

// One cell of a mark: `r` is its square in `image`.
void paintMark(QImage &image, const QRect &r, const MapMark &mark)
{
    const QRgb fill = MapColours::Taken(mark.group), frame = MapColours::TakenFrame(mark.group);
    const bool framed = mark.taken && r.width() >= 3;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            if (mark.taken)
                line[x] = framed && (x == r.left() || x == r.right() || y == r.top() || y == r.bottom()) ? frame : fill;
            if (mark.lost && MapColours::OnHatch(x, y))
                line[x] = mark.taken ? frame : kHatch;
        }
    }
}

// The marked cells the layout holds, each with its square.
template <class Paint>
void forMarkedCells(const QImage &image, const MapLayout &layout, const std::vector<MapMark> &marks, Paint paint)
{
    const QRect bounds = image.rect();
    for (const MapMark &m : marks) {
        if (m.complex < 1 || m.complex > layout.Complexes() || m.position < 1 || m.position > 6)
            continue;
        const QRect r = layout.CellRect(m.complex, m.position);
        if (bounds.contains(r))
            paint(r, m);
    }
}

} // namespace

QRgb MapColours::Taken(int group)
{
    return group >= 1 && group <= kGroupCount ? rgbOf(g_groupBackColors[group]) : kTakenNeutral;
}

QRgb MapColours::TakenFrame(int group)
{
    return group >= 1 && group <= kGroupCount ? rgbOf(g_groupTextColors[group]) : kHatch;
}

QRgb MapColours::Hatch() { return kHatch; }

QString MapMarksLegend() { return u"Захвачено за период: цвет группы захватчика; потеряно: штриховка"_s; }

void PaintMapMarks(QImage &image, const MapLayout &layout, const std::vector<MapMark> &marks)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        return;
    forMarkedCells(image, layout, marks, [&](const QRect &r, const MapMark &m) { paintMark(image, r, m); });
}

void UnpaintMapMarks(QImage &image, const LandMap &land, const MapLayout &layout, const std::vector<MapMark> &marks)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        return;
    const Palette palette;
    forMarkedCells(image, layout, marks, [&](const QRect &r, const MapMark &m) {
        const MapCell *cell = land.At(m.complex, m.position);
        const QRgb colour = cell ? palette.Of(*cell) : kFree;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            std::fill(line + r.left(), line + r.right() + 1, colour);
        }
    });
}

QRgb MapColours::Background() { return kBackground; }
QRgb MapColours::Free() { return kFree; }
QRgb MapColours::Cell(const MapCell &cell) { return Palette().Of(cell); }

bool PictureFits(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxPictureSide
        && size.height() <= kMaxPictureSide && qint64(size.width()) * size.height() <= kMaxPicturePixels;
}

namespace {

// The cells of the complexes the layout holds, into `image` at its top left.
void paintGrid(QImage &image, const LandMap &land, const MapLayout &layout)
{
    const Palette palette;
    const int s = layout.Scale();
    const qint32 complexes = std::min(land.complexes, layout.Complexes());
    // Straight into the scan lines: a million cells take milliseconds.
    for (qint32 k = 1; k <= complexes; ++k) {
        for (int p = 1; p <= 6; ++p) {
            const QRect r = layout.CellRect(k, p);
            const QRgb colour = palette.Of(*land.At(k, p));
            for (int y = r.top(); y < r.top() + s; ++y) {
                QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y)) + r.left();
                std::fill(line, line + s, colour);
            }
        }
    }
}

// The layout for a picture `extraWidth` wider than its grid (the legend)
// that fits on the canvas: the requested one, else a smaller scale, else the
// first complexes only. Empty `note` when it is the requested one.
MapLayout fitLayout(const MapLayout &wanted, int extraWidth, int minHeight, QString &note)
{
    auto fits = [&](const MapLayout &l) {
        const QSize grid = l.GridSize();
        return PictureFits(grid) && PictureFits(QSize(grid.width() + extraWidth, std::max(grid.height(), minHeight)));
    };
    note.clear();
    if (fits(wanted))
        return wanted;
    const qint32 complexes = wanted.Complexes();
    const int columns = wanted.Columns();
    for (int scale = wanted.Scale() - 1; scale >= 1; --scale) {
        const MapLayout smaller(complexes, scale, columns);
        if (fits(smaller)) {
            note = u"drawn at %1 pixel(s) a cell instead of %2 to stay within the canvas (%3 pixels, %4 a side)"_s
                       .arg(scale).arg(wanted.Scale()).arg(GroupedNumberText(kMaxPicturePixels))
                       .arg(GroupedNumberText(kMaxPictureSide));
            return smaller;
        }
    }
    // The most complexes that fit in rows of `columns` at one pixel a cell.
    qint32 lo = 0, hi = complexes;
    while (lo < hi) {
        const qint32 mid = lo + (hi - lo + 1) / 2;
        if (fits(MapLayout(mid, 1, columns)))
            lo = mid;
        else
            hi = mid - 1;
    }
    note = u"cut: the picture shows complexes 1 to %1 of %2 (the canvas holds %3 pixels, %4 a side)"_s
               .arg(GroupedNumberText(lo), GroupedNumberText(complexes), GroupedNumberText(kMaxPicturePixels),
                    GroupedNumberText(kMaxPictureSide));
    return MapLayout(lo, 1, columns);
}

// A picture of `size` with the grid drawn at its top left; null when
// there is no memory for it.
QImage gridCanvas(QSize size, const LandMap &land, const MapLayout &layout)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(kBackground);
    paintGrid(image, land, layout);
    return image;
}

} // namespace

QImage RenderLandGrid(const LandMap &land, const MapLayout &layout)
{
    const QSize size = layout.GridSize();
    if (!PictureFits(size))
        return {};
    return gridCanvas(size, land, layout);
}

namespace {

// The legend beside the grid, measured.
struct Legend
{
    struct Entry
    {
        QRgb colour;
        QString text;
        // A swatch drawn as a marked cell instead of a plain colour.
        std::optional<MapMark> mark = std::nullopt;
    };

    QFont font;
    int lineHeight = 0;
    int swatch = 0;
    int textWidth = 0;
    std::vector<Entry> entries;

    int Width() const { return 8 + swatch + 6 + textWidth + 8; }
    int Height() const { return int(entries.size()) * lineHeight + 8; }
};

// The legend's lines: the land's title, then a swatch and a line per colour
// group, neutral owners, free cells and faded cells.
std::vector<Legend::Entry> legendEntries(const LandMap &land, const std::vector<GroupTotals> &totals,
                                        bool marked = false)
{
    std::vector<Legend::Entry> entries;
    // The counts are the land's own: players holding a cell there.
    entries.push_back({0, u"%1: игроки и альянсы с сотами на этой земле"_s.arg(LandName(land.land))});
    for (const GroupTotals &t : totals) {
        if (t.group == 0 || land.land < 1 || t.cells[size_t(land.land - 1)] == 0)
            continue;
        entries.push_back({rgbOf(g_groupBackColors[t.group]), legendLine(t, land.land)});
    }
    for (const GroupTotals &t : totals)
        if (t.group == 0 && land.land >= 1)
            entries.push_back({kNeutral, legendLine(t, land.land)});
    entries.push_back({kFree, u"Свободные соты"_s});
    entries.push_back({fade(kNeutral), u"Бледные: владелец не в списке"_s});
    if (marked) {
        MapMark taken;
        taken.taken = true;
        entries.push_back({0, u"Захвачено за период: цвет группы захватчика"_s, taken});
        MapMark lost;
        lost.lost = true;
        entries.push_back({kFree, u"Потеряно за период: штриховка"_s, lost});
    }
    return entries;
}

Legend makeLegend(const LandMap &land, const std::vector<GroupTotals> &totals, bool marked)
{
    Legend legend;
    legend.font = QGuiApplication::font();
    legend.font.setPixelSize(12);
    const QFontMetrics metrics(legend.font);
    legend.lineHeight = std::max(metrics.height(), 14) + 4;
    legend.swatch = legend.lineHeight - 6;
    legend.entries = legendEntries(land, totals, marked);
    for (const Legend::Entry &e : legend.entries)
        legend.textWidth = std::max(legend.textWidth, metrics.horizontalAdvance(e.text));
    return legend;
}

// Paints the legend with its left edge at `x`.
void paintLegend(QImage &image, const Legend &legend, int x)
{
    QPainter painter(&image);
    const QFont &font = legend.font;
    painter.setFont(font);
    int y = 4;
    for (size_t i = 0; i < legend.entries.size(); ++i, y += legend.lineHeight) {
        const Legend::Entry &e = legend.entries[i];
        if (i == 0) { // the land's name as the title
            QFont bold = font;
            bold.setBold(true);
            painter.setFont(bold);
            painter.setPen(Qt::black);
            painter.drawText(QRect(x, y, legend.Width(), legend.lineHeight), Qt::AlignLeft | Qt::AlignVCenter, e.text);
            painter.setFont(font);
            continue;
        }
        const QRect box(x, y + 3, legend.swatch, legend.swatch);
        painter.fillRect(box, QColor(e.colour));
        if (e.mark) {
            // A marked cell of the swatch's size, hatched as on the grid.
            QImage cell(box.size(), QImage::Format_RGB32);
            cell.fill(e.colour);
            paintMark(cell, cell.rect(), *e.mark);
            painter.drawImage(box.topLeft(), cell);
        }
        painter.setPen(QColor(90, 90, 90));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawText(QRect(x + legend.swatch + 6, y, legend.textWidth + 8, legend.lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, e.text);
    }
}

} // namespace

QStringList LandLegendTexts(const LandMap &land, const std::vector<GroupTotals> &totals)
{
    QStringList texts;
    for (const Legend::Entry &e : legendEntries(land, totals))
        texts << e.text;
    return texts;
}

namespace {

// The picture's parts: the legend, the grid's layout as it fits beside it,
// and the whole size. `fits` is false when no picture can be drawn.
struct PicturePlan
{
    Legend legend;
    MapLayout layout;
    QSize grid;
    QSize size;
    bool fits = false;
};

PicturePlan planPicture(const LandMap &land, const MapLayout &wanted, const std::vector<GroupTotals> &totals,
                        QString *cut, bool marked = false)
{
    Legend legend = makeLegend(land, totals, marked);
    QString note;
    const MapLayout layout = fitLayout(wanted, legend.Width(), legend.Height(), note);
    if (cut)
        *cut = note;
    const QSize grid = layout.GridSize();
    const QSize size(grid.width() + legend.Width(), std::max(grid.height(), legend.Height()));
    const bool fits =
        PictureFits(size) && PictureFits(grid) && layout.Complexes() >= std::min<qint32>(land.complexes, 1);
    return PicturePlan{std::move(legend), layout, grid, size, fits};
}

} // namespace

QImage RenderLandPicture(const LandMap &land, const MapLayout &wanted, const std::vector<GroupTotals> &totals,
                         QString *cut, const std::vector<MapMark> &marks)
{
    const PicturePlan plan = planPicture(land, wanted, totals, cut, !marks.empty());
    if (!plan.fits)
        return {};
    QImage image = gridCanvas(plan.size, land, plan.layout);
    if (image.isNull())
        return {};
    PaintMapMarks(image, plan.layout, marks);
    paintLegend(image, plan.legend, plan.grid.width() + 8);
    return image;
}

bool SavePicturePng(const QImage &picture, const QString &path, QString *error)
{
    SafeFile file(path);
    QImageWriter writer(&file, "png");
    if (!file.open(QIODevice::WriteOnly) || !writer.write(picture) || !file.commit()) {
        if (error)
            *error = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        return false;
    }
    return true;
}

namespace {

// The rows of the picture RenderLandPicture draws, one at a time, as
// 8-bit RGB: the grid's cells, the legend beside it, the background.
class PictureRows
{
public:
    PictureRows(const LandMap &land, const MapLayout &layout, const QImage &legend, QSize size)
        : m_land(land), m_layout(layout), m_legend(legend), m_size(size), m_gridWidth(layout.GridSize().width()),
          m_complexes(std::min(land.complexes, layout.Complexes()))
    {
        m_blank.resize(size_t(m_gridWidth) * 3);
        putColour(m_blank.data(), m_gridWidth, kBackground);
        m_strip.resize(m_blank.size());
    }

    // Row y into `out` (width * 3 bytes); rows come in order.
    void Row(int y, png_byte *out)
    {
        const png_byte *grid = m_blank.data();
        if (stripAt(y))
            grid = m_strip.data();
        std::copy(grid, grid + m_blank.size(), out);
        png_byte *rest = out + m_blank.size();
        const int restWidth = m_size.width() - m_gridWidth;
        if (y < m_legend.height()) {
            const QRgb *line = reinterpret_cast<const QRgb *>(m_legend.constScanLine(y));
            for (int x = 0; x < restWidth; ++x, rest += 3)
                putColour(rest, 1, line[x]);
        } else {
            putColour(rest, restWidth, kBackground);
        }
    }

private:
    static void putColour(png_byte *at, int count, QRgb colour)
    {
        for (int i = 0; i < count; ++i, at += 3) {
            at[0] = png_byte(qRed(colour));
            at[1] = png_byte(qGreen(colour));
            at[2] = png_byte(qBlue(colour));
        }
    }

    // Whether row y crosses a line of cells; m_strip then holds it. A line
    // is the upper (positions 1-3) or lower (4-6) half of a row of complexes.
    bool stripAt(int y)
    {
        const int s = m_layout.Scale();
        while (m_next <= m_complexes) {
            const QRect first = m_layout.CellRect(m_next, m_half * 3 + 1);
            if (y < first.top())
                return false;
            if (y < first.top() + s) {
                if (m_built != std::pair{m_next, m_half})
                    buildStrip();
                return true;
            }
            // Past this line: the next half, or the next row of complexes.
            if (m_half == 0) {
                m_half = 1;
            } else {
                m_half = 0;
                m_next += m_layout.Columns();
            }
        }
        return false;
    }

    void buildStrip()
    {
        m_strip = m_blank;
        const int s = m_layout.Scale();
        const qint32 last = std::min<qint32>(m_complexes, m_next + m_layout.Columns() - 1);
        for (qint32 k = m_next; k <= last; ++k) {
            for (int q = 1; q <= 3; ++q) {
                const int p = m_half * 3 + q;
                const QRect r = m_layout.CellRect(k, p);
                putColour(m_strip.data() + size_t(r.left()) * 3, s, m_palette.Of(*m_land.At(k, p)));
            }
        }
        m_built = {m_next, m_half};
    }

    const LandMap &m_land;
    const MapLayout &m_layout;
    const QImage &m_legend;
    const QSize m_size;
    const int m_gridWidth;
    const qint32 m_complexes;
    const Palette m_palette;
    std::vector<png_byte> m_blank, m_strip;
    qint32 m_next = 1; // the first complex of the current row of complexes
    int m_half = 0;
    std::pair<qint32, int> m_built{0, 0};
};

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto *file = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (file->write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        png_error(png, "write failed");
}

void pngFlush(png_structp) {}

void pngWarning(png_structp, png_const_charp) {}

// The PNG as Qt writes an RGB32 picture: 8-bit RGB, the default deflate
// level and filters, pHYs of 96 dpi. Only plain data lives across setjmp.
bool writePngRows(QIODevice &file, QSize size, PictureRows &rows, png_byte *row)
{
    const QImage probe(1, 1, QImage::Format_RGB32); // the resolution Qt gives a new picture
    const png_uint_32 dpmX = png_uint_32(probe.dotsPerMeterX()), dpmY = png_uint_32(probe.dotsPerMeterY());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &file, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(size.width()), png_uint_32(size.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_pHYs(png, info, dpmX, dpmY, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < size.height(); ++y) {
        rows.Row(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

LandPngResult WriteLandPicturePng(const LandMap &land, const MapLayout &wanted, const std::vector<GroupTotals> &totals,
                                  const QString &path, QString *cut, QString *error)
{
    const PicturePlan plan = planPicture(land, wanted, totals, cut);
    if (!plan.fits)
        return LandPngResult::TooLarge;

    // The legend alone, drawn as on the whole canvas: its left edge lies
    // 8 pixels right of the grid.
    QImage legendImage(plan.legend.Width(), plan.legend.Height(), QImage::Format_RGB32);
    if (legendImage.isNull())
        return LandPngResult::TooLarge;
    legendImage.fill(kBackground);
    paintLegend(legendImage, plan.legend, 8);

    PictureRows rows(land, plan.layout, legendImage, plan.size);
    std::vector<png_byte> row(size_t(plan.size.width()) * 3);
    SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !writePngRows(file, plan.size, rows, row.data()) || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return LandPngResult::WriteFailed;
    }
    return LandPngResult::Written;
}
