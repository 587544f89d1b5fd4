#pragma once

#include "history/backgroundupdates.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <functional>

class CKestrixDoc;
class QLabel;

class QStatusBar;
class QTimer;
class QWidget;

// Hours between the window's own updates of a saved document ("Обновлять
// карту автоматически"); 0 is off. Kept in the preferences under the
// document's path, so that the document file stays as it is.
int AutoUpdateHours(const QString &documentPath);
void SetAutoUpdateHours(const QString &documentPath, int hours);
QString AutoUpdateParamName(); // "Обновлять карту автоматически"

// The window's side of unattended updates:
// - while the window holds a saved document modified, it holds the
//   document's edit lock, so that a run leaves the file alone;
// - the document's own updates every N hours run the same unattended update
//   as the timer (kestrix-cli-update), beside the window;
// - on start, one line in the status bar tells what runs did since the
//   window last ran, with the log a click away;
// - when a run brought the open document a new map, it offers to load it
//   (the window's own update into an unmodified document just loads it).
class BackgroundUpdateWatcher : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<const CKestrixDoc &()> document;
        // Puts `source`'s map into the window's document; `modified`: the
        // document is modified afterwards.
        std::function<void(CKestrixDoc &source, bool modified)> takeMap;
    };

    BackgroundUpdateWatcher(QWidget *window, QStatusBar *statusBar, Hooks hooks);
    ~BackgroundUpdateWatcher() override;

    // The document, its path or its modified flag may have changed.
    void DocumentStateChanged();
    // Looks for a map a run brought since the last look (also on a timer).
    void CheckForNewMap();
    // Starts the document's own update now (as its timer would).
    bool RunUpdateNow();

    QLabel *Notice() const { return m_notice; }
    bool HoldsEditLock() const { return m_editLock.IsHeld(); }
    bool UpdateRunning() const { return m_process != nullptr; }
    // The period of the document's own updates; 0 when off.
    int AutoIntervalMs() const;

signals:
    void UpdateFinished();

private:
    void showNotice();
    void restartAutoTimer();
    void offer(const QString &source, bool pending);

    QWidget *m_window;
    Hooks m_hooks;
    QLabel *m_notice = nullptr;
    QTimer *m_poll = nullptr;
    QTimer *m_auto = nullptr;
    QPointer<QProcess> m_process;
    FileLock m_editLock;
    QString m_lockedPath;
    QString m_path;       // the document the checks below are about
    QDateTime m_since;    // log entries after this are news for m_path
    qint64 m_logStamp = -1;
    bool m_asking = false;
    bool m_ownRunEnded = false; // the next look follows the window's own update
};
