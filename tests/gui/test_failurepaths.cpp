// Failure paths of the window with the real message boxes: each box can be
// answered, and the window takes input and closes afterwards.
#include "guifixture.h"
#include "archivefixture.h"
#include "httpfixture.h"
#include "modaldriver.h"

#include "document/tempfolder.h"
#include "gui/map/mapdocks.h"
#include "history/store/historystore.h"
#include "gui/online/downloadprogress.h"
#include "list/contextmenu.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>

namespace {

// A port on which nothing listens.
quint16 ClosedPort()
{
    QTcpServer probe;
    // Without a port argument the system picks a free one. The probe closes when it goes out of
    // scope on return, so a later connection to the returned number finds no listener.
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The main window with the real dialogs and the fixture map loaded.
struct RealWindow
{
    // Declared before the frame, so it is destroyed after it: the folder with map.csv outlives the
    // window.
    QTemporaryDir dir;
    std::unique_ptr<CMainFrame> frame;

    RealWindow()
    {
        frame = std::make_unique<CMainFrame>(nullptr);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        if (!QTest::qWaitForWindowActive(frame.get()))
            qWarning("window not active");
        const QString csv = dir.filePath(u"map.csv"_s);
        QFile f(csv);
        // qFatal rather than QVERIFY: QVERIFY would only return from this constructor, and the
        // test body would go on with a window that has no map.
        if (!f.open(QIODevice::WriteOnly) || f.write(FixtureCsv()) < 0)
            qFatal("cannot write fixture");
        // Closed before the load, so the buffered bytes are on disk when the document opens the
        // file by name.
        f.close();
        if (!frame->Document().LoadMapFromCsvFile(csv))
            qFatal("cannot load fixture");
        // The tests start from an unmodified document; updateFailureGivesItsReason checks that a
        // failed update leaves it so.
        frame->Document().SetModifiedFlag(false);
        frame->Action(Cmd::ViewRefresh)->trigger();
    }

    // F2 opens the export dialog, Esc closes it: the window takes input.
    // (The window manager hands the focus back once a box has gone; the
    // offscreen platform has none.)
    bool TakesInput()
    {
        QApplication::setActiveWindow(frame.get());
        ModalDriver driver;
        // The answer is queued before the key press because the result is read straight after
        // keyClick, without waiting: the dialog has to open and close within that call.
        driver.Then(ModalDriver::Press(Qt::Key_Escape));
        frame->ListView()->setFocus();
        QTest::keyClick(frame->ListView(), Qt::Key_F2);
        // Entries in seen begin with the dialog's class name. Exactly one entry, and that of the
        // export dialog, means no other box came up in its place or after it.
        return driver.stuck == 0 && driver.seen.size() == 1 && driver.seen[0].startsWith(u"CDlgExport"_s);
    }
};

// Right-clicks the first player's row and chooses a context-menu item.
void ContextCommand(RealWindow &w, const QString &item)
{
    // Set before the event is sent: a menu that runs its own event loop keeps sendEvent from
    // returning, and the timer then fires inside that loop. A failed QVERIFY in here leaves only
    // the lambda, though the test is still marked as failed.
    QTimer::singleShot(0, qApp, [item] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // Matching by the beginning of the text lets an item carry something after its name.
        // Return then triggers whichever action was made active.
        for (QAction *a : menu->actions())
            if (a->text().startsWith(item))
                menu->setActiveAction(a);
        QVERIFY(menu->activeAction());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QWidget *viewport = w.frame->ListView()->viewport();
    // visualRect is in viewport coordinates, so the event goes to the viewport, with the same
    // point mapped to the screen as its global position.
    const QPoint at = w.frame->ListView()->visualRect(w.frame->ListModel()->index(0, 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
}

} // namespace

// Each test builds its own RealWindow, queues its answers in a ModalDriver and only then gives the
// command, since a modal dialog may hold up the call that opens it. It ends by checking that the
// window still takes input and closes. Expected texts are compared in full where they are fixed.
class TestFailurePaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // These names decide where a default-constructed QSettings keeps its data, so the clear()
        // in init() empties the storage of this test and not that of another program.
        QCoreApplication::setOrganizationName(u"KestrixTest"_s);
        QCoreApplication::setApplicationName(u"test_failurepaths"_s);
    }
    // Runs before every test function and every data row, so no row sees settings left by the one
    // before it.
    void init() { QSettings().clear(); }

    void onlineFailureLeavesWindowUsable_data();
    void onlineFailureLeavesWindowUsable();
    void updateFailureGivesItsReason_data();
    void updateFailureGivesItsReason();
    void progressDialogBlocksOnlyTheWindow();
    void unopenedFileOrPageIsNamed_data();
    void unopenedFileOrPageIsNamed();
    void historyIsNeverSavedOver_data();
    void historyIsNeverSavedOver();
};

void TestFailurePaths::onlineFailureLeavesWindowUsable_data()
{
    QTest::addColumn<bool>("chart");
    QTest::addColumn<QString>("url"); // "%1" = the local server
    QTest::addColumn<QString>("message");
    QTest::newRow("empty update URL") << false << QString() << u"Поле URL для обновления не заполнено в настройках!"_s;
    // The closed port is filled in here already, so the row holds no "%1" when the test later puts
    // in the server's address; the 404 row still does.
    QTest::newRow("chart, closed port") << true << u"http://127.0.0.1:%1/c?<user>"_s.arg(ClosedPort())
                                        << u"Обновление по URL недоступно"_s;
    QTest::newRow("chart, 404") << true << u"%1/missing?<user>"_s << u"Обновление по URL недоступно"_s;
    QTest::newRow("map, closed port") << false << u"http://127.0.0.1:%1/map.gz"_s.arg(ClosedPort())
                                      << u"Обновление по URL недоступно"_s;
}

void TestFailurePaths::onlineFailureLeavesWindowUsable()
{
    QFETCH(bool, chart);
    QFETCH(QString, url);
    QFETCH(QString, message);
    LocalHttpServer server;
    QVERIFY(server.Start());
    server.Serve("/missing", "<html>Not Found</html>", 404);
    url.replace(u"%1"_s, server.Url(QString()));

    RealWindow w;
    CKestrixDoc &doc = w.frame->Document();
    (chart ? doc.m_strChartUrl : doc.m_strUpdateUrl) = url;
    {
        // The inner block ends this driver before TakesInput() makes its own, so the two never
        // wait for dialogs at the same time.
        ModalDriver driver;
        // Key_Enter is the keypad key; the other tests answer their message boxes with Key_Return.
        driver.Then(ModalDriver::Press(Qt::Key_Enter));
        if (chart)
            ContextCommand(w, u"Обновить график игрока"_s);
        else
            w.frame->Action(Cmd::MapFromUrl)->trigger();
        QTRY_VERIFY(driver.Done());
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(driver.stuck, 0);
        // Comparing the whole list also rules out a second box after the first.
        QCOMPARE(driver.seen, QStringList{u"QMessageBox: "_s + message});
    }
    QVERIFY(w.TakesInput());
    QVERIFY(w.frame->close());
}

void TestFailurePaths::updateFailureGivesItsReason_data()
{
    QTest::addColumn<QString>("url"); // "%1" = the local server
    QTest::addColumn<QString>("reason");
    QTest::newRow("server error") << u"%1/error"_s << u"HTTP status 500 Internal Server Error"_s;
    QTest::newRow("connection refused") << u"http://127.0.0.1:%1/map.gz"_s.arg(ClosedPort())
                                        << u"Connection refused"_s;
    QTest::newRow("not a map") << u"%1/picture"_s
                               << u"Cannot read map.csv: it is a PNG picture, not a map export"_s;
}

void TestFailurePaths::updateFailureGivesItsReason()
{
    // The box keeps the text the user knows; the reason is in its details
    // and stays in the status bar.
    QFETCH(QString, url);
    QFETCH(QString, reason);
    LocalHttpServer server;
    QVERIFY(server.Start());
    // The body is a proper packed map, so nothing but the status 500 can make this update fail.
    server.Serve("/error", GzipWithName(FixtureCsv(), "map.csv"), 500);
    // The length is given because the data holds zero bytes, at which a plain C string would end:
    // 8 bytes of PNG signature, 4 of chunk length and 4 of "IHDR" make 16. The packed name map.csv
    // is the one the expected reason mentions.
    server.Serve("/picture", GzipWithName(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "map.csv"));
    url.replace(u"%1"_s, server.Url(QString()));

    RealWindow w;
    w.frame->Document().m_strUpdateUrl = url;
    // Compared after the failure: the map that was loaded must still be there.
    const int rows = w.frame->ListModel()->rowCount();
    QString details;
    QString statusWhileShown;
    {
        ModalDriver driver;
        // The details and the status text are taken while the box is up, because the box may be
        // gone once it is answered. The status bar is read again afterwards, as the reason has to
        // outlast the box.
        driver.Then([&](QWidget *box) {
            details = static_cast<QMessageBox *>(box)->detailedText();
            statusWhileShown = w.frame->statusBar()->currentMessage();
            ModalDriver::Press(Qt::Key_Return)(box);
        });
        w.frame->Action(Cmd::MapFromUrl)->trigger();
        QTRY_VERIFY(driver.Done());
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(driver.stuck, 0);
        QCOMPARE(driver.seen, QStringList{u"QMessageBox: Обновление по URL недоступно"_s});
    }
    QCOMPARE(details, reason);
    QCOMPARE(statusWhileShown, u"Обновление по URL недоступно: "_s + reason);
    QCOMPARE(w.frame->statusBar()->currentMessage(), u"Обновление по URL недоступно: "_s + reason);
    QCOMPARE(w.frame->ListModel()->rowCount(), rows);
    QVERIFY(!w.frame->Document().IsModified());
    QVERIFY(w.TakesInput());
    QVERIFY(w.frame->close());
}

void TestFailurePaths::progressDialogBlocksOnlyTheWindow()
{
    // While the server keeps silent the progress dialog is the modal window:
    // the main window is blocked, and Cancel ends it without a message.
    LocalHttpServer server;
    QVERIFY(server.Start());
    server.SetRoute("/slow", LocalHttpServer::Route{200, {}, {}, LocalHttpServer::Mode::Silent});
    RealWindow w;
    w.frame->Document().m_strUpdateUrl = server.Url(u"/slow"_s);
    // The click goes to the native window handle and not to the menu bar widget, so it passes
    // through Qt's check for windows blocked by a modal one. The item's centre is therefore mapped
    // from the menu bar to the frame.
    auto clickMenuBar = [&] {
        QMenuBar *bar = w.frame->menuBar();
        const QPoint at = bar->mapTo(w.frame.get(), bar->actionGeometry(bar->actions().constFirst()).center());
        QTest::mouseClick(w.frame->windowHandle(), Qt::LeftButton, {}, at);
    };
    ModalDriver driver;
    // With this off, the progress dialog itself is handed to the step queued below.
    driver.skipProgress = false;
    bool blocked = false;
    driver.Then([&](QWidget *modal) {
        QVERIFY(qobject_cast<QProgressDialog *>(modal));
        clickMenuBar(); // as the window system delivers it
        blocked = QApplication::activePopupWidget() == nullptr;
        // Should a menu open after all, it is closed so that the dialog can still be cancelled;
        // the test then fails on the blocked flag instead of waiting for the silent server.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        modal->findChild<QPushButton *>()->click();
    });
    w.frame->Action(Cmd::MapFromUrl)->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(driver.stuck, 0);
    QVERIFY(blocked);
    QCOMPARE(driver.seen.size(), 1); // no message after Cancel
    QVERIFY(w.TakesInput());
    clickMenuBar(); // the same click now opens the menu
    // This also shows that the click does hit a menu, so the earlier one was blocked and did not
    // simply miss.
    QVERIFY(QApplication::activePopupWidget());
    QApplication::activePopupWidget()->close();
    QVERIFY(w.frame->close());
}

void TestFailurePaths::unopenedFileOrPageIsNamed_data()
{
    QTest::addColumn<bool>("report");
    QTest::newRow("report file") << true;
    QTest::newRow("player page") << false;
}

void TestFailurePaths::unopenedFileOrPageIsNamed()
{
    // The offscreen platform has no desktop to open anything with.
    QFETCH(bool, report);
    RealWindow w;
    CKestrixDoc &doc = w.frame->Document();
    doc.m_strPlayerPageUrl = u"https://game.example/player?name=<user>"_s;
    // The page address is built from the name in row 0, column 1, the same cell that
    // ContextCommand right-clicks.
    const QString expected = report ? QDir::toNativeSeparators(GetTempFolder(doc) + u"KestrixTemp.htm"_s)
                                    : PlayerPageUrl(doc.m_strPlayerPageUrl, w.frame->ListModel()->index(0, 1).data().toString());
    // Emptied first, so the text found at the end can only have come from the copy button.
    QGuiApplication::clipboard()->clear();
    ModalDriver driver;
    if (report) // "Сгенерировать" in the export dialog, which stays open
        driver.Then([](QWidget *dlg) {
            for (QPushButton *b : dlg->findChildren<QPushButton *>())
                if (b->text() == u"Сгенерировать"_s)
                    b->click();
        });
    // This step serves both rows: the box that names what could not be opened has a copy button in
    // either case.
    driver.Then([](QWidget *box) {
        for (QPushButton *b : box->findChildren<QPushButton *>())
            if (b->text().startsWith(u"Копировать"_s))
                b->click();
    });
    if (report) {
        // The export dialog is still open once the box has gone, so it needs an answer of its own.
        driver.Then(ModalDriver::Press(Qt::Key_Escape));
        w.frame->ListView()->setFocus();
        QTest::keyClick(w.frame->ListView(), Qt::Key_F2);
    } else {
        ContextCommand(w, u"Открыть страницу игрока"_s);
    }
    QTRY_VERIFY(driver.Done());
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(driver.stuck, 0);
    // For the report the export dialog comes first and the box is entry 1; for the page the box is
    // entry 0. value() gives an empty string if the list is too short, and the next check then
    // fails with a message.
    const QString box = driver.seen.value(report ? 1 : 0);
    QVERIFY2(box.startsWith(u"QMessageBox: "_s) && box.contains(expected), qPrintable(box));
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    QVERIFY(w.TakesInput());
    QVERIFY(w.frame->close());
}

void TestFailurePaths::historyIsNeverSavedOver_data()
{
    QTest::addColumn<int>("command"); // 0 "Сохранить как...", 1 the table export, 2 the map picture
    QTest::addColumn<QString>("target"); // the history's file, or a suffix of it, or "link"
    QTest::newRow("save as, the history") << 0 << QString();
    QTest::newRow("save as, a link to the history") << 0 << u"link"_s;
    QTest::newRow("table export, the history") << 1 << QString();
    QTest::newRow("table export, its journal (not there)") << 1 << u"-journal"_s;
    QTest::newRow("picture, its lock file") << 2 << u"-lock"_s;
}

void TestFailurePaths::historyIsNeverSavedOver()
{
    // A name of the history's picked in a save dialog: the window says why
    // not and asks again; nothing is written there, nothing set aside.
    QFETCH(int, command);
    QFETCH(QString, target);
    QTemporaryDir folder;
    const QString history = folder.filePath(u"history.sqlite"_s);
    {
        // Records one snapshot, the only one that may be found in the history at the end.
        CQVMap map;
        QVERIFY(map.ImportCsvBytes(FixtureCsv()));
        QString message;
        QVERIFY2(RecordInHistory(history, WorldChoice::Named(u"w"_s), OleDateTime::FromFields(2024, 1, 2, 3, 4, 5),
                                 map, &message),
                 qPrintable(message));
    }
    const QByteArray old = qgetenv("KESTRIX_HISTORY");
    // Set before the window is built, so that the window works with this history.
    qputenv("KESTRIX_HISTORY", QFile::encodeName(history));
    // A missing file reads as "<missing>", so one that is absent before and after compares equal,
    // while one that appears or vanishes shows up as a difference.
    auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    const QByteArray historyBytes = bytes(history);
    const QByteArray lockBytes = bytes(history + u"-lock"_s);
    QString path = history + target;
    QTemporaryDir other;
    if (target == u"link") {
        // The link has an unrelated name in another folder, so comparing the path as typed would
        // not reveal that it leads to the history.
        path = other.filePath(u"doc.kxd"_s);
        QVERIFY(QFile::link(history, path));
    }
    const bool exists = QFileInfo::exists(path);

    RealWindow w;
    // Set on purpose: a save that went through by mistake could clear the flag, and the check
    // further down expects it still set.
    w.frame->Document().SetModifiedFlag(true);
    QString said;
    {
        ModalDriver driver;
        driver.Then([path](QWidget *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            QVERIFY(files);
            // Typed into the name field, as a user would.
            auto *name = files->findChild<QLineEdit *>(u"fileNameEdit"_s);
            QVERIFY(name);
            name->setText(path);
            // Makes sure the dialog took the name exactly as typed, with no suffix added;
            // otherwise the test would be about another file.
            QCOMPARE(files->selectedFiles(), QStringList{path});
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs, including its question about replacing a
            // file.
            static_cast<QDialog *>(files)->accept(); // as the Save button does
        });
        if (exists) { // the dialog's own question
            driver.Then([](QWidget *box) {
                auto *question = qobject_cast<QMessageBox *>(box);
                QVERIFY2(question, box->metaObject()->className());
                question->button(QMessageBox::Yes)->click();
            });
        }
        driver.Then([&said](QWidget *box) {
            auto *message = qobject_cast<QMessageBox *>(box);
            QVERIFY2(message, box->metaObject()->className());
            said = message->text();
            ModalDriver::Press(Qt::Key_Return)(box);
        });
        driver.Then(ModalDriver::Press(Qt::Key_Escape)); // the dialog again: cancelled
        if (command == 0)
            w.frame->Action(Cmd::FileSaveAs)->trigger();
        else if (command == 1)
            w.frame->Action(Cmd::FileExportTable)->trigger();
        else
            w.frame->MapDocks()->SavePicture();
        QTRY_VERIFY2(driver.Done(), qPrintable(driver.seen.join(u'|')));
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(driver.stuck, 0);
        // For an existing target: save dialog, replace question, refusal, save dialog again, which
        // makes 4. The "-journal" row names a file that is not there, so the question drops out
        // and 3 remain.
        QCOMPARE(driver.seen.size(), exists ? 4 : 3);
        QVERIFY2(driver.seen.constLast().startsWith(u"QFileDialog"_s), qPrintable(driver.seen.join(u'|')));
    }
    // The refusal gives the path of the history itself, even when the name picked was the link.
    QVERIFY2(said.contains(u"принадлежит истории карт"_s) && said.contains(history), qPrintable(said));
    QVERIFY(w.frame->Document().GetPathName().isEmpty());
    QVERIFY(w.frame->Document().IsModified());
    QVERIFY(w.TakesInput());
    w.frame->Document().SetModifiedFlag(false);
    QVERIFY(w.frame->close());
    w.frame.reset(); // the history's helper ends with the window

    QCOMPARE(bytes(history), historyBytes);
    QCOMPARE(bytes(history + u"-lock"_s), lockBytes);
    const QStringList entries =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Neither a scratch file nor a history set aside as damaged may be left in the folder.
    QVERIFY2(entries.filter(u"kestrix-"_s).isEmpty() && entries.filter(u"damaged"_s).isEmpty(),
             qPrintable(entries.join(u' ')));
    HistoryStore store;
    QString error;
    // Opened only after the bytes were compared, so that opening the store cannot influence that
    // comparison.
    QVERIFY2(store.Open(history, &error), qPrintable(error));
    std::vector<SnapshotInfo> snapshots;
    QVERIFY(store.Snapshots(QString(), snapshots, &error));
    QCOMPARE(snapshots.size(), size_t(1));
    qputenv("KESTRIX_HISTORY", old);
}

QTEST_MAIN(TestFailurePaths)
#include "test_failurepaths.moc"
