#include "gui/history/playercurve.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QColor kRatingColour(0, 90, 200);
const QColor kCombatColour(200, 60, 0);

// The points of one series scaled into `area`; a flat series lies in the middle.
QPainterPath seriesPath(const std::vector<CurvePoint> &points, double (*value)(const CurvePoint &), const QRectF &area)
{
    double lo = value(points.front()), hi = lo;
    for (const CurvePoint &p : points) {
        lo = std::min(lo, value(p));
        hi = std::max(hi, value(p));
    }
    const double t0 = points.front().time.GetDays(), t1 = points.back().time.GetDays();
    QPainterPath path;
    for (size_t i = 0; i < points.size(); ++i) {
        const double fx = t1 > t0 ? (points[i].time.GetDays() - t0) / (t1 - t0)
                                  : (points.size() > 1 ? double(i) / double(points.size() - 1) : 0.5);
        const double fy = hi > lo ? (value(points[i]) - lo) / (hi - lo) : 0.5;
        const QPointF at(area.left() + fx * area.width(), area.bottom() - fy * area.height());
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
        path.addEllipse(at, 1.5, 1.5);
        path.moveTo(at);
    }
    return path;
}

} // namespace

CPlayerCurve::CPlayerCurve(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(200, 70);
    setToolTip(u"Рейтинг (синий) и боевой рейтинг (красный) по сохраненным картам"_s);
}

void CPlayerCurve::SetCurve(const QString &player, std::vector<CurvePoint> points)
{
    m_player = player;
    m_points = std::move(points);
    m_waiting = false;
    update();
}

void CPlayerCurve::SetWaiting(const QString &player)
{
    m_player = player;
    m_points.clear();
    m_waiting = true;
    update();
}

void CPlayerCurve::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFontMetrics fm = fontMetrics();
    const QRectF area = QRectF(rect()).adjusted(6, fm.height() + 4, -6, -fm.height() - 4);
    if (m_points.empty()) {
        p.setPen(Qt::gray);
        const QString text = m_player.isEmpty() ? u"История игрока"_s
                             : m_waiting        ? u"История: %1..."_s.arg(m_player)
                                                : u"Нет истории: %1"_s.arg(m_player);
        p.drawText(rect(), Qt::AlignCenter, text);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kCombatColour, 1.5));
    p.drawPath(seriesPath(m_points, [](const CurvePoint &c) { return c.combat; }, area));
    p.setPen(QPen(kRatingColour, 1.5));
    p.drawPath(seriesPath(m_points, [](const CurvePoint &c) { return double(c.rating); }, area));

    const CurvePoint &last = m_points.back();
    p.setPen(Qt::black);
    p.drawText(QRectF(rect()).adjusted(4, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop,
               u"%1 — карт: %2"_s.arg(m_player).arg(m_points.size()));
    p.setPen(kRatingColour);
    p.drawText(QRectF(rect()).adjusted(4, 0, -4, -2), Qt::AlignLeft | Qt::AlignBottom, QString::number(last.rating));
    p.setPen(kCombatColour);
    p.drawText(QRectF(rect()).adjusted(4, 0, -4, -2), Qt::AlignRight | Qt::AlignBottom,
               QString::number(last.combat, 'f', 2));
}
