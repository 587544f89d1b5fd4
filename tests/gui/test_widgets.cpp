// The filter bar's mirroring, the text dialog and the real message boxes.
#include "gui/dlggettext.h"
#include "gui/filterbarwidget.h"
#include "gui/qtprompt.h"
#include "list/filterbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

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
};

namespace {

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
    QSignalSpy mode(&bar, &FilterBarWidget::modeSelected);
    QSignalSpy hide(&bar, &FilterBarWidget::hideEmptyClicked);
    QSignalSpy preset(&bar, &FilterBarWidget::presetSelected);
    const FilterBarState state = SampleState();
    bar.ReadFrom(state);
    QCOMPARE(bar.m_mode->count(), 2);
    QCOMPARE(bar.m_mode->currentText(), u"Альянсы"_s);
    QCOMPARE(bar.m_race->count(), 0);
    QVERIFY(!bar.m_race->isEnabled());
    QCOMPARE(bar.m_presets->currentText(), u"Мой"_s);
    QVERIFY(bar.m_hideEmpty->isChecked());
    QVERIFY(!bar.m_expand->isEnabled());
    QCOMPARE(bar.m_ratingFrom->text(), u"5"_s);
    QVERIFY(!bar.m_complexTo->isEnabled());
    QCOMPARE(bar.m_text->text(), u"[ABC]"_s);
    QCOMPARE(bar.m_info->text(), state.info);
    QVERIFY(bar.m_info->isReadOnly());
    QCOMPARE(mode.count() + hide.count() + preset.count(), 0);

    // New items replace the old ones; a selection past the end is none.
    FilterBarState next = state;
    next.mode = {{u"A"_s, u"B"_s, u"C"_s}, 7, true};
    bar.ReadFrom(next);
    QCOMPARE(bar.m_mode->count(), 3);
    QCOMPARE(bar.m_mode->currentIndex(), -1);
}

void TestWidgets::barHandsOverWhatTheUserDid()
{
    FilterBarWidget bar;
    bar.ReadFrom(SampleState());
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTest::mouseClick(bar.m_hideEmpty, Qt::LeftButton);
    bar.m_combatTo->setFocus();
    QTest::keyClicks(bar.m_combatTo, u"42"_s);
    bar.m_text->setFocus();
    bar.m_text->selectAll();
    QTest::keyClicks(bar.m_text, u"{Zed}"_s);
    bar.m_group->setFocus();
    QTest::keyClick(bar.m_group, Qt::Key_Down);

    FilterBarState out = SampleState();
    bar.WriteTo(out);
    QVERIFY(!out.hideEmpty.checked);
    QCOMPARE(out.combatTo.text, u"42"_s);
    QCOMPARE(out.text.text, u"{Zed}"_s);
    QCOMPARE(out.group.current, 1);
    QCOMPARE(out.mode.current, 1);
    QCOMPARE(out.info, SampleState().info); // the engine's, never the bar's
}

void TestWidgets::numberEditsTakeDigitsOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits") << u"1234"_s << u"1234"_s;
    QTest::newRow("letters and signs dropped") << u"1a2-3 +4.5"_s << u"12345"_s;
    QTest::newRow("nothing") << u"abc"_s << QString();
}

void TestWidgets::numberEditsTakeDigitsOnly()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    FilterBarWidget bar;
    for (QLineEdit *edit : {bar.m_ratingFrom, bar.m_ratingTo, bar.m_combatFrom, bar.m_combatTo,
                            bar.m_complexFrom, bar.m_complexTo}) {
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
    }
    QTest::keyClicks(bar.m_text, typed); // the text filter takes anything
    QCOMPARE(bar.m_text->text(), typed);
}

void TestWidgets::textDialog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("value");
    QTest::newRow("Enter is OK") << int(Qt::Key_Return) << 0 << true << u"old+new"_s;
    QTest::newRow("keypad Enter is OK") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true
                                        << u"old+new"_s;
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 0 << false << u"old"_s;
}

void TestWidgets::textDialog()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, accepted);
    QFETCH(QString, value);
    CDlgGetText dlg;
    dlg.m_strName = u"Имя предустановки"_s;
    dlg.m_strValue = u"old"_s;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.windowTitle(), u"Укажите значение параметра"_s);
    QCOMPARE(dlg.NameEdit()->text(), u"Имя предустановки"_s);
    QVERIFY(dlg.NameEdit()->isReadOnly());
    QVERIFY(dlg.ValueEdit()->hasFocus());
    QTest::keyClick(dlg.ValueEdit(), Qt::Key_End);
    QTest::keyClicks(dlg.ValueEdit(), u"+new"_s);
    QTest::keyClick(dlg.ValueEdit(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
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

QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
