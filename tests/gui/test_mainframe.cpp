// The main window driven as a user would: modes, boxes, keys, clicks,
// headers, colours, the info line and the presets.
#include "guifixture.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QClipboard>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>

// Each test builds its own Window, drives it with clicks, keys and combo box choices, and then
// compares the table model, the filter bar and the document with fixed expectations. Nearly all
// tests call LoadMap first, so the expected lists rest on the same eight players, which start out
// in descending rating order. A slot ending in _data supplies rows for the slot of the same name,
// which Qt Test then runs once per row. Answers to dialogs are queued in w.prompt and have to be
// there before the action that asks for them. The only state shared between tests is the stored
// settings, and init() clears those.
class TestMainFrame : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first init(). A default-constructed QSettings finds its store through
    // these two names, so they must be set first or init() would clear some other store.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(u"KestrixTest"_s);
        QCoreApplication::setApplicationName(u"test_mainframe"_s);
    }
    // Qt Test calls this before each test and again before each data row, so nothing stored by one
    // window can change how the next one starts.
    void init() { QSettings().clear(); }

    void menusAndAccelerators_data();
    void menusAndAccelerators();
    void startsWithPlayersLayout();
    void chooseMode_data();
    void chooseMode();
    void checkBoxes();
    void refreshAndClearFilter_data();
    void refreshAndClearFilter();
    void enterInAnyEditRefreshes();
    void doubleClick_data();
    void doubleClick();
    void ctrlDoubleClickCollectsTokens();
    void headerClicksSort();
    void sortKeepsSelectedItem();
    void infoLineFollowsSelectionAndClicks();
    void colours();
    void ctrlCCopiesInfoLine_data();
    void ctrlCCopiesInfoLine();
    void presets();
    void presetAddCancelledAndDefaultKept();
    void loadMapCancelledChangesNothing();
};

void TestMainFrame::menusAndAccelerators_data()
{
    // The column names must match the QFETCH names in the test, and the values of a row must
    // follow this order and these types. An empty QKeySequence marks a command that has no
    // shortcut.
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("new") << u"Файл"_s << Cmd::FileNew << u"Новый"_s << QKeySequence(u"Ctrl+N"_s);
    QTest::newRow("open") << u"Файл"_s << Cmd::FileOpen << u"Открыть..."_s << QKeySequence(u"Ctrl+O"_s);
    QTest::newRow("save") << u"Файл"_s << Cmd::FileSave << u"Сохранить"_s << QKeySequence(u"Ctrl+S"_s);
    QTest::newRow("save as") << u"Файл"_s << Cmd::FileSaveAs << u"Сохранить как..."_s << QKeySequence();
    QTest::newRow("exit") << u"Файл"_s << Cmd::AppExit << u"Выход"_s << QKeySequence(u"Ctrl+Q"_s);
    QTest::newRow("refresh") << u"Вид"_s << Cmd::ViewRefresh << u"Обновить список"_s << QKeySequence(u"F5"_s);
    QTest::newRow("clear") << u"Вид"_s << Cmd::ViewClearFilter << u"Очистить фильтр"_s << QKeySequence(u"F8"_s);
    QTest::newRow("copy") << u"Вид"_s << Cmd::ViewCopyInfo << u"Копировать \"Инфо\""_s
                          << QKeySequence(u"Ctrl+C"_s);
    QTest::newRow("report") << u"Вид"_s << Cmd::ViewReport << u"Отчет по списку"_s << QKeySequence(u"F2"_s);
    QTest::newRow("url") << u"Сервис"_s << Cmd::MapFromUrl << u"Загрузить карту по URL"_s << QKeySequence();
    QTest::newRow("csv") << u"Сервис"_s << Cmd::MapFromCsv << u"Загрузить карту из csv"_s << QKeySequence();
    QTest::newRow("settings") << u"Сервис"_s << Cmd::Settings << u"Настройки"_s << QKeySequence();
    QTest::newRow("about") << u"Помощь"_s << Cmd::AppAbout << u"О программе Kestrix..."_s << QKeySequence();
}

