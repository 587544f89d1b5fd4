#include "cli/historyhook.h"

#include "document/document.h"
#include "history/store/historystore.h"

#include <QFileInfo>

bool RecordTakenIn(const CKestrixDoc &doc, const QString &label, QTextStream &err, const char *command)
{
    QString message;
    if (!RecordInHistory(HistoryPath(), WorldChoice::Joining(label), doc.m_dtMapTime, doc.m_map, &message)) {
        err << "kestrix-cli " << command << ": the output is written, but the map is not recorded in the history: "
            << message << '\n';
        return false;
    }
    if (!message.isEmpty())
        err << "kestrix-cli " << command << ": " << message << '\n';
    return true;
}

QString WorldOfDocument(const CKestrixDoc &doc, const QString &path)
{
    return doc.m_strUpdateUrl.isEmpty() ? QFileInfo(path).fileName() : doc.m_strUpdateUrl;
}
