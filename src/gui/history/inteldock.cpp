/*
 * Asks the history client for a report on a world between two snapshot dates and shows it in nine
 * sortable tables. Refresh lists the worlds, fillWorlds picks one and asks for its snapshots, and
 * fillDates offers their dates; Compute then sends the request and showReport fills the tables
 * from the answer. Answers come through callbacks, so the list and report requests carry
 * generation numbers, and an answer whose number is no longer current is dropped. The report is
 * held in one shared immutable object that the table closures keep alive and read cell by cell. A
 * click on a table goes through onClicked to showInList, which selects the named player or
 * alliance in the main list.
 */
#include "gui/history/inteldock.h"

#include "history/historyclient.h"
#include "document/document.h"
#include "list/view.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The proxies sort by this role, which returns the raw value. Sorted by the displayed text, "10"
// would come before "9".
constexpr int kSortRole = Qt::UserRole;

// Nothing from nothing: an empty cell, sorted below every number.
QVariant percent(double from, double to)
{
    if (from == 0)
        return QVariant();
    // Dividing by the absolute value keeps the sign of the change even for a negative start: 200
    // to 250 gives 25, and -50 to -100 gives -100.
    return (to - from) * 100.0 / std::abs(from);
}

// The switch has no default, so a compiler that checks enum switches can point at a kind without a
// text; a value outside the four gives an empty string.
QString kindText(ConquestKind kind)
{
    switch (kind) {
    case ConquestKind::Taken: return u"захват"_s;
    case ConquestKind::Inner: return u"внутри альянса"_s;
    case ConquestKind::Settled: return u"заселена"_s;
    case ConquestKind::Abandoned: return u"брошена"_s;
    }
    return QString();
}

} // namespace

// A table read straight off the report held by the dock: no item per cell.
// A cell's value is a number (right-aligned, sorted as one) or a text; in a
// date column, the date's days, shown as the window shows dates.
class IntelTableModel : public QAbstractTableModel
{
public:
    using Cell = std::function<QVariant(int row, int column)>;

    // The column count is fixed by the titles for the model's whole life; Set changes only the
    // rows. A dateColumn of -1 matches no column.
    IntelTableModel(QStringList titles, int dateColumn, QObject *parent)
        : QAbstractTableModel(parent), m_titles(std::move(titles)), m_dateColumn(dateColumn)
    {
    }

    // Replaces the row count and the cell function together inside one model reset, so the view
    // never pairs new row numbers with the old function. Replacing the function also releases
    // whatever data the old one captured.
    void Set(int rows, Cell cell)
    {
        beginResetModel();
        m_rows = rows;
        m_cell = std::move(cell);
        endResetModel();
    }
    // A flat table: a valid parent is a cell, and cells have no children, so both counts are 0 for
    // it.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_titles.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // This check also guards the empty function that the model starts with and that Clear
        // sets: with 0 rows no index gets past it, and calling an empty std::function would throw.
        if (!index.isValid() || index.row() >= m_rows)
            return {};
        const QVariant value = m_cell(index.row(), index.column());
        const bool date = index.column() == m_dateColumn;
        // Whatever is neither a date nor a string counts as a number, and that decides the
        // alignment below.
        const bool number = !date && value.typeId() != QMetaType::QString;
        switch (role) {
        case Qt::DisplayRole:
            // The cell holds the days as a double and becomes text only here, so sorting still
            // goes by time.
            if (date)
                return OleDateTime(value.toDouble(), OleDateTime::Valid).Format();
            // Fractions get one decimal, so a share of 25 reads "25.0"; integer counts fall
            // through to toString and show none.
            if (value.typeId() == QMetaType::Double)
                return QString::number(value.toDouble(), 'f', 1);
            return value.toString();
        case kSortRole:
            return value;
        case Qt::TextAlignmentRole:
            return number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_titles.size())
            return m_titles[section];
        return {};
    }

private:
    QStringList m_titles;
    int m_dateColumn = -1;
    int m_rows = 0;
    Cell m_cell;
};

