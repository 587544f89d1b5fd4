// The list's context menu as data: items per row kind, ticks and titles,
// the group commands and the player page.

#include "common/fakeprompt.h"
#include "document/document.h"
#include "list/contextmenu.h"
#include "list/view.h"

#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Land 1 complex 1: Bob, Bob, Bobby; complex 2: Alice. Land 4 complex 3: Eve&Co.
const QString kMap = u"1;Bob;a,b;1.1.1,1.1.2;[ABC];x;5000;10.5\n"
                     u"2;Bobby;a;1.1.3;[ABC];x;4000;2\n"
                     u"3;Alice;a;1.2.1;;x;3000;1\n"
                     u"4;Eve&Co;a;4.3.5;[XYZ];x;100;0\n"_s;

// "index:text|index:text" -> the 14 member lists.
GroupMemberLists Lists(const QString &entries)
{
    GroupMemberLists lists;
    for (const QString &part : entries.split(u'|', Qt::SkipEmptyParts)) {
        // Only the first colon splits, so the list text may hold more of them. The number is the
        // zero-based list index: "2:xx{Bob}yy" fills lists[2], which the menus show as group 3.
        const qsizetype colon = part.indexOf(u':');
        lists[size_t(part.left(colon).toInt())] = part.mid(colon + 1);
    }
    return lists;
}

// The reverse of Lists(), so that a test can compare all lists as one string. Empty lists are left
// out and the rest come in index order, so expected strings must be written with ascending
// indexes: "7:[ABC]|2:{Bob}" would never match.
QString ListsText(const GroupMemberLists &lists)
{
    QStringList parts;
    for (int i = 0; i < kGroupCount; ++i)
        if (!lists[size_t(i)].isEmpty())
            parts << QString::number(i) + u':' + lists[size_t(i)];
    return parts.join(u'|');
}

// One line per item: ids, "---" for separators, submenu titles with the
// numbers of the ticked groups; the disabled bold title item with its text.
QStringList Describe(const ContextMenuDesc &desc)
{
    QStringList out;
    for (const MenuItem &item : desc.items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            out << u"---"_s;
            break;
        case MenuItem::Kind::Command: {
            // A plain command gives just its id, so an unexpected "off" or "bold" shows up as a
            // difference. The title of an owned cell reads "0 off bold: Bob [ABC] 1.1.2".
            QString line = QString::number(item.id);
            if (!item.enabled)
                line += u" off"_s;
            if (item.isDefault)
                line += u" bold"_s;
            if (item.id == MenuId::Title)
                line += u": "_s + item.text;
            out << line;
            break;
        }
        case MenuItem::Kind::Submenu: {
            // Ticks are counted from 1, like the group numbers: a tick on children[2] gives
            // "ticks:3". A submenu without a tick ends in "ticks:" with nothing after it.
            QStringList ticks;
            for (size_t i = 0; i < item.children.size(); ++i)
                if (item.children[i].checked)
                    ticks << QString::number(i + 1);
            out << item.text + u" ticks:"_s + ticks.join(u',');
            break;
        }
        }
    }
    return out;
}

// Gives the first row with exactly this text in the column, or -1. The same -1 stands for a click
// below the rows, so callers that expect a row have to check for it.
int FindRow(const CKestrixView &view, int column, const QString &text)
{
    for (int r = 0; r < view.RowCount(); ++r)
        if (view.CellText(r, column) == text)
            return r;
    return -1;
}

// A document with the small map and the given group lists, and a view on it. The tests go on to
// check IsModified(), so the setup writes straight into the document's members and has to leave it
// unmodified.
struct Fixture
{
    // Must stay declared before `view`: members are built in this order, and the view's
    // initializer takes the document.
    CKestrixDoc doc;
    CKestrixView view{doc};

    explicit Fixture(const QString &groups = {})
    {
        doc.m_map.ImportCsvText(kMap);
        doc.m_strGroupMembers = Lists(groups);
        // Comes last, so that the view's first update finds both the map and the group lists in
        // place.
        view.OnInitialUpdate();
    }