void TestMainFrame::menusAndAccelerators()
{
    QFETCH(QString, menu);
    QFETCH(int, command);
    QFETCH(QString, text);
    QFETCH(QKeySequence, keys);
    Window w;
    QAction *action = w.frame->Action(command);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut(), keys);

    // The action sits in its menu, and no key is bound twice in the window.
    QMenu *found = nullptr;
    // Menu titles may carry an & mnemonic, so it is removed before comparing. If no title matches,
    // found stays null and the check after the loop ends the test before the pointer is used.
    for (QAction *top : w.frame->menuBar()->actions()) {
        if (QString(top->text()).remove(u'&') == menu)
            found = top->menu();
    }
    QVERIFY(found);
    QVERIFY(found->actions().contains(action));
    if (!keys.isEmpty()) {
        int bound = 0;
        // Adds one for each action below the frame that has the key among its shortcuts, whether
        // or not it sits in a menu. The sum must be exactly 1, because Qt reports a key shared by
        // two enabled actions as ambiguous and triggers neither.
        for (QAction *a : w.frame->findChildren<QAction *>())
            bound += a->shortcuts().contains(keys);
        QCOMPARE(bound, 1);
    }
}

void TestMainFrame::startsWithPlayersLayout()
{
    Window w;
    QCOMPARE(w.Caption(), u"Untitled - Kestrix"_s);
    // The (-) prefix marks the column sorted in descending order, here the rating;
    // headerClicksSort() shows (+) for ascending. Sorting therefore changes the header text, and
    // tests that compare titles must include the prefix.
    QCOMPARE(w.Titles(), (QStringList{u"№"_s, u"Имя"_s, u"Соты"_s, u"Альянс"_s, u"(-)Рейтинг"_s,
                                      u"Боевой рейтинг"_s}));
    QCOMPARE(w.Model()->rowCount(), 0);
    QCOMPARE(w.Bar()->ModeBox()->currentText(), u"Игроки"_s);
    QCOMPARE(w.Bar()->ModeBox()->count(), 6);
    QCOMPARE(w.Bar()->GroupBox()->count(), 15);
    QCOMPARE(w.Bar()->GroupBox()->itemText(14), u"т.Красный"_s);
    QCOMPARE(w.Bar()->RaceBox()->currentText(), u"Все"_s);
    QCOMPARE(w.Bar()->PresetBox()->currentText(), u"По умолчанию"_s);
    QVERIFY(w.Bar()->HideEmptyBox()->isChecked());
    QVERIFY(!w.Bar()->ExpandBox()->isEnabled());
    QVERIFY(!w.Bar()->BoundEdit(Bound::ComplexFrom)->isEnabled());
    QCOMPARE(QApplication::focusWidget(), w.List());

    // Room for every column at its start width (a narrower list takes
    // width from the text columns, see test_layout).
    w.frame->resize(1600, 1000);
    w.LoadMap();
    // This rating order is the base for row numbers in the later tests: row 0 is Вася, row 2 is
    // Alice and row 3 is Bob. A change to the fixture's ratings would shift them all.
    QCOMPARE(w.Column(1), (QStringList{u"Вася"_s, u"Zed"_s, u"Alice"_s, u"Bob"_s, u"Carol"_s,
                                       u"Петя"_s, u"Dave"_s, u"Eve"_s}));
    QCOMPARE(w.Cell(0, 4), u"1'000'000"_s);
    QCOMPARE(w.Cell(0, 0), u"1"_s);
    // Widths and alignments of the layout.
    QHeaderView *header = w.List()->horizontalHeader();
    // At least their start widths; the spare width of a wide list goes to the
    // text columns, the numbers keep theirs.
    QVERIFY(header->sectionSize(2) >= w.List()->ScaledWidth(220));
    // An exact match, unlike the lower bounds around it, because a numeric column takes none of
    // the spare width.
    QCOMPARE(header->sectionSize(4), w.List()->ScaledWidth(75));
    QVERIFY(header->sectionSize(5) >= w.List()->ScaledWidth(100)); // the last one stretches
    // Makes sure that ScaledWidth depends on its argument; if it returned one constant, the width
    // checks above would prove little.
    QVERIFY(w.List()->ScaledWidth(220) > w.List()->ScaledWidth(100));
    // The alignment role may also hold vertical flags, so the mask keeps just the horizontal part
    // for the comparison.
    QCOMPARE(w.Model()->index(0, 4).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
             int(Qt::AlignRight));
    QCOMPARE(w.Model()->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
             int(Qt::AlignLeft));
    // Loading a map marks the document as modified. loadMapCancelledChangesNothing() has to reset
    // the flag for this reason.
    QVERIFY(w.frame->Document().IsModified());
}