// Builds the widgets first and connects the signals after them, so filling the boxes here starts
// no work. Nothing is asked of the history yet; that waits until the dock becomes visible.
IntelDock::IntelDock(DockHost &host, HistoryClient &client, std::function<QString()> world, QWidget *parent)
    : QDockWidget(u"Разведка"_s, parent), m_host(host), m_client(client), m_world(std::move(world))
{
    setObjectName(u"IntelDock"_s);
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(2, 2, 2, 2);

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(u"Мир:"_s, content));
    m_worldPicker = new QComboBox(content);
    row->addWidget(m_worldPicker, 1);
    auto *refresh = new QPushButton(u"Обновить"_s, content);
    row->addWidget(refresh);
    layout->addLayout(row);

    // Short rows, so that the dock fits beside the list as well as below it.
    row = new QHBoxLayout;
    row->addWidget(new QLabel(u"С:"_s, content));
    m_from = new QComboBox(content);
    row->addWidget(m_from, 1);
    row->addWidget(new QLabel(u"по:"_s, content));
    m_to = new QComboBox(content);
    row->addWidget(m_to, 1);
    for (QComboBox *box : {m_worldPicker, m_from, m_to}) {
        // The boxes ask for room for about six characters instead of their longest entry, so long
        // world names and dates don't set the dock's minimum width.
        box->setMinimumContentsLength(6);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    layout->addLayout(row);

    m_asNow = new QCheckBox(u"По альянсу как сейчас"_s, content);
    layout->addWidget(m_asNow);
    row = new QHBoxLayout;
    row->addWidget(new QLabel(u"Неактивны дней:"_s, content));
    m_days = new QSpinBox(content);
    m_days->setRange(1, 365);
    m_days->setValue(3);
    row->addWidget(m_days);
    row->addStretch(1);
    layout->addLayout(row);

    row = new QHBoxLayout;
    m_compute = new QPushButton(u"Посчитать"_s, content);
    m_cancel = new QPushButton(u"Отмена"_s, content);
    m_cancel->setEnabled(false);
    m_clear = new QPushButton(u"Очистить"_s, content);
    m_status = new QLabel(content);
    // With the Ignored policy the label's text has no say in the width; a long error message would
    // otherwise force the dock wider.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_compute);
    row->addWidget(m_cancel);
    row->addWidget(m_clear);
    row->addWidget(m_status, 1);
    layout->addLayout(row);

    m_tabs = new QTabWidget(content);
    // Must come before the first addTable, which writes its view and model into the slot numbered
    // by the table.
    m_tables.resize(9);
    auto *conquests = new QSplitter(Qt::Vertical, m_tabs);
    conquests->setChildrenCollapsible(false);
    addTable(conquests, Table::Conquests);
    // Alliances on the left, the colour groups beside them.
    auto *totals = new QSplitter(Qt::Horizontal, conquests);
    addTable(totals, Table::ConquestTotals);
    addTable(totals, Table::GroupTotals);
    auto *pairs = new QSplitter(Qt::Horizontal, conquests);
    addTable(pairs, Table::ConquestPairs);
    addTable(pairs, Table::GroupPairs);
    for (QSplitter *split : {totals, pairs})
        split->setChildrenCollapsible(false);
    m_tabs->addTab(conquests, u"Захваты"_s);
    m_tabs->addTab(addTable(m_tabs, Table::Inactive), u"Неактивные"_s);
    auto *growth = new QWidget(m_tabs);
    auto *growthLayout = new QVBoxLayout(growth);
    growthLayout->setContentsMargins(0, 0, 0, 0);
    m_growthKind = new QComboBox(growth);
    m_growthKind->addItems({u"Игроки"_s, u"Альянсы"_s});
    growthLayout->addWidget(m_growthKind);
    growthLayout->addWidget(addTable(growth, Table::Growth), 1);
    m_tabs->addTab(growth, u"Рост"_s);
    auto *dominance = new QSplitter(Qt::Horizontal, m_tabs);
    dominance->setChildrenCollapsible(false);
    addTable(dominance, Table::Dominance);
    addTable(dominance, Table::GroupDominance);
    m_tabs->addTab(dominance, u"Господство"_s);
    layout->addWidget(m_tabs, 1);
    setWidget(content);

    connect(refresh, &QPushButton::clicked, this, &IntelDock::Refresh);
    // The activated signal comes only from the user's choice, so the clear and setCurrentIndex
    // calls in fillWorlds don't ask for the snapshots a second time.
    connect(m_worldPicker, &QComboBox::activated, this, [this] {
        const QString picked = m_worldPicker->currentText();
        m_client.Snapshots(picked, [this, picked](bool ok, std::vector<SnapshotInfo> snapshots, const QString &error) {
            // The user may have moved on to another world before the answer came; its dates would
            // then stand under the wrong name.
            if (picked != m_worldPicker->currentText())
                return;
            if (!ok)
                m_status->setText(error);
            fillDates(snapshots);
        });
    });
    connect(m_compute, &QPushButton::clicked, this, &IntelDock::Compute);
    connect(m_cancel, &QPushButton::clicked, this, &IntelDock::Cancel);
    connect(m_clear, &QPushButton::clicked, this, &IntelDock::Clear);
    // Closed, the dock takes its marks off the map; opened again, they come back.
    connect(toggleViewAction(), &QAction::toggled, this, [this](bool shown) {
        // Group changes that arrived while the dock was closed were only noted; the report is
        // recomputed now that it can be seen.
        if (shown && m_groupsStale)
            GroupsChanged();
        emit shownChanged();
    });
    // Switching between players and alliances only refills the table from the report already held;
    // the helper is not asked again.
    connect(m_growthKind, &QComboBox::currentIndexChanged, this, [this] { fillGrowth(); });
    // The dates are listed when the dock is first looked at, not at start-up.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // An empty picker also means that an earlier attempt listed no worlds, so showing the dock
        // again retries it.
        if (visible && m_worldPicker->count() == 0)
            Refresh();
    });
    host.AddDock(this, Qt::RightDockWidgetArea);
}

