// New, open, save, recent files, drops and the save prompt, with every
// dialog pre-answered.
#include "guifixture.h"

#include "gui/mainstatusbar.h"

#include "document/docfile.h"

#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include "gui/aboutdlg.h"

// Each test queues its answers on the window's prompt before it triggers a command, so no real
// dialog blocks the run. Afterwards it checks the caption, the path, the modified flag and the
// recent files, which must change together on success and stay together on failure. Files that
// have to outlive their window need auto-removal switched off and are deleted by the test.
class TestDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The application name differs from that of the comfort tests, so the two programs have
        // separate settings and one cannot clear the other's while both run.
        QCoreApplication::setOrganizationName(u"KestrixTest"_s);
        QCoreApplication::setApplicationName(u"test_documents"_s);
    }
    // The recent files and the window geometry are kept in the settings, so each test and each
    // data row must start with an empty store.
    void init() { QSettings().clear(); }

    void saveUntitledAsksForName();
    void saveFailureKeepsDocument();
    void openRestoresEverything();
    void failedOpenKeepsDocument_data();
    void failedOpenKeepsDocument();
    void savePrompt_data();
    void savePrompt();
    void recentFiles();
    void recentFileThatFailsLeavesList();
    void closeAsksToSave();
    void dropOpensDocument();
    void aboutBox();
    void csvOpensAsNewDocument_data();
    void csvOpensAsNewDocument();
    void csvOpenAsksToSaveAndKeepsOnFailure();
    void captionAndStatusBar();
};

namespace {

// The filters expected when saving. Opening offers a CSV entry as well, so its test spells out a
// list of its own.
const QStringList kFilters{u"Kestrix Files (*.kxd)"_s, u"All Files (*.*)"_s};

// A document file written by the program itself, with a map and a preset.
QString MakeDocument(Window &w, const QString &name)
{
    // The steps depend on each other: the map gives the document content, the preset is added
    // under the queued name, and the save then writes both. Afterwards the window holds the saved
    // document under the returned path, with that path at the top of its recent files.
    w.LoadMap();
    w.prompt.textAnswers.enqueue({true, u"Набор"_s});
    QTest::mouseClick(w.Bar()->PresetAddButton(), Qt::LeftButton);
    const QString path = w.dir.filePath(name);
    w.prompt.saveFileNames.enqueue(path);
    w.frame->Action(Cmd::FileSaveAs)->trigger();
    return path;
}

} // namespace

