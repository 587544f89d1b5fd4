#include "gui/listview.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>

ListTableView::ListTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection); // Shift and Ctrl pick rows to copy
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
    // No column takes all spare width: the window shares it out (the name
    // and alliance columns first) and the user's widths stay as set.
    columns->setStretchLastSection(false);
    columns->setMinimumSectionSize(8);

    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex &index) { emit cellClicked(index.row(), index.column()); });
}

int ListTableView::ScaledWidth(int pixels) const
{
    // The classic font averages 6 pixels over the Latin letters.
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double average = fontMetrics().horizontalAdvance(sample) / double(sample.size());
    return int(pixels * average / 6.0 + 0.5);
}

int ListTableView::TextWidth(const QString &text) const
{
    // The item delegate's margins either side, the grid line, and a pixel
    // of slack for rounding.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    return fontMetrics().horizontalAdvance(text) + margin + (showGrid() ? 1 : 0) + 1;
}

QItemSelectionModel::SelectionFlags ListTableView::selectionCommand(const QModelIndex &index,
                                                                const QEvent *event) const
{
    // A plain press picks one row, Shift a range, Ctrl adds a row. Ctrl never
    // takes a row out: Ctrl+double-click collects filter tokens and must
    // leave the row under the mouse selected.
    if (index.isValid() && event) {
        if (event->type() == QEvent::MouseButtonDblClick)
            return QItemSelectionModel::Select | QItemSelectionModel::Rows;
        if (event->type() == QEvent::MouseButtonPress) {
            const auto mods = static_cast<const QMouseEvent *>(event)->modifiers();
            if (mods & Qt::ShiftModifier)
                return QTableView::selectionCommand(index, event);
            if (mods & Qt::ControlModifier)
                return QItemSelectionModel::Select | QItemSelectionModel::Rows;
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        }
    }
    return QTableView::selectionCommand(index, event);
}


void ListTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && index.isValid())
        emit cellDoubleClicked(index.row(), index.column(), event->modifiers() & Qt::ControlModifier);
}

void ListTableView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard the menu belongs to the current cell, not to
    // wherever the mouse happens to be.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = currentIndex();
        const QRect cell = visualRect(current);
        const QPoint pos = current.isValid() && viewport()->rect().intersects(cell)
                               ? cell.center()
                               : QPoint(viewport()->width() / 2, viewport()->height() - 2);
        emit contextMenuAt(current.isValid() ? current.row() : -1, current.isValid() ? current.column() : 0,
                           viewport()->mapToGlobal(pos));
        event->accept();
        return;
    }
    const QPoint pos = viewport()->mapFromGlobal(event->globalPos());
    const QModelIndex index = indexAt(pos);
    const int column = columnAt(pos.x());
    emit contextMenuAt(index.isValid() ? index.row() : -1, column, event->globalPos());
    event->accept();
}

bool ListTableView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    // Only a text cut off by its column shows, whole, as a tooltip.
    auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.data().toString();
    const QRect cell = visualRect(index);
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    if (index.isValid() && fontMetrics().horizontalAdvance(text) + margin > cell.width())
        QToolTip::showText(help->globalPos(), text, viewport(), cell);
    else
        QToolTip::hideText();
    return true;
}

void ListTableView::keyPressEvent(QKeyEvent *event)
{
    // Shift+F10 is the menu key of keyboards without one.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
        contextMenuEvent(&menu);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex ListTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Whole rows are selected: Home and End go to the first and last row.
    const int rows = model() ? model()->rowCount() : 0;
    if ((action == MoveHome || action == MoveEnd) && rows > 0) {
        const int column = qMax(0, currentIndex().column());
        return model()->index(action == MoveHome ? 0 : rows - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}
