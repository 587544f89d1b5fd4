#include "gui/mainframe.h"

#include "export/tableexport.h"
#include "gui/aboutdlg.h"
#include "gui/backgroundupdatewatcher.h"
#include "list/commandids.h"
#include "gui/filterbarwidget.h"
#include "gui/history/historypanel.h"
#include "gui/history/inteldock.h"
#include "gui/listmodel.h"
#include "gui/listview.h"
#include "gui/mainstatusbar.h"
#include "gui/map/mapdocks.h"
#include "gui/qtprompt.h"
#include "gui/tableexportjob.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QSettings>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

// The icons live in this static library; without a call, the linker would
// drop them. (Not in a namespace: the macro declares a global function.)
static void LoadResources() { Q_INIT_RESOURCE(gui); }

namespace {
const QString kGeometryKey = u"MainFrame/Geometry"_s;
const QString kDocksKey = u"MainFrame/Docks"_s;
const QString kCsvSeparatorKey = u"Export/CsvSeparator"_s;
const QString kExportTitlesKey = u"Export/ScreenTitles"_s;
// Raised when the docks' starting places change, so that an older saved
// layout gives way to the new one once.
constexpr int kDocksVersion = 2;
} // namespace

CMainFrame::CMainFrame(IPrompt *prompt, QWidget *parent) : QMainWindow(parent), m_view(m_doc)
{
    EnableXlsxExport();
    if (!prompt) {
        m_ownPrompt = std::make_unique<QtPrompt>(this);
        prompt = m_ownPrompt.get();
    }
    m_prompt = prompt;
    LoadResources();
    setWindowIcon(QIcon(u":/kestrix/kestrix-256.png"_s));
    setAcceptDrops(true);

    // The bar above the list; both share the client area.
    auto *client = new QWidget(this);
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_wndFilterBar = new FilterBarWidget(client);
    m_list = new ListTableView(client);
    m_model = new ListTableModel(m_view, this);
    m_list->setModel(m_model);
    layout->addWidget(m_wndFilterBar);
    layout->addWidget(m_list, 1);
    setCentralWidget(client);
    m_status = new StatusLine(this);
    setStatusBar(m_status);

    createActions();
    createMenus();
    connectBar();
    connectList();
    m_history = new HistoryPanel(*this, this);
    m_intel = new IntelDock(*this, *m_history->Client(), [this] { return m_history->World(); }, this);
    // A map recorded is a new last day for the questions, when they are in sight.
    connect(m_history, &HistoryPanel::recorded, m_intel, [this] {
        if (m_intel->isVisible() && !m_intel->IsComputing())
            m_intel->Refresh();
    });
    // The dock's answer marks the cells that changed hands on the map's picture.
    connect(m_intel, &IntelDock::shownChanged, m_mapDocks, [this] {
        if (const IntelReport *report = m_intel->Shown())
            m_mapDocks->SetConquests(report->conquests);
        else
            m_mapDocks->ClearMarks();
    });
    // They belong to the map they were drawn on.
    connect(m_history, &HistoryPanel::mapReplaced, m_mapDocks, &MapPanels::ClearMarks);
    m_background = new BackgroundUpdateWatcher(
        this, m_status,
        {[this]() -> const CKestrixDoc & { return m_doc; },
         [this](CKestrixDoc &source, bool modified) { takeBackgroundMap(source, modified); }});

    // Ctrl+C must reach "Копировать \"Инфо\"" from every edit and the list,
    // which would otherwise copy their own selection.
    for (QLineEdit *edit : m_wndFilterBar->findChildren<QLineEdit *>()) {
        edit->installEventFilter(this);
        edit->setAcceptDrops(false); // a dropped document opens, never lands as text
    }
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);

    if (!restoreGeometry(QSettings().value(kGeometryKey).toByteArray()))
        resize(1100, 760);
    fitToScreen();
    placeDocks();

    m_view.SetObserver(this);
    m_doc.OnNewDocument();
    afterDocumentChanged();
    m_list->setFocus(); // arrow keys walk the list from the start
}