void TestDocuments::saveUntitledAsksForName()
{
    Window w;
    w.LoadMap();
    QVERIFY(w.frame->Document().IsModified());
    const QString path = w.dir.filePath(u"first.kxd"_s);
    w.prompt.saveFileNames.enqueue(path);
    // An untitled document has no file to write to, so Ctrl+S has to ask for a name, just as
    // saving under a new name does.
    Window::Press(w.List(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.prompt.saveSuggestions, QStringList{u"Untitled.kxd"_s});
    QCOMPARE(w.prompt.saveFilters.value(0), kFilters);
    QVERIFY(QFile::exists(path));
    QCOMPARE(w.Caption(), u"first.kxd - Kestrix"_s);
    QVERIFY(!w.frame->Document().IsModified());

    // Saving again goes to the same file without a dialog.
    w.frame->Document().SetModifiedFlag(true);
    // Pressed in the text filter this time, so the shortcut must also work while an edit field has
    // the focus. The number of suggestions stays at 1, which shows that no dialog was opened.
    Window::Press(w.Bar()->TextEdit(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.prompt.saveSuggestions.size(), 1);
    QVERIFY(!w.frame->Document().IsModified());

    // "Сохранить как..." offers the current path.
    w.prompt.saveFileNames.enqueue(QString()); // cancelled
    w.frame->Action(Cmd::FileSaveAs)->trigger();
    QCOMPARE(w.prompt.saveSuggestions.value(1), path);
    QVERIFY(w.prompt.unexpected.isEmpty());
}

void TestDocuments::saveFailureKeepsDocument()
{
    Window w;
    const QString good = MakeDocument(w, u"good.kxd"_s);
    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The bytes of the good file are kept in memory, to be compared after a save that could not
    // replace it.
    const QByteArray before = f.readAll();
    f.close();

    // A folder that does not exist: the message, and nothing changes.
    w.frame->Document().SetModifiedFlag(true);
    w.prompt.saveFileNames.enqueue(w.dir.filePath(u"no/such/folder/x.kxd"_s));
    w.frame->Action(Cmd::FileSaveAs)->trigger();
    QCOMPARE(w.prompt.messages.size(), 1);
    // Caption, path and modified flag may move to the new name only after the file has been
    // written, so all three must still describe good.kxd here.
    QCOMPARE(w.Caption(), u"good.kxd - Kestrix"_s);
    QVERIFY(w.frame->Document().IsModified());
    QCOMPARE(w.frame->Document().GetPathName(), good);

    // A file in the way of the save: the old file stays whole.
    QFile::setPermissions(w.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    Window::Press(w.List(), Qt::Key_S, Qt::ControlModifier);
    // Given back before any check, because a failing check leaves the function at once and the
    // temporary directory could then not be deleted.
    QFile::setPermissions(w.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (w.prompt.messages.size() == 2) { // not when the tests run as root
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY(w.frame->Document().IsModified());
    }
}

void TestDocuments::openRestoresEverything()
{
    QString path;
    {
        Window w;
        path = MakeDocument(w, u"full.kxd"_s);
        // The second window needs the file after this one and its temporary directory object are
        // gone. The test removes the directory itself at the end.
        w.dir.setAutoRemove(false);
    }
    Window w;
    w.prompt.openFileNames.enqueue(path);
    Window::Press(w.List(), Qt::Key_O, Qt::ControlModifier);
    // Loading goes on after the command returns, so the document may be looked at only after this
    // wait.
    WaitForLoad(*w.frame);
    QCOMPARE(w.prompt.openFilters.value(0),
             (QStringList{u"Kestrix Files (*.kxd)"_s, u"CSV map export (*.csv)"_s, u"All Files (*.*)"_s}));
    QCOMPARE(w.prompt.openSuffixes.value(0), u"kxd"_s);
    QCOMPARE(w.Caption(), u"full.kxd - Kestrix"_s);
    QVERIFY(!w.frame->Document().IsModified());
    QCOMPARE(w.Column(1).size(), 8);
    QCOMPARE(w.Column(1).value(0), u"Вася"_s);
    // The box holds one fixed entry at index 0 and the saved preset after it. Opening a document
    // brings the preset back but does not select it.
    QCOMPARE(w.Bar()->PresetBox()->count(), 2);
    QCOMPARE(w.Bar()->PresetBox()->itemText(1), u"Набор"_s);
    QCOMPARE(w.Bar()->PresetBox()->currentIndex(), 0);

    // What the command line does: the caption begins with the file's name.
    Window other;
    QCOMPARE(OpenAndWait(*other.frame, path), CMainFrame::OpenResult::Opened);
    QVERIFY(other.Caption().startsWith(u"full.kxd"_s));
    QDir(QFileInfo(path).path()).removeRecursively();
}

void TestDocuments::failedOpenKeepsDocument_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QByteArray v6(4, '\0');
    // The version is stored in the first four bytes, lowest byte first, so 6, 0, 0, 0 reads as
    // version 6, one above the newest that is accepted.
    v6[0] = 6;
    QTest::newRow("newer version") << v6 << u"Ошибка загрузки файла: версия файла 6, текущая версия 5!"_s;
    QByteArray truncated(4, '\0');
    // Version 5 is accepted, which takes the reader past the version check to the text that breaks
    // off. The whole file is 5, 0, 0, 0, 3 and "x".
    truncated[0] = 5;
    truncated.append(char(3)); // a text of 3 bytes with 1 following
    truncated.append('x');
    QTest::newRow("truncated") << truncated << u"Unexpected file format."_s;
}

void TestDocuments::failedOpenKeepsDocument()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    Window w;
    const QString good = MakeDocument(w, u"kept.kxd"_s);
    Window::Choose(w.Bar()->ModeBox(), 1);
    // Clears the flag so that opening the bad file does not ask about saving first. No answer for
    // that question is queued.
    w.frame->Document().SetModifiedFlag(false);
    const QStringList rows = w.Column(1);

    w.prompt.openFileNames.enqueue(w.WriteFile(u"bad.kxd"_s, bytes));
    w.frame->Action(Cmd::FileOpen)->trigger();
    WaitForLoad(*w.frame);
    QCOMPARE(w.prompt.messages, QStringList{message});
    QCOMPARE(w.Caption(), u"kept.kxd - Kestrix"_s);
    QCOMPARE(w.frame->Document().GetPathName(), good);
    // The window was showing alliances when the open failed, so equal rows mean that the chosen
    // mode survived as well as the data.
    QCOMPARE(w.Column(1), rows);
    QCOMPARE(w.frame->Document().m_map.m_vecUsers.size(), size_t(8));
    // The bad file must not enter the recent list; only the document saved earlier is there.
    QCOMPARE(w.frame->RecentFiles().Files(), QStringList{good});
}

void TestDocuments::savePrompt_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("savePath"); // the save dialog's answer after Yes
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<bool>("saved");
    QTest::newRow("cancel") << int(IPrompt::SaveAnswer::Cancel) << QString() << false << false;
    QTest::newRow("no") << int(IPrompt::SaveAnswer::No) << QString() << true << false;
    QTest::newRow("yes") << int(IPrompt::SaveAnswer::Yes) << u"saved.kxd"_s << true << true;
    // Agreeing to save and then cancelling the file dialog must count as a cancel. Going on would
    // throw away the changes the user wanted to keep.
    QTest::newRow("yes, save dialog cancelled") << int(IPrompt::SaveAnswer::Yes) << QString() << false
                                                << false;
}

void TestDocuments::savePrompt()
{
    QFETCH(int, answer);
    QFETCH(QString, savePath);
    QFETCH(bool, replaced);
    QFETCH(bool, saved);
    Window w;
    w.LoadMap();
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer(answer));
    // Only the answer Yes leads on to a file dialog, so a name is queued for that case alone. An
    // empty name cancels that dialog.
    if (IPrompt::SaveAnswer(answer) == IPrompt::SaveAnswer::Yes)
        w.prompt.saveFileNames.enqueue(savePath.isEmpty() ? QString() : w.dir.filePath(savePath));
    Window::Press(w.List(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(w.prompt.saveQuestions, QStringList{u"Untitled"_s});
    // A replaced document has no rows, while a kept one still shows the fixture's 8 players.
    QCOMPARE(w.Model()->rowCount(), replaced ? 0 : 8);
    QCOMPARE(w.frame->Document().IsModified(), !replaced);
    QCOMPARE(w.Caption(), replaced ? u"Untitled - Kestrix"_s : u"Untitled* - Kestrix"_s);
    QCOMPARE(QFile::exists(w.dir.filePath(u"saved.kxd"_s)), saved);
    QVERIFY(w.prompt.unexpected.isEmpty());

    // Not modified: no question.
    Window::Press(w.List(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(w.prompt.saveQuestions.size(), replaced ? 1 : 2);
}

void TestDocuments::recentFiles()
{
    QStringList paths;
    {
        Window w;
        w.LoadMap();
        // Five saves go into a list of four. After doc5 it reads 5, 4, 3, 2, with doc1 dropped.
        // Saving doc3 again moves it to the front without a duplicate: 3, 5, 4, 2.
        for (int i = 1; i <= 5; ++i) {
            paths << w.dir.filePath(u"doc%1.kxd"_s.arg(i));
            w.prompt.saveFileNames.enqueue(paths.last());
            w.frame->Action(Cmd::FileSaveAs)->trigger();
        }
        // Saving an older name again moves it to the top.
        w.prompt.saveFileNames.enqueue(paths[2]);
        w.frame->Action(Cmd::FileSaveAs)->trigger();
        const QStringList expected{paths[2], paths[4], paths[3], paths[1]};
        QCOMPARE(w.frame->RecentFiles().Files(), expected);
        w.dir.setAutoRemove(false);
    }
    // The next start shows the same list in the menu, newest first.
    Window w;
    const QStringList expected{paths[2], paths[4], paths[3], paths[1]};
    QCOMPARE(w.frame->RecentFiles().Files(), expected);
    for (int i = 0; i < 4; ++i) {
        // The menu entries have consecutive ids from FileMru1, so entry i shows the file at
        // position i. Each text starts with its number as the mnemonic, counted from 1.
        QAction *entry = w.frame->Action(Cmd::FileMru1 + i);
        QVERIFY(entry->isVisible());
        QVERIFY(entry->text().startsWith(u"&%1 "_s.arg(i + 1)));
        QVERIFY(entry->text().endsWith(QFileInfo(expected[i]).fileName()));
    }
    // Choosing one opens it.
    w.frame->Action(Cmd::FileMru1 + 2)->trigger();
    WaitForLoad(*w.frame);
    QCOMPARE(w.Caption(), u"doc4.kxd - Kestrix"_s);
    QCOMPARE(w.frame->RecentFiles().Files().value(0), paths[3]);
    QCOMPARE(w.Model()->rowCount(), 8);
    QDir(QFileInfo(paths[0]).path()).removeRecursively();
}

void TestDocuments::recentFileThatFailsLeavesList()
{
    Window w;
    const QString path = MakeDocument(w, u"gone.kxd"_s);
    // The file is deleted after it entered the list. The document was just saved, so choosing the
    // entry goes straight to loading without a save question.
    QVERIFY(QFile::remove(path));
    QVERIFY(w.frame->Action(Cmd::FileMru1)->isVisible());
    w.frame->Action(Cmd::FileMru1)->trigger();
    WaitForLoad(*w.frame);
    QCOMPARE(w.prompt.messages.size(), 1);
    // An entry that can no longer be opened is taken out of the list, and its menu item is hidden
    // with it.
    QVERIFY(w.frame->RecentFiles().Files().isEmpty());
    QVERIFY(!w.frame->Action(Cmd::FileMru1)->isVisible());
    QCOMPARE(w.Model()->rowCount(), 8); // the document stays
}

void TestDocuments::closeAsksToSave()
{
    Window w;
    w.LoadMap();
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::Cancel);
    // close() returns false when the window refuses the close event, which is what Cancel has to
    // lead to.
    QVERIFY(!w.frame->close());
    QVERIFY(w.frame->isVisible());
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::No);
    // The exit command must take the same way as closing the window, with its own question. That
    // makes two in all.
    w.frame->Action(Cmd::AppExit)->trigger();
    QVERIFY(!w.frame->isVisible());
    QCOMPARE(w.prompt.saveQuestions.size(), 2);
    // The size of the window is kept for the next start.
    QVERIFY(!QSettings().value(u"MainFrame/Geometry"_s).toByteArray().isEmpty());
}

void TestDocuments::dropOpensDocument()
{
    QString path;
    {
        Window w;
        path = MakeDocument(w, u"dropped.kxd"_s);
        w.dir.setAutoRemove(false);
    }
    Window w;
    w.LoadMap(); // modified: the drop asks first
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = w.frame->rect().center();
    // A drop is only delivered to a widget that accepted the drag before it, so the enter event is
    // sent and checked first. Both events go straight to the window, without a real drag.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w.frame.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    // The answer must be queued before the drop, since the question is asked while the drop is
    // being handled.
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::No);
    QCoreApplication::sendEvent(w.frame.get(), &drop);
    WaitForLoad(*w.frame);
    QCOMPARE(w.prompt.saveQuestions.size(), 1);
    QCOMPARE(w.Caption(), u"dropped.kxd - Kestrix"_s);
    QCOMPARE(w.Bar()->PresetBox()->count(), 2);
    QDir(QFileInfo(path).path()).removeRecursively();

    // Text is not a document.
    QMimeData text;
    text.setText(u"hello"_s);
    // The data holds text but no file address, so the window has to refuse the drag at its first
    // event.
    QDragEnterEvent enterText(at, Qt::CopyAction, &text, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w.frame.get(), &enterText);
    QVERIFY(!enterText.isAccepted());
}

void TestDocuments::aboutBox()
{
    Window w;
    QString version;
    QString caption;
    // The dialog blocks inside trigger(), so the timer has to be queued before it. It reads the
    // texts while the dialog is open and then accepts it. If no such dialog is active, both
    // strings stay empty and the comparisons fail.
    QTimer::singleShot(0, [&] {
        auto *about = qobject_cast<CAboutDlg *>(QApplication::activeModalWidget());
        if (!about)
            return;
        caption = about->windowTitle();
        version = about->findChild<QLabel *>(u"version"_s)->text();
        about->accept();
    });
    w.frame->Action(Cmd::AppAbout)->trigger();
    QCOMPARE(caption, u"О программе Kestrix"_s);
    QCOMPARE(version, u"Kestrix Версия 1.5.1 от 05.05.2008"_s);
}

// The main function needs only the class declaration, so the members defined further down still
// belong to the same test run.
QTEST_MAIN(TestDocuments)
#include "test_documents.moc"

namespace {

// Plays a whole drop of one local file, from the enter event to the end of loading. A caller whose
// document is modified has to queue the answer to the save question first.
void DropFile(Window &w, const QString &path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = w.frame->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w.frame.get(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w.frame.get(), &drop);
    WaitForLoad(*w.frame);
}

} // namespace

void TestDocuments::csvOpensAsNewDocument_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("open dialog") << u"open"_s;
    QTest::newRow("command line") << u"argument"_s;
    QTest::newRow("recent file") << u"recent"_s;
    QTest::newRow("drop") << u"drop"_s;
}

