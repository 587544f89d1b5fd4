#include "cli/historyhook.h"

#include "document/document.h"
#include "history/store/historystore.h"
#include "platform/interrupt.h"

#include <QFileInfo>

bool RecordTakenIn(const CKestrixDoc &doc, const QString &label, QTextStream &err, const char *command,
                   const OleDateTime &date)
{
    QString message;
    bool recorded = false;
    err.flush(); // what was said so far reaches the terminal before any end
    {
        // Ctrl+C while the map is recorded: the output is complete and the
        // recording not committed, so the run ends at once (SQLite drops an
        // uncommitted recording, as after a kill) and says where it stopped.
        // From the commit on, the recording finishes.
        const EndOnInterrupt ending("kestrix-cli " + QByteArray(command)
                                    + ": interrupted: document written; the map is not recorded in the history\n");
        HistoryStore::SetBeforeCommitHook(&EndOnInterrupt::Hold);
        recorded = RecordInHistory(HistoryPath(), WorldChoice::Joining(label),
                                   date.IsValid() ? date : doc.m_dtMapTime, doc.m_map, &message);
        HistoryStore::SetBeforeCommitHook(nullptr);
    }
    if (!recorded) {
        err << "kestrix-cli " << command << ": the output is written, but the map is not recorded in the history: "
            << message << '\n';
        return false;
    }
    if (!message.isEmpty())
        err << "kestrix-cli " << command << ": " << message << '\n';
    if (InterruptWatch::Interrupted()) {
        err << "kestrix-cli " << command << ": interrupted: document written and the map recorded in the history\n";
        return false;
    }
    return true;
}

QString WorldOfDocument(const CKestrixDoc &doc, const QString &path)
{
    return doc.m_strUpdateUrl.isEmpty() ? QFileInfo(path).fileName() : doc.m_strUpdateUrl;
}
