// What a user of a desktop data tool expects from the window: remembered
// column widths, tooltips for cut-off texts, the keyboard, copying and
// exporting rows, a clean info line, a window that fits its screen, and
// colour swatches in the group menus.
#include "guifixture.h"

#include "gui/dialogs/contextmenuwidget.h"
#include "gui/dialogs/docpropdlg.h"
#include "gui/dialogs/docpropparams.h"

#include <QLabel>
#include <QLineEdit>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

namespace {

// The texts of the popup that `act` opens (closed again at once).
QStringList PopupTexts(const std::function<void()> &act)
{
    // The timer and the popup check below share this list by reference. It stays empty when no
    // menu opens, so callers see a missing menu as missing texts.
    QStringList texts;
    // The zero timer has to be queued before act runs. A modal menu spins its own event loop, and
    // that loop is what fires the timer. Queued after act, it would come too late, because act
    // returns only once the menu is closed.
    QTimer::singleShot(0, qApp, [&texts] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions())
                texts << a->text();
            menu->close();
        }
    });
    act(); // the menu runs modally until the timer above closes it
    // Catches a popup that the timer left alone, such as one that is not a QMenu, so that it
    // cannot take the input of later checks.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    return texts;
}

} // namespace

// Qt Test runs the private slots in order: initTestCase once, init before every test and every
// data row, and a slot ending in _data first to supply the rows of its namesake. Tests that check
// what survives a restart build two windows within one function, the first in an inner scope,
// because init wipes the settings between tests.
class TestComfort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A default-constructed QSettings finds its store by these two names, so they must be set
        // before init or a window uses it. They keep the tests out of other programs' settings.
        QCoreApplication::setOrganizationName(u"KestrixTest"_s);
        QCoreApplication::setApplicationName(u"test_comfort"_s);
    }
    // Column widths, the header choice of the export and the window geometry are stored in the
    // settings. Without this wipe one test's leftovers would change the defaults another test
    // relies on.
    void init() { QSettings().clear(); }

    void columnWidthsRememberedPerMode();
    void spareWidthGoesToTheNames();
    void doubleClickOnABorderFitsTheColumn();
    void cutOffTextShowsTooltip();
    void menuMnemonics();
    void keyboardContextMenu_data();
    void keyboardContextMenu();
    void homeAndEndGoToFirstAndLastRow();
    void settingsRowKeysOpenEditor_data();
    void settingsRowKeysOpenEditor();
    void copySelectedRows();
    void formulaTextsCopiedAndExported();
    void exportTable_data();
    void exportTable();
    void exportHeadersTitlesOrKeys();
    void infoLineClearedWithoutSelection();
    void restoredWindowFitsScreen();
    void groupSubmenusShowSwatches();
    void settingsGroupRowsShowSwatchesAndTokens();
    void listFollowsTypingAfterAPause();
    void findAndEscapeInTheTextFilter();
};

void TestComfort::columnWidthsRememberedPerMode()
{
    {
        Window w;
        w.LoadMap();
        QHeaderView *header = w.List()->horizontalHeader();
        // Taken before the resize, so that the check at the end of the block can prove that 333 is
        // not simply the default. If it were, the restored width would show nothing.
        const int defaultName = header->sectionSize(1);
        header->resizeSection(1, 333); // as a drag on the header does
        Window::Choose(w.Bar()->ModeBox(), 1);
        // Alliances: their own default, at least the described width (the spare width goes to it).
        QVERIFY2(header->sectionSize(1) >= w.List()->ScaledWidth(200) && header->sectionSize(1) != 333,
                 qPrintable(QString::number(header->sectionSize(1))));
        // A second value, different from 333, shows that the two modes keep separate widths: going
        // back to mode 0 must give 333 and going to mode 1 again must give 222.
        header->resizeSection(1, 222);
        Window::Choose(w.Bar()->ModeBox(), 0);
        QCOMPARE(header->sectionSize(1), 333);
        Window::Choose(w.Bar()->ModeBox(), 1);
        QCOMPARE(header->sectionSize(1), 222);
        QVERIFY(defaultName != 333);
    }
    // The next start too.
    Window w;
    w.LoadMap();
    QCOMPARE(w.List()->horizontalHeader()->sectionSize(1), 333);
}

