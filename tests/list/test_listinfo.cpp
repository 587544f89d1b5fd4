// Information line, clicks, double clicks, colours, group lookups and presets.

#include "fixture.h"

#include "model/textutil.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Drives the list view through its handlers with no window, and checks the resulting text, rows,
// groups and filter state. Tests build their own Fixture or document, so nothing carries over from
// one to the next. Handlers change the bar and the view, and the tests then read back Info,
// Column, Row or State; Recorder stands in as observer and logs the player names sent for the
// chart. Two randomised tests compare the view's lookups and text filter with a plain search. The
// preset tests go through a scripted prompt and check both the bar's list and the document's
// vector.
struct Recorder : IViewObserver
{
    // Keeps empty names too, so a test can tell "chart cleared" from "no notification at all".
    QStringList charts;
    int rowsResets = 0;
    void RowsReset() override { ++rowsResets; }
    void ChartDisplay(const QString &player) override { charts << player; }
};

} // namespace

// Qt Test runs the private slots in order and pairs a slot with the _data slot of the same name
// plus suffix. Renaming one of a pair without the other leaves QFETCH with no data.
class TestListInfo : public QObject
{
    Q_OBJECT
private slots:
    void infoLine_data();
    void infoLine();
    void compactClicks();
    void itemsByIndex();
    void doubleClick_data();
    void doubleClick();
    void ctrlDoubleClickCollects();
    void cellGroups();
    void groupLookupsMatchPlainSearch();
    void textFilterMatchesPlainRule();
    void applyDefaultPreset();
    void presetRoundTrip();
    void presetAddAsksAgain();
    void presetDelete();
};

// The expected chart is a player's name where the row stands for one player, and empty for an
// alliance or a whole complex.
void TestListInfo::infoLine_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("expand");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("chart");
    QTest::newRow("player") << 0 << false << 3
                            << u"Bob [ABC] / 1.2.3, 1.2.4 (Р: 5'000, БР: 100.0000)"_s << u"Bob"_s;
    QTest::newRow("alliance") << 1 << false << 0 << u"[Орда] / 1 (Р: 1'000'000, БР: 1.5000)"_s << QString();
    QTest::newRow("expanded cell") << 2 << true << 0
                                   << u"Bob 1.2.3 [ABC] / 1.2.3, 1.2.4 (Р: 5'000, БР: 100.0000)"_s << u"Bob"_s;
    // A compact row covers six cells, so its line numbers all six and leaves the name blank for
    // empty ones. Here Bob holds cells 3 and 4.
    QTest::newRow("compact complex") << 2 << false << 0
                                     << u"1.2.x: 1.  / 2.  / 3. Bob [ABC] / 4. Bob [ABC] / 5.  / 6. "_s
                                     << QString();
}

void TestListInfo::infoLine()
{
    QFETCH(int, mode);
    QFETCH(bool, expand);
    QFETCH(int, row);
    QFETCH(QString, info);
    QFETCH(QString, chart);
    Fixture f;
    Recorder rec;
    f.view.SetObserver(&rec);
    // The expand flag is set before the mode, so the layout built by SetViewMode already follows
    // it.
    f.view.OnExpandClicked(expand);
    f.view.SetViewMode(mode, true);
    // Setting up the view may notify as well; clearing here leaves just what the row selection
    // sends.
    rec.charts.clear();
    f.view.OnRowSelected(row);
    QCOMPARE(f.view.Info(), info);
    // Comparing whole lists demands exactly one notification, even when the name in it is empty.
    QCOMPARE(rec.charts, QStringList{chart});
}

