/*
 * Settles where the history lives and keeps the recording switch in QSettings, read afresh on each
 * call.
 */
#include "history/historytypes.h"

#include "platform/historylocation.h"

#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

QString HistoryPath(const QString &override)
{
    return override.isEmpty() ? DefaultHistoryPath() : override;
}

bool HistoryRecordingEnabled() { return QSettings(u"Kestrix"_s, u"Kestrix"_s).value(u"History/Record"_s, true).toBool(); }

void SetHistoryRecordingEnabled(bool enabled)
{
    QSettings(u"Kestrix"_s, u"Kestrix"_s).setValue(u"History/Record"_s, enabled);
}

// The extension stays: a/b.csv gives b.csv, as does c/b.csv.
QString WorldOfCsv(const QString &csvPath) { return QFileInfo(csvPath).fileName(); }
