/*
 * Checks the map model from the bytes of a CSV export to the answers it gives about players,
 * alliances and cells, along with the text, number and date helpers it rests on. Most import tests
 * read the same data by two routes, such as bytes and decoded text, a mapped file and a pipe, or
 * the whole file and a single line, and demand equal maps. Others start threads on a map whose
 * lookup tables are not built yet. The table-driven tests take their rows from a _data slot, and
 * the matching slot fetches the columns by name.
 */
#include "model/ansi.h"
#include "model/filterrecord.h"
#include "model/map.h"
#include "model/mappedfile.h"
#include "model/maplimits.h"
#include "model/textutil.h"
#include "model/usertable.h"
#include "tools/mapgen.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <cfloat>
#include <charconv>
#include <cstring>
#include <csignal>
#include <climits>
#include <cmath>
#include <latch>
#include <thread>

#if defined(__unix__)
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

// Every slot makes its own maps and temporary folders, so the tests can run alone or in any order.
// One effect outlives its test: nulBytesInAStreamAreRefused ignores SIGPIPE for the rest of the
// process.
class TestModel : public QObject
{
    Q_OBJECT
private slots:
    void csvImport_data();
    void csvImport();
    void csvBytesReadAsTheirText();
    void csvSecondImportReplacesAndKeepsPresets();
    void csvFileThatCannotBeOpenedKeepsTheMap();
    void csvBlankLinesReserveNothing();
    void csvFileReadInBlocks_data();
    void csvFileReadInBlocks();
    void mappedFileShortenedUnderneathReadsZeros();
    void mappedFileTellsItChanged();
    void nulBytesInAStreamAreRefused();
    void alliancesAreSummed();
    void cellsOutsideTheFourLandsAreLeftOut();
    void complexesBeyondTheBoundAreLeftOut();
    void emptyMapHasEmptyTables();
    void lookupsAreExactAndFirstWins();
    void cellTablesBuiltOnceFromManyThreads();
    void lookupsFromManyThreadsAreExact();
    void cellsText();
    void cellAddressesKeepTheirText_data();
    void cellAddressesKeepTheirText();
    void piecesJoinInFileOrder();
    void textTableInternsOnce();
    void splitFields_data();
    void splitFields();
    void codePageAllBytes();
    void codePageUnmapped_data();
    void codePageUnmapped();
    void groupedNumbers_data();
    void groupedNumbers();
    void groupedDecimals_data();
    void groupedDecimals();
    void intPrefix_data();
    void intPrefix();
    void doublePrefix_data();
    void doublePrefix();
    void decimalsReadToTheNearestDouble();
    void dateTimeFields_data();
    void dateTimeFields();
    void dateTimeDayCount_data();
    void dateTimeDayCount();
    void filterRecordDefaults();
};

// One expected player, written as the CSV line's fields would give it.
struct Player
{
    // The cells are written as GetCellsText() joins them, with a comma and a space. The infos hold
    // all four slots joined by bare commas, so a player without infos has ",,," and not an empty
    // text.
    QString name, alliance, cells, infos;
    int rating;
    double combat;
};

// Flattens a record to one line, so that a failed comparison prints both players whole. The chart
// bytes and the chart time are not part of it; a test that cares about them must compare them
// itself.
static QString describe(const UserRecord &u)
{
    QStringList infos;
    for (const QString &i : u.m_strCellInfo)
        infos << i;
    // Seventeen significant digits tell any two different doubles apart; the default of six would
    // hide small reading errors.
    return u"%1|%2|%3|%4|%5|%6"_s.arg(u.m_strName, u.m_strAlliance, u.GetCellsText(), infos.join(u','))
        .arg(u.m_nRating)
        .arg(u.m_dCombatRating, 0, 'g', 17);
}

// Must keep the same order, separators and precision as the overload for UserRecord, as the two
// results are compared as plain text.
static QString describe(const Player &p)
{
    return u"%1|%2|%3|%4|%5|%6"_s.arg(p.name, p.alliance, p.cells, p.infos).arg(p.rating).arg(p.combat, 0, 'g', 17);
}

Q_DECLARE_METATYPE(QList<Player>)

void TestModel::csvImport_data()
{
    QTest::addColumn<QString>("csv"); // written in the code page by the test
    QTest::addColumn<QList<Player>>("players");

    // The line holds number, name, infos, cells, bracketed alliance, a field the checks do not
    // look at, rating and combat rating. Two infos fill the first two of four slots, which gives
    // "a,b,,".
    const Player igrok{u"Игрок"_s, u"Союз"_s, u"1.5.2, 3.1.1"_s, u"a,b,,"_s, 12345, 678.9};
    QTest::newRow("export line") << u"7;Игрок;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9\n"_s << QList<Player>{igrok};
    QTest::newRow("CR LF") << u"7;Игрок;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9\r\n"_s << QList<Player>{igrok};
    // Fields after the eighth are ignored and must not leak into the combat rating before them.
    QTest::newRow("twelve fields") << u"7;Игрок;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9;9;10;11;12\n"_s
                                   << QList<Player>{igrok};
    QTest::newRow("last line without line feed")
        << u"7;Игрок;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9\n1;B;;;;;2;3"_s
        << QList<Player>{igrok, {u"B"_s, {}, {}, u",,,"_s, 2, 3.0}};
    QTest::newRow("blank lines skipped")
        << u"\n\r\n1;A;;;;;1;1\n\n\r\n1;B;;;;;2;2\r\n\r\n"_s
        << QList<Player>{{u"A"_s, {}, {}, u",,,"_s, 1, 1.0}, {u"B"_s, {}, {}, u",,,"_s, 2, 2.0}};
    QTest::newRow("empty alliance") << u"1;A;i;1.1.1;;;5;0.5\n"_s
                                    << QList<Player>{{u"A"_s, {}, u"1.1.1"_s, u"i,,,"_s, 5, 0.5}};
    // Without the opening bracket the field is no alliance at all: the player comes out with an
    // empty one, not with the text before the closing bracket.
    QTest::newRow("alliance without bracket") << u"1;A;;;Союз];;5;0\n"_s
                                              << QList<Player>{{u"A"_s, {}, {}, u",,,"_s, 5, 0.0}};
    // Both "[]" and a lone "[" give the empty name; taking one character off each end of the
    // single bracket would run below zero length.
    QTest::newRow("alliance brackets only") << u"1;A;;;[];;5;0\n1;B;;;[;;6;0\n"_s
                                            << QList<Player>{{u"A"_s, {}, {}, u",,,"_s, 5, 0.0},
                                                             {u"B"_s, {}, {}, u",,,"_s, 6, 0.0}};
    // Fields that are missing at the end of a line read as empty texts and zeros; the player is
    // still added.
    QTest::newRow("too few fields") << u"1;Имя\n"_s << QList<Player>{{u"Имя"_s, {}, {}, u",,,"_s, 0, 0.0}};
    // A player has four slots, so the fifth cell and the fifth info are both dropped and the first
    // four stay paired.
    QTest::newRow("five cells, four kept")
        << u"1;A;1,2,3,4,5;1.1.1,1.1.2,1.1.3,1.1.4,1.1.5;[X];;1;1\n"_s
        << QList<Player>{{u"A"_s, u"X"_s, u"1.1.1, 1.1.2, 1.1.3, 1.1.4"_s, u"1,2,3,4"_s, 1, 1.0}};
    QTest::newRow("unreadable numbers") << u"1;A;;;;;abc;x1.5\n"_s
                                        << QList<Player>{{u"A"_s, {}, {}, u",,,"_s, 0, 0.0}};
    // Leading spaces are skipped and reading stops at the first character that cannot belong to
    // the number: " -42kg" gives -42 and "  -1.25e2pts" gives -125.
    QTest::newRow("numbers with prefixes") << u"1;A;;;;; -42kg;  -1.25e2pts\n"_s
                                           << QList<Player>{{u"A"_s, {}, {}, u",,,"_s, -42, -125.0}};
    QTest::newRow("empty file") << QString() << QList<Player>{};
    // Equal names are not merged: each line makes its own player with its own alliance.
    QTest::newRow("duplicate names") << u"1;A;;;[X];;1;0\n2;A;;;[Y];;2;0\n"_s
                                     << QList<Player>{{u"A"_s, u"X"_s, {}, u",,,"_s, 1, 0.0},
                                                      {u"A"_s, u"Y"_s, {}, u",,,"_s, 2, 0.0}};
}

