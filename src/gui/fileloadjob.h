#pragma once

#include "document/document.h"
#include "model/loadprogress.h"
#include "platform/filestamp.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class QProgressDialog;
class QThread;
class QTimer;
class QWidget;

// One map export or document read on a worker thread into a document of its
// own, so that the window goes on answering meanwhile and keeps its own
// document untouched until the window takes the result over. A progress
// dialog follows the bytes read; its "Отмена" stops the read.
class FileLoadJob : public QObject
{
    Q_OBJECT
public:
    enum class Kind {
        Document,        // a .kxd file
        MapAsDocument,   // a map export that becomes a new document
        MapIntoDocument, // a map export for the open document
    };

    // `chartUrl`: what a document read keeps when the file has none (the
    // window's own, as a reset keeps it).
    FileLoadJob(Kind kind, const QString &path, const QString &chartUrl, QWidget *dialogParent);
    // Stops the worker and waits for it.
    ~FileLoadJob() override;

    void Start();
    void Cancel();
    Kind Which() const { return m_kind; }
    const QString &Path() const { return m_path; }
    QProgressDialog *Dialog() const { return m_dialog; }
    // Once done: what was read, for the window to take over.
    CKestrixDoc &Loaded();
    // The file's stamp when it was the same before and after the read; else none.
    const FileStamp &ReadStamp() const;

signals:
    // Once the worker is done, on the window's thread; `error` is the
    // reason of a failed read.
    void done(bool loaded, bool cancelled, const QString &error);

private:
    void poll();
    void finish();

    struct Work;
    std::shared_ptr<Work> m_work;
    Kind m_kind;
    QString m_path;
    QThread *m_thread = nullptr;
    QProgressDialog *m_dialog = nullptr;
    QTimer *m_poll = nullptr;
    QElapsedTimer m_started;
};