void TestMainFrame::chooseMode_data()
{
    // The mode is the index in the mode box: 0 is players, 1 is alliances, and 2 to 5 are lands 1
    // to 4, so land 3 is mode 4.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("firstColumn");
    QTest::addColumn<bool>("raceEnabled");
    QTest::addColumn<bool>("textEnabled");
    const QString n = u"№"_s;
    QTest::newRow("alliances") << 1
                               << QStringList{n, u"Имя"_s, u"Количество"_s, u"(-)Рейтинг"_s, u"Боевой рейтинг"_s}
                               << QStringList{u"1"_s, u"2"_s, u"3"_s} << false << true;
    QTest::newRow("land 1") << 2
                            << QStringList{n, u"1.xxx.1"_s, u"1.xxx.2"_s, u"1.xxx.3"_s, u"1.xxx.4"_s,
                                           u"1.xxx.5"_s, u"1.xxx.6"_s}
                            << QStringList{u"1.1.x"_s, u"1.2.x"_s, u"1.3.x"_s} << false << false;
    // Complex 3.1 has no players and the hide-empty box starts checked, so 3.2.x is the only row
    // left. checkBoxes() unchecks the box and gets 3.1.x back.
    QTest::newRow("land 3 hides the empty complex") << 4
                            << QStringList{n, u"3.xxx.1"_s, u"3.xxx.2"_s, u"3.xxx.3"_s, u"3.xxx.4"_s,
                                           u"3.xxx.5"_s, u"3.xxx.6"_s}
                            << QStringList{u"3.2.x"_s} << false << false;
    QTest::newRow("land 4 has races") << 5
                            << QStringList{n, u"4.xxx.1"_s, u"4.xxx.2"_s, u"4.xxx.3"_s, u"4.xxx.4"_s,
                                           u"4.xxx.5"_s, u"4.xxx.6"_s}
                            << QStringList{u"4.1.x"_s, u"4.2.x"_s} << true << false;
    QTest::newRow("back to players") << 0
                            << QStringList{n, u"Имя"_s, u"Соты"_s, u"Альянс"_s, u"(-)Рейтинг"_s,
                                           u"Боевой рейтинг"_s}
                            << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s}
                            << true << true;
}

void TestMainFrame::chooseMode()
{
    QFETCH(int, mode);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, firstColumn);
    QFETCH(bool, raceEnabled);
    QFETCH(bool, textEnabled);
    Window w;
    // Attached before the map is loaded, so it watches the model through the load and both mode
    // changes, and reports any broken model rule as a test failure.
    QAbstractItemModelTester tester(w.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    w.LoadMap();
    // No data row uses mode 3, so the choice that follows is a real change in each case, including
    // mode 0, which a new window already shows.
    Window::Choose(w.Bar()->ModeBox(), 3); // some other mode first
    Window::Choose(w.Bar()->ModeBox(), mode);
    QCOMPARE(w.frame->View().State().modeCode, mode);
    QCOMPARE(w.Titles(), titles);
    QCOMPARE(w.Column(0), firstColumn);
    QCOMPARE(w.Bar()->RaceBox()->isEnabled(), raceEnabled);
    QCOMPARE(w.Bar()->TextEdit()->isEnabled(), textEnabled);
    // Expanding and the complex bounds work on addresses, so they are enabled for the land modes
    // alone, from index 2 upwards.
    QCOMPARE(w.Bar()->ExpandBox()->isEnabled(), mode >= 2);
    QCOMPARE(w.Bar()->BoundEdit(Bound::ComplexFrom)->isEnabled(), mode >= 2);
}