void TestComfort::spareWidthGoesToTheNames()
{
    Window w;
    // The wide window leaves width to share out. Processing the events before loading lets the new
    // size reach the list first.
    w.frame->resize(1400, 700);
    QCoreApplication::processEvents();
    QByteArray csv = FixtureCsv();
    // The fields follow the map's order: number, name, an empty field, cell, alliance in brackets,
    // another empty field, rating, combat rating. This row brings the long texts that the columns
    // must fit.
    csv += "9;A player with a very long name indeed;;1.4.1;[An alliance with a long name];;10;1\n";
    w.LoadMap(csv);
    QCoreApplication::processEvents();
    QHeaderView *header = w.List()->horizontalHeader();
    const int last = header->count() - 1;
    // The last column keeps its width; the name and the alliance fit their texts.
    QCOMPARE(header->sectionSize(last), w.List()->ScaledWidth(100));
    const QFontMetrics fm(w.List()->font());
    // The comparison is strict because a cell also needs room for its margins; a column exactly as
    // wide as the text would still cut it off.
    QVERIFY(header->sectionSize(1) > fm.horizontalAdvance(u"A player with a very long name indeed"_s));
    QVERIFY(header->sectionSize(3) > fm.horizontalAdvance(u"An alliance with a long name"_s));
    // The sections together stay within the viewport, so sharing out the width must not bring up a
    // horizontal scroll bar.
    QVERIFY(header->length() <= w.List()->viewport()->width());
    // Widths the window shared out are not the user's: a new start shares anew.
    QVERIFY(!QSettings().contains(u"List/Widths/mode0-6"_s));
}

void TestComfort::doubleClickOnABorderFitsTheColumn()
{
    Window w;
    QByteArray csv = FixtureCsv();
    csv += "9;A player with a very long name indeed;;1.4.1;[X];;10;1\n";
    w.LoadMap(csv);
    QCoreApplication::processEvents();
    QHeaderView *header = w.List()->horizontalHeader();
    // Makes the column far too narrow for its text first, so that a width above the text's can
    // only come from the double click.
    header->resizeSection(1, 30);
    // The point lies on the last pixel inside section 1, where the header takes the mouse for the
    // border. A section starting at 40 with width 30 gives x = 40 + 30 - 1 = 69.
    const QPoint border(header->sectionViewportPosition(1) + header->sectionSize(1) - 1, header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, border);
    const QFontMetrics fm(w.List()->font());
    QVERIFY2(header->sectionSize(1) > fm.horizontalAdvance(u"A player with a very long name indeed"_s),
             qPrintable(QString::number(header->sectionSize(1))));
    // Remembered as the user's width.
    QCOMPARE(QSettings().value(u"List/Widths/mode0-6"_s).toList().value(1).toInt(), header->sectionSize(1));
}