    // Mode, expand flag, and no empty complexes hidden.
    void Show(int mode, bool expand)
    {
        view.OnHideEmptyClicked(false);
        view.OnExpandClicked(expand);
        // The mode is set after both flags. Modes 0 and 1 are the players and the alliances; the
        // land views follow, with mode 2 showing land 1 and mode 5 showing land 4.
        view.SetViewMode(mode, true);
    }

    // The row showing `key` in column 1 (players, alliances) or 0 (lands).
    int Row(const QString &key) const
    {
        // An empty key means a click below the last row, which the menu is given as row -1.
        if (key.isEmpty())
            return -1;
        // Player and alliance names stand in column 1. Land rows are found by the address in
        // column 0, "1.1.x" for a compact row and "1.1.2" for an expanded one.
        return FindRow(view, view.State().modeCode <= 1 ? 1 : 0, key);
    }
};

// Refresh list, clear filter and copy, in menu order. Each expected menu below contains these
// three, whatever was clicked, so they are named once here.
const QString kStd1 = u"32777"_s, kStd2 = u"32784"_s, kStd3 = u"32788"_s;

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a matching _data function
// once per data row. Each test builds its own Fixture, so changes to the lists in one test don't
// reach the next.
class TestContextMenu : public QObject
{
    Q_OBJECT
private slots:
    void menuPerRowKind_data();
    void menuPerRowKind();
    void submenuItems();
    void rightClickStoresTargetsEvenWithoutMenu();
    void assignToken_data();
    void assignToken();
    void groupCommandMovesTokenAndRebuilds();
    void groupCommandWithoutTarget();
    void pageUrl_data();
    void pageUrl();
    void pageAndChartCommands();
};

