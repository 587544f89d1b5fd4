#include "gui/history/historypanel.h"

#include "document/docfile.h"
#include "gui/filterbarwidget.h"
#include "gui/history/diffmodel.h"
#include "gui/history/playercurve.h"
#include "gui/listmodel.h"
#include "gui/listview.h"
#include "gui/mainframe.h"
#include "history/diffexport.h"
#include "platform/prompt.h"
#include "platform/safefile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// A thread's low priority is only a hint on Linux; its nice value is what
// gives the window's thread the core when both want one.
void BackgroundPriority()
{
#if defined(__linux__)
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
#endif
}

} // namespace

// One recording, handed to a worker thread and back.
struct CHistoryPanel::RecordJob
{
    QString path, world;
    CDateTime time;
    std::shared_ptr<const CQVMap> map;
    // No map given: it is read again here from the file the document was
    // read from, so that the window need not copy it before it paints.
    QString source;
    bool sourceIsCsv = false;
    quint64 mapVersion = 0; // of the panel, when the job was made
    // Results.
    RecordResult result = RecordResult::Failed;
    qint64 snapshot = -1;
    QString error, notice;

    void Run()
    {
        if (!map && !readSource())
            return;
        HistoryStore store;
        if (!store.Open(path, &error, &notice))
            return;
        result = store.Record(world, time, *map, &error, &snapshot);
    }

    bool readSource()
    {
        CKestrixDoc doc;
        const bool read =
            sourceIsCsv ? doc.LoadMapFromCsvFile(source, &error) : OpenDocumentFile(doc, source, &error);
        if (read)
            map = std::make_shared<const CQVMap>(std::move(doc.m_map));
        return read;
    }
};

// One comparison with a stored snapshot, handed to a worker thread and back.
struct CHistoryPanel::CompareJob
{
    QString path;
    qint64 snapshot = -1;
    quint64 generation = 0;
    std::shared_ptr<const CQVMap> current;
    // Results.
    MapDiff diff;
    bool ok = false;
    QString error;

    void Run()
    {
        HistoryStore store;
        auto old = std::make_shared<CQVMap>();
        if (!store.Open(path, &error) || !store.LoadSnapshot(snapshot, *old, &error))
            return;
        diff = MapDiff(std::move(old), current);
        ok = true;
    }
};

CHistoryPanel::CHistoryPanel(CMainFrame &frame) : QDockWidget(u"Изменения"_s, &frame), m_frame(frame)
{
    setObjectName(u"HistoryDock"_s);
    m_historyPath = HistoryPath();

    auto *client = new QWidget(this);
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(u"Сравнить с:"_s, client));
    m_picker = new QComboBox(client);
    m_picker->setMinimumContentsLength(30);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row->addWidget(m_picker);
    auto *other = new QPushButton(u"Другой файл..."_s, client);
    row->addWidget(other);
    m_kind = new QComboBox(client);
    m_kind->addItems({u"Игроки"_s, u"Альянсы"_s});
    row->addWidget(m_kind);
    m_summary = new QLabel(client);
    row->addWidget(m_summary, 1);
    auto *tsv = new QPushButton(u"TSV..."_s, client);
    auto *html = new QPushButton(u"HTML..."_s, client);
    row->addWidget(tsv);
    row->addWidget(html);
    m_record = new QCheckBox(u"Записывать историю"_s, client);
    m_record->setChecked(HistoryRecordingEnabled());
    row->addWidget(m_record);
    layout->addLayout(row);

    m_model = new CDiffModel(this);
    m_table = new QTableView(client);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    // No column yet: the rows come by rating change, largest gain first.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
    m_table->setSortingEnabled(true);
    layout->addWidget(m_table, 1);
    setWidget(client);
    frame.addDockWidget(Qt::BottomDockWidgetArea, this);

    // The curve stands beside the chart picture of the filter bar.
    m_curve = new CPlayerCurve(frame.FilterBar());
    if (auto *grid = qobject_cast<QGridLayout *>(frame.FilterBar()->layout()))
        grid->addWidget(m_curve, 1, 7, 4, 1);
    for (QAction *menu : frame.menuBar()->actions())
        if (menu->menu() && menu->text() == u"Вид")
            menu->menu()->addAction(toggleViewAction());

    connect(m_picker, &QComboBox::activated, this, &CHistoryPanel::onPicked);
    connect(other, &QPushButton::clicked, this, &CHistoryPanel::onOtherFile);
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model->SetKind(index == 1 ? CDiffModel::Kind::Alliances : CDiffModel::Kind::Players);
        m_table->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
        FilterChanged();
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex &i) { onDoubleClicked(i.row()); });
    connect(tsv, &QPushButton::clicked, this, [this] { exportTo(false); });
    connect(html, &QPushButton::clicked, this, [this] { exportTo(true); });
    connect(m_record, &QCheckBox::toggled, this, [](bool on) { SetHistoryRecordingEnabled(on); });
}

