/*
 * Fills two docks beside the list, a land's picture and a table of group totals, from the host's
 * view and document, and turns clicks on the picture into selections in the list. ScheduleRefresh
 * starts a timer whose timeout runs Refresh, which works out only what is visible and recomputes
 * the totals only when the players' stamp or the member lists differ from the stored ones.
 * Conquest marks are kept per land, apart from the picture, so each redraw hands over the marks of
 * the land it builds. Selections and list commands go through the host.
 */
#include "gui/map/mapdocks.h"

#include "document/document.h"
#include "gui/dockhost.h"
#include "gui/map/mapwidget.h"
#include "list/landmap.h"
#include "list/view.h"
#include "mapimage/mappicture.h"
#include "model/textutil.h"
#include "platform/prompt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Numbers sort by value, not by their grouped text.
class NumberItem : public QTableWidgetItem
{
public:
    NumberItem(const QString &text, double value) : QTableWidgetItem(text), m_value(value)
    {
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // The table sorts its rows with this operator. An item of another class carries no value, so
    // that case falls back to the base comparison.
    bool operator<(const QTableWidgetItem &other) const override
    {
        if (const auto *number = dynamic_cast<const NumberItem *>(&other))
            return m_value < number->m_value;
        return QTableWidgetItem::operator<(other);
    }

private:
    double m_value;
};

// The key follows the object name: mapDock is kept under MainFrame/mapDockVisible. A renamed dock
// would lose its remembered state.
QString visibleKey(const QDockWidget *dock) { return u"MainFrame/%1Visible"_s.arg(dock->objectName()); }

double valueOf(const GroupTotals &t, TotalsColumn column)
{
    switch (column) {
    case TotalsColumn::Players: return double(t.players);
    case TotalsColumn::Alliances: return double(t.alliances);
    case TotalsColumn::Rating: return double(t.rating);
    case TotalsColumn::CombatRating: return t.combatRating;
    case TotalsColumn::Group:
    case TotalsColumn::Count: return t.group;
    // A column without a case of its own is taken for a land, counted from Land1: Land1 reads
    // cells[0], the column after it cells[1]. The land columns must therefore stay together and in
    // order.
    default: return double(t.cells[size_t(int(column) - int(TotalsColumn::Land1))]);
    }
}

// Counts grouped as the list groups its numbers.
QString shownTotal(const GroupTotals &t, TotalsColumn column)
{
    // The cast to qint64 below would cut off a fraction, so the two ratings get their text from
    // TotalsCellText.
    if (column == TotalsColumn::Rating || column == TotalsColumn::CombatRating)
        return TotalsCellText(t, column);
    return GroupedNumberText(qint64(valueOf(t, column)));
}

// "land.complex.cell" of a cell the picture can show.
bool parseAddress(const QString &address, int &land, qint32 &complex, int &position)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 3)
        return false;
    bool ok[3] = {};
    land = parts[0].toInt(&ok[0]);
    complex = parts[1].toInt(&ok[1]);
    position = parts[2].toInt(&ok[2]);
    return ok[0] && ok[1] && ok[2] && land >= 1 && land <= 4 && complex >= 1 && complex <= kMaxMapComplexes &&
           position >= 1 && position <= 6;
}

} // namespace