// Each row names a click (mode, expand flag, row key, column) and the whole menu expected from it
// as Describe() prints it. Since the full list is compared, a missing, extra or misplaced item
// fails too.
void TestContextMenu::menuPerRowKind_data()
{
    QTest::addColumn<QString>("groups");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<QString>("rowKey");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("expected");

    // Bob's own token in group 3, Bob's alliance ABC in group 8, cell 1.1.2 in group 5.
    const QString groups = u"2:xx{Bob}yy|7:[ABC]|4:<1.1.2>"_s;
    // The title and the ticks say different things: the title names the group that takes effect,
    // the ticks show which lists hold the token itself. [ABC] is in list 7, hence the tick at 8.
    const QString allyRed = u"Альянс в группе \"Красный\" ticks:8"_s;
    const QString player = u"Игрок в группе \"%1\" ticks:%2"_s;

    // Bob's own token in list 2 wins over his alliance's in list 7: the player submenu is titled
    // with group 3, while the alliance submenu still shows group 8.
    QTest::newRow("player row") << groups << 0 << false << u"Bob"_s << 1
                                << QStringList{u"32831"_s, u"32832"_s, kStd1, kStd2, kStd3, allyRed,
                                               player.arg(u"Зеленый"_s, u"3"_s)};
    // Not ticked in the player menu, but titled by the alliance's group.
    QTest::newRow("player grouped by alliance")
        << groups << 0 << false << u"Bobby"_s << 4
        << QStringList{u"32831"_s, u"32832"_s, kStd1, kStd2, kStd3, allyRed,
                       player.arg(u"Красный"_s, QString())};
    // Without an alliance there is no alliance submenu at all. The player submenu stays, titled
    // "---" because no group applies.
    QTest::newRow("player without alliance")
        << groups << 0 << false << u"Alice"_s << 2
        << QStringList{u"32831"_s, u"32832"_s, kStd1, kStd2, kStd3, player.arg(u"---"_s, QString())};
    QTest::newRow("below the last row") << groups << 0 << false << QString() << 1
                                        << QStringList{kStd1, kStd2, kStd3};
    // An alliance row has no single player, so the chart and page commands and the player submenu
    // are absent.
    QTest::newRow("alliance row") << groups << 1 << false << u"ABC"_s << 2
                                  << QStringList{kStd1, kStd2, kStd3, allyRed};
    QTest::newRow("alliances view below the rows") << groups << 1 << false << QString() << 0
                                                   << QStringList{kStd1, kStd2, kStd3};
    // In a compact land row the column picks the cell: column 2 of "1.1.x" is 1.1.2. As the row
    // holds several cells, a disabled title says which one was hit, followed by a separator.
    QTest::newRow("complex row, owned cell")
        << groups << 2 << false << u"1.1.x"_s << 2
        << QStringList{u"0 off bold: Bob [ABC] 1.1.2"_s, u"---"_s, u"32831"_s, u"32832"_s, kStd1,
                       kStd2, kStd3, allyRed, player.arg(u"Зеленый"_s, u"3"_s),
                       u"Сота в группе \"Голубой\" ticks:5"_s};
    // A cell without its own token takes its owner's group.
    QTest::newRow("complex row, cell of its owner's group")
        << groups << 2 << false << u"1.1.x"_s << 3
        << QStringList{u"0 off bold: Bobby [ABC] 1.1.3"_s, u"---"_s, u"32831"_s, u"32832"_s, kStd1,
                       kStd2, kStd3, allyRed, player.arg(u"Красный"_s, QString()),
                       u"Сота в группе \"Красный\" ticks:"_s};
    // Nobody owns 1.1.6, so the title keeps its form with an empty name and empty brackets, and
    // only the cell submenu is offered. The two blanks after the colon are intended: one comes
    // from Describe(), the other from the title.
    QTest::newRow("complex row, free cell")
        << groups << 2 << false << u"1.1.x"_s << 6
        << QStringList{u"0 off bold:  [] 1.1.6"_s, u"---"_s, kStd1, kStd2, kStd3,
                       u"Сота в группе \"---\" ticks:"_s};
    // Column 0 holds the row's address and not a cell, so neither the title nor a submenu appears.
    QTest::newRow("complex row, address column") << groups << 2 << false << u"1.2.x"_s << 0
                                                 << QStringList{kStd1, kStd2, kStd3};
    // An expanded row is a single cell, so even column 0 hits it, and the menu needs no title item
    // to name it.
    QTest::newRow("expanded land, owned cell")
        << groups << 2 << true << u"1.1.2"_s << 0
        << QStringList{u"32831"_s, u"32832"_s, kStd1, kStd2, kStd3, allyRed,
                       player.arg(u"Зеленый"_s, u"3"_s), u"Сота в группе \"Голубой\" ticks:5"_s};
    QTest::newRow("expanded land, free cell")
        << groups << 2 << true << u"1.2.4"_s << 3
        << QStringList{kStd1, kStd2, kStd3, u"Сота в группе \"---\" ticks:"_s};
    // The ampersand in "Eve&Co" has to come through in the title as typed, neither doubled nor
    // dropped. With empty lists all three submenus are titled "---" and have no ticks.
    QTest::newRow("names as text") << QString() << 5 << false << u"4.3.x"_s << 5
                                   << QStringList{u"0 off bold: Eve&Co [XYZ] 4.3.5"_s, u"---"_s,
                                                  u"32831"_s, u"32832"_s, kStd1, kStd2, kStd3,
                                                  u"Альянс в группе \"---\" ticks:"_s,
                                                  player.arg(u"---"_s, QString()),
                                                  u"Сота в группе \"---\" ticks:"_s};
}

void TestContextMenu::menuPerRowKind()
{
    QFETCH(QString, groups);
    QFETCH(int, mode);
    QFETCH(bool, expand);
    QFETCH(QString, rowKey);
    QFETCH(int, column);
    QFETCH(QStringList, expected);

    Fixture f(groups);
    f.Show(mode, expand);
    const int row = f.Row(rowKey);
    // Without this check a row key that is not found would give -1 and quietly test the menu below
    // the rows instead.
    QVERIFY(rowKey.isEmpty() || row >= 0);
    ListContextMenu menu;
    std::optional<ContextMenuDesc> desc = menu.OnListRightClick(f.view, row, column, true);
    QVERIFY(desc);
    QCOMPARE(Describe(*desc), expected);
    // Opening the menu only reads the document; the change comes with a command.
    QVERIFY(!f.doc.IsModified());
}

