#include "gui/history/historypanel.h"

#include "document/document.h"
#include "gui/history/diffmodel.h"
#include "gui/history/playercurve.h"
#include "gui/history/worldsdialog.h"
#include "gui/dockhost.h"
#include "list/view.h"
#include "history/comparisonjobs.h"
#include "history/diffexport.h"
#include "history/mapdate.h"
#include "platform/prompt.h"
#include "platform/safefile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

HistoryPanel::HistoryPanel(DockHost &host, QWidget *parent) : QDockWidget(u"Изменения"_s, parent), m_host(host)
{
    setObjectName(u"HistoryDock"_s);
    m_historyPath = HistoryPath();
    m_client = new HistoryClient(m_historyPath, this);
    m_jobs = new ComparisonJobs(*m_client, [this] { return mapCopy(); }, this);
    connect(m_client, &HistoryClient::notice, this, [this](const QString &text) { m_host.Prompt().Message(text); });
    connect(m_client, &HistoryClient::helperFailed, this, [this](const QString &message) {
        m_unavailable = message;
        updateSummary();
    });
    connect(m_jobs, &ComparisonJobs::compared, this, [this](qint64 snapshot, const MapDiff &diff) {
        const int at = m_picker->findData(snapshot);
        showDiff(diff, at >= 0 ? m_picker->itemText(at) : QString());
    });
    // As when the snapshot is picked by hand.
    connect(m_jobs, &ComparisonJobs::failed, this, [this](const QString &error) { m_host.Prompt().Message(error); });
    connect(m_jobs, &ComparisonJobs::ended, this, &HistoryPanel::comparisonEnded);
    connect(m_jobs, &ComparisonJobs::fileCompared, this, &HistoryPanel::fileCompared);
    connect(m_jobs, &ComparisonJobs::fileFailed, this, &HistoryPanel::fileFailed);

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(makeControls(content));
    layout->addWidget(makeBody(content), 1);
    setWidget(content);
    host.AddDock(this, Qt::RightDockWidgetArea);
}

// The rows above the changes: what to compare with, players or alliances,
// the exports, the worlds, the summary and the recording switch. Short
// rows, so that the dock fits beside the list as well as below it.
QVBoxLayout *HistoryPanel::makeControls(QWidget *content)
{
    auto *rows = new QVBoxLayout;
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(u"Сравнить с:"_s, content));
    m_picker = new QComboBox(content);
    m_picker->setMinimumContentsLength(10);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    row->addWidget(m_picker, 1);
    rows->addLayout(row);
    row = new QHBoxLayout;
    auto *other = new QPushButton(u"Другой файл..."_s, content);
    row->addWidget(other);
    m_kind = new QComboBox(content);
    m_kind->addItems({u"Игроки"_s, u"Альянсы"_s});
    row->addWidget(m_kind);
    row->addStretch(1);
    rows->addLayout(row);
    row = new QHBoxLayout;
    auto *tsv = new QPushButton(u"TSV..."_s, content);
    auto *html = new QPushButton(u"HTML..."_s, content);
    auto *worlds = new QPushButton(u"Миры..."_s, content);
    for (QPushButton *button : {tsv, html, worlds}) {
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 16);
        row->addWidget(button);
    }
    m_summary = new QLabel(content);
    // A long reason must not widen the dock: it is cut, and whole in the tooltip.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_summary, 1);
    rows->addLayout(row);
    m_record = new QCheckBox(u"Записывать историю"_s, content);
    m_record->setChecked(HistoryRecordingEnabled());
    rows->addWidget(m_record);

    connect(m_picker, &QComboBox::activated, this, &HistoryPanel::onPicked);
    connect(other, &QPushButton::clicked, this, &HistoryPanel::onOtherFile);
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model->SetKind(index == 1 ? DiffModel::Kind::Alliances : DiffModel::Kind::Players);
        m_table->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
        FilterChanged();
    });
    connect(tsv, &QPushButton::clicked, this, [this] { exportTo(false); });
    connect(html, &QPushButton::clicked, this, [this] { exportTo(true); });
    connect(worlds, &QPushButton::clicked, this, [this] { OpenWorlds(); });
    connect(m_record, &QCheckBox::toggled, this, [](bool on) { SetHistoryRecordingEnabled(on); });
    return rows;
}

