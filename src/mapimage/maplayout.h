#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

// Where the cells of a land stand in the picture. Complexes 1..n fill a
// grid row by row; each complex is a 3 x 2 block of square cells
// (positions 1 2 3 above 4 5 6) with a thin gap between complexes.
class MapLayout
{
public:
    static constexpr int kMaxScale = 64;

    // `scale`: pixels per cell side (1..kMaxScale); `columns`: complexes per
    // row, 0 = the smallest square that holds them.
    MapLayout(qint32 complexes, int scale, int columns);

    int Scale() const { return m_scale; }
    int Gap() const { return m_gap; }
    int Columns() const { return m_columns; }
    qint32 Complexes() const { return m_complexes; }
    // The grid without the legend, margins included.
    QSize GridSize() const;
    QRect CellRect(qint32 complex, int position) const;
    // The cell under a point of the picture; false on a gap, a margin or
    // beyond the last complex.
    bool CellAt(QPoint point, qint32 &complex, int &position) const;

private:
    int pitchX() const { return 3 * m_scale + m_gap; }
    int pitchY() const { return 2 * m_scale + m_gap; }

    qint32 m_complexes = 0;
    int m_scale = 4;
    int m_gap = 1;
    int m_columns = 1;
    int m_margin = 4;
};
