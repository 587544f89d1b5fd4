// The document commands of the main window: new, open, save, recent files,
// drops, the command line and the save prompt on exit.
#include "gui/mainframe.h"
#include "gui/backgroundupdatewatcher.h"
#include "gui/history/historypanel.h"
#include "history/mapdate.h"

#include "document/docfile.h"
#include "list/commandids.h"
#include "gui/filterbarwidget.h"
#include "gui/listview.h"
#include "gui/mainstatusbar.h"
#include "platform/prompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

// The file types in the user's language, as the framework names them.
QString FileType(const char *name, const QString &patterns)
{
    return QCoreApplication::translate("Kestrix", name) + u" ("_s + patterns + u')';
}
QStringList DocumentFilters() { return {FileType("Kestrix Files", u"*.kxd"_s), FileType("All Files", u"*.*"_s)}; }
QStringList OpenFilters()
{
    return {FileType("Kestrix Files", u"*.kxd"_s), FileType("CSV map export", u"*.csv"_s),
            FileType("All Files", u"*.*"_s)};
}
QStringList CsvFilters() { return {FileType("CSV map export", u"*.csv"_s), FileType("All Files", u"*.*"_s)}; }

QString CsvFailureText(const QString &path, const QString &error)
{
    return u"%1\n%2"_s.arg(QDir::toNativeSeparators(path), error);
}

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

void CMainFrame::updateCaption()
{
    // "[*]" marks where Qt shows the modified star; a literal one is doubled.
    QString title = m_doc.GetTitle();
    title.replace(u"[*]"_s, u"[*][*]"_s);
    setWindowTitle(title + u"[*] - Kestrix"_s);
    setWindowModified(m_doc.IsModified());
    if (m_background)
        m_background->DocumentStateChanged();
}

void CMainFrame::afterCommand()
{
    updateCaption();
    m_status->ShowState(m_view, m_doc);
}

// A new or opened document: the list starts over from the default preset.
void CMainFrame::afterDocumentChanged(const QString &takenInFrom, const FileStamp &stamp, bool mapExport)
{
    updateCaption();
    busyCommand([this] { m_view.OnInitialUpdate(); });
    m_list->scrollToTop();
    if (takenInFrom.isEmpty())
        m_history->DocumentChanged();
    else
        m_history->DocumentTakenIn(takenInFrom, mapExport, stamp);
}

bool CMainFrame::saveModified()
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
    if (!saveModified())
        return;
    stopLoad(); // the newer command wins
    m_doc.OnNewDocument();
    afterDocumentChanged();
}

void CMainFrame::OnFileOpen()
{
    const QString path = m_prompt->GetOpenFileName(OpenFilters(), u"kxd"_s);
    if (!path.isEmpty())
        OpenDocument(path);
}

CMainFrame::OpenResult CMainFrame::OpenDocument(const QString &path, std::function<void(OpenResult)> then)
{
    // By what the file holds: a map export named .txt, or with no
    // extension at all, is still a map.
    QString kind;
    FileLoadJob::Kind load = FileLoadJob::Kind::Document;
    switch (KindOfFileToOpen(path, &kind)) {
    case OpenedFileKind::MapExport:
        // Like "Новый" followed by "Загрузить карту из csv", except that a
        // file that does not import leaves the current document as it was.
        load = FileLoadJob::Kind::MapAsDocument;
        break;
    case OpenedFileKind::Other:
        m_prompt->Message(NeitherMapNorDocumentMessage(QDir::toNativeSeparators(path), kind));
        return OpenResult::Failed;
    case OpenedFileKind::Document:
        break;
    }
    if (!saveModified())
        return OpenResult::Cancelled;
    startLoad(load, path, std::move(then));
    return OpenResult::Loading;
}

void CMainFrame::startLoad(FileLoadJob::Kind kind, const QString &path, std::function<void(OpenResult)> then)
{
    // A newer open supersedes the one still being read.
    stopLoad();
    m_load = new FileLoadJob(kind, path, m_doc.m_strChartUrl, this);
    m_loadThen = std::move(then);
    m_modifiedBeforeLoad = m_doc.IsModified();
    connect(m_load, &FileLoadJob::done, this, &CMainFrame::finishLoad);
    m_status->BeginBusy(kind == FileLoadJob::Kind::Document ? u"Открытие документа..."_s : u"Загрузка карты..."_s);
    m_load->Start();
}

void CMainFrame::stopLoad()
{
    if (!m_load)
        return;
    delete m_load; // stops the worker and waits for it
    m_load = nullptr;
    m_status->EndBusy();
    if (const std::function<void(OpenResult)> then = std::exchange(m_loadThen, {}))
        then(OpenResult::Cancelled);
}