void TestMainFrame::checkBoxes()
{
    Window w;
    QAbstractItemModelTester tester(w.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    w.LoadMap();
    Window::Choose(w.Bar()->ModeBox(), 4); // land 3: complex 1 is empty
    QCOMPARE(w.Column(0), QStringList{u"3.2.x"_s});

    QTest::mouseClick(w.Bar()->HideEmptyBox(), Qt::LeftButton);
    QVERIFY(!w.Bar()->HideEmptyBox()->isChecked());
    QCOMPARE(w.Column(0), (QStringList{u"3.1.x"_s, u"3.2.x"_s}));

    QTest::mouseClick(w.Bar()->ExpandBox(), Qt::LeftButton);
    QVERIFY(w.frame->View().State().expand);
    QCOMPARE(w.Titles().value(0), u"Адрес"_s);
    // Two complexes of six cells each give 12 rows when expanded. Rows 0 to 5 belong to 3.1, so
    // row 6 is the first cell of 3.2.
    QCOMPARE(w.Model()->rowCount(), 12);
    QCOMPARE(w.Cell(6, 0), u"3.2.1"_s);
    QCOMPARE(w.Cell(6, 1), u"Вася"_s);

    // In the expanded view the box hides single empty cells instead of whole complexes, so 12 rows
    // shrink to the one cell that is occupied.
    QTest::mouseClick(w.Bar()->HideEmptyBox(), Qt::LeftButton);
    QCOMPARE(w.Column(0), QStringList{u"3.2.1"_s});

    // The players mode clears and disables the expand box.
    Window::Choose(w.Bar()->ModeBox(), 0);
    QVERIFY(!w.Bar()->ExpandBox()->isChecked());
    QVERIFY(!w.Bar()->ExpandBox()->isEnabled());
    QVERIFY(!w.frame->View().State().expand);
}

void TestMainFrame::refreshAndClearFilter_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("filtered");
    // The text filter ignores case: typing bo finds Bob.
    QTest::newRow("text") << u"text"_s << u"bo"_s << QStringList{u"Bob"_s};
    // Rating bounds are typed in thousands, so 10 means 10'000: Alice with 12'000 stays and Bob
    // with 5'000 goes. The upper bound is inclusive, as 5 in the next row still keeps Bob.
    QTest::newRow("rating from, thousands") << u"ratingFrom"_s << u"10"_s
                                            << QStringList{u"Вася"_s, u"Zed"_s, u"Alice"_s};
    QTest::newRow("rating to") << u"ratingTo"_s << u"5"_s
                               << QStringList{u"Bob"_s, u"Carol"_s, u"Петя"_s, u"Dave"_s, u"Eve"_s};
    // Combat bounds are taken as typed, not in thousands: 100 keeps Bob with 100.5000 and drops
    // Alice with 99.9999.
    QTest::newRow("combat from") << u"combatFrom"_s << u"100"_s << QStringList{u"Вася"_s, u"Bob"_s};
    QTest::newRow("combat to") << u"combatTo"_s << u"1"_s << QStringList{u"Zed"_s, u"Петя"_s, u"Eve"_s};
}

void TestMainFrame::refreshAndClearFilter()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QStringList, filtered);
    Window w;
    w.LoadMap();
    const QStringList all = w.Column(1);
    // A name that is not listed falls through to CombatTo, so a new data row for another edit
    // needs its own branch here.
    QLineEdit *target = edit == u"text"_s         ? w.Bar()->TextEdit()
                      : edit == u"ratingFrom"_s   ? w.Bar()->BoundEdit(Bound::RatingFrom)
                      : edit == u"ratingTo"_s     ? w.Bar()->BoundEdit(Bound::RatingTo)
                      : edit == u"combatFrom"_s   ? w.Bar()->BoundEdit(Bound::CombatFrom)
                                                  : w.Bar()->BoundEdit(Bound::CombatTo);
    target->setFocus();
    QTest::keyClicks(target, typed);
    QCOMPARE(w.Column(1), all); // typing alone does not filter

    Window::Press(w.List(), Qt::Key_F5);
    QCOMPARE(w.Column(1), filtered);

    // Ctrl+F8 empties the edits and keeps the rows; F8 empties and rebuilds.
    Window::Press(w.List(), Qt::Key_F8, Qt::ControlModifier);
    QCOMPARE(target->text(), QString());
    QCOMPARE(w.Column(1), filtered);
    // The edit was just emptied by Ctrl+F8, so it is filled again to give F8 something to clear.
    // F8 goes to the edit this time, which shows that the key works there as well as in the list.
    target->setFocus();
    QTest::keyClicks(target, typed);
    Window::Press(target, Qt::Key_F8);
    QCOMPARE(target->text(), QString());
    QCOMPARE(w.Column(1), all);
}

