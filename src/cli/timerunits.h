#pragma once

#include <QString>
#include <QStringList>

// The per-user systemd timer and service that `kestrix-cli schedule` makes
// for one document, from the templates shipped with the program, and the
// crontab line that does the same where there is no systemd.

struct TimerSchedule
{
    int everyHours = 24; // 24: once a day
    int hour = 6;        // a day's run; for hours, the first run of the day
    int minute = 0;
};

// "day" or 1..23 hours, and "HH:MM"; false with `error` on a bad value.
bool ParseSchedule(const QString &every, const QString &at, bool atGiven, TimerSchedule &when, QString &error);
QString ScheduleText(const TimerSchedule &when); // "every day at 06:00", "every 6 hours from 00:30"
QString OnCalendarOf(const TimerSchedule &when);  // "*-*-* 06:00:00", "*-*-* 00/6:30:00"

// systemd-escape --path: "/home/a b/x-1.kxd" -> "home-a\x20b-x\x2d1.kxd".
QString SystemdEscapePath(const QString &path);
// "kestrix-update-<escaped path>", or a digest of the path when that would
// be too long for a unit name.
QString UnitBaseName(const QString &documentId);
// $XDG_CONFIG_HOME/systemd/user (default ~/.config/systemd/user).
QString UserUnitFolder();

// Why a path cannot go into a unit or a crontab line (a control character),
// or empty.
QString UnschedulableReason(const QString &path);

// One argument of ExecStart=, quoted so that systemd hands it over as it is.
QString ExecArgument(const QString &text);

struct UnitTexts
{
    QString service;
    QString timer;
};
// The two units from the templates (the installed ones beside the program,
// else the built-in copies). `history` is the KESTRIX_HISTORY to pass, or empty.
UnitTexts MakeUnits(const QString &program, const QString &documentId, const TimerSchedule &when,
                    const QString &history);
// What a timer made by MakeUnits says: its document and schedule; false for
// another program's file.
bool ReadTimerMarks(const QString &timerText, QString &documentId, QString &schedule);

// "30 6 * * * KESTRIX_HISTORY='…' '/usr/bin/kestrix-cli' update --unattended '/home/a/x.kxd'"
QString CrontabLine(const QString &program, const QString &documentId, const TimerSchedule &when,
                    const QString &history);