void TestModel::csvImport()
{
    QFETCH(QString, csv);
    QFETCH(QList<Player>, players);

    // The bytes of the file and the decoded text give the same map.
    CQVMap fromBytes;
    QVERIFY(fromBytes.ImportCsvBytes(ToAnsi(csv)));
    CQVMap fromText;
    QVERIFY(fromText.ImportCsvText(csv));
    for (const CQVMap *map : {&fromBytes, &fromText}) {
        QCOMPARE(map->m_vecUsers.size(), size_t(players.size()));
        for (qsizetype i = 0; i < players.size(); ++i)
            QCOMPARE(describe(map->m_vecUsers[size_t(i)].Record()), describe(players[i]));
        // Each player counts in exactly one alliance, players without one in the alliance with the
        // empty name, so the member counts must add up to the number of players.
        qint32 members = 0;
        for (const CQVAlliance &a : map->m_vecAlliances)
            members += a.m_nMembers;
        QCOMPARE(members, qint32(players.size()));
    }
}

void TestModel::csvBytesReadAsTheirText()
{
    // Lines of many shapes, their separators at every offset of the reader's
    // steps through the bytes: the file's bytes give the map that their
    // decoded text gives, which is read a character at a time.
    QRandomGenerator random(7);
    const auto pick = [&](const QList<QByteArray> &from) { return from[qsizetype(random.bounded(int(from.size())))]; };
    // The pool mixes lengths around eight bytes, Cyrillic text, the byte 0x98 that the code page
    // leaves undefined, and a carriage return in the middle of a line, which must not be taken for
    // a line end.
    const QList<QByteArray> texts = {"", "A", "Xy", "\xC0\xE1\xE2", "\x98", "\xFF\xFE", "a b", "1234567", "12345678",
                                     "\xC8\xE3\xF0\xEE\xEA \xCF\xE5\xF0\xE2\xFB\xE9 \xF1 \xE4\xEB\xE8\xED\xED\xFB\xEC",
                                     "0", "20", "\r"};
    // Addresses on both sides of the limits for packing stand beside malformed ones, so both ways
    // of keeping a cell are used within one import.
    const QList<QByteArray> addresses = {"1.5.2",     "15.524287.255", "0.0.0",  "01.2.3",  "16.1.1", "1.524288.1",
                                         "2.1.256",   "1.2.3.4",       "3.7",    "3.7.1.",  " 3.7.1", "x",
                                         "-1.2.3",    "1.2.3x",        "",       "123456789012.1.1",
                                         "1234567890123.1.1", "4.0.0", "\xC0.1.1"};
    // Joins between none and "most" picks with commas. Called with 5 it can give one entry more
    // than the four slots of a player.
    const auto joined = [&](const QList<QByteArray> &from, int most) {
        QByteArray field;
        const int parts = int(random.bounded(most + 1));
        for (int k = 0; k < parts; ++k)
            field += (k ? "," : "") + pick(from);
        return field;
    };
    QByteArray csv;
    for (int line = 0; line < 4000; ++line) {
        QList<QByteArray> fields{QByteArray::number(line), pick(texts), joined(texts, 5), joined(addresses, 5)};
        const QByteArray name = pick(texts);
        // A quarter of the lines get the bare name without brackets. Of the others one in eight
        // has the opening bracket only, and the rest have both.
        fields << (random.bounded(4) == 0 ? name : random.bounded(8) == 0 ? "[" + name : "[" + name + "]");
        fields << pick(texts) << QByteArray::number(int(random.bounded(200000)) - 1000) << pick({"0.5", "17", "-3.25", "x"});
        // The count runs from 0 to 11: 0 makes a blank line, 1 to 7 cut the line short, 8 writes
        // all the fields and 9 to 11 append extra ones.
        const int count = int(random.bounded(12)); // fewer fields, all of them, or more
        csv += fields.mid(0, std::min(count, 8)).join(';');
        for (int extra = 8; extra < count; ++extra)
            csv += ";" + pick(texts);
        csv += pick({"\n", "\n", "\r\n", "\n\n"});
    }
    CQVMap fromBytes;
    QVERIFY(fromBytes.ImportCsvBytes(csv));
    CQVMap fromText;
    QVERIFY(fromText.ImportCsvText(FromAnsi(csv)));
    QCOMPARE(fromBytes.m_vecUsers.size(), fromText.m_vecUsers.size());
    // About one line in twelve is blank and gives no player, which leaves some 3,670 of the 4,000.
    // The bound keeps the comparison from passing on two maps that are both nearly empty.
    QVERIFY(fromBytes.m_vecUsers.size() > 3000);
    for (size_t i = 0; i < fromText.m_vecUsers.size(); ++i)
        QCOMPARE(fromBytes.m_vecUsers[i].Record(), fromText.m_vecUsers[i].Record());
    QCOMPARE(fromBytes.m_vecAlliances.size(), fromText.m_vecAlliances.size());
    for (size_t i = 0; i < fromText.m_vecAlliances.size(); ++i) {
        const CQVAlliance &a = fromBytes.m_vecAlliances[i];
        const CQVAlliance &b = fromText.m_vecAlliances[i];
        QCOMPARE(a.m_strName, b.m_strName);
        QCOMPARE(a.m_nMembers, b.m_nMembers);
        QCOMPARE(a.m_nRating, b.m_nRating);
        QCOMPARE(a.GetCombatRatingText(), b.GetCombatRatingText());
    }
}

// An import replaces players, alliances and cell tables as a whole but leaves the user's presets
// alone. The lookups before the second import matter: they make the map build its tables, so stale
// ones would show afterwards.
void TestModel::csvSecondImportReplacesAndKeepsPresets()
{
    CQVMap map;
    CQVMFilter preset;
    preset.m_strName = u"Мой"_s;
    map.m_vecPresets.push_back(preset);
    QVERIFY(map.ImportCsvBytes(ToAnsi(u"7;Игрок;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9\n"_s)));
    QCOMPARE(map.m_vecAlliances.size(), size_t(1));
    QCOMPARE(map.m_vecAlliances[0].m_nMembers, 1);
    // The array has one entry per land, counted from zero: 1.5.2 puts 5 in the first and 3.1.1
    // puts 1 in the third. FindHouse below takes the same zero-based land, but complex and cell as
    // written.
    QCOMPARE(map.MaxComplex(), (std::array<qint32, 4>{5, 0, 1, 0}));
    CQVHouse h;
    QVERIFY(map.FindHouse(0, 5, 2, h));
    QCOMPARE(map.HouseInfo(h), u"a"_s);
    QCOMPARE(map.HouseOwner(h), u"Игрок"_s);
    QVERIFY(map.FindHouse(2, 1, 1, h));
    QCOMPARE(map.HouseInfo(h), u"b"_s);

    QVERIFY(map.ImportCsvBytes("1;B;;2.3.4;[Z];;1;1\n"));
    QCOMPARE(map.m_vecUsers.size(), size_t(1));
    QCOMPARE(map.FindUser(u"Игрок"_s), -1);
    QCOMPARE(map.FindUser(u"B"_s), 0);
    QCOMPARE(map.FindAlliance(u"Союз"_s), -1);
    QCOMPARE(map.m_vecAlliances.size(), size_t(1));
    QVERIFY(map.Houses()[0].empty());
    QVERIFY(!map.FindHouse(0, 5, 2, h));
    // The last hit in h belonged to player 0, who is now B. An empty owner shows that the failed
    // lookup did not leave that old hit in h.
    QCOMPARE(map.HouseOwner(h), QString());
    QCOMPARE(map.Houses()[1].size(), size_t(1));
    QCOMPARE(map.MaxComplex(), (std::array<qint32, 4>{0, 3, 0, 0}));
    QCOMPARE(map.m_vecPresets.size(), size_t(1));
    QCOMPARE(map.m_vecPresets[0].m_strName, u"Мой"_s);
}