void TestMainFrame::enterInAnyEditRefreshes()
{
    Window w;
    w.LoadMap();
    for (QLineEdit *edit : w.Bar()->FilterEdits()) {
        // A new spy for each edit starts counting at zero. Expecting exactly one signal catches an
        // edit that is not connected as well as one that refreshes twice.
        QSignalSpy spy(w.Bar(), &FilterBarWidget::refreshRequested);
        // Some edits, such as the complex bounds, are disabled in the players mode, and a disabled
        // widget does not handle key presses.
        edit->setEnabled(true);
        Window::Press(edit, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
    }
    w.Bar()->BoundEdit(Bound::RatingFrom)->setFocus();
    QTest::keyClicks(w.Bar()->BoundEdit(Bound::RatingFrom), u"900"_s);
    // Key_Enter is the keypad key, while the loop above used Key_Return; both have to refresh. The
    // typed 900 means a rating of at least 900'000.
    Window::Press(w.Bar()->BoundEdit(Bound::RatingFrom), Qt::Key_Enter);
    QCOMPARE(w.Column(1), (QStringList{u"Вася"_s, u"Zed"_s}));
}

void TestMainFrame::doubleClick_data()
{
    // Row and column are positions in the model for the chosen mode. An empty names list means
    // that the double click must leave the rows as they were.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("names");
    // Players by rating: Вася, Zed, Alice, Bob, Carol, Петя, Dave, Eve.
    QTest::newRow("player name") << 0 << 3 << 1 << u"{Bob}"_s << QStringList{u"Bob"_s};
    QTest::newRow("player number") << 0 << 2 << 0 << u"{Alice}"_s << QStringList{u"Alice"_s};
    QTest::newRow("player cells") << 0 << 0 << 2 << u"{Вася}"_s << QStringList{u"Вася"_s};
    // In the players view columns 0 to 2 give a name token in braces, and the columns from the
    // alliance onwards give an alliance token in brackets. The token matches the whole alliance
    // name: [ABC] does not bring in Carol and Dave, who are in ABCD.
    QTest::newRow("alliance column") << 0 << 3 << 3 << u"[ABC]"_s
                                     << QStringList{u"Alice"_s, u"Bob"_s, u"Eve"_s};
    QTest::newRow("rating column") << 0 << 4 << 5 << u"[ABCD]"_s << QStringList{u"Carol"_s, u"Dave"_s};
    QTest::newRow("alliances view") << 1 << 0 << 2 << u"[Рать]"_s << QStringList{u"Рать"_s};
    QTest::newRow("land view does nothing") << 2 << 0 << 1 << QString() << QStringList();
}

void TestMainFrame::doubleClick()
{
    QFETCH(int, mode);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, filter);
    QFETCH(QStringList, names);
    Window w;
    w.LoadMap();
    Window::Choose(w.Bar()->ModeBox(), mode);
    // Taken after the mode change and before the double click, so the row with no expected names
    // compares the view with itself.
    const QStringList before = w.Column(1);
    w.DoubleClickCell(row, column);
    QCOMPARE(w.Bar()->TextEdit()->text(), filter);
    QCOMPARE(w.Column(1), names.isEmpty() ? before : names);
}

void TestMainFrame::ctrlDoubleClickCollectsTokens()
{
    Window w;
    w.LoadMap();
    w.ClickCell(0, 2);
    w.DoubleClickCell(0, 1, Qt::ControlModifier); // Ctrl does not unselect the row
    QVERIFY(w.List()->selectionModel()->isRowSelected(0, {}));
    w.DoubleClickCell(1, 1, Qt::ControlModifier);
    w.DoubleClickCell(3, 4, Qt::ControlModifier);
    QCOMPARE(w.Bar()->TextEdit()->text(), u"{Вася}{Zed}[ABC]"_s);
    QCOMPARE(w.Model()->rowCount(), 8); // collected, not applied
    QVERIFY(w.List()->selectionModel()->isRowSelected(3, {}));

    Window::Press(w.List(), Qt::Key_F5);
    // Tokens add up: a player stays if any one of them matches. The two names and the three
    // members of ABC give five rows, listed by rating and not in the order of the tokens.
    QCOMPARE(w.Column(1), (QStringList{u"Вася"_s, u"Zed"_s, u"Alice"_s, u"Bob"_s, u"Eve"_s}));
}

void TestMainFrame::headerClicksSort()
{
    Window w;
    w.LoadMap();
    // The first click on the name column sorts ascending and the second reverses it. The combat
    // rating column, clicked further down, starts descending so that the highest values come
    // first.
    w.ClickHeader(1);
    QCOMPARE(w.Titles().mid(1, 1), QStringList{u"(+)Имя"_s});
    QCOMPARE(w.Titles().value(4), u"Рейтинг"_s);
    QCOMPARE(w.Column(1), (QStringList{u"Alice"_s, u"Bob"_s, u"Carol"_s, u"Dave"_s, u"Eve"_s, u"Zed"_s,
                                       u"Вася"_s, u"Петя"_s}));
    // The number column counts rows in the current order and does not travel with the player, so
    // the top row still reads 1 after sorting.
    QCOMPARE(w.Column(0).value(0), u"1"_s);
    w.ClickHeader(1);
    QCOMPARE(w.Titles().value(1), u"(-)Имя"_s);
    QCOMPARE(w.Column(1).value(0), u"Петя"_s);
    w.ClickHeader(5);
    QCOMPARE(w.Titles().value(5), u"(-)Боевой рейтинг"_s);
    QCOMPARE(w.Titles().value(1), u"Имя"_s);
    QCOMPARE(w.Column(1).value(0), u"Вася"_s);
    QCOMPARE(w.Column(1).value(1), u"Bob"_s);
    // "Альянс" does not sort.
    const QStringList before = w.Column(1);
    w.ClickHeader(3);
    QCOMPARE(w.Column(1), before);
    // A width the user dragged survives sorting and rebuilding.
    w.List()->horizontalHeader()->resizeSection(1, 171);
    w.ClickHeader(4);
    Window::Press(w.List(), Qt::Key_F5);
    QCOMPARE(w.List()->horizontalHeader()->sectionSize(1), 171);
}