CMainFrame::~CMainFrame()
{
    // A running export or read stops and waits before the window goes.
    delete m_load;
    m_load = nullptr;
    delete m_export;
    // The docks hide as the window goes, and say so: the window's own
    // handlers must not hear that from a window half destroyed.
    m_intel->disconnect(m_mapDocks);
    m_history->disconnect(m_intel);
    m_history->disconnect(m_mapDocks);
    // The list and its model read the engine: let them go first.
    m_view.SetObserver(nullptr);
    m_list->viewport()->removeEventFilter(this);
    m_list->removeEventFilter(this);
    delete m_list;
    delete m_model;
}

// A window saved on a larger or a since removed screen comes back whole on
// the screen it opens on.
void CMainFrame::fitToScreen()
{
    if (isMaximized() || isFullScreen())
        return;
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    QRect wanted = geometry();
    wanted.setWidth(std::min(wanted.width(), available.width() - frameExtra.width()));
    wanted.setHeight(std::min(wanted.height(), available.height() - frameExtra.height()));
    wanted.moveLeft(std::clamp(wanted.left(), available.left(), available.right() - wanted.width() + 1));
    wanted.moveTop(std::clamp(wanted.top(), available.top(), available.bottom() - wanted.height() + 1));
    if (wanted != geometry())
        setGeometry(wanted);
}

// The docks share one place right of the list, the map in front: the list
// keeps most of the window. A layout the user left at the last exit wins.
void CMainFrame::placeDocks()
{
    // Stacked beside the list, the docks' titles run down the window's
    // edge: a row of them under a dock a quarter of a 1024 pixel window
    // wide would cut or scroll away all but the first two.
    setTabPosition(Qt::RightDockWidgetArea, QTabWidget::East);
    setTabPosition(Qt::LeftDockWidgetArea, QTabWidget::West);
    m_mapDocks->MapDock()->raise();
    const int side = std::clamp(width() / 4, 240, 420);
    resizeDocks({m_mapDocks->MapDock()}, {side}, Qt::Horizontal);
    if (restoreState(QSettings().value(kDocksKey).toByteArray(), kDocksVersion))
        m_mapDocks->ApplyRememberedVisibility();
}

// The docks' tab bars, made by the window as docks are stacked: titles
// whole rather than "Изме...", scroll buttons when they do not fit.
void CMainFrame::childEvent(QChildEvent *event)
{
    QMainWindow::childEvent(event);
    if (event->polished())
        if (auto *tabs = qobject_cast<QTabBar *>(event->child())) {
            tabs->setElideMode(Qt::ElideNone);
            tabs->setUsesScrollButtons(true);
        }
}

void CMainFrame::saveDocks() { QSettings().setValue(kDocksKey, saveState(kDocksVersion)); }

