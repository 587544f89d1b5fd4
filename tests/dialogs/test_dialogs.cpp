// The settings dialog with its editors, the export dialog and the context
// menu's widgets, driven as a user would on the offscreen platform.

#include "common/fakeprompt.h"
#include "document/document.h"
#include "document/tempfolder.h"
#include "gui/dialogs/contextmenuwidget.h"
#include "gui/dialogs/dlgexport.h"
#include "gui/dialogs/docpropdlg.h"
#include "gui/dialogs/paramdialogs.h"
#include "list/view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The counts and names in the tests below rest on these four rows. Bob and Bobby show that a
// filter on {Bob} matches the whole name, Alice has no alliance, and the '&' in Eve&Co has to
// survive as menu text.
const QString kMap = u"1;Bob;a,b;1.1.1,1.1.2;[ABC];x;5000;10.5\n"
                     u"2;Bobby;a;1.1.3;[ABC];x;4000;2\n"
                     u"3;Alice;a;1.2.1;;x;3000;1\n"
                     u"4;Eve&Co;a;4.3.5;[XYZ];x;100;0\n"_s;

// Runs `act` on the next modal dialog once its event loop is running.
void OnNextModal(std::function<void(QWidget *)> act)
{
    // A zero timer fires when an event loop next runs, which is the nested loop of the dialog's
    // exec(). So this must be called before the dialog opens. `act` is captured by value because
    // this function has returned by then.
    QTimer::singleShot(0, qApp, [act] {
        QWidget *w = QApplication::activeModalWidget();
        // A failed check here leaves the lambda, not the test function that queued it.
        QVERIFY(w);
        act(w);
    });
}

template <typename T>
T *Child(QWidget *w, const char *name)
{
    // Searches all descendants by object name and type, so `name` must match the name set in the
    // dialog. When nothing matches, the warning tells which name was asked for and the result is
    // null.
    T *child = w->findChild<T *>(QLatin1StringView(name));
    if (!child)
        qWarning("no child %s", name);
    return child;
}

QPushButton *EditorButton(QWidget *editor, QDialogButtonBox::StandardButton which)
{
    // The yes/no and the number editor both name their button box "buttons", so one helper serves
    // the two of them.
    return Child<QDialogButtonBox>(editor, "buttons")->button(which);
}

QStringList SettingsRows(QWidget *dlg)
{
    // Reads the tree as shown: column 0 is the name, column 1 the value. An empty value still
    // leaves the trailing space, as in "Группа 'Серый' = ".
    QStringList rows;
    QTreeWidget *list = Child<QTreeWidget>(dlg, "list");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + u" = "_s + list->topLevelItem(i)->text(1);
    return rows;
}

// "Номер+" ticked, "Соты-" clear, "(График-)" disabled, in the dialog's order.
QString ExportBoxes(QWidget *dlg)
{
    // The order here fixes the order of the parts in the result. The expected strings of
    // exportStates_data() are written in the same order, so a change must be made in both places.
    static const char *const names[] = {"legendCheck",       "numberCheck",  "ratingCheck",
                                        "cellsCheck",        "combatRatingCheck",
                                        "allianceCheck",     "chartCheck",   "membersCheck"};
    QStringList parts;
    for (const char *name : names) {
        QCheckBox *box = Child<QCheckBox>(dlg, name);
        QString part = box->text() + (box->isChecked() ? u'+' : u'-');
        // The tick mark and the brackets are independent, so a box that is ticked but disabled
        // would read "(График+)" and differ from both the cleared and the enabled state.
        parts << (box->isEnabled() ? part : u'(' + part + u')');
    }
    return parts.join(u' ');
}

struct Fixture
{
    // Must stay declared before `view`: members are constructed in declaration order and destroyed
    // in reverse, and the view is built on this document.
    CKestrixDoc doc;
    CKestrixView view{doc};
    FakePrompt prompt;