MapPanels::MapPanels(DockHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    // The widgets are made without a parent. The layouts and QDockWidget::setWidget adopt them, so
    // they are deleted with their dock.
    auto *mapPanel = new QWidget;
    auto *mapLayout = new QVBoxLayout(mapPanel);
    mapLayout->setContentsMargins(2, 2, 2, 2);
    auto *tools = new QHBoxLayout;
    m_land = new QComboBox;
    m_land->setObjectName(u"mapLand"_s);
    // Items go in by land number, so index 0 is land 1. Land() and followListLand rely on this
    // shift by one.
    for (int land = 1; land <= 4; ++land)
        m_land->addItem(LandName(land));
    auto *save = new QPushButton(u"Сохранить картинку..."_s);
    save->setObjectName(u"mapSave"_s);
    tools->addWidget(m_land);
    tools->addWidget(save);
    tools->addStretch(1);
    m_map = new MapCanvas;
    m_map->setObjectName(u"mapView"_s);
    m_marksLegend = new QLabel(MapMarksLegend());
    m_marksLegend->setObjectName(u"mapMarksLegend"_s);
    m_marksLegend->setWordWrap(true);
    m_marksLegend->hide();
    mapLayout->addLayout(tools);
    mapLayout->addWidget(m_map, 1);
    mapLayout->addWidget(m_marksLegend);
    m_mapDock = makeDock(u"Карта"_s, u"mapDock"_s, mapPanel);

    auto *totalsPanel = new QWidget;
    auto *totalsLayout = new QVBoxLayout(totalsPanel);
    totalsLayout->setContentsMargins(2, 2, 2, 2);
    // A TotalsColumn value doubles as the table's column index, and Count gives the number of
    // columns.
    m_table = new QTableWidget(0, int(TotalsColumn::Count));
    m_table->setObjectName(u"totalsTable"_s);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The group's name heads its row, so it stays in view when the table
    // scrolls sideways; its own column stays for copying and is hidden.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QStringList titles;
    for (int c = 0; c < int(TotalsColumn::Count); ++c)
        titles << TotalsColumnTitle(TotalsColumn(c));
    m_table->setHorizontalHeaderLabels(titles);
    m_table->setColumnHidden(int(TotalsColumn::Group), true);
    // A sort moves the items and ends in layoutChanged, the moment when the row headers no longer
    // match their rows.
    connect(m_table->model(), &QAbstractItemModel::layoutChanged, this, &MapPanels::labelRows);
    // Group order until the user sorts by a column; that order then stays.
    m_table->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    auto *copy = new QPushButton(u"Копировать"_s);
    copy->setObjectName(u"totalsCopy"_s);
    auto *copyRow = new QHBoxLayout;
    copyRow->addWidget(copy);
    copyRow->addStretch(1);
    totalsLayout->addWidget(m_table, 1);
    totalsLayout->addLayout(copyRow);
    m_totalsDock = makeDock(u"Итоги по группам"_s, u"totalsDock"_s, totalsPanel);
    m_mapDock->raise(); // the two share a place: the map in front

    // This runs when the canvas wants a tooltip, not now, so it reads the view's mode at that
    // time. The hint about clicks is added only in the two modes where selectOwnerRow can find a
    // row.
    m_map->SetInfoProvider([this](qint32 complex, int position) {
        const QString info = LandMapCellInfo(m_host.View(), m_map->Land(), complex, position);
        const ViewMode mode = m_host.View().Mode();
        if (info.isEmpty() || (mode != ViewMode::Players && mode != ViewMode::Alliances))
            return info;
        return info + (mode == ViewMode::Players ? u"\nЩелчок: игрок в списке; двойной щелчок: сота на своей земле"_s
                                                 : u"\nЩелчок: альянс в списке; двойной щелчок: сота на своей земле"_s);
    });
    m_refreshTimer = new QTimer(this);
    // Starting a waiting single-shot timer again replaces the earlier shot, so several
    // ScheduleRefresh calls in a row end in one Refresh.
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, &MapPanels::Refresh);
    // activated comes only from the user's choice, not from setCurrentIndex, so followListLand can
    // move the selector without setting off another Refresh.
    connect(m_land, &QComboBox::activated, this, [this] { Refresh(); });
    connect(save, &QPushButton::clicked, this, &MapPanels::SavePicture);
    connect(copy, &QPushButton::clicked, this, &MapPanels::CopyTotals);
    connect(m_map, &MapCanvas::cellClicked, this, &MapPanels::SelectCell);
    connect(m_map, &MapCanvas::cellDoubleClicked, this, &MapPanels::DoubleClickCell);
}

QDockWidget *MapPanels::makeDock(const QString &title, const QString &name, QWidget *content)
{
    auto *dock = new QDockWidget(title);
    // The name must be set before visibleKey reads it below. Qt also finds docks by this name when
    // it restores a saved window layout.
    dock->setObjectName(name);
    dock->setWidget(content);
    m_host.AddDock(dock, Qt::RightDockWidgetArea);
    const QString key = visibleKey(dock);
    // With nothing stored yet the dock is shown. This comes before visibilityChanged is connected,
    // so it does not run Refresh through that signal.
    dock->setVisible(QSettings().value(key, true).toBool());
    QAction *toggle = dock->toggleViewAction();
    // Only the user's own choice is remembered, not hiding at exit.
    connect(toggle, &QAction::triggered, this, [key](bool shown) { QSettings().setValue(key, shown); });
    // Refresh passes over a dock that is not visible, so its content may be old by the time it
    // appears.
    connect(dock, &QDockWidget::visibilityChanged, this, [this](bool shown) {
        if (shown)
            Refresh();
    });
    return dock;
}

