// Building and sorting the rows: modes, filters, land views, sort codes.

#include "fixture.h"

#include "list/landmap.h"
#include "model/maplimits.h"
#include "model/textutil.h"

#include <QTest>

#include <algorithm>
#include <climits>
#include <numeric>
#include <thread>

// Builds the player, alliance and land lists from small and generated maps and checks their rows,
// titles and control states. A test makes a Fixture, changes the filter bar through its view and
// reads rows back. SetText and SetBound only store what was typed; the rows change at the next
// OnRefresh or at a call that rebuilds the list itself, such as OnGroupSelected or OnModeSelected,
// so the order of calls matters. The tests on thousands of rows work out the expected players
// separately, by a stable sort over map positions or from a second view on the same document.
class TestListBuild : public QObject
{
    Q_OBJECT
private slots:
    void initialState();
    void setViewModeBar_data();
    void setViewModeBar();
    void playerFilters_data();
    void playerFilters();
    void allianceFilters_data();
    void allianceFilters();
    void landCompact_data();
    void landCompact();
    void landExpanded();
    void landTextAndRace();
    void hugeComplexNumber();
    void sameNameAndSameAddress();
    void sorting_data();
    void sorting();
    void allianceSorting_data();
    void allianceSorting();
    void extremeRatingsSort();
    void everyKeyOfManyRows();
    void nameOrderPreparedAhead();
    void textFilterAsTyped_data();
    void textFilterAsTyped();
    void mapFollowsTheBar();
    void ratingOrderOfManyRows();
    void headerClicks();
    void clearFilter();
    void emptyMap();
};

void TestListBuild::initialState()
{
    Fixture f;
    QCOMPARE(f.Titles(), (QStringList{u"№"_s, u"Имя"_s, u"Соты"_s, u"Альянс"_s, u"(-)Рейтинг"_s,
                                      u"Боевой рейтинг"_s}));
    QCOMPARE(f.view.State().modeCode, 0);
    QCOMPARE(f.view.State().sortCode, 2);
    QCOMPARE(f.Column(1), (QStringList{u"Вася"_s, u"вася"_s, u"Dave"_s, u"Bob"_s, u"alice"_s, u"Eve"_s,
                                       u"Zed"_s, u"Bobby"_s, u"Carol"_s}));
    QCOMPARE(f.Column(0), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s,
                                       u"9"_s}));
    QCOMPARE(f.Row(3), (QStringList{u"4"_s, u"Bob"_s, u"1.2.3, 1.2.4"_s, u"ABC"_s, u"5'000"_s,
                                    u"100.0000"_s}));
    // Item data is the position before sorting (map order here).
    QCOMPARE(f.view.ItemData(0), 2);
    // Bob comes first in the map, so his item data is 0 although he stands in row 3.
    QCOMPARE(f.view.ItemData(3), 0);
    const FilterBarState bar = f.view.Bar();
    QCOMPARE(bar.mode.items.size(), 6);
    QCOMPARE(bar.mode.CurrentText(), u"Игроки"_s);
    // Entry 0 stands for all groups, so the other entries have the number of their group as index,
    // 1 to 14.
    QCOMPARE(bar.group.items.size(), 15);
    QCOMPARE(bar.group.items.value(1), u"Черный"_s);
    QCOMPARE(bar.group.items.value(14), u"т.Красный"_s);
    QCOMPARE(bar.group.CurrentText(), u"Все"_s);
    QCOMPARE(bar.race.items, (QStringList{u"Все"_s, u"Воранеры"_s, u"Лиенсу"_s, u"Псолао"_s}));
    QCOMPARE(bar.presets.items, QStringList{u"По умолчанию"_s});
    QCOMPARE(bar.presets.current, 0);
    QVERIFY(bar.hideEmpty.checked);
    QVERIFY(!bar.expand.checked);
    QVERIFY(!bar.expand.enabled);
    QVERIFY(!bar.complexFrom.enabled && !bar.complexTo.enabled);
    QVERIFY(bar.text.enabled);
}

void TestListBuild::setViewModeBar_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("raceItems");
    QTest::addColumn<int>("raceCurrent");
    QTest::addColumn<bool>("raceEnabled");
    QTest::addColumn<bool>("landControls"); // expand box and complex edits enabled, text disabled
    QTest::addColumn<int>("sort");          // the sort code was 6 before
    // Starting from code 6 shows which modes reset the order: the two lists go back to 2, the
    // lands keep 6.
    QTest::newRow("players") << 0 << 4 << 0 << true << false << 2;
    QTest::newRow("alliances") << 1 << 0 << -1 << false << false << 2;
    QTest::newRow("Ворания") << 2 << 0 << -1 << false << true << 6;
    QTest::newRow("Псолеон") << 4 << 0 << -1 << false << true << 6;
    // Unlike the other lands tested, this one fills and enables the race choice.
    QTest::newRow("Мельсион") << 5 << 4 << 0 << true << true << 6;
}

void TestListBuild::setViewModeBar()
{
    QFETCH(int, mode);
    QFETCH(int, raceItems);
    QFETCH(int, raceCurrent);
    QFETCH(bool, raceEnabled);
    QFETCH(bool, landControls);
    QFETCH(int, sort);
    Fixture f;
    // Group, order and text get values other than their defaults first, so that a reset by the
    // mode change can be seen.
    f.view.OnGroupSelected(8);
    f.view.SetSort(6);
    f.view.SetText(u"bob"_s);
    f.view.SetViewMode(mode, true);
    QCOMPARE(f.view.State().modeCode, mode);
    QCOMPARE(f.view.Bar().mode.current, mode);
    QCOMPARE(f.view.State().group, 0);
    QCOMPARE(f.view.Bar().group.current, 0);
    QCOMPARE(f.view.Bar().race.items.size(), raceItems);
    QCOMPARE(f.view.Bar().race.current, raceCurrent);
    QCOMPARE(f.view.Bar().race.enabled, raceEnabled);
    QCOMPARE(f.view.Bar().expand.enabled, landControls);
    QCOMPARE(f.view.Bar().complexFrom.enabled, landControls);
    QCOMPARE(f.view.Bar().text.enabled, !landControls);
    // A land mode empties the text filter it disables.
    QCOMPARE(f.view.Bar().text.text.isEmpty(), landControls);
    QCOMPARE(f.view.State().sortCode, sort);
}

