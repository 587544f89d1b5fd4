#pragma once

#include "gui/dockhost.h"
#include "document/groups.h"
#include "history/historytypes.h"
#include "history/intelreport.h"

#include <QDockWidget>

#include <functional>
#include <memory>

class HistoryClient;
class IntelTableModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

// "Разведка": what the history tells over a range of a world's snapshots —
// conquests, inactive players, growth and who holds each land. The helper
// works it out; the dock shows "Считается…" meanwhile and never waits.
class IntelDock : public QDockWidget
{
    Q_OBJECT
public:
    enum class Table {
        Conquests,
        ConquestTotals,
        ConquestPairs,
        Inactive,
        Growth,
        Dominance,
        // The document's colour groups as coalitions.
        GroupTotals,
        GroupPairs,
        GroupDominance,
    };

    // `world`: the world of the window's map ("" when none is known).
    IntelDock(DockHost &host, HistoryClient &client, std::function<QString()> world, QWidget *parent = nullptr);
    ~IntelDock() override;

    // Lists the worlds and their snapshots anew (the last two picked).
    void Refresh();
    // Asks for the range picked; a newer request drops the answer of an older one.
    void Compute();
    void Cancel();
    // Empties the tables (and so the map's marks).
    void Clear();
    // The document's colour groups may have changed: an answer made with
    // other groups is asked again (at once when the dock is shown, else
    // when it is opened), so that its group tables and marks follow them.
    void GroupsChanged();
    // The answer the map marks: the one shown, while the dock is open.
    const IntelReport *Shown() const { return isHidden() ? nullptr : m_report.get(); }

    QComboBox *WorldPicker() const { return m_worldPicker; }
    QComboBox *From() const { return m_from; }
    QComboBox *To() const { return m_to; }
    QCheckBox *AsNow() const { return m_asNow; }
    QSpinBox *InactiveDays() const { return m_days; }
    QComboBox *GrowthKind() const { return m_growthKind; }
    QPushButton *ComputeButton() const { return m_compute; }
    QPushButton *CancelButton() const { return m_cancel; }
    QPushButton *ClearButton() const { return m_clear; }
    QLabel *Status() const { return m_status; }
    QTabWidget *Tabs() const { return m_tabs; }
    QTableView *View(Table table) const;
    bool IsComputing() const { return m_pending != 0; }

signals:
    // The dates are listed after Refresh.
    void listed();
    // The tables show the newest answer (or its failure in the status).
    void computed(bool ok);
    // What Shown() gives changed: a new answer, cleared, the dock closed or opened.
    void shownChanged();

private:
    QTableView *addTable(QWidget *parent, Table table);
    void fillWorlds(std::vector<WorldInfo> worlds);
    void fillDates(const std::vector<SnapshotInfo> &snapshots);
    void showReport(IntelReport report, bool withGroups);
    void fillGrowth();
    void onClicked(Table table, const QModelIndex &index);
    void showInList(const QString &name, bool alliance);

    DockHost &m_host;
    HistoryClient &m_client;
    std::function<QString()> m_world;
    std::shared_ptr<const IntelReport> m_report;
    quint64 m_generation = 0; // only the newest request's answer is shown
    quint64 m_pending = 0;    // the generation being worked out (0: none)
    quint64 m_request = 0;    // its request to the helper
    quint64 m_listGeneration = 0; // only the newest list of worlds and dates is shown
    GroupMemberLists m_askedGroups; // the groups of the latest question
    bool m_groupsStale = false;     // asked again once the dock is opened
    QComboBox *m_worldPicker = nullptr;
    QComboBox *m_from = nullptr;
    QComboBox *m_to = nullptr;
    QCheckBox *m_asNow = nullptr;
    QSpinBox *m_days = nullptr;
    QComboBox *m_growthKind = nullptr;
    QPushButton *m_compute = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_clear = nullptr;
    QLabel *m_status = nullptr;
    QTabWidget *m_tabs = nullptr;
    std::vector<std::pair<QTableView *, IntelTableModel *>> m_tables; // by Table
};