void TestDocuments::csvOpensAsNewDocument()
{
    QFETCH(QString, way);
    Window w;
    // The extension is in capitals, so each way of opening must recognise a CSV file whatever the
    // case of its letters.
    const QString csv = w.WriteFile(u"Map.CSV"_s, FixtureCsv());
    if (way == u"open"_s) {
        w.prompt.openFileNames.enqueue(csv);
        w.frame->Action(Cmd::FileOpen)->trigger();
        WaitForLoad(*w.frame);
    } else if (way == u"argument"_s) {
        QCOMPARE(OpenAndWait(*w.frame, csv), CMainFrame::OpenResult::Opened);
    } else if (way == u"recent"_s) {
        // The first opening only puts the file on the recent list. The import counts as unsaved,
        // so the new document after it needs the answer No, and the empty list proves that the 8
        // rows below come from the second load.
        OpenAndWait(*w.frame, csv);
        w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::No);
        w.frame->Action(Cmd::FileNew)->trigger();
        QCOMPARE(w.Model()->rowCount(), 0);
        w.frame->Action(Cmd::FileMru1)->trigger();
        WaitForLoad(*w.frame);
    } else {
        DropFile(w, csv);
    }
    QCOMPARE(w.Model()->rowCount(), 8);
    // An import has the data but no document file of its own: it stays untitled, carries the star
    // and has an empty path, so that a save cannot write over the CSV file.
    QCOMPARE(w.Caption(), u"Untitled* - Kestrix"_s);
    QVERIFY(w.frame->Document().GetPathName().isEmpty());
    QVERIFY(w.frame->Document().m_dtMapTime.IsValid());
    QCOMPARE(w.frame->RecentFiles().Files().value(0), csv);
    QVERIFY(w.prompt.messages.isEmpty());
    QVERIFY(w.prompt.unexpected.isEmpty());
}