    Fixture()
    {
        // The map is imported before the view's first update, so a fresh fixture already lists the
        // four players.
        doc.m_map.ImportCsvText(kMap);
        view.OnInitialUpdate();
    }
};

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void settingsRowsInOrder();
    void settingsOkCopiesMarksAndRebuilds();
    void settingsCancelDropsEdits();
    void settingsDoubleClick();
    void paramLookups_data();
    void paramLookups();
    void numberEditorTakesDigitsOnly();
    void exportStates_data();
    void exportStates();
    void exportWritesAndOpens();
    void exportUnwritableFile();
    void reportCommandRebuildsFirst();
    void contextMenuWidgets();
};

void TestDialogs::settingsRowsInOrder()
{
    Fixture f;
    // A flag of 1 is shown as the word "Да", while the text settings are shown unchanged.
    f.doc.m_bLocalTempFolder = 1;
    f.doc.m_strProxy = u"proxy:3128"_s;
    f.doc.m_strUpdateUrl = u"http://u.example/map.gz"_s;
    f.doc.m_strChartUrl = u"http://c.example/<user>.png"_s;
    f.doc.m_strPlayerPageUrl = u"http://p.example/<user>"_s;
    f.doc.m_strGroupMembers[0] = u"[A]"_s;
    // The first and last of the fourteen groups are filled to pin both ends. Five options come
    // first, so group i sits in row 5 + i: index 0 in row 5, index 13 in row 18.
    f.doc.m_strGroupMembers[13] = u"{B}<1.2.3>"_s;
    CDocPropDlg dlg(DocPropParamList::FromDocument(f.doc), f.prompt);
    const QStringList expected{
        u"Локальная временная папка = Да"_s,
        u"Прокси = proxy:3128"_s,
        u"URL обновления = http://u.example/map.gz"_s,
        u"URL графика = http://c.example/<user>.png"_s,
        u"URL страницы игрока = http://p.example/<user>"_s,
        u"Группа 'Черный' = [A]"_s,
        u"Группа 'Серый' = "_s,
        u"Группа 'Зеленый' = "_s,
        u"Группа 'Желтый' = "_s,
        u"Группа 'Голубой' = "_s,
        u"Группа 'Сирень' = "_s,
        u"Группа 'Синий' = "_s,
        u"Группа 'Красный' = "_s,
        u"Группа 'т.Зеленый' = "_s,
        u"Группа 'т.Желтый' = "_s,
        u"Группа 'т.Голубой' = "_s,
        u"Группа 'т.Сирень' = "_s,
        u"Группа 'т.Синий' = "_s,
        u"Группа 'т.Красный' = {B}<1.2.3>"_s,
    };
    QCOMPARE(SettingsRows(&dlg), expected);
    QCOMPARE(dlg.windowTitle(), u"Настройки"_s);
    QTreeWidget *list = Child<QTreeWidget>(&dlg, "list");
    QCOMPARE(list->headerItem()->text(0), u"Настройка"_s);
    QCOMPARE(list->headerItem()->text(1), u"Значение"_s);
    // Rows are addressed by position, in EditParam() as well as in SettingsRows(), so a click on
    // the header must not be able to sort them.
    QVERIFY(!list->header()->sectionsClickable());
}

