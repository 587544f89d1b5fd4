#include "gui/listview.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>

CListView::CListView(QWidget *parent) : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setAlternatingRowColors(false);
    setTabKeyNavigation(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    // Rows of one fixed height: nothing is measured per row, which keeps a
    // million rows as cheap as a hundred.
    QHeaderView *rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(fontMetrics().height() + 2);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);

    QHeaderView *columns = horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setSortIndicatorShown(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    columns->setMinimumSectionSize(8);

    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { emit cellClicked(index.row(), index.column()); });
}

int CListView::ScaledWidth(int pixels) const
{
    // The classic font averages 6 pixels over the Latin letters.
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double average = fontMetrics().horizontalAdvance(sample) / double(sample.size());
    return int(pixels * average / 6.0 + 0.5);
}

QItemSelectionModel::SelectionFlags CListView::selectionCommand(const QModelIndex &index,
                                                                const QEvent *event) const
{
    // Ctrl belongs to the double-click (collecting filter tokens); it must not
    // unselect the row under the mouse.
    if (index.isValid() && event
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return QTableView::selectionCommand(index, event);
}


void CListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && index.isValid())
        emit cellDoubleClicked(index.row(), index.column(), event->modifiers() & Qt::ControlModifier);
}

void CListView::contextMenuEvent(QContextMenuEvent *event)
{
    // Mouse or keyboard: the global position is right in both cases.
    const QPoint pos = viewport()->mapFromGlobal(event->globalPos());
    const QModelIndex index = indexAt(pos);
    const int column = columnAt(pos.x());
    emit contextMenuAt(index.isValid() ? index.row() : -1, column, event->globalPos());
    event->accept();
}