// Checks the texts and ids that Describe() leaves out. A cell of Bob, who has an alliance, is
// clicked because only such a cell brings up all three submenus.
void TestContextMenu::submenuItems()
{
    Fixture f;
    f.Show(2, false);
    ListContextMenu menu;
    std::optional<ContextMenuDesc> desc = menu.OnListRightClick(f.view, f.Row(u"1.1.x"_s), 1, true);
    QVERIFY(desc);
    const QStringList bases{u"Альянс"_s, u"Игрок"_s, u"Сота"_s};
    const int baseIds[] = {MenuId::AllianceGroup, MenuId::PlayerGroup, MenuId::CellGroup};
    int found = 0;
    for (const MenuItem &item : desc->items) {
        if (item.kind != MenuItem::Kind::Submenu)
            continue;
        QVERIFY(item.text.startsWith(bases[found]));
        QCOMPARE(item.children.size(), size_t(kGroupCount));
        for (int i = 0; i < kGroupCount; ++i) {
            // The ids in a submenu run on from its base, one per group, so a command's list index
            // is its id minus the base: PlayerGroup + 2 means list 2, shown as group 3.
            QCOMPARE(item.children[size_t(i)].id, baseIds[found] + i);
            QCOMPARE(item.children[size_t(i)].text, GroupName(i + 1));
            QVERIFY(item.children[size_t(i)].enabled);
        }
        ++found;
    }
    QCOMPARE(found, 3);
    // Positions in this menu: title 0, separator 1, the two player commands 2 and 3, the standard
    // commands 4 to 6, then the submenus. The tab divides the text from its shortcut.
    QCOMPARE(desc->items[4].text, u"Обновить список\tF5"_s);
    QCOMPARE(desc->items[5].text, u"Очистить фильтр\tF8"_s);
    QCOMPARE(desc->items[6].text, u"Копировать \"Инфо\"\tCtrl+C"_s);
    QCOMPARE(desc->items[2].text, u"Обновить график игрока"_s);
    QCOMPARE(desc->items[3].text, u"Открыть страницу игрока"_s);
}

void TestContextMenu::rightClickStoresTargetsEvenWithoutMenu()
{
    Fixture f;
    f.Show(2, false);
    ListContextMenu menu;
    // The last argument false means that no menu is wanted, so nothing is returned, but the click
    // still has to be noted. Column 3 of complex 1 is cell 1.1.3, which belongs to Bobby.
    QVERIFY(!menu.OnListRightClick(f.view, f.Row(u"1.1.x"_s), 3, false));
    QCOMPARE(menu.Targets().player, u"Bobby"_s);
    QCOMPARE(menu.Targets().alliance, u"ABC"_s);
    QCOMPARE(menu.Targets().cell, u"1.1.3"_s);
    // The click action ran: the info line describes the clicked cell.
    QVERIFY2(f.view.Info().startsWith(u"Bobby 1.1.3 [ABC]"_s), qPrintable(f.view.Info()));

    // The next click replaces all three, here with nothing.
    QVERIFY(menu.OnListRightClick(f.view, -1, 0, true));
    QCOMPARE(menu.Targets().player, QString());
    QCOMPARE(menu.Targets().alliance, QString());
    QCOMPARE(menu.Targets().cell, QString());
}

