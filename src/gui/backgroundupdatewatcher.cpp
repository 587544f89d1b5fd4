/*
 * Ties an open document to the updates that run outside the window. A two-second poll first brings
 * the path, the edit lock and the update timer in line with the document, then looks for a new
 * map, so the look works on the current path. A second timer starts the helper program for that
 * path, and its end leads to the same look. A map that is found goes through one offer step, which
 * loads it into a separate document and hands that to the window through the hooks.
 */
#include "gui/backgroundupdatewatcher.h"

#include "document/docfile.h"
#include "document/document.h"
#include "platform/helperprogram.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Longest period the setting takes: a month.
constexpr int kMaxAutoHours = 24 * 31;
// How often the window looks at the log and the waiting maps: a stat each.
constexpr int kPollMs = 2000;

QSettings preferences() { return QSettings(u"Kestrix"_s, u"Kestrix"_s); }

QString autoKey(const QString &documentPath)
{
    // '/' would make groups of the path's folders.
    return u"AutoUpdate/"_s
           + QString::fromLatin1(QUrl::toPercentEncoding(BackgroundUpdates::DocumentId(documentPath)));
}

const QString kLastSeenKey = u"BackgroundUpdates/LastSeen"_s;

} // namespace

QString AutoUpdateParamName() { return u"Обновлять карту автоматически"_s; }

int AutoUpdateHours(const QString &documentPath)
{
    if (documentPath.isEmpty())
        return 0;
    // Stored values are bounded on reading too: 1000 gives 744, while -5 or a text that is no
    // number gives 0, which is off.
    return std::clamp(preferences().value(autoKey(documentPath), 0).toInt(), 0, kMaxAutoHours);
}

void SetAutoUpdateHours(const QString &documentPath, int hours)
{
    if (documentPath.isEmpty())
        return;
    QSettings settings = preferences();
    // Off is stored as no key at all, which reads back as the default 0.
    if (hours <= 0)
        settings.remove(autoKey(documentPath));
    else
        settings.setValue(autoKey(documentPath), std::min(hours, kMaxAutoHours));
}

BackgroundUpdateWatcher::BackgroundUpdateWatcher(QWidget *window, QStatusBar *statusBar, Hooks hooks)
    : QObject(window)
    , m_window(window)
    , m_hooks(std::move(hooks))
    , m_since(QDateTime::currentDateTimeUtc())
{
    m_notice = new QLabel(statusBar);
    m_notice->setObjectName(u"backgroundNotice"_s);
    m_notice->setTextFormat(Qt::RichText);
    m_notice->hide();
    statusBar->addPermanentWidget(m_notice);
    showNotice();

    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, [this] {
        DocumentStateChanged();
        CheckForNewMap();
    });
    m_poll->start(kPollMs);
    m_auto = new QTimer(this);
    connect(m_auto, &QTimer::timeout, this, [this] { RunUpdateNow(); });
}

BackgroundUpdateWatcher::~BackgroundUpdateWatcher()
{
    // A run of our own goes on without the window (QProcess would kill it):
    // it finishes its save, and its object goes when it ends.
    if (m_process) {
        m_process->disconnect(this);
        m_process->setParent(nullptr);
        connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
    }
}

void BackgroundUpdateWatcher::showNotice()
{
    // Reads the old mark before moving it to now, so each start reports the runs since the
    // previous one. Without a valid mark the whole log is news.
    QSettings settings = preferences();
    const QDateTime lastSeen = settings.value(kLastSeenKey).toDateTime();
    std::vector<RunLogEntry> news;
    for (RunLogEntry &e : BackgroundUpdates::ReadLog())
        if (!lastSeen.isValid() || e.time > lastSeen)
            news.push_back(std::move(e));
    settings.setValue(kLastSeenKey, QDateTime::currentDateTimeUtc());
    const QString summary = BackgroundUpdates::SummaryLine(news);
    if (summary.isEmpty())
        return;
    // The label shows rich text, so the summary is escaped and the link is the one piece of markup
    // in it.
    m_notice->setText(summary.toHtmlEscaped() + u" <a href=\"log\">Подробнее…</a>"_s);
    m_notice->setToolTip(u"Что сделали обновления по расписанию с прошлого запуска"_s);
    m_notice->show();
    const QString detail = BackgroundUpdates::DetailText(news);
    connect(m_notice, &QLabel::linkActivated, this, [this, summary, detail] {
        QMessageBox box(QMessageBox::Information, u"Kestrix"_s, summary, QMessageBox::Ok, m_window);
        box.setDetailedText(detail);
        box.exec();
    });
}