// In the compact land view column 0 is the complex and columns 1 to 6 are its cells, so the
// clicked column decides between the cell's line and the complex summary.
void TestListInfo::compactClicks()
{
    Fixture f;
    Recorder rec;
    f.view.SetObserver(&rec);
    f.view.OnModeSelected(2);
    f.view.OnClick(0, 3);
    // Address second, rating without separators, combat with four decimals.
    QCOMPARE(f.view.Info(), u"Bob 1.2.3 [ABC] / 1.2.3, 1.2.4 (Р: 5000, БР: 100.0000)"_s);
    QCOMPARE(rec.charts.last(), u"Bob"_s);
    // Cell 1.2.1 has no owner: the line is emptied and the chart gets an empty name, which
    // replaces Bob's.
    f.view.OnClick(0, 1);
    QCOMPARE(f.view.Info(), QString());
    QCOMPARE(rec.charts.last(), QString());
    f.view.OnClick(1, 0);
    QCOMPARE(f.view.Info(), u"1.10.x: 1. Dave [xyz] / 2.  / 3.  / 4.  / 5.  / 6. "_s);
    // Other views ignore single clicks.
    f.view.OnModeSelected(0);
    f.view.OnRowSelected(0);
    const QString kept = f.view.Info();
    QVERIFY(!kept.isEmpty());
    // Row 0 was selected just before, so a click that was wrongly handled would alter or empty the
    // kept line.
    f.view.OnClick(0, 1);
    QCOMPARE(f.view.Info(), kept);
}

void TestListInfo::itemsByIndex()
{
    // What a row shows, by index: the player and the cell's numbers, and
    // nothing for a cell the filter hides.
    Fixture f;
    // Turns an item into "player address", with "-" for a missing part. The player is an index
    // into the document's user vector and is negative when there is none, so it must be tested
    // before indexing.
    auto item = [&](int row, int column) {
        const ListItem it = f.view.ItemAt(row, column);
        const QString who = it.player >= 0 ? f.doc.m_map.m_vecUsers[size_t(it.player)].Name() : u"-"_s;
        return who + u' ' + (it.HasCell() ? CellAddressText(it.land, it.complex, it.cell) : u"-"_s);
    };
    f.view.SetViewMode(0, true);
    QCOMPARE(item(0, 1), f.view.CellText(0, 1) + u" -"_s);
    f.view.SetViewMode(2, true);
    QCOMPARE(item(0, 3), u"Bob 1.2.3"_s);
    QCOMPARE(item(0, 1), u"- 1.2.1"_s);
    QCOMPARE(item(0, 0), u"- -"_s);
    f.view.SetText(u"{Dave}"_s);
    f.view.OnHideEmptyClicked(false); // complex 2 stays, its cells hidden
    f.view.RebuildList();
    // Bob owns 1.2.3, but the {Dave} filter hides him: the address remains and the player is
    // reported as absent. The row is looked up by complex and cell because filtering moves rows.
    QCOMPARE(item(f.view.RowOfCell(2, 3), 3), u"- 1.2.3"_s);
    QCOMPARE(item(f.view.RowOfCell(10, 1), 1), u"Dave 1.10.1"_s);
    f.view.OnExpandClicked(true);
    f.view.SetViewMode(2, false); // a land mode starts without a text
    f.view.SetText(u"{Dave}"_s);
    f.view.RebuildList();
    // In the expanded layout a row is one cell, so column 4 still gives cell 1 of complex 10; in
    // the compact layout the column would pick the cell.
    QCOMPARE(item(f.view.RowOfCell(10, 1), 4), u"Dave 1.10.1"_s);
    QCOMPARE(item(f.view.RowOfCell(2, 3), 0), u"- 1.2.3"_s);
}

// The column picks the token in the players view: 0 to 2 give the name in braces, 3 to 5 the
// alliance in square brackets.
void TestListInfo::doubleClick_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    // Default order: Вася, вася, Dave, Bob, ...; row 3 is Bob.
    for (int c : {0, 1, 2})
        QTest::newRow(qPrintable(u"player column %1"_s.arg(c))) << 0 << c << u"{Bob}"_s << QStringList{u"Bob"_s};
    for (int c : {3, 4, 5})
        QTest::newRow(qPrintable(u"alliance column %1"_s.arg(c)))
            << 0 << c << u"[ABC]"_s << QStringList{u"Bob"_s, u"alice"_s, u"Eve"_s, u"Zed"_s};
    // Latin letters compare without case: "[xyz]" also keeps XYZ.
    QTest::newRow("alliances view") << 1 << 2 << u"[xyz]"_s << QStringList{u"xyz"_s, u"XYZ"_s};
}

