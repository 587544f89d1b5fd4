// Habits of desktop programs the window keeps: the view modes on keys and in
// the menu, Ctrl+Q, a one-line preset name, a new map read from its top, an
// info line that never describes what the list no longer shows.
#include "guifixture.h"
#include "modaldriver.h"

#include "gui/dialogs/dlgexport.h"
#include "gui/dlggettext.h"

#include <QDir>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>

namespace {

// `count` players on land 1, one complex each, names P0001...
QByteArray ManyPlayersCsv(int count)
{
    QByteArray csv;
    // Row 7, for example, reads "7;P0007;;1.7.1;[A];;1007;1". The padding keeps the names in
    // numeric order as text up to 9999; longer numbers are not cut, only wider.
    for (int i = 1; i <= count; ++i)
        csv += QByteArray::number(i) + ";P" + QByteArray::number(i).rightJustified(4, '0') + ";;1." +
               QByteArray::number(i) + ".1;[A];;" + QByteArray::number(1000 + i) + ";1\n";
    return csv;
}

// Finds a menu by its visible title: the '&' that marks the keyboard mnemonic is taken out before
// comparing. Gives nullptr when no title matches, so callers check the result before using it.
QMenu *TopMenu(CMainFrame *frame, const QString &title)
{
    for (QAction *top : frame->menuBar()->actions())
        if (QString(top->text()).remove(u'&') == title)
            return top->menu();
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the test of
// the same name, which then runs once per row.
class TestHabits : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. These names decide which store a plain QSettings() opens, so
    // they must be set before init() clears it; otherwise another application's settings could be
    // wiped.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(u"KestrixTest"_s);
        QCoreApplication::setApplicationName(u"test_habits"_s);
    }
    // Runs before every test and every data row, so a setting stored by one of them cannot decide
    // the result of the next.
    void init() { QSettings().clear(); }

    void modesOnKeysAndInViewMenu();
    void ctrlQQuits();
    void presetNameIsOneLine();
    void newMapStartsAtTheTop();
    void fileKnownByItsContent_data();
    void fileKnownByItsContent();
    void reportSavedAsAndOpened();
    void csvSeparatorByLocaleAndRemembered();
    void terminalOptions_data();
    void terminalOptions();
    void infoLineEmptiesWhenItsItemLeaves_data();
    void infoLineEmptiesWhenItsItemLeaves();
};

