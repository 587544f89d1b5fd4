#pragma once

#include "document/document.h"
#include "gui/dockhost.h"
#include "gui/fileloadjob.h"
#include "gui/recentfiles.h"
#include "list/view.h"
#include "platform/filestamp.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class BackgroundUpdateWatcher;
class FilterBarWidget;
class HistoryPanel;
class IntelDock;
class ListTableModel;
class ListTableView;
class StatusLine;
class TableExportJob;
class MapPanels;
class QtPrompt;
class IPrompt;
class QActionGroup;
class QMenu;
class QTimer;

// The main window: menu, filter bar and list over the one document and the
// list engine. Every rule lives in the engine or the document; this class
// routes the user's actions to them and mirrors their state.
class CMainFrame : public QMainWindow, public DockHost, private IViewObserver
{
    Q_OBJECT
public:
    // How long typing in the filter pauses before the list follows it.
    static constexpr int kLiveFilterDelayMs = 250;

    // Messages and file pickers go through `prompt`; null means real dialogs.
    explicit CMainFrame(IPrompt *prompt = nullptr, QWidget *parent = nullptr);
    ~CMainFrame() override;

    CKestrixDoc &Document() { return m_doc; }
    // DockHost
    const CKestrixDoc &Document() const override { return m_doc; }
    CKestrixView &View() override { return m_view; }
    IPrompt &Prompt() override { return *m_prompt; }
    void SelectListRow(int row, int column, ListFocus focus) override;
    void RunListCommand(std::function<void(CKestrixView &)> command) override;
    void AddDock(QDockWidget *dock, Qt::DockWidgetArea area) override;

    FilterBarWidget *FilterBar() const { return m_wndFilterBar; }
    ListTableView *ListView() const { return m_list; }
    ListTableModel *ListModel() const { return m_model; }
    HistoryPanel *History() const { return m_history; }
    IntelDock *Intel() const { return m_intel; }
    MapPanels *MapDocks() const { return m_mapDocks; }
    // The action of a command number (see list/commandids.h).
    QAction *Action(int command) const;
    const RecentFileList &RecentFiles() const { return m_recent; }

    StatusLine *MainStatusBar() const { return m_status; }
    BackgroundUpdateWatcher *BackgroundUpdates() const { return m_background; }
    // A table export still being written on its worker ("Экспорт таблицы").
    TableExportJob *RunningExport() const { return m_export; }

    // A map or document being read on its worker (opening, "Загрузить карту из csv").
    FileLoadJob *RunningLoad() const { return m_load; }

    enum class OpenResult { Opened, Cancelled, Failed, Loading };
    // Opens a document file after the save prompt; a failure shows the
    // reason and keeps the current document. A map export (by what the
    // file holds) becomes a new untitled document holding that map.
    // The file is read on a worker: Loading then, and `then` hears how it
    // ended (Opened, Failed, or Cancelled by "Отмена", by a newer open or by
    // closing the window); Failed or Cancelled at once when it never starts.
    OpenResult OpenDocument(const QString &path, std::function<void(OpenResult)> then = {});

    // The engine's bar -> the bar's controls.
    void MirrorBar();

public slots:
    void OnFileNew();
    void OnFileOpen();
    bool OnFileSave();
    bool OnFileSaveAs();
    void OnMapFromCsv();
    void OnRefresh();
    void OnClearFilter();
    void OnCopyInfo();
    void OnCopyRows();
    void OnExportTable();
    void OnAbout();
    // Commands whose dialogs and online work live elsewhere in the window.
    void OnMapFromUrl();
    void OnSettings();
    void OnReport();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    // IViewObserver
    void ColumnsReset() override;
    void RowsReset() override;
    void RowsReordered() override;
    void BarChanged() override;
    void ChartDisplay(const QString &player) override;

    void fitToScreen();
    void placeDocks();
    void saveDocks();
    void createActions();
    void createMenus();
    void connectBar();
    void connectList();
    void updateRecentMenu();
    void onOpenRecent(int index);
    void onModeCommand(int mode);
    void onListContextMenu(int row, int column, const QPoint &globalPos);
    void onChartDisplay(const QString &player);
    // A map a background update brought, into the open document.
    void takeBackgroundMap(CKestrixDoc &source, bool modified);

    // The framework's save prompt: true when the caller may go on.
    bool saveModified();
    bool doSave(const QString &path);
    // Reads the file on a worker; a read already running stops first.
    void startLoad(FileLoadJob::Kind kind, const QString &path, std::function<void(OpenResult)> then);
    // Stops a running read and waits for it; its caller hears Cancelled.
    void stopLoad();
    // The worker ended: the window takes over what it read.
    void finishLoad(bool loaded, bool cancelled, const QString &error);
    // The document the worker read takes the place of the open one.
    void adoptLoaded(FileLoadJob &job);
    // Caption and status bar after anything that may have changed the
    // document or the list.
    void afterCommand();
    // `takenInFrom`: the file the document was just read from, a map taken in.
    void afterDocumentChanged(const QString &takenInFrom = QString(), const FileStamp &stamp = {},
                              bool mapExport = false);
    void updateCaption();
    QString columnWidthsKey() const;
    std::vector<int> selectedRows() const;
    void saveColumnWidths();
    void shareSpareWidth();
    void addExportHeadersChoice();
    bool exportScreenTitles() const;
    void fitColumnsToList(int excess);
    // Runs an engine command, then mirrors the bar and the caption: a
    // command may change the document as well as the list.
    template <class F> void barCommand(F &&command)
    {
        command();
        MirrorBar();
        afterCommand();
    }
    // The same for commands that rebuild the list: on a big map the user
    // sees a busy cursor while it runs.
    template <class F> void busyCommand(F &&command)
    {
        const bool busy = beginBusy();
        barCommand(command);
        endBusy(busy);
    }
    bool beginBusy();
    void endBusy(bool busy);

    CKestrixDoc m_doc;
    CKestrixView m_view;
    std::unique_ptr<QtPrompt> m_ownPrompt;
    IPrompt *m_prompt = nullptr;
    RecentFileList m_recent;

    FilterBarWidget *m_wndFilterBar = nullptr;
    StatusLine *m_status = nullptr;
    ListTableView *m_list = nullptr;
    ListTableModel *m_model = nullptr;
    HistoryPanel *m_history = nullptr;
    IntelDock *m_intel = nullptr;
    MapPanels *m_mapDocks = nullptr;
    BackgroundUpdateWatcher *m_background = nullptr;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_viewMenu = nullptr; // also lists every dock's toggle
    QAction *m_recentSeparator = nullptr;
    QAction *m_recentPlaceholder = nullptr;
    QAction *m_exitSeparator = nullptr;
    std::map<int, QAction *> m_actions;
    QActionGroup *m_modeGroup = nullptr;
    bool m_applyingWidths = false;
    bool m_shareSpareWidth = false; // the next rows share the list's spare width
    bool m_ownWidths = false;       // the user's widths (saved or dragged): kept as they are
    std::vector<int> m_numberWidths;  // per column: its widest number's width, 0 for a text column
    std::vector<int> m_contentWidths; // per column: what its texts need, measured once per layout
    QTimer *m_liveFilter = nullptr;
    TableExportJob *m_export = nullptr;
    FileLoadJob *m_load = nullptr;
    std::function<void(OpenResult)> m_loadThen;
    bool m_modifiedBeforeLoad = false; // the document's flag when its read began
};
