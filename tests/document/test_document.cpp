/*
 * Checks how a document starts, resets, loads a CSV map, and finds the group of an alliance, a
 * player or a cell. Map times can be compared exactly because a test first puts one of two fixed
 * clocks in place of the real one. That clock is shared by the whole process, so cleanup takes it
 * out again after each test. The failing loads run on a filled map, since only old content can
 * show that nothing was lost.
 */
#include "document/document.h"
#include "document/groups.h"
#include "model/ansi.h"
#include "model/maplimits.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The two clocks are 51 seconds apart (7:08:09 and 7:09:00), so a map time tells which of them was
// in place when it was taken.
static OleDateTime clockA() { return OleDateTime::FromFields(2024, 5, 6, 7, 8, 9); }
static OleDateTime clockB() { return OleDateTime::FromFields(2024, 5, 6, 7, 9, 0); }

class TestDocument : public QObject
{
    Q_OBJECT
private slots:
    void importBoundsKeepTheMap_data();
    void importBoundsKeepTheMap();
    // Qt Test calls this after each test function and each data row, also after a failed one, so a
    // fixed clock cannot leak into the next test.
    void cleanup() { OleDateTime::SetClockForTesting(nullptr); }
    void newDocumentDefaults();
    void loadMapFromCsv();
    void loadMapFromCsvFailureChangesNothing();
    void groups_data();
    void groups();
    void groupTables();
};

void TestDocument::newDocumentDefaults()
{
    // The clock has to be fixed before the document is built, because the constructor already
    // takes the map time.
    OleDateTime::SetClockForTesting(&clockA);
    CKestrixDoc doc;
    QCOMPARE(doc.m_dtMapTime, clockA());
    QVERIFY(doc.m_strChartUrl.isEmpty());
    QCOMPARE(doc.GetTitle(), u"Untitled"_s);
    QVERIFY(!doc.IsModified());

    // Fill the fields before the reset: a check that they are empty would prove nothing if they
    // had been empty all along.
    for (QString &list : doc.m_strGroupMembers)
        list = u"[X]"_s;
    QVERIFY(doc.m_map.ImportCsvBytes("1;A;;1.2.3;[X];;1;1\n"));
    doc.m_map.m_vecPresets.push_back(CQVMFilter());
    doc.m_strUpdateUrl = u"u"_s;
    doc.m_strProxy = u"p"_s;
    doc.m_strChartUrl = u"c"_s;
    doc.m_strPlayerPageUrl = u"g"_s;
    doc.m_bLocalTempFolder = 1;
    doc.SetPathName(u"/tmp/x/doc.kxd"_s);
    doc.SetModifiedFlag(true);
    QCOMPARE(doc.GetTitle(), u"doc.kxd"_s);

    OleDateTime::SetClockForTesting(&clockB);
    doc.OnNewDocument();
    for (const QString &list : doc.m_strGroupMembers)
        QVERIFY(list.isEmpty());
    QVERIFY(doc.m_map.m_vecUsers.empty());
    QVERIFY(doc.m_map.m_vecAlliances.empty());
    QVERIFY(doc.m_map.Houses()[0].empty());
    QCOMPARE(doc.m_map.MaxComplex()[0], 0);
    QVERIFY(doc.m_map.m_vecPresets.empty());
    QVERIFY(doc.m_strUpdateUrl.isEmpty());
    QVERIFY(doc.m_strProxy.isEmpty());
    QVERIFY(doc.m_strPlayerPageUrl.isEmpty());
    QCOMPARE(doc.m_strChartUrl, u"c"_s); // kept from the previous document
    QCOMPARE(doc.m_bLocalTempFolder, 0);
    QCOMPARE(doc.m_dtMapTime, clockB());
    QVERIFY(doc.GetPathName().isEmpty());
    QVERIFY(!doc.IsModified());
    QVERIFY(doc.m_map.FindUser(u"A"_s) < 0);
}