void TestMainFrame::sortKeepsSelectedItem()
{
    Window w;
    w.LoadMap();
    w.ClickCell(3, 1); // Bob
    // Kept from before the sort, so the last check proves that the selection still stands for Bob
    // and not just for some row at index 1.
    const QString info = w.Bar()->InfoEdit()->text();
    w.ClickHeader(1);  // by name: Bob is second
    QCOMPARE(w.List()->currentIndex().row(), 1);
    QVERIFY(w.List()->selectionModel()->isRowSelected(1, {}));
    QCOMPARE(w.Bar()->InfoEdit()->text(), info);
}

void TestMainFrame::infoLineFollowsSelectionAndClicks()
{
    Window w;
    w.LoadMap();
    w.ClickCell(2, 1);
    QCOMPARE(w.Bar()->InfoEdit()->text(), u"Alice [ABC] / 1.1.2 (Р: 12'000, БР: 99.9999)"_s);
    // Moves the selection without the mouse, so the info line has to follow the current row and
    // not clicks alone.
    Window::Press(w.List(), Qt::Key_Down);
    QCOMPARE(w.Bar()->InfoEdit()->text(), u"Bob [ABC] / 1.1.1, 2.1.2 (Р: 5'000, БР: 100.5000)"_s);

    Window::Choose(w.Bar()->ModeBox(), 1);
    w.ClickCell(0, 1);
    QCOMPARE(w.Bar()->InfoEdit()->text(), u"[Рать] / 2 (Р: 1'000'450, БР: 5'000.7500)"_s);

    // Compact land view: the row, then the clicked cell.
    Window::Choose(w.Bar()->ModeBox(), 2);
    // Column n of a compact row is cell n of that complex, so column 2 here is 1.1.2. The land
    // view writes ratings without separators, 12000 where the players view has 12'000.
    w.ClickCell(0, 2);
    QCOMPARE(w.Bar()->InfoEdit()->text(), u"Alice 1.1.2 [ABC] / 1.1.2 (Р: 12000, БР: 99.9999)"_s);
    // Column 0 stands for the whole complex: the line lists all six cells, and an empty one keeps
    // its number with nothing after it. Clicking an empty cell, as in column 4 below, clears the
    // line.
    w.ClickCell(0, 0);
    QCOMPARE(w.Bar()->InfoEdit()->text(), u"1.1.x: 1. Bob [ABC] / 2. Alice [ABC] / 3.  / 4.  / 5.  / 6. "_s);
    w.ClickCell(0, 4);
    QCOMPARE(w.Bar()->InfoEdit()->text(), QString());
}

void TestMainFrame::colours()
{
    Window w;
    w.LoadMap();
    CKestrixDoc &doc = w.frame->Document();
    // The index is the colour group, and the members use the same tokens as the text filter, plus
    // an address in angle brackets. The strings are written straight into the document, so the
    // view shows them after the F5 below.
    doc.m_strGroupMembers[7] = u"[ABC]"_s;           // red
    // Alice also matches [ABC] in group 7, yet green is expected for her. The x and y around the
    // token must not disturb the match.
    doc.m_strGroupMembers[2] = u"x {Alice} y"_s;     // green, over her alliance's red
    doc.m_strGroupMembers[4] = u"<4.1.6>"_s;          // cyan, one cell only
    Window::Press(w.List(), Qt::Key_F5);

    // Returns the text colour first and the background second; both roles are read as brushes.
    auto colours = [&](int row, int column) {
        const QModelIndex index = w.Model()->index(row, column);
        return std::pair{index.data(Qt::ForegroundRole).value<QBrush>().color(),
                         index.data(Qt::BackgroundRole).value<QBrush>().color()};
    };
    // Players by rating: Вася, Zed, Alice, Bob, ...
    QCOMPARE(colours(2, 5), std::pair(QColor(0, 0, 0), QColor(0, 255, 0)));
    QCOMPARE(colours(3, 0), std::pair(QColor(255, 255, 255), QColor(255, 0, 0)));
    QCOMPARE(colours(0, 1), std::pair(QColor(0, 0, 0), QColor(220, 220, 220)));

    // What is painted: the ungrouped row is light grey, Bob's row red.
    w.List()->clearSelection();
    w.List()->setCurrentIndex({});
    const QImage shot = w.List()->viewport()->grab().toImage();
    auto pixel = [&](int row) {
        // Samples two pixels in from the left edge at half the row's height, to hit the background
        // rather than the text.
        const QRect r = w.List()->visualRect(w.Model()->index(row, 0));
        return QColor(shot.pixel(r.left() + 2, r.center().y()));
    };
    QCOMPARE(pixel(0), QColor(220, 220, 220));
    QCOMPARE(pixel(3), QColor(255, 0, 0));

    // Compact land 4: each cell its own colour, column 0 stays grey.
    Window::Choose(w.Bar()->ModeBox(), 5);
    // Confirms that Петя is in cell 4.1.6, so the cyan below comes from the address token; no
    // group names the player.
    QCOMPARE(w.Cell(0, 6), u"Петя"_s);
    QCOMPARE(colours(0, 6).second, QColor(0, 255, 255));
    QCOMPARE(colours(0, 0).second, QColor(220, 220, 220));
    QCOMPARE(colours(0, 1).second, QColor(220, 220, 220)); // Zed: no group
}