IntelDock::~IntelDock() = default;

// Creates the model, sorting proxy and view of one table and registers them under the table's
// number. The view goes into the given parent; the model and proxy belong to the dock.
QTableView *IntelDock::addTable(QWidget *parent, Table table)
{
    // Indexed by the numeric value of Table, so these rows must stay in the order of that enum.
    // The column order must likewise match the cell functions below and the column numbers in
    // onClicked.
    static const QStringList titles[] = {
        {u"Дата"_s, u"Клетка"_s, u"Прежний владелец"_s, u"Прежний альянс"_s, u"Новый владелец"_s, u"Новый альянс"_s,
         u"Вид"_s},
        {u"Альянс"_s, u"Взято"_s, u"Потеряно"_s, u"Итог"_s, u"Внутри"_s, u"Заселено"_s, u"Брошено"_s},
        {u"Захватчик"_s, u"У кого"_s, u"Клеток"_s},
        {u"Игрок"_s, u"Альянс"_s, u"Рейтинг"_s, u"Боевой рейтинг"_s, u"Клетки"_s, u"Последнее изменение"_s,
         u"Дней"_s},
        {u"Имя"_s, u"Рейтинг был"_s, u"Рейтинг стал"_s, u"Рост рейтинга"_s, u"Рост, %"_s, u"Рост боевого"_s,
         u"Клеток было"_s, u"Клеток стало"_s, u"Рост клеток"_s},
        {u"Земля"_s, u"Альянс"_s, u"Клеток"_s, u"Занято"_s, u"Доля, %"_s},
        {u"Группа"_s, u"Взято"_s, u"Потеряно"_s, u"Итог"_s, u"Внутри"_s, u"Заселено"_s, u"Брошено"_s},
        {u"Группа-захватчик"_s, u"У группы"_s, u"Клеток"_s},
        {u"Земля"_s, u"Группа"_s, u"Клеток"_s, u"Занято"_s, u"Доля, %"_s},
    };
    // The conquests have their date in column 0 and the inactive players in column 5; the other
    // tables have none.
    const int dateColumn = table == Table::Conquests ? 0 : table == Table::Inactive ? 5 : -1;
    auto *model = new IntelTableModel(titles[int(table)], dateColumn, this);
    auto *proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    proxy->setSortRole(kSortRole);
    auto *view = new QTableView(parent);
    view->setModel(proxy);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setStretchLastSection(true);
    // Enabling sorting sorts at once by the indicator's column. With -1 the proxy keeps the
    // model's own order, so the order prepared in showReport shows until a header is clicked.
    view->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
    view->setSortingEnabled(true);
    // The view reports positions in the sorted proxy; onClicked reads the model, so the index is
    // mapped back first.
    connect(view, &QTableView::clicked, this,
            [this, table, proxy](const QModelIndex &i) { onClicked(table, proxy->mapToSource(i)); });
    m_tables[size_t(table)] = {view, model};
    return view;
}

