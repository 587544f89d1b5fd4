#pragma once

#include "gui/dockhost.h"
#include "history/historyclient.h"

#include <QDockWidget>

#include <functional>
#include <memory>

class ComparisonJobs;
class DiffModel;
class DockHost;
class PlayerCurveView;
class WorldsDialog;
class QCheckBox;
class QComboBox;
class QSplitter;
class QVBoxLayout;
class QLabel;
class QTableView;

// "Изменения": what changed between the current map and an earlier
// snapshot of its world (or another file), and the selected player's curve
// beside them. Every map the window takes in is recorded in the
// history; the history itself is reached only through HistoryClient (a
// helper process), so the window stays responsive and holds none of its files.
class HistoryPanel : public QDockWidget
{
    Q_OBJECT
public:
    // Takes its place on the right of `host`'s window, beside the map.
    HistoryPanel(DockHost &host, QWidget *parent = nullptr);
    ~HistoryPanel() override;

    // The frame's hooks.
    // After a CSV import or an update by URL; `date` is the map's own date
    // (invalid: the map time) that orders it among its world's snapshots.
    void MapTakenIn(const QString &world, const OleDateTime &date);
    void DocumentChanged();                // new or opened document
    // A document opened from a file (a CSV or a document) is a map taken in
    // too; its world is the file's name. `stamp`: the file as it was read;
    // one that does not exist (it changed while read) records the window's map.
    void DocumentTakenIn(const QString &file, bool csv, const FileStamp &stamp);
    void FilterChanged();                  // the list was rebuilt
    void ShowPlayer(const QString &name);  // the selected player ("" = none)

    // Compares the current map with a stored snapshot (in the background;
    // `compared` follows) / a CSV or document file (in the background;
    // `fileRead` follows, after a message when the file does not read).
    void CompareWithSnapshot(qint64 id);
    void CompareWithFile(const QString &path);
    // The file being read for a comparison ("" when none).
    const QString &ReadingFile() const { return m_readingFile; }
    // "Миры...": the worlds of the history, to rename one or move a snapshot.
    WorldsDialog *OpenWorlds();

    QComboBox *Picker() const { return m_picker; }
    QTableView *Table() const { return m_table; }
    DiffModel *Model() const { return m_model; }
    PlayerCurveView *Curve() const { return m_curve; }
    HistoryClient *Client() const { return m_client; }
    QLabel *Summary() const { return m_summary; }
    bool IsRecording() const { return m_recording > 0; }
    const QString &World() const { return m_world; }

signals:
    // Another map is in the window (taken in, opened or a new document).
    void mapReplaced();
    // A recording finished (stored, already there, or failed) and the
    // comparison it starts is in place.
    void recorded();
    // A comparison started by a map taken in or a document opened is in
    // place (or came to nothing).
    void compared();
    // The curve of the player last shown is in place.
    void curveShown();
    // The newest file asked for is compared (`ok`) or did not read.
    void fileRead(bool ok);

private:
    QVBoxLayout *makeControls(QWidget *content);
    QSplitter *makeBody(QWidget *content);
    void finishRecording(quint64 mapVersion, const std::shared_ptr<const CQVMap> &map, RecordResult result,
                         qint64 snapshot, const QString &recordedIn, const QString &error);
    // Lists the snapshots and starts comparing with the newest one that is
    // not `current`; `then` gets that comparison's generation (0: none) and
    // whether a newer list was asked for meanwhile (this one then not shown).
    void fillPicker(qint64 current, std::function<void(quint64, bool)> then = {});
    void comparisonEnded(quint64 job, bool newest);
    void mapChanged();
    // `source`: the file the document's map was read from, as `stamp` says
    // (empty: hand over the map).
    void record(const QString &world, const QString &source, bool csv, const OleDateTime &date,
                const FileStamp &stamp = {});
    // The document's map as the jobs see it: one copy for a recording and
    // the comparisons that follow, until the map changes.
    std::shared_ptr<const CQVMap> mapCopy();
    void releaseMapCopy();
    void requestCurve();
    void onPicked(int index);
    void onOtherFile();
    void showInList(int row, DockHost::ListFocus focus);
    void exportTo(bool html);
    void showDiff(MapDiff diff, const QString &what);
    void fileCompared(const QString &path, const MapDiff &diff);
    void fileFailed(const QString &path, const QString &error);
    void updateSummary();
    void worldsChanged(const QString &from, const QString &to, qint64 snapshot);

    DockHost &m_host;
    WorldsDialog *m_worlds = nullptr;
    qint64 m_currentSnapshot = -1; // the snapshot of the document's map, when recorded
    HistoryClient *m_client = nullptr;
    ComparisonJobs *m_jobs = nullptr;
    std::shared_ptr<const CQVMap> m_mapCopy;
    quint64 m_mapVersion = 0; // counts the changes of the document's map
    QString m_historyPath;
    QString m_world;
    QString m_comparedWith;
    QString m_readingFile; // shown in the summary while it is read
    quint64 m_fileJob = 0;
    QString m_unavailable; // why the history cannot be reached, shown in the summary
    QString m_curvePlayer;
    int m_recording = 0;
    quint64 m_listGeneration = 0;  // only the newest list is shown
    quint64 m_curveGeneration = 0; // only the newest curve is shown
    quint64 m_recordedAfter = 0; // `recorded` waits for this comparison (0: none)
    bool m_failureShown = false;
    QComboBox *m_picker = nullptr;
    QComboBox *m_kind = nullptr;
    QCheckBox *m_record = nullptr;
    QLabel *m_summary = nullptr;
    QTableView *m_table = nullptr;
    DiffModel *m_model = nullptr;
    PlayerCurveView *m_curve = nullptr;
};
