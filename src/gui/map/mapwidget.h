#pragma once

#include "list/landmap.h"
#include "mapimage/maplayout.h"
#include "mapimage/mappicture.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

// One land's picture: drawn into an image once per rebuild; zoom (wheel
// around the cursor, + and - keys, the dock's buttons) and pan (drag, arrow
// keys) only repaint that image. Hovering a cell shows its information line;
// clicks are reported by cell.
class MapCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit MapCanvas(QWidget *parent = nullptr);
    // Waits for a picture being drawn.
    ~MapCanvas() override;

    // Takes the land and draws the image anew, `marks` over it; the zoom and
    // pan stay. A big land is drawn on a worker: the picture before it stays
    // (with its land and layout) until the new one is ready, and a newer land
    // given meanwhile replaces one not started yet.
    void SetLand(LandMap land, std::vector<MapMark> marks = {});
    // A picture is being drawn or waits to be.
    bool Drawing() const { return m_drawing != nullptr; }
    // Replaces the marks: only the cells marked before and now are drawn again.
    void SetMarks(std::vector<MapMark> marks);
    const std::vector<MapMark> &Marks() const { return m_marks; }
    const LandMap &Land() const { return m_land; }
    const MapLayout &Layout() const { return m_layout; }
    const QImage &Image() const { return m_image; }
    // The tooltip text of a cell (the information line), set by the owner.
    void SetInfoProvider(std::function<QString(qint32 complex, int position)> provider)
    {
        m_info = std::move(provider);
    }

    // Widget point <-> image point; the cell under a widget point.
    QPointF ToImage(QPointF widgetPoint) const;
    QPointF ToWidget(QPointF imagePoint) const;
    bool CellAt(QPoint widgetPoint, qint32 &complex, int &position) const;
    QString ToolTipAt(QPoint widgetPoint) const;
    double Zoom() const { return m_zoom; }

    // Zoom by `steps` (1.25 each, negative: out) around a widget point, the
    // middle by default; the whole width of the land in view again.
    void ZoomBy(double steps, std::optional<QPointF> around = std::nullopt);
    void FitToWidth();

signals:
    // A picture drawn on a worker has replaced the one shown.
    void pictureReady();
    void cellClicked(qint32 complex, int position);
    void cellDoubleClicked(qint32 complex, int position, bool ctrlDown);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct PendingPicture;
    void startDrawing();
    void showPicture(LandMap land, const MapLayout &layout, QImage image, std::vector<MapMark> marks);
    double fittingZoom() const;
    void placeButtons();

    LandMap m_land;
    MapLayout m_layout{0, 4, 0};
    QImage m_image;
    std::vector<MapMark> m_marks;     // drawn into m_image
    std::vector<MapMark> m_nextMarks; // for the picture being drawn
    std::shared_ptr<PendingPicture> m_drawing;   // on the worker
    std::unique_ptr<PendingPicture> m_next;      // the newest land given meanwhile
    QThread *m_worker = nullptr;
    std::function<QString(qint32, int)> m_info;
    std::vector<QWidget *> m_buttons; // zoom out, in, fit: over the top right corner
    double m_zoom = 1.0;
    QPointF m_offset; // the image point at the widget's top left
    QPoint m_pressAt, m_lastDrag;
    bool m_dragging = false;
    bool m_userMoved = false; // zoomed or panned: the view is the user's
};
