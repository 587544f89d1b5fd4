#pragma once

#include "history/mapdiff.h"

#include <QAbstractTableModel>

class CKestrixView;

// The changes between two maps as a table: players or alliances, filtered
// by the list's filter bar, sortable by any column.
class DiffModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum class Kind { Players, Alliances };

    explicit DiffModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    void SetDiff(MapDiff diff);
    void SetKind(Kind kind);
    Kind GetKind() const { return m_kind; }
    // Takes the rows the filter bar lets through, in the current sort order.
    void Refilter(const CKestrixView &view);
    const MapDiff &Diff() const { return m_diff; }
    const std::vector<PlayerChange> &PlayerRows() const { return m_players; }
    const std::vector<AllianceChange> &AllianceRows() const { return m_alliances; }
    // The player (or alliance) name of a row.
    QString NameAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void applySort();

    MapDiff m_diff;
    Kind m_kind = Kind::Players;
    std::vector<PlayerChange> m_players;
    std::vector<AllianceChange> m_alliances;
    int m_sortColumn = -1; // -1: by rating change, largest gain first
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};
