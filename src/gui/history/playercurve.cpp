/*
 * Draws a player's two values over time as two curves in one widget, each on its own vertical
 * scale over a shared date axis. SetCurve and SetWaiting replace the data and schedule a repaint.
 * Nothing derived is stored: the ranges, the plot's rectangle and the points' positions are worked
 * out from m_points and the widget's current size on every call, so a resize needs no update. The
 * mouse changes only m_hover, an index into m_points (-1: none), so both setters reset it. Labels
 * and paintEvent share the functions that place the texts, so the reported rectangles are those
 * painted.
 */
#include "gui/history/playercurve.h"

#include "model/textutil.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QColor kRatingColour(0, 90, 200);
const QColor kCombatColour(200, 60, 0);
constexpr int kTicks = 4; // value ticks aimed at on each scale

// A range rounded out to a step of 1, 2 or 5 times a power of ten.
PlayerCurveView::Range niceRange(double lo, double hi, int ticks)
{
    // Equal bounds are spread apart, or the step below would come from the logarithm of zero and
    // yIn would divide by zero. The pad is 5% of the value but at least 1: a flat 5000 becomes
    // 4750 to 5250, a flat 0 becomes -1 to 1.
    if (hi <= lo) {
        const double pad = std::max(1.0, std::abs(lo) * 0.05);
        lo -= pad;
        hi += pad;
    }
    const double raw = (hi - lo) / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    // Takes the smallest of the round steps that is not below the raw one. For 4800 to 5300 and 4
    // ticks, raw is 125 and power 100, so 100 is too small and 200 is taken; the range becomes
    // 4800 to 5400 with three steps, not four. The 10 catches raw values above five times the
    // power, such as 700.
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= raw)
            break;
    }
    return {std::floor(lo / step) * step, std::ceil(hi / step) * step, step};
}

template <class Value>
PlayerCurveView::Range valueRange(const std::vector<CurvePoint> &points, Value value)
{
    if (points.empty())
        return {};
    double lo = value(points.front()), hi = lo;
    for (const CurvePoint &p : points) {
        lo = std::min(lo, value(p));
        hi = std::max(hi, value(p));
    }
    return niceRange(lo, hi, kTicks);
}

double ratingOf(const CurvePoint &p) { return double(p.rating); }
double combatOf(const CurvePoint &p) { return p.combat; }

// Axis labels stay short, in Russian units: 950, 9'500, 12.5 тыс., 1.25 млн,
// 1.2 млрд.
QString shortNumber(double v)
{
    const double a = std::abs(v);
    if (a >= 1e9)
        return QString::number(v / 1e9, 'g', 3) + u" млрд"_s;
    if (a >= 1e6)
        return QString::number(v / 1e6, 'g', 3) + u" млн"_s;
    if (a >= 1e4)
        return QString::number(v / 1e3, 'g', 3) + u" тыс."_s;
    if (a >= 1e3)
        return GroupedNumberText(qRound64(v)); // 9'500, as the list groups
    return QString::number(v, 'g', 4);
}

QString dateText(double days, bool withYear)
{
    int f[6];
    if (!OleDateTime(days, OleDateTime::Valid).GetFields(f))
        return QString();
    return withYear ? u"%1.%2.%3"_s.arg(f[2], 2, 10, QChar(u'0')).arg(f[1], 2, 10, QChar(u'0')).arg(f[0])
                    : u"%1.%2"_s.arg(f[2], 2, 10, QChar(u'0')).arg(f[1], 2, 10, QChar(u'0'));
}

// Widget y grows downwards, so r.lo lands on the bottom edge and r.hi on the top one: 5100 in 4800
// to 5400 lies halfway up. The range must have a width, which niceRange and the default Range
// ensure.
double yIn(const QRectF &area, const PlayerCurveView::Range &r, double v)
{
    return area.bottom() - (v - r.lo) / (r.hi - r.lo) * area.height();
}

} // namespace

PlayerCurveView::PlayerCurveView(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt sends moves only while a button is held, and the hover line would not
    // follow the cursor.
    setMouseTracking(true);
    setToolTip(u"Рейтинг (синий, левая шкала) и боевой рейтинг (красный, правая шкала) по сохраненным картам"_s);
}

void PlayerCurveView::SetCurve(const QString &player, std::vector<CurvePoint> points)
{
    m_player = player;
    m_points = std::move(points);
    m_waiting = false;
    m_hover = -1;
    update();
}