// The rule behind these rows: a token sits in at most one list. Choosing a list that already holds
// it takes it out everywhere; choosing another removes it everywhere and appends it there. The
// other text in the lists is kept.
void TestContextMenu::assignToken_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("after");

    QTest::newRow("into an empty list") << QString() << u"{Bob}"_s << 2 << u"2:{Bob}"_s;
    QTest::newRow("appended after others") << u"2:[A]x"_s << u"{Bob}"_s << 2 << u"2:[A]x{Bob}"_s;
    QTest::newRow("ticked group takes it out") << u"2:{Bob}"_s << u"{Bob}"_s << 2 << QString();
    QTest::newRow("moved to another group") << u"2:{Bob}"_s << u"{Bob}"_s << 5 << u"5:{Bob}"_s;
    // Both copies leave list 0 and the one in list 4 goes too, before the token is appended to
    // list 9 behind the "w" already there.
    QTest::newRow("typed into several lists ends in one")
        << u"0:x{Bob}y{Bob}|4:{Bob}z|9:w"_s << u"{Bob}"_s << 9 << u"0:xy|4:z|9:w{Bob}"_s;
    QTest::newRow("chosen one of several takes it out of all")
        << u"0:{Bob}|4:{Bob}"_s << u"{Bob}"_s << 4 << QString();
    // The closing brace is part of the token, so "{Bob}" is not found inside "{Bobby}", and list 2
    // counts as not holding it.
    QTest::newRow("longer name untouched") << u"2:{Bobby}"_s << u"{Bob}"_s << 2
                                           << u"2:{Bobby}{Bob}"_s;
    // Taking "{Bob}" out of "{Bo{Bob}b}" leaves "{Bob}" again, so a single pass is not enough.
    // Removal has to go on until none is left, which here empties list 3.
    QTest::newRow("removal that joins a new token")
        << u"3:{Bo{Bob}b}"_s << u"{Bob}"_s << 6 << u"6:{Bob}"_s;
    // The brackets tell the kinds apart: braces for players, square brackets for alliances, angle
    // brackets for cells. The same name in another kind is not a match.
    QTest::newRow("kinds are apart") << u"1:[Bob]<Bob>"_s << u"{Bob}"_s << 1
                                     << u"1:[Bob]<Bob>{Bob}"_s;
    QTest::newRow("case matters") << u"1:{bob}"_s << u"{Bob}"_s << 3 << u"1:{bob}|3:{Bob}"_s;
    QTest::newRow("last group") << QString() << u"<1.2.3>"_s << 13 << u"13:<1.2.3>"_s;
}

void TestContextMenu::assignToken()
{
    QFETCH(QString, before);
    QFETCH(QString, token);
    QFETCH(int, index);
    QFETCH(QString, after);

    GroupMemberLists lists = Lists(before);
    QVERIFY(AssignGroupToken(lists, token, index));
    QCOMPARE(ListsText(lists), after);
    // Checked apart from the exact text, so that the rule of one list per token is tested for each
    // row, whatever its expected string says.
    int holding = 0;
    for (const QString &list : lists)
        holding += list.contains(token) ? 1 : 0;
    QVERIFY(holding <= 1);
}

