#include "cli/historyhook.h"

#include "document/document.h"
#include "history/historystore.h"

#include <QFileInfo>

void RecordTakenIn(const CKestrixDoc &doc, const QString &world, QTextStream &err, const char *command)
{
    QString message;
    if (!RecordInHistory(HistoryPath(), world, doc.m_dtMapTime, doc.m_map, &message))
        err << "kestrix-cli " << command << ": warning: not recorded in the history: " << message << '\n';
    else if (!message.isEmpty())
        err << "kestrix-cli " << command << ": " << message << '\n';
}

QString WorldOfDocument(const CKestrixDoc &doc, const QString &path)
{
    return doc.m_strUpdateUrl.isEmpty() ? QFileInfo(path).fileName() : doc.m_strUpdateUrl;
}