// setVisible does not emit the toggle action's triggered signal, so applying the stored choice
// does not write it back.
void MapPanels::ApplyRememberedVisibility()
{
    for (QDockWidget *dock : {m_mapDock, m_totalsDock})
        dock->setVisible(QSettings().value(visibleKey(dock), true).toBool());
}

int MapPanels::Land() const
{
    const CKestrixView &view = m_host.View();
    return view.IsLandMode() ? view.State().Land() : m_land->currentIndex() + 1;
}

void MapPanels::followListLand()
{
    // In a land mode the map shows the list's land; its own selector rests.
    const CKestrixView &view = m_host.View();
    // The selector keeps this index after the list leaves the land mode, so the picture stays on
    // the land last shown there until the user picks another.
    if (view.IsLandMode())
        m_land->setCurrentIndex(view.State().Land() - 1);
    m_land->setEnabled(!view.IsLandMode());
}

void MapPanels::ScheduleRefresh()
{
    // The selector follows the list at once, while the slower drawing waits for the timer.
    followListLand();
    m_refreshTimer->start();
}

void MapPanels::Refresh()
{
    // Refresh is also called directly; this call does the waiting one's work, so the timer is
    // dropped.
    m_refreshTimer->stop();
    followListLand();
    const CKestrixView &view = m_host.View();
    if (!m_mapDock->isVisible() && !m_totalsDock->isVisible())
        return;
    // On a big map each costs a noticeable part of a second: only what is
    // in view is worked out.
    if (m_totalsDock->isVisible()) {
        // The totals follow the players and the groups' members, not the list.
        const CKestrixDoc &doc = m_host.Document();
        const quint64 stamp = doc.m_map.m_vecUsers.Stamp();
        if (stamp != m_totalsStamp || doc.m_strGroupMembers != m_totalsLists) {
            // The totals, the stamp and the lists are replaced together, so the stored pair tells
            // what m_totals were made from. While the dock is hidden all three stay old, and the
            // comparison catches up on the next visible refresh.
            m_totals = ComputeGroupTotals(doc.m_map, doc.m_strGroupMembers);
            m_totalsStamp = stamp;
            m_totalsLists = doc.m_strGroupMembers;
            fillTotals();
        }
    }
    if (m_mapDock->isVisible()) {
        const int land = Land();
        // SetLand takes the marks by value, so m_marks keeps its own for later redraws. Land 1
        // uses m_marks[0].
        m_map->SetLand(BuildLandMap(view, land), m_marks[size_t(land - 1)]);
    }
}

// Replaces all marks. Events are applied in the order given and the last taker sets the colour, so
// they must come oldest first.
void MapPanels::SetConquests(const std::vector<Conquest> &events)
{
    for (auto &marks : m_marks)
        marks.clear();
    // One mark per cell however often it changed hands: the latest taker's colour.
    std::array<QHash<qint64, size_t>, 4> at;
    for (const Conquest &c : events) {
        // A cell can be both taken and lost. When an owner in group 2 gives way to one in group 5
        // by a kind other than Inner or Abandoned, both flags are set; from group 0 to group 5 it
        // is only taken. An Inner change within one group sets neither, and the event is skipped.
        const bool taken = !c.newOwner.isEmpty() && c.kind != ConquestKind::Inner;
        const bool lost = c.kind == ConquestKind::Abandoned ||
                          (!c.oldOwner.isEmpty() && c.oldGroup != 0 && c.newGroup != c.oldGroup);
        int land = 0, position = 0;
        qint32 complex = 0;
        if ((!taken && !lost) || !parseAddress(c.address, land, complex, position))
            continue;
        auto &marks = m_marks[size_t(land - 1)];
        // Positions run from 1 to 6, so keys never meet: complex 10, position 6 gives 66, and
        // complex 11, position 1 gives 67.
        const qint64 key = qint64(complex) * 6 + position;
        auto it = at[size_t(land - 1)].constFind(key);
        if (it == at[size_t(land - 1)].cend()) {
            // The map holds an index and not a pointer, because push_back may move the marks. The
            // size is read before the push, so it is the new mark's index.
            it = at[size_t(land - 1)].insert(key, marks.size());
            MapMark mark;
            mark.complex = complex;
            mark.position = quint8(position);
            marks.push_back(mark);
        }
        MapMark &mark = marks[*it];
        if (taken) {
            mark.taken = true;
            // The clamp keeps the group within 0..kGroupCount before it is narrowed to quint8.
            mark.group = quint8(std::clamp(c.newGroup, 0, kGroupCount));
        }
        // Once lost, a cell stays lost. Going from group 2 to 5 and then to 3, it ends up taken,
        // lost and in the colour of group 3.
        mark.lost = mark.lost || lost;
    }
    showMarks();
}