void TestContextMenu::groupCommandMovesTokenAndRebuilds()
{
    Fixture f(u"7:[ABC]"_s);
    f.Show(0, false);
    ListContextMenu menu;
    QVERIFY(menu.OnListRightClick(f.view, f.Row(u"Bob"_s), 1, true));
    // CellGroup() counts from 1 and gives 0 for no group, so the token in list 7 reads as 8. Bob
    // gets it through his alliance, having no token of his own yet.
    QCOMPARE(f.view.CellGroup(f.Row(u"Bob"_s), 1), 8);

    // Player Bob into group 3: his row takes its colour at once.
    FakePrompt prompt;
    // The command carries only an id; whom it concerns comes from the targets stored by the right
    // click. They outlast a command, so the alliance commands below need no new click.
    QVERIFY(menu.OnItemCommand(f.view, MenuId::PlayerGroup + 2, prompt));
    QVERIFY(f.doc.IsModified());
    QCOMPARE(ListsText(f.doc.m_strGroupMembers), u"2:{Bob}|7:[ABC]"_s);
    QCOMPARE(f.view.CellGroup(f.Row(u"Bob"_s), 1), 3);

    // The alliance from group 8 to group 1, then the ticked group again: out.
    QVERIFY(menu.OnItemCommand(f.view, MenuId::AllianceGroup + 0, prompt));
    QCOMPARE(ListsText(f.doc.m_strGroupMembers), u"0:[ABC]|2:{Bob}"_s);
    // Bobby's row is checked because Bob's own token now hides the alliance's colour; Bobby has
    // none and follows [ABC].
    QCOMPARE(f.view.CellGroup(f.Row(u"Bobby"_s), 1), 1);
    QVERIFY(menu.OnItemCommand(f.view, MenuId::AllianceGroup + 0, prompt));
    QCOMPARE(ListsText(f.doc.m_strGroupMembers), u"2:{Bob}"_s);
    QCOMPARE(f.view.CellGroup(f.Row(u"Bobby"_s), 1), 0);

    // A cell of a compact land row gets its own colour, the owner's stays.
    f.Show(2, false);
    const int row = f.Row(u"1.1.x"_s);
    QVERIFY(menu.OnListRightClick(f.view, row, 2, true));
    QVERIFY(menu.OnItemCommand(f.view, MenuId::CellGroup + 13, prompt));
    QCOMPARE(ListsText(f.doc.m_strGroupMembers), u"2:{Bob}|13:<1.1.2>"_s);
    // Column 2 is cell 1.1.2 with its own token in list 13, so group 14. Column 1 is 1.1.1, also
    // Bob's, and still shows his group 3.
    QCOMPARE(f.view.CellGroup(row, 2), 14);
    QCOMPARE(f.view.CellGroup(row, 1), 3);
    QVERIFY(prompt.messages.isEmpty());
}

void TestContextMenu::groupCommandWithoutTarget()
{
    Fixture f;
    f.Show(0, false);
    ListContextMenu menu;
    FakePrompt prompt;
    // Below the rows: no targets, so no "{}" or "[]" may land in a list.
    QVERIFY(menu.OnListRightClick(f.view, -1, 0, true));
    // One id of each kind, at the first, a middle and the last group. Each has to be refused with
    // false and leave the document unmodified.
    for (int id : {MenuId::AllianceGroup, MenuId::PlayerGroup + 3, MenuId::CellGroup + 13})
        QVERIFY(!menu.OnItemCommand(f.view, id, prompt));
    QCOMPARE(ListsText(f.doc.m_strGroupMembers), QString());
    QVERIFY(!f.doc.IsModified());
}

// The player's name is foreign text put into an address: it has to end up as plain data in its
// place, and the result must be an http or https address or empty.
void TestContextMenu::pageUrl_data()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<QString>("player");
    QTest::addColumn<QString>("expected"); // empty: nothing is opened

    const QString query = u"http://game.example/user.php?name=<user>"_s;
    QTest::newRow("plain") << query << u"Bob"_s << u"http://game.example/user.php?name=Bob"_s;
    QTest::newRow("cyrillic as UTF-8")
        << query << u"Игрок"_s
        << u"http://game.example/user.php?name=%D0%98%D0%B3%D1%80%D0%BE%D0%BA"_s;
    // Unencoded, "&" would start a second parameter and "#" would cut off the rest as a fragment.
    // They become %26 and %23, and "=" becomes %3D.
    QTest::newRow("query delimiters stay in the value")
        << query << u"x&admin=1#top"_s << u"http://game.example/user.php?name=x%26admin%3D1%23top"_s;
    // Many servers read a bare "+" in a query as a blank, so it is sent as %2B and the real blank
    // as %20.
    QTest::newRow("plus and blank") << query << u"a+b c"_s
                                    << u"http://game.example/user.php?name=a%2Bb%20c"_s;
    // With "@" and "/" encoded the name stays one path segment, and the host remains the
    // template's.
    QTest::newRow("no new host from the path")
        << u"https://game.example/<user>"_s << u"@evil.example/x"_s
        << u"https://game.example/%40evil.example%2Fx"_s;
    QTest::newRow("every placeholder") << u"http://g.example/<user>/p?u=<user>"_s << u"a/b"_s
                                       << u"http://g.example/a%2Fb/p?u=a%2Fb"_s;
    QTest::newRow("template without the name") << u"https://game.example/top"_s << u"Bob"_s
                                               << u"https://game.example/top"_s;
    QTest::newRow("empty template") << QString() << u"Bob"_s << QString();
    QTest::newRow("empty name") << query << QString() << QString();
    QTest::newRow("name cannot become the scheme") << u"<user>"_s << u"javascript:alert(1)"_s
                                                   << QString();
    QTest::newRow("template of another scheme") << u"file:///tmp/<user>.htm"_s << u"Bob"_s
                                                << QString();
}

