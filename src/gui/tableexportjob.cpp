/*
 * Runs a long write of the list on a worker thread, from a private copy of the document and its
 * view, while a timer on the window's thread moves a progress dialog. Both sides share one Work:
 * the worker leaves its counts and result there, and the window's side sets the cancel flag.
 * Start() launches the worker and the timer, poll() reads the counters, and finish() joins the
 * thread before it emits done().
 */
#include "gui/tableexportjob.h"

#include "document/document.h"
#include "list/view.h"

#include <QProgressDialog>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
constexpr int kSteps = 1000;     // of the progress bar
constexpr int kShowAfterMs = 300; // a short export shows no dialog
} // namespace

// What the worker reads and writes: its own copy of the document and the list.
struct TableExportJob::Work
{
    explicit Work(const CKestrixDoc &source) : doc(source) {}

    // Declared before `view`, which is built on this copy and so has to be destroyed first.
    CKestrixDoc doc;
    std::unique_ptr<CKestrixView> view;
    ListWrite write;
    WorkProgress progress;
    // Set by the worker before it ends.
    bool written = false;
    QString error;
    int shortened = 0;
};

TableExportJob::TableExportJob(const CKestrixDoc &doc, const CKestrixView &view, TableFormat format,
                               const QString &path, TableSelection selection, QWidget *dialogParent)
    : TableExportJob(doc, view, path, u"Экспорт таблицы"_s,
                     [format, path, selection = std::move(selection)](const CKestrixView &copy, WorkProgress &progress,
                                                                       QString *error, int *shortened) mutable {
                         // `selection` is the lambda's own copy, changed here to report into this
                         // job's progress, which is why the lambda is mutable.
                         selection.progress = &progress;
                         return WriteTableFile(copy, format, path, selection, error, shortened);
                     },
                     dialogParent)
{
}

TableExportJob::TableExportJob(const CKestrixDoc &doc, const CKestrixView &view, const QString &path,
                               const QString &title, ListWrite write, QWidget *dialogParent)
    : m_work(std::make_shared<Work>(doc))
    , m_path(path)
    , m_title(title)
{
    // Bound to the copied document, not the caller's, so the worker does not read what the window
    // may be changing.
    m_work->view = std::make_unique<CKestrixView>(view, m_work->doc);
    m_work->write = std::move(write);

    // Not modal: the window stays usable while the list is written.
    m_dialog = new QProgressDialog(title + u"..."_s, u"Отмена"_s, 0, kSteps, dialogParent);
    m_dialog->setWindowTitle(title);
    m_dialog->setWindowModality(Qt::NonModal);
    // Reaching kSteps would otherwise reset and hide the dialog; finish() hides it instead.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(24 * 3600 * 1000); // shown by poll(), not by the dialog's own guess
    m_dialog->hide();
    connect(m_dialog, &QProgressDialog::canceled, this, &TableExportJob::Cancel);

    m_poll = new QTimer(this);
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, &TableExportJob::poll);
}

TableExportJob::~TableExportJob()
{
    // Null before Start() and after finish(). A QThread must not be deleted while it runs, hence
    // the cancel and the wait.
    if (m_thread) {
        m_work->progress.cancel = true;
        m_thread->wait();
        delete m_thread;
    }
    delete m_dialog;
}

// Called once per job: the worker drops the copied view at its end, so a second run would have
// nothing to write.
void TableExportJob::Start()
{
    std::shared_ptr<Work> work = m_work;
    m_thread = QThread::create([work] {
        work->written = work->write(*work->view, work->progress, &work->error, &work->shortened);
        // The copy goes here, not on the window's thread.
        work->view.reset();
        work->doc.m_map = CQVMap();
    });
    connect(m_thread, &QThread::finished, this, &TableExportJob::finish);
    m_started.start();
    m_poll->start();
    m_thread->start();
}

void TableExportJob::Cancel()
{
    m_work->progress.cancel = true;
    m_dialog->setLabelText(m_title + u" прерывается..."_s);
}

void TableExportJob::poll()
{
    // Until a total is known the bar stays put, which also avoids a division by zero. 500 of 2000
    // rows gives step 250 of 1000.
    const qint64 total = m_work->progress.rowsTotal;
    const qint64 done = m_work->progress.rowsDone;
    if (total > 0)
        m_dialog->setValue(int(std::min<qint64>(kSteps, done * kSteps / total)));
    // The dialog hides itself when its button is pressed, so a cancelled job must not bring it
    // back.
    if (!m_dialog->isVisible() && !m_work->progress.Cancelled() && m_started.elapsed() >= kShowAfterMs)
        m_dialog->show();
}

void TableExportJob::finish()
{
    m_poll->stop();
    // finished() is emitted while the thread is still winding down; it has to be over before the
    // delete.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_dialog->hide();
    // A cancel that arrives after the file was written does not turn the result into a cancelled
    // one.
    const bool cancelled = m_work->progress.Cancelled() && !m_work->written;
    emit done(m_work->written, cancelled, m_work->error, m_work->shortened);
}