void TestListInfo::doubleClick()
{
    QFETCH(int, mode);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    Fixture f;
    f.view.OnModeSelected(mode);
    // The old text must be replaced, not extended, when the last argument of OnDoubleClick is
    // false.
    f.view.SetText(u"old"_s);
    f.view.OnDoubleClick(mode == 0 ? 3 : 2, column, false);
    QCOMPARE(f.view.Bar().text.text, text);
    // No OnRefresh comes first, so this also requires the double click to rebuild the list itself.
    QCOMPARE(f.Column(1), names);
}

// With the Ctrl argument true, tokens are appended to the text and the list is left alone until
// OnRefresh. That keeps rows 2 and 3 pointing at Dave and Bob; filtering after the first click
// would have left one row.
void TestListInfo::ctrlDoubleClickCollects()
{
    Fixture f;
    f.view.OnDoubleClick(0, 1, true);
    f.view.OnDoubleClick(2, 2, true);
    f.view.OnDoubleClick(3, 0, true);
    QCOMPARE(f.view.Bar().text.text, u"{Вася}{Dave}{Bob}"_s);
    QCOMPARE(f.view.RowCount(), 9);
    f.view.OnRefresh();
    QCOMPARE(f.Column(1), (QStringList{u"Вася"_s, u"Dave"_s, u"Bob"_s}));
    // Land views ignore double clicks.
    f.view.OnModeSelected(2);
    f.view.OnDoubleClick(0, 3, false);
    QCOMPARE(f.view.Bar().text.text, QString());
}

// Group numbers are one above the index in m_strGroupMembers: the list at index 2 is group 3, and
// 0 means no group.
void TestListInfo::cellGroups()
{
    Fixture f;
    f.doc.m_strGroupMembers[2] = u"notes {Bob} <4.1.1> more <4.1.5>"_s;
    // Bob is now in the lists at indexes 2 and 4. The earlier list wins, so his group is 3, not 5.
    f.doc.m_strGroupMembers[4] = u"{Bob}<1.2.3>"_s;
    f.doc.m_strGroupMembers[7] = u"[ABC][xyz]"_s;
    f.view.OnRefresh();
    // Players: every cell of a row in the player's group; untagged is 0.
    const QStringList names = f.Column(1);
    auto groupOf = [&](const QString &name) { return f.view.CellGroup(int(names.indexOf(name)), 4); };
    QCOMPARE(groupOf(u"Bob"_s), 3);
    // Eve is not listed by name; her group comes from the [ABC] token of her alliance.
    QCOMPARE(groupOf(u"Eve"_s), 8);
    // The braces are part of the match, so {Bob} does not cover Bobby.
    QCOMPARE(groupOf(u"Bobby"_s), 0);
    QCOMPARE(groupOf(u"Carol"_s), 0);
    QCOMPARE(f.view.CellGroup(int(names.indexOf(u"Bob"_s)), 0), 3);

    // Compact land: the cell's own token wins over its owner's group.
    f.view.OnModeSelected(2);
    QCOMPARE(f.view.CellGroup(0, 0), 0);
    QCOMPARE(f.view.CellGroup(0, 3), 5);
    QCOMPARE(f.view.CellGroup(0, 4), 3);
    QCOMPARE(f.view.CellGroup(0, 1), 0);
    QCOMPARE(f.view.CellAddress(0, 4), u"1.2.4"_s);
    f.view.OnGroupSelected(5);
    QCOMPARE(f.Column(0), QStringList{u"1.2.x"_s});
    // Group 5 keeps 1.2.3 through its address token. Bob's other cell, 1.2.4, falls under his
    // group 3 and is therefore blank in the same row.
    QCOMPARE(f.Row(0), (QStringList{u"1.2.x"_s, {}, {}, u"Bob"_s, {}, {}, {}}));
    // Expanded: the owner's group, not the cell's own.
    f.view.OnGroupSelected(0);
    f.view.OnExpandClicked(true);
    QCOMPARE(f.view.CellText(0, 0), u"1.2.3"_s);
    QCOMPARE(f.view.CellGroup(0, 2), 3);
    QCOMPARE(f.view.CellAddress(0, 2), u"1.2.3"_s);

    // An empty cell shows the group of its own address.
    f.view.OnModeSelected(5);
    f.view.OnExpandClicked(false);
    QCOMPARE(f.Row(0), (QStringList{u"4.1.x"_s, u"Bobby"_s, u"Carol"_s, {}, {}, {}, {}}));
    // Bobby has no group himself, so the 3 comes from the <4.1.1> token.
    QCOMPARE(f.view.CellGroup(0, 1), 3);
    QCOMPARE(f.view.CellGroup(0, 2), 0);
    QCOMPARE(f.view.CellGroup(0, 5), 3);

    // Alliances view.
    f.view.OnModeSelected(1);
    QCOMPARE(f.view.CellGroup(int(f.Column(1).indexOf(u"xyz"_s)), 2), 8);
    // Group tokens are case-sensitive, unlike the text filter, where [xyz] also keeps XYZ.
    QCOMPARE(f.view.CellGroup(int(f.Column(1).indexOf(u"XYZ"_s)), 2), 0);
}