void TestHabits::modesOnKeysAndInViewMenu()
{
    Window w;
    w.LoadMap();
    QMenu *view = TopMenu(w.frame.get(), u"Вид"_s);
    QVERIFY(view);
    // The position in this list is the mode's number everywhere below: the index in the selector,
    // the offset from Cmd::ViewMode1 and the offset from Qt::Key_1. Mode 5 is thus Ctrl+6.
    const QStringList names = {u"Игроки"_s, u"Альянсы"_s, u"Ворания"_s, u"Лиенсорд"_s, u"Псолеон"_s, u"Мельсион"_s};
    // Backwards, so that every key changes the mode; the focus in the list.
    for (int mode = 5; mode >= 0; --mode) {
        Window::Press(w.List(), Qt::Key_1 + mode, Qt::ControlModifier);
        QCOMPARE(w.Bar()->ModeBox()->currentIndex(), mode);
        QAction *action = w.frame->Action(Cmd::ViewMode1 + mode);
        QVERIFY(action);
        QCOMPARE(action->text(), names[mode]);
        QVERIFY(view->actions().contains(action));
        QVERIFY(action->isChecked());
    }
    // The loop ended on mode 0, so the columns are the players' again.
    QCOMPARE(w.Titles().value(1), u"Имя"_s);
    // From the menu, and from the text filter's edit.
    w.frame->Action(Cmd::ViewMode1 + 1)->trigger();
    QCOMPARE(w.Bar()->ModeBox()->currentText(), u"Альянсы"_s);
    // The edit has the key event here, not the list: the shortcut must still reach the window
    // instead of being taken as typing. Ctrl+3 is mode 2.
    Window::Press(w.Bar()->TextEdit(), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(w.Bar()->ModeBox()->currentText(), u"Ворания"_s);
    QVERIFY(w.frame->Action(Cmd::ViewMode1 + 2)->isChecked());
    // Choosing in the selector checks the menu's item as well.
    Window::Choose(w.Bar()->ModeBox(), 0);
    QVERIFY(w.frame->Action(Cmd::ViewMode1)->isChecked());
}

void TestHabits::ctrlQQuits()
{
    Window w;
    QCOMPARE(w.frame->Action(Cmd::AppExit)->shortcut(), QKeySequence(u"Ctrl+Q"_s));
    // A modified document asks first; Cancel keeps the window.
    w.LoadMap();
    // The answer is queued before the key press, because the question is asked while the press is
    // being handled.
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::Cancel);
    Window::Press(w.List(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(w.frame->isVisible());
    QCOMPARE(w.prompt.saveQuestions.size(), 1);
    // Cancel left the document modified, so the second Ctrl+Q asks again, and this time the window
    // closes without saving.
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::No);
    Window::Press(w.List(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w.frame->isVisible());
}

void TestHabits::presetNameIsOneLine()
{
    // The real dialog, through the window's own prompt.
    QTemporaryDir dir;
    QFile csv(dir.filePath(u"map.csv"_s));
    QVERIFY(csv.open(QIODevice::WriteOnly) && csv.write(FixtureCsv()) > 0);
    csv.close();
    CMainFrame frame(nullptr);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(OpenAndWait(frame, csv.fileName()), CMainFrame::OpenResult::Opened);
    ModalDriver driver;
    // Stays false if the driver meets some other dialog, so the check after the run fails in that
    // case too.
    bool oneLine = false;
    // Registered before the button is clicked, so that the step is already waiting when the modal
    // dialog appears.
    driver.Then([&oneLine](QWidget *modal) {
        auto *dlg = qobject_cast<CDlgGetText *>(modal);
        if (!dlg)
            return;
        QLineEdit *line = dlg->LineEdit();
        // The findings go into a flag instead of being asserted here: a failed assertion would
        // leave the lambda early, with the dialog still open. One line means the line edit is
        // shown and focused while the multi-line edit is hidden.
        oneLine = line && line->isVisible() && !dlg->ValueEdit()->isVisible() && dlg->focusWidget() == line;
        // Typing falls back to the multi-line edit when there is no line edit, so the step has a
        // target either way.
        QWidget *typed = line ? static_cast<QWidget *>(line) : dlg->ValueEdit();
        QTest::keyClicks(typed, u"Near us"_s);
        QTest::keyClick(typed, Qt::Key_Return);
    });
    frame.FilterBar()->PresetAddButton()->click();
    QTRY_VERIFY(driver.Done());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // On failure the message lists the modal windows the driver met.
    QVERIFY2(driver.stuck == 0, qPrintable(driver.seen.join(u" | "_s)));
    QVERIFY(oneLine);
    QCOMPARE(frame.FilterBar()->PresetBox()->currentText(), u"Near us"_s);
    // A modified document makes the window ask before closing; with the flag cleared there is
    // nothing to ask.
    frame.Document().SetModifiedFlag(false);
}

void TestHabits::newMapStartsAtTheTop()
{
    Window w;
    w.frame->resize(1024, 700);
    w.LoadMap(ManyPlayersCsv(400));
    QScrollBar *bar = w.List()->verticalScrollBar();
    // The scroll range is worked out when the view is laid out, which may come after the load,
    // hence the wait.
    QTRY_VERIFY(bar->maximum() > 0);
    // Row 399 is the last of 400, counted from zero. Clicking it brings the list to its end, and
    // the next check confirms that; without it the later test for position 0 would pass on a list
    // that never moved.
    w.ClickCell(399, 1);
    QCOMPARE(bar->value(), bar->maximum());
    // 300 rows still do not fit in a window 700 pixels high, so position 0 cannot come merely from
    // the scroll range shrinking to nothing.
    w.LoadMap(ManyPlayersCsv(300));
    QCOMPARE(w.Model()->rowCount(), 300);
    QCOMPARE(bar->value(), 0);
    QVERIFY(w.List()->rowAt(0) == 0);
}

void TestHabits::fileKnownByItsContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rows");       // rows listed after the open, -1: refused
    QTest::addColumn<QString>("message"); // the box's text after the path, when refused
    // Only the first byte is set, and the last row of this table expects the refusal to name
    // version 7 against the current 5.
    QByteArray future(64, '\0');
    future[0] = 7; // a document of a later release
    // The eight-byte PNG signature and 40 bytes of filler: not a picture that could be decoded, so
    // recognition has to rest on the signature. The explicit length keeps the binary literal
    // independent of any terminator.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x');
    // The same map bytes under three names must all give the same 8 rows: neither a wrong
    // extension nor a missing one may decide how the file is read.
    QTest::newRow("map as .txt") << u"map.txt"_s << FixtureCsv() << 8 << QString();
    QTest::newRow("map without extension") << u"map"_s << FixtureCsv() << 8 << QString();
    QTest::newRow("map as .kxd") << u"map.kxd"_s << FixtureCsv() << 8 << QString();
    QTest::newRow("picture as .kxd") << u"pic.kxd"_s << png << -1 << u": это не карта и не документ Kestrix: PNG-картинка"_s;
    QTest::newRow("picture as .txt") << u"pic.txt"_s << png << -1 << u": это не карта и не документ Kestrix: PNG-картинка"_s;
    QTest::newRow("zip without extension") << u"archive"_s << QByteArray("PK\x03\x04rest", 8) << -1
                                            << u": это не карта и не документ Kestrix: zip-архив"_s;
    // This message does not start with a colon, which tells the test that no path stands before
    // it.
    QTest::newRow("later document") << u"new.kxd"_s << future << -1
                                    << u"Ошибка загрузки файла: версия файла 7, текущая версия 5!"_s;
}

void TestHabits::fileKnownByItsContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, rows);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // The real window with its own message boxes, as a file named on the
    // command line or dropped on it.
    CMainFrame frame(nullptr);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    ModalDriver driver;
    // A refusal brings up a message box, so the key that dismisses it is queued before the file is
    // opened. For an accepted file nothing is queued, and any box counts as a failure below.
    if (rows < 0)
        driver.Then(ModalDriver::Press(Qt::Key_Return));
    const CMainFrame::OpenResult result = OpenAndWait(frame, path);
    QTRY_VERIFY(driver.Done());
    QCOMPARE(driver.stuck, 0);
    if (rows >= 0) {
        QCOMPARE(result, CMainFrame::OpenResult::Opened);
        QCOMPARE(driver.seen, QStringList());
        QCOMPARE(frame.ListView()->model()->rowCount(), rows);
        frame.Document().SetModifiedFlag(false);
        return;
    }
    QCOMPARE(result, CMainFrame::OpenResult::Failed);
    QCOMPARE(driver.seen.size(), 1);
    // A text starting with a colon follows the file's path in the system's own notation, as in
    // "<dir>/pic.txt: ..."; any other text is the whole message.
    const QString expected = message.startsWith(u':') ? QDir::toNativeSeparators(path) + message : message;
    QCOMPARE(driver.seen[0], u"QMessageBox: "_s + expected);
    // A refused file must leave the list empty, not partly filled.
    QCOMPARE(frame.ListView()->model()->rowCount(), 0);
}