void TestComfort::cutOffTextShowsTooltip()
{
    Window w;
    w.LoadMap();
    QHeaderView *header = w.List()->horizontalHeader();
    const QModelIndex cells = w.Model()->index(0, 2);
    // Sends the help event straight to the viewport, so no hover delay is needed. The point is the
    // cell's centre in viewport coordinates, with the global position beside it as a real event
    // has. An empty result means that no tip is visible.
    auto tipAt = [&](const QModelIndex &index) {
        QToolTip::hideText();
        const QPoint at = w.List()->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, w.List()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(w.List()->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The wide case goes first, while this test has not yet shown a tip. In the other order a tip
    // still on screen could be taken for a wrong one.
    header->resizeSection(2, 400);
    QCOMPARE(tipAt(cells), QString()); // fits: no tooltip
    header->resizeSection(2, 12);
    QCOMPARE(tipAt(cells), cells.data().toString());
    QToolTip::hideText();
}

void TestComfort::menuMnemonics()
{
    Window w;
    for (QAction *top : w.frame->menuBar()->actions()) {
        // Qt builds the Alt shortcut from the letter after the ampersand in the title. A title
        // without one gives an empty sequence, which would make mnemonic[0] below invalid, so the
        // check has to come first.
        const QKeySequence mnemonic = QKeySequence::mnemonic(top->text());
        QVERIFY2(!mnemonic.isEmpty(), qPrintable(top->text()));
        // Queued before the key events, so that a menu that blocks while it is open gets closed
        // and the test can go on.
        QTimer::singleShot(0, qApp, [] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
        QMenu *opened = nullptr;
        // The signal is recorded instead of asking whether the menu is visible, because the timer
        // above may have closed it again by the time of the check.
        connect(top->menu(), &QMenu::aboutToShow, this, [&opened, top] { opened = top->menu(); });
        // Alt+letter as the keyboard sends it (QTest only types Latin letters).
        const QString letter = QString(top->text()).remove(u'&').left(1).toLower();
        // The platform offers a key as a ShortcutOverride before it sends the key press. Both
        // events are sent here in that order, since QApplication::sendEvent does not add the first
        // one.
        QKeyEvent override(QEvent::ShortcutOverride, mnemonic[0].key(), Qt::AltModifier, letter);
        QApplication::sendEvent(w.List(), &override);
        QKeyEvent press(QEvent::KeyPress, mnemonic[0].key(), Qt::AltModifier, letter);
        QApplication::sendEvent(w.List(), &press);
        QTRY_COMPARE(opened, top->menu());
        // An open menu would take the next Alt+letter itself, so it has to be gone before the loop
        // reaches the next title.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }
}

void TestComfort::keyboardContextMenu_data()
{
    // Key and modifiers travel as plain ints, which the data table handles without further
    // registration. The test casts them back when it builds the event.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("shift+f10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

void TestComfort::keyboardContextMenu()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    Window w;
    w.LoadMap();
    // The click makes row 2 the current one. A menu opened from the keyboard has no mouse position
    // to go by, so its items must come from this row.
    w.ClickCell(2, 1);
    const QString player = w.Cell(2, 1);
    const QStringList texts = PopupTexts([&] {
        // For Shift+F10 this key press is the only event sent, so the list has to open its menu
        // from the key alone. The Menu key gets a separate context menu event below.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods));
        QApplication::sendEvent(w.List(), &press);
        if (key == Qt::Key_Menu) { // the window system sends the menu event after the key
            const QPoint at = w.CellCenter(2, 1);
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, w.List()->viewport()->mapToGlobal(at));
            QApplication::sendEvent(w.List()->viewport(), &menu);
        }
    });
    // The menu of the current row: its player's items are there.
    QVERIFY2(texts.contains(u"Обновить график игрока"_s), qPrintable(texts.join(u'|')));
    QVERIFY(texts.join(u'|').contains(u"Игрок в группе"_s));
    // Only the part of the info line before its first space is compared, so the player in row 2
    // must have a name without spaces: "Anna Lee" would come out as "Anna".
    QCOMPARE(w.frame->View().Info().section(u' ', 0, 0), player);
}

void TestComfort::homeAndEndGoToFirstAndLastRow()
{
    Window w;
    w.LoadMap();
    // Starts in column 2, away from the first and last column, so that the check after End also
    // shows that the key moves the row and leaves the column alone.
    w.ClickCell(3, 2);
    Window::Press(w.List(), Qt::Key_End);
    QCOMPARE(w.List()->currentIndex().row(), w.Model()->rowCount() - 1);
    QCOMPARE(w.List()->currentIndex().column(), 2);
    Window::Press(w.List(), Qt::Key_Home);
    QCOMPARE(w.List()->currentIndex().row(), 0);
    QCOMPARE(w.frame->View().Info().section(u' ', 0, 0), w.Cell(0, 1));
}

void TestComfort::settingsRowKeysOpenEditor_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("enter") << int(Qt::Key_Enter);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("f2") << int(Qt::Key_F2);
}

void TestComfort::settingsRowKeysOpenEditor()
{
    QFETCH(int, key);
    CKestrixDoc doc;
    FakePrompt prompt;
    // The answer must be waiting before the key is sent, because the prompt is asked for while
    // that key is being handled.
    prompt.textAnswers.enqueue({true, u"proxy:8080"_s});
    CDocPropDlg dlg(DocPropParamList::FromDocument(doc), prompt);
    dlg.show();
    auto *list = dlg.findChild<QTreeWidget *>();
    QVERIFY(list);
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(1)); // "Прокси"
    QTest::keyClick(list, Qt::Key(key));
    // Comparing the whole list also proves that one key press asked once. An Enter handled twice
    // would leave two names here.
    QCOMPARE(prompt.textNames, QStringList{u"Прокси"_s});
    QCOMPARE(list->topLevelItem(1)->text(1), u"proxy:8080"_s);
    // Enter and Return normally press a dialog's default button. Visibility is checked together
    // with the result, since 0 is also the value of a dialog that was rejected.
    QVERIFY(dlg.isVisible()); // the key did not press OK
    QCOMPARE(dlg.result(), 0);
}

void TestComfort::settingsGroupRowsShowSwatchesAndTokens()
{
    CKestrixDoc doc;
    FakePrompt prompt;
    CDocPropDlg dlg(DocPropParamList::FromDocument(doc), prompt);
    dlg.show();
    auto *list = dlg.findChild<QTreeWidget *>();
    QVERIFY(list);
    int swatches = 0;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = list->topLevelItem(row);
        // Rows without an icon are passed over, so a group row that lost its swatch is not noticed
        // here but by the later comparisons or the count after the loop.
        if (item->icon(0).isNull())
            continue;
        // The counter doubles as the group number. With no swatches seen yet the next icon must
        // belong to group 1, and a row out of order fails the name check below.
        const int group = swatches + 1; // the group rows come in group order
        QCOMPARE(item->text(0), GroupParamName(group));
        const KxRgb back = g_groupBackColors[group];
        // The pixel at (2, 2) lies near the corner, where the swatch shows the background colour
        // and not the text drawn in its middle.
        QCOMPARE(item->icon(0).pixmap(16, 16).toImage().pixelColor(2, 2), QColor(back.r, back.g, back.b));
        QVERIFY(item->toolTip(1).contains(u"[Имя]"_s));
        ++swatches;
    }
    QCOMPARE(swatches, kGroupCount);
    QVERIFY(list->topLevelItem(1)->icon(0).isNull()); // "Прокси": no group
    auto *hint = dlg.findChild<QLabel *>(u"groupTokensHint"_s);
    QVERIFY(hint && hint->isVisible());
    for (const QString &token : {u"[Имя]"_s, u"{Имя}"_s, u"<земля.комплекс.сота>"_s})
        QVERIFY2(hint->text().contains(token), qPrintable(token));
}