// A failed import must be without effect: players, cells and alliances of the earlier import are
// all still there, and the reason is in the error text.
void TestModel::csvFileThatCannotBeOpenedKeepsTheMap()
{
    CQVMap map;
    QVERIFY(map.ImportCsvBytes("1;A;;1.2.3;[X];;1;1\n"));
    QTemporaryDir dir;
    QString error;
    QVERIFY(!map.ImportCsvFile(dir.filePath(u"missing.csv"_s), &error));
    QVERIFY(!error.isEmpty());
    // A path that exists but is a folder has to fail just like a missing one.
    QVERIFY(!map.ImportCsvFile(dir.path(), &error)); // a folder
    QCOMPARE(map.m_vecUsers.size(), size_t(1));
    QCOMPARE(map.Houses()[0].size(), size_t(1));
    QCOMPARE(map.FindAlliance(u"X"_s), 0);
}

void TestModel::csvBlankLinesReserveNothing()
{
    // A million blank lines must not reserve a million players.
    CQVMap map;
    QVERIFY(map.ImportCsvBytes(QByteArray(1'000'000, '\n')));
    QVERIFY(map.m_vecUsers.empty());
    // The bound is loose on purpose: a small fixed reserve is fine, one that grows with the number
    // of line feeds is not.
    QVERIFY(map.m_vecUsers.capacity() < 1000);
}

void TestModel::csvFileReadInBlocks_data()
{
    QTest::addColumn<QByteArray>("csv");
    // Big enough for several blocks, with lines across every block boundary.
    const QByteArray map = GenerateMapCsv(120000, 3);
    // Guards the test data itself. Should the generator ever write shorter lines, this fails
    // instead of letting the test pass without crossing a block boundary. A failure here also
    // returns before any row is added.
    QVERIFY(map.size() > (8 << 20));
    QTest::newRow("generated map") << map;
    // Taking off the last two bytes removes the final CR LF, so the last player ends at the end of
    // the file.
    QTest::newRow("CR LF, no last line feed") << GenerateMapCsv(120000, 4, MapGenOptions{true}).chopped(2);
    // The second player's name alone is 9 MiB. The short lines before and after it show that
    // reading finds the line starts again on both sides of the long one.
    QTest::newRow("a line longer than a block")
        << QByteArray("1;A;;;[X];;1;1\n2;") + QByteArray(9 << 20, 'n') + QByteArray(";;;[X];;2;2\n3;C;;;;;3;3\n");
}

// A regular file is read where it lies (mapped), a pipe block by block:
// both give what the bytes give.
void TestModel::csvFileReadInBlocks()
{
    QFETCH(QByteArray, csv);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"map.csv"_s);
    {
        // The inner scope closes the file before the import opens it, so all written bytes have
        // left QFile's buffer.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(csv), csv.size());
    }
    CQVMap fromBytes;
    QVERIFY(fromBytes.ImportCsvBytes(csv));
    // A failed QCOMPARE returns from this lambda only. The test is marked as failed, yet the code
    // after the call still runs.
    auto compare = [&](const CQVMap &fromFile) {
        QCOMPARE(fromFile.m_vecUsers.size(), fromBytes.m_vecUsers.size());
        for (size_t i = 0; i < fromBytes.m_vecUsers.size(); ++i)
            QCOMPARE(describe(fromFile.m_vecUsers[i].Record()), describe(fromBytes.m_vecUsers[i].Record()));
        QCOMPARE(fromFile.m_vecAlliances.size(), fromBytes.m_vecAlliances.size());
        for (int land = 0; land < kLandCount; ++land)
            QCOMPARE(fromFile.Houses()[size_t(land)].size(), fromBytes.Houses()[size_t(land)].size());
        QCOMPARE(fromFile.MaxComplex(), fromBytes.MaxComplex());
    };
    CQVMap fromFile;
    QString error;
    QVERIFY2(fromFile.ImportCsvFile(path, &error), qPrintable(error));
    compare(fromFile);
#if defined(__unix__)
    const QString pipe = dir.filePath(u"map.pipe"_s);
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Opening a pipe for writing waits until someone opens it for reading, so the writer needs a
    // thread of its own while this one imports.
    std::thread writer([&] {
        QFile f(pipe);
        if (f.open(QIODevice::WriteOnly))
            f.write(csv);
    });
    CQVMap fromPipe;
    // The result is checked after join(): a QVERIFY that returned earlier would destroy a thread
    // that is still joinable, which ends the program.
    const bool read = fromPipe.ImportCsvFile(pipe, &error);
    writer.join();
    QVERIFY2(read, qPrintable(error));
    compare(fromPipe);
#endif
}

// Another program cutting a mapped file short must not end this one: the
// pages lost read as zeros, and the reader learns of it.
void TestModel::mappedFileShortenedUnderneathReadsZeros()
{
#if defined(__unix__)
    QTemporaryDir dir;
    const QString path = dir.filePath(u"map.csv"_s);
    const QByteArray bytes(3 << 20, 'x');
    // This handle stays open beside the mapping and plays the other program that changes the file.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QCOMPARE(f.write(bytes), bytes.size());
    QVERIFY(f.flush());
    MappedFile mapped;
    QVERIFY(mapped.Map(path));
    QCOMPARE(mapped.size(), bytes.size());
    QCOMPARE(mapped.data()[bytes.size() - 1], 'x');
    QVERIFY(!mapped.Shrunk());
    // 4096 bytes stay, so byte 0 is still backed by the file, while the bytes at 2097157 and
    // 3145727 lie far past the new end.
    QVERIFY(f.resize(4096));
    QCOMPARE(mapped.data()[0], 'x');
    QCOMPARE(mapped.data()[(2 << 20) + 5], '\0'); // past the new end: zeros, no SIGBUS
    QCOMPARE(mapped.data()[bytes.size() - 1], '\0');
    // The same last byte was read before the cut without setting the flag, so it is reading past
    // the new end that sets it.
    QVERIFY(mapped.Shrunk());
    // Neither a pipe nor a missing file is mapped; they are read as streams.
    QVERIFY(!MappedFile().Map(dir.filePath(u"missing.csv"_s)));
    // This path can be opened but is no regular file with a size that could be mapped.
    QVERIFY(!MappedFile().Map(u"/dev/zero"_s));
#else
    QSKIP("files are mapped on Unix only");
#endif
}

// Cut short and extended while it was mapped: the same size again, but
// not the same file; its modification time tells.
void TestModel::mappedFileTellsItChanged()
{
#if defined(__unix__)
    QTemporaryDir dir;
    const QString path = dir.filePath(u"map.csv"_s);
    const QByteArray bytes = QByteArray("1;A;;1.1.1;[X];;1;1\n").repeated(10000);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QCOMPARE(f.write(bytes), bytes.size());
    QVERIFY(f.flush());
    // An old time, so that any write since shows a new one.
    QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)), QFileDevice::FileModificationTime));
    MappedFile mapped;
    QVERIFY(mapped.Map(path));
    // The time was set back before Map() was called, so Map() must take the old time as its
    // starting point and see no change yet.
    QVERIFY(!mapped.Changed());
    QCOMPARE(mapped.data()[0], '1');
    QVERIFY(!mapped.Changed()); // reading changes nothing
    // The file goes from 200,000 bytes to 100 and back to 200,000. A check of the size alone would
    // find nothing, although all but the first 100 bytes are now zeros.
    QVERIFY(f.resize(100));
    QVERIFY(f.resize(bytes.size()));
    QVERIFY(mapped.Changed());
    // Changed() and Shrunk() answer different questions: the first looks at the file, the second
    // tells whether a read hit pages that were gone. A reader that needs both facts has to ask
    // both.
    QVERIFY(!mapped.Shrunk()); // nothing was read past the short end
#else
    QSKIP("files are mapped on Unix only");
#endif
}