QTableView *IntelDock::View(Table table) const { return m_tables[size_t(table)].first; }

void IntelDock::Refresh()
{
    // The same number guards the snapshot request that fillWorlds sends, so a later Refresh makes
    // both steps of the earlier one void.
    const quint64 generation = ++m_listGeneration;
    m_client.Worlds([this, generation](bool ok, std::vector<WorldInfo> worlds, const QString &error) {
        if (generation != m_listGeneration)
            return; // a newer list was asked for
        if (!ok)
            m_status->setText(u"История недоступна: %1"_s.arg(error));
        fillWorlds(std::move(worlds));
    });
}

// Selects the window's own world if it is listed, else the one selected before, else the last in
// the list. With worlds A, B, C, own B and C selected before, B wins; with no own world, C stays.
void IntelDock::fillWorlds(std::vector<WorldInfo> worlds)
{
    // Read before the clear below, which would lose the selection.
    const QString before = m_worldPicker->currentText();
    const QString own = m_world ? m_world() : QString();
    m_worldPicker->clear();
    int pick = -1;
    for (const WorldInfo &w : worlds) {
        m_worldPicker->addItem(w.name);
        // The own world overrides an earlier match, while the previous selection counts only as
        // long as nothing has been found; the order of the list therefore doesn't matter.
        if (w.name == own || (pick < 0 && w.name == before))
            pick = m_worldPicker->count() - 1;
    }
    // For an empty list this gives -1 again, which leads to empty date boxes below.
    if (pick < 0)
        pick = m_worldPicker->count() - 1;
    m_worldPicker->setCurrentIndex(pick);
    if (pick < 0) {
        fillDates({});
        return;
    }
    const QString world = m_worldPicker->currentText();
    const quint64 generation = m_listGeneration;
    m_client.Snapshots(world, [this, world, generation](bool ok, std::vector<SnapshotInfo> snapshots,
                                                        const QString &error) {
        // Two things can outdate this answer: a newer Refresh, or another world picked by hand,
        // which doesn't raise the generation.
        if (generation != m_listGeneration || world != m_worldPicker->currentText())
            return;
        if (!ok)
            m_status->setText(error);
        fillDates(snapshots);
    });
}

// Fills both date boxes with the distinct snapshot times, oldest first, and allows computing only
// when there are at least two. It emits listed for an empty list too.
void IntelDock::fillDates(const std::vector<SnapshotInfo> &snapshots)
{
    std::vector<OleDateTime> times;
    for (const SnapshotInfo &s : snapshots)
        times.push_back(s.time);
    std::sort(times.begin(), times.end(),
              [](const OleDateTime &a, const OleDateTime &b) { return a.GetDays() < b.GetDays(); });
    // Removes only neighbouring duplicates, so it relies on the sort above. Snapshots of the same
    // time give one entry.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    for (QComboBox *box : {m_from, m_to}) {
        box->clear();
        for (const OleDateTime &t : times)
            box->addItem(t.Format(), t.GetDays());
    }
    // The last two, as the questions take by default.
    const int n = int(times.size());
    // With 5 times the boxes stand at entries 3 and 4; with one, both at 0; with none, both at -1,
    // meaning no selection.
    m_from->setCurrentIndex(n >= 2 ? n - 2 : n - 1);
    m_to->setCurrentIndex(n - 1);
    m_compute->setEnabled(n >= 2);
    emit listed();
}

