// Changes between two maps: each status, the fields that make a change, the
// first-match rule for names held twice, the filter bar, and the order.

#include "document/document.h"
#include "history/diffexport.h"
#include "history/difffilter.h"
#include "history/mapdiff.h"
#include "list/view.h"

#include <QBuffer>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// An empty text gives a map without players, which the data rows use to make every player on the
// other side new or gone.
std::shared_ptr<const CQVMap> mapOf(const QString &csv)
{
    auto map = std::make_shared<CQVMap>();
    map->ImportCsvText(csv);
    return map;
}

// One TSV line per change, without the header, in the given order.
QStringList linesOf(const MapDiff &diff, const std::vector<PlayerChange> &rows)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteChanges(buffer, diff, rows, DiffFormat::Tsv);
    // Splitting on line ends alone keeps the trailing tabs of a row, so empty last columns still
    // count; the empty piece after the final line end is dropped.
    QStringList lines = QString::fromUtf8(buffer.data()).split(u'\n', Qt::SkipEmptyParts);
    // The header must be written even when there are no changes: the rows that expect an empty
    // list rely on it, and removeFirst needs a non-empty list.
    lines.removeFirst();
    return lines;
}

} // namespace

// Qt Test runs each function ending in _data first, then calls its partner once per row, where
// QFETCH reads the values by column name.
class TestMapDiff : public QObject
{
    Q_OBJECT
private slots:
    void players_data();
    void players();
    void alliances();
    void filterBar_data();
    void filterBar();
    void sortedByRatingChange();
    void equalChangesByName();
    void writtenAsCellTextGives_data();
    void writtenAsCellTextGives();
};

void TestMapDiff::players_data()
{
    QTest::addColumn<QString>("oldCsv");
    QTest::addColumn<QString>("newCsv");
    QTest::addColumn<QStringList>("lines"); // TSV lines in the diff's own order

    // The base line that most rows alter in one field: name second, cells fourth, alliance in
    // brackets fifth, rating seventh, combat rating eighth.
    const QString a = u"1;A;i;1.5.2;[Red];x;1000;10.5\n"_s;
    QTest::newRow("unchanged") << a << a << QStringList();
    // Columns are name, status, old and new alliance, old and new rating, rating change, old and
    // new combat rating, cells gained, cells lost. A new player counts from zero, so the change is
    // 1000 while the old rating stays empty.
    QTest::newRow("new") << QString() << a << QStringList{u"A\tnew\t\tRed\t\t1000\t1000\t\t10.5000\t1.5.2\t"_s};
    QTest::newRow("gone") << a << QString() << QStringList{u"A\tgone\tRed\t\t1000\t\t-1000\t10.5000\t\t\t1.5.2"_s};
    QTest::newRow("rating") << a << u"1;A;i;1.5.2;[Red];x;1200;10.5\n"_s
                            << QStringList{u"A\tchanged\tRed\tRed\t1000\t1200\t200\t10.5000\t10.5000\t\t"_s};
    // The rating change reads 0 here, not empty, because the player is on both sides.
    QTest::newRow("combat") << a << u"1;A;i;1.5.2;[Red];x;1000;11\n"_s
                            << QStringList{u"A\tchanged\tRed\tRed\t1000\t1000\t0\t10.5000\t11.0000\t\t"_s};
    // 10.50004 and 10.5 both show as 10.5000, and a difference that cannot be seen must not
    // produce a row.
    QTest::newRow("combat below four decimals is no change") << a << u"1;A;i;1.5.2;[Red];x;1000;10.50004\n"_s
                                                             << QStringList();
    QTest::newRow("alliance, left") << a << u"1;A;i;1.5.2;;x;1000;10.5\n"_s
                                    << QStringList{u"A\tchanged\tRed\t\t1000\t1000\t0\t10.5000\t10.5000\t\t"_s};
    // 1.5.2 and 3.3.3 are on both sides and drop out, which leaves 4.4.4 as gained and 2.1.1 as
    // lost.
    QTest::newRow("cells gained and lost")
        << u"1;A;i;1.5.2,2.1.1,3.3.3;[Red];x;1000;10.5\n"_s << u"1;A;i;3.3.3,4.4.4,1.5.2;[Red];x;1000;10.5\n"_s
        << QStringList{u"A\tchanged\tRed\tRed\t1000\t1000\t0\t10.5000\t10.5000\t4.4.4\t2.1.1"_s};
    QTest::newRow("cells in another order are no change")
        << u"1;A;i;1.5.2,2.1.1;[Red];x;1000;10.5\n"_s << u"1;A;i;2.1.1,1.5.2;[Red];x;1000;10.5\n"_s << QStringList();
    // This also fixes the diff's own order: the new player comes before the gone one, although "A"
    // sorts before "a".
    QTest::newRow("names are case-sensitive")
        << a << u"1;a;i;1.5.2;[Red];x;1000;10.5\n"_s
        << QStringList{u"a\tnew\t\tRed\t\t1000\t1000\t\t10.5000\t1.5.2\t"_s,
                       u"A\tgone\tRed\t\t1000\t\t-1000\t10.5000\t\t\t1.5.2"_s};
    // Only the first player of a name counts, on either side.
    const QString dup = u"1;D;i;4.1.1;[Blue];x;100;1\n1;D;i;4.1.2;[Red];x;999;9\n"_s;
    QTest::newRow("duplicate, second changes") << dup << u"1;D;i;4.1.1;[Blue];x;100;1\n1;D;i;4.1.2;[Red];x;5;9\n"_s
                                               << QStringList();
    QTest::newRow("duplicate, first changes")
        << dup << u"1;D;i;4.1.1;[Blue];x;150;1\n1;D;i;4.1.2;[Red];x;999;9\n"_s
        << QStringList{u"D\tchanged\tBlue\tBlue\t100\t150\t50\t1.0000\t1.0000\t\t"_s};
    // The only D left is compared with the first old D, so the result is a change and not a gone
    // player: 999 - 100 = 899, with the cell and alliance of one swapped for the other's.
    QTest::newRow("duplicate, first one gone") << dup << u"1;D;i;4.1.2;[Red];x;999;9\n"_s
                                               << QStringList{u"D\tchanged\tBlue\tRed\t100\t999\t899\t1.0000\t9.0000\t4.1.2\t4.1.1"_s};
    QTest::newRow("duplicate appears") << u"1;D;i;4.1.1;[Blue];x;100;1\n"_s << dup << QStringList();
    // "1.05.2" is kept as text, "1.5.2" as numbers: equal texts match across
    // the two forms only when they are the same text.
    QTest::newRow("kept cell text, same on both sides") << u"1;K;i;1.05.2,2.1.1;[R];x;1;1\n"_s
                                                         << u"1;K;i;2.1.1,1.05.2;[R];x;1;1\n"_s << QStringList();
    QTest::newRow("kept cell text against its number form")
        << u"1;K;i;1.05.2;[R];x;1;1\n"_s << u"1;K;i;1.5.2;[R];x;1;1\n"_s
        << QStringList{u"K\tchanged\tR\tR\t1\t1\t0\t1.0000\t1.0000\t1.5.2\t1.05.2"_s};
    // The tab is written as a space; left as it is, it would shift all later columns by one.
    QTest::newRow("tab in a name stays one column")
        << QString() << u"1;T\tab;i;;[R];x;1;1\n"_s << QStringList{u"T ab\tnew\t\tR\t\t1\t1\t\t1.0000\t\t"_s};
}