void TestHabits::reportSavedAsAndOpened()
{
    Window w;
    w.LoadMap();
    const QString chosen = w.dir.filePath(u"соседи.htm"_s);
    w.prompt.saveFileNames.enqueue(chosen);
    ModalDriver driver;
    // QVERIFY and QCOMPARE inside the lambda return only from the lambda. The test function goes
    // on after a failure here, and the checks on the driver and on the active modal window follow.
    driver.Then([](QWidget *dlg) {
        QVERIFY(qobject_cast<CDlgExport *>(dlg));
        auto *saveAs = dlg->findChild<QPushButton *>(u"saveAsButton"_s);
        QVERIFY(saveAs);
        QCOMPARE(saveAs->text(), u"Сохранить отчёт как..."_s);
        QTest::mouseClick(saveAs, Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton *>(u"generateButton"_s), Qt::LeftButton);
        // Closing comes last, since the other two buttons belong to the same dialog and the test
        // then waits until no modal window is left.
        QTest::mouseClick(dlg->findChild<QPushButton *>(u"closeButton"_s), Qt::LeftButton);
    });
    Window::Press(w.List(), Qt::Key_F2);
    QTRY_VERIFY(driver.Done());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(driver.stuck, 0);
    QVERIFY2(w.prompt.messages.isEmpty(), qPrintable(w.prompt.messages.join(u" | "_s)));
    // The user's copy and the temporary one handed to the desktop hold the same report.
    QCOMPARE(w.prompt.opened.size(), 1);
    QVERIFY(w.prompt.opened[0].endsWith(u"KestrixTemp.htm"_s));
    QFile mine(chosen);
    QFile temp(w.prompt.opened[0]);
    QVERIFY(mine.open(QIODevice::ReadOnly) && temp.open(QIODevice::ReadOnly));
    const QByteArray bytes = mine.readAll();
    // Without this, two empty files would pass as the same report.
    QVERIFY(bytes.contains("Bob"));
    QCOMPARE(bytes, temp.readAll());
    w.frame->Document().SetModifiedFlag(false);
}

