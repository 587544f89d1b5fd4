// The column descriptions: every mode's columns are described whole, the
// stored sort codes keep their meaning, and a row's texts are found by
// column id.

#include "fixture.h"

#include "list/columns.h"
#include "list/plaintext.h"
#include "model/celladdress.h"

#include <QtTest>

#include <set>

class TestColumns : public QObject
{
    Q_OBJECT
private slots:
    void everyColumnDescribed_data();
    void everyColumnDescribed();
    void sortCodesKeepTheirMeaning();
    void headerClicksWalkTheCodes_data();
    void headerClicksWalkTheCodes();
    void landRowsByColumnId();
};

void TestColumns::everyColumnDescribed_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("expand");
    for (int mode = 0; mode < kModeCount; ++mode)
        for (bool expand : {false, true})
            QTest::addRow("mode %d%s", mode, expand ? " expanded" : "") << mode << expand;
}

void TestColumns::everyColumnDescribed()
{
    QFETCH(int, mode);
    QFETCH(bool, expand);
    const ViewMode viewMode = ViewModeOf(mode);
    const std::vector<ListColumn> columns = ColumnTable(viewMode, expand);
    QVERIFY(!columns.empty());
    // The machine-readable keys README promises, each once per table.
    static const QStringList stable = {u"number"_s, u"address"_s, u"name"_s,  u"cells"_s,  u"members"_s,
                                       u"alliance"_s, u"rating"_s, u"combat"_s, u"cell1"_s, u"cell2"_s,
                                       u"cell3"_s,  u"cell4"_s,  u"cell5"_s,  u"cell6"_s};
    std::set<QString> keys;
    std::set<int> sortKeys;
    const std::vector<ColumnId> &options = ReportOptionIds();
    for (const ListColumn &c : columns) {
        QVERIFY2(stable.contains(c.Key()), qPrintable(c.Key()));
        QVERIFY2(keys.insert(c.Key()).second, qPrintable(c.Key()));
        QVERIFY(!c.heading.isEmpty());
        QCOMPARE(c.title, c.heading);
        QVERIFY(c.width > 0);
        QVERIFY(c.value);
        QCOMPARE(ColumnIndex(viewMode, expand, c.id), int(std::find_if(columns.begin(), columns.end(), [&](const ListColumn &o) {
                     return o.id == c.id;
                 }) - columns.begin()));
        if (c.sort) {
            // Only the players' and the alliances' lists sort, each key by one column.
            QVERIFY(!IsLandMode(viewMode));
            QVERIFY(sortKeys.insert(int(*c.sort)).second);
            QCOMPARE(SortColumn(*c.sort, viewMode == ViewMode::Players)->id, c.id);
        }
        if (c.id == ColumnId::Cell)
            continue; // a complex's cells have a report layout of their own
        // A report shows the column under one of its options, or always.
        QVERIFY(c.textWidth > 0);
        QVERIFY(!c.reportTitle.isEmpty() && !c.textTitle.isEmpty());
        if (c.reportOption)
            QVERIFY(std::find(options.begin(), options.end(), *c.reportOption) != options.end());
    }
}

void TestColumns::sortCodesKeepTheirMeaning()
{
    // The codes documents store: changing one would sort old documents
    // another way.
    const struct
    {
        int code;
        SortKey key;
        bool reversed;
    } stored[] = {{0, SortKey::Name, false},   {1, SortKey::Count, false},       {2, SortKey::Rating, false},
                  {3, SortKey::CombatRating, false}, {4, SortKey::Name, true}, {5, SortKey::Count, true},
                  {6, SortKey::Rating, true},  {7, SortKey::CombatRating, true}};
    for (const auto &s : stored) {
        const SortOrder order = SortOrder::FromCode(s.code);
        QVERIFY(order.valid);
        QCOMPARE(order.key, s.key);
        QCOMPARE(order.reversed, s.reversed);
    }
    // Every key of the codes has a column of the players' list to click.
    for (const SortCode &c : SortCodes())
        QVERIFY(SortColumn(c.key, true));
    // Every code of the table round-trips, each order has one code, and the
    // codes run from 0 to the last without a gap.
    std::set<std::pair<int, bool>> orders;
    std::set<int> codes;
    for (const SortCode &c : SortCodes()) {
        QCOMPARE(SortOrder::FromCode(c.code).Code(), c.code);
        QVERIFY(orders.insert({int(c.key), c.reversed}).second);
        QVERIFY(codes.insert(c.code).second);
    }
    QCOMPARE(*codes.begin(), 0);
    QCOMPARE(*codes.rbegin(), LastSortCode());
    QCOMPARE(int(codes.size()), LastSortCode() + 1);
    for (int code : {-1, LastSortCode() + 1, 1000}) {
        QVERIFY(!SortOrder::FromCode(code).valid);
        QCOMPARE(SortOrder::FromCode(code).Code(), -1);
    }
}

