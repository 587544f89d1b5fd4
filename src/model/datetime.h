#pragma once

#include <QString>

// A local calendar date-time kept like the original program's: a day count
// since 30 December 1899 (fraction = time of day) with a status.
class OleDateTime
{
public:
    enum Status { Valid, Invalid, Null };

    OleDateTime() = default;
    OleDateTime(double days, Status status) : m_dt(days), m_status(status) {}

    // Invalid unless the six fields name a real date in years 100..9999 and a
    // time from 00:00:00 to 23:59:59.
    static OleDateTime FromFields(int year, int month, int day, int hour, int minute, int second);
    static OleDateTime Invalid_() { return OleDateTime(0.0, Invalid); }
    // The local time now, to the second. Tests may fix the clock.
    static OleDateTime CurrentLocal();
    static void SetClockForTesting(OleDateTime (*clock)());

    bool IsValid() const { return m_status == Valid; }
    Status GetStatus() const { return m_status; }
    double GetDays() const { return m_dt; }

    // Year, month, day, hour, minute, second; false (and six -1) when the
    // value is not valid or cannot be broken down into calendar fields.
    bool GetFields(int fields[6]) const;

    // "%d.%m.%Y %H:%M:%S", or "Invalid DateTime".
    QString Format() const;

    bool operator==(const OleDateTime &o) const { return m_status == o.m_status && m_dt == o.m_dt; }

private:
    double m_dt = 0.0;
    Status m_status = Valid;
};