CHistoryPanel::~CHistoryPanel()
{
    // A recording in flight finishes: its transaction is never cut short.
    for (QThread *thread : m_threads) {
        thread->wait();
        delete thread;
    }
}

HistoryStore *CHistoryPanel::store()
{
    if (m_store && m_store->IsOpen())
        return m_store.get();
    m_store = std::make_unique<HistoryStore>();
    QString error, notice;
    const bool opened = m_store->Open(m_historyPath, &error, &notice);
    if (!notice.isEmpty())
        m_frame.Prompt().Message(notice);
    if (opened)
        return m_store.get();
    if (!m_failureShown) {
        m_failureShown = true;
        m_frame.Prompt().Message(u"История карт недоступна:\n%1"_s.arg(error));
    }
    return nullptr;
}

void CHistoryPanel::MapTakenIn(const QString &world)
{
    mapChanged();
    record(world, QString(), false);
}

void CHistoryPanel::DocumentTakenIn(const QString &file, bool csv)
{
    DocumentChanged();
    record(WorldOfCsv(file), file, csv);
}

void CHistoryPanel::mapChanged()
{
    m_mapCopy.reset();
    ++m_mapVersion;
    ++m_compareGeneration; // a comparison still running or waiting is of the old map
}

std::shared_ptr<const CQVMap> CHistoryPanel::mapCopy()
{
    if (!m_mapCopy)
        m_mapCopy = std::make_shared<const CQVMap>(m_frame.Document().m_map);
    return m_mapCopy;
}

void CHistoryPanel::releaseMapCopy()
{
    // Kept while a job waits or runs, and while the shown changes use it.
    if (m_mapCopy && m_threads.empty() && m_mapCopy.use_count() == 1)
        m_mapCopy.reset();
}

void CHistoryPanel::record(const QString &world, const QString &source, bool csv)
{
    m_world = world;
    if (!HistoryRecordingEnabled()) {
        if (!fillPicker(-1))
            emit compared();
        return;
    }
    auto job = std::make_shared<RecordJob>();
    job->path = m_historyPath;
    job->world = world;
    job->time = m_frame.Document().m_dtMapTime;
    job->mapVersion = m_mapVersion;
    if (source.isEmpty()) {
        job->map = mapCopy();
    } else {
        job->source = source;
        job->sourceIsCsv = csv;
    }
    ++m_recording;
    runJob([job] { job->Run(); }, [this, job] { finishRecording(job); });
}

void CHistoryPanel::runJob(std::function<void()> work, std::function<void()> done, std::function<bool()> prepare)
{
    QThread *thread = QThread::create([work = std::move(work)] {
        BackgroundPriority();
        work();
    });
    m_threads.push_back(thread);
    auto ended = [this, thread, done = std::move(done)] {
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
        done();
        releaseMapCopy();
    };
    connect(thread, &QThread::finished, this, [thread, ended] {
        thread->deleteLater();
        ended();
    });
    // Started once the window has painted what it was doing: on two cores a
    // worker would otherwise take one from the first paint of a big map.
    QMetaObject::invokeMethod(
        this,
        [thread, ended, prepare = std::move(prepare)] {
            if (!prepare || prepare()) {
                thread->start(QThread::LowPriority);
                return;
            }
            delete thread;
            ended();
        },
        Qt::QueuedConnection);
}

