// The filter bar's mirroring, the text dialog and the real message boxes.
#include "gui/dlggettext.h"
#include "gui/filterbarwidget.h"
#include "gui/history/diffmodel.h"
#include "history/diffexport.h"
#include "document/document.h"
#include "list/view.h"
#include "gui/translations.h"
#include "gui/qtprompt.h"
#include "gui/mainframe.h"
#include "common/fakeprompt.h"
#include "list/commandids.h"
#include "list/filterbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Drives the filter bar, the text dialog, the message boxes, the translated texts and the table of
// changes, sending real key and mouse events where a user would act and comparing signals, texts
// and results. A modal box blocks the call that opens it, so its answer is queued beforehand with
// a zero timer, which fires inside the box's own event loop. Installed translations hold for the
// whole process and the slots run in the order declared: the save question is checked in English
// before the language tests change it.
class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void barMirrorsStateWithoutSignals();
    void barHandsOverWhatTheUserDid();
    void numberEditsTakeDigitsOnly_data();
    void numberEditsTakeDigitsOnly();
    void textDialog_data();
    void textDialog();
    void messageBox();
    void saveQuestion_data();
    void saveQuestion();
    void qtTextsFollowTheLanguage();
    void frameworkTextsFollowTheLanguage_data();
    void frameworkTextsFollowTheLanguage();
    void changesShowGroupedNumbers();
};

namespace {

// A state with unlike controls, so that a mix-up shows: mode and preset select their second item,
// group its first, race is empty, unselected and disabled, and some controls are checked or filled
// while others are disabled. Bounds not set here keep their defaults.
FilterBarState SampleState()
{
    FilterBarState bar;
    bar.mode = {{u"Игроки"_s, u"Альянсы"_s}, 1, true};
    bar.group = {{u"Все"_s, u"Черный"_s}, 0, true};
    bar.race = {{}, -1, false};
    bar.presets = {{u"По умолчанию"_s, u"Мой"_s}, 1, true};
    bar.hideEmpty = {true, true};
    bar.expand = {false, false};
    bar.ratingFrom = {u"5"_s, true};
    bar.complexTo = {QString(), false};
    bar.text = {u"[ABC]"_s, true};
    bar.info = u"[ABC] / 3 (Р: 17'080, БР: 200.4999)"_s;
    return bar;
}

// Presses a button of the next modal box and reports the box.
struct BoxAnswer
{
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Call this before the code that opens the box, and keep the struct alive until the box has
    // closed, as the timer writes into it. The button must be one the box has. When no message box
    // is active the fields keep their defaults, so the caller's comparisons fail. The fields are
    // copied before the click because the click ends the box.
    void PressSoon(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [this, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            box->button(button)->click();
        });
    }
};

} // namespace

void TestWidgets::barMirrorsStateWithoutSignals()
{
    FilterBarWidget bar;
    // The spies are attached before the first Mirror, so a signal sent while the widgets are being
    // filled would be counted in the sum below.
    QSignalSpy mode(&bar, &FilterBarWidget::modeSelected);
    QSignalSpy hide(&bar, &FilterBarWidget::hideEmptyClicked);
    QSignalSpy preset(&bar, &FilterBarWidget::presetSelected);
    const FilterBarState state = SampleState();
    bar.Mirror(state);
    QCOMPARE(bar.ModeBox()->count(), 2);
    QCOMPARE(bar.ModeBox()->currentText(), u"Альянсы"_s);
    QCOMPARE(bar.RaceBox()->count(), 0);
    QVERIFY(!bar.RaceBox()->isEnabled());
    QCOMPARE(bar.PresetBox()->currentText(), u"Мой"_s);
    QVERIFY(bar.HideEmptyBox()->isChecked());
    QVERIFY(!bar.ExpandBox()->isEnabled());
    QCOMPARE(bar.BoundEdit(Bound::RatingFrom)->text(), u"5"_s);
    QVERIFY(!bar.BoundEdit(Bound::ComplexTo)->isEnabled());
    QCOMPARE(bar.TextEdit()->text(), u"[ABC]"_s);
    QCOMPARE(bar.InfoEdit()->text(), state.info);
    QVERIFY(bar.InfoEdit()->isReadOnly());
    QCOMPARE(mode.count() + hide.count() + preset.count(), 0);

    // New items replace the old ones; a selection past the end is none.
    FilterBarState next = state;
    // Index 7 lies past the three items, so the box must show no selection, -1, rather than keep
    // the earlier index 1.
    next.mode = {{u"A"_s, u"B"_s, u"C"_s}, 7, true};
    bar.Mirror(next);
    QCOMPARE(bar.ModeBox()->count(), 3);
    QCOMPARE(bar.ModeBox()->currentIndex(), -1);
}