// The hashed lookups must give what the plain substring search of every list
// gives, also for lists typed by hand and names holding brackets.
void TestListInfo::groupLookupsMatchPlainSearch()
{
    const QString alphabet = u"a{}[]<>."_s;
    QStringList names{QString()};
    // Builds all strings of up to three characters from the eight in the alphabet: 1 + 8 + 64 +
    // 512 = 585 names. The loop walks a copy because names grows meanwhile, and the contains check
    // skips strings made in an earlier round.
    for (int round = 0; round < 3; ++round) {
        const QStringList shorter = names;
        for (const QString &n : shorter)
            for (QChar c : alphabet)
                if (!names.contains(n + c))
                    names << n + c;
    }
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    QRandomGenerator random(7);
    auto randomText = [&](int length) {
        QString t;
        for (int i = 0; i < length; ++i)
            t += alphabet.at(int(random.bounded(alphabet.size())));
        return t;
    };
    for (int trial = 0; trial < 40; ++trial) {
        CKestrixDoc doc;
        // Players named like the tokens, so the alliance fallback is exercised.
        QString csv;
        // The alphabet has neither semicolon nor line break, so random names cannot shift the CSV
        // fields.
        for (int i = 0; i < 30; ++i)
            csv += u"1;%1;;;[%2];;1;1\n"_s.arg(names[int(random.bounded(names.size()))],
                                                names[int(random.bounded(names.size()))]);
        doc.m_map.ImportCsvText(csv);
        for (QString &list : doc.m_strGroupMembers)
            list = random.bounded(4) == 0 ? QString() : randomText(int(random.bounded(40)));
        // Plants overlapping tokens in one list. The text "{a}b}" holds both "a" and "a}b" as
        // names, so a lookup that stops at the first closing bracket would miss the longer one.
        doc.m_strGroupMembers[size_t(random.bounded(14))] = u"x{a}b}{{a}[a]]<a.a><"_s;
        CKestrixView view(doc);
        for (const QString &name : names) {
            // The document's own lookup is the reference and the view's must agree for each name,
            // including the empty one.
            QCOMPARE(view.GetAllianceGroup(name), doc.GetAllianceGroup(name));
            QCOMPARE(view.GetUserGroup(name), doc.GetUserGroup(name));
            QCOMPARE(view.GetHouseGroup(name, u"a"_s), doc.GetHouseGroup(name, u"a"_s));
        }
    }
}

// The same for the text filter against its rule written the plain way.
void TestListInfo::textFilterMatchesPlainRule()
{
    const QString alphabet = u"aB{}[]"_s;
    QRandomGenerator random(11);
    auto randomText = [&](int length) {
        QString t;
        for (int i = 0; i < length; ++i)
            t += alphabet.at(int(random.bounded(alphabet.size())));
        return t;
    };
    QString csv;
    for (int i = 0; i < 200; ++i)
        csv += u"1;%1;;;[%2];;1;1\n"_s.arg(randomText(int(random.bounded(4))), randomText(int(random.bounded(3))));
    Fixture f(csv);
    // The expectation is worked out from the imported users rather than the CSV text, so whatever
    // the import does with odd rows affects both sides alike.
    const auto &users = f.doc.m_map.m_vecUsers;
    for (int trial = 0; trial < 300; ++trial) {
        const QString typed = randomText(1 + int(random.bounded(12)));
        const QString low = AsciiLower(typed);
        QStringList expected;
        for (const CQVUser &u : users) {
            const QString p = u'{' + AsciiLower(u.Name()) + u'}';
            const QString a = u'[' + AsciiLower(u.Alliance()) + u']';
            // An opening bracket turns the text into a list of tokens, which must contain the
            // player's or alliance's whole token. Without one, the text is sought inside "{name}":
            // "b}" finds the name "aB", while "{ab" is a list with no complete token and finds
            // nobody.
            const bool list = low.contains(u'[') || low.contains(u'{');
            if (list ? (low.contains(p) || low.contains(a)) : p.contains(low))
                expected << u.Name();
        }
        // The comparison is order-sensitive and expected follows the user vector, so the view must
        // be in map order too.
        f.view.SetSort(9); // map order
        f.view.SetText(typed);
        f.view.OnRefresh();
        QCOMPARE(f.Column(1), expected);
    }
}