void TestListBuild::playerFilters_data()
{
    QTest::addColumn<int>("race");
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("ranges"); // rating from/to, combat from/to as typed
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    const QStringList none{QString(), QString(), QString(), QString()};
    const QStringList all{u"Вася"_s, u"вася"_s, u"Dave"_s, u"Bob"_s, u"alice"_s, u"Eve"_s, u"Zed"_s,
                          u"Bobby"_s, u"Carol"_s};
    QTest::newRow("no filter") << 0 << 0 << none << QString() << all;
    QTest::newRow("race 1") << 1 << 0 << none << QString() << QStringList{u"Dave"_s, u"Bob"_s, u"Eve"_s};
    QTest::newRow("race 2") << 2 << 0 << none << QString() << QStringList{u"alice"_s, u"Zed"_s};
    // Rating bounds are typed in thousands, so 5 means 5'000. Bob has exactly 5'000 and passes
    // this row and the next: both ends are inclusive.
    QTest::newRow("rating from 5k") << 0 << 0 << QStringList{u"5"_s, {}, {}, {}} << QString()
                                    << QStringList{u"Вася"_s, u"вася"_s, u"Dave"_s, u"Bob"_s};
    QTest::newRow("rating to 5k") << 0 << 0 << QStringList{{}, u"5"_s, {}, {}} << QString()
                                  << QStringList{u"Bob"_s, u"alice"_s, u"Eve"_s, u"Zed"_s, u"Bobby"_s, u"Carol"_s};
    // A typed 0 counts as an empty field; taken as an upper bound it would hide everyone with a
    // positive rating.
    QTest::newRow("rating from 0 is no bound") << 0 << 0 << QStringList{u"0"_s, u"0"_s, u"0"_s, u"0"_s}
                                               << QString() << all;
    QTest::newRow("negative is no bound") << 0 << 0 << QStringList{u"-5"_s, u"-1"_s, {}, {}} << QString()
                                          << all;
    QTest::newRow("not a number is no bound") << 0 << 0 << QStringList{u"abc"_s, {}, {}, {}} << QString()
                                              << all;
    // The number is read from the start of the text: the blank before it and the x after it are
    // passed over, giving 5.
    QTest::newRow("number prefix") << 0 << 0 << QStringList{u" 5x"_s, {}, {}, {}} << QString()
                                   << QStringList{u"Вася"_s, u"вася"_s, u"Dave"_s, u"Bob"_s};
    // 3'000'000 × 1000 does not fit 32 bits; it must not wrap to a negative bound.
    QTest::newRow("rating from beyond 32 bits") << 0 << 0 << QStringList{u"3000000"_s, {}, {}, {}}
                                                << QString() << QStringList{};
    // As an upper bound, 3'000'000'000 lies above each 32-bit rating, so nobody is hidden.
    QTest::newRow("rating to beyond 32 bits") << 0 << 0 << QStringList{{}, u"3000000"_s, {}, {}}
                                              << QString() << all;
    // alice also shows 100.0000 but is left out: the bound is compared with the unrounded rating,
    // while sorting by combat rating uses the shown one.
    QTest::newRow("combat from 100") << 0 << 0 << QStringList{{}, {}, u"100"_s, {}} << QString()
                                     << QStringList{u"Dave"_s, u"Bob"_s};
    QTest::newRow("combat to 1") << 0 << 0 << QStringList{{}, {}, {}, u"1"_s} << QString()
                                 << QStringList{u"вася"_s, u"Zed"_s, u"Bobby"_s};
    // Only Latin letters lose their case in a text filter; the two Cyrillic rows below tell Вася
    // and вася apart.
    QTest::newRow("latin fragment any case") << 0 << 0 << none << u"BO"_s
                                             << QStringList{u"Bob"_s, u"Bobby"_s};
    QTest::newRow("cyrillic fragment keeps case") << 0 << 0 << none << u"вася"_s << QStringList{u"вася"_s};
    QTest::newRow("cyrillic capital") << 0 << 0 << none << u"Вас"_s << QStringList{u"Вася"_s};
    // A fragment is looked for in the name with braces around it: {Bob} holds b}, {Bobby} does
    // not.
    QTest::newRow("fragment with closing brace") << 0 << 0 << none << u"b}"_s << QStringList{u"Bob"_s};
    QTest::newRow("token list") << 0 << 0 << none << u"{BOB} {Dave} [xyz]"_s
                                << QStringList{u"Dave"_s, u"Bob"_s, u"Carol"_s};
    QTest::newRow("empty alliance token") << 0 << 0 << none << u"[]"_s
                                          << QStringList{u"вася"_s, u"Bobby"_s};
    // An opening bracket makes the text a token list even when it is not closed, so it is not
    // tried as a fragment, and an unfinished token matches nobody.
    QTest::newRow("incomplete token") << 0 << 0 << none << u"[abc"_s << QStringList{};
    QTest::newRow("group 8 by alliance") << 0 << 8 << none << QString()
                                         << QStringList{u"Dave"_s, u"alice"_s, u"Eve"_s, u"Zed"_s};
    QTest::newRow("group 3 by own token") << 0 << 3 << none << QString() << QStringList{u"Bob"_s};
    // Race 1 leaves Dave, Bob and Eve. Bob's own token takes him out of group 8, and Eve's rating,
    // 3'000 of ABC's 13'099, is below the 4'000 typed as 4. Dave passes the rest.
    QTest::newRow("all filters at once") << 1 << 8 << QStringList{u"4"_s, u"6"_s, u"50"_s, {}} << u"e"_s
                                         << QStringList{u"Dave"_s};
}

void TestListBuild::playerFilters()
{
    QFETCH(int, race);
    QFETCH(int, group);
    QFETCH(QStringList, ranges);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    Fixture f;
    // Bob's own token in group 3 (and 5) wins over his alliance's group 8;
    // "[XYZ]" is not "[xyz]", "{Bob}" is no token of Bobby.
    f.doc.m_strGroupMembers[2] = u"notes {Bob} more"_s;
    f.doc.m_strGroupMembers[4] = u"{Bob}"_s;
    f.doc.m_strGroupMembers[7] = u"[ABC][xyz]"_s;
    // Bounds and text come first because they are only stored; the two selections at the end
    // rebuild the list with them.
    f.view.SetBound(Bound::RatingFrom, ranges[0]);
    f.view.SetBound(Bound::RatingTo, ranges[1]);
    f.view.SetBound(Bound::CombatFrom, ranges[2]);
    f.view.SetBound(Bound::CombatTo, ranges[3]);
    f.view.SetText(text);
    f.view.OnGroupSelected(group);
    f.view.OnRaceSelected(race);
    QCOMPARE(f.Column(1), names);
}