void MapPanels::ClearMarks()
{
    for (auto &marks : m_marks)
        marks.clear();
    showMarks();
}

void MapPanels::showMarks()
{
    bool any = false;
    for (const auto &marks : m_marks)
        any = any || !marks.empty();
    // The legend shows if any land has marks, even when the land in view has none.
    m_marksLegend->setVisible(any);
    // The picture shown takes its land's marks; another land's come with it.
    if (m_map->Land().land >= 1 && m_map->Land().land <= 4)
        m_map->SetMarks(m_marks[size_t(m_map->Land().land - 1)]);
}

void MapPanels::fillTotals()
{
    // With sorting on, setting a cell in the sorted column could move its row at once, and the
    // rest of that row's cells would land in another row.
    m_table->setSortingEnabled(false);
    m_table->setRowCount(int(m_totals.size()));
    for (int r = 0; r < int(m_totals.size()); ++r) {
        const GroupTotals &t = m_totals[size_t(r)];
        for (int c = 0; c < int(TotalsColumn::Count); ++c) {
            const TotalsColumn column = TotalsColumn(c);
            // Group 0 gets the sort value 99, which puts it after the groups with smaller numbers
            // in ascending order.
            QTableWidgetItem *item = column == TotalsColumn::Group
                                         ? new NumberItem(TotalsCellText(t, column), t.group == 0 ? 99 : t.group)
                                         : new NumberItem(shownTotal(t, column), valueOf(t, column));
            if (column == TotalsColumn::Group) {
                item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                const KxRgb back = g_groupBackColors[t.group], text = g_groupTextColors[t.group];
                item->setBackground(QColor(back.r, back.g, back.b));
                item->setForeground(QColor(text.r, text.g, text.b));
            }
            // The table owns the item and deletes the one it replaces, so refilling leaves nothing
            // behind.
            m_table->setItem(r, c, item);
        }
    }
    // Turning sorting on again sorts by the header's current indicator, which brings back the
    // user's order.
    m_table->setSortingEnabled(true);
    m_table->resizeColumnsToContents();
    labelRows();
}

// Row headers follow the rows' order (the table sorts items, not headers).
void MapPanels::labelRows()
{
    const int group = int(TotalsColumn::Group);
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QTableWidgetItem *item = m_table->item(r, group);
        if (!item)
            continue;
        // The header needs an item of its own, since an item belongs to one place in a table.
        // Setting it deletes the previous label.
        auto *label = new QTableWidgetItem(item->text());
        label->setBackground(item->background());
        label->setForeground(item->foreground());
        label->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_table->setVerticalHeaderItem(r, label);
    }
}

void MapPanels::CopyTotals()
{
    if (m_refreshTimer->isActive())
        Refresh(); // what the list shows now
    // The rows as the table shows them, sorted as the user sorted them.
    QString text;
    // All columns are counted, the hidden one too, so each copied line starts with the group's
    // name. The tab goes before every cell but the first, which leaves none at the line's end.
    for (int c = 0; c < m_table->columnCount(); ++c)
        text += (c ? u"\t"_s : QString()) + m_table->horizontalHeaderItem(c)->text();
    text += u'\n';
    for (int r = 0; r < m_table->rowCount(); ++r) {
        // item() returns null for a cell never set, so this relies on fillTotals putting an item
        // in each column of each row.
        for (int c = 0; c < m_table->columnCount(); ++c)
            text += (c ? u"\t"_s : QString()) + m_table->item(r, c)->text();
        text += u'\n';
    }
    QApplication::clipboard()->setText(text);
}