void TestComfort::copySelectedRows()
{
    Window w;
    w.LoadMap();
    // Data for a spreadsheet: titles without the sort mark, the ratings as
    // plain numbers (the shown four decimals, trailing zeros dropped).
    QCOMPARE(w.Titles().value(4), u"(-)Рейтинг"_s);
    const QString head = u"number\tname\tcells\talliance\trating\tcombat\n"_s;
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < w.Model()->columnCount(); ++c) {
            QString text = w.Cell(r, c);
            // Columns from 4 on hold the ratings. The apostrophes that group the digits are
            // removed and the number is written anew, so "1'234.5000" becomes 1234.5. The columns
            // before them are taken as shown.
            cells << (c >= 4 ? QString::number(text.remove(u'\'').toDouble(), 'g', 15) : text);
        }
        return cells.join(u'\t') + u'\n';
    };
    // Nothing selected: every row.
    w.List()->clearSelection();
    Window::Press(w.List(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QString all = head;
    for (int r = 0; r < w.Model()->rowCount(); ++r)
        all += row(r);
    QCOMPARE(QGuiApplication::clipboard()->text(), all);

    // Click, Shift+click and Ctrl+click pick rows; they are copied in list order.
    w.ClickCell(1, 1);
    // Shift extends from the row clicked before, which gives rows 1 to 3. Ctrl then adds row 6 and
    // keeps them, so rows 4 and 5 must be missing from the copy.
    w.ClickCell(3, 1, Qt::ShiftModifier);
    w.ClickCell(6, 1, Qt::ControlModifier);
    Window::Press(w.List(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), head + row(1) + row(2) + row(3) + row(6));

    // Ctrl+C still copies the info line.
    Window::Press(w.List(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), w.Bar()->InfoEdit()->text());
    // Without this check the comparison above would also pass with an empty clipboard and an empty
    // info line.
    QVERIFY(!w.Bar()->InfoEdit()->text().isEmpty());
}

// A name a spreadsheet would run reaches the clipboard and the CSV export
// behind an apostrophe; a negative rating stays a number.
void TestComfort::formulaTextsCopiedAndExported()
{
    Window w;
    w.LoadMap("1;=cmd|' /C calc'!A0;;1.1.1;[+A];;-17;1\n");
    // The name starts with "=" and the alliance with "+", so both get the apostrophe. The rating
    // starts with "-" but reads as a number, so it stays -17.
    const QString row = u"1\t'=cmd|' /C calc'!A0\t1.1.1\t'+A\t-17\t1\n"_s;
    w.List()->clearSelection();
    Window::Press(w.List(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY2(QGuiApplication::clipboard()->text().endsWith(row), qPrintable(QGuiApplication::clipboard()->text()));
    const QString path = w.dir.filePath(u"list.csv"_s);
    w.prompt.saveFileNames.enqueue(path);
    w.frame->Action(Cmd::FileExportTable)->trigger();
    // The export runs in the background, so the file may be read only after the running export is
    // gone.
    QTRY_VERIFY(!w.frame->RunningExport());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray csv = f.readAll();
    // The leading line break anchors the match to the start of a row, so extra text before the
    // number would fail. The fields hold no comma or double quote and therefore stay unquoted.
    QVERIFY2(csv.endsWith("\r\n1,'=cmd|' /C calc'!A0,1.1.1,'+A,-17,1\r\n"), csv.constData());
}

void TestComfort::exportTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    // An xlsx file is a ZIP package and begins with that format's signature, so the first bytes
    // are enough to tell it from a text file under the wrong name.
    QTest::newRow("xlsx") << u"list.xlsx"_s << QByteArray("PK\x03\x04");
    QTest::newRow("csv") << u"list.csv"_s << QByteArray("\xEF\xBB\xBF\xE2\x84\x96,"); // "№"
}

void TestComfort::exportTable()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    Window w;
    w.LoadMap();
    QMenu *file = w.frame->menuBar()->actions().constFirst()->menu();
    QVERIFY(file->actions().contains(w.frame->Action(Cmd::FileExportTable)));
    QCOMPARE(w.frame->Action(Cmd::FileExportTable)->text(), u"Экспорт таблицы..."_s);
    const QString path = w.dir.filePath(name);
    // The queued answer gives only a path, so the kind of file must follow from its extension. The
    // first bytes read below show whether it did.
    w.prompt.saveFileNames.enqueue(path);
    w.frame->Action(Cmd::FileExportTable)->trigger();
    QCOMPARE(w.prompt.saveFilters.value(0), (QStringList{u"Excel Workbook (*.xlsx)"_s, u"CSV, разделитель «,» (*.csv)"_s,
                                                       u"CSV, разделитель «;» (*.csv)"_s}));
    QTRY_VERIFY(!w.frame->RunningExport());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(magic.size()) == magic);
    // A successful export stays silent. The single message counted further down therefore belongs
    // to the failed one.
    QVERIFY(w.prompt.messages.isEmpty());

    // A place that takes no file: one message naming it.
    w.prompt.saveFileNames.enqueue(w.dir.filePath(u"missing/"_s + name));
    w.frame->Action(Cmd::FileExportTable)->trigger();
    QTRY_COMPARE(w.prompt.messages.size(), 1);
    QVERIFY(w.prompt.messages[0].contains(QDir::toNativeSeparators(w.dir.filePath(u"missing/"_s + name))));
}