void TestDocument::loadMapFromCsv()
{
    // The document is built under clockA and loaded under clockB, so the time checked below must
    // come from the load.
    OleDateTime::SetClockForTesting(&clockA);
    QTemporaryDir dir;
    const QString empty = dir.filePath(u"empty.csv"_s);
    const QString one = dir.filePath(u"one.csv"_s);
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement, leaving zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    {
        QFile f(one);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ToAnsi(u"7;Игрок;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9\n"_s));
    }
    CKestrixDoc doc;
    OleDateTime::SetClockForTesting(&clockB);
    QString error;
    QVERIFY(doc.LoadMapFromCsvFile(one, &error));
    QCOMPARE(doc.m_map.m_vecUsers.size(), size_t(1));
    QCOMPARE(doc.m_dtMapTime, clockB());
    QVERIFY(doc.IsModified());

    // An empty export gives an empty map, and still a new map time.
    doc.SetModifiedFlag(false);
    OleDateTime::SetClockForTesting(&clockA);
    QVERIFY(doc.LoadMapFromCsvFile(empty, &error));
    QVERIFY(doc.m_map.m_vecUsers.empty());
    QVERIFY(doc.m_map.m_vecAlliances.empty());
    QCOMPARE(doc.m_dtMapTime, clockA());
    QVERIFY(doc.IsModified());
}