// The changes and, beside them (below them when the dock stands beside the
// list), the selected player's curve at a size its dates and both scales
// can be read at.
QSplitter *HistoryPanel::makeBody(QWidget *content)
{
    m_model = new DiffModel(this);
    m_table = new QTableView(content);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setStretchLastSection(true); // no empty strip in a wide dock
    // No column yet: the rows come by rating change, largest gain first.
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
    m_table->setSortingEnabled(true);
    m_curve = new PlayerCurveView(content);
    auto *body = new QSplitter(Qt::Vertical, content);
    body->setChildrenCollapsible(false);
    body->addWidget(m_table);
    body->addWidget(m_curve);
    body->setStretchFactor(0, 1);
    connect(this, &QDockWidget::dockLocationChanged, body, [body](Qt::DockWidgetArea area) {
        const bool below = area == Qt::BottomDockWidgetArea || area == Qt::TopDockWidgetArea;
        body->setOrientation(below ? Qt::Horizontal : Qt::Vertical);
    });
    // A click shows the row's player in the list (and so its curve); a
    // double-click also takes the keyboard there.
    connect(m_table, &QTableView::clicked, this,
            [this](const QModelIndex &i) { showInList(i.row(), DockHost::ListFocus::Keep); });
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { showInList(i.row(), DockHost::ListFocus::Take); });
    return body;
}

HistoryPanel::~HistoryPanel()
{
    // Before the members its answers would reach: a recording handed over
    // is finished by the helper, nothing else is waited for.
    delete m_client;
}

void HistoryPanel::MapTakenIn(const QString &world, const OleDateTime &date)
{
    mapChanged();
    record(world, QString(), false, date);
}

void HistoryPanel::DocumentTakenIn(const QString &file, bool csv, const FileStamp &stamp)
{
    DocumentChanged();
    // A document keeps its map's time; an export is dated by its name or file.
    record(WorldOfCsv(file), stamp.exists ? file : QString(), csv, csv ? MapDateOfFile(file) : OleDateTime::Invalid_(), stamp);
}

void HistoryPanel::mapChanged()
{
    m_currentSnapshot = -1;
    m_mapCopy.reset();
    ++m_mapVersion;
    m_jobs->MapChanged();
    emit mapReplaced();
}

std::shared_ptr<const CQVMap> HistoryPanel::mapCopy()
{
    if (!m_mapCopy)
        m_mapCopy = std::make_shared<const CQVMap>(m_host.Document().m_map);
    return m_mapCopy;
}

void HistoryPanel::releaseMapCopy()
{
    // Kept while a job waits or runs, and while the shown changes use it.
    if (m_mapCopy && m_recording == 0 && !m_jobs->IsRunning() && m_mapCopy.use_count() == 1)
        m_mapCopy.reset();
}