void TestComfort::exportHeadersTitlesOrKeys()
{
    // The header row a person reads by default; the keys for a script once
    // the user asks for them, and that choice is kept.
    auto firstLine = [](Window &w) {
        const QString path = w.dir.filePath(u"list.csv"_s);
        // Removes the result of the previous call, so that an export that writes nothing cannot
        // pass with the old header line.
        QFile::remove(path);
        w.prompt.saveFileNames.enqueue(path);
        w.frame->Action(Cmd::FileExportTable)->trigger();
        // The table is written on a worker.
        if (!QTest::qWaitFor([&] { return w.frame->RunningExport() == nullptr; }, 60000))
            return u"(the export did not end)"_s;
        QFile f(path);
        // Strips the byte order mark and the line end, leaving only the titles. A file that cannot
        // be opened gives an empty string.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readLine()).remove(QChar(0xFEFF)).trimmed() : QString();
    };
    {
        Window w;
        w.LoadMap();
        QCOMPARE(firstLine(w), u"№,Имя,Соты,Альянс,Рейтинг,Боевой рейтинг"_s);
        auto *titles = w.frame->findChild<QAction *>(u"exportScreenTitles"_s);
        QVERIFY(titles && titles->isChecked());
        // Triggering a checkable action flips it, here from titles to keys. The second window
        // below must find it still unchecked.
        titles->trigger();
        QCOMPARE(firstLine(w), u"number,name,cells,alliance,rating,combat"_s);
        w.frame->Document().SetModifiedFlag(false);
    }
    Window w;
    w.LoadMap();
    QVERIFY(!w.frame->findChild<QAction *>(u"exportScreenTitles"_s)->isChecked());
    QCOMPARE(firstLine(w), u"number,name,cells,alliance,rating,combat"_s);
    Window::Choose(w.Bar()->ModeBox(), 1);
    w.frame->findChild<QAction *>(u"exportScreenTitles"_s)->trigger();
    // The alliance mode has its own columns: a count takes the place of the cells, and the
    // alliance column is gone. The header must follow the mode as well as the choice.
    QCOMPARE(firstLine(w), u"№,Имя,Количество,Рейтинг,Боевой рейтинг"_s);
    w.frame->Document().SetModifiedFlag(false);
}