void PlayerCurveView::SetWaiting(const QString &player)
{
    m_player = player;
    m_points.clear();
    m_waiting = true;
    m_hover = -1;
    update();
}

PlayerCurveView::Range PlayerCurveView::DayRange() const
{
    if (m_points.empty())
        return {};
    double lo = m_points.front().time.GetDays(), hi = lo;
    for (const CurvePoint &p : m_points) {
        lo = std::min(lo, p.time.GetDays());
        hi = std::max(hi, p.time.GetDays());
    }
    // Whole days; a single date gets its day (a point in the middle).
    lo = std::floor(lo);
    hi = std::ceil(hi);
    // xOf divides by this width, so it must not be zero. A lone date at midnight, say day 45000,
    // spans 44999 to 45001; one at noon already has 45000 to 45001 from the rounding.
    if (hi - lo < 1) {
        lo -= 1;
        hi += 1;
    }
    return {lo, hi, 1};
}

PlayerCurveView::Range PlayerCurveView::RatingRange() const { return valueRange(m_points, ratingOf); }
PlayerCurveView::Range PlayerCurveView::CombatRange() const { return valueRange(m_points, combatOf); }

QRectF PlayerCurveView::PlotArea() const
{
    const QFontMetrics fm = fontMetrics();
    const int side = std::max(fm.horizontalAdvance(u"-999 тыс."_s), fm.horizontalAdvance(u"-9.99 млн"_s)) + 6;
    // The title and the values line above, the dates below.
    return QRectF(rect()).adjusted(side, fm.height() * 2 + 6, -side, -fm.height() - 6);
}

double PlayerCurveView::xOf(double days) const
{
    const Range r = DayRange();
    const QRectF area = PlotArea();
    return area.left() + (days - r.lo) / (r.hi - r.lo) * area.width();
}

// The caller keeps index below Points().size(), here and in CombatPoint. Both take x from xOf, so
// a snapshot's two points stand one above the other.
QPointF PlayerCurveView::RatingPoint(size_t index) const
{
    return {xOf(m_points[index].time.GetDays()), yIn(PlotArea(), RatingRange(), ratingOf(m_points[index]))};
}

QPointF PlayerCurveView::CombatPoint(size_t index) const
{
    return {xOf(m_points[index].time.GetDays()), yIn(PlotArea(), CombatRange(), combatOf(m_points[index]))};
}

int PlayerCurveView::PointNear(double x) const
{
    if (m_points.empty())
        return -1;
    int best = 0;
    double distance = std::abs(xOf(m_points[0].time.GetDays()) - x);
    for (size_t i = 1; i < m_points.size(); ++i) {
        const double d = std::abs(xOf(m_points[i].time.GetDays()) - x);
        if (d < distance) {
            distance = d;
            best = int(i);
        }
    }
    return best;
}

QString PlayerCurveView::ValueTextAt(const QPoint &pos) const
{
    const QRectF area = PlotArea();
    // The 4 pixels of slack let the first and last points be hit, as they can sit on the plot's
    // edges. Vertically the whole widget counts, not just the plot.
    if (m_points.empty() || pos.x() < area.left() - 4 || pos.x() > area.right() + 4 || pos.y() < 0 ||
        pos.y() > height())
        return QString();
    const CurvePoint &p = m_points[size_t(PointNear(pos.x()))];
    return u"%1 — Р %2 — БР %3"_s.arg(p.time.Format().left(10), GroupedNumberText(p.rating),
                                      GroupedDecimalText(p.combat));
}