void HistoryPanel::record(const QString &world, const QString &source, bool csv, const OleDateTime &date,
                          const FileStamp &stamp)
{
    m_world = world;
    if (!HistoryRecordingEnabled()) {
        fillPicker(-1, [this](quint64 started, bool stale) {
            if (!started && !stale)
                emit compared();
        });
        return;
    }
    const OleDateTime time = date.IsValid() ? date : m_host.Document().m_dtMapTime;
    const quint64 version = m_mapVersion;
    std::shared_ptr<const CQVMap> map = source.isEmpty() ? mapCopy() : nullptr;
    ++m_recording;
    updateSummary();
    // Handed over once the window has painted what it was doing: on two
    // cores the hand-over would otherwise take one from the first paint of a big map.
    QMetaObject::invokeMethod(
        this,
        [=, this] {
            auto done = [=, this](RecordResult result, qint64 snapshot, const QString &recordedIn,
                                  const QString &error) {
                finishRecording(version, map, result, snapshot, recordedIn, error);
            };
            // A dated export joins the world of the earlier ones.
            const WorldChoice choice = WorldChoice::Joining(world);
            // A file no longer as the window read it: the window's map instead.
            auto readMap = [this, version]() -> std::shared_ptr<const CQVMap> {
                return version == m_mapVersion ? mapCopy() : nullptr;
            };
            if (map)
                m_client->RecordMap(choice, time, map, done);
            else
                m_client->RecordFile(choice, time, source, csv, stamp, readMap, done);
        },
        Qt::QueuedConnection);
}

void HistoryPanel::finishRecording(quint64 mapVersion, const std::shared_ptr<const CQVMap> &map, RecordResult result,
                                    qint64 snapshot, const QString &recordedIn, const QString &error)
{
    --m_recording;
    // The map as the document holds it: the comparison that follows needs no copy.
    if (map && mapVersion == m_mapVersion && !m_mapCopy)
        m_mapCopy = map;
    if (result == RecordResult::Failed && !m_failureShown) {
        m_failureShown = true; // once a session: the map itself was taken in
        m_host.Prompt().Message(u"Карта не записана в историю:\n%1"_s.arg(error));
    }
    if (result != RecordResult::Failed)
        m_unavailable.clear();
    // Only the newest map of the window is compared.
    if (mapVersion != m_mapVersion) {
        releaseMapCopy();
        emit recorded();
        return;
    }
    if (result != RecordResult::Failed && !recordedIn.isEmpty()) {
        m_world = recordedIn; // the world it joined
        m_currentSnapshot = snapshot;
    }
    // A curve asked for before this map was stored lacks its point (or its world).
    if (result != RecordResult::Failed && !m_curvePlayer.isEmpty())
        requestCurve();
    fillPicker(snapshot, [this](quint64 comparison, bool) {
        if (comparison) {
            m_recordedAfter = comparison;
            return;
        }
        releaseMapCopy();
        updateSummary();
        emit recorded();
    });
}

void HistoryPanel::comparisonEnded(quint64 job, bool newest)
{
    if (job == m_fileJob && !m_readingFile.isEmpty()) { // made stale by a newer choice
        m_readingFile.clear();
        updateSummary();
    }
    // An older comparison ending late is not the one the recording started.
    if (m_recordedAfter != 0 && job >= m_recordedAfter) {
        m_recordedAfter = 0;
        releaseMapCopy();
        emit recorded();
    }
    releaseMapCopy();
    if (newest)
        emit compared();
}

void HistoryPanel::DocumentChanged()
{
    mapChanged();
    m_world = m_host.Document().m_strUpdateUrl;
    m_model->SetDiff(MapDiff());
    m_comparedWith.clear();
    updateSummary();
    if (m_host.Document().m_map.m_vecUsers.empty()) {
        fillPicker(-2); // listed, nothing compared
        return;
    }
    fillPicker(-1, [this](quint64 started, bool stale) {
        if (!started && !stale)
            emit compared();
    });
}