void TestHabits::csvSeparatorByLocaleAndRemembered()
{
    const QString semicolon = u"CSV, разделитель «;» (*.csv)"_s;
    const QString comma = u"CSV, разделитель «,» (*.csv)"_s;
    Window w;
    w.LoadMap();
    // The first line of a CSV export, the byte-order mark left out.
    auto exportCsv = [&w](const QString &choice) {
        const QString path = w.dir.filePath(u"table.csv"_s);
        // The same path serves every export, so the old file goes first; otherwise a failed export
        // would be judged by the previous one's header.
        QFile::remove(path);
        w.prompt.saveFileNames.enqueue(path);
        // An empty choice queues no filter, which stands for a user who leaves the file type as
        // offered.
        if (!choice.isEmpty())
            w.prompt.chosenFilters.enqueue(choice);
        w.frame->Action(Cmd::FileExportTable)->trigger();
        // The export runs on after the command returns, and the file is complete only once no
        // export is running. The marker returned on a timeout equals neither expected header, so
        // the comparison shows what happened.
        if (!QTest::qWaitFor([&w] { return !w.frame->RunningExport(); }))
            return u"<still writing>"_s;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readLine()).remove(QChar(0xFEFF)).trimmed();
    };
    const QString commas = u"№,Имя,Соты,Альянс,Рейтинг,Боевой рейтинг"_s;
    const QString semicolons = u"№;Имя;Соты;Альянс;Рейтинг;Боевой рейтинг"_s;

    QCOMPARE(exportCsv(QString()), commas); // an English (C) system
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The export before this one gave commas with nothing chosen. Semicolons now show that such a
    // default is not remembered as if it were a choice.
    QCOMPARE(exportCsv(QString()), semicolons);
    QCOMPARE(w.prompt.saveFilters.last().value(1), semicolon); // offered right after Excel
    // A choice is kept for the next export, whatever the locale.
    QCOMPARE(exportCsv(comma), commas);
    QCOMPARE(exportCsv(QString()), commas);
    QCOMPARE(w.prompt.saveFilters.last().value(1), comma);
    // The reverse case: the locale now favours commas, so semicolons in the last export again
    // prove that the choice was kept.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(exportCsv(semicolon), semicolons);
    QCOMPARE(exportCsv(QString()), semicolons);
    QVERIFY(w.prompt.messages.isEmpty());
    w.frame->Document().SetModifiedFlag(false);
}

