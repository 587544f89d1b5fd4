#pragma once

#include "history/historystore.h"

#include <QDockWidget>

#include <memory>

class CDiffModel;
class CMainFrame;
class CPlayerCurve;
class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;
class QThread;

// "Изменения": what changed between the current map and an earlier
// snapshot of its world (or another file), and the selected player's curve
// beside the chart picture. Every map the window takes in is recorded in the
// history by a worker thread, so the window stays responsive.
class CHistoryPanel : public QDockWidget
{
    Q_OBJECT
public:
    explicit CHistoryPanel(CMainFrame &frame);
    ~CHistoryPanel() override;

    // The frame's hooks.
    void MapTakenIn(const QString &world); // after a CSV import or an update by URL
    void DocumentChanged();                // new or opened document
    void FilterChanged();                  // the list was rebuilt
    void ShowPlayer(const QString &name);  // the selected player ("" = none)

    // Compares the current map with a stored snapshot / a CSV or document file.
    bool CompareWithSnapshot(qint64 id);
    bool CompareWithFile(const QString &path);

    QComboBox *Picker() const { return m_picker; }
    QTableView *Table() const { return m_table; }
    CDiffModel *Model() const { return m_model; }
    CPlayerCurve *Curve() const { return m_curve; }
    bool IsRecording() const { return m_recording > 0; }
    const QString &World() const { return m_world; }

signals:
    void recorded(); // a recording finished (stored, already there, or failed)

private:
    struct RecordJob;
    void finishRecording(const std::shared_ptr<RecordJob> &job);
    void fillPicker(qint64 current);
    void onPicked(int index);
    void onOtherFile();
    void onDoubleClicked(int row);
    void exportTo(bool html);
    void setDiff(std::shared_ptr<const CQVMap> old, const QString &what);
    // The window's own connection for reading; null when the history cannot be opened.
    HistoryStore *store();
    void updateSummary();

    CMainFrame &m_frame;
    std::unique_ptr<HistoryStore> m_store;
    std::vector<QThread *> m_threads;
    QString m_historyPath;
    QString m_world;
    QString m_comparedWith;
    int m_recording = 0;
    bool m_failureShown = false;
    QComboBox *m_picker = nullptr;
    QComboBox *m_kind = nullptr;
    QCheckBox *m_record = nullptr;
    QLabel *m_summary = nullptr;
    QTableView *m_table = nullptr;
    CDiffModel *m_model = nullptr;
    CPlayerCurve *m_curve = nullptr;
};