// Lists the snapshots of the world, newest first, and compares with the
// newest one that is not `current` (-2: compare with none).
void HistoryPanel::fillPicker(qint64 current, std::function<void(quint64, bool)> then)
{
    const quint64 generation = ++m_listGeneration;
    const QString world = m_world;
    m_client->Snapshots(world, [=, this](bool ok, std::vector<SnapshotInfo> snapshots, const QString &error) {
        if (generation != m_listGeneration) { // a newer map came meanwhile
            if (then)
                then(0, true);
            return;
        }
        const QSignalBlocker block(m_picker);
        m_picker->clear();
        if (!ok) {
            m_unavailable = error;
            updateSummary();
            m_picker->setCurrentIndex(-1);
            if (then)
                then(0, false);
            return;
        }
        m_unavailable.clear();
        updateSummary();
        std::sort(snapshots.begin(), snapshots.end(), [](const SnapshotInfo &a, const SnapshotInfo &b) {
            return a.time.GetDays() != b.time.GetDays() ? a.time.GetDays() > b.time.GetDays() : a.id > b.id;
        });
        // The map is compared with the snapshot just before it by date (a
        // map not in the history: with the newest).
        int pick = -1;
        bool passedCurrent = std::none_of(snapshots.begin(), snapshots.end(),
                                          [current](const SnapshotInfo &s) { return s.id == current; });
        for (const SnapshotInfo &s : snapshots) {
            QString text = u"%1 — %2 игроков"_s.arg(s.time.Format()).arg(s.players);
            if (world.isEmpty())
                text += u" — "_s + s.world;
            if (s.id == current)
                text += u" (текущая)"_s;
            m_picker->addItem(text, s.id);
            if (pick < 0 && current != -2 && s.id != current && passedCurrent)
                pick = m_picker->count() - 1;
            passedCurrent = passedCurrent || s.id == current;
        }
        m_picker->setCurrentIndex(pick);
        const quint64 comparison = pick < 0 ? 0 : m_jobs->CompareWithSnapshot(m_picker->itemData(pick).toLongLong());
        if (then)
            then(comparison, false);
    });
}

void HistoryPanel::onPicked(int index)
{
    if (index >= 0)
        CompareWithSnapshot(m_picker->itemData(index).toLongLong());
}

void HistoryPanel::CompareWithSnapshot(qint64 id)
{
    m_jobs->CompareWithSnapshot(id);
}

void HistoryPanel::onOtherFile()
{
    const QString path = m_host.Prompt().GetOpenFileName(
        {QCoreApplication::translate("Kestrix", "Kestrix Files") + u" (*.kxd)"_s, u"CSV (*.csv)"_s,
         QCoreApplication::translate("Kestrix", "All Files") + u" (*)"_s}, QString());
    if (!path.isEmpty())
        CompareWithFile(path);
}

void HistoryPanel::CompareWithFile(const QString &path)
{
    // Read and compared on a worker: the window stays usable meanwhile.
    m_readingFile = QDir::toNativeSeparators(path);
    m_fileJob = m_jobs->CompareWithFile(path);
    updateSummary();
}

void HistoryPanel::fileCompared(const QString &path, const MapDiff &diff)
{
    m_readingFile.clear();
    const QSignalBlocker block(m_picker);
    m_picker->setCurrentIndex(-1);
    showDiff(diff, QDir::toNativeSeparators(path));
    emit fileRead(true);
}

void HistoryPanel::fileFailed(const QString &path, const QString &error)
{
    m_readingFile.clear();
    updateSummary();
    m_host.Prompt().Message(u"%1\n%2"_s.arg(QDir::toNativeSeparators(path), error));
    emit fileRead(false);
}

void HistoryPanel::showDiff(MapDiff diff, const QString &what)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model->SetDiff(std::move(diff));
    m_comparedWith = what;
    FilterChanged();
    QApplication::restoreOverrideCursor();
}

void HistoryPanel::FilterChanged()
{
    m_model->Refilter(m_host.View());
    updateSummary();
}

void HistoryPanel::updateSummary()
{
    if (!m_readingFile.isEmpty()) {
        m_summary->setText(u"Чтение файла %1..."_s.arg(m_readingFile));
        m_summary->setToolTip(m_summary->text());
        return;
    }
    if (m_model->Diff().IsEmpty()) {
        if (!m_unavailable.isEmpty())
            m_summary->setText(u"История недоступна: %1"_s.arg(m_unavailable));
        else
            m_summary->setText(m_recording ? u"Запись в историю..."_s : QString());
        m_summary->setToolTip(m_summary->text());
        return;
    }
    m_summary->setText(u"Изменений: %1"_s.arg(m_model->rowCount()));
    m_summary->setToolTip(m_comparedWith);
}