void TestMapDiff::players()
{
    QFETCH(QString, oldCsv);
    QFETCH(QString, newCsv);
    QFETCH(QStringList, lines);
    const MapDiff diff(mapOf(oldCsv), mapOf(newCsv));
    QCOMPARE(linesOf(diff, diff.Players()), lines);
}

void TestMapDiff::alliances()
{
    // Ratings and combat ratings are sums over the members: Red goes from 10 + 20 = 30 to 10, and
    // from 2.0000 to 1.0000. C moving from Old to New makes one alliance dissolved and one new,
    // while Same must not appear.
    const MapDiff diff(mapOf(u"1;A;;;[Red];;10;1\n1;B;;;[Red];;20;1\n1;C;;;[Old];;5;1\n1;E;;;[Same];;7;1\n"_s),
                       mapOf(u"1;A;;;[Red];;10;1\n1;C;;;[New];;5;1\n1;E;;;[Same];;7;1\n"_s));
    QStringList got;
    for (const AllianceChange &c : diff.Alliances()) {
        QStringList cells;
        // Running up to Count takes in each column, so a column added to the enum also has to be
        // added to the expected texts.
        for (int col = 0; col < int(AllianceColumn::Count); ++col)
            cells.append(CellText(diff, c, AllianceColumn(col)));
        got.append(cells.join(u'|'));
    }
    QCOMPARE(got, (QStringList{u"Red|changed|2|1|30|10|-20|2.0000|1.0000"_s, u"New|new||1||5|5||1.0000"_s,
                               u"Old|dissolved|1||5||-5|1.0000|"_s}));
}