void TestListBuild::allianceFilters_data()
{
    QTest::addColumn<bool>("hideEmpty");
    QTest::addColumn<QString>("ratingFrom");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("hide empty") << true << QString() << QString() << 0
                                << QStringList{u"Орда"_s, u"ABC"_s, u"xyz"_s, u"XYZ"_s};
    // The unnamed row gathers the players without an alliance; the hide-empty box removes it.
    QTest::newRow("show empty") << false << QString() << QString() << 0
                                << QStringList{u"Орда"_s, QString(), u"ABC"_s, u"xyz"_s, u"XYZ"_s};
    QTest::newRow("fragment") << true << QString() << u"X"_s << 0 << QStringList{u"xyz"_s, u"XYZ"_s};
    QTest::newRow("token list") << true << QString() << u"[XYZ]"_s << 0
                                << QStringList{u"xyz"_s, u"XYZ"_s};
    QTest::newRow("empty token shown") << false << QString() << u"[]"_s << 0 << QStringList{QString()};
    // Without "[", a player token is a plain fragment of the alliance token.
    QTest::newRow("player token is a fragment") << true << QString() << u"{bob}"_s << 0 << QStringList{};
    // The bound applies to the sum: ABC passes 13'000 with 13'099, though none of its members has
    // more than 5'000.
    QTest::newRow("rating sum") << true << u"13"_s << QString() << 0 << QStringList{u"Орда"_s, u"ABC"_s};
    // Group tokens keep case, so [xyz] does not bring in XYZ, unlike the token list of the text
    // filter above.
    QTest::newRow("group") << true << QString() << QString() << 8 << QStringList{u"ABC"_s, u"xyz"_s};
}

void TestListBuild::allianceFilters()
{
    QFETCH(bool, hideEmpty);
    QFETCH(QString, ratingFrom);
    QFETCH(QString, text);
    QFETCH(int, group);
    QFETCH(QStringList, names);
    Fixture f;
    f.doc.m_strGroupMembers[7] = u"[ABC][xyz]"_s;
    // The mode goes first, since changing it resets the group; the group goes last, as its
    // selection rebuilds the list with the stored bound and text.
    f.view.OnModeSelected(1);
    f.view.OnHideEmptyClicked(hideEmpty);
    f.view.SetBound(Bound::RatingFrom, ratingFrom);
    f.view.SetText(text);
    f.view.OnGroupSelected(group);
    QCOMPARE(f.Column(1), names);
    if (names.contains(u"ABC"_s)) {
        const int row = int(names.indexOf(u"ABC"_s));
        // mid(1) leaves out the row number, which depends on the other rows. The sums take in Bob,
        // alice, Eve and Zed.
        QCOMPARE(f.Row(row).mid(1), (QStringList{u"ABC"_s, u"4"_s, u"13'099"_s, u"208.0000"_s}));
    }
}

void TestListBuild::landCompact_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("hideEmpty");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("rows"); // cells joined by "|"
    QTest::newRow("hide empty") << 2 << true << QString() << QString()
                                << QStringList{u"1.2.x|||Bob|Bob||"_s, u"1.10.x|Dave|||||"_s};
    // Land 1 is listed up to its highest held complex, 10, where Dave's cell is; only 2 and 10
    // have owners.
    QStringList every;
    for (int k = 1; k <= 10; ++k)
        every << (k == 2 ? u"1.2.x|||Bob|Bob||"_s : k == 10 ? u"1.10.x|Dave|||||"_s
                                                              : u"1.%1.x||||||"_s.arg(k));
    QTest::newRow("every complex") << 2 << false << QString() << QString() << every;
    QTest::newRow("range 3 to 5") << 2 << false << u"3"_s << u"5"_s
                                  << QStringList{u"1.3.x||||||"_s, u"1.4.x||||||"_s, u"1.5.x||||||"_s};
    QTest::newRow("range past the land") << 2 << false << u"11"_s << QString() << QStringList{};
    QTest::newRow("upper bound only") << 2 << true << QString() << u"9"_s
                                      << QStringList{u"1.2.x|||Bob|Bob||"_s};
    // Each cell has its own column: Zed's 4.15.6 stands in the sixth, after five empty ones.
    QTest::newRow("Мельсион") << 5 << true << QString() << QString()
                              << QStringList{u"4.1.x|Bobby|Carol||||"_s, u"4.3.x|Carol|||||"_s,
                                             u"4.15.x||||||Zed"_s};
}

void TestListBuild::landCompact()
{
    QFETCH(int, mode);
    QFETCH(bool, hideEmpty);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, rows);
    Fixture f;
    f.view.OnModeSelected(mode);
    QCOMPARE(f.Titles().value(0), u"№"_s);
    // Mode 2 is land 1, so the heading of cell 4 reads 1.xxx.4.
    QCOMPARE(f.Titles().value(4), u"%1.xxx.4"_s.arg(mode - 1));
    f.view.OnHideEmptyClicked(hideEmpty);
    f.view.SetBound(Bound::ComplexFrom, from);
    f.view.SetBound(Bound::ComplexTo, to);
    f.view.OnRefresh();
    QStringList got;
    for (int r = 0; r < f.view.RowCount(); ++r) {
        got << f.Row(r).join(u'|');
        QCOMPARE(f.view.ItemData(r), r);
    }
    QCOMPARE(got, rows);
}

void TestListBuild::landExpanded()
{
    Fixture f;
    f.view.OnModeSelected(2);
    f.view.OnExpandClicked(true);
    QVERIFY(f.view.State().expand);
    QCOMPARE(f.Titles(), (QStringList{u"Адрес"_s, u"Имя"_s, u"Соты"_s, u"Альянс"_s, u"Рейтинг"_s,
                                      u"Боевой рейтинг"_s}));
    QCOMPARE(f.Column(0), (QStringList{u"1.2.3"_s, u"1.2.4"_s, u"1.10.1"_s}));
    QCOMPARE(f.Row(0), (QStringList{u"1.2.3"_s, u"Bob"_s, u"1.2.3, 1.2.4"_s, u"ABC"_s, u"5'000"_s,
                                    u"100.0000"_s}));
    QCOMPARE(f.view.ItemData(1), 0);

    // Unticked: six rows per complex, empty cells only with their address.
    f.view.OnHideEmptyClicked(false);
    QCOMPARE(f.view.RowCount(), 60);
    QCOMPARE(f.Row(0), (QStringList{u"1.1.1"_s, {}, {}, {}, {}, {}}));
    // The row is (complex - 1) * 6 + cell - 1: 1.2.3 is at 6 + 2 = 8, 1.10.1 at 54 and the last,
    // 1.10.6, at 59.
    QCOMPARE(f.Row(8).value(1), u"Bob"_s);
    QCOMPARE(f.Row(8).value(0), u"1.2.3"_s);
    QCOMPARE(f.Row(59).value(0), u"1.10.6"_s);
    QCOMPARE(f.Row(54).value(1), u"Dave"_s);

    // Back to compact; the players mode drops the expand flag.
    f.view.OnExpandClicked(false);
    // The hide-empty box is still unticked, so all ten complexes stay, one row each.
    QCOMPARE(f.view.RowCount(), 10);
    f.view.OnExpandClicked(true);
    f.view.OnModeSelected(0);
    QVERIFY(!f.view.State().expand);
    QVERIFY(!f.view.Bar().expand.checked);
}