void CHistoryPanel::finishRecording(const std::shared_ptr<RecordJob> &job)
{
    --m_recording;
    // The map as the document holds it: the comparison that follows needs no copy.
    if (job->map && job->mapVersion == m_mapVersion && !m_mapCopy)
        m_mapCopy = job->map;
    job->map.reset();
    if (!job->notice.isEmpty())
        m_frame.Prompt().Message(job->notice);
    if (job->result == RecordResult::Failed && !m_failureShown) {
        m_failureShown = true; // once a session: the map itself was taken in
        m_frame.Prompt().Message(u"Карта не записана в историю:\n%1"_s.arg(job->error));
    }
    // Only the newest map of the window is compared.
    if (job->world == m_world && fillPicker(job->snapshot)) {
        m_recordedAfter = m_compareGeneration;
        return;
    }
    emit recorded();
}

void CHistoryPanel::compareInBackground(qint64 id)
{
    auto job = std::make_shared<CompareJob>();
    job->path = m_historyPath;
    job->snapshot = id;
    job->generation = ++m_compareGeneration;
    runJob([job] { job->Run(); }, [this, job] { finishComparing(job); },
           [this, job] {
               if (job->generation != m_compareGeneration)
                   return false; // a newer map or choice came first
               job->current = mapCopy();
               return true;
           });
}

void CHistoryPanel::finishComparing(const std::shared_ptr<CompareJob> &job)
{
    // A newer map or another choice came meanwhile: that one is shown.
    const bool newest = job->generation == m_compareGeneration;
    if (newest && job->ok) {
        m_model->SetDiff(std::move(job->diff));
        const int at = m_picker->findData(job->snapshot);
        m_comparedWith = at >= 0 ? m_picker->itemText(at) : QString();
        FilterChanged();
    } else if (newest) {
        m_frame.Prompt().Message(job->error); // as when the snapshot is picked by hand
    }
    // An older comparison ending late is not the one the recording started.
    if (m_recordedAfter != 0 && job->generation >= m_recordedAfter) {
        m_recordedAfter = 0;
        emit recorded();
    }
    // The copy of the map is held by the shown changes only.
    job->current.reset();
    job->diff = MapDiff();
    if (newest)
        emit compared();
}

void CHistoryPanel::DocumentChanged()
{
    mapChanged();
    m_world = m_frame.Document().m_strUpdateUrl;
    m_model->SetDiff(MapDiff());
    m_comparedWith.clear();
    updateSummary();
    if (m_frame.Document().m_map.m_vecUsers.empty()) {
        fillPicker(-2); // listed, nothing compared
        return;
    }
    if (!fillPicker(-1))
        emit compared();
}

// Lists the snapshots of the world, newest first, and compares with the
// newest one that is not `current` (-2: compare with none).
bool CHistoryPanel::fillPicker(qint64 current)
{
    const QSignalBlocker block(m_picker);
    m_picker->clear();
    HistoryStore *history = store();
    std::vector<SnapshotInfo> snapshots;
    QString error;
    if (!history || !history->Snapshots(m_world, snapshots, &error)) {
        m_picker->setCurrentIndex(-1);
        return false;
    }
    std::sort(snapshots.begin(), snapshots.end(), [](const SnapshotInfo &a, const SnapshotInfo &b) {
        return a.time.GetDays() != b.time.GetDays() ? a.time.GetDays() > b.time.GetDays() : a.id > b.id;
    });
    int pick = -1;
    for (const SnapshotInfo &s : snapshots) {
        QString text = u"%1 — %2 игроков"_s.arg(s.time.Format()).arg(s.players);
        if (m_world.isEmpty())
            text += u" — "_s + s.world;
        if (s.id == current)
            text += u" (текущая)"_s;
        m_picker->addItem(text, s.id);
        if (pick < 0 && current != -2 && s.id != current)
            pick = m_picker->count() - 1;
    }
    m_picker->setCurrentIndex(pick);
    if (pick < 0)
        return false;
    compareInBackground(m_picker->itemData(pick).toLongLong());
    return true;
}

void CHistoryPanel::onPicked(int index)
{
    if (index >= 0)
        CompareWithSnapshot(m_picker->itemData(index).toLongLong());
}

bool CHistoryPanel::CompareWithSnapshot(qint64 id)
{
    ++m_compareGeneration;
    HistoryStore *history = store();
    if (!history)
        return false;
    auto old = std::make_shared<CQVMap>();
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loaded = history->LoadSnapshot(id, *old, &error);
    QApplication::restoreOverrideCursor();
    if (!loaded) {
        m_frame.Prompt().Message(error);
        return false;
    }
    const int at = m_picker->findData(id);
    setDiff(old, at >= 0 ? m_picker->itemText(at) : QString());
    return true;
}

