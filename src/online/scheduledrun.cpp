#include "online/scheduledrun.h"

#include "document/docfile.h"
#include "document/document.h"
#include "history/historytypes.h"
#include "history/store/historystore.h"
#include "online/mapupdate.h"
#include "online/progress.h"
#include "platform/interrupt.h"
#include "platform/prompt.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Keeps the update's one message for the log and the decision to try again.
class CapturingPrompt : public IPrompt
{
public:
    QString message;
    QString reason;

    void Message(const QString &text) override { message = text; }
    void MessageWithReason(const QString &text, const QString &why) override
    {
        message = text;
        reason = why;
    }
    SaveAnswer AskSaveChanges(const QString &) override { return SaveAnswer::Cancel; }
    QString GetOpenFileName(const QStringList &, const QString &) override { return {}; }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return {}; }
    bool GetText(const QString &, QString &) override { return false; }
    void OpenWithDesktop(const QString &) override {}

    QString Text() const { return reason.isEmpty() ? message : message + u" ("_s + reason + u')'; }
};

// A TERM signal (the timer's service being stopped) ends the run like Ctrl+C.
class InterruptProgress : public IDownloadProgress
{
public:
    void Progress(qint64, qint64) override {}
    bool Cancelled() override { return InterruptWatch::Interrupted(); }
};

int httpStatusOf(const QString &reason)
{
    static const QRegularExpression http(u"^HTTP status (\\d{3})"_s);
    const QRegularExpressionMatch m = http.match(reason);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// What the document holds apart from its map time: equal before and after an
// update when the server sent the map the document already had.
QByteArray contentDigest(CKestrixDoc &doc)
{
    const OleDateTime time = doc.m_dtMapTime;
    doc.m_dtMapTime = OleDateTime();
    const QByteArray digest = QCryptographicHash::hash(SerializeDocument(doc), QCryptographicHash::Sha256);
    doc.m_dtMapTime = time;
    return digest;
}

// Waits with the event loop running (a test's server lives on this thread);
// false when a signal ended the wait.
bool waitFor(int ms)
{
    QEventLoop loop;
    QTimer poll;
    QTimer done;
    done.setSingleShot(true);
    QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (InterruptWatch::Interrupted())
            loop.quit();
    });
    poll.start(200);
    done.start(ms);
    loop.exec();
    return !InterruptWatch::Interrupted();
}

QString minutesText(int ms)
{
    return ms >= 60 * 1000 ? u"%1 min"_s.arg(ms / 60000) : u"%1 s"_s.arg(ms / 1000.0);
}

} // namespace

bool IsPassingFailure(const QString &message, const QString &reason)
{
    if (message != UpdateUnavailableMessage())
        return false; // no update URL, nothing to unpack, no CSV: the same next time
    if (const int status = httpStatusOf(reason))
        return status >= 500 && status <= 599;
    // The request itself or what came back is wrong: trying again changes nothing.
    for (const QString &lasting : {u"not an http or https URL"_s, u"unusable proxy"_s,
                                   u"the download is larger than"_s, u"no private temp folder"_s})
        if (reason.startsWith(lasting))
            return false;
    if (reason.contains(u"not a map export"_s))
        return false;
    return true; // refused, not resolved, timed out, broken off
}

ScheduledRunResult RunScheduledUpdate(const ScheduledRunOptions &options, QTextStream &err)
{
    ScheduledRunResult result;
    const QString &path = options.documentPath;
    const auto finish = [&](RunOutcome outcome, const QString &detail) {
        result.outcome = outcome;
        result.detail = detail;
        if (outcome == RunOutcome::Failed || outcome == RunOutcome::Busy)
            err << "kestrix-cli update: " << detail << '\n';
        QString error;
        if (!BackgroundUpdates::AppendLog({QDateTime::currentDateTimeUtc(), outcome,
                                           BackgroundUpdates::DocumentId(path), detail},
                                          &error, options.historyPath))
            err << "kestrix-cli update: " << error << '\n';
        return result;
    };

    FileLock run;
    if (!run.TryExclusive(BackgroundUpdates::RunLockPath(path)))
        return run.Busy() ? finish(RunOutcome::Busy, u"another update of this document is running"_s)
                          : finish(RunOutcome::Failed, run.ErrorString());

    CKestrixDoc doc;
    QString error;
    if (!OpenDocumentFile(doc, path, &error))
        return finish(RunOutcome::Failed, error);
    const QByteArray before = contentDigest(doc);

    const int tries = int(options.retryDelaysMs.size()) + 1;
    OleDateTime mapDate = OleDateTime::Invalid_();
    for (;;) {
        ++result.tries;
        CapturingPrompt prompt;
        InterruptProgress interrupt;
        const bool done = LoadMapFromUrl(doc, prompt, &interrupt, options.limits, &mapDate);
        if (interrupt.Cancelled())
            return finish(RunOutcome::Failed, QString::fromUtf8(InterruptedMessage()));
        if (done)
            break;
        // A cache between us and the server may answer "nothing new".
        if (httpStatusOf(prompt.reason) == 304)
            return finish(RunOutcome::Unchanged, prompt.reason);
        if (result.tries >= tries || !IsPassingFailure(prompt.message, prompt.reason))
            return finish(RunOutcome::Failed, prompt.Text());
        const int delay = options.retryDelaysMs[size_t(result.tries - 1)];
        err << "kestrix-cli update: " << prompt.Text() << "; trying again in " << minutesText(delay) << '\n';
        err.flush();
        if (!waitFor(delay))
            return finish(RunOutcome::Failed, QString::fromUtf8(InterruptedMessage()));
    }

    if (contentDigest(doc) == before)
        return finish(RunOutcome::Unchanged, u"the map is the one the document holds"_s);

    const QString summary = u"%1 players, map time %2"_s.arg(doc.m_map.m_vecUsers.size()).arg(doc.m_dtMapTime.Format());
    RunOutcome outcome = RunOutcome::Updated;
    QString detail = summary;
    {
        // Held while the document is written, so a window cannot start
        // editing in between; a window holding it means unsaved work there.
        FileLock edit;
        if (!edit.TryExclusive(BackgroundUpdates::EditLockPath(path)) && edit.Busy()) {
            const QString pending = BackgroundUpdates::PendingPath(path);
            if (!SaveDocumentFile(doc, pending, &error))
                return finish(RunOutcome::Failed, error);
            outcome = RunOutcome::Deferred;
            detail = summary + u"; the window holds the document modified, the map waits for it"_s;
        } else {
            if (!SaveDocumentFile(doc, path, &error))
                return finish(RunOutcome::Failed, error);
            // A map left for the window earlier is older than this one.
            QFile::remove(BackgroundUpdates::PendingPath(path));
        }
    }

    QString message;
    if (!RecordInHistory(HistoryPath(options.historyPath), WorldChoice::Joining(doc.m_strUpdateUrl), mapDate,
                         doc.m_map, &message))
        return finish(RunOutcome::Failed,
                      u"the document is written, but the map is not recorded in the history: "_s + message);
    if (!message.isEmpty())
        err << "kestrix-cli update: " << message << '\n';
    return finish(outcome, detail);
}