void PlayerCurveView::mouseMoveEvent(QMouseEvent *event)
{
    // An empty ValueTextAt means the cursor is outside the plot's span, so the hover line and the
    // text agree on the limits. A repaint is asked for only when the snapshot changes.
    const int hover = ValueTextAt(event->position().toPoint()).isEmpty() ? -1 : PointNear(event->position().x());
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void PlayerCurveView::leaveEvent(QEvent *)
{
    m_hover = -1;
    update();
}

namespace {

// The rectangle a text's letters take when drawn in `box` with `align`.
QRectF textRect(const QFontMetrics &fm, const QRectF &box, Qt::Alignment align, const QString &text)
{
    const double w = fm.horizontalAdvance(text), h = fm.height();
    const double x = align & Qt::AlignRight     ? box.right() - w
                     : align & Qt::AlignHCenter ? box.center().x() - w / 2
                                                : box.left();
    const double y = align & Qt::AlignTop ? box.top() : box.center().y() - h / 2;
    return {x, y, w, h};
}

} // namespace

// The scales' labels stay within the plot's height (the top one below the
// values line, the bottom one above the dates) and a label that would
// touch the one below it is left out.
void PlayerCurveView::axisLabels(std::vector<Label> &out) const
{
    const QFontMetrics fm = fontMetrics();
    const QRectF area = PlotArea();
    const Range rating = RatingRange(), combat = CombatRange();
    const int steps = std::max(1, int(std::lround((rating.hi - rating.lo) / rating.step)));
    double lastTop = std::numeric_limits<double>::max();
    // Runs upwards from the bottom, so lastTop belongs to the label below. With 16-pixel text and
    // a plot from 38 to 98 in four steps, the tops are 82, 75, 60, 45 and 38; those at 75 and 45
    // would reach into the label below and are dropped.
    for (int i = 0; i <= steps; ++i) {
        const double y = area.bottom() - area.height() * i / steps;
        const double top = std::clamp(y - fm.height() / 2.0, area.top(), area.bottom() - fm.height());
        if (top + fm.height() > lastTop)
            continue;
        lastTop = top;
        const QRectF left(0, top, area.left() - 4, fm.height());
        const QRectF right(area.right() + 4, top, width() - area.right() - 4, fm.height());
        const QString r = shortNumber(rating.lo + (rating.hi - rating.lo) * i / steps);
        // The combat range is cut into the rating's number of parts, ignoring its own step, so its
        // labels fit the same lines but need not be round: with three parts, 100 to 200 gives 100,
        // 133.3, 166.7 and 200.
        const QString c = shortNumber(combat.lo + (combat.hi - combat.lo) * i / steps);
        out.push_back({textRect(fm, left, Qt::AlignRight | Qt::AlignVCenter, r), r, kRatingColour});
        out.push_back({textRect(fm, right, Qt::AlignLeft | Qt::AlignVCenter, c), c, kCombatColour});
    }
    // Dates: as many as fit, on whole days, below the scales' lowest labels.
    const Range days = DayRange();
    // The year is the last four characters of the text; it is shown only if the range's ends lie
    // in different years.
    const bool years = dateText(days.lo, true).right(4) != dateText(days.hi, true).right(4);
    const int labelWidth = fm.horizontalAdvance(dateText(days.hi, years)) + 12;
    // The count is of gaps between dates, so one more text is drawn. It never exceeds the number
    // of days, or rounding would repeat a date: ten days in four gaps give days 0, 3, 5, 8 and 10.
    const int labels = std::max(1, std::min(int(area.width()) / labelWidth, int(days.hi - days.lo)));
    for (int i = 0; i <= labels; ++i) {
        const double day = std::round(days.lo + (days.hi - days.lo) * i / labels);
        const QString text = dateText(day, years);
        const double w = fm.horizontalAdvance(text);
        const double x = xOf(day) - w / 2;
        out.push_back({QRectF(x, area.bottom() + 3, w, fm.height()), text, Qt::darkGray});
    }
}

void PlayerCurveView::drawAxes(QPainter &p, const QRectF &area) const
{
    const Range rating = RatingRange();
    // Grid lines on the rating's ticks; the combat scale is labelled at the same heights.
    const int steps = int(std::lround((rating.hi - rating.lo) / rating.step));
    p.setPen(QColor(225, 225, 225));
    for (int i = 0; i <= steps; ++i) {
        const double y = area.bottom() - area.height() * i / std::max(1, steps);
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    // The same sums as in axisLabels, so that each tick mark stands over its date text; change
    // both together.
    const Range days = DayRange();
    const bool years = dateText(days.lo, true).right(4) != dateText(days.hi, true).right(4);
    const int labelWidth = fontMetrics().horizontalAdvance(dateText(days.hi, years)) + 12;
    const int labels = std::max(1, std::min(int(area.width()) / labelWidth, int(days.hi - days.lo)));
    p.setPen(Qt::darkGray);
    for (int i = 0; i <= labels; ++i) {
        const double x = xOf(std::round(days.lo + (days.hi - days.lo) * i / labels));
        p.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 3));
    }
    p.drawRect(area);
    std::vector<Label> labelsOut;
    axisLabels(labelsOut);
    for (const Label &l : labelsOut) {
        p.setPen(l.colour);
        p.drawText(l.rect, Qt::AlignLeft | Qt::AlignVCenter, l.text);
    }
}