void TestDocuments::csvOpenAsksToSaveAndKeepsOnFailure()
{
    Window w;
    const QString path = MakeDocument(w, u"kept.kxd"_s);
    // This address marks the document's settings. It must still be there after the cancelled and
    // the failed opening, and be gone after the successful one.
    w.frame->Document().m_strUpdateUrl = u"http://kept.example/"_s;
    // Makes every opening below ask about saving first. The document stays modified until one
    // succeeds, which accounts for the three questions counted at the end.
    w.frame->Document().SetModifiedFlag(true);
    const QString csv = w.WriteFile(u"other.csv"_s, "1;Solo;;2.2.2;[X];;10;1\n");

    // Cancel at the save prompt: nothing happens.
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::Cancel);
    QCOMPARE(OpenAndWait(*w.frame, csv), CMainFrame::OpenResult::Cancelled);
    QCOMPARE(w.frame->Document().GetPathName(), path);

    // A file that does not import: its message, the document stays whole.
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::No);
    // The answer No only permits the replacement. The old document may be dropped once the new
    // file has loaded, so a missing file leaves path, settings and rows as they were.
    QCOMPARE(OpenAndWait(*w.frame, w.dir.filePath(u"missing.csv"_s)), CMainFrame::OpenResult::Failed);
    QCOMPARE(w.prompt.messages.size(), 1);
    QVERIFY(w.prompt.messages[0].contains(u"missing.csv"_s));
    QCOMPARE(w.frame->Document().GetPathName(), path);
    QCOMPARE(w.frame->Document().m_strUpdateUrl, u"http://kept.example/"_s);
    QCOMPARE(w.Model()->rowCount(), 8);

    // No: a new document with the other map; the settings start over.
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::No);
    QCOMPARE(OpenAndWait(*w.frame, csv), CMainFrame::OpenResult::Opened);
    QCOMPARE(w.prompt.saveQuestions.size(), 3);
    QCOMPARE(w.Column(1), QStringList{u"Solo"_s});
    QVERIFY(w.frame->Document().GetPathName().isEmpty());
    // The import starts from a fresh document, so settings of the previous one must not carry over
    // along with the new map.
    QVERIFY(w.frame->Document().m_strUpdateUrl != u"http://kept.example/"_s);
    QVERIFY(w.prompt.unexpected.isEmpty());
}

