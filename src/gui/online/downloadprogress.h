#pragma once

#include "online/progress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

class QWidget;

// The window's watcher of a download: a modal progress dialog with the bytes
// received and "Отмена", shown once the operation has taken longer than
// `showAfterMs`. From construction to destruction, user input to every other
// window is held back, so nothing can change the document or close the
// window while the operation runs in its nested event loop; the windows keep
// painting.
class CDownloadProgressDialog : public QObject, public IDownloadProgress
{
    Q_OBJECT
public:
    explicit CDownloadProgressDialog(QWidget *parent, int showAfterMs = 500);
    ~CDownloadProgressDialog() override;

    void StageChanged(Stage stage) override;
    void Progress(qint64 done, qint64 total) override;
    bool Cancelled() override;

    // The dialog once shown (null before), for tests.
    QProgressDialog *Dialog() const { return m_dialog; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowWhenDue();
    void UpdateText();
    void KeepResponsive();

    QWidget *m_parent;
    int m_showAfterMs;
    QElapsedTimer m_started;
    QElapsedTimer m_lastEvents;
    QPointer<QProgressDialog> m_dialog;
    Stage m_stage = Stage::Download;
    qint64 m_done = 0;
    qint64 m_total = -1;
    bool m_cancelled = false;
};
