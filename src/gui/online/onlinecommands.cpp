/*
 * Runs the map and chart updates behind a modal progress dialog and puts the chart picture into
 * its frame. Each update goes as a callable to one shared runner, which hands it a prompt that
 * collects messages and a progress watcher, and shows the collected messages once the watcher is
 * destroyed. The chart display takes a separate path: a label text and a picture file are prepared
 * from the document, then the image widget is found or made and repainted.
 */
#include "gui/online/onlinecommands.h"

#include "gui/online/chartimage.h"
#include "gui/online/downloadprogress.h"
#include "online/mapupdate.h"
#include "platform/prompt.h"

#include <QLabel>
#include <QLayout>
#include <QStatusBar>

namespace {

// Holds the operation's messages back until the progress dialog has gone;
// everything else goes straight to the real prompt.
class DeferredMessages : public IPrompt
{
public:
    DeferredMessages(IPrompt &prompt, QStatusBar *status) : m_prompt(prompt), m_status(status) {}

    void Message(const QString &text) override { m_messages.append({text, QString()}); }
    void MessageWithReason(const QString &text, const QString &reason) override
    {
        // An empty reason makes this entry the same as a plain message: ShowMessages then shows no
        // details and leaves the status bar alone.
        m_messages.append({text, reason});
    }
    SaveAnswer AskSaveChanges(const QString &title) override { return m_prompt.AskSaveChanges(title); }
    QString GetOpenFileName(const QStringList &filters, const QString &defaultSuffix) override
    {
        return m_prompt.GetOpenFileName(filters, defaultSuffix);
    }
    QString GetSaveFileName(const QString &suggestedName, const QStringList &filters,
                            const QString &defaultSuffix) override
    {
        return m_prompt.GetSaveFileName(suggestedName, filters, defaultSuffix);
    }
    bool GetText(const QString &name, QString &value) override { return m_prompt.GetText(name, value); }
    void OpenWithDesktop(const QString &pathOrUrl) override { m_prompt.OpenWithDesktop(pathOrUrl); }

    void ShowMessages()
    {
        for (const auto &[text, reason] : std::as_const(m_messages)) {
            if (reason.isEmpty()) {
                m_prompt.Message(text);
                continue;
            }
            // The reason stays in the status bar once the box has gone.
            if (m_status)
                m_status->showMessage(text + QStringLiteral(": ") + reason);
            m_prompt.MessageWithReason(text, reason);
        }
        m_messages.clear();
    }

private:
    IPrompt &m_prompt;
    QStatusBar *m_status;
    QList<std::pair<QString, QString>> m_messages; // text, reason
};

template <class Operation>
bool RunWithProgress(QWidget *window, IPrompt &prompt, QStatusBar *status, Operation &&operation)
{
    DeferredMessages messages(prompt, status);
    bool result = false;
    {
        // The inner block ends the dialog's life before ShowMessages runs; the result is declared
        // outside it to survive.
        DownloadProgressDialog progress(window);
        result = operation(messages, &progress);
    }
    messages.ShowMessages();
    return result;
}

} // namespace

bool RunMapUpdate(QWidget *window, CKestrixDoc &doc, IPrompt &prompt, QStatusBar *status, OleDateTime *mapDate)
{
    return RunWithProgress(window, prompt, status, [&](IPrompt &messages, IDownloadProgress *progress) {
        return LoadMapFromUrl(doc, messages, progress, {}, mapDate);
    });
}

bool RunChartUpdate(QWidget *window, CKestrixDoc &doc, const QString &player, IPrompt &prompt)
{
    // With no status bar passed, a failure's reason reaches the user through the prompt only.
    return RunWithProgress(window, prompt, nullptr, [&](IPrompt &messages, IDownloadProgress *progress) {
        return UpdatePlayerChart(doc, player, messages, progress);
    });
}

CQVImage *ChartImageIn(QWidget *frame)
{
    // Looks at direct children only, so later calls for the same frame get the widget made by the
    // first one.
    if (auto *image = frame->findChild<CQVImage *>(QString(), Qt::FindDirectChildrenOnly))
        return image;
    auto *image = new CQVImage(frame);
    // Without a layout the geometry is set just this once and does not follow a later resize of
    // the frame.
    if (frame->layout())
        frame->layout()->addWidget(image);
    else
        image->setGeometry(frame->contentsRect());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    image->show();
    return image;
}

ChartDisplay ShowChartDisplay(const CKestrixDoc &doc, const QString &player, QLabel *label, QWidget *frame)
{
    const ChartDisplay display = PrepareChartDisplay(doc, player);
    if (label)
        label->setText(display.label);
    if (frame) {
        CQVImage *image = ChartImageIn(frame);
        image->SetChartFile(display.file);
        // SetChartFile only stores the path, so without this the old picture would stay until
        // something else caused a paint.
        image->repaint();
    }
    return display;
}