// Sends the dock's present choices as a new request and supersedes the one still running. The
// tables keep the earlier report until the new one arrives.
void IntelDock::Compute()
{
    // The disabled button is not enough of a guard, since GroupsChanged calls this directly.
    if (m_from->currentIndex() < 0 || m_to->currentIndex() < 0)
        return;
    IntelOptions options;
    options.world = m_worldPicker->currentText();
    options.from = OleDateTime(m_from->currentData().toDouble(), OleDateTime::Valid);
    options.to = OleDateTime(m_to->currentData().toDouble(), OleDateTime::Valid);
    // The two boxes are independent, so the user may choose the dates in reverse order; the
    // request gets the earlier one first.
    if (options.to.GetDays() < options.from.GetDays())
        std::swap(options.from, options.to);
    options.allianceAsNow = m_asNow->isChecked();
    options.inactiveDays = m_days->value();
    // The document's colour groups are the coalitions, when it has any.
    const GroupMemberLists &groups = m_host.Document().m_strGroupMembers;
    // Group slots that are all empty count as no groups, and options.groups then stays unset.
    const bool withGroups = std::any_of(groups.begin(), groups.end(), [](const QString &g) { return !g.isEmpty(); });
    if (withGroups)
        options.groups = &groups;
    // A copy of what this request was asked with; GroupsChanged compares it with the document's
    // lists to tell whether the report is out of date.
    m_askedGroups = groups;
    m_groupsStale = false;
    // The helper stops the work of the request this one supersedes.
    if (m_pending)
        m_client.CancelIntel(m_request);
    const quint64 generation = ++m_generation;
    // Nonzero while a request is running; the answer and Cancel set it back to 0.
    m_pending = generation;
    m_status->setText(u"Считается…"_s);
    m_cancel->setEnabled(true);
    // The callback captures withGroups as it was when asked, so the tables match the request even
    // if the document's groups change meanwhile.
    m_request = m_client.Intel(options, IntelConquests | IntelInactive | IntelGrowth | IntelDominance,
                   [this, generation, withGroups](bool ok, IntelReport report, const QString &error) {
                       if (generation != m_generation)
                           return; // cancelled or superseded
                       m_pending = 0;
                       m_cancel->setEnabled(false);
                       // A failed request leaves m_report and the tables as they were; only the
                       // status and the computed signal tell of it.
                       if (!ok) {
                           m_status->setText(error);
                           emit computed(false);
                           return;
                       }
                       showReport(std::move(report), withGroups);
                       emit computed(true);
                   });
}

// Recomputes when the document's groups differ from those last asked with. With no report and no
// running request there is nothing to update, and groups changed back to the asked ones clear the
// stale mark.
void IntelDock::GroupsChanged()
{
    if ((!m_report && !m_pending) || m_host.Document().m_strGroupMembers == m_askedGroups) {
        m_groupsStale = false;
        return;
    }
    // A closed dock costs the helper no work; the mark is picked up when the dock is shown again.
    if (isHidden()) {
        m_groupsStale = true;
        return;
    }
    Compute();
}

// Gives up the running request and leaves an earlier report in its tables. With nothing running it
// does nothing, so Clear can call it unconditionally.
void IntelDock::Cancel()
{
    if (!m_pending)
        return;
    ++m_generation; // its answer, if it comes, is dropped
    m_pending = 0;
    m_client.CancelIntel(m_request);
    m_cancel->setEnabled(false);
    m_status->setText(u"Отменено"_s);
}

void IntelDock::Clear()
{
    Cancel();
    m_report.reset();
    // Each table's function holds a share of the report or of its totals; the memory is freed only
    // once these are replaced as well as m_report.
    for (auto &[view, model] : m_tables)
        model->Set(0, {});
    // Comes after Cancel, which writes its own message into the status.
    m_status->clear();
    emit shownChanged();
}

namespace {

// Per side (alliance or group): taken, lost, net, moved inside, settled, abandoned.
IntelTableModel::Cell totalsCell(std::shared_ptr<std::vector<ConquestTotal>> totals)
{
    // The closure owns a share of the vector, so the rows live as long as the model uses them. Its
    // columns follow the titles of both totals tables.
    return [totals](int row, int col) -> QVariant {
        const ConquestTotal &t = (*totals)[size_t(row)];
        switch (col) {
        case 0: return t.name;
        case 1: return t.taken;
        case 2: return t.lost;
        case 3: return t.Net();
        case 4: return t.inner;
        case 5: return t.settled;
        default: return t.abandoned;
        }
    };
}

// Cells of both pairs tables: who took, from whom, and how many cells. The closure shares
// ownership of the rows as in totalsCell.
IntelTableModel::Cell pairsCell(std::shared_ptr<std::vector<ConquestPair>> pairs)
{
    return [pairs](int row, int col) -> QVariant {
        const ConquestPair &p = (*pairs)[size_t(row)];
        return col == 0 ? QVariant(p.taker) : col == 1 ? QVariant(p.loser) : QVariant(p.cells);
    };
}

// The rows are captured by reference and must therefore be a member of the report r; capturing r
// as well keeps that reference valid after showReport returns.
IntelTableModel::Cell dominanceCell(std::shared_ptr<const IntelReport> r, const std::vector<DominanceRow> &rows)
{
    return [r, &rows](int row, int col) -> QVariant {
        const DominanceRow &d = rows[size_t(row)];
        switch (col) {
        case 0: return d.land;
        case 1: return d.holder;
        case 2: return d.cells;
        case 3: return d.occupied;
        // The share of the occupied cells: 30 of 120 gives 25.0. A land with nothing occupied
        // gives 0 instead of a division by zero.
        default: return d.occupied ? d.cells * 100.0 / double(d.occupied) : 0.0;
        }
    };
}

} // namespace

