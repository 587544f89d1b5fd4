// "Настройки", "Отчет по списку" (F2) and the list's context menu, run from
// the main window as a user would.

#include "gui/dialogs/dlgexport.h"
#include "gui/dialogs/docpropdlg.h"
#include "gui/guifixture.h"

#include <QBrush>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// Runs `act` on the next modal dialog or popup once it is up.
void OnNextPopup(std::function<void(QWidget *)> act)
{
    // The popup is looked for first, so a menu wins over a modal dialog beneath it. Queue this
    // before the call that opens either of them, since that call does not return until it is
    // closed.
    QTimer::singleShot(0, qApp, [act] {
        QWidget *w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        QVERIFY(w);
        act(w);
    });
}

// Opens the submenu whose title starts with `title` and chooses `item`.
void ChooseInSubmenu(const QString &title, int item)
{
    OnNextPopup([title, item](QWidget *w) {
        auto *menu = qobject_cast<QMenu *>(w);
        QVERIFY(menu);
        QAction *sub = nullptr;
        // The check for a menu skips plain items with the same prefix. If several submenus match,
        // the last one is taken.
        for (QAction *a : menu->actions())
            if (a->menu() && a->text().startsWith(title))
                sub = a;
        QVERIFY(sub);
        // Queued before the Right key opens the submenu, so that when the timer fires the active
        // popup is the submenu and no longer its parent.
        OnNextPopup([item](QWidget *popup) {
            auto *submenu = qobject_cast<QMenu *>(popup);
            QVERIFY(submenu);
            submenu->setActiveAction(submenu->actions()[item]);
            QTest::keyClick(submenu, Qt::Key_Return);
        });
        menu->setActiveAction(sub);
        QTest::keyClick(menu, Qt::Key_Right);
    });
}