void TestDocument::loadMapFromCsvFailureChangesNothing()
{
    OleDateTime::SetClockForTesting(&clockA);
    CKestrixDoc doc;
    // An import straight into the map neither marks the document as modified nor takes a new map
    // time, so the checks at the end compare with the state from before the load.
    QVERIFY(doc.m_map.ImportCsvBytes("1;A;;1.2.3;[X];;1;1\n"));
    OleDateTime::SetClockForTesting(&clockB);
    QString error;
    QVERIFY(!doc.LoadMapFromCsvFile(u"/nonexistent/kestrix/map.csv"_s, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(doc.m_map.m_vecUsers.size(), size_t(1));
    QCOMPARE(doc.m_map.FindAlliance(u"X"_s), 0);
    QCOMPARE(doc.m_dtMapTime, clockA());
    QVERIFY(!doc.IsModified());
}

void TestDocument::groups_data()
{
    QTest::addColumn<QStringList>("lists"); // groups 1.. in order, the rest empty
    QTest::addColumn<QString>("kind");      // alliance, user or cell
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("group");

    // {Bob} stands in the third list and [Ally] in the eighth, which makes them groups 3 and 8. In
    // the map that groups() imports, Bob and Ann belong to Ally and Solo to no alliance.
    const QStringList tagged{{}, {}, u"{Bob}"_s, {}, {}, {}, {}, u"[Ally]"_s};
    QTest::newRow("own tag beats the alliance's") << tagged << u"user"_s << u"Bob"_s << QString() << 3;
    QTest::newRow("untagged player takes the alliance's") << tagged << u"user"_s << u"Ann"_s << QString() << 8;
    QTest::newRow("no alliance, no tag") << tagged << u"user"_s << u"Solo"_s << QString() << 0;
    QTest::newRow("unknown player") << tagged << u"user"_s << u"Nobody"_s << QString() << 0;
    // The token for an empty name would be {}, which this list does contain. The answer must still
    // be 0, so an empty name may not be searched for like the others.
    QTest::newRow("empty player name") << QStringList{u"{}"_s} << u"user"_s << QString() << QString() << 0;
    QTest::newRow("alliance") << tagged << u"alliance"_s << u"Ally"_s << QString() << 8;
    QTest::newRow("empty alliance name") << QStringList{u"[]"_s} << u"alliance"_s << QString() << QString() << 0;
    QTest::newRow("case matters") << tagged << u"alliance"_s << u"ally"_s << QString() << 0;
    QTest::newRow("lower group wins") << QStringList{{}, u"[Ally]"_s, {}, {}, u"[Ally]"_s} << u"alliance"_s
                                      << u"Ally"_s << QString() << 2;
    QTest::newRow("words around the tokens")
        << QStringList{u"friends: {Bob} and {Ann}, also [Other] ok"_s} << u"user"_s << u"Ann"_s << QString() << 1;
    // The closing brace is part of what is searched: {Bob} does not occur in {Bobby}.
    QTest::newRow("a shorter name does not match a longer token")
        << QStringList{u"{Bobby}"_s} << u"user"_s << u"Bob"_s << QString() << 0;
    QTest::newRow("cell tag") << QStringList{{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, u"<1.2.3>"_s}
                              << u"cell"_s << u"1.2.3"_s << u"Bob"_s << 14;
    QTest::newRow("cell falls back to the owner") << tagged << u"cell"_s << u"1.2.3"_s << u"Bob"_s << 3;
    // Three steps: no list has <2.3.4>, none has {Ann}, and then [Ally] gives group 8.
    QTest::newRow("cell falls back to the owner's alliance") << tagged << u"cell"_s << u"2.3.4"_s << u"Ann"_s << 8;
    QTest::newRow("empty cell address") << QStringList{u"<>"_s} << u"cell"_s << QString() << u"Bob"_s << 0;
}

void TestDocument::groups()
{
    QFETCH(QStringList, lists);
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, owner);
    QFETCH(int, group);

    CKestrixDoc doc;
    QVERIFY(doc.m_map.ImportCsvBytes("1;Bob;;1.2.3;[Ally];;1;1\n2;Ann;;2.3.4;[Ally];;1;1\n3;Solo;;;;;1;1\n"));
    // List i belongs to group i + 1; the lists after the given ones stay empty, as the new
    // document has them.
    for (qsizetype i = 0; i < lists.size(); ++i)
        doc.m_strGroupMembers[size_t(i)] = lists[i];
    const int got = kind == u"alliance" ? doc.GetAllianceGroup(name)
        : kind == u"user"               ? doc.GetUserGroup(name)
                                        : doc.GetHouseGroup(name, owner);
    QCOMPARE(got, group);
}

void TestDocument::groupTables()
{
    QCOMPARE(GroupName(0), u"---"_s);
    QCOMPARE(GroupName(1), u"Черный"_s);
    QCOMPARE(GroupName(8), u"Красный"_s);
    QCOMPARE(GroupName(14), u"т.Красный"_s);
    QCOMPARE(AllianceToken(u"A"_s) + UserToken(u"B"_s) + HouseToken(u"1.2.3"_s), u"[A]{B}<1.2.3>"_s);
    // The colour tables are indexed by the group number itself, as GroupName is, while
    // m_strGroupMembers holds group 1 at index 0.
    const KxRgb black = g_groupBackColors[1];
    const KxRgb darkRed = g_groupBackColors[14];
    QCOMPARE((QList<int>{black.r, black.g, black.b, darkRed.r, darkRed.g, darkRed.b}),
             (QList<int>{0, 0, 0, 100, 0, 0}));
    QCOMPARE(g_groupTextColors[3].r, 0);
    QCOMPARE(g_groupTextColors[7].r, 255);
}

void TestDocument::importBoundsKeepTheMap_data()
{
    QTest::addColumn<QString>("source"); // a file written by the test, or a path as it stands
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QByteArray emptyPlayers;
    // The <= makes kMaxPlayers + 1 lines. A line of empty fields still counts as a player, so this
    // is one over the limit.
    for (qsizetype i = 0; i <= kMaxPlayers; ++i)
        emptyPlayers += ";\n";
    QTest::newRow("one player too many, all fields empty")
        << QString() << emptyPlayers << TooManyPlayersMessage();
    // This device gives NUL bytes without end, so the load has to refuse it by its content and
    // cannot wait for the end of the file.
    QTest::newRow("/dev/zero") << u"/dev/zero"_s << QByteArray() << NotAMapMessage(u"/dev/zero"_s, u"binary data (NUL bytes)"_s);
}

void TestDocument::importBoundsKeepTheMap()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    if (source.isEmpty()) {
        source = dir.filePath(u"map.csv"_s);
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    CKestrixDoc doc;
    QVERIFY(doc.m_map.ImportCsvBytes("1;A;;1.2.3;[X];;1;1\n"));
    doc.SetModifiedFlag(false);
    QString error;
    QVERIFY(!doc.LoadMapFromCsvFile(source, &error));
    QCOMPARE(error, message);
    QCOMPARE(doc.m_map.m_vecUsers.size(), size_t(1));
    QCOMPARE(doc.m_map.Houses()[0].size(), size_t(1));
    QVERIFY(!doc.IsModified());
}

QTEST_GUILESS_MAIN(TestDocument)
#include "test_document.moc"
