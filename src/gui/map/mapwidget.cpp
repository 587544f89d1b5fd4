#include "gui/map/mapwidget.h"

#include "mapimage/mappicture.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The largest cell side that keeps the land's image within bounds.
int fittingScale(qint32 complexes)
{
    for (int scale = 4; scale > 1; --scale)
        if (PictureFits(MapLayout(complexes, scale, 0).GridSize()))
            return scale;
    return 1;
}

// A picture of more pixels than this is drawn on a worker: filling it takes
// a noticeable part of a second on a big land, a small one a few milliseconds.
constexpr qint64 kDrawHerePixels = 2'000'000;

constexpr double kMinZoom = 0.05, kMaxZoom = 32.0;
// A press that moves less than this is a click, not a drag.
constexpr int kClickSlop = 4;

} // namespace

MapCanvas::MapCanvas(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setMinimumSize(120, 120);
    setFocusPolicy(Qt::WheelFocus); // + and - zoom once the map has been clicked
    // Zoom for those without a wheel, in the map's corner so that the dock
    // grows no wider; "По ширине" shows the whole land again.
    auto button = [this](const QString &text, const QString &name, const QString &tip, auto slot) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        connect(b, &QToolButton::clicked, this, slot);
        m_buttons.push_back(b);
    };
    button(u"−"_s, u"mapZoomOut"_s, u"Уменьшить (−)"_s, [this] { ZoomBy(-1); });
    button(u"+"_s, u"mapZoomIn"_s, u"Увеличить (+)"_s, [this] { ZoomBy(1); });
    button(u"По ширине"_s, u"mapFit"_s, u"Вся земля по ширине (0)"_s, [this] { FitToWidth(); });
    placeButtons();
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

// A land to draw and, once drawn on the worker, its picture.
struct MapCanvas::PendingPicture
{
    LandMap land;
    MapLayout layout{0, 4, 0};
    QImage image;
};