void BackgroundUpdateWatcher::DocumentStateChanged()
{
    const CKestrixDoc &doc = m_hooks.document();
    const QString path = doc.GetPathName();
    // Another document starts its own count of news: log entries from before this moment are not
    // offered for it.
    if (path != m_path) {
        m_path = path;
        m_since = QDateTime::currentDateTimeUtc();
    }
    restartAutoTimer();
    // Held only while there is unsaved work in a file a run could write.
    const QString wanted = !path.isEmpty() && doc.IsModified() ? path : QString();
    if (wanted == m_lockedPath)
        return;
    // The old file's lock goes before the new one is asked for. If that fails, m_lockedPath stays
    // empty and differs from the wanted path, so the next poll tries again.
    m_editLock.Release();
    m_lockedPath.clear();
    if (wanted.isEmpty())
        return;
    // Waits at most for a run's save in progress.
    if (m_editLock.Shared(BackgroundUpdates::EditLockPath(wanted)))
        m_lockedPath = wanted;
}

void BackgroundUpdateWatcher::restartAutoTimer()
{
    const int hours = AutoUpdateHours(m_path);
    const int interval = hours * 3600 * 1000;
    if (hours <= 0) {
        m_auto->stop();
        return;
    }
    // Runs on each poll, so a timer that already has the right interval must be left alone:
    // restarting it every two seconds would keep it from ever firing. Six hours, for example, is
    // 21,600,000 ms.
    if (!m_auto->isActive() || m_auto->interval() != interval)
        m_auto->start(interval);
}

int BackgroundUpdateWatcher::AutoIntervalMs() const { return m_auto->isActive() ? m_auto->interval() : 0; }

// True means that a start was asked for, not that it succeeded: a failed start is reported through
// errorOccurred. False when a run is still going or the document has no path.
bool BackgroundUpdateWatcher::RunUpdateNow()
{
    if (m_process || m_path.isEmpty())
        return false;
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, [this] {
        m_process->deleteLater();
        // Cleared before the look below, which may open a question and run the event loop for as
        // long as it stays open. The flag around the look tells offer() that this window's own run
        // has just ended.
        m_process = nullptr;
        m_ownRunEnded = true;
        CheckForNewMap();
        m_ownRunEnded = false;
        emit UpdateFinished();
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // After a failed start finished() does not come, so the cleanup is done here. Other errors
        // are left to the finished handler.
        if (error != QProcess::FailedToStart)
            return;
        m_process->deleteLater();
        m_process = nullptr;
        emit UpdateFinished();
    });
    m_process->start(HelperProgramPath(u"kestrix-cli-update"_s), {u"update"_s, u"--unattended"_s, m_path});
    return true;
}

void BackgroundUpdateWatcher::CheckForNewMap()
{
    // The poll timer goes on firing while a question is open; without m_asking it would stack a
    // second one on top.
    if (m_asking || m_path.isEmpty())
        return;
    const QString pending = BackgroundUpdates::PendingPath(m_path);
    // A waiting map goes first and leaves the log stamp as it was. The log is read on a later
    // look, but offer() has moved m_since by then, so entries up to the answer do not ask again.
    if (QFileInfo::exists(pending)) {
        offer(pending, true);
        return;
    }
    const QFileInfo log(BackgroundUpdates::LogPath());
    // Date and size mixed into one number, 0 without a log. The log is read only when this number
    // changes; the initial -1 makes the first look read an existing one.
    const qint64 stamp = log.exists() ? log.lastModified().toMSecsSinceEpoch() ^ (log.size() << 20) : 0;
    if (stamp == m_logStamp)
        return;
    m_logStamp = stamp;
    const QString id = BackgroundUpdates::DocumentId(m_path);
    for (const RunLogEntry &e : BackgroundUpdates::ReadLog())
        if (e.outcome == RunOutcome::Updated && e.document == id && e.time > m_since) {
            // One matching entry is enough: several updates since the last look still lead to a
            // single offer, as the file holds the latest map.
            offer(m_path, false);
            return;
        }
}

void BackgroundUpdateWatcher::offer(const QString &source, bool pending)
{
    m_asking = true;
    // The user asked for these updates, and there is no work to lose.
    const bool ask = !m_ownRunEnded || pending || m_hooks.document().IsModified();
    const auto answer = ask ? QMessageBox::question(m_window, u"Kestrix"_s, u"Карта обновлена в фоне — загрузить?"_s,
                                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                            : QMessageBox::Yes;
    // Set after the answer and before the file is read, so a run that ended while the question was
    // open is not offered again.
    m_since = QDateTime::currentDateTimeUtc();
    if (answer == QMessageBox::Yes) {
        // Read into a document of its own: if opening fails, the window's document has not been
        // touched.
        CKestrixDoc read;
        QString error;
        if (OpenDocumentFile(read, source, &error))
            // The document's settings and groups stay the window's own; a
            // map from beside the log is news to the file as well.
            m_hooks.takeMap(read, pending || m_hooks.document().IsModified());
        else
            QMessageBox::warning(m_window, u"Kestrix"_s, error);
    }
    // Taken or declined, it is in the history either way.
    if (pending)
        QFile::remove(source);
    m_asking = false;
    // A taken map may have changed the modified flag, so the edit lock is brought up to date now
    // instead of at the next poll.
    DocumentStateChanged();
}