// A pipe is read in blocks: a NUL byte far past the first block is refused too.
void TestModel::nulBytesInAStreamAreRefused()
{
#if defined(__unix__)
    QTemporaryDir dir;
    const QString pipe = dir.filePath(u"map.pipe"_s);
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A valid line follows the NUL bytes, so a reader that simply skipped or stopped at them would
    // look successful.
    const QByteArray csv = GenerateMapCsv(300000, 5) + QByteArray(4096, '\0') + "1;Z;;;;;1;1\n";
    QVERIFY(csv.size() > (16 << 20)); // past the first block
    // Without this, writing to a pipe whose reader has gone would kill the whole test program;
    // with it the write just fails and the thread ends.
    std::signal(SIGPIPE, SIG_IGN); // the reader may stop before the writer is done
    std::thread writer([&] {
        QFile f(pipe);
        if (f.open(QIODevice::WriteOnly))
            f.write(csv);
    });
    CQVMap map;
    // Gives the map something to lose, since the refused import must not touch it even though many
    // good lines came before the NUL bytes.
    QVERIFY(map.ImportCsvBytes("1;Kept;;1.1.1;[X];;1;1\n"));
    QString error;
    // Kept until the writer is joined, for the same reason as in csvFileReadInBlocks.
    const bool read = map.ImportCsvFile(pipe, &error);
    writer.join();
    QVERIFY(!read);
    QCOMPARE(error, u"Cannot read %1: it is binary data (NUL bytes), not a map export"_s.arg(pipe));
    QCOMPARE(map.m_vecUsers.size(), size_t(1));
#else
    QSKIP("no pipes here");
#endif
}

void TestModel::alliancesAreSummed()
{
    CQVMap map;
    // X gets 1000 + 2500 = 3500 and 1.5 + 2.25 = 3.75. The names X and x differ by case and stay
    // apart. The last two lines add 1 to 2147483647 to reach the edge of 32 bits.
    QVERIFY(map.ImportCsvBytes("1;A;;;[X];;1000;1.5\n2;B;;;;;7;0.5\n3;C;;;[X];;2500;2.25\n4;D;;;[];;1;1\n"
                               "5;E;;;[x];;2147483647;0\n6;F;;;[x];;1;0\n"));
    QCOMPARE(map.m_vecAlliances.size(), size_t(3)); // X, "", x: in the order of first occurrence
    const CQVAlliance &x = map.m_vecAlliances[0];
    QCOMPARE(x.m_strName, u"X"_s);
    QCOMPARE(x.m_nMembers, 2);
    QCOMPARE(x.GetRatingText(), u"3'500"_s);
    QCOMPARE(x.GetCombatRatingText(), u"3.7500"_s);
    QCOMPARE(x.GetMembersText(), u"2"_s);
    QCOMPARE(map.m_vecAlliances[1].m_strName, QString());
    QCOMPARE(map.m_vecAlliances[1].m_nMembers, 2); // no alliance field, and "[]"
    // The empty name is looked up like any other and finds the players without an alliance.
    QCOMPARE(map.FindAlliance(QString()), 1);
    QCOMPARE(map.FindAlliance(u"x"_s), 2);
    // The 32-bit sum wraps as the game's own tool adds.
    QCOMPARE(map.m_vecAlliances[2].m_nRating, INT_MIN);
}

// Cells whose land is not 1 to 4 stay out of the tables, but the others of the same player must
// keep their own infos. From the first player only the second and fourth cells, 2.7.1 and 4.15.6,
// get in, with infos j and l.
void TestModel::cellsOutsideTheFourLandsAreLeftOut()
{
    CQVMap map;
    QVERIFY(map.ImportCsvBytes("1;A;i,j,k,l;5.9.1,2.7.1,0.3.3,4.15.6;;;1;1\n2;B;m,n;x.1.1,-1.2.2;;;1;1\n"
                               "3;C;o,p;1.23,3;;;1;1\n"));
    QCOMPARE(map.Houses()[0].size(), size_t(1));
    QCOMPARE(map.Houses()[1].size(), size_t(1));
    QCOMPARE(map.Houses()[2].size(), size_t(1));
    QCOMPARE(map.Houses()[3].size(), size_t(1));
    // The third land has one cell, 3.0.0, read from the address "3", and still shows 0. A highest
    // complex of 0 therefore does not mean that a land is empty.
    QCOMPARE(map.MaxComplex(), (std::array<qint32, 4>{23, 7, 0, 15}));
    CQVHouse h;
    QVERIFY(map.FindHouse(1, 7, 1, h));
    QCOMPARE(map.HouseInfo(h), u"j"_s); // infos stay with their cells
    QVERIFY(map.FindHouse(3, 15, 6, h));
    QCOMPARE(map.HouseInfo(h), u"l"_s);
    QVERIFY(map.FindHouse(0, 23, 0, h)); // a short address: cell 0
    QCOMPARE(map.HouseOwner(h), u"C"_s);
    QVERIFY(map.FindHouse(2, 0, 0, h));
    QCOMPARE(map.HouseInfo(h), u"p"_s);
    // The race comes from the first cell even though land 5 is in no table; an address that starts
    // with a letter gives 0.
    QCOMPARE(map.m_vecUsers[0].GetRace(), 5);
    QCOMPARE(map.m_vecUsers[1].GetRace(), 0);
    QCOMPARE(map.m_vecUsers[2].GetRace(), 1);
    // Lands outside 0 to 3 must be answered with false and not used as an index into the four
    // tables.
    QVERIFY(!map.FindHouse(4, 9, 1, h));
    QVERIFY(!map.FindHouse(-1, 9, 1, h));
}

void TestModel::complexesBeyondTheBoundAreLeftOut()
{
    // One cell at complex 2147483647 made a land of 357 million rows.
    CQVMap map;
    QVERIFY(map.ImportCsvBytes("1;A;a,b,c;1.2147483647.1,1.1000001.2,1.1000000.3;;;1;1\n"
                               "2;B;d;1.5.1;;;1;1\n3;C;e;2.2147483647.6;;;1;1\n"));
    // The bound itself is included: 1.1000000.3 gets in and 1.1000001.2 does not. The second land
    // shows 0, so a cell that is left out does not raise the maximum either.
    QCOMPARE(map.MaxComplex(), (std::array<qint32, 4>{kMaxComplex, 0, 0, 0}));
    QCOMPARE(map.Houses()[0].size(), size_t(2)); // 1.1000000.3 and 1.5.1
    QVERIFY(map.Houses()[1].empty());
    CQVHouse h;
    QVERIFY(map.FindHouse(0, kMaxComplex, 3, h));
    QVERIFY(!map.FindHouse(0, 2147483647, 1, h));
    // The player keeps its cells as written: only the land tables leave them out.
    QCOMPARE(map.m_vecUsers[0].GetCellsText(), u"1.2147483647.1, 1.1000001.2, 1.1000000.3"_s);
}

// Calls the rebuild functions directly, with no import before them, so they have to cope with a
// map that never held a player.
void TestModel::emptyMapHasEmptyTables()
{
    CQVMap map;
    map.RebuildAlliances();
    map.RebuildHouses();
    QVERIFY(map.m_vecAlliances.empty());
    for (const auto &land : map.Houses())
        QVERIFY(land.empty());
    QCOMPARE(map.MaxComplex(), (std::array<qint32, 4>{0, 0, 0, 0}));
}