// Moves mode, expand, empty cells, a bound and the group away from the values expected later, so
// the checks show that the preset really resets them.
void TestListInfo::applyDefaultPreset()
{
    Fixture f;
    f.view.OnModeSelected(4);
    f.view.OnExpandClicked(true);
    f.view.OnHideEmptyClicked(false);
    f.view.SetBound(Bound::ComplexFrom, u"3"_s);
    f.view.OnGroupSelected(4);
    f.view.ApplyPreset(0);
    QCOMPARE(f.view.State().modeCode, 0);
    QCOMPARE(f.view.State().sortCode, 2);
    QCOMPARE(f.view.State().race, 0);
    QCOMPARE(f.view.State().group, 0);
    QVERIFY(!f.view.State().expand);
    QVERIFY(f.view.Bar().hideEmpty.checked);
    QVERIFY(!f.view.Bar().expand.checked);
    QVERIFY(f.view.Bar().complexFrom.text.isEmpty());
    QCOMPARE(f.view.Bar().mode.current, 0);
    QCOMPARE(f.view.Bar().race.current, 0);
    QCOMPARE(f.view.Bar().group.current, 0);
    QCOMPARE(f.view.RowCount(), 9);
    QCOMPARE(f.Titles().value(4), u"(-)Рейтинг"_s);
}

void TestListInfo::presetRoundTrip()
{
    Fixture f;
    ScriptedPrompt prompt;
    // A land preset, expanded, every empty cell shown, complexes 1..2.
    f.view.OnModeSelected(2);
    f.view.OnExpandClicked(true);
    f.view.OnHideEmptyClicked(false);
    f.view.SetBound(Bound::ComplexTo, u"2"_s);
    f.view.SetBound(Bound::RatingFrom, u"-4"_s);
    // Number fields are read leniently: leading spaces and trailing letters are dropped, so this
    // is saved as 12.
    f.view.SetBound(Bound::CombatTo, u" 12abc"_s);
    prompt.texts = {u"Земли"_s};
    // Cleared after the setup, so the flag checked below can only come from adding the preset.
    f.doc.SetModifiedFlag(false);
    const int rows = f.view.RowCount();
    f.view.OnPresetAdd(prompt);
    QCOMPARE(f.view.Bar().presets.items, (QStringList{u"По умолчанию"_s, u"Земли"_s}));
    QCOMPARE(f.view.PresetIndex(), 1);
    QCOMPARE(f.view.RowCount(), rows); // not rebuilt, not applied
    // Presets are document data: adding one must not be lost on exit.
    QVERIFY(f.doc.IsModified());
    // The bar's item 0 is the built-in preset, which is not stored in the vector. Bar position 1
    // is therefore vector index 0, and any code going between the two must shift by one.
    const CQVMFilter &saved = f.doc.m_map.m_vecPresets.at(0);
    QCOMPARE(saved.m_strName, u"Земли"_s);
    QCOMPARE(saved.m_nMode, 2);
    QCOMPARE(saved.m_bExpand, 1);
    QCOMPARE(saved.m_bHideEmpty, 0);
    QCOMPARE(saved.m_nComplexTo, 2);
    QCOMPARE(saved.m_nRatingFrom, -4);
    QCOMPARE(saved.m_nCombatTo, 12);

    // SelectPreset just moves the selection; OnPresetSelect applies it. Going through the default
    // first makes sure the saved values are restored and not simply left over.
    f.view.SelectPreset(0);
    f.view.OnPresetSelect();
    QCOMPARE(f.view.State().modeCode, 0);
    f.view.SelectPreset(1);
    f.view.OnPresetSelect();
    QCOMPARE(f.view.State().modeCode, 2);
    QVERIFY(f.view.State().expand);
    QCOMPARE(f.Titles().value(0), u"Адрес"_s);
    // Complexes 1 and 2 with six cells each give 12 rows, as empty cells are shown.
    QCOMPARE(f.view.RowCount(), 12);
    QCOMPARE(f.view.Bar().complexTo.text, u"2"_s);
    QCOMPARE(f.view.Bar().ratingFrom.text, QString()); // 0 or less shows empty
    QCOMPARE(f.view.Bar().combatTo.text, u"12"_s);
    // The preset keeps -4, but the bar shows it as empty and an empty field reads back as 0, so a
    // negative bound does not survive a trip through the bar.
    QCOMPARE(f.view.ReadBar().m_nRatingFrom, 0);
    // The same mode and expand flag keep the layout; a differing flag re-lays it.
    CQVMFilter compact = f.doc.m_map.m_vecPresets[0];
    compact.m_bExpand = 0;
    f.view.ApplyFilter(compact, 1);
    QCOMPARE(f.Titles().value(0), u"№"_s);
    // The same 12 cells now fold into one row per complex.
    QCOMPARE(f.view.RowCount(), 2);
    // An index past the list changes nothing.
    f.view.ApplyPreset(5);
    QCOMPARE(f.view.RowCount(), 2);
}

