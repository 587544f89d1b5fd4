#pragma once

#include "history/historytypes.h"

#include <QColor>
#include <QWidget>

#include <vector>

// A player's rating and combat rating over the recorded snapshots of its
// world: dates along the bottom, rating on the left scale, combat rating on
// the right one, a point for every snapshot, and the values of the snapshot
// under the cursor.
class PlayerCurveView : public QWidget
{
    Q_OBJECT
public:
    explicit PlayerCurveView(QWidget *parent = nullptr);

    void SetCurve(const QString &player, std::vector<CurvePoint> points);
    // The player's curve is asked for and not there yet.
    void SetWaiting(const QString &player);
    bool IsWaiting() const { return m_waiting; }
    const std::vector<CurvePoint> &Points() const { return m_points; }
    const QString &Player() const { return m_player; }

    // What the axes span (rounded out to their ticks) and where things are drawn.
    struct Range
    {
        double lo = 0, hi = 1, step = 1;
    };
    Range DayRange() const;
    Range RatingRange() const;
    Range CombatRange() const;
    QRectF PlotArea() const;
    QPointF RatingPoint(size_t index) const;
    QPointF CombatPoint(size_t index) const;
    // The snapshot nearest to `x` across the plot (-1: none).
    int PointNear(double x) const;
    // "15.03.2024 — Р 5'000 — БР 100.5000" of the snapshot under `pos`, or "".
    QString ValueTextAt(const QPoint &pos) const;

    // Every text drawn beside the plot (the scales, the dates, the title
    // and the values line) with the rectangle its letters take.
    struct Label
    {
        QRectF rect;
        QString text;
        QColor colour;
    };
    std::vector<Label> Labels() const;

    QSize sizeHint() const override { return {440, 180}; }
    QSize minimumSizeHint() const override { return {260, 150}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double xOf(double days) const;
    void drawAxes(QPainter &p, const QRectF &area) const;
    void axisLabels(std::vector<Label> &out) const;
    void valueLabels(std::vector<Label> &out) const;

    QString m_player;
    std::vector<CurvePoint> m_points;
    bool m_waiting = false;
    int m_hover = -1;
};