void TestMapDiff::filterBar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("race");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("ratingFrom");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("no filter") << QString() << 0 << 0 << QString() << QStringList{u"Ann"_s, u"Bob"_s, u"Gus"_s};
    QTest::newRow("fragment") << u"an"_s << 0 << 0 << QString() << QStringList{u"Ann"_s};
    // Gus is only in the old map, so the filter has to match a gone player by his old alliance.
    QTest::newRow("alliance token of a gone player") << u"[Gone]"_s << 0 << 0 << QString() << QStringList{u"Gus"_s};
    QTest::newRow("race 2") << QString() << 2 << 0 << QString() << QStringList{u"Bob"_s};
    // The bound is in thousands and inclusive: "2" keeps Bob at exactly 2000 and Gus by his old
    // rating of 3000, and drops Ann at 1000.
    QTest::newRow("rating from 2k") << QString() << 0 << 0 << u"2"_s << QStringList{u"Bob"_s, u"Gus"_s};
    // Group 3 holds Bob by name and the gone player's alliance.
    QTest::newRow("group") << QString() << 0 << 3 << QString() << QStringList{u"Bob"_s, u"Gus"_s};
}

void TestMapDiff::filterBar()
{
    QFETCH(QString, text);
    QFETCH(int, race);
    QFETCH(int, group);
    QFETCH(QString, ratingFrom);
    QFETCH(QStringList, names);
    CKestrixDoc doc;
    doc.m_map.ImportCsvText(u"1;Ann;;1.1.1;[A];;1000;1\n1;Bob;;2.1.1;[B];;2000;1\n"_s);
    // The array counts from zero, so index 2 is the group selected as 3; 0 selects no group.
    // Braces hold a player name, brackets an alliance.
    doc.m_strGroupMembers[2] = u"{Bob} [Gone]"_s;
    // Against the document's map this gives one player of each status: Ann changed, Bob new, Gus
    // gone.
    const MapDiff diff(mapOf(u"1;Ann;;1.1.1;[A];;900;1\n1;Gus;;3.1.1;[Gone];;3000;1\n"_s),
                       std::make_shared<const CQVMap>(doc.m_map));
    CKestrixView view(doc);
    view.OnInitialUpdate();
    view.SetText(text);
    view.SetBound(Bound::RatingFrom, ratingFrom);
    view.OnRaceSelected(race);
    view.OnGroupSelected(group);
    QStringList got;
    for (const PlayerChange &c : FilterChanges(diff, view))
        got.append(diff.Name(c));
    QCOMPARE(got, names);
}

void TestMapDiff::sortedByRatingChange()
{
    // B and C keep their rating and differ only in combat rating, so they are in the diff with a
    // change of 0. The new map lists C before B, so only the name rule can put B first.
    const MapDiff diff(mapOf(u"1;B;;;;;10;1\n1;C;;;;;10;1\n1;Z;;;;;10;1\n"_s),
                       mapOf(u"1;Z;;;;;20;1\n1;C;;;;;10;2\n1;B;;;;;10;2\n1;N;;;;;5;1\n"_s));
    std::vector<PlayerChange> rows = diff.Players();
    SortByRatingChange(diff, rows);
    QStringList names;
    for (const PlayerChange &c : rows)
        names.append(diff.Name(c));
    // Largest gain first; equal changes by name.
    QCOMPARE(names, (QStringList{u"Z"_s, u"N"_s, u"B"_s, u"C"_s}));
}

// Equal changes: names in code-unit order, also past their first four
// characters and for names that are the start of another.
void TestMapDiff::equalChangesByName()
{
    // The character U+0001 right after "Abcd" must sort after plain "Abcd" but before "Abcde",
    // which catches a shorter name being treated as equal to its padded form.
    const QStringList names{u"Abcdz"_s, u"Abc"_s, u"Б"_s, u"Abcde"_s, u"Ab"_s, u"b"_s, u"Abcd"_s, u"Abcd\u0001"_s,
                            u"B"_s};
    QString csv;
    for (const QString &n : names)
        csv += u"1;%1;;;;;10;1\n"_s.arg(n);
    // With an empty old map every name is new with the same change of 10, so the names alone
    // decide the order.
    const MapDiff diff(mapOf(QString()), mapOf(csv));
    std::vector<PlayerChange> rows = diff.Players();
    SortByRatingChange(diff, rows);
    QStringList got;
    for (const PlayerChange &c : rows)
        got.append(diff.Name(c));
    QStringList want = names;
    // QStringView::compare goes by code units and not by locale: "B" comes before "b", and the
    // Cyrillic name comes last.
    std::sort(want.begin(), want.end(), [](const QString &a, const QString &b) { return QStringView(a).compare(b) < 0; });
    QCOMPARE(got, want);
}

