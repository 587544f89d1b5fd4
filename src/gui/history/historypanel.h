#pragma once

#include "history/historystore.h"

#include <QDockWidget>

#include <functional>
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
    // A document opened from a file (a CSV or a document) is a map taken in
    // too; its world is the file's name.
    void DocumentTakenIn(const QString &file, bool csv);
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
    // A recording finished (stored, already there, or failed) and the
    // comparison it starts is in place.
    void recorded();
    // A comparison started by a map taken in or a document opened is in
    // place (or came to nothing).
    void compared();

private:
    struct RecordJob;
    struct CompareJob;
    void finishRecording(const std::shared_ptr<RecordJob> &job);
    // Lists the snapshots and starts comparing with the newest one that is
    // not `current`; true when a comparison was started.
    bool fillPicker(qint64 current);
    // Loads the snapshot and works out the changes on a worker: a big map
    // takes seconds, and the window must not wait for them.
    void compareInBackground(qint64 id);
    void finishComparing(const std::shared_ptr<CompareJob> &job);
    // Starts `work` on a worker once the window is idle, unless `prepare`
    // (run then, on this thread) says there is nothing to do; `done` follows
    // on this thread either way.
    void runJob(std::function<void()> work, std::function<void()> done, std::function<bool()> prepare = {});
    void mapChanged();
    // `source`: the file the document's map was read from (empty: copy the map).
    void record(const QString &world, const QString &source, bool csv);
    // The document's map as the workers see it: one copy for a recording and
    // the comparisons that follow, until the map changes.
    std::shared_ptr<const CQVMap> mapCopy();
    void releaseMapCopy();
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
    std::shared_ptr<const CQVMap> m_mapCopy;
    quint64 m_mapVersion = 0; // counts the changes of the document's map
    QString m_historyPath;
    QString m_world;
    QString m_comparedWith;
    int m_recording = 0;
    quint64 m_compareGeneration = 0; // only the newest comparison is shown
    quint64 m_recordedAfter = 0; // `recorded` waits for this comparison (0: none)
    bool m_failureShown = false;
    QComboBox *m_picker = nullptr;
    QComboBox *m_kind = nullptr;
    QCheckBox *m_record = nullptr;
    QLabel *m_summary = nullptr;
    QTableView *m_table = nullptr;
    CDiffModel *m_model = nullptr;
    CPlayerCurve *m_curve = nullptr;
};
