// The window and unattended updates: the notice of what they did, the offer
// of a map they brought, the edit lock that keeps them off unsaved work, and
// the document's own periodic update.
#include "guifixture.h"
#include "archivefixture.h"
#include "httpfixture.h"
#include "modaldriver.h"

#include "document/docfile.h"
#include "gui/backgroundupdatewatcher.h"
#include "gui/dialogs/docpropdlg.h"
#include "history/backgroundupdates.h"
#include "model/ansi.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <ctime>

namespace {

const QString kNewMap = u"1;Вася;a;1.5.2;[Союз];x;12345;1.5\r\n2;Петя;b;2.1.1;;x;7;0\r\n"_s;
const QString kOffer = u"Карта обновлена в фоне — загрузить?"_s;

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Clicks the button of a message box that has `role`.
ModalDriver::Step Answer(QMessageBox::StandardButton which, QString *text = nullptr, QString *detail = nullptr)
{
    return [which, text, detail](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        if (text)
            *text = box->text();
        if (detail)
            *detail = box->detailedText();
        if (QAbstractButton *button = box->button(which))
            button->click();
    };
}

} // namespace

class TestBackgroundUpdates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void noticeTellsWhatRunsDidSinceLastTime();
    void scheduledRunOffersTheMap();
    void ownUpdateLoadsTheMap();
    void modifiedDocumentIsLeftAloneAndOffered();
    void declinedMapIsNotOfferedAgain();
    void settingRowKeepsTheFile();

private:
    QString makeDocument(const QString &name);

    QTemporaryDir m_dir;
    LocalHttpServer m_server;
    int m_case = 0;
};

void TestBackgroundUpdates::initTestCase()
{
    qunsetenv("http_proxy");
    qunsetenv("all_proxy");
    // Times are shown in local time: a fixed zone for the expected texts.
    qputenv("TZ", "Europe/Moscow");
    tzset();
    QVERIFY(m_dir.isValid());
    qputenv("KESTRIX_HISTORY", QFile::encodeName(m_dir.filePath(u"history/history.sqlite"_s)));
    // The window's own updates run the helper beside kestrix-cli.
    qputenv("PATH", QByteArray(KX_CLI_DIR) + ':' + qgetenv("PATH"));
    QVERIFY(m_server.Start());
    m_server.Serve("/map.zip", MakeArchive(ArchiveKind::Zip, {{"map.csv", ToAnsi(kNewMap), {}}}));
}

void TestBackgroundUpdates::init()
{
    QFile::remove(BackgroundUpdates::LogPath());
    QFile::remove(BackgroundUpdates::LogPath() + u".1"_s);
}

QString TestBackgroundUpdates::makeDocument(const QString &name)
{
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(u"1;Старый;a;1.1.1;[Old];x;10;1\n"_s);
    doc.m_strUpdateUrl = m_server.Url(u"/map.zip"_s);
    const QString path = m_dir.filePath(QString::number(++m_case) + name);
    QString error;
    if (!SaveDocumentFile(doc, path, &error))
        qWarning("%s", qPrintable(error));
    return BackgroundUpdates::DocumentId(path);
}

void TestBackgroundUpdates::noticeTellsWhatRunsDidSinceLastTime()
{
    const QDateTime lastRun(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC);
    QSettings(u"Kestrix"_s, u"Kestrix"_s).setValue(u"BackgroundUpdates/LastSeen"_s, lastRun);
    const auto add = [](int day, int hour, RunOutcome outcome, const QString &detail) {
        QVERIFY(BackgroundUpdates::AppendLog(
            {QDateTime(QDate(2026, 12, day), QTime(hour, 0), Qt::UTC), outcome, u"/maps/ru1.kxd"_s, detail}, nullptr));
    };
    add(9, 3, RunOutcome::Failed, u"from before the window last ran"_s);
    add(14, 3, RunOutcome::Updated, u"2 players"_s);
    add(15, 3, RunOutcome::Failed, u"Обновление по URL недоступно (HTTP status 503 Service Unavailable)"_s);
    add(15, 9, RunOutcome::Deferred, u"2 players; the window holds the document modified"_s);
    add(16, 3, RunOutcome::Updated, u"2 players"_s);
    add(16, 9, RunOutcome::Unchanged, u"the map is the one the document holds"_s);

    const QString summary = u"Обновлено 3 раза, последнее 16.12 06:00; 1 ошибка: HTTP 503"_s;
    {
        Window w;
        auto *notice = w.frame->findChild<QLabel *>(u"backgroundNotice"_s);
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().startsWith(summary.toHtmlEscaped()), qPrintable(notice->text()));

        // The detail is one click away: the log's lines in the box's details.
        ModalDriver driver;
        QString text;
        QString detail;
        driver.Then(Answer(QMessageBox::Ok, &text, &detail));
        QMetaObject::invokeMethod(notice, "linkActivated", Qt::QueuedConnection, Q_ARG(QString, u"log"_s));
        QTRY_VERIFY(driver.Done());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(driver.stuck, 0);
        QCOMPARE(text, summary);
        QVERIFY2(detail.contains(u"16.12.2026 06:00  updated  /maps/ru1.kxd: 2 players"_s), qPrintable(detail));
        QVERIFY(detail.contains(u"HTTP status 503 Service Unavailable"_s));
        QVERIFY(!detail.contains(u"from before"_s));
    }
    // Told once: the next start has nothing new to tell.
    Window again;
    QVERIFY(!again.frame->findChild<QLabel *>(u"backgroundNotice"_s)->isVisible());
}