MapCanvas::~MapCanvas()
{
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void MapCanvas::SetLand(LandMap land, std::vector<MapMark> marks)
{
    const MapLayout layout(land.complexes, fittingScale(land.complexes), 0);
    const QSize size = layout.GridSize();
    if (!m_drawing && qint64(size.width()) * size.height() <= kDrawHerePixels) {
        QImage image = RenderLandGrid(land, layout);
        showPicture(std::move(land), layout, std::move(image), std::move(marks));
        return;
    }
    m_nextMarks = std::move(marks);
    m_next = std::make_unique<PendingPicture>();
    m_next->land = std::move(land);
    m_next->layout = layout;
    if (!m_drawing)
        startDrawing();
}

void MapCanvas::startDrawing()
{
    m_drawing = std::shared_ptr<PendingPicture>(std::move(m_next));
    m_worker = QThread::create([drawing = m_drawing] { drawing->image = RenderLandGrid(drawing->land, drawing->layout); });
    connect(m_worker, &QThread::finished, this, [this] {
        m_worker->deleteLater(); // its own signal is being handled
        m_worker = nullptr;
        const std::shared_ptr<PendingPicture> done = std::move(m_drawing);
        if (m_next) { // a newer land came meanwhile: this picture is out of date
            startDrawing();
            return;
        }
        showPicture(std::move(done->land), done->layout, std::move(done->image), std::move(m_nextMarks));
        emit pictureReady();
    });
    m_worker->start(QThread::LowPriority);
}

void MapCanvas::showPicture(LandMap land, const MapLayout &layout, QImage image, std::vector<MapMark> marks)
{
    m_land = std::move(land);
    m_layout = layout;
    m_image = std::move(image);
    m_marks = std::move(marks);
    PaintMapMarks(m_image, m_layout, m_marks);
    // Until the user zooms or pans, the whole width of the land is in view.
    if (!m_userMoved && !m_image.isNull() && width() > 0) {
        m_zoom = fittingZoom();
        m_offset = QPointF();
    }
    update();
}

void MapCanvas::SetMarks(std::vector<MapMark> marks)
{
    if (m_drawing) { // painted on the picture being drawn when it is ready
        m_nextMarks = std::move(marks);
        return;
    }
    if (marks.empty() && m_marks.empty())
        return;
    UnpaintMapMarks(m_image, m_land, m_layout, m_marks);
    m_marks = std::move(marks);
    PaintMapMarks(m_image, m_layout, m_marks);
    update();
}

double MapCanvas::fittingZoom() const
{
    return m_image.isNull() ? 1.0 : std::clamp(double(width()) / m_image.width(), kMinZoom, 1.0);
}

void MapCanvas::FitToWidth()
{
    m_userMoved = false;
    m_zoom = fittingZoom();
    m_offset = QPointF();
    update();
}

void MapCanvas::ZoomBy(double steps, std::optional<QPointF> around)
{
    // Without a cursor: the middle of the land's part in view, so that a
    // land shorter than the view does not slide out of it.
    const QRectF shown = QRectF(rect()).intersected(QRectF(ToWidget(QPointF(0, 0)), QSizeF(m_image.size()) * m_zoom));
    const QPointF cursor = around.value_or(shown.isEmpty() ? QRectF(rect()).center() : shown.center());
    const QPointF fixed = ToImage(cursor); // stays under the cursor
    m_zoom = std::clamp(m_zoom * std::pow(1.25, steps), kMinZoom, kMaxZoom);
    m_offset = fixed - cursor / m_zoom;
    m_userMoved = true;
    update();
}

QPointF MapCanvas::ToImage(QPointF widgetPoint) const { return widgetPoint / m_zoom + m_offset; }

QPointF MapCanvas::ToWidget(QPointF imagePoint) const { return (imagePoint - m_offset) * m_zoom; }

// Zoomed out, one screen pixel shows many image pixels, most of them gaps
// or free cells: the click means the held cell nearest the pixel's middle
// among those it shows, a free one only when none is held.
bool MapCanvas::CellAt(QPoint widgetPoint, qint32 &complex, int &position) const
{
    if (m_image.isNull())
        return false;
    const QPointF centre = ToImage(QPointF(widgetPoint) + QPointF(0.5, 0.5));
    const QPointF from = ToImage(QPointF(widgetPoint)), to = ToImage(QPointF(widgetPoint) + QPointF(1, 1));
    const int left = std::max(0, int(std::floor(from.x()))), top = std::max(0, int(std::floor(from.y())));
    const int right = std::min(m_image.width() - 1, int(std::ceil(to.x())) - 1);
    const int bottom = std::min(m_image.height() - 1, int(std::ceil(to.y())) - 1);
    double best = -1;
    bool bestHeld = false;
    // The pixel covers at most 1/kMinZoom image pixels a side: a bounded walk.
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            qint32 c = 0;
            int p = 0;
            if (!m_layout.CellAt(QPoint(x, y), c, p))
                continue;
            const MapCell *cell = m_land.At(c, p);
            const bool held = cell && cell->held;
            const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            if (best < 0 || (held && !bestHeld) || (held == bestHeld && distance < best)) {
                best = distance;
                bestHeld = held;
                complex = c;
                position = p;
            }
        }
    return best >= 0;
}

QString MapCanvas::ToolTipAt(QPoint widgetPoint) const
{
    qint32 complex = 0;
    int position = 0;
    if (!m_info || !CellAt(widgetPoint, complex, position))
        return {};
    return m_info(complex, position);
}

void MapCanvas::placeButtons()
{
    int x = width() - 2;
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        const QSize size = (*it)->sizeHint();
        x -= size.width();
        (*it)->setGeometry(x, 2, size.width(), size.height());
        x -= 2;
    }
}

void MapCanvas::resizeEvent(QResizeEvent *)
{
    placeButtons();
    if (!m_userMoved && !m_image.isNull())
        m_zoom = fittingZoom();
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
    ZoomBy(steps, event->position());
    event->accept();
}

void MapCanvas::keyPressEvent(QKeyEvent *event)
{
    // A tenth of the view per arrow key.
    const QPointF step = QPointF(width(), height()) / (10 * m_zoom);
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomBy(1);
        break;
    case Qt::Key_Minus:
        ZoomBy(-1);
        break;
    case Qt::Key_0:
        FitToWidth();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        m_offset.rx() += event->key() == Qt::Key_Left ? -step.x() : step.x();
        m_userMoved = true;
        update();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        m_offset.ry() += event->key() == Qt::Key_Up ? -step.y() : step.y();
        m_userMoved = true;
        update();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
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