void TestMainFrame::ctrlCCopiesInfoLine_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("list") << u"list"_s;
    QTest::newRow("text filter with a selection") << u"text"_s;
    QTest::newRow("number edit") << u"ratingTo"_s;
    QTest::newRow("info line") << u"info"_s;
    QTest::newRow("mode list") << u"mode"_s;
}

void TestMainFrame::ctrlCCopiesInfoLine()
{
    QFETCH(QString, focus);
    Window w;
    w.LoadMap();
    w.ClickCell(0, 3);
    const QString info = w.Bar()->InfoEdit()->text();
    QVERIFY(info.startsWith(u"Вася [Рать]"_s));
    // The branches have different widget types, so each is cast to QWidget for the conditional
    // expression to have one type. Any name not listed ends up at the mode box.
    QWidget *target = focus == u"list"_s     ? static_cast<QWidget *>(w.List())
                    : focus == u"text"_s     ? static_cast<QWidget *>(w.Bar()->TextEdit())
                    : focus == u"ratingTo"_s ? static_cast<QWidget *>(w.Bar()->BoundEdit(Bound::RatingTo))
                    : focus == u"info"_s     ? static_cast<QWidget *>(w.Bar()->InfoEdit())
                                             : static_cast<QWidget *>(w.Bar()->ModeBox());
    // Both edits hold selected text, so an edit that handled Ctrl+C by itself would put typed or
    // 12 on the clipboard instead of the info line.
    w.Bar()->TextEdit()->setText(u"typed"_s);
    w.Bar()->TextEdit()->selectAll();
    w.Bar()->BoundEdit(Bound::RatingTo)->setText(u"12"_s);
    w.Bar()->BoundEdit(Bound::RatingTo)->selectAll();
    // A known starting value makes the test fail if the key copies nothing at all.
    QGuiApplication::clipboard()->setText(u"before"_s);
    Window::Press(target, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), info);
}