void TestListBuild::landTextAndRace()
{
    Fixture f;
    CQVMFilter record;
    record.m_nMode = 2;
    record.m_strText = u"{DAVE}"_s;
    f.view.ApplyFilter(record, 0);
    // A preset's token list reaches the disabled text edit and filters cells.
    QVERIFY(!f.view.Bar().text.enabled);
    QCOMPARE(f.Column(0), QStringList{u"1.10.x"_s});
    // A fragment has no effect on cells.
    f.view.SetText(u"dave"_s);
    f.view.OnRefresh();
    QCOMPARE(f.Column(0), (QStringList{u"1.2.x"_s, u"1.10.x"_s}));
    // An alliance token keeps the cells of its members.
    f.view.SetText(u"[abc]"_s);
    f.view.OnRefresh();
    QCOMPARE(f.Column(0), QStringList{u"1.2.x"_s});

    // Race filters owners in "Мельсион" only.
    f.view.OnModeSelected(5);
    // Of the owners in land 4 only Zed is of race 2; Bobby's and Carol's complexes go.
    f.view.OnRaceSelected(2);
    QCOMPARE(f.Column(0), QStringList{u"4.15.x"_s});
    f.view.OnModeSelected(2);
    QCOMPARE(f.view.State().race, 2); // kept by modes 2..4, but without effect there
    QCOMPARE(f.Column(0), (QStringList{u"1.2.x"_s, u"1.10.x"_s}));
}

void TestListBuild::hugeComplexNumber()
{
    // The highest complex a land takes must neither hang nor allocate a row
    // per complex; a cell beyond it (here near the 32-bit limit) is left out.
    Fixture f(u"1;Far;;1.1000000.1;[];;1;1\n2;Near;;1.1.1;[];;1;1\n3;Beyond;;1.2000000000.1;[];;1;1\n"_s);
    f.view.OnModeSelected(2);
    QCOMPARE(f.Column(0), (QStringList{u"1.1.x"_s, u"1.1000000.x"_s}));
    f.view.OnHideEmptyClicked(false);
    const int rows = f.view.RowCount();
    // With empties shown there is one row per complex up to 1'000'000, so this count also proves
    // that 2'000'000'000 did not raise the upper end.
    QCOMPARE(rows, kMaxComplex);
    QCOMPARE(f.Row(0).value(1), u"Near"_s);
    QCOMPARE(f.view.CellText(rows - 1, 0), u"1.%1.x"_s.arg(rows));
    f.view.SetBound(Bound::ComplexFrom, u"999999"_s);
    f.view.OnRefresh();
    // Complexes 999'999 and 1'000'000; expanding below turns them into 12 rows, with Far's cell 1
    // first in the second six, row 6.
    QCOMPARE(f.view.RowCount(), 2);
    QCOMPARE(f.Row(1).value(1), u"Far"_s);
    f.view.OnExpandClicked(true);
    QCOMPARE(f.view.RowCount(), 12);
    QCOMPARE(f.Row(6).value(0), u"1.1000000.1"_s);
    QCOMPARE(f.Row(6).value(1), u"Far"_s);
    // A preset's complex range beyond every complex lists nothing.
    f.view.SetBound(Bound::ComplexFrom, u"1999999999"_s);
    f.view.SetBound(Bound::ComplexTo, u"2147483647"_s);
    f.view.OnRefresh();
    QCOMPARE(f.view.RowCount(), 0);
}

void TestListBuild::sameNameAndSameAddress()
{
    // Two players called Twin, and two players naming the cell 1.1.1.
    Fixture f(u"1;Twin;;1.1.1;[A1];;100;1\n2;Twin;;1.1.2;[A2];;9000;1\n3;Late;;1.1.1;[A2];;9000;1\n"_s);
    f.doc.m_strGroupMembers[1] = u"[A2]"_s;
    f.view.OnRefresh();
    // The lookup by name finds the first Twin: both rows take A1's group (none).
    QCOMPARE(f.Column(1), (QStringList{u"Twin"_s, u"Late"_s, u"Twin"_s}));
    // Row 0 is the second Twin, of A2 with 9'000, yet he gets group 0 because the first Twin is of
    // A1. Late is found under his own name and gets A2's group 2.
    QCOMPARE(f.view.CellGroup(0, 1), 0);
    QCOMPARE(f.view.CellGroup(1, 1), 2);
    QCOMPARE(f.view.CellGroup(2, 1), 0);
    f.view.OnModeSelected(2);
    // 1.1.1 shows Twin, not Late, because Twin's cell comes first in the map.
    QCOMPARE(f.Row(0), (QStringList{u"1.1.x"_s, u"Twin"_s, u"Twin"_s, {}, {}, {}, {}}));
    // The second Twin's cell shows the first Twin's data.
    f.view.OnClick(0, 2);
    QCOMPARE(f.view.Info(), u"Twin 1.1.2 [A1] / 1.1.1 (Р: 100, БР: 1.0000)"_s);
    // The first cell of an address decides; a later one at the same address
    // never shows, even when the first is filtered out.
    f.view.SetBound(Bound::RatingFrom, u"1"_s);
    // 1 means 1'000. Both cells are judged by the first Twin's rating of 100 and go, and Late's
    // 9'000 does not bring 1.1.1 back.
    f.view.OnRefresh();
    QCOMPARE(f.view.RowCount(), 0);
}