QAction *CMainFrame::Action(int command) const
{
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::createActions()
{
    auto add = [this](int id, const QString &text, const QKeySequence &key, auto slot) {
        auto *action = new QAction(text, this);
        if (!key.isEmpty())
            action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setObjectName(u"command%1"_s.arg(id));
        connect(action, &QAction::triggered, this, slot);
        m_actions[id] = action;
        return action;
    };
    add(Cmd::FileNew, u"Новый"_s, QKeySequence(Qt::CTRL | Qt::Key_N), &CMainFrame::OnFileNew);
    add(Cmd::FileOpen, u"Открыть..."_s, QKeySequence(Qt::CTRL | Qt::Key_O), &CMainFrame::OnFileOpen);
    add(Cmd::FileSave, u"Сохранить"_s, QKeySequence(Qt::CTRL | Qt::Key_S), &CMainFrame::OnFileSave);
    add(Cmd::FileSaveAs, u"Сохранить как..."_s, {}, &CMainFrame::OnFileSaveAs);
    add(Cmd::AppExit, u"Выход"_s, QKeySequence(Qt::CTRL | Qt::Key_Q), &CMainFrame::close);
    add(Cmd::ViewRefresh, u"Обновить список"_s, QKeySequence(Qt::Key_F5), &CMainFrame::OnRefresh);
    add(Cmd::ViewClearFilter, u"Очистить фильтр"_s, QKeySequence(Qt::Key_F8), &CMainFrame::OnClearFilter);
    add(Cmd::ViewCopyInfo, u"Копировать \"Инфо\""_s, QKeySequence(Qt::CTRL | Qt::Key_C), &CMainFrame::OnCopyInfo);
    add(Cmd::ViewCopyRows, u"Копировать строки"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
        &CMainFrame::OnCopyRows);
    add(Cmd::FileExportTable, u"Экспорт таблицы..."_s, {}, &CMainFrame::OnExportTable);
    add(Cmd::ViewReport, u"Отчет по списку"_s, QKeySequence(Qt::Key_F2), &CMainFrame::OnReport);
    add(Cmd::MapFromUrl, u"Загрузить карту по URL"_s, {}, &CMainFrame::OnMapFromUrl);
    add(Cmd::MapFromCsv, u"Загрузить карту из csv"_s, {}, &CMainFrame::OnMapFromCsv);
    add(Cmd::Settings, u"Настройки"_s, {}, &CMainFrame::OnSettings);
    add(Cmd::AppAbout, u"О программе Kestrix..."_s, {}, &CMainFrame::OnAbout);

    // The view modes, as the mode selector offers them.
    m_modeGroup = new QActionGroup(this);
    for (int mode = 0; mode < kModeCount; ++mode) {
        QAction *action = add(Cmd::ViewMode1 + mode, ModeName(mode), QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + mode)),
                              [this, mode] { onModeCommand(mode); });
        action->setCheckable(true);
        m_modeGroup->addAction(action);
    }

    // Ctrl+F8: clear the filter edits and keep the list as it is. Not a menu
    // item; the menu shows F8.
    auto *clearOnly = new QAction(this);
    clearOnly->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F8));
    clearOnly->setShortcutContext(Qt::WindowShortcut);
    connect(clearOnly, &QAction::triggered, this, [this] {
        barCommand([this] { m_view.OnClearFilter(true); });
    });
    addAction(clearOnly);

    // Ctrl+F: to the text filter, its text selected for typing over.
    auto *find = new QAction(this);
    find->setObjectName(u"findText"_s);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        QLineEdit *text = m_wndFilterBar->TextEdit();
        if (!text->isEnabled())
            return;
        text->setFocus(Qt::ShortcutFocusReason);
        text->selectAll();
    });
    addAction(find);

    for (int i = 0; i < RecentFileList::kSize; ++i) {
        auto *action = new QAction(this);
        action->setObjectName(u"command%1"_s.arg(Cmd::FileMru1 + i));
        connect(action, &QAction::triggered, this, [this, i] { onOpenRecent(i); });
        m_actions[Cmd::FileMru1 + i] = action;
    }
}

// The table export's header row: the list's titles for a person reading
// the sheet (the default), or the machine keys for a script; remembered.
void CMainFrame::addExportHeadersChoice()
{
    QAction *titles = m_fileMenu->addAction(u"Экспорт с заголовками списка"_s);
    titles->setObjectName(u"exportScreenTitles"_s);
    titles->setCheckable(true);
    titles->setChecked(exportScreenTitles());
    titles->setToolTip(u"Снято: заголовки столбцов — ключи number, name, … для программ"_s);
    connect(titles, &QAction::toggled, this, [](bool on) { QSettings().setValue(kExportTitlesKey, on); });
}

bool CMainFrame::exportScreenTitles() const { return QSettings().value(kExportTitlesKey, true).toBool(); }

