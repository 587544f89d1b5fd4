#include "gui/fileloadjob.h"

#include "document/docfile.h"
#include "list/view.h"

#include <QProgressDialog>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
constexpr int kSteps = 1000;      // of the progress bar
constexpr int kShowAfterMs = 300; // a short read shows no dialog
} // namespace

// What the worker reads into; the window reads it only once the worker ended.
struct FileLoadJob::Work
{
    CKestrixDoc doc;
    LoadProgress progress;
    bool loaded = false;
    QString error;
    FileStamp stamp;
};

FileLoadJob::FileLoadJob(Kind kind, const QString &path, const QString &chartUrl, QWidget *dialogParent)
    : QObject(dialogParent) // a finished job waiting for its deletion goes with the window
    , m_work(std::make_shared<Work>())
    , m_kind(kind)
    , m_path(path)
{
    m_work->doc.m_strChartUrl = chartUrl;
    const bool document = kind == Kind::Document;
    // Not modal: the window stays usable while the file is read.
    m_dialog = new QProgressDialog(document ? u"Открытие документа..."_s : u"Загрузка карты..."_s, u"Отмена"_s, 0,
                                   kSteps, dialogParent);
    m_dialog->setWindowTitle(document ? u"Открытие документа"_s : u"Загрузка карты"_s);
    m_dialog->setWindowModality(Qt::NonModal);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(24 * 3600 * 1000); // shown by poll(), not by the dialog's own guess
    m_dialog->hide();
    connect(m_dialog, &QProgressDialog::canceled, this, &FileLoadJob::Cancel);

    m_poll = new QTimer(this);
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, &FileLoadJob::poll);
}

FileLoadJob::~FileLoadJob()
{
    if (m_thread) {
        m_work->progress.cancel = true;
        m_thread->wait();
        delete m_thread;
    }
    delete m_dialog;
}

void FileLoadJob::Start()
{
    std::shared_ptr<Work> work = m_work;
    const QString path = m_path;
    const Kind kind = m_kind;
    m_thread = QThread::create([work, path, kind] {
        const FileStamp before = StampOfFile(path);
        if (kind == Kind::Document)
            work->loaded = OpenDocumentFile(work->doc, path, &work->error, kDocumentBlockBytes, &work->progress);
        else
            work->loaded = work->doc.LoadMapFromCsvFile(path, &work->error, &work->progress);
        if (work->loaded && !work->progress.Cancelled()) {
            // The cell tables and the name index, which the docks read first
            // thing, and the players' order by name are built here instead
            // of on the window's thread.
            const CQVMap &map = work->doc.m_map;
            map.Houses();
            if (map.m_vecUsers.size() > 0)
                map.FirstUserOfName(0);
            PrepareListOrders(map);
        }
        if (work->loaded && work->progress.Cancelled()) {
            // Stopped after the last check: the window keeps its document all the same.
            work->loaded = false;
            work->doc.m_map = CQVMap();
        }
        const FileStamp after = StampOfFile(path);
        if (after == before)
            work->stamp = after;
    });
    connect(m_thread, &QThread::finished, this, &FileLoadJob::finish);
    m_started.start();
    m_poll->start();
    m_thread->start();
}

void FileLoadJob::Cancel()
{
    m_work->progress.cancel = true;
    m_dialog->setLabelText(u"Загрузка прерывается..."_s);
}

CKestrixDoc &FileLoadJob::Loaded() { return m_work->doc; }

const FileStamp &FileLoadJob::ReadStamp() const { return m_work->stamp; }

void FileLoadJob::poll()
{
    const qint64 total = m_work->progress.bytesTotal;
    const qint64 done = m_work->progress.bytesDone;
    if (total > 0)
        m_dialog->setValue(int(std::min<qint64>(kSteps, done * kSteps / total)));
    else if (m_dialog->maximum() != 0)
        m_dialog->setRange(0, 0); // a pipe: no size to go by
    if (!m_dialog->isVisible() && !m_work->progress.Cancelled() && m_started.elapsed() >= kShowAfterMs)
        m_dialog->show();
}

void FileLoadJob::finish()
{
    m_poll->stop();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_dialog->hide();
    const bool cancelled = m_work->progress.Cancelled() && !m_work->loaded;
    emit done(m_work->loaded, cancelled, m_work->error);
}