void TestListBuild::sorting_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("titles"); // columns 1, 2, 4, 5
    // Bob, alice and Dave all show 100.0000: equal under 3 and 7 (they keep map order).
    QTest::newRow("0 name") << 0
        << QStringList{u"alice"_s, u"Bob"_s, u"Bobby"_s, u"Carol"_s, u"Dave"_s, u"Eve"_s, u"Zed"_s, u"Вася"_s, u"вася"_s}
        << QStringList{u"(+)Имя"_s, u"Соты"_s, u"Рейтинг"_s, u"Боевой рейтинг"_s};
    // Adding 4 to a code turns its order round. Latin capitals count as small letters, while Вася
    // and вася are distinct, so these two also swap.
    QTest::newRow("4 name reversed") << 4
        << QStringList{u"вася"_s, u"Вася"_s, u"Zed"_s, u"Eve"_s, u"Dave"_s, u"Carol"_s, u"Bobby"_s, u"Bob"_s, u"alice"_s}
        << QStringList{u"(-)Имя"_s, u"Соты"_s, u"Рейтинг"_s, u"Боевой рейтинг"_s};
    // Addresses are compared as numbers: Bob's 1.2.3 comes before Dave's 1.10.1, which as text
    // would come first.
    QTest::newRow("1 first cell") << 1
        << QStringList{u"вася"_s, u"Bob"_s, u"Eve"_s, u"Dave"_s, u"alice"_s, u"Zed"_s, u"Вася"_s, u"Bobby"_s, u"Carol"_s}
        << QStringList{u"Имя"_s, u"(+)Соты"_s, u"Рейтинг"_s, u"Боевой рейтинг"_s};
    QTest::newRow("5 first cell reversed") << 5
        << QStringList{u"Carol"_s, u"Bobby"_s, u"Вася"_s, u"Zed"_s, u"alice"_s, u"Dave"_s, u"Eve"_s, u"Bob"_s, u"вася"_s}
        << QStringList{u"Имя"_s, u"(-)Соты"_s, u"Рейтинг"_s, u"Боевой рейтинг"_s};
    QTest::newRow("2 rating") << 2
        << QStringList{u"Вася"_s, u"вася"_s, u"Dave"_s, u"Bob"_s, u"alice"_s, u"Eve"_s, u"Zed"_s, u"Bobby"_s, u"Carol"_s}
        << QStringList{u"Имя"_s, u"Соты"_s, u"(-)Рейтинг"_s, u"Боевой рейтинг"_s};
    QTest::newRow("6 rating reversed") << 6
        << QStringList{u"Carol"_s, u"Bobby"_s, u"Zed"_s, u"Eve"_s, u"alice"_s, u"Bob"_s, u"Dave"_s, u"вася"_s, u"Вася"_s}
        << QStringList{u"Имя"_s, u"Соты"_s, u"(+)Рейтинг"_s, u"Боевой рейтинг"_s};
    // alice's stored rating is a little below 100, but the list compares the shown 100.0000 and
    // leaves her between Bob and Dave.
    QTest::newRow("3 combat as shown") << 3
        << QStringList{u"Bob"_s, u"alice"_s, u"Dave"_s, u"Eve"_s, u"Carol"_s, u"Вася"_s, u"Zed"_s, u"вася"_s, u"Bobby"_s}
        << QStringList{u"Имя"_s, u"Соты"_s, u"Рейтинг"_s, u"(-)Боевой рейтинг"_s};
    // Not the reverse of code 3: Bob, alice and Dave tie and keep map order in both directions.
    QTest::newRow("7 combat reversed") << 7
        << QStringList{u"Bobby"_s, u"вася"_s, u"Zed"_s, u"Вася"_s, u"Carol"_s, u"Eve"_s, u"Bob"_s, u"alice"_s, u"Dave"_s}
        << QStringList{u"Имя"_s, u"Соты"_s, u"Рейтинг"_s, u"(+)Боевой рейтинг"_s};
    QTest::newRow("unknown code keeps map order") << 9
        << QStringList{u"Bob"_s, u"alice"_s, u"Вася"_s, u"вася"_s, u"Carol"_s, u"Dave"_s, u"Eve"_s, u"Bobby"_s, u"Zed"_s}
        << QStringList{u"Имя"_s, u"Соты"_s, u"Рейтинг"_s, u"Боевой рейтинг"_s};
}

void TestListBuild::sorting()
{
    QFETCH(int, code);
    QFETCH(QStringList, names);
    QFETCH(QStringList, titles);
    Fixture f;
    f.view.SetSort(code);
    f.view.OnRefresh();
    QCOMPARE(f.Column(1), names);
    const QStringList all = f.Titles();
    // Columns 0 and 3, the row number and the alliance, have no order of their own.
    QCOMPARE((QStringList{all[1], all[2], all[4], all[5]}), titles);
    for (int r = 0; r < f.view.RowCount(); ++r)
        QCOMPARE(f.view.CellText(r, 0), QString::number(r + 1));
}

void TestListBuild::allianceSorting_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("countTitle");
    // XYZ and xyz are equal once case is dropped, so they keep map order: Carol comes before Dave.
    QTest::newRow("0") << 0 << QStringList{u"ABC"_s, u"XYZ"_s, u"xyz"_s, u"Орда"_s} << u"Количество"_s;
    // Three alliances have one member each and keep map order here and under code 5.
    QTest::newRow("1 largest first") << 1 << QStringList{u"ABC"_s, u"Орда"_s, u"XYZ"_s, u"xyz"_s}
                                     << u"(-)Количество"_s;
    QTest::newRow("5 smallest first") << 5 << QStringList{u"Орда"_s, u"XYZ"_s, u"xyz"_s, u"ABC"_s}
                                      << u"(+)Количество"_s;
    // Combat rating sums, smallest first: 1.5, 2.25, 100 and 208.
    QTest::newRow("7") << 7 << QStringList{u"Орда"_s, u"XYZ"_s, u"xyz"_s, u"ABC"_s} << u"Количество"_s;
}

void TestListBuild::allianceSorting()
{
    QFETCH(int, code);
    QFETCH(QStringList, names);
    QFETCH(QString, countTitle);
    Fixture f;
    f.view.OnModeSelected(1);
    f.view.SetSort(code);
    f.view.OnRefresh();
    QCOMPARE(f.Column(1), names);
    QCOMPARE(f.Titles().value(2), countTitle);
}

void TestListBuild::ratingOrderOfManyRows()
{
    // Ratings over the whole 32-bit range, many of them equal: larger first
    // (or smaller, reversed), equal ratings in map order, in either case.
    std::vector<qint32> ratings;
    quint32 seed = 12345;
    QString csv;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Eight of the ten values are fixed, which makes many ties. They sit where a wrong
        // treatment of the sign or of 16-bit halves would show: -1 beside 0, 65535 beside 65536.
        const qint32 pick[] = {0, -1, 1, 65535, 65536, -65536, INT_MAX, INT_MIN + 1, qint32(seed), qint32(seed >> 8)};
        // Taken from the higher bits, because the low bits of such a generator repeat after short
        // periods.
        const qint32 rating = pick[(seed >> 16) % 10];
        ratings.push_back(rating);
        csv += u"%1;P%1;;;[];;%2;0\n"_s.arg(i).arg(rating);
    }
    Fixture f(csv);
    for (const bool reversed : {false, true}) {
        f.view.SetSort(reversed ? 6 : 2);
        f.view.OnRefresh();
        std::vector<int> expected(ratings.size());
        std::iota(expected.begin(), expected.end(), 0);
        // Map positions are sorted stably, and the direction is turned in the comparison.
        // Reversing a finished list would also reverse the ties.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return reversed ? ratings[size_t(a)] < ratings[size_t(b)] : ratings[size_t(a)] > ratings[size_t(b)];
        });
        QCOMPARE(f.view.RowCount(), int(expected.size()));
        for (int r = 0; r < f.view.RowCount(); ++r)
            QCOMPARE(f.view.CellText(r, 1), u"P%1"_s.arg(expected[size_t(r)]));
    }
}

