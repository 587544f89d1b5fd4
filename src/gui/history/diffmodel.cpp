/*
 * Serves a map diff to a table view as rows of either players or alliances. SetDiff() and
 * SetKind() leave the table empty when they change something; Refilter() must follow to fill the
 * rows of the current kind and sort them. The row vector of the other kind stays empty, and the
 * row count, names and cells are read from the current one. Each change is announced as a full
 * model reset, so views drop their selection.
 */
#include "gui/history/diffmodel.h"

#include "history/diffexport.h"
#include "history/difffilter.h"
#include "model/textutil.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The status as the window shows it; files keep the plain words.
QString shownStatus(DiffStatus status, bool alliance)
{
    switch (status) {
    case DiffStatus::New: return u"новый"_s;
    case DiffStatus::Gone: return alliance ? u"распущен"_s : u"ушел"_s;
    case DiffStatus::Changed: break;
    }
    // Reached for Changed, which leaves the switch by its break.
    return u"изменен"_s;
}

// Numbers grouped as the list shows them (1'234'567); the files keep them plain.
template <typename Column, typename Change>
QString shownText(const MapDiff &diff, const Change &change, Column column)
{
    const QString plain = CellText(diff, change, column);
    // An empty cell stays empty here; formatting its sort number would put a figure where there is
    // no value.
    if (plain.isEmpty() || !IsNumeric(column))
        return plain;
    const double value = SortNumber(diff, change, column);
    // The combat columns keep their fraction; other numeric columns are cut to whole numbers. Both
    // column enums must have these two names, as the template serves both.
    if (column == Column::CombatOld || column == Column::CombatNew)
        return GroupedDecimalText(value);
    return GroupedNumberText(qint64(value));
}

QColor statusColour(DiffStatus status)
{
    switch (status) {
    case DiffStatus::New: return QColor(220, 255, 220);
    case DiffStatus::Gone: return QColor(255, 225, 225);
    case DiffStatus::Changed: break;
    }
    // An invalid colour tells data() to leave the view's own background.
    return QColor();
}

} // namespace

void DiffModel::SetDiff(MapDiff diff)
{
    beginResetModel();
    m_diff = std::move(diff);
    // The old rows belong to the replaced diff, and NameAt() and data() look rows up in the
    // current one.
    m_players.clear();
    m_alliances.clear();
    endResetModel();
}

void DiffModel::SetKind(Kind kind)
{
    if (kind == m_kind)
        return;
    beginResetModel();
    m_kind = kind;
    // A column number means something else in the other table, so the sort falls back to the
    // default.
    m_sortColumn = -1;
    endResetModel();
}

void DiffModel::Refilter(const CKestrixView &view)
{
    beginResetModel();
    m_players.clear();
    m_alliances.clear();
    if (!m_diff.IsEmpty()) {
        if (m_kind == Kind::Players)
            m_players = FilterChanges(m_diff, view);
        else
            m_alliances = FilterAllianceChanges(m_diff, view);
        applySort();
    }
    endResetModel();
}

// Reorders rows without telling the views; callers must hold an open model reset.
void DiffModel::applySort()
{
    if (m_kind == Kind::Players)
        SortChanges(m_diff, m_players, m_sortColumn, m_sortOrder);
    else
        SortChanges(m_diff, m_alliances, m_sortColumn, m_sortOrder);
}

void DiffModel::sort(int column, Qt::SortOrder order)
{
    // A view whose header marks no sort column can ask for -1. Ignoring it keeps the current
    // order.
    if (column < 0 || column >= columnCount())
        return;
    beginResetModel();
    m_sortColumn = column;
    m_sortOrder = order;
    applySort();
    endResetModel();
}

QString DiffModel::NameAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    return m_kind == Kind::Players ? m_diff.Name(m_players[size_t(row)]) : m_diff.Name(m_alliances[size_t(row)]);
}

int DiffModel::rowCount(const QModelIndex &parent) const
{
    // Cells have no children, as a flat table requires.
    if (parent.isValid())
        return 0;
    return int(m_kind == Kind::Players ? m_players.size() : m_alliances.size());
}

int DiffModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_kind == Kind::Players ? int(PlayerColumn::Count) : int(AllianceColumn::Count);
}

QVariant DiffModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const size_t row = size_t(index.row());
    const bool players = m_kind == Kind::Players;
    const DiffStatus status = players ? m_players[row].status : m_alliances[row].status;
    const bool numeric = players ? IsNumeric(PlayerColumn(index.column())) : IsNumeric(AllianceColumn(index.column()));
    switch (role) {
    case Qt::DisplayRole:
        // The players' column number is tested for both kinds, so Status must hold the same
        // position in both enums.
        if (index.column() == int(PlayerColumn::Status))
            return shownStatus(status, !players);
        return players ? shownText(m_diff, m_players[row], PlayerColumn(index.column()))
                       : shownText(m_diff, m_alliances[row], AllianceColumn(index.column()));
    case Qt::TextAlignmentRole:
        return int((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        if (const QColor c = statusColour(status); c.isValid())
            return QBrush(c);
        return {};
    default:
        return {};
    }
}

QVariant DiffModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers get no text, only column titles.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return m_kind == Kind::Players ? ColumnTitle(PlayerColumn(section)) : ColumnTitle(AllianceColumn(section));
}