void TestColumns::headerClicksWalkTheCodes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("players") << 0;
    QTest::newRow("alliances") << 1;
}

// A click sorts by the column in its usual direction, a second turns it
// round, a third back; the title's mark follows.
void TestColumns::headerClicksWalkTheCodes()
{
    QFETCH(int, mode);
    Fixture f;
    f.view.SetViewMode(mode, true);
    for (int column = 0; column < int(f.view.Columns().size()); ++column) {
        const std::optional<SortKey> key = f.view.Columns()[size_t(column)].sort;
        if (!key)
            continue;
        for (bool reversed : {false, true, false}) {
            f.view.OnHeaderClick(column);
            const SortOrder order = f.view.State().Sort();
            QVERIFY(order.valid);
            QCOMPARE(order.key, *key);
            QCOMPARE(order.reversed, reversed);
            QCOMPARE(f.view.Columns()[size_t(column)].title,
                     order.Mark(mode == 0) + f.view.Columns()[size_t(column)].heading);
        }
    }
}

// A land row's texts come from the column found by id: an expanded row
// shows its cell's owner in every column, a compact row each cell's owner
// in that cell's column.
void TestColumns::landRowsByColumnId()
{
    Fixture f;
    const CQVMap &map = f.doc.m_map;
    using enum ColumnId;
    f.view.OnExpandClicked(true);
    f.view.SetViewMode(2, true);
    f.view.OnHideEmptyClicked(false); // empty cells too
    QVERIFY(f.view.RowCount() > 0);
    int owned = 0;
    for (int row = 0; row < f.view.RowCount(); ++row) {
        const ListItem item = f.view.ItemAt(row, f.view.ColumnOf(Address));
        QVERIFY(item.HasCell());
        QCOMPARE(f.view.TextAt(row, Address), CellAddressText(item.land, item.complex, item.cell));
        QVERIFY(f.view.TextAt(row, Members).isEmpty()); // no such column here
        if (item.player < 0) {
            for (ColumnId id : {Name, Cells, Alliance, Rating, CombatRating})
                QVERIFY(f.view.TextAt(row, id).isEmpty());
            continue;
        }
        ++owned;
        const CQVUser owner = map.m_vecUsers[size_t(item.player)];
        QCOMPARE(f.view.TextAt(row, Name), owner.Name());
        QCOMPARE(f.view.TextAt(row, Cells), owner.GetCellsText());
        QCOMPARE(f.view.TextAt(row, Alliance), owner.Alliance());
        QCOMPARE(f.view.TextAt(row, Rating), owner.GetRatingText());
        QCOMPARE(f.view.TextAt(row, CombatRating), owner.GetCombatRatingText());
        QCOMPARE(PlainCellText(f.view, row, f.view.ColumnOf(Rating)), QString::number(owner.Rating()));
    }
    QVERIFY(owned >= 3 && owned < f.view.RowCount());

    f.view.OnExpandClicked(false);
    QVERIFY(f.view.RowCount() > 0);
    for (int row = 0; row < f.view.RowCount(); ++row) {
        for (int column = 0; column < int(f.view.Columns().size()); ++column) {
            const ListColumn &c = f.view.Columns()[size_t(column)];
            const ListItem item = f.view.ItemAt(row, column);
            if (c.id == Number) {
                QCOMPARE(f.view.CellText(row, column),
                         u"1."_s + QString::number(item.complex) + u".x"_s);
                continue;
            }
            QCOMPARE(c.id, Cell);
            QCOMPARE(item.cell, c.cell);
            QCOMPARE(f.view.CellText(row, column),
                     item.player >= 0 ? map.m_vecUsers[size_t(item.player)].Name() : QString());
        }
    }
}

QTEST_GUILESS_MAIN(TestColumns)
#include "test_columns.moc"