// The cell tables are built on first use; threads that ask at once (the
// window's workers) all get the one table, equal to the players' own cells
// counted one by one.
void TestModel::cellTablesBuiltOnceFromManyThreads()
{
    CQVMap imported;
    // The added player has two cells that must be left out, for their land and for their complex.
    // The third, 2.4.4, is kept and must still say slot 2, not 0.
    QVERIFY(imported.ImportCsvBytes(GenerateMapCsv(20000, 17) + "9;Far;;5.1.1,1.1000001.2,2.4.4;;;1;1\n"));
    std::array<std::vector<std::array<qint32, 4>>, kLandCount> expected;
    std::array<qint32, kLandCount> expectedMax{};
    // Builds the expected tables the slow way, by splitting each cell's text. Going through
    // players and then slots also fixes the order: within a land the table follows the file and is
    // not sorted by address.
    for (size_t i = 0; i < imported.m_vecUsers.size(); ++i)
        for (int k = 0; k < kCellsPerUser; ++k) {
            const QString text = imported.m_vecUsers[i].Cell(k);
            if (text.isEmpty())
                continue;
            const QStringList parts = text.split(u'.');
            const int land = parts.value(0).toInt(), complex = parts.value(1).toInt();
            if (land < 1 || land > kLandCount || complex > kMaxComplex)
                continue;
            expected[size_t(land - 1)].push_back({complex, parts.value(2).toInt(), qint32(i), k});
            expectedMax[size_t(land - 1)] = std::max(expectedMax[size_t(land - 1)], complex);
        }

    const CQVMap copy = imported; // taken before anything built the tables
    std::vector<const LandHouses *> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = &copy.Houses(); });
    for (auto &thread : threads)
        thread.join();
    // Compares addresses, not contents: threads that had each built a table of their own would be
    // caught even if the tables were equal.
    for (const LandHouses *houses : seen)
        QCOMPARE(houses, &copy.Houses());
    // The original is asked as well. It has to build its own tables now, as the copy was made
    // before there were any to share.
    for (const CQVMap *map : {&copy, static_cast<const CQVMap *>(&imported)}) {
        QCOMPARE(map->MaxComplex(), expectedMax);
        for (int land = 0; land < kLandCount; ++land) {
            const auto &houses = map->Houses()[size_t(land)];
            QCOMPARE(houses.size(), expected[size_t(land)].size());
            for (size_t j = 0; j < houses.size(); ++j) {
                const CQVHouse &h = houses[j];
                QCOMPARE((std::array<qint32, 4>{h.m_nComplex, h.m_nCell, h.m_nUser, h.m_nSlot}),
                         expected[size_t(land)][j]);
            }
        }
    }
    // A copy of built tables is whole, and a new import replaces them.
    const CQVMap built = copy;
    QCOMPARE(built.Houses()[1].size(), expected[1].size());
    imported.ImportCsvBytes("1;A;;3.7.2;;;1;1\n");
    // Land 3 now holds the one new cell, while the other three lands are back to a maximum of 0.
    QCOMPARE(imported.Houses()[2].size(), size_t(1));
    QCOMPARE(imported.MaxComplex(), (std::array<qint32, 4>{0, 0, 7, 0}));
}

void TestModel::lookupsFromManyThreadsAreExact()
{
    CQVMap imported;
    // Repeated names, so that the first of equal names has to win.
    QVERIFY(imported.ImportCsvBytes(GenerateMapCsv(6000, 5) + GenerateMapCsv(3000, 5)));
    const size_t n = imported.m_vecUsers.size();
    // For each player and alliance, these hold the index of the first one with the same name,
    // which is the answer every lookup must give.
    std::vector<int> firstUser(n), firstAlliance(imported.m_vecAlliances.size());
    QHash<QString, int> seenNames, seenAlliances;
    // Returns the index stored for a name, or stores i and returns it if the name is new. Called
    // with rising i, it keeps the lowest index.
    const auto first = [](QHash<QString, int> &seen, const QString &name, int i) {
        const auto it = seen.constFind(name);
        return it != seen.constEnd() ? *it : *seen.insert(name, i);
    };
    for (size_t i = 0; i < n; ++i)
        firstUser[i] = first(seenNames, imported.m_vecUsers[i].Name(), int(i));
    for (size_t i = 0; i < firstAlliance.size(); ++i)
        firstAlliance[i] = first(seenAlliances, imported.m_vecAlliances[i].m_strName, int(i));

    // Each round asks a fresh copy, so every thread may be the one that builds.
    for (int round = 0; round < 20; ++round) {
        const CQVMap map = imported;
        // Each thread adds to its own counter, so no lock is needed, and the check runs once after
        // all of them are joined.
        std::array<int, 4> wrong{};
        // Holds every thread until all four have arrived. Otherwise the first could finish
        // building before the last has even started, and the race would hardly ever be tried.
        std::latch start(wrong.size());
        std::vector<std::thread> threads;
        for (size_t t = 0; t < wrong.size(); ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                // Thread t takes the players t, t + 3, t + 6 and so on. With four threads, threads
                // 0 and 3 go over almost the same players at the same time, while 1 and 2 take
                // others.
                for (size_t i = t; i < n; i += 3) {
                    // Asks by name and by index; both ways must lead to the first player of that
                    // name.
                    if (map.FindUser(map.m_vecUsers[i].NameView()) != firstUser[i] ||
                        map.FirstUserOfName(i) != firstUser[i])
                        ++wrong[t];
                    const size_t a = i % firstAlliance.size();
                    if (map.FindAlliance(map.m_vecAlliances[a].m_strName) != firstAlliance[a])
                        ++wrong[t];
                    const auto &land = map.Houses()[i % kLandCount];
                    if (!land.empty()) {
                        const size_t h = i % land.size();
                        const int found = map.FindHouseIndex(int(i % kLandCount), land[h].m_nComplex, land[h].m_nCell);
                        // The hit must have the same complex and cell and may not come after h. An
                        // earlier index is right where several players name the same cell.
                        if (found < 0 || land[size_t(found)].m_nComplex != land[h].m_nComplex ||
                            land[size_t(found)].m_nCell != land[h].m_nCell || size_t(found) > h)
                            ++wrong[t];
                    }
                }
            });
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(wrong, (std::array<int, 4>{}));
    }
}

void TestModel::lookupsAreExactAndFirstWins()
{
    CQVMap map;
    // The names differ only by case or by a leading space, and each must be told apart; nothing is
    // trimmed or folded.
    QVERIFY(map.ImportCsvBytes("1;Bob;first;1.2.3;[Ally];;1;1\n2;bob;;;[ally];;2;2\n3;Bob;second;1.2.3;;;3;3\n"
                               "4; Bob;;;;;4;4\n"));
    QCOMPARE(map.FindUser(u"Bob"_s), 0);
    QCOMPARE(map.FindUser(u"bob"_s), 1);
    QCOMPARE(map.FindUser(u"BOB"_s), -1);
    QCOMPARE(map.FindUser(u" Bob"_s), 3);
    QCOMPARE(map.FindAlliance(u"ALLY"_s), -1);
    CQVHouse h;
    QVERIFY(map.FindHouse(0, 2, 3, h)); // two players name the same cell
    QCOMPARE(map.HouseInfo(h), u"first"_s);
    QCOMPARE(map.Houses()[0].size(), size_t(2));

    // Changing the tables by hand and invalidating gives fresh lookups.
    map.m_vecUsers.SetName(0, u"Renamed"_s);
    // The lookups above have already made the map build its index, so a change made by hand must
    // be followed by this call before the next lookup.
    map.InvalidateIndexes();
    // Player 0 has given up the name, so the next Bob in file order, at index 2, is now the first.
    QCOMPARE(map.FindUser(u"Bob"_s), 2);
}

void TestModel::cellsText()
{
    UserRecord u;
    // The text ends at the first empty slot after slot 0, so the "c" behind the gap is not shown.
    u.m_strCells = {u"a"_s, QString(), u"c"_s, QString()};
    QCOMPARE(u.GetCellsText(), u"a"_s);
    u.m_strCells = {u"1.12.3"_s, u"1.12.4"_s, QString(), u"x"_s};
    QCOMPARE(u.GetCellsText(), u"1.12.3, 1.12.4"_s);
    u.m_strCells = {QString(), u"b"_s, QString(), QString()};
    QCOMPARE(u.GetCellsText(), u", b"_s); // the first entry is always taken

    u.m_strName = u"n"_s;
    u.m_vecChart = "png";
    u.m_dtChart = OleDateTime::FromFields(2024, 1, 2, 3, 4, 5);
    // Clears names, cells, infos, numbers and the chart bytes, but not the chart time. Code that
    // reuses a record must set that time itself.
    u.Reset();
    QCOMPARE(describe(u), describe(Player{{}, {}, {}, u",,,"_s, 0, 0.0}));
    QVERIFY(u.m_vecChart.isEmpty());
    QCOMPARE(u.m_dtChart, OleDateTime::FromFields(2024, 1, 2, 3, 4, 5)); // kept
}