namespace {

// Players made to trip a sort: names alike in their first eight characters
// or in all but case, Cyrillic and empty names, combat ratings on and near
// the halves of the fourth decimal, negative and huge, cells on all lands.
QString TrickyMapCsv(quint32 seed, int players)
{
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // The first two stems are equal once case is dropped and differ in their first and eighth
    // letters; the last one is empty, so that some players have no name or only a suffix.
    const QStringList stems{u"Aaaaaaaa"_s, u"aaaaaaaA"_s, u"Bob"_s, u"bob"_s, u"Вася"_s, u"вася"_s, u"Zed"_s, u""_s};
    const double combats[] = {0.00005, 0.00015, 1.23445, -0.00005, -1.5, 2.5e-5, 100.00001, 99.99999,
                              123.45675, 1e13 + 0.5, -1e300, 0.0, 7.0};
    QString csv;
    for (int i = 0; i < players; ++i) {
        QString name = stems[qsizetype(next() % quint32(stems.size()))];
        // Suffixes 0 to 4 and X make names that differ only after the eighth character, as in
        // Aaaaaaaa1 and Aaaaaaaa3.
        if (next() % 2)
            name += QString::number(next() % 5);
        if (next() % 3 == 0)
            name += u'X';
        // 0 to 12 pick a listed rating, 13 to 15 a random one, so about 13 in 16 players share few
        // values and tie.
        const quint32 pick = next() % 16;
        const double combat = pick < 13 ? combats[pick] : double(next() % 100000) / 7.0;
        QString cells;
        // About one player in five gets no cell and must sort as 0.0.0; complexes up to 300 give
        // numbers of one to three digits.
        if (next() % 5)
            cells = u"%1.%2.%3"_s.arg(1 + next() % 4).arg(1 + next() % 300).arg(1 + next() % 6);
        // The arg calls run from left to right, object before argument since C++17, so the random
        // numbers are drawn in a fixed order. Seventeen digits bring a double back exactly, so a
        // value beside a half of the fourth decimal stays on its side.
        csv += u"%1;%2;;%3;[A%4];;%5;%6\n"_s.arg(i).arg(name, cells).arg(next() % 3).arg(next() % 1000)
                   .arg(QString::number(combat, 'g', 17));
    }
    return csv;
}

// The name order the list is expected to follow: A to Z count as a to z, other characters compare
// by code. Bob and bob are therefore equal and left to a stable sort, while Вася comes before вася
// and names starting with a Latin letter before both.
bool foldLess(const QString &a, const QString &b)
{
    auto fold = [](QString s) {
        for (QChar &c : s)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        return s;
    };
    return fold(a) < fold(b);
}

} // namespace

void TestListBuild::everyKeyOfManyRows()
{
    // Name, first cell and combat rating, both ways, on the whole list and
    // on a filtered one: the order the shown texts give, equal keys in map
    // order; and again after the map is replaced by one of the same size.
    Fixture f(TrickyMapCsv(7, 3000));
    // Seed 7 is the map the fixture already holds; only seed 8 replaces it. The equal player count
    // means a size check alone could not tell the maps apart.
    for (const quint32 seed : {7u, 8u}) {
        if (seed != 7) {
            f.doc.m_map.ImportCsvText(TrickyMapCsv(seed, 3000));
            f.view.OnInitialUpdate();
        }
        for (const QString &text : {QString(), u"a"_s}) {
            f.view.SetText(text);
            f.view.SetSort(2);
            f.view.OnRefresh();
            std::vector<qint32> shown;
            for (int r = 0; r < f.view.RowCount(); ++r)
                shown.push_back(f.view.ItemAt(r, 0).player);
            // Ascending player positions are map order, the order ties must keep in the stable
            // sort below.
            std::sort(shown.begin(), shown.end());
            QVERIFY(shown.size() > 100);
            const PlayerTable &users = f.doc.m_map.m_vecUsers;
            auto combatShown = [&](qint32 i) {
                return users[size_t(i)].GetCombatRatingText().remove(u'\'').toDouble();
            };
            auto firstCell = [&](qint32 i) {
                const QStringList parts = users[size_t(i)].Cell(0).split(u'.');
                // Anything without three parts, such as an empty cell list, becomes 0.0.0 and
                // sorts before each real address.
                return parts.size() == 3 ? std::array<int, 3>{parts[0].toInt(), parts[1].toInt(), parts[2].toInt()}
                                         : std::array<int, 3>{0, 0, 0};
            };
            // Each reversed code follows its plain one; code % 4 gives the key: 0 name, 1 first
            // cell, 3 combat rating.
            for (const int code : {0, 4, 1, 5, 3, 7}) {
                const bool reversed = code >= 4;
                std::vector<qint32> expected = shown;
                std::stable_sort(expected.begin(), expected.end(), [&](qint32 a, qint32 b) {
                    // Swapping the operands turns the order but leaves ties equal, so they stay in
                    // map order. Negating the result would break the strict ordering
                    // std::stable_sort needs.
                    if (reversed)
                        std::swap(a, b);
                    switch (code % 4) {
                    case 0: return foldLess(users[size_t(a)].Name(), users[size_t(b)].Name());
                    case 1: return firstCell(a) < firstCell(b);
                    default: return combatShown(a) > combatShown(b);
                    }
                });
                // Setting the order is enough to re-sort; no OnRefresh follows.
                f.view.SetSort(code);
                QCOMPARE(f.view.RowCount(), int(expected.size()));
                for (int r = 0; r < f.view.RowCount(); ++r)
                    if (f.view.ItemAt(r, 0).player != expected[size_t(r)])
                        QFAIL(qPrintable(u"seed %1, text \"%2\", code %3: row %4"_s.arg(seed).arg(text).arg(code).arg(r)));
            }
        }
    }
}

namespace {

// The rows' players against the same players stably sorted by name, the
// list's way; empty when they agree, else the first row that differs.
QString nameOrderFault(const CKestrixView &view, bool reversed)
{
    const PlayerTable &users = view.GetDocument().m_map.m_vecUsers;
    std::vector<qint32> expected;
    for (int r = 0; r < view.RowCount(); ++r)
        expected.push_back(view.ItemAt(r, 0).player);
    std::sort(expected.begin(), expected.end());
    std::stable_sort(expected.begin(), expected.end(), [&](qint32 a, qint32 b) {
        return reversed ? foldLess(users[size_t(b)].Name(), users[size_t(a)].Name())
                        : foldLess(users[size_t(a)].Name(), users[size_t(b)].Name());
    });
    for (int r = 0; r < view.RowCount(); ++r)
        if (view.ItemAt(r, 0).player != expected[size_t(r)])
            return u"row %1: %2 where %3 belongs"_s.arg(r).arg(users[size_t(view.ItemAt(r, 0).player)].Name(),
                                                          users[size_t(expected[size_t(r)])].Name());
    return {};
}

} // namespace