void TestComfort::infoLineClearedWithoutSelection()
{
    Window w;
    w.LoadMap();
    w.ClickCell(0, 1);
    QVERIFY(!w.Bar()->InfoEdit()->text().isEmpty());
    Window::Choose(w.Bar()->ModeBox(), 1); // the new layout has no row selected
    QCOMPARE(w.Bar()->InfoEdit()->text(), QString());
    QVERIFY(!w.List()->currentIndex().isValid());

    w.ClickCell(0, 1);
    QVERIFY(!w.Bar()->InfoEdit()->text().isEmpty());
    // The loaded map counts as unsaved, so starting a new document asks first. The answer No lets
    // it go on without a save dialog.
    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer::No);
    w.frame->Action(Cmd::FileNew)->trigger();
    QCOMPARE(w.Bar()->InfoEdit()->text(), QString());
    QCOMPARE(w.frame->FilterBar()->ChartLabel()->text(), u"Время обновления карты / графика игрока\n- / -"_s);
}

void TestComfort::restoredWindowFitsScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        Window w;
        // On a screen of 1920 by 1080 at the origin this puts the corner at (1819, 979) and asks
        // for 3840 by 2160, so both the position and the size have to be corrected on the next
        // start.
        w.frame->setGeometry(screen.right() - 100, screen.bottom() - 100, screen.width() * 2, screen.height() * 2);
        // Closing the window stores its geometry. No map was loaded, so the document is unmodified
        // and no save question stands in the way.
        QVERIFY(w.frame->close());
    }
    Window w;
    // Whole on the screen, as far as the window's smallest size allows.
    const QRect g = w.frame->geometry();
    // The window cannot get smaller than either its layout's hint or its explicit minimum. If it
    // needs 1000 pixels on a screen 800 wide, the expected width is 1000.
    const QSize least = w.frame->minimumSizeHint().expandedTo(w.frame->minimumSize());
    // Only the corner is checked for being on the screen, since a window whose smallest size
    // exceeds the screen cannot lie on it whole.
    QVERIFY2(screen.contains(g.topLeft()), qPrintable(u"%1,%2"_s.arg(g.x()).arg(g.y())));
    QCOMPARE(g.width(), std::max(screen.width(), least.width()));
    QCOMPARE(g.height(), std::max(screen.height(), least.height()));
}