// The title line (player, maps, maybe the date) and the values line of the
// snapshot under the cursor, else the latest.
void PlayerCurveView::valueLabels(std::vector<Label> &out) const
{
    const QFontMetrics fm = fontMetrics();
    const QRectF title(4, 2, width() - 8, fm.height());
    // Needs at least one point, as size() - 1 would wrap round otherwise; Labels and paintEvent
    // return early on an empty curve. Without a hover the last element is taken, so the points
    // have to come in order of time for it to be the latest.
    const size_t shown = m_hover >= 0 ? size_t(m_hover) : m_points.size() - 1;
    const CurvePoint &c = m_points[shown];
    const QString date = c.time.Format().left(10);
    const QString rating = u"Р %1"_s.arg(GroupedNumberText(c.rating));
    const QString combat = u"БР %1"_s.arg(GroupedDecimalText(c.combat));
    // Beside the list the curve is narrow: the date moves up to the title line.
    const int gap = 3 * fm.averageCharWidth();
    const bool oneLine = fm.horizontalAdvance(date) + fm.horizontalAdvance(rating) + fm.horizontalAdvance(combat)
                             + 2 * gap
                         <= title.width();
    const QString heading = u"%1 — карт: %2"_s.arg(m_player).arg(m_points.size());
    const auto V = Qt::AlignVCenter;
    if (oneLine) {
        out.push_back({textRect(fm, title, Qt::AlignLeft | V, heading), heading, Qt::black});
    } else {
        // The date keeps its full width and the heading is cut to what remains; in a very narrow
        // widget that is negative, hence the zero.
        const int room = int(title.width()) - fm.horizontalAdvance(date) - gap;
        const QString shortened = fm.elidedText(heading, Qt::ElideRight, std::max(room, 0));
        out.push_back({textRect(fm, title, Qt::AlignLeft | V, shortened), shortened, Qt::black});
        out.push_back({textRect(fm, title, Qt::AlignRight | V, date), date, Qt::black});
    }
    const QRectF values(4, 2 + fm.height(), width() - 8, fm.height());
    if (oneLine)
        out.push_back({textRect(fm, values, Qt::AlignLeft | V, date), date, Qt::black});
    out.push_back({textRect(fm, values, (oneLine ? Qt::AlignHCenter : Qt::AlignLeft) | V, rating), rating, kRatingColour});
    out.push_back({textRect(fm, values, Qt::AlignRight | V, combat), combat, kCombatColour});
}

std::vector<PlayerCurveView::Label> PlayerCurveView::Labels() const
{
    std::vector<Label> out;
    if (m_points.empty())
        return out;
    valueLabels(out);
    axisLabels(out);
    return out;
}

void PlayerCurveView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_points.empty()) {
        p.setPen(Qt::gray);
        const QString text = m_player.isEmpty() ? u"История игрока"_s
                             : m_waiting        ? u"История: %1..."_s.arg(m_player)
                                                : u"Нет истории: %1"_s.arg(m_player);
        p.drawText(rect(), Qt::AlignCenter, text);
        return;
    }
    const QRectF area = PlotArea();
    drawAxes(p, area);
    p.setRenderHint(QPainter::Antialiasing);
    // Combat goes first, so the rating's line and dots lie on top where they cross.
    for (const bool combat : {true, false}) {
        QPainterPath line;
        for (size_t i = 0; i < m_points.size(); ++i) {
            const QPointF at = combat ? CombatPoint(i) : RatingPoint(i);
            if (i == 0)
                line.moveTo(at);
            else
                line.lineTo(at);
        }
        const QColor colour = combat ? kCombatColour : kRatingColour;
        p.setPen(QPen(colour, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        p.setBrush(colour);
        // A single snapshot leaves a path with nothing to stroke, so the dots are what makes it
        // visible.
        for (size_t i = 0; i < m_points.size(); ++i)
            p.drawEllipse(combat ? CombatPoint(i) : RatingPoint(i), 2.5, 2.5);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    if (m_hover >= 0) {
        p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        const double x = RatingPoint(size_t(m_hover)).x();
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    std::vector<Label> values;
    valueLabels(values);
    for (const Label &l : values) {
        p.setPen(l.colour);
        p.drawText(l.rect, Qt::AlignLeft | Qt::AlignVCenter, l.text);
    }
}