void TestListBuild::nameOrderPreparedAhead()
{
    // The players' order by name worked out ahead on another thread, as the
    // window's open does, for a map that then replaces the document's: the
    // sort follows it exactly (equal names, case variants, Cyrillic and
    // empty names, ties in map order). Names changed in place afterwards
    // make the prepared order stale: the sort must follow the new names.
    Fixture f(TrickyMapCsv(11, 6000)); // above the radix sort's threshold
    f.view.SetSort(0);
    QCOMPARE(nameOrderFault(f.view, false), QString());

    CQVMap loaded;
    loaded.ImportCsvText(TrickyMapCsv(12, 6000));
    // The thread holds a reference to loaded, so it has to be joined before the map is moved from.
    std::thread worker([&] { PrepareListOrders(loaded); });
    worker.join();
    f.doc.m_map = std::move(loaded);
    f.view.OnInitialUpdate();
    for (const int code : {0, 4}) {
        f.view.SetSort(code);
        QCOMPARE(f.view.RowCount(), 6000);
        QCOMPARE(nameOrderFault(f.view, code == 4), QString());
    }

    PlayerTable &users = f.doc.m_map.m_vecUsers;
    const QStringList renamed{u"zzzz"_s, u"AAAA"_s, u""_s, u"Вася0"_s, u"bob"_s};
    // Steps of 997 change players 0, 997, 1994, 2991 and 3988, spread over the 6000. The view is
    // not told of it.
    for (qsizetype k = 0; k < renamed.size(); ++k)
        users.SetName(size_t(k) * 997, renamed[k]);
    for (const int code : {0, 4}) {
        f.view.SetSort(code);
        QCOMPARE(nameOrderFault(f.view, code == 4), QString());
    }
    f.view.SetText(u"a"_s);
    f.view.OnRefresh();
    f.view.SetSort(0);
    QVERIFY(f.view.RowCount() > 100);
    QCOMPARE(nameOrderFault(f.view, false), QString());
}

void TestListBuild::textFilterAsTyped_data()
{
    // Texts applied one after another, as typed: each step's rows must be
    // those of the text alone. "race:N" and "rename" change something else
    // between two texts: the race choice, or a player's name in the map.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("growing") << QStringList{u"a"_s, u"aa"_s, u"aaa"_s, u"aaaaaaaa"_s};
    QTest::newRow("capitals") << QStringList{u"A"_s, u"Aa"_s, u"AAAA"_s, u"b"_s, u"BO"_s, u"Bob"_s};
    QTest::newRow("cyrillic") << QStringList{u"в"_s, u"ва"_s, u"вася"_s, u"Вася"_s, u"ВАСЯ"_s, u"Вася1"_s};
    // Shorter texts must bring back rows that the longer one hid, up to all of them for the empty
    // text.
    QTest::newRow("deleted character") << QStringList{u"bob"_s, u"bo"_s, u"b"_s, u""_s, u"x"_s};
    // zbob1x holds bob1 in its middle, so it is a narrower text without starting like the one
    // before.
    QTest::newRow("pasted text") << QStringList{u"o"_s, u"bob1"_s, u"zbob1x"_s, u"1"_s, u"a1x"_s};
    // Changes between fragment and token list: o} and a] are fragments, while texts with { or [
    // are token lists, finished or not.
    QTest::newRow("brackets") << QStringList{u"o"_s, u"o}"_s, u"{bob"_s, u"{bob}"_s, u"{bob}o"_s, u"[a1]"_s,
                                             u"[a1][a2"_s, u"a"_s, u"a]"_s};
    // The race choice widens from 1 back to 0 between aa and aaa, so rows hidden by the race have
    // to return.
    QTest::newRow("other choice between") << QStringList{u"a"_s, u"race:1"_s, u"aa"_s, u"race:0"_s, u"aaa"_s};
    // The renamed player was hidden under z; looking only among the rows of z would miss him under
    // ze.
    QTest::newRow("map changed between") << QStringList{u"z"_s, u"rename"_s, u"ze"_s, u"zed"_s};
}

// Compares the list three ways after each text: the view that has seen all the steps, a new view
// given only this text and, for fragments, a direct search of the names.
void TestListBuild::textFilterAsTyped()
{
    QFETCH(QStringList, steps);
    Fixture f(TrickyMapCsv(21, 5000));
    PlayerTable &users = f.doc.m_map.m_vecUsers;
    for (const QString &step : steps) {
        if (step.startsWith(u"race:"_s)) {
            f.view.OnRaceSelected(step.mid(5).toInt());
            continue;
        }
        if (step == u"rename"_s) {
            // A player that the last text hid now shows under the next ones.
            for (size_t i = 0; i < users.size(); ++i)
                if (!users[i].Name().contains(u'z', Qt::CaseInsensitive)) {
                    // Changed in the map only, without a call to the view, so the next refresh has
                    // to notice it.
                    users.SetName(i, u"AzedA"_s);
                    break;
                }
            continue;
        }
        f.view.SetText(step);
        f.view.OnRefresh();
        std::vector<qint32> shown;
        for (int r = 0; r < f.view.RowCount(); ++r)
            shown.push_back(f.view.ItemAt(r, 0).player);
        // Sorted by position: the set of players is compared, not their order.
        std::sort(shown.begin(), shown.end());

        // The same bar on a list built afresh.
        CKestrixView fresh(f.doc);
        fresh.OnInitialUpdate();
        fresh.OnRaceSelected(f.view.State().race);
        fresh.SetText(step);
        fresh.OnRefresh();
        std::vector<qint32> expected;
        for (int r = 0; r < fresh.RowCount(); ++r)
            expected.push_back(fresh.ItemAt(r, 0).player);
        std::sort(expected.begin(), expected.end());
        QVERIFY2(shown == expected, qPrintable(step));

        // A fragment, by brute force: "{name}" holds it, A..Z as a..z.
        if (!step.contains(u'[') && !step.contains(u'{')) {
            std::vector<qint32> held;
            // An empty step is held by each name, and the braces let a typed } match the end of a
            // name.
            for (size_t i = 0; i < users.size(); ++i)
                if ((f.view.State().race == 0 || users[i].GetRace() == f.view.State().race)
                    && AsciiLower(u'{' + users[i].Name() + u'}').contains(AsciiLower(step)))
                    held.push_back(qint32(i));
            QVERIFY2(shown == held, qPrintable(step));
            QVERIFY2(step.isEmpty() || shown.size() < users.size(), qPrintable(step));
        }
    }
}