void TestMainFrame::presets()
{
    Window w;
    w.LoadMap();
    FilterBarWidget *bar = w.Bar();
    // Land 1, expanded, with a complex range.
    Window::Choose(bar->ModeBox(), 2);
    QTest::mouseClick(bar->ExpandBox(), Qt::LeftButton);
    bar->BoundEdit(Bound::ComplexTo)->setFocus();
    QTest::keyClicks(bar->BoundEdit(Bound::ComplexTo), u"1"_s);

    // "+": an empty name is refused, then "Мой" is taken.
    w.prompt.textAnswers.enqueue({true, QString()});
    w.prompt.textAnswers.enqueue({true, u"Мой"_s});
    QTest::mouseClick(bar->PresetAddButton(), Qt::LeftButton);
    QCOMPARE(w.prompt.textNames, (QStringList{u"Имя предустановки"_s, u"Имя предустановки"_s}));
    QCOMPARE(w.prompt.messages, QStringList{u"Введите значение!"_s});
    // The box counts the built-in default as well, so it shows two entries while the document
    // stores one preset.
    QCOMPARE(bar->PresetBox()->count(), 2);
    QCOMPARE(bar->PresetBox()->currentText(), u"Мой"_s);
    QCOMPARE(w.frame->Document().m_map.m_vecPresets.size(), size_t(1));

    // The default from the list: players, everything empty.
    Window::Choose(bar->PresetBox(), 0);
    QCOMPARE(bar->ModeBox()->currentText(), u"Игроки"_s);
    QCOMPARE(bar->BoundEdit(Bound::ComplexTo)->text(), QString());
    QCOMPARE(w.Model()->rowCount(), 8);

    // The preset from the list: land 1 expanded, complex 1 only.
    Window::Choose(bar->PresetBox(), 1);
    QCOMPARE(bar->ModeBox()->currentText(), u"Ворания"_s);
    QVERIFY(bar->ExpandBox()->isChecked());
    QCOMPARE(bar->BoundEdit(Bound::ComplexTo)->text(), u"1"_s);
    // The upper bound 1 keeps complex 1, expanding lists its cells, and the hide-empty box drops
    // the four empty ones, which leaves two rows.
    QCOMPARE(w.Column(0), (QStringList{u"1.1.1"_s, u"1.1.2"_s}));

    // "=" applies the shown preset again.
    Window::Choose(bar->ModeBox(), 1);
    QCOMPARE(w.Titles().value(2), u"Количество"_s);
    QTest::mouseClick(bar->PresetApplyButton(), Qt::LeftButton);
    QCOMPARE(w.Titles().value(0), u"Адрес"_s);
    QCOMPARE(w.Model()->rowCount(), 2);

    // "-" removes it; the bar keeps its values.
    QTest::mouseClick(bar->PresetDeleteButton(), Qt::LeftButton);
    QCOMPARE(bar->PresetBox()->count(), 1);
    QCOMPARE(bar->PresetBox()->currentText(), u"По умолчанию"_s);
    QCOMPARE(bar->ModeBox()->currentText(), u"Ворания"_s);
    QCOMPARE(bar->BoundEdit(Bound::ComplexTo)->text(), u"1"_s);
    QVERIFY(w.frame->Document().m_map.m_vecPresets.empty());
    QVERIFY(w.prompt.unexpected.isEmpty());
}

void TestMainFrame::presetAddCancelledAndDefaultKept()
{
    Window w;
    w.LoadMap();
    w.prompt.textAnswers.enqueue({true, QString()});
    // The false flag means the dialog was cancelled. It ends the repeated question after the
    // refused empty name, and no preset is stored.
    w.prompt.textAnswers.enqueue({false, QString()});
    QTest::mouseClick(w.Bar()->PresetAddButton(), Qt::LeftButton);
    QCOMPARE(w.Bar()->PresetBox()->count(), 1);
    QVERIFY(w.frame->Document().m_map.m_vecPresets.empty());
    // "-" on "По умолчанию" does nothing.
    QTest::mouseClick(w.Bar()->PresetDeleteButton(), Qt::LeftButton);
    QCOMPARE(w.Bar()->PresetBox()->count(), 1);
    QCOMPARE(w.Model()->rowCount(), 8);
}

void TestMainFrame::loadMapCancelledChangesNothing()
{
    Window w;
    w.LoadMap();
    // LoadMap left the document modified, so the flag is cleared here; otherwise the later check
    // could not tell whether the cancelled load had set it.
    w.frame->Document().SetModifiedFlag(false);
    // A load that went ahead could switch back to the players, so another mode is chosen to make
    // such a reset visible.
    Window::Choose(w.Bar()->ModeBox(), 1);
    w.prompt.openFileNames.enqueue(QString()); // cancelled
    w.frame->Action(Cmd::MapFromCsv)->trigger();
    WaitForLoad(*w.frame);
    QCOMPARE(w.prompt.openFilters.last(), (QStringList{u"CSV map export (*.csv)"_s, u"All Files (*.*)"_s}));
    QCOMPARE(w.prompt.openSuffixes.last(), u"csv"_s);
    QCOMPARE(w.frame->View().State().modeCode, 1);
    QVERIFY(!w.frame->Document().IsModified());

    // A file that cannot be read: its message, the map stays.
    w.prompt.openFileNames.enqueue(w.dir.filePath(u"missing.csv"_s));
    w.frame->Action(Cmd::MapFromCsv)->trigger();
    WaitForLoad(*w.frame);
    // Exactly one message in total also shows that the cancelled attempt before it reported
    // nothing.
    QCOMPARE(w.prompt.messages.size(), 1);
    QVERIFY(!w.prompt.messages[0].isEmpty());
    QCOMPARE(w.frame->Document().m_map.m_vecUsers.size(), size_t(8));
    QCOMPARE(w.frame->View().State().modeCode, 1);
}

// Supplies main() with a QApplication, which widgets need, and runs the private slots. The moc
// file is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestMainFrame)
#include "test_mainframe.moc"
