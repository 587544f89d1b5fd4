#pragma once

#include "online/progress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

class QWidget;

// The window's watcher of a download: a window-modal progress dialog with the
// bytes received and "Отмена", shown for the whole life of the watcher. Qt's
// own modality keeps the main window from taking input or closing while the
// operation runs in its nested event loop; any other modal box stays usable.
class DownloadProgressDialog : public QObject, public IDownloadProgress
{
    Q_OBJECT
public:
    explicit DownloadProgressDialog(QWidget *parent);
    ~DownloadProgressDialog() override;

    void StageChanged(Stage stage) override;
    void Progress(qint64 done, qint64 total) override;
    bool Cancelled() override;

    QProgressDialog *Dialog() const { return m_dialog; }

private:
    void updateText();
    void keepResponsive();

    QElapsedTimer m_lastEvents;
    QPointer<QProgressDialog> m_dialog;
    Stage m_stage = Stage::Download;
    qint64 m_done = 0;
    qint64 m_total = -1;
    bool m_cancelled = false;
};