void CMainFrame::createMenus()
{
    m_fileMenu = menuBar()->addMenu(u"&Файл"_s);
    m_fileMenu->addAction(Action(Cmd::FileNew));
    m_fileMenu->addAction(Action(Cmd::FileOpen));
    m_fileMenu->addAction(Action(Cmd::FileSave));
    m_fileMenu->addAction(Action(Cmd::FileSaveAs));
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(Action(Cmd::FileExportTable));
    addExportHeadersChoice();
    m_recentSeparator = m_fileMenu->addSeparator();
    m_recentPlaceholder = m_fileMenu->addAction(QCoreApplication::translate("Kestrix", "Recent File"));
    m_recentPlaceholder->setEnabled(false);
    for (int i = 0; i < RecentFileList::kSize; ++i)
        m_fileMenu->addAction(Action(Cmd::FileMru1 + i));
    m_exitSeparator = m_fileMenu->addSeparator();
    m_fileMenu->addAction(Action(Cmd::AppExit));
    updateRecentMenu();

    m_viewMenu = menuBar()->addMenu(u"&Вид"_s);
    m_viewMenu->addAction(Action(Cmd::ViewRefresh));
    m_viewMenu->addAction(Action(Cmd::ViewClearFilter));
    m_viewMenu->addAction(Action(Cmd::ViewCopyInfo));
    m_viewMenu->addAction(Action(Cmd::ViewCopyRows));
    m_viewMenu->addAction(Action(Cmd::ViewReport));
    m_viewMenu->addSeparator();
    for (int mode = 0; mode < kModeCount; ++mode)
        m_viewMenu->addAction(Action(Cmd::ViewMode1 + mode));
    m_viewMenu->addSeparator(); // the docks' toggles follow
    m_mapDocks = new MapPanels(*this, this);

    QMenu *tools = menuBar()->addMenu(u"&Сервис"_s);
    tools->addAction(Action(Cmd::MapFromUrl));
    tools->addAction(Action(Cmd::MapFromCsv));
    tools->addSeparator();
    tools->addAction(Action(Cmd::Settings));

    QMenu *help = menuBar()->addMenu(u"&Помощь"_s);
    help->addAction(Action(Cmd::AppAbout));
}

void CMainFrame::updateRecentMenu()
{
    const QStringList &files = m_recent.Files();
    m_recentPlaceholder->setVisible(files.isEmpty());
    const QFontMetrics fm(m_fileMenu->font());
    for (int i = 0; i < RecentFileList::kSize; ++i) {
        QAction *action = Action(Cmd::FileMru1 + i);
        action->setVisible(i < files.size());
        if (i >= files.size())
            continue;
        QString shown = fm.elidedText(QDir::toNativeSeparators(files[i]), Qt::ElideMiddle,
                                      fm.averageCharWidth() * 60);
        shown.replace(u'&', u"&&"_s);
        action->setText(u"&%1 %2"_s.arg(i + 1).arg(shown));
        action->setToolTip(files[i]);
    }
}

void CMainFrame::SelectListRow(int row, int column, ListFocus focus)
{
    const QModelIndex index = m_model->index(row, column);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list->scrollTo(index);
    if (focus == ListFocus::Take)
        m_list->setFocus();
}

void CMainFrame::RunListCommand(std::function<void(CKestrixView &)> command)
{
    barCommand([&] { command(m_view); });
}

void CMainFrame::AddDock(QDockWidget *dock, Qt::DockWidgetArea area)
{
    QDockWidget *neighbour = nullptr;
    for (QDockWidget *other : findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly))
        if (!neighbour && other != dock && dockWidgetArea(other) == area)
            neighbour = other;
    addDockWidget(area, dock);
    if (neighbour)
        tabifyDockWidget(neighbour, dock);
    m_viewMenu->addAction(dock->toggleViewAction());
}