void TestListBuild::mapFollowsTheBar()
{
    // The map picture's strong cells are those whose owner the players list
    // shows for the bar as it stands: after a rebuild, and for a text typed
    // but not applied yet, with a race and a colour group chosen.
    Fixture f(TrickyMapCsv(31, 4000));
    f.doc.m_strGroupMembers[0] = u"[A1]{Bob}"_s;
    f.doc.m_strGroupMembers[1] = u"[A2]"_s;
    f.view.OnInitialUpdate();
    const PlayerTable &users = f.doc.m_map.m_vecUsers;
    // Flags each player by map position, 1 if a new view with this race, group and text lists him.
    // Selections come before the text, and OnRefresh applies it.
    auto shownFor = [&](int race, int group, const QString &text) {
        CKestrixView fresh(f.doc);
        fresh.OnInitialUpdate();
        fresh.OnRaceSelected(race);
        fresh.OnGroupSelected(group);
        fresh.SetText(text);
        fresh.OnRefresh();
        std::vector<quint8> shown(users.size(), 0);
        for (int r = 0; r < fresh.RowCount(); ++r)
            shown[size_t(fresh.ItemAt(r, 0).player)] = 1;
        return shown;
    };
    int strongSeen = 0;
    for (const auto &[race, group] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{0, 1}, std::pair{0, 2}}) {
        f.view.OnRaceSelected(race);
        f.view.OnGroupSelected(group);
        for (const QString &text : {u""_s, u"a"_s, u"a1"_s, u"b"_s, u"bob"_s, u"вася"_s, u"{bob}[a0]"_s}) {
            // In the second pass the rows still belong to the text before, while the bar already
            // holds the text with x at its end.
            for (const bool applied : {true, false}) {
                f.view.SetText(text);
                if (applied)
                    f.view.OnRefresh();
                else
                    f.view.SetText(text + u"x"_s); // typed on, not applied
                // Reads the text from the bar, not the loop variable, because the unapplied case
                // has the added x.
                const std::vector<quint8> shown = shownFor(race, group, f.view.State().text);
                for (int land = 1; land <= 4; ++land) {
                    const LandMap map = BuildLandMap(f.view, land);
                    for (const MapCell &cell : map.cells) {
                        if (!cell.held || cell.owner < 0)
                            continue;
                        strongSeen += cell.strong;
                        if (cell.strong != (shown[size_t(cell.owner)] != 0))
                            QFAIL(qPrintable(u"race %1, group %2, text \"%3\", land %4: %5"_s.arg(race).arg(group)
                                                 .arg(f.view.State().text).arg(land).arg(users[size_t(cell.owner)].Name())));
                    }
                }
            }
        }
    }
    // Makes sure the comparison has met enough strong cells, not only weak ones.
    QVERIFY(strongSeen > 1000);
}

void TestListBuild::extremeRatingsSort()
{
    // The difference of these ratings does not fit 32 bits; the order must
    // still follow the values.
    Fixture f(u"1;Low;;;[];;-2000000000;-1e300\n2;High;;;[];;2000000000;1e300\n3;Mid;;;[];;0;0\n"_s);
    // 2'000'000'000 - (-2'000'000'000) is 4'000'000'000; wrapped to 32 bits it is -294'967'296,
    // which would put High and Low the wrong way round.
    QCOMPARE(f.Column(1), (QStringList{u"High"_s, u"Mid"_s, u"Low"_s}));
    f.view.OnHeaderClick(4);
    QCOMPARE(f.Column(1), (QStringList{u"Low"_s, u"Mid"_s, u"High"_s}));
    // A new column starts in its usual direction, here largest first, with values far beyond the
    // integer types.
    f.view.OnHeaderClick(5);
    QCOMPARE(f.Column(1), (QStringList{u"High"_s, u"Mid"_s, u"Low"_s}));
    QCOMPARE(f.view.CellText(0, 4), u"2'000'000'000"_s);
    QCOMPARE(f.view.CellText(2, 4), u"-2'000'000'000"_s);
}

void TestListBuild::headerClicks()
{
    Fixture f;
    f.view.OnHeaderClick(1);
    QCOMPARE(f.view.State().sortCode, 0);
    QCOMPARE(f.Titles().value(1), u"(+)Имя"_s);
    QCOMPARE(f.Column(1).first(), u"alice"_s);
    f.view.OnHeaderClick(1);
    QCOMPARE(f.view.State().sortCode, 4);
    QCOMPARE(f.Titles().value(1), u"(-)Имя"_s);
    QCOMPARE(f.Column(1).first(), u"вася"_s);
    QCOMPARE(f.view.CellText(0, 0), u"1"_s);
    // Another column starts at its usual direction: 2, not 6, although the name order was
    // reversed.
    f.view.OnHeaderClick(4);
    QCOMPARE(f.view.State().sortCode, 2);
    QCOMPARE(f.Titles().value(1), u"Имя"_s);
    QCOMPARE(f.Titles().value(4), u"(-)Рейтинг"_s);
    // Neither the row number nor the alliance can be sorted by, so both clicks leave code 2.
    f.view.OnHeaderClick(0);
    f.view.OnHeaderClick(3);
    QCOMPARE(f.view.State().sortCode, 2);
    f.view.OnHeaderClick(5);
    QCOMPARE(f.view.State().sortCode, 3);
    f.view.OnHeaderClick(2);
    QCOMPARE(f.view.State().sortCode, 1);

    f.view.OnModeSelected(1);
    // The mode change has put the order back to 2. Had code 1 stayed, this click would have
    // reversed it to 5 and the mark would be (+).
    f.view.OnHeaderClick(2);
    QCOMPARE(f.Titles().value(2), u"(-)Количество"_s);
    QCOMPARE(f.Column(1).first(), u"ABC"_s);
    f.view.OnHeaderClick(3);
    f.view.OnHeaderClick(3);
    QCOMPARE(f.view.State().sortCode, 6);
    QCOMPARE(f.Titles().value(3), u"(+)Рейтинг"_s);

    // Land views ignore header clicks.
    f.view.OnModeSelected(2);
    const QStringList before = f.Column(0);
    f.view.OnHeaderClick(1);
    QCOMPARE(f.view.State().sortCode, 6);
    QCOMPARE(f.Column(0), before);
}

void TestListBuild::clearFilter()
{
    Fixture f;
    f.view.SetText(u"bob"_s);
    f.view.SetBound(Bound::RatingFrom, u"1"_s);
    f.view.OnRefresh();
    QCOMPARE(f.view.RowCount(), 1);
    // true stands for Ctrl held: the fields are emptied, but the one filtered row stays until the
    // next rebuild.
    f.view.OnClearFilter(true);
    QVERIFY(f.view.Bar().text.text.isEmpty());
    QVERIFY(f.view.Bar().ratingFrom.text.isEmpty());
    QCOMPARE(f.view.RowCount(), 1); // Ctrl: not rebuilt
    // This bound is typed but not applied; false clears it and rebuilds, so all nine players
    // return, including those hidden by the earlier text.
    f.view.SetBound(Bound::CombatTo, u"1"_s);
    f.view.OnClearFilter(false);
    QVERIFY(f.view.Bar().combatTo.text.isEmpty());
    QCOMPARE(f.view.RowCount(), 9);
}

void TestListBuild::emptyMap()
{
    // Braces are needed: with round brackets this line would declare a function.
    Fixture f{QString()};
    for (int mode = 0; mode <= 5; ++mode) {
        f.view.OnModeSelected(mode);
        QCOMPARE(f.view.RowCount(), 0);
        // Without a held complex there is no upper end, so showing empty ones adds no rows either.
        f.view.OnHideEmptyClicked(false);
        QCOMPARE(f.view.RowCount(), 0);
        f.view.OnHideEmptyClicked(true);
    }
    // Reading past the rows gives empty texts, never a crash.
    QCOMPARE(f.view.CellText(5, 1), QString());
    QCOMPARE(f.view.CellGroup(-1, 0), 0);
}

QTEST_GUILESS_MAIN(TestListBuild)
#include "test_listbuild.moc"