void TestWidgets::barHandsOverWhatTheUserDid()
{
    FilterBarWidget bar;
    bar.Mirror(SampleState());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy hide(&bar, &FilterBarWidget::hideEmptyClicked);
    QSignalSpy bound(&bar, &FilterBarWidget::boundEdited);
    QSignalSpy text(&bar, &FilterBarWidget::textEdited);
    QSignalSpy group(&bar, &FilterBarWidget::groupSelected);
    // The sample state has this box checked, so one click unchecks it and the signal carries
    // false.
    QTest::mouseClick(bar.HideEmptyBox(), Qt::LeftButton);
    bar.BoundEdit(Bound::CombatTo)->setFocus();
    // The keys arrive one at a time and each may send a signal, so only the last one is compared,
    // which holds the full 42.
    QTest::keyClicks(bar.BoundEdit(Bound::CombatTo), u"42"_s);
    bar.TextEdit()->setFocus();
    bar.TextEdit()->selectAll();
    QTest::keyClicks(bar.TextEdit(), u"{Zed}"_s);
    bar.GroupBox()->setFocus();
    // Down moves the selection from item 0 to item 1: one signal, carrying 1.
    QTest::keyClick(bar.GroupBox(), Qt::Key_Down);

    QCOMPARE(hide.count(), 1);
    QCOMPARE(hide.last().at(0).toBool(), false);
    QCOMPARE(bound.last().at(0).value<Bound>(), Bound::CombatTo);
    QCOMPARE(bound.last().at(1).toString(), u"42"_s);
    QCOMPARE(text.last().at(0).toString(), u"{Zed}"_s);
    QCOMPARE(group.count(), 1);
    QCOMPARE(group.last().at(0).toInt(), 1);
    // What the engine did not send back stays as typed.
    QCOMPARE(bar.InfoEdit()->text(), SampleState().info);
}

void TestWidgets::numberEditsTakeDigitsOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits") << u"1234"_s << u"1234"_s;
    // The letter, minus, space, plus and dot are dropped one by one while the digits around them
    // stay: 1, 2, 3, 4, 5.
    QTest::newRow("letters and signs dropped") << u"1a2-3 +4.5"_s << u"12345"_s;
    QTest::newRow("nothing") << u"abc"_s << QString();
}

void TestWidgets::numberEditsTakeDigitsOnly()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    FilterBarWidget bar;
    // All six bounds are tried on a bar that was never given a state, so the digit rule has to
    // come with the widget itself.
    for (QLineEdit *edit : {bar.BoundEdit(Bound::RatingFrom), bar.BoundEdit(Bound::RatingTo), bar.BoundEdit(Bound::CombatFrom), bar.BoundEdit(Bound::CombatTo),
                            bar.BoundEdit(Bound::ComplexFrom), bar.BoundEdit(Bound::ComplexTo)}) {
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
    }
    QTest::keyClicks(bar.TextEdit(), typed); // the text filter takes anything
    QCOMPARE(bar.TextEdit()->text(), typed);
}

void TestWidgets::textDialog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("value");
    QTest::newRow("Enter is OK") << int(Qt::Key_Return) << 0 << true << u"old+new"_s;
    // Qt marks keys of the number pad with this modifier, so the row sends what a real keypad
    // would.
    QTest::newRow("keypad Enter is OK") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true
                                        << u"old+new"_s;
    // The text is typed in this row too, but a cancelled dialog must leave the caller's value as
    // it was.
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 0 << false << u"old"_s;
}