void TestModel::textTableInternsOnce()
{
    // Equal texts get one position, in the order they first come; the empty
    // text (also one with no characters behind it) is a text like any other.
    TextTable table;
    const QString long1(70000, u'я'); // a length beyond 16 bits
    // A null QString and an empty one are both in the list and must share position 1.
    const QStringList texts{u"ABC"_s, QString(), u"abc"_s, u""_s, u"ABC"_s, long1, u"Орда"_s, long1};
    // New texts take 0, 1, 2, 3 and 4 as they first appear; the repeated "ABC" goes back to 0 and
    // the second long text to 3.
    const std::vector<quint32> expected{0, 1, 2, 1, 0, 3, 4, 3};
    for (qsizetype i = 0; i < texts.size(); ++i)
        QCOMPARE(table.Intern(texts[i]), expected[size_t(i)]);
    QCOMPARE(table.Intern(QStringView()), quint32(1));
    QCOMPARE(table.size(), size_t(5));
    QCOMPARE(table.At(3), long1);
    QCOMPARE(table.At(4), u"Орда"_s);
    // None of these numbers is in the table yet, so number i lands at 5 + i, behind the five texts
    // above.
    for (int i = 0; i < 50000; ++i) // the index grows and keeps every text
        QCOMPARE(table.Intern(QString::number(i)), quint32(5 + i));
    QCOMPARE(table.Intern(u"ABC"_s), quint32(0));
    QCOMPARE(table.Intern(u"49999"_s), quint32(5 + 49999));
}

void TestModel::cellAddressesKeepTheirText_data()
{
    // The numbers come from the lenient reader, the race from the first character alone: "16.1.1"
    // has race 1, while " 3.7.1" has land 3 but race 0 because it starts with a space.
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("land");
    QTest::addColumn<int>("complex");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("race");
    QTest::newRow("plain") << u"1.5.2"_s << 1 << 5 << 2 << 1;
    // The largest address that fits the packed form. The next three rows each go one past a bound,
    // and there the address has to survive as text.
    QTest::newRow("largest packed") << u"15.524287.255"_s << 15 << 524287 << 255 << 1;
    QTest::newRow("complex too large to pack") << u"1.524288.1"_s << 1 << 524288 << 1 << 1;
    QTest::newRow("cell too large to pack") << u"2.1.256"_s << 2 << 1 << 256 << 2;
    QTest::newRow("land too large to pack") << u"16.1.1"_s << 16 << 1 << 1 << 1;
    QTest::newRow("all zero") << u"0.0.0"_s << 0 << 0 << 0 << 0;
    QTest::newRow("leading zero") << u"01.02.3"_s << 1 << 2 << 3 << 0;
    QTest::newRow("sign") << u"-1.2.3"_s << -1 << 2 << 3 << 0;
    // Packing the numbers would lose the fourth part, so the text must be kept although three
    // numbers can be read from it.
    QTest::newRow("four parts") << u"1.2.3.4"_s << 1 << 2 << 3 << 1;
    QTest::newRow("two parts") << u"3.7"_s << 3 << 7 << 0 << 3;
    QTest::newRow("trailing dot") << u"3.7.1."_s << 3 << 7 << 1 << 3;
    QTest::newRow("spaces") << u" 3.7.1"_s << 3 << 7 << 1 << 0;
    QTest::newRow("text") << u"x"_s << 0 << 0 << 0 << 0;
}

void TestModel::cellAddressesKeepTheirText()
{
    QFETCH(QString, address);
    QFETCH(int, land);
    QFETCH(int, complex);
    QFETCH(int, cell);
    QFETCH(int, race);
    UserRecord record;
    record.m_strName = u"P"_s;
    // The address sits in two slots so that the second is checked as well, and the empty slots
    // after them must come back empty.
    record.m_strCells = {address, address, QString(), QString()};
    CQVMap map;
    map.m_vecUsers.push_back(record);
    const CQVUser u = map.m_vecUsers[0];
    QCOMPARE(u.Cell(0), address);
    QCOMPARE(u.Cell(2), QString());
    QCOMPARE(u.GetCellsText(), address + u", "_s + address);
    const CellLocation a = u.CellNumbers(1);
    QCOMPARE(QList<int>({a.land, a.complex, a.cell}), QList<int>({land, complex, cell}));
    QCOMPARE(u.GetRace(), race);
    // Nothing may be lost on the way into the table: the record put together again equals the one
    // that was pushed.
    QCOMPARE(u.Record(), record);
}

void TestModel::piecesJoinInFileOrder()
{
    // Big enough (above 32 MiB) to be read by two threads side by side, the
    // alliances apart from the rest, and in pieces where there are more
    // cores; every player, alliance and cell must come out as a reading of
    // each line alone gives.
    const QByteArray csv = GenerateMapCsv(450000, 11) + "1;Last;7,8;1.1.1,0.0.0;[Only here];;5;0.5\n";
    CQVMap map;
    QVERIFY(map.ImportCsvBytes(csv));
    // Each line's fifth field is found in place: the check stays quick
    // under a sanitizer too.
    QStringList firstSeen;
    // Holds the raw alliance names already met, so each name enters firstSeen once, at its first
    // line.
    QSet<QByteArray> seen;
    size_t i = 0;
    for (qsizetype at = 0; at < csv.size(); ++i) {
        const qsizetype end = csv.indexOf('\n', at);
        // A view into csv without a copy, valid as long as csv is. Every line here ends in a line
        // feed, the added last one too, so the search for the end never comes back empty.
        const QByteArray line = QByteArray::fromRawData(csv.constData() + at, end - at);
        at = end + 1;
        qsizetype from = 0;
        // Steps past four semicolons; "from" then stands on the first character of the alliance
        // field.
        for (int field = 0; field < 4; ++field)
            from = line.indexOf(';', from) + 1;
        const QByteArray field = QByteArray::fromRawData(line.constData() + from, line.indexOf(';', from) - from);
        const QByteArray alliance =
            field.startsWith('[') ? QByteArray::fromRawData(field.constData() + 1, field.size() - 2) : QByteArray();
        if (!seen.contains(alliance)) {
            seen.insert(QByteArray(alliance.constData(), alliance.size()));
            firstSeen << FromAnsi(alliance);
        }
        // Only every 997th line and the very last one are imported alone, roughly 450 in all.
        // Alliance names are still gathered from every line above.
        if (i % 997 != 0 && at < csv.size())
            continue;
        CQVMap one;
        QVERIFY(one.ImportCsvBytes(QByteArray(line.constData(), line.size())));
        QCOMPARE(map.m_vecUsers[i].Record(), one.m_vecUsers[0].Record());
    }
    QCOMPARE(map.m_vecUsers.size(), i);
    QStringList alliances;
    for (const CQVAlliance &a : map.m_vecAlliances)
        alliances << a.m_strName;
    // Alliances must stand in the order of their first line in the whole file, whatever piece or
    // thread met them first.
    QCOMPARE(alliances, firstSeen);
    const CQVUser last = map.m_vecUsers[map.m_vecUsers.size() - 1];
    // An address of three zeros has no packed code, so it must reach the joined map as text.
    QCOMPARE(last.Cell(1), u"0.0.0"_s);
    QCOMPARE(map.m_vecAlliances[size_t(map.FindAlliance(u"Only here"_s))].m_nMembers, 1);
}

void TestModel::splitFields_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("separator");
    // The trailing underscore avoids "slots", which Qt defines as a macro. The length of the
    // expected list also sets how many slots the call is given.
    QTest::addColumn<QStringList>("slots_");
    QTest::newRow("fewer pieces") << u"a,b"_s << u","_s << QStringList{u"a"_s, u"b"_s, {}, {}};
    // With two slots for three pieces the rest is dropped; the last slot does not collect "b,c".
    QTest::newRow("more pieces") << u"a,b,c"_s << u","_s << QStringList{u"a"_s, u"b"_s};
    // Two separators give three empty pieces, and the five slots beyond them have to be emptied
    // too.
    QTest::newRow("separators only") << u";;"_s << u";"_s << QStringList(8);
    QTest::newRow("one letter") << u"x"_s << u"."_s << QStringList{u"x"_s, {}, {}};
    QTest::newRow("empty source") << QString() << u"."_s << QStringList{{}, {}};
    QTest::newRow("trailing separator") << u"a."_s << u"."_s << QStringList{u"a"_s, {}, {}};
}