void HistoryPanel::showInList(int row, DockHost::ListFocus focus)
{
    const QString name = m_model->NameAt(row);
    if (name.isNull())
        return;
    // The list of players or of alliances, as the changes show.
    const ViewMode mode = m_model->GetKind() == DiffModel::Kind::Players ? ViewMode::Players : ViewMode::Alliances;
    if (m_host.View().Mode() != mode)
        m_host.RunListCommand([mode](CKestrixView &view) { view.SetViewMode(int(mode), true); });
    const CKestrixView &view = m_host.View();
    for (int r = 0, n = view.RowCount(); r < n; ++r) {
        if (view.TextAt(r, ColumnId::Name) == name) {
            m_host.SelectListRow(r, 1, focus);
            return;
        }
    }
    // Gone players and filtered-out rows are not in the list.
    m_summary->setText(u"«%1» нет в списке"_s.arg(name));
}

void HistoryPanel::exportTo(bool html)
{
    if (m_model->Diff().IsEmpty())
        return;
    const QString suffix = html ? u"htm"_s : u"tsv"_s;
    const QString path = m_host.Prompt().GetSaveFileName(
        u"Изменения."_s + suffix, {html ? u"HTML (*.htm *.html)"_s : u"TSV (*.tsv)"_s}, suffix);
    if (path.isEmpty())
        return;
    SafeFile file(path);
    const DiffFormat format = html ? DiffFormat::Html : DiffFormat::Tsv;
    const QString title = u"Изменения: %1"_s.arg(m_comparedWith);
    bool written = file.open(QIODevice::WriteOnly);
    if (written)
        written = m_model->GetKind() == DiffModel::Kind::Players
                      ? WriteChanges(file, m_model->Diff(), m_model->PlayerRows(), format, title)
                      : WriteChanges(file, m_model->Diff(), m_model->AllianceRows(), format, title);
    if (!written || !file.commit())
        m_host.Prompt().Message(u"Не удалось записать файл %1:\n%2"_s.arg(QDir::toNativeSeparators(path),
                                                                           file.errorString()));
}

void HistoryPanel::ShowPlayer(const QString &name)
{
    m_curvePlayer = name;
    requestCurve();
}

void HistoryPanel::requestCurve()
{
    const quint64 generation = ++m_curveGeneration;
    const QString name = m_curvePlayer;
    if (name.isEmpty() || m_world.isEmpty()) {
        m_curve->SetCurve(name, {});
        emit curveShown();
        return;
    }
    m_curve->SetWaiting(name);
    m_client->PlayerCurve(m_world, name, [this, name, generation](bool ok, std::vector<CurvePoint> points, const QString &error) {
        if (generation != m_curveGeneration)
            return; // another player was selected meanwhile
        m_curve->SetCurve(name, std::move(points));
        if (!ok) {
            m_unavailable = error;
            updateSummary();
        }
        emit curveShown();
    });
}

WorldsDialog *HistoryPanel::OpenWorlds()
{
    if (!m_worlds) {
        m_worlds = new WorldsDialog(*m_client, m_host.Prompt(), this);
        connect(m_worlds, &WorldsDialog::changed, this, &HistoryPanel::worldsChanged);
    }
    m_worlds->Reload();
    m_worlds->show();
    m_worlds->raise();
    return m_worlds;
}

void HistoryPanel::worldsChanged(const QString &from, const QString &to, qint64 snapshot)
{
    // The document's map follows its snapshot, or its renamed world.
    if (snapshot < 0 ? m_world == from : snapshot == m_currentSnapshot)
        m_world = to;
    if (m_host.Document().m_map.m_vecUsers.empty())
        return;
    fillPicker(m_currentSnapshot);
    requestCurve();
}
