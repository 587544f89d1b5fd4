/*
 * Answers a Qt view's questions about cells and headers by reading the engine's view on demand, so
 * only the two counts and the group brushes are held here. The counts are a snapshot taken at
 * construction and in Reset(), and they can lag behind the engine until the next Reset(). Reads
 * therefore check an index against both the snapshot and the live engine.
 */
#include "gui/listmodel.h"

#include "document/groups.h"
#include "list/view.h"

#include <QColor>

namespace {

QColor ToColor(const KxRgb &c) { return QColor(c.r, c.g, c.b); }

} // namespace

ListTableModel::ListTableModel(const CKestrixView &view, QObject *parent) : QAbstractTableModel(parent), m_view(view)
{
    // Runs through kGroupCount itself, as slot 0 is used too; the 15-slot brush arrays allow a
    // kGroupCount of at most 14.
    for (int g = 0; g <= kGroupCount; ++g) {
        m_text[g] = QBrush(ToColor(g_groupTextColors[g]));
        m_back[g] = QBrush(ToColor(g_groupBackColors[g]));
    }
    m_rows = m_view.RowCount();
    m_columns = int(m_view.Columns().size());
}

void ListTableModel::Reset()
{
    // The counts change only between begin and end, so views drop their old indexes and selection
    // before asking again.
    beginResetModel();
    m_rows = m_view.RowCount();
    m_columns = int(m_view.Columns().size());
    endResetModel();
}

int ListTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int ListTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant ListTableModel::data(const QModelIndex &index, int role) const
{
    // Tests against the snapshot only: with 1000 rows remembered and 10 left in the engine, row
    // 500 passes here and is stopped by the next check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const int column = index.column();
    // The engine may already hold the next layout while a view still asks.
    if (row >= m_view.RowCount() || size_t(column) >= m_view.Columns().size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_view.CellText(row, column);
    case Qt::TextAlignmentRole: {
        const bool right = m_view.Columns()[size_t(column)].align == ColumnAlign::Right;
        return int((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        int group = m_view.CellGroup(row, column);
        // An unknown group, such as -1 or kGroupCount + 1, takes the colours of slot 0 instead of
        // reading past the arrays.
        if (group < 0 || group > kGroupCount)
            group = 0;
        return role == Qt::ForegroundRole ? m_text[size_t(group)] : m_back[size_t(group)];
    }
    default:
        return {};
    }
}

QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns
        || size_t(section) >= m_view.Columns().size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const ListColumn &column = m_view.Columns()[size_t(section)];
    switch (role) {
    case Qt::DisplayRole:
        return column.title;
    case Qt::TextAlignmentRole:
        return int((column.align == ColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags ListTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