void TestDialogs::settingsOkCopiesMarksAndRebuilds()
{
    Fixture f;
    f.doc.m_strChartUrl = u"http://c.example/<user>.png"_s;
    // A filter typed but not applied: the rebuild after OK picks it up.
    f.view.SetText(u"{Bob}"_s);
    // Still four rows: SetText() alone does not rebuild the list, which makes the later drop to
    // one row the work of the settings command.
    QCOMPARE(f.view.RowCount(), 4);

    // OK without edits still marks the document modified.
    OnNextModal([](QWidget *w) { QTest::mouseClick(Child<QPushButton>(w, "okButton"), Qt::LeftButton); });
    // Blocks until the dialog is closed, so the click on OK had to be queued first. The result is
    // true for OK and false for Cancel.
    QVERIFY(OnSettingsCommand(f.view, f.prompt));
    QVERIFY(f.doc.IsModified());
    QCOMPARE(f.doc.m_strChartUrl, u"http://c.example/<user>.png"_s);
    // {Bob} keeps Bob and drops Bobby, so four rows become one.
    QCOMPARE(f.view.RowCount(), 1);

    // Edits through the editors reach the document.
    f.doc.SetModifiedFlag(false);
    // Answers are taken in the order of the EditParam() calls: the first goes to row 7, which is
    // group 7 - 5 = 2, the second to row 1, the proxy.
    f.prompt.textAnswers.enqueue({true, u"{Alice}"_s});
    f.prompt.textAnswers.enqueue({true, u"proxy:8080"_s});
    OnNextModal([](QWidget *w) {
        auto *dlg = qobject_cast<CDocPropDlg *>(w);
        QVERIFY(dlg);
        dlg->EditParam(7);
        dlg->EditParam(1);
        // Queued from inside the outer callback, right before EditParam(0) opens the editor. The
        // timer then fires in the editor's own loop, where the editor and not the settings dialog
        // is the active modal widget.
        OnNextModal([](QWidget *editor) {
            QVERIFY(qobject_cast<CDlgGetBool *>(editor));
            Child<QCheckBox>(editor, "boolCheck")->setChecked(true);
            QTest::mouseClick(EditorButton(editor, QDialogButtonBox::Ok), Qt::LeftButton);
        });
        dlg->EditParam(0);
        dlg->accept();
    });
    // Takes the document without a view, so what follows looks at the document's fields and not at
    // the list.
    QVERIFY(EditSettings(f.doc, f.prompt));
    QCOMPARE(f.prompt.textNames, (QStringList{u"Группа 'Зеленый'"_s, u"Прокси"_s}));
    QCOMPARE(f.doc.m_strGroupMembers[2], u"{Alice}"_s);
    QCOMPARE(f.doc.m_strProxy, u"proxy:8080"_s);
    QCOMPARE(f.doc.m_bLocalTempFolder, 1);
    QVERIFY(f.doc.IsModified());
}

