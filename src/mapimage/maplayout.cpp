/*
 * Turns a complex and a position into a square of the picture and back. CellRect and CellAt use
 * the same margin, pitch and column count, and must change together to stay inverse.
 */
#include "mapimage/maplayout.h"

#include <algorithm>
#include <cmath>

MapLayout::MapLayout(qint32 complexes, int scale, int columns)
    : m_complexes(std::max<qint32>(complexes, 0)), m_scale(std::clamp(scale, 1, kMaxScale))
{
    // The gap stays visible but thin beside the cells it separates.
    m_gap = std::max(1, m_scale / 4);
    // The root is rounded up: 10 complexes get 4 columns.
    if (columns <= 0)
        columns = int(std::ceil(std::sqrt(double(std::max<qint32>(m_complexes, 1)))));
    m_columns = std::clamp<qint64>(columns, 1, std::max<qint32>(m_complexes, 1));
}

QSize MapLayout::GridSize() const
{
    const qint64 rows = (qint64(m_complexes) + m_columns - 1) / m_columns;
    // Each pitch includes a gap, so the one after the last column is taken off.
    return QSize(int(2 * m_margin + qint64(m_columns) * pitchX() - m_gap),
                 int(2 * m_margin + std::max<qint64>(rows, 1) * pitchY() - m_gap));
}

QRect MapLayout::CellRect(qint32 complex, int position) const
{
    if (complex < 1 || complex > m_complexes || position < 1 || position > 6)
        return {};
    const qint32 index = complex - 1;
    const int x = m_margin + (index % m_columns) * pitchX() + ((position - 1) % 3) * m_scale;
    const int y = m_margin + (index / m_columns) * pitchY() + ((position - 1) / 3) * m_scale;
    return QRect(x, y, m_scale, m_scale);
}

bool MapLayout::CellAt(QPoint point, qint32 &complex, int &position) const
{
    const int x = point.x() - m_margin;
    const int y = point.y() - m_margin;
    // Checked before dividing, which rounds towards zero and would put points just inside the
    // margin into column 0.
    if (x < 0 || y < 0)
        return false;
    const int column = x / pitchX(), row = y / pitchY();
    const int inX = x % pitchX(), inY = y % pitchY();
    if (column >= m_columns || inX >= 3 * m_scale || inY >= 2 * m_scale)
        return false;
    const qint64 index = qint64(row) * m_columns + column;
    if (index >= m_complexes)
        return false;
    complex = qint32(index + 1);
    // At scale 4, inX 9 and inY 5 give 1 * 3 + 2 + 1 = 6.
    position = (inY / m_scale) * 3 + inX / m_scale + 1;
    return true;
}