// Takes over the report, orders its conquests and gives each table a function that reads from it.
// The partition is stable: Taken, Inner, Settled becomes Taken, Settled, Inner.
void IntelDock::showReport(IntelReport report, bool withGroups)
{
    // Moves inside an alliance are shown after the others.
    std::stable_partition(report.conquests.begin(), report.conquests.end(),
                          [](const Conquest &c) { return c.kind != ConquestKind::Inner; });
    // Constant from here on: the closures hold references into its vectors, which a later change
    // could invalidate. Any reordering has to happen before this line.
    auto r = std::make_shared<const IntelReport>(std::move(report));
    m_report = r;
    m_tables[size_t(Table::Conquests)].second->Set(int(r->conquests.size()), [r](int row, int col) -> QVariant {
        const Conquest &c = r->conquests[size_t(row)];
        switch (col) {
        // Returned as days, not text: the model formats this column as a date and sorts it by
        // time.
        case 0: return c.time.GetDays();
        case 1: return c.address;
        case 2: return c.oldOwner;
        case 3: return c.oldAlliance;
        case 4: return c.newOwner;
        case 5: return c.newAlliance;
        default: return kindText(c.kind);
        }
    });
    // The same conquests are summed twice, by alliance and by colour group, each into its own pair
    // of tables.
    for (const bool groups : {false, true}) {
        const ConquestSide side = groups ? ConquestSide::Groups : ConquestSide::Alliances;
        // Without groups every player would count for "---": no table.
        const bool shown = !groups || withGroups;
        // The totals are computed once here and shared with the closure, not recomputed for each
        // cell drawn. An unused group table gets an empty vector and so no rows.
        auto totals = std::make_shared<std::vector<ConquestTotal>>(
            shown ? ConquestTotals(r->conquests, side) : std::vector<ConquestTotal>());
        m_tables[size_t(groups ? Table::GroupTotals : Table::ConquestTotals)].second->Set(int(totals->size()),
                                                                                          totalsCell(totals));
        auto pairs = std::make_shared<std::vector<ConquestPair>>(
            shown ? ConquestPairs(r->conquests, side) : std::vector<ConquestPair>());
        m_tables[size_t(groups ? Table::GroupPairs : Table::ConquestPairs)].second->Set(int(pairs->size()),
                                                                                        pairsCell(pairs));
    }
    m_tables[size_t(Table::Inactive)].second->Set(int(r->inactive.size()), [r](int row, int col) -> QVariant {
        const InactivePlayer &p = r->inactive[size_t(row)];
        switch (col) {
        case 0: return p.name;
        case 1: return p.alliance;
        case 2: return qint64(p.rating);
        case 3: return p.combat;
        case 4: return p.cells.join(u", "_s);
        case 5: return p.lastChange.GetDays();
        default: return p.days;
        }
    });
    m_tables[size_t(Table::Dominance)].second->Set(int(r->dominance.size()), dominanceCell(r, r->dominance));
    m_tables[size_t(Table::GroupDominance)].second->Set(int(r->groupDominance.size()),
                                                        dominanceCell(r, r->groupDominance));
    // Reads m_report rather than a parameter, so it has to come after the assignment above.
    fillGrowth();
    m_status->setText(u"Снимков: %1, захватов: %2, неактивных: %3"_s.arg(r->times.size())
                          .arg(r->conquests.size())
                          .arg(r->inactive.size()));
    emit shownChanged();
}

