/*
 * Dates a map from its bare file name by trying three patterns, and asks the file system only when
 * none gives a real calendar date.
 */
#include "history/mapdate.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

OleDateTime MapDateInName(const QString &fileName)
{
    // Digits run into digits would make any number a date: a date stands apart.
    static const QRegularExpression patterns[] = {
        QRegularExpression(u"(?<!\\d)(\\d{4})-(\\d{2})-(\\d{2})(?!\\d)"_s),
        QRegularExpression(u"(?<!\\d)(\\d{2})\\.(\\d{2})\\.(\\d{4})(?!\\d)"_s),
        QRegularExpression(u"(?<!\\d)(\\d{4})(\\d{2})(\\d{2})(?!\\d)"_s),
    };
    OleDateTime found = OleDateTime::Invalid_();
    qsizetype foundAt = -1;
    for (int p = 0; p < 3; ++p) {
        auto it = patterns[p].globalMatch(fileName);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Only the dotted form puts the day first; the month is the second group in all three.
            const bool dayFirst = p == 1;
            const int year = m.captured(dayFirst ? 3 : 1).toInt();
            const int month = m.captured(2).toInt();
            const int day = m.captured(dayFirst ? 1 : 3).toInt();
            // The patterns run one after another, so the position decides, not the pattern: in
            // "20261215_2026-12-10.csv" the dashed date is found first at 9, and the plain one at
            // 0 is then skipped. Digits such as 20261315 fail as a date.
            if (year < 1990 || year > 2200 || !QDate(year, month, day).isValid() || m.capturedStart() < foundAt)
                continue;
            found = OleDateTime::FromFields(year, month, day, 0, 0, 0);
            foundAt = m.capturedStart();
        }
    }
    return found;
}

OleDateTime MapDateOfFile(const QString &path)
{
    const QFileInfo info(path);
    const OleDateTime named = MapDateInName(info.fileName());
    if (named.IsValid())
        return named;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return OleDateTime::Invalid_();
    // Local time, cut to whole seconds.
    const QDate d = modified.date();
    const QTime t = modified.time();
    return OleDateTime::FromFields(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}