void MapPanels::SavePicture()
{
    if (m_refreshTimer->isActive())
        Refresh(); // what the list shows now
    const LandMap &land = m_map->Land();
    const QString path = m_host.Prompt().GetSaveFileName(u"%1.png"_s.arg(LandName(land.land)),
                                                          {u"PNG (*.png)"_s}, u"png"_s);
    if (path.isEmpty())
        return;
    QString cut;
    // The picture is rendered anew from the canvas's land, layout and marks, so zoom and panning
    // do not affect the file.
    const QImage picture =
        RenderLandPicture(land, m_map->Layout(),
                          ComputeLandGroupTotals(m_host.Document().m_map, m_host.Document().m_strGroupMembers, land.land),
                          &cut, m_map->Marks());
    // This text serves a null picture, for which SavePicturePng is not called. Otherwise
    // SavePicturePng gets its address and may put its own reason there.
    QString reason = u"картинка слишком велика"_s;
    if (picture.isNull() || !SavePicturePng(picture, path, &reason))
        m_host.Prompt().Message(u"Не удалось сохранить картинку %1: %2"_s.arg(path, reason));
    else if (!cut.isEmpty())
        m_host.Prompt().Message(u"Картинка %1 сохранена не целиком: %2"_s.arg(path, cut));
}

int MapPanels::selectRow(qint32 complex, int position)
{
    // The land is that of the picture clicked on, not of the selector.
    const ViewMode landMode = LandMode(m_map->Land().land);
    if (m_host.View().Mode() != landMode)
        m_host.RunListCommand([landMode](CKestrixView &view) { view.OnModeSelected(int(landMode)); });
    const CKestrixView &view = m_host.View();
    // The row is looked up after any change of mode, because row numbers belong to the list now
    // shown. A negative row goes back to the caller with nothing selected.
    const int row = view.RowOfCell(complex, position);
    // A compact row has a column for each cell, so position 4 selects column 4; an expanded list
    // uses column 0.
    if (row >= 0)
        m_host.SelectListRow(row, view.State().expand ? 0 : position, DockHost::ListFocus::Keep);
    return row;
}

bool MapPanels::selectOwnerRow(qint32 complex, int position)
{
    const MapCell *cell = m_map->Land().At(complex, position);
    if (!cell || cell->owner < 0)
        return false;
    const CKestrixView &view = m_host.View();
    const CQVMap &map = m_host.Document().m_map;
    // In a mode other than these two the row stays -1 and the click selects nothing.
    int row = -1;
    if (view.Mode() == ViewMode::Players) {
        row = view.RowOfPlayer(cell->owner);
    } else if (view.Mode() == ViewMode::Alliances && size_t(cell->owner) < map.m_vecUsers.size()) {
        // The owner's index comes from the picture, which may be older than the document until a
        // waiting refresh runs, hence the size check before indexing. An owner without an alliance
        // has no row.
        const QString &alliance = map.m_vecUsers[size_t(cell->owner)].Alliance();
        row = alliance.isEmpty() ? -1 : view.RowOfAlliance(map.FindAlliance(alliance));
    }
    if (row < 0)
        return false;
    m_host.SelectListRow(row, view.ColumnOf(ColumnId::Name), DockHost::ListFocus::Keep);
    return true;
}

void MapPanels::SelectCell(qint32 complex, int position)
{
    // Beside a list of players or alliances, a click picks the owner's row
    // and keeps that list and its sort; a double-click goes to the land.
    if (!m_host.View().IsLandMode()) {
        // The result is not needed: a click on a cell without an owner leaves the selection as it
        // was.
        selectOwnerRow(complex, position);
        return;
    }
    // Even in a land mode this can switch the list, if the picture still shows another land.
    const int row = selectRow(complex, position);
    if (row < 0)
        return;
    // As a click on the cell of a compact row: the line tells of that cell.
    m_host.RunListCommand([row, position](CKestrixView &view) { view.OnClick(row, position); });
}

void MapPanels::DoubleClickCell(qint32 complex, int position, bool ctrlDown)
{
    // selectRow puts the list into the land's mode, so the SelectCell call that follows takes its
    // land branch instead of picking the owner's row.
    if (!m_host.View().IsLandMode()) {
        // To the cell's land, the cell selected there.
        if (selectRow(complex, position) >= 0)
            SelectCell(complex, position);
        return;
    }
    const int row = selectRow(complex, position);
    if (row < 0)
        return;
    // The column is chosen as in selectRow, so the double-click acts on the place just selected.
    m_host.RunListCommand([row, position, ctrlDown](CKestrixView &view) {
        view.OnDoubleClick(row, view.State().expand ? 0 : position, ctrlDown);
    });
}