void TestDocuments::captionAndStatusBar()
{
    Window w;
    QCOMPARE(w.Caption(), u"Untitled - Kestrix"_s);
    QCOMPARE(w.frame->MainStatusBar()->RowsText(), u"Строк: 0 из 0 игроков"_s);
    QCOMPARE(w.frame->MainStatusBar()->MapTimeText(), u"Карта не загружена"_s);
    w.LoadMap();
    QCOMPARE(w.Caption(), u"Untitled* - Kestrix"_s);
    QCOMPARE(w.frame->MainStatusBar()->RowsText(), u"Строк: 8 из 8 игроков"_s);
    QCOMPARE(w.frame->MainStatusBar()->MapTimeText(),
             u"Карта от "_s + w.frame->Document().m_dtMapTime.Format());
    w.Bar()->TextEdit()->setText(u"Bob"_s);
    // F5 applies the typed filter at once. The first number then counts the shown rows, 1, and the
    // second still counts all 8 players of the map.
    Window::Press(w.List(), Qt::Key_F5);
    QCOMPARE(w.frame->MainStatusBar()->RowsText(), u"Строк: 1 из 8 игроков"_s);
    Window::Choose(w.Bar()->ModeBox(), 1);
    QCOMPARE(w.frame->MainStatusBar()->RowsText(),
             u"Строк: %1 из %2 альянсов"_s.arg(w.Model()->rowCount()).arg(w.frame->Document().m_map.m_vecAlliances.size()));
    Window::Choose(w.Bar()->ModeBox(), 2);
    QCOMPARE(w.frame->MainStatusBar()->RowsText(), u"Строк: %1; сот на земле 1: 4"_s.arg(w.Model()->rowCount()));

    // Saved: the star goes; a group assignment brings it back.
    w.prompt.saveFileNames.enqueue(w.dir.filePath(u"a[*]b.kxd"_s));
    w.frame->Action(Cmd::FileSave)->trigger();
    QCOMPARE(w.Caption(), u"a[*]b.kxd - Kestrix"_s);
    // The flag is set by hand in place of a real group assignment, and the list is refreshed
    // before the caption is read.
    w.frame->Document().SetModifiedFlag(true);
    Window::Press(w.List(), Qt::Key_F5);
    QCOMPARE(w.Caption(), u"a[*]b.kxd* - Kestrix"_s);
}
