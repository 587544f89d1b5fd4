/*
 * Turns a document's path and a repeat rhythm into the texts of systemd units and a crontab line;
 * it returns them and writes no file. ParseSchedule fills the TimerSchedule from which the
 * readable text, the calendar expression and the cron hours are all derived. Paths pass through a
 * different escape for each place they end up in: a unit name, ExecStart=, Environment=, a shell
 * word. MakeUnits also leaves the document in the timer in a percent-encoded form that
 * ReadTimerMarks can turn back into the path.
 */
#include "cli/timerunits.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString kPrefix = u"kestrix-update-"_s;
// Unit names end at 255 bytes, ".service" included.
constexpr qsizetype kMaxBaseName = 240;

// The installed templates (share/kestrix/systemd beside bin/), else the copies built in.
QString templateText(const QString &name)
{
    const QString installed =
        QCoreApplication::applicationDirPath() + u"/../share/kestrix/systemd/"_s + name;
    // The first file that opens wins, so an edited installed template takes precedence over the
    // built-in one.
    for (const QString &path : {installed, u":/systemd/"_s + name}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
    }
    return {};
}

// Replaces every @NAME@ in one pass, so that a value is never read as a placeholder.
QString fill(const QString &text, const QHash<QString, QString> &values)
{
    static const QRegularExpression placeholder(u"@([A-Z_]+)@"_s);
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        // A name missing from `values` falls back to the whole match, so an unknown @NAME@ stays
        // in the text as it is. A name present with an empty value is replaced by nothing.
        out += values.value(m.captured(1), m.captured(0));
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

// A value of Description=: no specifier, no line continuation.
QString describe(const QString &documentId)
{
    QString name = QFileInfo(documentId).fileName();
    name.replace(u'\\', u'/');
    name.replace(u'%', u"%%"_s);
    return u"Kestrix map update of "_s + name;
}

// One shell word.
QString shellQuote(const QString &text) { return u'\'' + QString(text).replace(u'\'', u"'\\''"_s) + u'\''; }

} // namespace

bool ParseSchedule(const QString &every, const QString &at, bool atGiven, TimerSchedule &when, QString &error)
{
    // Starts from the defaults so that nothing of an earlier schedule remains; a daily run without
    // --at keeps 06:00.
    when = TimerSchedule();
    if (every == u"day"_s) {
        when.everyHours = 24;
    } else {
        bool ok = false;
        when.everyHours = every.toInt(&ok);
        if (!ok || when.everyHours < 1 || when.everyHours > 23) {
            error = u"--every needs day or a number of hours from 1 to 23"_s;
            return false;
        }
        // An hourly rhythm counts from midnight, not from the daily default of 6, unless --at
        // moves it below.
        when.hour = 0;
    }
    if (atGiven) {
        // The hour may have one digit but the minute needs two: 7:05 passes, while 7:5 and 24:00
        // do not.
        static const QRegularExpression time(u"^([01]?\\d|2[0-3]):([0-5]\\d)$"_s);
        const QRegularExpressionMatch m = time.match(at);
        if (!m.hasMatch()) {
            error = u"--at needs a time HH:MM"_s;
            return false;
        }
        when.hour = m.captured(1).toInt();
        when.minute = m.captured(2).toInt();
    }
    return true;
}

QString ScheduleText(const TimerSchedule &when)
{
    const QString time = u"%1:%2"_s.arg(when.hour, 2, 10, QLatin1Char('0')).arg(when.minute, 2, 10, QLatin1Char('0'));
    if (when.everyHours == 24)
        return u"every day at "_s + time;
    return u"every %1 hours from %2"_s.arg(when.everyHours).arg(time);
}

// For an hourly rhythm the start is reduced modulo the interval, because hour/step counts upward
// only within one day. Every 6 hours from 14:30 gives 14 % 6 = 2 and so "*-*-* 02/6:30:00", which
// runs at 2, 8, 14 and 20; starting at 14 would lose the two morning runs.
QString OnCalendarOf(const TimerSchedule &when)
{
    const QString minute = u"%1:00"_s.arg(when.minute, 2, 10, QLatin1Char('0'));
    if (when.everyHours == 24)
        return u"*-*-* %1:%2"_s.arg(when.hour, 2, 10, QLatin1Char('0')).arg(minute);
    // From the earliest hour of the day that falls on the rhythm.
    return u"*-*-* %1/%2:%3"_s.arg(when.hour % when.everyHours, 2, 10, QLatin1Char('0')).arg(when.everyHours).arg(minute);
}