// The scripted answers are used in order: an empty one brings a message and another question, and
// nullopt cancels.
void TestListInfo::presetAddAsksAgain()
{
    Fixture f;
    ScriptedPrompt prompt;
    prompt.texts = {QString(), u" x "_s};
    f.view.OnPresetAdd(prompt);
    QCOMPARE(prompt.messages, QStringList{u"Введите значение!"_s});
    // The name is stored as typed, with its spaces.
    QCOMPARE(f.view.Bar().presets.items.value(1), u" x "_s);
    prompt.texts = {QString(), std::nullopt};
    f.view.OnPresetAdd(prompt);
    prompt.texts = {std::nullopt};
    f.view.OnPresetAdd(prompt);
    QCOMPARE(f.view.Bar().presets.items.size(), 2);
    // Both cancelled attempts left nothing behind: two items in the bar, one of them built in, and
    // one stored preset.
    QCOMPARE(f.doc.m_map.m_vecPresets.size(), size_t(1));
}

// Two presets share a name and differ in mode, so deletion has to go by position; a search by name
// could not tell them apart.
void TestListInfo::presetDelete()
{
    Fixture f;
    ScriptedPrompt prompt;
    prompt.texts = {u"P"_s};
    f.view.OnPresetAdd(prompt);
    f.view.OnModeSelected(1);
    prompt.texts = {u"P"_s};
    f.view.OnPresetAdd(prompt);
    QCOMPARE(f.view.Bar().presets.items, (QStringList{u"По умолчанию"_s, u"P"_s, u"P"_s}));

    f.view.SelectPreset(0);
    f.view.OnPresetDelete(); // the built-in preset stays
    QCOMPARE(f.view.Bar().presets.items.size(), 3);

    f.view.SelectPreset(1);
    f.doc.SetModifiedFlag(false);
    f.view.OnPresetDelete();
    QCOMPARE(f.view.Bar().presets.items, (QStringList{u"По умолчанию"_s, u"P"_s}));
    // After a deletion the selection falls back to the built-in preset, but that preset is not
    // applied, as the mode check at the end shows.
    QCOMPARE(f.view.PresetIndex(), 0);
    QCOMPARE(f.doc.m_map.m_vecPresets.size(), size_t(1));
    QCOMPARE(f.doc.m_map.m_vecPresets[0].m_nMode, 1); // the other one is left
    QVERIFY(f.doc.IsModified());
    // The bar and the view keep their state.
    QCOMPARE(f.view.State().modeCode, 1);
}

// Runs the tests with a core application object and no GUI, so the code under test must not need
// widgets.
QTEST_GUILESS_MAIN(TestListInfo)
#include "test_listinfo.moc"