void TestComfort::groupSubmenusShowSwatches()
{
    ContextMenuDesc desc;
    MenuItem sub;
    sub.kind = MenuItem::Kind::Submenu;
    sub.text = u"Игрок в группе \"---\""_s;
    for (int i = 0; i < kGroupCount; ++i) {
        MenuItem item;
        // Menu ids count from 0 while group names and colours count from 1, so i = 0 pairs the id
        // PlayerGroup with GroupName(1) and the colours at index 1.
        item.id = MenuId::PlayerGroup + i;
        item.text = GroupName(i + 1);
        sub.children.push_back(item);
    }
    MenuItem refresh;
    refresh.id = Cmd::ViewRefresh;
    // Qt shows the part of a menu text after a tab as the shortcut, in its own column.
    refresh.text = u"Обновить список\tF5"_s;
    desc.items = {refresh, sub};
    std::unique_ptr<QMenu> menu = CreateContextMenu(desc);
    QVERIFY(menu->actions()[0]->icon().isNull()); // only the groups have swatches
    QMenu *groups = menu->actions()[1]->menu();
    QCOMPARE(groups->actions().size(), kGroupCount);
    for (int i = 0; i < kGroupCount; ++i) {
        const QImage swatch = groups->actions()[i]->icon().pixmap(16, 16).toImage();
        const KxRgb back = g_groupBackColors[i + 1];
        const KxRgb text = g_groupTextColors[i + 1];
        QCOMPARE(swatch.pixelColor(2, 2), QColor(back.r, back.g, back.b));
        // The centre of the swatch carries the text colour and its corner the background, so two
        // pixels are enough to check both tables.
        QCOMPARE(swatch.pixelColor(8, 8), QColor(text.r, text.g, text.b));
    }
}

void TestComfort::listFollowsTypingAfterAPause()
{
    Window w;
    w.LoadMap();
    QCOMPARE(w.Model()->rowCount(), 8);
    QLineEdit *text = w.Bar()->TextEdit();
    text->setFocus();
    QTest::keyClicks(text, u"{Bob}"_s);
    // Typing is not held up: the list waits for the pause.
    QCOMPARE(w.Model()->rowCount(), 8);
    // The timeout is far longer than a typing pause, so a slow machine does not fail the test. The
    // count right after typing was the check that the list did wait.
    QTRY_COMPARE_WITH_TIMEOUT(w.Model()->rowCount(), 1, 5000);
    QCOMPARE(w.Cell(0, 1), u"Bob"_s);
    QVERIFY(text->hasFocus());

    // The bounds follow too; Enter applies at once.
    QLineEdit *from = w.Bar()->BoundEdit(Bound::RatingFrom);
    // Empties the text filter so that the rating bound alone decides which rows remain.
    text->clear();
    from->setFocus();
    QTest::keyClicks(from, u"100000"_s);
    QTest::keyClick(from, Qt::Key_Return);
    // A plain comparison, without waiting, is what proves that Enter skips the pause. No row of
    // the fixture reaches a rating of 100000.
    QCOMPARE(w.Model()->rowCount(), 0);
    QCOMPARE(w.frame->View().State().BoundValue(Bound::RatingFrom), 100000);
}

void TestComfort::findAndEscapeInTheTextFilter()
{
    Window w;
    w.LoadMap();
    QLineEdit *text = w.Bar()->TextEdit();
    text->setText(u"[ABC]"_s);
    // Moves the focus away from the field, so that Ctrl+F has to bring it back. The whole text
    // must come up selected, ready to be typed over.
    w.List()->setFocus();
    QTest::keyClick(w.List(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(text->hasFocus());
    QCOMPARE(text->selectedText(), u"[ABC]"_s);
    QTest::keyClick(text, Qt::Key_Escape);
    QCOMPARE(text->text(), QString());
    QCOMPARE(w.frame->View().State().text, QString());
    // The field and the filter state are empty at once after Escape, but the list is given time to
    // follow.
    QTRY_COMPARE_WITH_TIMEOUT(w.Model()->rowCount(), 8, 5000);
}

// The Q_OBJECT class is declared in this source file and not in a header, so its generated moc
// code is included here, after the declaration.
QTEST_MAIN(TestComfort)
#include "test_comfort.moc"