void CMainFrame::MirrorBar()
{
    m_wndFilterBar->Mirror(m_view.Bar());
    const int mode = m_wndFilterBar->ModeBox()->currentIndex();
    for (int i = 0; i < kModeCount; ++i) {
        QAction *action = Action(Cmd::ViewMode1 + i);
        action->setChecked(i == mode);
        action->setEnabled(m_wndFilterBar->ModeBox()->isEnabled());
    }
}

// A mode chosen from the menu or by its key is the same as choosing it in
// the mode selector.
void CMainFrame::onModeCommand(int mode)
{
    if (!m_wndFilterBar->ModeBox()->isEnabled())
        return;
    busyCommand([&] { m_view.OnModeSelected(mode); });
}

void CMainFrame::connectBar()
{
    FilterBarWidget *bar = m_wndFilterBar;
    connect(bar, &FilterBarWidget::modeSelected, this,
            [this](int i) { busyCommand([&] { m_view.OnModeSelected(i); }); });
    connect(bar, &FilterBarWidget::groupSelected, this,
            [this](int i) { busyCommand([&] { m_view.OnGroupSelected(i); }); });
    connect(bar, &FilterBarWidget::raceSelected, this,
            [this](int i) { busyCommand([&] { m_view.OnRaceSelected(i); }); });
    connect(bar, &FilterBarWidget::hideEmptyClicked, this,
            [this](bool on) { busyCommand([&] { m_view.OnHideEmptyClicked(on); }); });
    connect(bar, &FilterBarWidget::expandClicked, this,
            [this](bool on) { busyCommand([&] { m_view.OnExpandClicked(on); }); });
    // The list follows the typed text and bounds once typing pauses; Enter
    // and F5 apply them at once.
    m_liveFilter = new QTimer(this);
    m_liveFilter->setSingleShot(true);
    m_liveFilter->setInterval(kLiveFilterDelayMs);
    connect(m_liveFilter, &QTimer::timeout, this, &CMainFrame::OnRefresh);
    connect(bar, &FilterBarWidget::textEdited, this, [this](const QString &text) {
        m_view.SetText(text);
        m_liveFilter->start();
    });
    connect(bar, &FilterBarWidget::boundEdited, this, [this](Bound which, const QString &text) {
        m_view.SetBound(which, text);
        m_liveFilter->start();
    });
    connect(bar, &FilterBarWidget::presetSelected, this, [this](int i) {
        m_view.SelectPreset(i);
        busyCommand([&] { m_view.OnPresetSelect(); });
    });
    connect(bar, &FilterBarWidget::presetApplyClicked, this,
            [this] { busyCommand([&] { m_view.OnPresetSelect(); }); });
    connect(bar, &FilterBarWidget::presetAddClicked, this,
            [this] { barCommand([&] { m_view.OnPresetAdd(*m_prompt); }); });
    connect(bar, &FilterBarWidget::presetDeleteClicked, this,
            [this] { barCommand([&] { m_view.OnPresetDelete(); }); });
    connect(bar, &FilterBarWidget::refreshRequested, this, &CMainFrame::OnRefresh);
}

void CMainFrame::connectList()
{
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    barCommand([&] { m_view.OnRowSelected(current.row()); });
            });
    connect(m_list, &ListTableView::cellClicked, this,
            [this](int row, int column) { barCommand([&] { m_view.OnClick(row, column); }); });
    connect(m_list, &ListTableView::cellDoubleClicked, this, [this](int row, int column, bool ctrl) {
        busyCommand([&] { m_view.OnDoubleClick(row, column, ctrl); });
    });
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Sorting keeps the selected item selected, wherever it moves.
        const QModelIndex current = m_list->currentIndex();
        const int item = current.isValid() ? m_view.ItemData(current.row()) : -1;
        busyCommand([&] { m_view.OnHeaderClick(column); });
        if (item < 0)
            return;
        for (int row = 0, n = m_view.RowCount(); row < n; ++row) {
            if (m_view.ItemData(row) == item) {
                const QSignalBlocker block(m_list->selectionModel());
                m_list->selectionModel()->setCurrentIndex(
                    m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                m_list->viewport()->update();
                break;
            }
        }
    });
    connect(m_list, &ListTableView::contextMenuAt, this, &CMainFrame::onListContextMenu);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { saveColumnWidths(); });
}