// Chooses the top-level item whose text starts with `text`.
void ChooseItem(const QString &text)
{
    OnNextPopup([text](QWidget *w) {
        auto *menu = qobject_cast<QMenu *>(w);
        QVERIFY(menu);
        // Compares the beginning because item texts may carry a shortcut after a tab, as in
        // "Очистить фильтр\tF8". Without a match there is no active action, and the check below
        // fails.
        for (QAction *a : menu->actions())
            if (a->text().startsWith(text))
                menu->setActiveAction(a);
        QVERIFY(menu->activeAction());
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

void RightClick(const Window &w, int row, int column)
{
    QWidget *viewport = w.List()->viewport();
    // A negative row means the empty area below the rows: a point 5 pixels from the left and
    // bottom edges of the viewport.
    const QPoint at = row >= 0 ? w.CellCenter(row, column) : QPoint(5, viewport->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    // sendEvent() delivers at once, so the menu runs inside this call. Callers queue their choice
    // before it and can check the outcome right after.
    QApplication::sendEvent(viewport, &event);
}

int RowOf(const Window &w, const QString &name)
{
    // Matches the whole name in column 1 and gives -1 if it is absent. RightClick() would take
    // that as a click below the rows.
    return int(w.Column(1).indexOf(name));
}

QColor Back(const Window &w, int row, int column)
{
    // Asks the model for the background brush and so needs no painting.
    return w.Model()->index(row, column).data(Qt::BackgroundRole).value<QBrush>().color();
}

} // namespace

class TestWindowCommands : public QObject
{
    Q_OBJECT
private slots:
    void contextMenuAssignsGroups();
    void contextMenuOpensPlayerPage();
    void contextMenuListCommands();
    void settingsFromTheMenu();
    void reportWithF2();
};

void TestWindowCommands::contextMenuAssignsGroups()
{
    Window w;
    w.LoadMap();
    // Cleared after loading, so that a modified mark seen later comes from the group command.
    w.frame->Document().SetModifiedFlag(false);
    const int bob = RowOf(w, u"Bob"_s);
    QVERIFY(bob >= 0);
    QCOMPARE(Back(w, bob, 1), QColor(220, 220, 220));

    // Player Bob into "Зеленый": his row turns green at once.
    ChooseInSubmenu(u"Игрок в группе"_s, 2);
    RightClick(w, bob, 2);
    QCOMPARE(w.frame->Document().m_strGroupMembers[2], u"{Bob}"_s);
    QVERIFY(w.frame->Document().IsModified());
    // The row is looked up again after each command, since a rebuilt list may place Bob elsewhere.
    QCOMPARE(Back(w, RowOf(w, u"Bob"_s), 1), QColor(0, 255, 0));

    // His alliance into "Красный": Alice (same alliance) turns red, Bob stays green.
    ChooseInSubmenu(u"Альянс в группе"_s, 7);
    RightClick(w, RowOf(w, u"Alice"_s), 0);
    QCOMPARE(w.frame->Document().m_strGroupMembers[7], u"[ABC]"_s);
    QCOMPARE(Back(w, RowOf(w, u"Alice"_s), 3), QColor(255, 0, 0));
    // Bob is now in group 2 by name and in group 7 through his alliance, and the entry by name
    // decides his colour.
    QCOMPARE(Back(w, RowOf(w, u"Bob"_s), 3), QColor(0, 255, 0));

    // The ticked group again takes Bob out; his alliance's colour shows.
    ChooseInSubmenu(u"Игрок в группе \"Зеленый\""_s, 2);
    // The longer title matches just while the submenu names "Зеленый" as Bob's group, so the
    // choice also checks that the title follows the assignment.
    RightClick(w, RowOf(w, u"Bob"_s), 1);
    QCOMPARE(w.frame->Document().m_strGroupMembers[2], QString());
    QCOMPARE(Back(w, RowOf(w, u"Bob"_s), 1), QColor(255, 0, 0));
    QVERIFY(w.prompt.unexpected.isEmpty());
}

void TestWindowCommands::contextMenuOpensPlayerPage()
{
    Window w;
    w.LoadMap();
    w.frame->Document().m_strPlayerPageUrl = u"https://game.example/p?name=<user>"_s;
    ChooseItem(u"Открыть страницу игрока"_s);
    RightClick(w, RowOf(w, u"Вася"_s), 1);
    // The name takes the place of <user> as percent-encoded UTF-8, two bytes for each Cyrillic
    // letter: "В" becomes %D0%92.
    QCOMPARE(w.prompt.opened, QStringList{u"https://game.example/p?name=%D0%92%D0%B0%D1%81%D1%8F"_s});
}

void TestWindowCommands::contextMenuListCommands()
{
    Window w;
    w.LoadMap();
    const int all = w.Model()->rowCount();
    // A typed filter, then "Обновить список" from the menu below the rows.
    w.Bar()->TextEdit()->setText(u"{Bob}"_s);
    QStringList shown;
    // The texts are collected here and compared after the menu has closed. The reference stays
    // valid because the callback runs within RightClick().
    OnNextPopup([&shown](QWidget *popup) {
        auto *menu = qobject_cast<QMenu *>(popup);
        QVERIFY(menu);
        for (QAction *a : menu->actions())
            shown << a->text();
        menu->setActiveAction(menu->actions()[0]);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // Below the rows there is no player or alliance to act on, so the menu has neither a title nor
    // group submenus, just the three list commands.
    RightClick(w, -1, 0);
    QCOMPARE(shown, (QStringList{u"Обновить список\tF5"_s, u"Очистить фильтр\tF8"_s,
                                 u"Копировать \"Инфо\"\tCtrl+C"_s}));
    QCOMPARE(w.Model()->rowCount(), 1);

    ChooseItem(u"Очистить фильтр"_s);
    // Row 0 is the one row the filter left. The command must both empty the edit field and bring
    // back the full count taken at the start.
    RightClick(w, 0, 1);
    QCOMPARE(w.Bar()->TextEdit()->text(), QString());
    QCOMPARE(w.Model()->rowCount(), all);
    QVERIFY(w.prompt.unexpected.isEmpty());
}

void TestWindowCommands::settingsFromTheMenu()
{
    Window w;
    w.LoadMap();
    w.frame->Document().SetModifiedFlag(false);
    w.prompt.textAnswers.enqueue({true, u"[Рать]"_s});
    OnNextPopup([](QWidget *dlg) {
        auto *settings = qobject_cast<CDocPropDlg *>(dlg);
        QVERIFY(settings);
        // Five options precede the groups, so row 5 is group index 0.
        settings->EditParam(5); // "Группа 'Черный'"
        QTest::mouseClick(settings->findChild<QPushButton *>(u"okButton"_s), Qt::LeftButton);
    });
    // Runs the dialog to its end before returning, so the answer and the callback are prepared
    // beforehand.
    w.frame->Action(Cmd::Settings)->trigger();
    QCOMPARE(w.prompt.textNames, QStringList{u"Группа 'Черный'"_s});
    QCOMPARE(w.frame->Document().m_strGroupMembers[0], u"[Рать]"_s);
    QVERIFY(w.frame->Document().IsModified());
    // The list was rebuilt: Вася of that alliance is drawn black.
    QCOMPARE(Back(w, RowOf(w, u"Вася"_s), 1), QColor(0, 0, 0));
}

void TestWindowCommands::reportWithF2()
{
    Window w;
    w.LoadMap();
    OnNextPopup([](QWidget *dlg) {
        QVERIFY(qobject_cast<CDlgExport *>(dlg));
        QTest::mouseClick(dlg->findChild<QPushButton *>(u"generateButton"_s), Qt::LeftButton);
        // Generating leaves the dialog open, so it has to be closed explicitly or the key press
        // below would not return.
        QVERIFY(dlg->isVisible());
        QTest::mouseClick(dlg->findChild<QPushButton *>(u"closeButton"_s), Qt::LeftButton);
    });
    Window::Press(w.List(), Qt::Key_F2);
    // One report for one click: closing the dialog does not produce another.
    QCOMPARE(w.prompt.opened.size(), 1);
    QVERIFY(w.prompt.opened[0].endsWith(u"KestrixTemp.htm"_s));
    QVERIFY(QFile::exists(w.prompt.opened[0]));
    QVERIFY(w.prompt.messages.isEmpty());
}

QTEST_MAIN(TestWindowCommands)
#include "test_window_commands.moc"