void TestContextMenu::pageUrl()
{
    QFETCH(QString, urlTemplate);
    QFETCH(QString, player);
    QFETCH(QString, expected);

    const QString url = PlayerPageUrl(urlTemplate, player);
    QCOMPARE(url, expected);
    if (!url.isEmpty()) {
        // Strict parsing refuses what QUrl would otherwise repair by itself, so a badly encoded
        // name fails here. The template is parsed in the tolerant default mode, as it still
        // contains "<user>".
        const QUrl parsed(url, QUrl::StrictMode);
        QVERIFY(parsed.isValid());
        QCOMPARE(parsed.host(), QUrl(urlTemplate).host());
    }
}

void TestContextMenu::pageAndChartCommands()
{
    Fixture f;
    f.Show(0, false);
    ListContextMenu menu;
    QStringList charts;
    // Stands in for the chart update and notes the names. The lambda holds a reference to
    // `charts`, so that list has to live as long as commands are sent.
    menu.m_updateChart = [&charts](const QString &name) { charts << name; };
    FakePrompt prompt;

    QVERIFY(menu.OnListRightClick(f.view, f.Row(u"Eve&Co"_s), 2, true));
    // No page address set: nothing happens.
    QVERIFY(!menu.OnItemCommand(f.view, MenuId::OpenPage, prompt));
    QVERIFY(prompt.opened.isEmpty());
    QVERIFY(prompt.messages.isEmpty());

    f.doc.m_strPlayerPageUrl = u"http://game.example/u?n=<user>"_s;
    // False doesn't mean failure here: the page was opened. In these tests true comes only from
    // group commands that changed the lists.
    QVERIFY(!menu.OnItemCommand(f.view, MenuId::OpenPage, prompt));
    QCOMPARE(prompt.opened, QStringList{u"http://game.example/u?n=Eve%26Co"_s});

    f.doc.m_strPlayerPageUrl = u"file:///etc/<user>"_s;
    QVERIFY(!menu.OnItemCommand(f.view, MenuId::OpenPage, prompt));
    // The lists in `prompt` keep growing over the whole test, so 1 is still the page opened
    // before. The refused file address adds one message, unlike the empty one, which passes in
    // silence.
    QCOMPARE(prompt.opened.size(), 1);
    QCOMPARE(prompt.messages.size(), 1);

    QVERIFY(!menu.OnItemCommand(f.view, MenuId::UpdateChart, prompt));
    // The chart gets the name as it is, with its ampersand; the encoding is for the page address
    // only.
    QCOMPARE(charts, QStringList{u"Eve&Co"_s});
    QVERIFY(!f.doc.IsModified());

    // Below the rows there is no player: neither command does anything.
    QVERIFY(menu.OnListRightClick(f.view, -1, 0, true));
    menu.OnItemCommand(f.view, MenuId::UpdateChart, prompt);
    menu.OnItemCommand(f.view, MenuId::OpenPage, prompt);
    // Still the counts from before: the click below the rows cleared the stored player, so Eve&Co
    // is not used a second time, although a page address is set.
    QCOMPARE(charts.size(), 1);
    QCOMPARE(prompt.opened.size(), 1);
}

// The menu is tested as data, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestContextMenu)
#include "test_contextmenu.moc"
