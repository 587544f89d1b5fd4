#pragma once

#include "export/tableexport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CKestrixDoc;
class CKestrixView;
class QProgressDialog;
class QThread;
class QTimer;
class QWidget;

// One table export (or another long write of the list, such as a report)
// on a worker thread. It writes a frozen copy of the list taken when it
// starts, so the window goes on answering and may change its own list
// meanwhile; a progress dialog shows how far it is and its "Отмена" stops
// it, leaving no file.
class TableExportJob : public QObject
{
    Q_OBJECT
public:
    // Writes the copy of the list on the worker; counts rows in `progress`
    // and stops when it is cancelled. `shortened` as WriteTableFile's.
    using ListWrite =
        std::function<bool(const CKestrixView &view, WorkProgress &progress, QString *error, int *shortened)>;

    TableExportJob(const CKestrixDoc &doc, const CKestrixView &view, TableFormat format, const QString &path,
                   TableSelection selection, QWidget *dialogParent);
    // `title` names the work in the progress dialog ("Отчет по списку").
    TableExportJob(const CKestrixDoc &doc, const CKestrixView &view, const QString &path, const QString &title,
                   ListWrite write, QWidget *dialogParent);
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
    QString m_title;
    QThread *m_thread = nullptr;
    QProgressDialog *m_dialog = nullptr;
    QTimer *m_poll = nullptr;
    QElapsedTimer m_started;
};