void TestBackgroundUpdates::scheduledRunOffersTheMap()
{
    const QString path = makeDocument(u"scheduled.kxd"_s);
    Window w;
    QCOMPARE(OpenAndWait(*w.frame, path), CMainFrame::OpenResult::Opened);
    BackgroundUpdateWatcher *watcher = w.frame->BackgroundUpdates();
    QVERIFY(!watcher->HoldsEditLock());

    // The timer's command, in a process of its own: the document is not
    // modified in the window, so the run saves it.
    ModalDriver driver;
    QString text;
    driver.Then(Answer(QMessageBox::Yes, &text));
    QProcess timer;
    QSignalSpy done(&timer, &QProcess::finished);
    timer.start(QStringLiteral(KX_CLI_DIR "/kestrix-cli"), {u"update"_s, u"--unattended"_s, path});
    QVERIFY(done.wait(60 * 1000));
    QVERIFY(timer.readAllStandardOutput().startsWith("updated:"));
    QTRY_VERIFY_WITH_TIMEOUT(driver.Done(), 10 * 1000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(text, kOffer);
    // The window took the saved map and matches the file again.
    QCOMPARE(w.frame->Document().m_map.FindUser(u"Петя"_s), 1);
    QVERIFY(!w.frame->Document().IsModified());
    QCOMPARE(w.Model()->rowCount(), 2);
}

void TestBackgroundUpdates::ownUpdateLoadsTheMap()
{
    const QString path = makeDocument(u"own.kxd"_s);
    Window w;
    QCOMPARE(OpenAndWait(*w.frame, path), CMainFrame::OpenResult::Opened);
    BackgroundUpdateWatcher *watcher = w.frame->BackgroundUpdates();

    ModalDriver driver;
    QSignalSpy finished(watcher, &BackgroundUpdateWatcher::UpdateFinished);
    QVERIFY(watcher->RunUpdateNow());
    QVERIFY(finished.wait(60 * 1000));
    // Asked for by the user, into a document without unsaved work: no question.
    QCOMPARE(w.frame->Document().m_map.FindUser(u"Петя"_s), 1);
    QVERIFY(!w.frame->Document().IsModified());
    QCOMPARE(w.Model()->rowCount(), 2);
    QTest::qWait(100);
    QCOMPARE(driver.seen, QStringList());
    CKestrixDoc saved;
    QString error;
    QVERIFY(OpenDocumentFile(saved, path, &error));
    QCOMPARE(saved.m_map.FindUser(u"Петя"_s), 1);
}

void TestBackgroundUpdates::modifiedDocumentIsLeftAloneAndOffered()
{
    const QString path = makeDocument(u"modified.kxd"_s);
    Window w;
    QCOMPARE(OpenAndWait(*w.frame, path), CMainFrame::OpenResult::Opened);
    // Unsaved work: a colour group's members.
    w.frame->Document().m_strGroupMembers[0] = u"[Old]"_s;
    w.frame->Document().SetModifiedFlag(true);
    BackgroundUpdateWatcher *watcher = w.frame->BackgroundUpdates();
    QTRY_VERIFY(watcher->HoldsEditLock()); // within the window's next look
    const QByteArray before = ReadFile(path);

    // The timer's command, in a process of its own, scheduled with another
    // history than the window's: the lock is still found.
    QProcess timer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"KESTRIX_HISTORY"_s, m_dir.filePath(u"other-history/history.sqlite"_s));
    timer.setProcessEnvironment(env);
    QSignalSpy done(&timer, &QProcess::finished);
    ModalDriver driver;
    QString text;
    driver.Then(Answer(QMessageBox::Yes, &text));
    timer.start(QStringLiteral(KX_CLI_DIR "/kestrix-cli"), {u"update"_s, u"--unattended"_s, path});
    QVERIFY(done.wait(60 * 1000));
    QCOMPARE(timer.exitCode(), 0);
    QVERIFY(timer.readAllStandardOutput().startsWith("deferred:"));
    QCOMPARE(ReadFile(path), before); // the file is the user's to save

    QTRY_VERIFY_WITH_TIMEOUT(driver.Done(), 10 * 1000);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(text, kOffer);
    const CKestrixDoc &doc = w.frame->Document();
    QCOMPARE(doc.m_map.FindUser(u"Петя"_s), 1);
    QCOMPARE(doc.m_strGroupMembers[0], u"[Old]"_s);
    QVERIFY(doc.IsModified());
    QVERIFY(!QFile::exists(BackgroundUpdates::PendingPath(path)));
    QCOMPARE(ReadFile(path), before);

    // Saved, the window lets go of the lock and the next run writes the file.
    QVERIFY(w.frame->OnFileSave());
    QTRY_VERIFY(!watcher->HoldsEditLock());
}

