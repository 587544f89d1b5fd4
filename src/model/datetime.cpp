/*
 * Turns calendar fields into a signed day count whose fraction is the time of day, and back into
 * fields or text. FromFields and GetFields must keep the same sign rule: the fraction is a
 * distance from the whole day, on either side of zero. Format reads through GetFields;
 * CurrentLocal builds through FromFields unless a test clock is set.
 */
#include "model/datetime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace {

constexpr qint64 kJulianDayOf18991230 = 2415019;
constexpr double kMinDays = -657434.0;   // 1 January 100
constexpr double kMaxDays = 2958465.99999; // 31 December 9999, 23:59:59

} // namespace

OleDateTime OleDateTime::FromFields(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 100 || year > 9999)
        return Invalid_();
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return Invalid_();
    QDate date(year, month, day);
    if (!date.isValid())
        return Invalid_();
    // 29 December 1899, 06:00 gives days = -1 and time = 0.25, stored as -1.25, not -0.75.
    double days = double(date.toJulianDay() - kJulianDayOf18991230);
    double time = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before 1899-12-30 the time of day counts away from zero, as in OLE dates.
    return OleDateTime(days >= 0 ? days + time : days - time, Valid);
}

namespace {
OleDateTime (*g_testClock)() = nullptr;
}

void OleDateTime::SetClockForTesting(OleDateTime (*clock)()) { g_testClock = clock; }

OleDateTime OleDateTime::CurrentLocal()
{
    if (g_testClock)
        return g_testClock();
    // One reading serves both date and time, so they cannot fall on different sides of midnight.
    QDateTime now = QDateTime::currentDateTime();
    QDate d = now.date();
    QTime t = now.time();
    return FromFields(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

bool OleDateTime::GetFields(int fields[6]) const
{
    for (int i = 0; i < 6; ++i)
        fields[i] = -1;
    // NaN would pass both range comparisons, hence isfinite. The upper bound is a day loose; the
    // year check below rejects what lands in year 10000.
    if (m_status != Valid || !std::isfinite(m_dt) || m_dt < kMinDays || m_dt > kMaxDays + 1.0)
        return false;
    double whole = std::trunc(m_dt);
    double frac = std::fabs(m_dt - whole);
    // Rounded, as few seconds have an exact binary fraction. -1.999999 gives 86399.91, so 86400,
    // and the carry below makes it day 0, 00:00:00.
    qint64 secs = std::llround(frac * 86400.0);
    qint64 dayNumber = qint64(whole);
    if (secs >= 86400) { // rounded up to midnight: the next calendar day, also before 1899
        secs -= 86400;
        dayNumber += 1;
    }
    QDate date = QDate::fromJulianDay(dayNumber + kJulianDayOf18991230);
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        return false;
    fields[0] = date.year();
    fields[1] = date.month();
    fields[2] = date.day();
    fields[3] = int(secs / 3600);
    fields[4] = int(secs / 60 % 60);
    fields[5] = int(secs % 60);
    return true;
}

QString OleDateTime::Format() const
{
    int f[6];
    if (!GetFields(f))
        return QStringLiteral("Invalid DateTime");
    // Like strftime's "%d.%m.%Y %H:%M:%S": the year is not padded.
    return QString::asprintf("%02d.%02d.%d %02d:%02d:%02d", f[2], f[1], f[0], f[3], f[4], f[5]);
}