// Shows the growth of players or of alliances, as the box above the table says. It runs for a new
// report and whenever that box changes.
void IntelDock::fillGrowth()
{
    std::shared_ptr<const IntelReport> r = m_report;
    // The box can be switched before the first report or after Clear.
    if (!r)
        return;
    const bool alliances = m_growthKind->currentIndex() == 1;
    // A reference into the report; the closure below captures r along with it so that the rows
    // outlive this call.
    const std::vector<GrowthRow> &rows = alliances ? r->alliances : r->players;
    m_tables[size_t(Table::Growth)].second->Set(int(rows.size()), [r, &rows](int row, int col) -> QVariant {
        const GrowthRow &g = rows[size_t(row)];
        switch (col) {
        case 0: return g.name;
        case 1: return g.ratingOld;
        case 2: return g.ratingNew;
        case 3: return g.ratingNew - g.ratingOld;
        // A rating that started at 0 has no percentage, and its cell stays empty.
        case 4: return percent(double(g.ratingOld), double(g.ratingNew));
        case 5: return g.combatNew - g.combatOld;
        case 6: return g.cellsOld;
        case 7: return g.cellsNew;
        default: return g.cellsNew - g.cellsOld;
        }
    });
    // Largest gain first until the user sorts otherwise.
    View(Table::Growth)->sortByColumn(3, Qt::DescendingOrder);
}

// Turns a clicked cell into the name to look up and whether it is an alliance or a player. The
// index is the model's own, not the proxy's.
void IntelDock::onClicked(Table table, const QModelIndex &index)
{
    const IntelTableModel *model = m_tables[size_t(table)].second;
    if (!index.isValid())
        return;
    const QString text = model->data(index.siblingAtColumn(0), Qt::DisplayRole).toString();
    switch (table) {
    case Table::Conquests: {
        // The old side's columns show the old owner, the rest the new one.
        const bool old = index.column() == 2 || index.column() == 3;
        const bool alliance = index.column() == 3 || index.column() == 5;
        // A click in columns 2, 3 or 5 looks up that very cell. Elsewhere, such as on the date or
        // the address, the new owner in column 4 is taken.
        const int column = alliance ? (old ? 3 : 5) : (old ? 2 : 4);
        showInList(model->data(index.siblingAtColumn(column), Qt::DisplayRole).toString(), alliance);
        return;
    }
    case Table::ConquestTotals:
        showInList(text, true);
        return;
    case Table::ConquestPairs:
        // A click on the losing side looks up the loser; the other columns lead to the taker.
        showInList(model->data(index.siblingAtColumn(index.column() == 1 ? 1 : 0), Qt::DisplayRole).toString(), true);
        return;
    case Table::Inactive:
        // Only the alliance column leads to an alliance; the rest of the row stands for the player
        // in column 0.
        showInList(index.column() == 1 ? model->data(index.siblingAtColumn(1), Qt::DisplayRole).toString() : text,
                   index.column() == 1);
        return;
    case Table::Growth:
        showInList(text, m_growthKind->currentIndex() == 1);
        return;
    case Table::Dominance:
        // Column 0 is the land here, so the alliance is read from column 1 wherever the row was
        // clicked.
        showInList(model->data(index.siblingAtColumn(1), Qt::DisplayRole).toString(), true);
        return;
    case Table::GroupTotals:
    case Table::GroupPairs:
    case Table::GroupDominance:
        return; // a group is no row of the list
    }
}

// As the changes do: the list of players or alliances, the row selected.
void IntelDock::showInList(const QString &name, bool alliance)
{
    // Cells without an owner or alliance give no name, and the list is then left as it is.
    if (name.isEmpty())
        return;
    const ViewMode mode = alliance ? ViewMode::Alliances : ViewMode::Players;
    // The mode is switched before the search, since players and alliances are separate lists and
    // the row numbers depend on the mode.
    if (m_host.View().Mode() != mode)
        m_host.RunListCommand([mode](CKestrixView &view) { view.SetViewMode(int(mode), true); });
    const CKestrixView &view = m_host.View();
    const QString bracketed = u'[' + name + u']';
    for (int r = 0, n = view.RowCount(); r < n; ++r) {
        const QString shown = view.TextAt(r, ColumnId::Name);
        // An alliance may be listed with or without brackets, so "ABC" matches both "ABC" and
        // "[ABC]"; players must match exactly. The first matching row is taken.
        if (shown == name || (alliance && shown == bracketed)) {
            m_host.SelectListRow(r, 1, DockHost::ListFocus::Keep);
            return;
        }
    }
    // Gone players and filtered-out rows are not in the list.
    m_status->setText(u"«%1» нет в списке"_s.arg(name));
}