void TestHabits::terminalOptions_data()
{
    // The form of "out" decides how it is compared: ending in a newline it must match exactly,
    // empty means no output, and anything else need only occur in the output. "err" is always
    // compared exactly.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("version") << QStringList{u"--version"_s} << 0 << u"kestrix 1.5.1\n"_s << QString();
    QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"Usage: kestrix [--history FILE] [FILE]"_s
                          << QString();
    QTest::newRow("help after a file") << QStringList{u"map.csv"_s, u"-h"_s} << 0 << u"--version"_s << QString();
    QTest::newRow("unknown option") << QStringList{u"--verison"_s} << 2 << QString()
                                    << u"kestrix: unknown option --verison (see kestrix --help)\n"_s;
}

void TestHabits::terminalOptions()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // No display at all: the answer must come before any window is made.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A Qt GUI application cannot start with a platform plugin that does not exist, so creating
    // one before answering would end the program abnormally and fail the test.
    env.insert(u"QT_QPA_PLATFORM"_s, u"no-such-platform"_s);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KESTRIX_APP), args);
    QVERIFY(program.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(program.readAllStandardError());
    if (out.endsWith(u'\n'))
        QCOMPARE(stdOut, out);
    else if (out.isEmpty())
        QCOMPARE(stdOut, QString());
    else
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QCOMPARE(stdErr, err);
}

void TestHabits::infoLineEmptiesWhenItsItemLeaves_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("picked"); // the name column's text of the row clicked
    QTest::addColumn<QString>("keeps");  // a filter that keeps it
    QTest::addColumn<QString>("drops");  // one that drops it
    QTest::newRow("player") << 0 << u"Bob"_s << u"Bob"_s << u"Alice"_s;
    QTest::newRow("alliance") << 1 << u"ABC"_s << u"ABC"_s << u"Рать"_s;
}

void TestHabits::infoLineEmptiesWhenItsItemLeaves()
{
    QFETCH(int, mode);
    QFETCH(QString, picked);
    QFETCH(QString, keeps);
    QFETCH(QString, drops);
    Window w;
    w.frame->resize(1600, 1000);
    w.LoadMap();
    w.frame->Action(Cmd::ViewMode1 + mode)->trigger();
    // The row is looked up by name because the order depends on the mode's sorting; indexOf gives
    // -1 when the name is not listed.
    const int row = int(w.Column(1).indexOf(picked));
    QVERIFY(row >= 0);
    w.ClickCell(row, 1);
    QLineEdit *info = w.Bar()->InfoEdit();
    QVERIFY2(info->text().contains(picked), qPrintable(info->text()));

    // The refresh command is triggered after the text is set, so the filter is applied before the
    // next check.
    auto filter = [&w](const QString &text) {
        w.Bar()->TextEdit()->setText(text);
        w.frame->Action(Cmd::ViewRefresh)->trigger();
    };
    // The refresh alone must not empty the line: the picked item is still listed, so its
    // description stays.
    filter(keeps);
    QVERIFY(info->text().contains(picked));
    filter(drops);
    // Other rows must remain, so that the line is emptied because its own item left and not
    // because the whole list is empty.
    QVERIFY(w.Model()->rowCount() > 0);
    QVERIFY(!w.Column(1).contains(picked));
    QCOMPARE(info->text(), QString());
    // Back in the list, it is not described until picked again.
    filter(QString());
    QCOMPARE(info->text(), QString());
    w.frame->Document().SetModifiedFlag(false);
}

QTEST_MAIN(TestHabits)
#include "test_habits.moc"
