#include "cli/command.h"
#include "cli/helpercommands.h"
#include "cli/historyhook.h"
#include "cli/inputoutput.h"
#include "document/docfile.h"
#include "document/document.h"
#include "online/mapupdate.h"
#include "online/progress.h"
#include "online/scheduledrun.h"
#include "platform/interrupt.h"
#include "platform/prompt.h"

using namespace Qt::StringLiterals;

// kestrix-cli update: "Загрузить карту по URL" then "Сохранить" for scheduled
// updates. The document's own update URL and proxy are used; the document is
// saved in place unless -o names another file.

namespace {

// The update asks nothing; its messages go to stderr.
class StderrPrompt : public IPrompt
{
public:
    explicit StderrPrompt(QTextStream &err) : m_err(err) {}
    bool said = false;

    void Message(const QString &text) override
    {
        m_err << "kestrix-cli update: " << text << '\n';
        said = true;
    }
    SaveAnswer AskSaveChanges(const QString &) override { return SaveAnswer::Cancel; }
    QString GetOpenFileName(const QStringList &, const QString &) override { return QString(); }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return QString(); }
    bool GetText(const QString &, QString &) override { return false; }
    void OpenWithDesktop(const QString &) override {}

private:
    QTextStream &m_err;
};

// Ctrl+C or a TERM signal (main() watches them) cancels the update like the
// window's "Отмена": nothing is written and the update's own temporary
// folder is removed.
class InterruptProgress : public IDownloadProgress
{
public:
    void Progress(qint64, qint64) override {}
    bool Cancelled() override { return InterruptWatch::Interrupted(); }
};

// "--timeout SECONDS"; false on a bad value.
bool readTimeout(const CliArgs &args, OnlineLimits &limits, QString &error)
{
    if (!args.Has("--timeout"))
        return true;
    bool ok = false;
    const int seconds = args.Value("--timeout").toInt(&ok);
    if (!ok || seconds <= 0 || seconds > 24 * 3600) {
        error = u"--timeout needs a number of seconds from 1 to 86400"_s;
        return false;
    }
    limits.totalTimeoutMs = seconds * 1000;
    return true;
}

int runUpdate(const CliArgs &args, QTextStream &out, QTextStream &err)
{
    QString input;
    QString output = args.Value("-o");
    QString error;
    OnlineLimits limits;
    // --unattended: a timer's run (see cmd_schedule.cpp); it saves in place.
    const bool unattended = args.Has("--unattended");
    if (!readTimeout(args, limits, error) || !OneInput(args, input, error)) {
        err << "kestrix-cli update: " << error << '\n';
        return CliUsage;
    }
    if (unattended) {
        if (!output.isEmpty()) {
            err << "kestrix-cli update: --unattended saves the document itself; -o is refused\n";
            return CliUsage;
        }
        const InterruptWatch interrupts(InterruptWatch::Scope::Everything);
        ScheduledRunOptions options;
        options.documentPath = input;
        options.limits = limits;
        const ScheduledRunResult run = RunScheduledUpdate(options, err);
        if (run.outcome != RunOutcome::Failed && run.outcome != RunOutcome::Busy)
            out << BackgroundUpdates::OutcomeKey(run.outcome) << ": " << run.detail << '\n';
        return run.outcome == RunOutcome::Failed ? CliFailed : CliOk;
    }
    if (output.isEmpty())
        output = input;

    CKestrixDoc doc;
    if (!OpenDocumentFile(doc, input, &error)) {
        err << "kestrix-cli update: " << error << '\n';
        return CliFailed;
    }
    StderrPrompt prompt(err);
    // The download polls the flag: every Ctrl+C is held back for it.
    const InterruptWatch interrupts(InterruptWatch::Scope::Everything);
    InterruptProgress interrupt;
    OleDateTime mapDate = OleDateTime::Invalid_();
    if (!LoadMapFromUrl(doc, prompt, &interrupt, limits, &mapDate) || interrupt.Cancelled()) {
        if (!prompt.said)
            err << "kestrix-cli update: " << InterruptedMessage() << '\n';
        return CliFailed;
    }
    if (!SaveDocumentFile(doc, output, &error)) {
        err << "kestrix-cli update: " << error << '\n';
        return CliFailed;
    }
    const bool recorded = RecordTakenIn(doc, doc.m_strUpdateUrl, err, "update", mapDate);
    out << doc.m_map.m_vecUsers.size() << " players, map time " << doc.m_dtMapTime.Format() << '\n';
    return recorded ? CliOk : CliFailed;
}

} // namespace

KX_CLI_COMMAND(kUpdateSpec, runUpdate);