void TestModel::splitFields()
{
    QFETCH(QString, source);
    QFETCH(QString, separator);
    QFETCH(QStringList, slots_);
    // The slots start with a marker text, so one that SplitFields leaves untouched shows up as
    // "stale" where empty is expected.
    QList<QString> out(slots_.size(), u"stale"_s);
    SplitFields(source, out.data(), int(out.size()), separator.at(0));
    QCOMPARE(QStringList(out), slots_);
}

void TestModel::codePageAllBytes()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = FromAnsi(all);
    QCOMPARE(text.size(), 256);
    // The system's own Windows-1251 decoder is the reference for every byte.
    QStringDecoder reference("windows-1251");
    // Whether this decoder exists depends on how Qt was built. Without it the fixed characters
    // checked below still hold the table in place.
    if (reference.isValid()) {
        const QString expected = reference.decode(all);
        for (int i = 0; i < 256; ++i)
            QVERIFY2(i == 0x98 || text.at(i) == expected.at(i), qPrintable(QString::number(i, 16)));
    }
    // The byte maps to the control character of the same number, so it is not lost when the text
    // is written back.
    QCOMPARE(text.at(0x98).unicode(), char16_t(0x0098)); // undefined in the code page
    QCOMPARE(text.at(0x88).unicode(), char16_t(0x20AC));
    QCOMPARE(text.at(0xA8).unicode(), char16_t(0x0401));
    QCOMPARE(text.at(0xB9).unicode(), char16_t(0x2116));
    QCOMPARE(text.at(0xC0).unicode(), char16_t(0x0410));
    QCOMPARE(text.at(0xFF).unicode(), char16_t(0x044F));
    QCOMPARE(text.at(0).unicode(), char16_t(0));
    // Every byte survives the way to text and back, which also means that no two bytes share a
    // character.
    QCOMPARE(ToAnsi(text), all);
}

void TestModel::codePageUnmapped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("latin letter") << u"a\u00e9b"_s << QByteArray("a?b");
    QTest::newRow("CJK") << u"\u4e2d"_s << QByteArray("?");
    // The character takes two UTF-16 units, and each unit is replaced on its own, hence two
    // question marks.
    QTest::newRow("surrogate pair") << QString::fromUcs4(U"\U0001F600") << QByteArray("??");
    QTest::newRow("U+FFFF") << u"\uffff"_s << QByteArray("?");
    // The byte 0x99 stands for another character in this code page, so U+0099 may not simply pass
    // through as that byte.
    QTest::newRow("U+0099") << u"\u0099"_s << QByteArray("?");
    QTest::newRow("NUL kept") << QString(QChar(0)) << QByteArray(1, '\0');
}

void TestModel::codePageUnmapped()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ToAnsi(text), bytes);
}

void TestModel::groupedNumbers_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << u"0"_s;
    QTest::newRow("999") << 999 << u"999"_s;
    QTest::newRow("1000") << 1000 << u"1'000"_s;
    QTest::newRow("12345") << 12345 << u"12'345"_s;
    QTest::newRow("1234567") << 1234567 << u"1'234'567"_s;
    QTest::newRow("max") << INT_MAX << u"2'147'483'647"_s;
    // The sign stays in front of the grouped digits.
    QTest::newRow("-123") << -123 << u"-123"_s;
    QTest::newRow("-1234") << -1234 << u"-1'234"_s;
    QTest::newRow("-123456") << -123456 << u"-123'456"_s;
    // The digits of INT_MIN do not fit a positive int, so the sign cannot be taken off by negating
    // the value as an int.
    QTest::newRow("min") << INT_MIN << u"-2'147'483'648"_s;
}

void TestModel::groupedNumbers()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(GroupedNumberText(value), text);
    UserRecord u;
    u.m_nRating = value;
    QCOMPARE(u.GetRatingText(), text);
}

void TestModel::groupedDecimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << u"0.0000"_s;
    QTest::newRow("678.9") << 678.9 << u"678.9000"_s;
    // Rounds to four decimals: 1234.56789 becomes 1234.5679. Only the digits before the point are
    // grouped.
    QTest::newRow("1234.56789") << 1234.56789 << u"1'234.5679"_s;
    QTest::newRow("1234567.5") << 1234567.5 << u"1'234'567.5000"_s;
    QTest::newRow("-0.5") << -0.5 << u"-0.5000"_s;
    QTest::newRow("-1234.5") << -1234.5 << u"-1'234.5000"_s;
    // Larger than any 64-bit integer, so the grouping cannot go through one.
    QTest::newRow("1e20") << 1e20 << u"100'000'000'000'000'000'000.0000"_s;
    // Infinity has no digits to group, and no mark may be put among its letters.
    QTest::newRow("inf") << HUGE_VAL << u"inf"_s;
}

void TestModel::groupedDecimals()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(GroupedDecimalText(value), text);
}

void TestModel::intPrefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("digits") << u"12345"_s << 12345;
    QTest::newRow("space, sign, tail") << u" \t-7x"_s << -7;
    QTest::newRow("plus") << u"+3"_s << 3;
    QTest::newRow("no digits") << u"x1"_s << 0;
    // A sign counts only when a digit follows directly; with a space between them the result is 0,
    // not -5.
    QTest::newRow("sign only") << u"- 5"_s << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("CR at the end") << u"42\r"_s << 42;
    QTest::newRow("max") << u"2147483647"_s << INT_MAX;
    // Values out of range stop at the nearest bound and do not wrap, unlike the rating sums of
    // alliances.
    QTest::newRow("above max") << u"2147483648"_s << INT_MAX;
    QTest::newRow("min") << u"-2147483648"_s << INT_MIN;
    QTest::newRow("below min") << u"-2147483649"_s << INT_MIN;
    QTest::newRow("huge") << u"999999999999999999999999"_s << INT_MAX;
    QTest::newRow("decimal") << u"12.9"_s << 12;
}

void TestModel::intPrefix()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(ParseIntPrefix(text), value);
    const QByteArray bytes = ToAnsi(text);
    // The overload for bytes takes a begin and an end pointer and has to give the same result as
    // the one for text.
    QCOMPARE(ParseIntPrefix(bytes.constData(), bytes.constData() + bytes.size()), value);
}

void TestModel::doublePrefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("decimal") << u"678.9"_s << 678.9;
    QTest::newRow("CR at the end") << u"678.9\r"_s << 678.9;
    QTest::newRow("space, sign, exponent, tail") << u"  -1.5e3pts"_s << -1500.0;
    QTest::newRow("leading point") << u".5"_s << 0.5;
    QTest::newRow("trailing point") << u"5."_s << 5.0;
    QTest::newRow("point only") << u"."_s << 0.0;
    QTest::newRow("exponent only") << u"e5"_s << 0.0;
    // An exponent mark without digits is not part of the number, so the 1 before it still counts.
    QTest::newRow("bare exponent mark") << u"1e"_s << 1.0;
    QTest::newRow("exponent sign only") << u"1e+"_s << 1.0;
    QTest::newRow("comma is no point") << u"1,5"_s << 1.0;
    QTest::newRow("letters") << u"abc"_s << 0.0;
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("overflow") << u"1e400"_s << HUGE_VAL;
    QTest::newRow("negative overflow") << u"-1e400"_s << -HUGE_VAL;
    QTest::newRow("underflow") << u"1e-400"_s << 0.0;
    // The value is 1e-401, below the smallest double, and reads as 0 although no exponent is
    // written. The next row is its counterpart on the large side and gives infinity.
    QTest::newRow("underflow without exponent") << u"0."_s + QString(400, u'0') + u"1"_s << 0.0;
    QTest::newRow("overflow without exponent") << u"1"_s + QString(400, u'0') << HUGE_VAL;
    QTest::newRow("many digits") << u"123456789012345678901234567890"_s << 1.2345678901234568e29;
}

void TestModel::doublePrefix()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(ParseDoublePrefix(text), value);
    const QByteArray bytes = ToAnsi(text);
    QCOMPARE(ParseDoublePrefix(bytes.constData(), bytes.constData() + bytes.size()), value);
}