void TestWidgets::textDialog()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, accepted);
    QFETCH(QString, value);
    CDlgGetText dlg;
    // Name and value go in through the members before the dialog is shown; the edits are then
    // expected to display them.
    dlg.m_strName = u"Имя предустановки"_s;
    dlg.m_strValue = u"old"_s;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.windowTitle(), u"Укажите значение параметра"_s);
    QCOMPARE(dlg.NameEdit()->text(), u"Имя предустановки"_s);
    QVERIFY(dlg.NameEdit()->isReadOnly());
    QVERIFY(dlg.ValueEdit()->hasFocus());
    // End drops any selection and puts the cursor behind the old text, so the typing appends and
    // gives old+new instead of replacing it.
    QTest::keyClick(dlg.ValueEdit(), Qt::Key_End);
    QTest::keyClicks(dlg.ValueEdit(), u"+new"_s);
    QTest::keyClick(dlg.ValueEdit(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The dialog was opened with show, not run modally, so the outcome is read from result() right
    // after the key.
    QCOMPARE(dlg.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(dlg.m_strValue, value);
}

void TestWidgets::messageBox()
{
    QWidget parent;
    QtPrompt prompt(&parent);
    BoxAnswer box;
    box.PressSoon(QMessageBox::Ok);
    prompt.Message(u"Введите значение!"_s);
    QCOMPARE(box.caption, u"Kestrix"_s);
    QCOMPARE(box.text, u"Введите значение!"_s);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The text dialog through the prompt: Ctrl+Enter makes a second line.
    QString value = u"a"_s;
    // Queued before GetText, which does not return until the dialog closes. Only the plain Enter
    // at the end accepts; the one with Ctrl goes into the text, so a becomes a, line break, b.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<CDlgGetText *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        QTest::keyClick(dlg->ValueEdit(), Qt::Key_End);
        QTest::keyClick(dlg->ValueEdit(), Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(dlg->ValueEdit(), u"b"_s);
        QTest::keyClick(dlg->ValueEdit(), Qt::Key_Return);
    });
    QVERIFY(prompt.GetText(u"Имя"_s, value));
    QCOMPARE(value, u"a\nb"_s);
}

void TestWidgets::saveQuestion_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("answer");
    // Both enums travel through the table as int and are cast back in the test.
    QTest::newRow("yes") << int(QMessageBox::Yes) << int(IPrompt::SaveAnswer::Yes);
    QTest::newRow("no") << int(QMessageBox::No) << int(IPrompt::SaveAnswer::No);
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << int(IPrompt::SaveAnswer::Cancel);
}

void TestWidgets::saveQuestion()
{
    QFETCH(int, button);
    QFETCH(int, answer);
    QtPrompt prompt;
    BoxAnswer box;
    box.PressSoon(QMessageBox::StandardButton(button));
    QCOMPARE(int(prompt.AskSaveChanges(u"map.kxd"_s)), answer);
    QCOMPARE(box.text, u"Save changes to map.kxd?"_s);
    QCOMPARE(box.caption, u"Kestrix"_s);
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

void TestWidgets::qtTextsFollowTheLanguage()
{
    // The save question's buttons come from Qt: Russian on a Russian system,
    // and the question itself with them.
    QVERIFY(InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia)));
    QtPrompt prompt;
    QStringList labels;
    QString question;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        question = box->text();
        // The labels are collected in this fixed order, whatever order the platform lays the
        // buttons out in. The ampersand only marks the shortcut letter and is removed before
        // comparing.
        for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            labels << box->button(b)->text().remove(u'&');
        box->button(QMessageBox::Cancel)->click();
    });
    QCOMPARE(prompt.AskSaveChanges(u"map.kxd"_s), IPrompt::SaveAnswer::Cancel);
    QCOMPARE(labels, (QStringList{u"Да"_s, u"Нет"_s, u"Отмена"_s}));
    QCOMPARE(question, u"Сохранить изменения в map.kxd?"_s);

    // A language Qt has no file for leaves Qt's own English.
    QVERIFY(!InstallQtTranslations(QLocale(QLocale::Esperanto)));
    QCOMPARE(QMessageBox::tr("Cancel"), u"Cancel"_s);
}

void TestWidgets::frameworkTextsFollowTheLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("untitled");
    QTest::addColumn<QString>("recent");
    QTest::addColumn<QStringList>("openFilters");
    QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << u"Save changes to Untitled?"_s
                             << u"Untitled"_s << u"Recent File"_s
                             << QStringList{u"Kestrix Files (*.kxd)"_s, u"CSV map export (*.csv)"_s,
                                            u"All Files (*.*)"_s};
    QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia) << u"Сохранить изменения в Безымянный?"_s
                             << u"Безымянный"_s << u"Последний файл"_s
                             << QStringList{u"Файлы Kestrix (*.kxd)"_s, u"Экспорт карты CSV (*.csv)"_s,
                                            u"Все файлы (*.*)"_s};
}

void TestWidgets::frameworkTextsFollowTheLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, question);
    QFETCH(QString, untitled);
    QFETCH(QString, recent);
    QFETCH(QStringList, openFilters);
    QCoreApplication::setOrganizationName(u"KestrixTest"_s);
    QCoreApplication::setApplicationName(u"test_widgets"_s);
    // The names set above choose which settings are cleared, so they come first. Without clearing,
    // files remembered from an earlier run could take the place of the empty recent-file entry
    // looked for below.
    QSettings().clear();
    // Installed before the document and the window are made, so that texts they fetch while being
    // built are already in this language.
    InstallQtTranslations(locale);
    // The real save question of an untitled document.
    QtPrompt prompt;
    QString asked;
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = box->text();
            box->button(QMessageBox::Cancel)->click();
        }
    });
    // A new document has no file name, so its title is the translated word for untitled, and the
    // question contains it.
    QCOMPARE(prompt.AskSaveChanges(CKestrixDoc().GetTitle()), IPrompt::SaveAnswer::Cancel);
    QCOMPARE(asked, question);
    // The window: its caption, the empty recent-file entry, the open dialog's types.
    FakePrompt fake;
    CMainFrame frame(&fake);
    QVERIFY2(frame.windowTitle().startsWith(untitled), qPrintable(frame.windowTitle()));
    bool recentShown = false;
    // The entry is found by its text among all actions of the window; one match is enough.
    for (const QAction *action : frame.findChildren<QAction *>())
        recentShown = recentShown || action->text() == recent;
    QVERIFY(recentShown);
    frame.Action(Cmd::FileOpen)->trigger();
    // The fake prompt records the file types it was asked for, so no real dialog opens. If nothing
    // was recorded, value(0) gives an empty list and the comparison fails.
    QCOMPARE(fake.openFilters.value(0), openFilters);
    // Translations outlast this test, so English is put back for what runs next.
    InstallQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestWidgets::changesShowGroupedNumbers()
{
    CKestrixDoc doc;
    // The new state: Ann gains 18689841 in rating over the old map below and Bob gains 1000, so
    // the expected order and sums follow from these rows.
    doc.m_map.ImportCsvText(u"1;Ann;;1.1.1;[A];;118689841;12345.5\n1;Bob;;2.1.1;[A];;2000;1\n"_s);
    auto old = std::make_shared<CQVMap>();
    old->ImportCsvText(u"1;Ann;;1.1.1;[A];;100000000;1000\n1;Bob;;2.1.1;[A];;1000;1\n"_s);
    CKestrixView view(doc);
    view.OnInitialUpdate();
    DiffModel model;
    // The older map goes first. The document's map is copied into a shared one, as the diff takes
    // shared pointers.
    model.SetDiff(MapDiff(old, std::make_shared<const CQVMap>(doc.m_map)));
    model.Refilter(view);
    QCOMPARE(model.rowCount(), 2);
    auto shown = [&](int row, PlayerColumn column) {
        return model.index(row, int(column)).data().toString();
    };
    QCOMPARE(shown(0, PlayerColumn::Name), u"Ann"_s); // largest gain first
    QCOMPARE(shown(0, PlayerColumn::RatingOld), u"100'000'000"_s);
    QCOMPARE(shown(0, PlayerColumn::RatingNew), u"118'689'841"_s);
    QCOMPARE(shown(0, PlayerColumn::RatingChange), u"18'689'841"_s);
    QCOMPARE(shown(0, PlayerColumn::CombatOld), u"1'000.0000"_s);
    // Combat values show four decimals besides the grouping: 12345.5 becomes 12'345.5000.
    QCOMPARE(shown(0, PlayerColumn::CombatNew), u"12'345.5000"_s);
    QCOMPARE(shown(1, PlayerColumn::RatingChange), u"1'000"_s);
    // Sorting keeps to the numbers, not the grouped texts.
    model.sort(int(PlayerColumn::RatingNew), Qt::AscendingOrder);
    // As text, 118'689'841 would come before 2'000; by number Bob's 2000 is the smaller and comes
    // first.
    QCOMPARE(shown(0, PlayerColumn::Name), u"Bob"_s);
    QCOMPARE(shown(1, PlayerColumn::Name), u"Ann"_s);

    // Alliances: member counts and sums grouped too.
    model.SetKind(DiffModel::Kind::Alliances);
    // The rows are filtered again after the change of kind. Both players are in [A], so one row is
    // left: 118689841 + 2000 = 118691841 for the new rating, and 18689841 + 1000 = 18690841 for
    // the change.
    model.Refilter(view);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, int(AllianceColumn::RatingNew)).data().toString(), u"118'691'841"_s);
    QCOMPARE(model.index(0, int(AllianceColumn::RatingChange)).data().toString(), u"18'690'841"_s);
}

QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