void CHistoryPanel::onOtherFile()
{
    const QString path = m_frame.Prompt().GetOpenFileName(
        {u"Kestrix Files (*.kxd)"_s, u"CSV (*.csv)"_s, u"All Files (*)"_s}, QString());
    if (!path.isEmpty())
        CompareWithFile(path);
}

bool CHistoryPanel::CompareWithFile(const QString &path)
{
    ++m_compareGeneration;
    auto old = std::make_shared<CQVMap>();
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool loaded;
    if (path.endsWith(u".csv"_s, Qt::CaseInsensitive)) {
        loaded = old->ImportCsvFile(path, &error);
    } else {
        CKestrixDoc doc;
        loaded = OpenDocumentFile(doc, path, &error);
        *old = std::move(doc.m_map);
    }
    QApplication::restoreOverrideCursor();
    if (!loaded) {
        m_frame.Prompt().Message(u"%1\n%2"_s.arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    const QSignalBlocker block(m_picker);
    m_picker->setCurrentIndex(-1);
    setDiff(old, QDir::toNativeSeparators(path));
    return true;
}

void CHistoryPanel::setDiff(std::shared_ptr<const CQVMap> old, const QString &what)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model->SetDiff(MapDiff(std::move(old), mapCopy()));
    m_comparedWith = what;
    FilterChanged();
    QApplication::restoreOverrideCursor();
}

void CHistoryPanel::FilterChanged()
{
    m_model->Refilter(m_frame.View());
    updateSummary();
}

void CHistoryPanel::updateSummary()
{
    if (m_model->Diff().IsEmpty()) {
        m_summary->setText(m_recording ? u"Запись в историю..."_s : QString());
        return;
    }
    m_summary->setText(u"Изменений: %1"_s.arg(m_model->rowCount()));
    m_summary->setToolTip(m_comparedWith);
}

void CHistoryPanel::onDoubleClicked(int row)
{
    const QString name = m_model->NameAt(row);
    if (name.isNull())
        return;
    CKestrixView &view = m_frame.View();
    const int mode = m_model->GetKind() == CDiffModel::Kind::Players ? 0 : 1;
    if (view.m_nMode != mode) {
        m_frame.PushBar();
        view.SetViewMode(mode, true);
        m_frame.PullBar();
    }
    for (int r = 0, n = view.RowCount(); r < n; ++r) {
        if (view.CellText(r, 1) == name) {
            const QModelIndex index = m_frame.ListModel()->index(r, 1);
            m_frame.ListView()->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_frame.ListView()->scrollTo(index);
            m_frame.ListView()->setFocus();
            return;
        }
    }
    // Gone players and filtered-out rows are not in the list.
    m_summary->setText(u"«%1» нет в списке"_s.arg(name));
}

void CHistoryPanel::exportTo(bool html)
{
    if (m_model->Diff().IsEmpty())
        return;
    const QString suffix = html ? u"htm"_s : u"tsv"_s;
    const QString path = m_frame.Prompt().GetSaveFileName(
        u"Изменения."_s + suffix, {html ? u"HTML (*.htm *.html)"_s : u"TSV (*.tsv)"_s}, suffix);
    if (path.isEmpty())
        return;
    SafeFile file(path);
    const DiffFormat format = html ? DiffFormat::Html : DiffFormat::Tsv;
    const QString title = u"Изменения: %1"_s.arg(m_comparedWith);
    bool written = file.open(QIODevice::WriteOnly);
    if (written)
        written = m_model->GetKind() == CDiffModel::Kind::Players
                      ? WriteChanges(file, m_model->Diff(), m_model->PlayerRows(), format, title)
                      : WriteChanges(file, m_model->Diff(), m_model->AllianceRows(), format, title);
    if (!written || !file.commit())
        m_frame.Prompt().Message(u"Не удалось записать файл %1:\n%2"_s.arg(QDir::toNativeSeparators(path),
                                                                           file.errorString()));
}

void CHistoryPanel::ShowPlayer(const QString &name)
{
    std::vector<CurvePoint> points;
    if (!name.isEmpty() && !m_world.isEmpty()) {
        QString error;
        if (HistoryStore *history = store())
            history->PlayerCurve(m_world, name, points, &error);
    }
    m_curve->SetCurve(name, std::move(points));
}
