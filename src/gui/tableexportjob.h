#pragma once

#include "export/tableexport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class CKestrixDoc;
class CKestrixView;
class QProgressDialog;
class QThread;
class QTimer;
class QWidget;

// One table export on a worker thread. It writes a frozen copy of the list
// taken when it starts, so the window goes on answering and may change its
// own list meanwhile; a progress dialog shows how far it is and its
// "Отмена" stops it, leaving no file.
class TableExportJob : public QObject
{
    Q_OBJECT
public:
    TableExportJob(const CKestrixDoc &doc, const CKestrixView &view, TableFormat format, const QString &path,
                   TableSelection selection, QWidget *dialogParent);
    // Stops the worker and waits for it.
    ~TableExportJob() override;

    void Start();
    void Cancel();
    const QString &Path() const { return m_path; }
    QProgressDialog *Dialog() const { return m_dialog; }

signals:
    // Once the worker is done, on the window's thread.
    void done(bool written, bool cancelled, const QString &error, int shortened);

private:
    void poll();
    void finish();

    struct Work;
    std::shared_ptr<Work> m_work;
    QString m_path;
    QThread *m_thread = nullptr;
    QProgressDialog *m_dialog = nullptr;
    QTimer *m_poll = nullptr;
    QElapsedTimer m_started;
};