void TestDialogs::settingsCancelDropsEdits()
{
    Fixture f;
    f.doc.m_strProxy = u"old"_s;
    f.prompt.textAnswers.enqueue({true, u"new"_s});
    // A false first member stands for a cancelled prompt.
    f.prompt.textAnswers.enqueue({false, {}});
    OnNextModal([](QWidget *w) {
        auto *dlg = qobject_cast<CDocPropDlg *>(w);
        QVERIFY(dlg);
        // Tick in the yes/no editor: the row shows "Да" before the dialog closes.
        OnNextModal([](QWidget *editor) {
            QCOMPARE(Child<QLineEdit>(editor, "nameEdit")->text(), u"Локальная временная папка"_s);
            QVERIFY(!Child<QCheckBox>(editor, "boolCheck")->isChecked());
            QTest::mouseClick(Child<QCheckBox>(editor, "boolCheck"), Qt::LeftButton);
            QTest::mouseClick(EditorButton(editor, QDialogButtonBox::Ok), Qt::LeftButton);
        });
        dlg->EditParam(0);
        QVERIFY(SettingsRows(dlg)[0].endsWith(u"= Да"_s));
        // Clearing it again, the row goes back to "Нет".
        OnNextModal([](QWidget *editor) {
            QVERIFY(Child<QCheckBox>(editor, "boolCheck")->isChecked());
            Child<QCheckBox>(editor, "boolCheck")->setChecked(false);
            // The key goes to the editor itself and not to a button, so it is the dialog's default
            // button that has to accept.
            QTest::keyClick(editor, Qt::Key_Return);
        });
        dlg->EditParam(0);
        QVERIFY(SettingsRows(dlg)[0].endsWith(u"= Нет"_s));
        // Ticked once more, but this editor is cancelled: the row keeps "Нет".
        OnNextModal([](QWidget *editor) {
            Child<QCheckBox>(editor, "boolCheck")->setChecked(true);
            QTest::mouseClick(EditorButton(editor, QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        dlg->EditParam(0);
        QVERIFY(SettingsRows(dlg)[0].endsWith(u"= Нет"_s));
        dlg->EditParam(1); // answered "new"
        dlg->EditParam(1); // cancelled: stays "new"
        QCOMPARE(SettingsRows(dlg)[1], u"Прокси = new"_s);
        // Ticks the flag again so that the dialog holds a changed flag and a changed proxy when it
        // is cancelled. With the flag left at "Нет", the check for 0 below would prove nothing.
        OnNextModal([](QWidget *editor) {
            Child<QCheckBox>(editor, "boolCheck")->setChecked(true);
            QTest::mouseClick(EditorButton(editor, QDialogButtonBox::Ok), Qt::LeftButton);
        });
        dlg->EditParam(0);
        QTest::mouseClick(Child<QPushButton>(dlg, "cancelButton"), Qt::LeftButton);
    });
    QVERIFY(!OnSettingsCommand(f.view, f.prompt));
    QCOMPARE(f.doc.m_bLocalTempFolder, 0);
    QCOMPARE(f.doc.m_strProxy, u"old"_s);
    // Cancel must leave the modified mark alone too, unlike an OK without edits, which sets it.
    QVERIFY(!f.doc.IsModified());
}

void TestDialogs::settingsDoubleClick()
{
    Fixture f;
    f.doc.m_strUpdateUrl = u"http://u.example"_s;
    CDocPropDlg dlg(DocPropParamList::FromDocument(f.doc), f.prompt);
    dlg.show();
    // The row's rectangle used for the clicks below needs a window that has been laid out and
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTreeWidget *list = Child<QTreeWidget>(&dlg, "list");

    // Outside the rows nothing opens.
    dlg.EditParam(-1);
    // There are 19 rows, 0 to 18, so -1 and 19 are the nearest indexes outside the range on either
    // side.
    dlg.EditParam(19);
    QVERIFY(f.prompt.textNames.isEmpty());

    // A real double-click on the third row opens its text editor.
    f.prompt.textAnswers.enqueue({true, u"http://v.example"_s});
    // The rectangle is in viewport coordinates, which is why the clicks are sent to the viewport
    // and not to the tree.
    const QRect rect = list->visualItemRect(list->topLevelItem(2));
    // The single click comes first because an item view accepts a double-click just on the item
    // that was pressed before it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(f.prompt.textNames, QStringList{u"URL обновления"_s});
    QCOMPARE(SettingsRows(&dlg)[2], u"URL обновления = http://v.example"_s);
    // The edit lives in the dialog's own parameter list, from which the row text is shown as well.
    QCOMPARE(dlg.m_params.GetParamText(u"URL обновления"_s), u"http://v.example"_s);
    // The document waits for OK.
    QCOMPARE(f.doc.m_strUpdateUrl, u"http://u.example"_s);
}

void TestDialogs::paramLookups_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flag");

    QTest::newRow("first of two") << u"a"_s << u"first"_s << 1;
    QTest::newRow("yes") << u"yes"_s << u"1"_s << 1;
    QTest::newRow("no") << u"no"_s << u"0"_s << 0;
    // A flag is read from the text: "0" gives 0, while "x" and even an empty text give 1. A name
    // that is not in the list gives 0, so an empty entry and a missing one differ in the flag
    // though their texts compare equal.
    QTest::newRow("any other text is yes") << u"odd"_s << u"x"_s << 1;
    QTest::newRow("empty text is yes") << u"empty"_s << QString() << 1;
    QTest::newRow("missing") << u"none"_s << QString() << 0;
    QTest::newRow("case-sensitive") << u"A"_s << QString() << 0;
}

void TestDialogs::paramLookups()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, flag);

    DocPropParamList params;
    params.AddTextParam(u"a"_s, u"first"_s);
    // A repeated name is accepted, and the lookup returns the earlier entry: "a" yields "first".
    params.AddTextParam(u"a"_s, u"second"_s);
    // Any non-zero flag is stored as "1", so the 7 is not kept as a number.
    params.AddBoolParam(u"yes"_s, 7);
    params.AddBoolParam(u"no"_s, 0);
    params.AddTextParam(u"odd"_s, u"x"_s);
    params.AddTextParam(u"empty"_s, QString());
    QCOMPARE(params.GetParamText(name), text);
    QCOMPARE(params.GetParamBool(name), flag);
}

void TestDialogs::numberEditorTakesDigitsOnly()
{
    CDlgGetLong dlg;
    dlg.m_strName = u"Число"_s;
    dlg.m_strValue = u"12"_s;
    OnNextModal([](QWidget *w) {
        QCOMPARE(w->windowTitle(), u"Укажите значение параметра"_s);
        QCOMPARE(Child<QLineEdit>(w, "nameEdit")->text(), u"Число"_s);
        QVERIFY(Child<QLineEdit>(w, "nameEdit")->isReadOnly());
        QLineEdit *edit = Child<QLineEdit>(w, "numberEdit");
        QCOMPARE(edit->text(), u"12"_s);
        edit->clear();
        // Each key is judged by itself: of "4a-5 .6" the 4, 5 and 6 stay, while the letter, minus,
        // space and point are dropped, giving "456".
        QTest::keyClicks(edit, u"4a-5 .6"_s);
        // insert() puts text in without key events, so a non-digit has to be refused on this path
        // as well.
        edit->insert(u"ж"_s);
        QTest::mouseClick(EditorButton(w, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(dlg.m_strValue, u"456"_s);

    // Cancel leaves the member as it was.
    OnNextModal([](QWidget *w) {
        // Runs the same dialog object a second time. The 9 is in the edit field when Escape is
        // pressed, so the unchanged "456" shows that the member is written on OK and not while
        // typing.
        Child<QLineEdit>(w, "numberEdit")->setText(u"9"_s);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QCOMPARE(dlg.m_strValue, u"456"_s);
}

void TestDialogs::exportStates_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("formats"); // chosen one after another
    QTest::addColumn<bool>("tickChartFirst");
    QTest::addColumn<QString>("expected");

    // In the players and land modes the member count is disabled. In the alliances mode it is the
    // other way round: the count is enabled, and cells, alliance and chart are not.
    const QString playersStart = u"Настройки и расшифровку- Номер+ Рейтинг+ Соты+ Боевой рейтинг+ "
                                 u"Альянс+ График- (Количество игроков-)"_s;
    const QString alliancesStart = u"Настройки и расшифровку- Номер+ Рейтинг+ (Соты-) Боевой рейтинг+ "
                                   u"(Альянс-) (График-) Количество игроков+"_s;
    QTest::newRow("players") << 0 << QStringList() << false << playersStart;
    QTest::newRow("land") << 2 << QStringList() << false << playersStart;
    QTest::newRow("alliances") << 1 << QStringList() << false << alliancesStart;
    QTest::newRow("players, bbcode keeps the chart")
        << 0 << QStringList{u"SMF[BBCode] - *.txt"_s} << true
        << u"Настройки и расшифровку- Номер+ Рейтинг+ Соты+ Боевой рейтинг+ Альянс+ График+ "
           u"(Количество игроков-)"_s;
    QTest::newRow("players, text clears the chart")
        << 0 << QStringList{u"TXT - *.txt"_s} << true
        << u"Настройки и расшифровку- Номер+ Рейтинг+ Соты+ Боевой рейтинг+ Альянс+ (График-) "
           u"(Количество игроков-)"_s;
    // Choosing text clears the tick and disables the box. Going back to HTML enables it again but
    // does not bring the tick back, so the result equals the starting state.
    QTest::newRow("players, back to html: chart enabled but off")
        << 0 << QStringList{u"TXT - *.txt"_s, u"<HTML> - *.htm"_s} << true << playersStart;
    // Walks through the three formats and ends on HTML, which must not enable the chart in this
    // mode.
    QTest::newRow("alliances, any format")
        << 1 << QStringList{u"TXT - *.txt"_s, u"SMF[BBCode] - *.txt"_s, u"<HTML> - *.htm"_s}
        << false << alliancesStart;
}

void TestDialogs::exportStates()
{
    QFETCH(int, mode);
    QFETCH(QStringList, formats);
    QFETCH(bool, tickChartFirst);
    QFETCH(QString, expected);

    Fixture f;
    // Set before the dialog is built, so that its boxes start out in the state for this mode.
    f.view.SetViewMode(mode, true);
    CDlgExport dlg(f.view, f.prompt);
    QCOMPARE(dlg.windowTitle(), u"Экспорт списка"_s);
    QComboBox *combo = Child<QComboBox>(&dlg, "formatCombo");
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentText(), u"<HTML> - *.htm"_s);
    // Must precede the format changes: with no tick to lose, "keeps the chart" and "text clears
    // the chart" could not be told apart from the start state.
    if (tickChartFirst)
        Child<QCheckBox>(&dlg, "chartCheck")->setChecked(true);
    for (const QString &format : formats)
        combo->setCurrentIndex(combo->findText(format));
    QCOMPARE(ExportBoxes(&dlg), expected);
    // The format option is the combo box index, with HTML at 0 and text at 2.
    QCOMPARE(dlg.Options().format, formats.isEmpty() ? 0 : combo->findText(formats.last()));
}

void TestDialogs::exportWritesAndOpens()
{
    Fixture f;
    CDlgExport dlg(f.view, f.prompt);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QPushButton *generate = Child<QPushButton>(&dlg, "generateButton");

    QTest::mouseClick(generate, Qt::LeftButton);
    QCOMPARE(f.prompt.opened.size(), 1);
    // The prompt records the path it is asked to open, so the report can be read back from there.
    const QString html = f.prompt.opened.last();
    QVERIFY(html.endsWith(u"KestrixTemp.htm"_s));
    QVERIFY(html.startsWith(GetTempFolder(f.doc)));
    QFile htmlFile(html);
    QVERIFY(htmlFile.open(QIODevice::ReadOnly));
    QVERIFY(htmlFile.readAll().contains("Bobby"));
    QVERIFY(dlg.isVisible());

    // Enter generates again (default button) and the dialog stays; text now.
    QComboBox *combo = Child<QComboBox>(&dlg, "formatCombo");
    combo->setCurrentIndex(2);
    // Focus moves to a check box because a focused push button may act as the default one. Return
    // must reach the dialog's own default button.
    Child<QCheckBox>(&dlg, "numberCheck")->setFocus();
    QTest::keyClick(&dlg, Qt::Key_Return);
    QCOMPARE(f.prompt.opened.size(), 2);
    QVERIFY(f.prompt.opened.last().endsWith(u"KestrixTemp.txt"_s));
    // The text report has its own extension, so it does not replace the HTML one.
    QVERIFY(QFile::exists(html));
    QVERIFY(QFile::exists(f.prompt.opened.last()));
    QVERIFY(dlg.isVisible());
    QVERIFY(f.prompt.messages.isEmpty());

    QTest::mouseClick(Child<QPushButton>(&dlg, "closeButton"), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(f.prompt.opened.size(), 2);
}

void TestDialogs::exportUnwritableFile()
{
    Fixture f;
    // A folder where the report file should be: the file cannot be written.
    const QString blocked = GetTempFolder(f.doc) + u"KestrixTemp.htm"_s;
    // An earlier test may have left a report file of this name, and mkpath() fails when a file
    // stands in the way.
    QFile::remove(blocked);
    QVERIFY(QDir().mkpath(blocked));
    CDlgExport dlg(f.view, f.prompt);
    dlg.show();
    QTest::mouseClick(Child<QPushButton>(&dlg, "generateButton"), Qt::LeftButton);
    // The folder goes before the checks, since a failed check returns at once and a folder left
    // behind would block later reports.
    QDir(blocked).removeRecursively();
    QCOMPARE(f.prompt.messages.size(), 1);
    QVERIFY(!f.prompt.messages[0].isEmpty());
    QVERIFY(f.prompt.opened.isEmpty());
    QVERIFY(dlg.isVisible());
    // A failed report gives one message, opens nothing and leaves no path behind, while the dialog
    // stays up for another try.
    QVERIFY(dlg.LastReportPath().isEmpty());
}

void TestDialogs::reportCommandRebuildsFirst()
{
    Fixture f;
    f.view.SetText(u"{Alice}"_s);
    // Stays -1 if the dialog never appears, which differs from a real count. Capturing by
    // reference is fine here, as the callback runs inside OnReportCommand().
    int rowsSeen = -1;
    OnNextModal([&rowsSeen, &f](QWidget *w) {
        QVERIFY(qobject_cast<CDlgExport *>(w));
        // Counted while the dialog is still open: one row instead of four shows that the typed
        // filter was applied before the dialog came up.
        rowsSeen = f.view.RowCount();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    OnReportCommand(f.view, f.prompt);
    QCOMPARE(rowsSeen, 1);
    QVERIFY(f.prompt.opened.isEmpty());
}

void TestDialogs::contextMenuWidgets()
{
    Fixture f;
    // Group index 3 is "Желтый", which the submenu's title and its one ticked item must reflect
    // further down.
    f.doc.m_strGroupMembers[3] = u"{Eve&Co}"_s;
    f.view.OnHideEmptyClicked(false);
    f.view.SetViewMode(5, true);
    int row = -1;
    // Mode 5 names its rows like "4.3.x". Clicking column 5 of that row addresses 4.3.5, Eve&Co's
    // place, and the title is expected to name it.
    for (int r = 0; r < f.view.RowCount(); ++r)
        if (f.view.CellText(r, 0) == u"4.3.x"_s)
            row = r;
    ListContextMenu state;
    std::optional<ContextMenuDesc> desc = state.OnListRightClick(f.view, row, 5, true);
    QVERIFY(desc);
    std::unique_ptr<QMenu> menu = CreateContextMenu(*desc);
    const QList<QAction *> actions = menu->actions();
    // One action for each described item, separators included, so an index means the same in both
    // lists.
    QCOMPARE(actions.size(), qsizetype(desc->items.size()));

    // The title: disabled, bold, the default item; '&' shown as itself.
    QCOMPARE(actions[0]->text(), u"Eve&&Co [XYZ] 4.3.5"_s);
    QVERIFY(!actions[0]->isEnabled());
    QVERIFY(actions[0]->font().bold());
    QCOMPARE(menu->defaultAction(), actions[0]);
    QVERIFY(actions[1]->isSeparator());
    QCOMPARE(actions[2]->data().toInt(), 32831);
    QCOMPARE(actions[4]->text(), u"Обновить список\tF5"_s);
    QCOMPARE(actions[4]->data().toInt(), 32777);

    QMenu *player = actions[8]->menu();
    QVERIFY(player);
    QCOMPARE(actions[8]->text(), u"Игрок в группе \"Желтый\""_s);
    QCOMPARE(player->actions().size(), 14);
    for (int i = 0; i < 14; ++i) {
        QAction *a = player->actions()[i];
        // The ids are consecutive in group order: the player's items run from 32803 to 32816, and
        // the alliance's end at 32830, fourteen later.
        QCOMPARE(a->data().toInt(), 32803 + i);
        QCOMPARE(a->isChecked(), i == 3);
    }
    QVERIFY(actions[9]->menu());
    QCOMPARE(actions[9]->menu()->actions()[13]->data().toInt(), 32830);

    // Choosing an item returns its id.
    int chosen = -1;
    // A menu is a popup and not a modal dialog, so OnNextModal() would not find it.
    QTimer::singleShot(0, qApp, [] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(popup);
        popup->setActiveAction(popup->actions()[5]);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    // Returns once the menu is closed, hence the choice queued above. Item 5 was made active, and
    // its id comes back.
    chosen = ExecContextMenu(*desc, QPoint(20, 20));
    QCOMPARE(chosen, 32784);
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
