/*
 * Loads and scales the picture inside the paint event itself, so a file rewritten under an
 * unchanged path appears with the next repaint.
 */
#include "gui/online/chartimage.h"

#include <QImage>
#include <QPainter>

CQVImage::CQVImage(QWidget *parent) : QWidget(parent) { setMinimumSize(16, 8); }

void CQVImage::paintEvent(QPaintEvent *)
{
    if (m_strChartFile.isEmpty())
        return;
    const QImage image(m_strChartFile);
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image);
}
