// The document commands of the main window: new, open, save, recent files,
// drops, the command line and the save prompt on exit.
#include "gui/mainframe.h"
#include "gui/history/historypanel.h"

#include "document/docfile.h"
#include "gui/commands.h"
#include "gui/filterbarwidget.h"
#include "platform/prompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

QStringList DocumentFilters() { return {u"Kestrix Files (*.kxd)"_s, u"All Files (*.*)"_s}; }

// The first local file of a drop, if any.
QString DroppedFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

} // namespace

void CMainFrame::UpdateCaption() { setWindowTitle(m_doc.GetTitle() + u" - Kestrix"_s); }

// A new or opened document: the list starts over from the default preset.
void CMainFrame::AfterDocumentChanged()
{
    UpdateCaption();
    BusyCommand([this] { m_view.OnInitialUpdate(); });
    m_history->DocumentChanged();
}

bool CMainFrame::SaveModified()
{
    if (!m_doc.IsModified())
        return true;
    switch (m_prompt->AskSaveChanges(m_doc.GetTitle())) {
    case IPrompt::SaveAnswer::Yes:
        return OnFileSave();
    case IPrompt::SaveAnswer::No:
        return true;
    case IPrompt::SaveAnswer::Cancel:
        break;
    }
    return false;
}

void CMainFrame::OnFileNew()
{
    if (!SaveModified())
        return;
    m_doc.OnNewDocument();
    AfterDocumentChanged();
}

void CMainFrame::OnFileOpen()
{
    const QString path = m_prompt->GetOpenFileName(DocumentFilters(), u"kxd"_s);
    if (!path.isEmpty())
        OpenDocument(path);
}

CMainFrame::OpenResult CMainFrame::OpenDocument(const QString &path)
{
    if (!SaveModified())
        return OpenResult::Cancelled;
    QString message;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = OpenDocumentFile(m_doc, path, &message);
    QApplication::restoreOverrideCursor();
    if (!opened) {
        m_prompt->Message(message);
        return OpenResult::Failed;
    }
    m_recent.Add(path);
    UpdateRecentMenu();
    AfterDocumentChanged();
    return OpenResult::Opened;
}

void CMainFrame::OnOpenRecent(int index)
{
    if (index < 0 || index >= m_recent.Files().size())
        return;
    // An entry that no longer opens leaves the list.
    if (OpenDocument(m_recent.Files()[index]) == OpenResult::Failed) {
        m_recent.Remove(index);
        UpdateRecentMenu();
    }
}

bool CMainFrame::OnFileSave()
{
    if (m_doc.GetPathName().isEmpty())
        return OnFileSaveAs();
    return DoSave(m_doc.GetPathName());
}

bool CMainFrame::OnFileSaveAs()
{
    QString suggested = m_doc.GetPathName();
    if (suggested.isEmpty())
        suggested = m_doc.GetTitle() + u".kxd"_s;
    const QString path = m_prompt->GetSaveFileName(suggested, DocumentFilters(), u"kxd"_s);
    if (path.isEmpty())
        return false;
    return DoSave(path);
}

bool CMainFrame::DoSave(const QString &path)
{
    QString message;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = SaveDocumentFile(m_doc, path, &message);
    QApplication::restoreOverrideCursor();
    if (!saved) {
        m_prompt->Message(message);
        return false;
    }
    m_recent.Add(path);
    UpdateRecentMenu();
    UpdateCaption();
    return true;
}

void CMainFrame::OnMapFromCsv()
{
    const QString path = m_prompt->GetOpenFileName({}, u"csv"_s);
    if (path.isEmpty())
        return;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loaded = m_doc.LoadMapFromCsvFile(path, &error);
    QApplication::restoreOverrideCursor();
    if (!loaded) {
        m_prompt->Message(u"%1\n%2"_s.arg(QDir::toNativeSeparators(path), error));
        return;
    }
    BusyCommand([this] { m_view.SetViewMode(0, true); });
    m_history->MapTakenIn(WorldOfCsv(path));
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    if (!SaveModified()) {
        event->ignore();
        return;
    }
    QSettings().setValue(u"MainFrame/Geometry"_s, saveGeometry());
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    activateWindow();
    OpenDocument(path);
}