QString SystemdEscapePath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // The escape works on the bytes of the file name, so a letter of two UTF-8 bytes becomes two
    // \x groups.
    QByteArray bytes = QFile::encodeName(clean);
    while (bytes.startsWith('/'))
        bytes.remove(0, 1);
    while (bytes.endsWith('/'))
        bytes.chop(1);
    // Only the root folder, or an empty path, has nothing left once its slashes are gone; systemd
    // writes that as a single dash.
    if (bytes.isEmpty())
        return u"-"_s;
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A dash is not plain, because it stands for a slash in the result, and a leading dot is
        // escaped too: "/.a/b-c" becomes "\x2ea-b\x2dc".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':'
                           || c == '_' || (c == '.' && i > 0);
        if (c == '/')
            out += u'-';
        else if (plain)
            out += QLatin1Char(c);
        else
            out += u"\\x%1"_s.arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString UnitBaseName(const QString &documentId)
{
    const QString escaped = kPrefix + SystemdEscapePath(documentId);
    // Escaping can make a path four times as long, so the length is measured afterwards. The
    // digest form is 15 characters of prefix and 40 hex digits, well within the limit.
    if (escaped.toUtf8().size() <= kMaxBaseName)
        return escaped;
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(documentId), QCryptographicHash::Sha1);
    return kPrefix + QString::fromLatin1(hash.toHex());
}

QString UserUnitFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, as the XDG rules ask.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + u"/.config"_s;
    return config + u"/systemd/user"_s;
}

QString UnschedulableReason(const QString &path)
{
    // Goes beyond ASCII: U+0085, U+2028 and U+2029 are refused as well.
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return u"the path holds a control character, which no timer or crontab line can carry: %1"_s.arg(
                QString(path).replace(QRegularExpression(u"[\\x00-\\x1f\\x7f]"_s), u"?"_s));
    return {};
}

QString ExecArgument(const QString &text)
{
    // The quotes keep a path with spaces one argument: /a b/50%$x becomes "/a b/50%%$$x".
    QString out = u"\""_s;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += u"\\\\"_s; break;
        case u'"': out += u"\\\""_s; break;
        case u'%': out += u"%%"_s; break;   // a specifier otherwise
        case u'$': out += u"$$"_s; break;   // a variable otherwise
        default: out += c;
        }
    }
    return out + u'"';
}

UnitTexts MakeUnits(const QString &program, const QString &documentId, const TimerSchedule &when,
                    const QString &history)
{
    QString environment;
    if (!history.isEmpty()) {
        // Environment= knows specifiers and C escapes, but no variables.
        QString value = u"KESTRIX_HISTORY="_s + history;
        // Backslashes are doubled before the quotes are escaped; the other way round, the
        // backslash added in front of a quote would itself be doubled and the quote would end the
        // value.
        value.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s).replace(u'%', u"%%"_s);
        environment = u"Environment=\""_s + value + u'"';
    }
    // The mark is percent-encoded to plain ASCII with the slashes kept, so it fits on one comment
    // line and survives the Latin-1 steps here and in ReadTimerMarks.
    const QHash<QString, QString> values = {
        {u"DOCUMENT_MARK"_s, QString::fromLatin1(QUrl::toPercentEncoding(documentId, "/"))},
        {u"DESCRIPTION"_s, describe(documentId)},
        {u"ENVIRONMENT"_s, environment},
        {u"PROGRAM"_s, ExecArgument(program)},
        {u"DOCUMENT"_s, ExecArgument(documentId)},
        {u"SCHEDULE"_s, ScheduleText(when)},
        {u"CALENDAR"_s, OnCalendarOf(when)},
    };
    return {fill(templateText(u"kestrix-update.service.in"_s), values),
            fill(templateText(u"kestrix-update.timer.in"_s), values)};
}

bool ReadTimerMarks(const QString &timerText, QString &documentId, QString &schedule)
{
    documentId.clear();
    schedule.clear();
    for (const QStringView line : QStringView(timerText).split(u'\n')) {
        // Both marks are 20 characters long, hence mid(20). A missing schedule leaves that text
        // empty but is no failure; only the document decides the result.
        if (line.startsWith(u"# kestrix-document: "_s))
            documentId = QUrl::fromPercentEncoding(line.mid(20).toLatin1());
        else if (line.startsWith(u"# kestrix-schedule: "_s))
            schedule = line.mid(20).toString();
    }
    return !documentId.isEmpty();
}

QString CrontabLine(const QString &program, const QString &documentId, const TimerSchedule &when,
                    const QString &history)
{
    // Same reduction as in OnCalendarOf: every 6 hours from 14:30 gives the hours "2-23/6".
    const QString hours = when.everyHours == 24
                              ? QString::number(when.hour)
                              : u"%1-23/%2"_s.arg(when.hour % when.everyHours).arg(when.everyHours);
    QString command;
    if (!history.isEmpty())
        command += u"KESTRIX_HISTORY="_s + shellQuote(history) + u' ';
    command += shellQuote(program) + u" update --unattended "_s + shellQuote(documentId);
    // cron makes an unescaped % a line end.
    command.replace(u'%', u"\\%"_s);
    // Hours and command go in with one arg() call, so a percent sign and digit in a path, such as
    // "%2", is not taken for a place marker.
    return u"%1 %2 * * * %3"_s.arg(when.minute).arg(hours, command);
}