// Widths the user set are kept per layout: the view mode and, for the land
// modes, whether complexes are expanded (the column sets differ).
QString CMainFrame::columnWidthsKey() const
{
    return u"List/Widths/mode%1-%2"_s.arg(m_view.State().modeCode).arg(m_view.Columns().size());
}

void CMainFrame::ColumnsReset()
{
    // A new layout has no row selected: nothing to describe.
    m_wndFilterBar->InfoEdit()->clear();
    m_applyingWidths = true;
    m_model->Reset();
    const std::vector<ListColumn> &columns = m_view.Columns();
    const QList<QVariant> saved = QSettings().value(columnWidthsKey()).toList();
    QHeaderView *header = m_list->horizontalHeader();
    const bool own = saved.size() == qsizetype(columns.size());
    m_numberWidths.assign(columns.size(), 0);
    const CQVMap &map = m_doc.m_map;
    const qint64 rows = qint64(std::max(map.m_vecUsers.size(), map.m_vecAlliances.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
        // A number is never cut, not even in a width saved before it grew.
        const QString widest = WidestNumberText(map, m_view.Mode(), columns[i], rows);
        if (!widest.isEmpty())
            m_numberWidths[i] = m_list->TextWidth(widest);
        const int width = own ? saved[qsizetype(i)].toInt() : 0;
        header->resizeSection(int(i), std::max(width > 0 ? width : m_list->ScaledWidth(columns[i].width),
                                               m_numberWidths[i]));
    }
    m_applyingWidths = false;
    m_ownWidths = own;
    m_shareSpareWidth = !own;
    m_contentWidths.clear();
}

// Columns wider than a narrow window (1024 pixels) together: the text
// columns give up width, the cells first, so that every number stays whole
// and in sight without scrolling sideways; their texts end in "…".
void CMainFrame::fitColumnsToList(int excess)
{
    QHeaderView *header = m_list->horizontalHeader();
    m_applyingWidths = true;
    for (const auto &[id, least] : {std::pair{ColumnId::Cells, 110}, std::pair{ColumnId::Name, 90},
                                    std::pair{ColumnId::Alliance, 70}}) {
        const int c = m_view.ColumnOf(id);
        if (c < 0 || excess <= 0)
            continue;
        const int cut = std::clamp(header->sectionSize(c) - m_list->ScaledWidth(least), 0, excess);
        header->resizeSection(c, header->sectionSize(c) - cut);
        excess -= cut;
    }
    m_applyingWidths = false;
}

// A layout without the user's widths fills the list's width: the number
// columns as wide as their widest text, the text columns first as far as
// their texts need, then the rest shared among them. Again whenever the
// list changes width, until the user drags a column.
void CMainFrame::shareSpareWidth()
{
    if (m_view.RowCount() == 0)
        return; // the first rows share it
    m_shareSpareWidth = false;
    QHeaderView *header = m_list->horizontalHeader();
    const std::vector<ListColumn> &columns = m_view.Columns();
    if (m_numberWidths.size() != columns.size() || header->count() != int(columns.size()))
        return;
    // The texts' needs are measured once per layout (on the rows then in
    // view), not on every change of width.
    std::vector<int> text;
    for (size_t i = 0; i < columns.size(); ++i)
        if (m_numberWidths[i] == 0 && columns[i].id != ColumnId::Address && columns[i].id != ColumnId::Number)
            text.push_back(int(i));
    if (m_contentWidths.size() != columns.size()) {
        m_contentWidths.assign(columns.size(), 0);
        for (int c : text)
            m_contentWidths[size_t(c)] = m_list->ContentWidth(c);
    }
    // Room for a vertical scroll bar that the rows may yet bring.
    const int bar = m_list->verticalScrollBar()->isVisible()
                        ? 0
                        : m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    const int available = m_list->viewport()->width() - bar;
    m_applyingWidths = true;
    int used = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const int base = std::max(m_list->ScaledWidth(columns[i].width), m_numberWidths[i]);
        header->resizeSection(int(i), base);
        used += base;
    }
    int spare = available - used;
    m_applyingWidths = false;
    if (spare < 0) {
        fitColumnsToList(-spare);
        return;
    }
    if (text.empty())
        return;
    m_applyingWidths = true;
    // First what the texts need, each at most its share of the spare width.
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = text[i];
        const int share = spare / int(text.size() - i);
        const int grow = std::clamp(m_contentWidths[size_t(c)] - header->sectionSize(c), 0, share);
        header->resizeSection(c, header->sectionSize(c) + grow);
        spare -= grow;
    }
    // Then the rest, so that no empty strip is left beside cut texts.
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = text[i];
        const int grow = spare / int(text.size() - i);
        header->resizeSection(c, header->sectionSize(c) + grow);
        spare -= grow;
    }
    m_applyingWidths = false;
}

