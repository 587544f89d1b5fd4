#include "gui/online/chartimage.h"

#include <QImage>
#include <QPainter>

CQVImage::CQVImage(std::function<QString()> chartFile, QWidget *parent)
    : QWidget(parent), m_chartFile(std::move(chartFile))
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumSize(16, 8);
}

void CQVImage::paintEvent(QPaintEvent *)
{
    const QString path = m_chartFile ? m_chartFile() : QString();
    if (path.isEmpty())
        return;
    const QImage image(path);
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image);
}