void CMainFrame::finishLoad(bool loaded, bool cancelled, const QString &error)
{
    FileLoadJob *job = std::exchange(m_load, nullptr);
    job->deleteLater();
    const std::function<void(OpenResult)> then = std::exchange(m_loadThen, {});
    m_status->EndBusy();
    OpenResult result = OpenResult::Opened;
    if (cancelled) {
        m_status->showMessage(LoadCancelledText());
        result = OpenResult::Cancelled;
    } else if (!loaded) {
        m_prompt->Message(job->Which() == FileLoadJob::Kind::Document ? error : CsvFailureText(job->Path(), error));
        result = OpenResult::Failed;
    } else if (job->Which() != FileLoadJob::Kind::MapIntoDocument && !m_modifiedBeforeLoad && m_doc.IsModified()
               && !saveModified()) {
        // Changed while the file was read: those changes get their save question too.
        result = OpenResult::Cancelled;
    } else {
        adoptLoaded(*job);
    }
    if (then)
        then(result);
}

void CMainFrame::adoptLoaded(FileLoadJob &job)
{
    CKestrixDoc &loaded = job.Loaded();
    const QString &path = job.Path();
    switch (job.Which()) {
    case FileLoadJob::Kind::Document:
        m_doc.AdoptContents(std::move(loaded));
        m_doc.SetPathName(path);
        m_doc.SetModifiedFlag(false);
        m_recent.Add(path);
        updateRecentMenu();
        afterDocumentChanged(path, job.ReadStamp());
        break;
    case FileLoadJob::Kind::MapAsDocument:
        m_doc.OnNewDocument();
        m_doc.m_map = std::move(loaded.m_map);
        m_doc.m_dtMapTime = loaded.m_dtMapTime;
        m_doc.SetModifiedFlag(true);
        m_recent.Add(path);
        updateRecentMenu();
        afterDocumentChanged(path, job.ReadStamp(), true); // a map taken in, as by the import command
        break;
    case FileLoadJob::Kind::MapIntoDocument:
        // The document's presets stay with it.
        loaded.m_map.m_vecPresets = std::move(m_doc.m_map.m_vecPresets);
        m_doc.m_map = std::move(loaded.m_map);
        m_doc.m_dtMapTime = loaded.m_dtMapTime;
        m_doc.SetModifiedFlag(true);
        busyCommand([this] { m_view.SetViewMode(0, true); });
        m_list->scrollToTop(); // a new map is read from its first row
        m_history->MapTakenIn(WorldOfCsv(path), MapDateOfFile(path));
        break;
    }
}

void CMainFrame::onOpenRecent(int index)
{
    if (index < 0 || index >= m_recent.Files().size())
        return;
    // A copy: opening reorders the list the entry lives in.
    const QString path = m_recent.Files()[index];
    // An entry that no longer opens leaves the list.
    const auto dropIfFailed = [this, path](OpenResult result) {
        if (result != OpenResult::Failed)
            return;
        if (const qsizetype at = m_recent.Files().indexOf(path); at >= 0) {
            m_recent.Remove(int(at));
            updateRecentMenu();
        }
    };
    dropIfFailed(OpenDocument(path, dropIfFailed));
}

bool CMainFrame::OnFileSave()
{
    if (m_doc.GetPathName().isEmpty())
        return OnFileSaveAs();
    return doSave(m_doc.GetPathName());
}

bool CMainFrame::OnFileSaveAs()
{
    QString suggested = m_doc.GetPathName();
    if (suggested.isEmpty())
        suggested = m_doc.GetTitle() + u".kxd"_s;
    const QString path = m_prompt->GetSaveFileName(suggested, DocumentFilters(), u"kxd"_s);
    if (path.isEmpty())
        return false;
    return doSave(path);
}

bool CMainFrame::doSave(const QString &path)
{
    QString message;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_status->BeginBusy(u"Сохранение..."_s);
    const bool saved = SaveDocumentFile(m_doc, path, &message);
    m_status->EndBusy();
    QApplication::restoreOverrideCursor();
    if (!saved) {
        m_prompt->Message(message);
        return false;
    }
    m_recent.Add(path);
    updateRecentMenu();
    updateCaption();
    return true;
}

void CMainFrame::OnMapFromCsv()
{
    const QString path = m_prompt->GetOpenFileName(CsvFilters(), u"csv"_s);
    if (path.isEmpty())
        return;
    startLoad(FileLoadJob::Kind::MapIntoDocument, path, {});
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    if (!saveModified()) {
        event->ignore();
        return;
    }
    stopLoad();
    QSettings().setValue(u"MainFrame/Geometry"_s, saveGeometry());
    saveDocks();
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
