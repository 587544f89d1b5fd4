#include "gui/map/mapwidget.h"

#include "mapimage/mappicture.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The largest cell side that keeps the land's image within bounds.
int fittingScale(qint32 complexes)
{
    for (int scale = 4; scale > 1; --scale)
        if (PictureFits(MapLayout(complexes, scale, 0).GridSize()))
            return scale;
    return 1;
}

constexpr double kMinZoom = 0.05, kMaxZoom = 32.0;
// A press that moves less than this is a click, not a drag.
constexpr int kClickSlop = 4;

} // namespace

MapCanvas::MapCanvas(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setMinimumSize(120, 120);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void MapCanvas::SetLand(LandMap land)
{
    m_land = std::move(land);
    m_layout = MapLayout(m_land.complexes, fittingScale(m_land.complexes), 0);
    m_image = RenderLandGrid(m_land, m_layout);
    // Until the user zooms or pans, the whole width of the land is in view.
    if (!m_userMoved && !m_image.isNull() && width() > 0) {
        m_zoom = std::clamp(double(width()) / m_image.width(), kMinZoom, 1.0);
        m_offset = QPointF();
    }
    update();
}

QPointF MapCanvas::ToImage(QPointF widgetPoint) const { return widgetPoint / m_zoom + m_offset; }

QPointF MapCanvas::ToWidget(QPointF imagePoint) const { return (imagePoint - m_offset) * m_zoom; }

bool MapCanvas::CellAt(QPoint widgetPoint, qint32 &complex, int &position) const
{
    const QPointF at = ToImage(QPointF(widgetPoint) + QPointF(0.5, 0.5));
    if (m_image.isNull() || at.x() < 0 || at.y() < 0)
        return false;
    return m_layout.CellAt(QPoint(int(at.x()), int(at.y())), complex, position);
}

QString MapCanvas::ToolTipAt(QPoint widgetPoint) const
{
    qint32 complex = 0;
    int position = 0;
    if (!m_info || !CellAt(widgetPoint, complex, position))
        return {};
    return m_info(complex, position);
}

void MapCanvas::resizeEvent(QResizeEvent *)
{
    if (!m_userMoved && !m_image.isNull())
        m_zoom = std::clamp(double(width()) / m_image.width(), kMinZoom, 1.0);
}

void MapCanvas::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // Nearest pixels: zoomed-in cells stay sharp squares.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 1.0);
    const QRectF source = QRectF(m_offset, QSizeF(size()) / m_zoom).intersected(QRectF(m_image.rect()));
    if (source.isEmpty())
        return;
    const QRectF target(ToWidget(source.topLeft()), source.size() * m_zoom);
    painter.drawImage(target, m_image, source);
}

void MapCanvas::wheelEvent(QWheelEvent *event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0)
        return;
    const QPointF cursor = event->position();
    const QPointF fixed = ToImage(cursor); // stays under the cursor
    m_zoom = std::clamp(m_zoom * std::pow(1.25, steps), kMinZoom, kMaxZoom);
    m_offset = fixed - cursor / m_zoom;
    m_userMoved = true;
    update();
    event->accept();
}

void MapCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt = m_lastDrag = event->position().toPoint();
    m_dragging = false;
}

void MapCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    if (!m_dragging && (at - m_pressAt).manhattanLength() < kClickSlop)
        return;
    m_dragging = true;
    m_userMoved = true;
    m_offset -= QPointF(at - m_lastDrag) / m_zoom;
    m_lastDrag = at;
    setCursor(Qt::ClosedHandCursor);
    update();
}

void MapCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    unsetCursor();
    if (m_dragging) {
        m_dragging = false;
        return;
    }
    qint32 complex = 0;
    int position = 0;
    if (CellAt(event->position().toPoint(), complex, position))
        emit cellClicked(complex, position);
}

void MapCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    qint32 complex = 0;
    int position = 0;
    if (event->button() == Qt::LeftButton && CellAt(event->position().toPoint(), complex, position))
        emit cellDoubleClicked(complex, position, event->modifiers() & Qt::ControlModifier);
}

bool MapCanvas::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}
