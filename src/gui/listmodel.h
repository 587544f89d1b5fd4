#pragma once

#include <QAbstractTableModel>
#include <QBrush>

#include <array>

class CKestrixView;

// The engine's rows as a table: texts, alignments, titles and the colour of
// every cell. It keeps no rows of its own; Reset() follows the engine after
// each rebuild or new column layout.
class ListTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ListTableModel(const CKestrixView &view, QObject *parent = nullptr);

    // The engine changed its rows or columns: take the new counts.
    void Reset();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const CKestrixView &m_view;
    int m_rows = 0;
    int m_columns = 0;
    std::array<QBrush, 15> m_text;
    std::array<QBrush, 15> m_back;
};
