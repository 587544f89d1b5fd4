#pragma once

#include <QTableView>

// The list under the filter bar: whole rows selected (Shift and Ctrl pick
// several), no editing. It reports clicks by row and column (row -1: below
// the last row) and leaves what they mean to the engine.
class ListTableView : public QTableView
{
    Q_OBJECT
public:
    explicit ListTableView(QWidget *parent = nullptr);

    // A column width given in pixels of the classic 8-point dialog font,
    // scaled to this list's font so that the same texts fit.
    int ScaledWidth(int pixels) const;
    // The width the column's texts need, measured on the rows in view
    // (at most a thousand rows are looked at).
    int ContentWidth(int column) const { return sizeHintForColumn(column); }
    // The width a cell needs to show `text` whole, margins included.
    int TextWidth(const QString &text) const;

signals:
    void cellClicked(int row, int column);
    void cellDoubleClicked(int row, int column, bool ctrlDown);
    void contextMenuAt(int row, int column, const QPoint &globalPos);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};