void TestModel::decimalsReadToTheNearestDouble()
{
    // Short decimals take a quicker way than long ones: both must give the
    // double that from_chars, which rounds correctly, gives the same digits.
    QRandomGenerator random(3);
    // None of these endings may change the value: each either cannot continue the number or, like
    // the lone point, adds nothing to it.
    const QList<QString> tails{QString(), u"x"_s, u"\r"_s, u" 5"_s, u";7"_s, u"."_s};
    for (int i = 0; i < 20000; ++i) {
        QString number;
        // Up to nine digits before the point and up to nine after it, so at most eighteen.
        for (int k = int(random.bounded(10)); k > 0; --k)
            number += QChar(u'0' + random.bounded(10));
        if (random.bounded(3) != 0) {
            number += u'.';
            for (int k = int(random.bounded(10)); k > 0; --k)
                number += QChar(u'0' + random.bounded(10));
        }
        // Without a single digit there is no number for from_chars to read and nothing to compare
        // with.
        if (number.isEmpty() || number == u"."_s)
            continue;
        const std::string digits = number.toStdString();
        double truth = 0.0;
        std::from_chars(digits.data(), digits.data() + digits.size(), truth);
        const bool negative = random.bounded(2) == 0;
        const QString text = (negative ? u"-"_s : QString()) + number + tails[qsizetype(random.bounded(int(tails.size())))];
        const double read = ParseDoublePrefix(QStringView(text));
        const double expected = negative ? -truth : truth;
        // Compares the bits, because QCOMPARE allows doubles a small tolerance. It also tells -0.0
        // from 0.0, so "-0" must read as negative zero.
        QVERIFY2(std::memcmp(&read, &expected, sizeof read) == 0, qPrintable(text));
        const QByteArray bytes = text.toLatin1();
        const double fromBytes = ParseDoublePrefix(bytes.constData(), bytes.constData() + bytes.size());
        QVERIFY2(std::memcmp(&fromBytes, &expected, sizeof fromBytes) == 0, qPrintable(text));
    }
}

void TestModel::dateTimeFields_data()
{
    // The order is year, month, day, hour, minute, second, as FromFields takes them.
    QTest::addColumn<QList<int>>("fields");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ordinary") << QList<int>{2024, 3, 1, 12, 34, 56} << true;
    QTest::newRow("first moment") << QList<int>{100, 1, 1, 0, 0, 0} << true;
    QTest::newRow("last moment") << QList<int>{9999, 12, 31, 23, 59, 59} << true;
    QTest::newRow("day zero") << QList<int>{1899, 12, 30, 0, 0, 0} << true;
    QTest::newRow("leap day") << QList<int>{2024, 2, 29, 0, 0, 0} << true;
    QTest::newRow("no leap day") << QList<int>{2023, 2, 29, 0, 0, 0} << false;
    // 1900 divides by 100 but not by 400, so it is no leap year and February ends on the 28th.
    QTest::newRow("1900 no leap day") << QList<int>{1900, 2, 29, 0, 0, 0} << false;
    QTest::newRow("year 99") << QList<int>{99, 12, 31, 23, 59, 59} << false;
    QTest::newRow("year 10000") << QList<int>{10000, 1, 1, 0, 0, 0} << false;
    QTest::newRow("month 0") << QList<int>{2024, 0, 1, 0, 0, 0} << false;
    QTest::newRow("month 13") << QList<int>{2024, 13, 1, 0, 0, 0} << false;
    QTest::newRow("day 0") << QList<int>{2024, 1, 0, 0, 0, 0} << false;
    QTest::newRow("April 31") << QList<int>{2024, 4, 31, 0, 0, 0} << false;
    QTest::newRow("hour 24") << QList<int>{2024, 1, 1, 24, 0, 0} << false;
    QTest::newRow("minute 60") << QList<int>{2024, 1, 1, 0, 60, 0} << false;
    QTest::newRow("second 60") << QList<int>{2024, 1, 1, 0, 0, 60} << false;
    QTest::newRow("negative second") << QList<int>{2024, 1, 1, 0, 0, -1} << false;
    // These are the values GetFields hands out for an invalid time; fed back in, they must give an
    // invalid time again.
    QTest::newRow("six -1") << QList<int>{-1, -1, -1, -1, -1, -1} << false;
}

void TestModel::dateTimeFields()
{
    QFETCH(QList<int>, fields);
    QFETCH(bool, valid);
    const OleDateTime dt = OleDateTime::FromFields(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    QCOMPARE(dt.IsValid(), valid);
    int back[6];
    QCOMPARE(dt.GetFields(back), valid);
    // On failure all six fields are set to -1, so a caller that ignores the result does not read
    // uninitialised numbers.
    const QList<int> expected = valid ? fields : QList<int>(6, -1);
    QCOMPARE(QList<int>(back, back + 6), expected);
    if (valid)
        QCOMPARE(dt.Format(), QString::asprintf("%02d.%02d.%d %02d:%02d:%02d", fields[2], fields[1], fields[0],
                                                fields[3], fields[4], fields[5]));
    else
        QCOMPARE(dt.Format(), u"Invalid DateTime"_s);
}

void TestModel::dateTimeDayCount_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("day zero") << 0.0 << u"30.12.1899 00:00:00"_s;
    QTest::newRow("noon") << 1.5 << u"31.12.1899 12:00:00"_s;
    // Before day zero the fraction still counts forward from midnight.
    QTest::newRow("before day zero") << -1.25 << u"29.12.1899 06:00:00"_s;
    // The missing 0.0000001 day is under a hundredth of a second. Rounding to whole seconds
    // reaches midnight and has to carry into day 3, 2 January 1900.
    QTest::newRow("rounds to the next day") << 2.9999999 << u"02.01.1900 00:00:00"_s;
    // Day -1 is 29 December and the fraction counts forward from it, so rounding up carries to the
    // 30th, day zero.
    QTest::newRow("rounds to the next day before day zero") << -1.9999999 << u"30.12.1899 00:00:00"_s;
    QTest::newRow("2000-01-01") << 36526.0 << u"01.01.2000 00:00:00"_s;
    // Three million days are more than 8,200 years, which ends after the year 9999 even though the
    // status given is Valid.
    QTest::newRow("beyond 9999") << 3000000.0 << u"Invalid DateTime"_s;
    QTest::newRow("not a number") << std::nan("") << u"Invalid DateTime"_s;
}

void TestModel::dateTimeDayCount()
{
    QFETCH(double, days);
    QFETCH(QString, text);
    QCOMPARE(OleDateTime(days, OleDateTime::Valid).Format(), text);
    // The Invalid status decides whatever the day count is, even for counts that would give a
    // proper date.
    QCOMPARE(OleDateTime(days, OleDateTime::Invalid).Format(), u"Invalid DateTime"_s);
}

void TestModel::filterRecordDefaults()
{
    const CQVMFilter f;
    // A filter nobody has touched must have exactly these values: the sort mode and the hiding of
    // empty entries start out non-zero, everything else at zero or empty.
    QCOMPARE(f.m_nMode, 0);
    QCOMPARE(f.m_nSort, 2);
    QCOMPARE(f.m_nRace, 0);
    QCOMPARE(f.m_nGroup, 0);
    QCOMPARE(f.m_bHideEmpty, 1);
    QCOMPARE(f.m_bExpand, 0);
    QVERIFY(f.m_strName.isEmpty() && f.m_strText.isEmpty());
    for (qint32 bound : {f.m_nComplexFrom, f.m_nComplexTo, f.m_nRatingFrom, f.m_nRatingTo, f.m_nCombatFrom,
                         f.m_nCombatTo})
        QCOMPARE(bound, 0);

    // The copy must be independent of the original, and operator== must take m_strText into
    // account, as that is the only field in which the two differ.
    CQVMFilter copy = f;
    copy.m_strText = u"changed"_s;
    QVERIFY(f.m_strText.isEmpty());
    QVERIFY(!(copy == f));
}

QTEST_GUILESS_MAIN(TestModel)
#include "test_model.moc"