void CMainFrame::saveColumnWidths()
{
    if (m_applyingWidths)
        return;
    m_ownWidths = true; // the user's widths: the list no longer refits them
    QHeaderView *header = m_list->horizontalHeader();
    QList<QVariant> widths;
    for (int i = 0; i < header->count(); ++i)
        widths.append(header->sectionSize(i));
    QSettings().setValue(columnWidthsKey(), widths);
}

void CMainFrame::RowsReset()
{
    RowsReordered();
    m_status->ShowState(m_view, m_doc);
    if (m_history)
        m_history->FilterChanged();
    // Group edits rebuild the list too.
    if (m_intel)
        m_intel->GroupsChanged();
    m_mapDocks->ScheduleRefresh();
}

void CMainFrame::RowsReordered()
{
    // The same rows: the docks, which follow what the list holds, stay.
    // Same columns: the header keeps the widths the user dragged.
    m_applyingWidths = true;
    m_model->Reset();
    m_applyingWidths = false;
    // Before the window is shown the list has no width of its own yet:
    // then it shares once it is shown.
    if (m_shareSpareWidth && m_list->isVisible())
        shareSpareWidth();
}

void CMainFrame::BarChanged() { MirrorBar(); }

void CMainFrame::ChartDisplay(const QString &player) { onChartDisplay(player); }

bool CMainFrame::beginBusy()
{
    // Small maps rebuild faster than a cursor change would show.
    if (m_doc.m_map.m_vecUsers.size() < 20000)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_status->BeginBusy(u"Построение списка..."_s);
    return true;
}

void CMainFrame::endBusy(bool busy)
{
    if (!busy)
        return;
    m_status->EndBusy();
    QApplication::restoreOverrideCursor();
}

void CMainFrame::OnRefresh()
{
    m_liveFilter->stop();
    busyCommand([this] { m_view.OnRefresh(); });
}

void CMainFrame::OnClearFilter()
{
    // From the menu, Ctrl held while choosing the item counts as Ctrl+F8.
    const bool ctrl = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    busyCommand([&] { m_view.OnClearFilter(ctrl); });
}

void CMainFrame::OnCopyInfo()
{
    QLineEdit *info = m_wndFilterBar->InfoEdit();
    info->selectAll();
    info->copy();
}

std::vector<int> CMainFrame::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CMainFrame::OnCopyRows()
{
    // Nothing selected: the whole list.
    QGuiApplication::clipboard()->setText(TableAsTsvText(m_view, selectedRows()));
}