void TestBackgroundUpdates::declinedMapIsNotOfferedAgain()
{
    const QString path = makeDocument(u"declined.kxd"_s);
    Window w;
    QCOMPARE(OpenAndWait(*w.frame, path), CMainFrame::OpenResult::Opened);
    w.frame->Document().SetModifiedFlag(true);
    BackgroundUpdateWatcher *watcher = w.frame->BackgroundUpdates();
    watcher->DocumentStateChanged();
    QVERIFY(watcher->HoldsEditLock());

    ModalDriver driver;
    driver.Then(Answer(QMessageBox::No));
    QSignalSpy finished(watcher, &BackgroundUpdateWatcher::UpdateFinished);
    QVERIFY(watcher->RunUpdateNow());
    QVERIFY(finished.wait(60 * 1000));
    QTRY_VERIFY(driver.Done());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(w.frame->Document().m_map.FindUser(u"Петя"_s), -1);
    QVERIFY(!QFile::exists(BackgroundUpdates::PendingPath(path)));
    // Several looks later nothing more is asked.
    QTest::qWait(2500);
    watcher->CheckForNewMap();
    QCOMPARE(driver.seen.size(), 1);
}

void TestBackgroundUpdates::settingRowKeepsTheFile()
{
    const QString path = makeDocument(u"setting.kxd"_s);
    const QByteArray before = ReadFile(path);
    Window w;
    QCOMPARE(OpenAndWait(*w.frame, path), CMainFrame::OpenResult::Opened);
    QCOMPARE(w.frame->BackgroundUpdates()->AutoIntervalMs(), 0);

    ModalDriver driver;
    // The settings: a double-click on the new row...
    driver.Then([](QWidget *dialog) {
        auto *list = dialog->findChild<QTreeWidget *>(u"list"_s);
        const QList<QTreeWidgetItem *> rows = list->findItems(AutoUpdateParamName(), Qt::MatchExactly, 0);
        if (rows.size() != 1 || rows[0]->text(1) != u"0"_s)
            return; // left to the driver's force: the test fails on `stuck`
        const QRect rect = list->visualItemRect(rows[0]);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    });
    // ...the number editor: 6 hours...
    driver.Then([](QWidget *editor) {
        auto *edit = editor->findChild<QLineEdit *>(u"numberEdit"_s);
        edit->selectAll();
        QTest::keyClicks(edit, u"6"_s);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // ...and OK.
    driver.Then([](QWidget *dialog) {
        auto *list = dialog->findChild<QTreeWidget *>(u"list"_s);
        const QList<QTreeWidgetItem *> rows = list->findItems(AutoUpdateParamName(), Qt::MatchExactly, 0);
        if (rows.size() == 1 && rows[0]->text(1) == u"6"_s)
            static_cast<QDialog *>(dialog)->accept();
    });
    w.frame->Action(Cmd::Settings)->trigger();
    QTRY_VERIFY(driver.Done());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(driver.stuck, 0);
    QCOMPARE(AutoUpdateHours(path), 6);
    QCOMPARE(w.frame->BackgroundUpdates()->AutoIntervalMs(), 6 * 3600 * 1000);

    // The document itself knows nothing of it: saved, it is the same file.
    QVERIFY(w.frame->OnFileSave());
    QCOMPARE(ReadFile(path), before);
    // Another document has its own setting.
    QCOMPARE(AutoUpdateHours(makeDocument(u"other.kxd"_s)), 0);
}

QTEST_MAIN(TestBackgroundUpdates)
#include "test_backgroundupdates.moc"
