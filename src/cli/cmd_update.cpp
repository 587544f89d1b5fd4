#include "cli/command.h"
#include "cli/historyhook.h"
#include "cli/inputoutput.h"
#include "document/docfile.h"
#include "document/document.h"
#include "online/mapupdate.h"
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

int runUpdate(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QString input;
    QString output;
    QString error;
    if (!ParseInputAndOutput(args, input, output, error)) {
        err << "kestrix-cli update: " << error << '\n';
        return CliUsage;
    }
    if (output.isEmpty())
        output = input;

    CKestrixDoc doc;
    if (!OpenDocumentFile(doc, input, &error)) {
        err << "kestrix-cli update: " << error << '\n';
        return CliFailed;
    }
    StderrPrompt prompt(err);
    if (!LoadMapFromUrl(doc, prompt)) {
        if (!prompt.said)
            err << "kestrix-cli update: cancelled\n";
        return CliFailed;
    }
    if (!SaveDocumentFile(doc, output, &error)) {
        err << "kestrix-cli update: " << error << '\n';
        return CliFailed;
    }
    RecordTakenIn(doc, doc.m_strUpdateUrl, err, "update");
    out << doc.m_map.m_vecUsers.size() << " players, map time " << doc.m_dtMapTime.Format() << '\n';
    return CliOk;
}

} // namespace

KX_CLI_COMMAND(update, "update", "update DOC.kxd [-o OUT.kxd]", runUpdate);