void CMainFrame::OnExportTable()
{
    // One export at a time: asked again, the running one comes forward.
    if (m_export) {
        m_status->showMessage(u"Таблица ещё записывается: %1"_s.arg(QDir::toNativeSeparators(m_export->Path())));
        if (m_export->Dialog()->isVisible()) {
            m_export->Dialog()->raise();
            m_export->Dialog()->activateWindow();
        }
        return;
    }
    // Spreadsheets in a Russian locale split CSV at ";": offered first
    // there; the separator chosen last time wins over the locale.
    const QString semicolon = u"CSV, разделитель «;» (*.csv)"_s;
    const QString comma = u"CSV, разделитель «,» (*.csv)"_s;
    const QString excel = u"Excel Workbook (*.xlsx)"_s;
    QSettings settings;
    const QString remembered = settings.value(kCsvSeparatorKey).toString();
    const bool preferSemicolon =
        remembered.isEmpty() ? QLocale().language() == QLocale::Russian : remembered == u";"_s;
    const QStringList filters = preferSemicolon ? QStringList{excel, semicolon, comma} : QStringList{excel, comma, semicolon};
    QString chosen = excel;
    const QString path = m_prompt->GetSaveFileNameAndFilter(u"Kestrix.xlsx"_s, filters, u"xlsx"_s, &chosen);
    if (path.isEmpty())
        return;
    const TableFormat format =
        TableFormatFromPath(path) == TableFormat::Csv ? TableFormat::Csv : TableFormat::Xlsx;
    TableSelection selection;
    selection.csvSeparator = preferSemicolon ? u';' : u',';
    if (chosen == semicolon || chosen == comma) {
        selection.csvSeparator = chosen == semicolon ? u';' : u',';
        settings.setValue(kCsvSeparatorKey, QString(selection.csvSeparator));
    }
    selection.screenTitles = exportScreenTitles();
    for (int c = 0; c < m_list->horizontalHeader()->count(); ++c)
        selection.widthsPx.push_back(m_list->horizontalHeader()->sectionSize(c));
    // The worker writes a copy of the list as it is now; the window may
    // change its own meanwhile.
    m_export = new TableExportJob(m_doc, m_view, format, path, std::move(selection), this);
    connect(m_export, &TableExportJob::done, this,
            [this, path](bool written, bool cancelled, const QString &error, int shortened) {
                m_export->deleteLater();
                m_export = nullptr;
                if (cancelled) {
                    m_status->showMessage(u"Экспорт таблицы отменён"_s);
                    return;
                }
                if (!written) {
                    m_prompt->Message(
                        u"Не удалось записать таблицу\n%1\n%2"_s.arg(QDir::toNativeSeparators(path), error));
                    return;
                }
                if (shortened > 0) {
                    // Written, but not all of it: the user has to know which cells lost text.
                    const QString text =
                        u"Ячеек, укороченных до 32 767 знаков (предел Excel), с «…» в конце: %1"_s.arg(shortened);
                    m_status->showMessage(text);
                    m_prompt->Message(u"%1\n%2"_s.arg(QDir::toNativeSeparators(path), text));
                    return;
                }
                m_status->showMessage(u"Таблица записана: %1"_s.arg(QDir::toNativeSeparators(path)));
            });
    m_export->Start();
}

void CMainFrame::OnAbout()
{
    CAboutDlg dlg(this);
    dlg.exec();
}

bool CMainFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::Show && m_shareSpareWidth)
        QTimer::singleShot(0, this, [this] {
            if (m_shareSpareWidth && m_list->isVisible())
                shareSpareWidth();
        });
    // The list wider or narrower: widths of our own follow it. The event's
    // type comes first: a list being destroyed still sends focus events.
    if (event->type() == QEvent::Resize && m_list && watched == m_list->viewport() && !m_ownWidths
        && !m_shareSpareWidth && !m_contentWidths.empty() && m_list->isVisible())
        shareSpareWidth();
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (QKeySequence(key->keyCombination()) == Action(Cmd::ViewCopyInfo)->shortcut()) {
            event->ignore(); // leave it to the window's shortcut
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