void TestMapDiff::writtenAsCellTextGives_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("tsv") << int(DiffFormat::Tsv);
    QTest::newRow("html") << int(DiffFormat::Html);
}

// Every player column of every kind of change, with names and texts that
// need care (tabs, line ends, markup, Cyrillic, surrogates, a lone one),
// is written as CellText gives it, escaped as the format wants.
void TestMapDiff::writtenAsCellTextGives()
{
    QFETCH(int, format);
    // The ready-made "&amp;" must have its ampersand escaped again, or the page would show a
    // different text from the cell.
    const QString odd = u"T\tab <b>&amp;\"q\" Щит"_s;
    // An emoji stored as a surrogate pair, then a high surrogate without its partner; the z is no
    // hex digit and so ends the escape.
    const QString surrogates = u" \U0001F600 \xD800z"_s;
    const QString oldCsv = u"1;Gone;;1.1.1,1.7.2;[A<%1>];;100;1.25\n"
                           u"1;Same;;1.2.3,1.05.2;[&];;7;2\n"
                           u"1;Both;;2.2.2;[x%2];;-5;1e300\n"_s.arg(odd, surrogates);
    // The ratings are the limits of a 32-bit int, and the combat ratings are so small that they
    // test rounding at four decimals, one of them below zero.
    const QString newCsv = u"1;New;;3.3.3,1.09.9;[>%1];;2147483647;0.00005\n"
                           u"1;Same;;1.2.4,1.05.2;[&];;8;2.5\n"
                           u"1;Both;;2.2.2;[y];;-2147483648;-1e-9\n"_s.arg(odd);
    // Line ends and quotes need not come through a CSV line: renamed players have them.
    auto oldMap = std::make_shared<CQVMap>();
    oldMap->ImportCsvText(oldCsv);
    // Index 0 is the first CSV line. Both renamings must come before the diff is built, since it
    // pairs players by name.
    oldMap->m_vecUsers.SetName(0, QString(u"Gone\r\nline "_s + odd + surrogates));
    auto newMap = std::make_shared<CQVMap>();
    newMap->ImportCsvText(newCsv);
    newMap->m_vecUsers.SetName(0, QString(u"New\n"_s + odd));
    const MapDiff diff(oldMap, newMap);
    // Gone, New, Same and Both. The loops below run over the same list, so without this check an
    // empty diff could pass unnoticed.
    QCOMPARE(diff.Players().size(), size_t(4));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(WriteChanges(buffer, diff, diff.Players(), DiffFormat(format), u"t"_s));
    // The reference: the cells as texts, put together as a QString.
    QString want;
    const int columns = int(PlayerColumn::Count);
    if (DiffFormat(format) == DiffFormat::Tsv) {
        for (int c = 0; c < columns; ++c)
            want += (c ? u"\t"_s : QString()) + ColumnKey(PlayerColumn(c));
        want += u'\n';
        for (const PlayerChange &row : diff.Players()) {
            for (int c = 0; c < columns; ++c) {
                QString text = CellText(diff, row, PlayerColumn(c));
                // Each character is replaced by itself, so "\r\n" becomes two spaces, not one.
                want += (c ? u"\t"_s : QString()) + text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
            }
            want += u'\n';
        }
        QCOMPARE(buffer.data(), want.toUtf8());
        return;
    }
    // Only the player rows are rebuilt for HTML; the page start and the header row are not
    // compared.
    for (const PlayerChange &row : diff.Players()) {
        want += u"<tr>"_s;
        for (int c = 0; c < columns; ++c)
            want += (IsNumeric(PlayerColumn(c)) ? u"<td align=\"right\">"_s : u"<td>"_s)
                    + CellText(diff, row, PlayerColumn(c)).toHtmlEscaped() + u"</td>"_s;
        want += u"</tr>\n"_s;
    }
    const QByteArray html = buffer.data();
    const QByteArray rows = want.toUtf8();
    QVERIFY(html.endsWith("</table>\n</body></html>\n"));
    // The first closing row tag belongs to the header, and 6 is the length of the searched text
    // including its line end.
    const qsizetype at = html.indexOf("</tr>\n") + 6; // after the header row
    QCOMPARE(html.mid(at, rows.size()), rows);
    // Together with the checks above, the size proves that nothing stands between the last player
    // row and the closing tags.
    QCOMPARE(html.size(), at + rows.size() + qsizetype(strlen("</table>\n</body></html>\n")));
}

// This main creates a QCoreApplication, so the view used above has to work without a GUI
// application.
QTEST_GUILESS_MAIN(TestMapDiff)
#include "test_mapdiff.moc"
