#include "history/historytypes.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString HistoryPath(const QString &override)
{
    if (!override.isEmpty())
        return override;
    const QString env = qEnvironmentVariable("KESTRIX_HISTORY");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/history.sqlite"_s;
}

bool HistoryRecordingEnabled() { return QSettings(u"Kestrix"_s, u"Kestrix"_s).value(u"History/Record"_s, true).toBool(); }

void SetHistoryRecordingEnabled(bool enabled)
{
    QSettings(u"Kestrix"_s, u"Kestrix"_s).setValue(u"History/Record"_s, enabled);
}

QString WorldOfCsv(const QString &csvPath) { return QFileInfo(csvPath).fileName(); }
