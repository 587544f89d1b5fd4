/*
 * Tests the reading and writing of documents as bytes, as files and through a pipe, together with
 * the tables that are rebuilt from the players. Small helpers build raw little-endian input, and
 * the tests pass it to DeserializeDocument or OpenDocumentFile, then compare fields, derived
 * tables or the bytes that SerializeDocument gives back. Saved bytes serve as the measure of
 * equality: a document read correctly must serialize to the expected bytes again. Failure tests
 * check the other half of the contract, that a refused read or save leaves the target document as
 * it was. A fixed clock is set around each test, because files without a map time take the moment
 * of opening.
 */
#include "document/docfile.h"
#include "document/document.h"
#include "model/ansi.h"
#include "model/celladdress.h"
#include "model/loadprogress.h"
#include "tools/mapgen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <climits>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <functional>

using namespace Qt::StringLiterals;

// The fixtures come from tests/data/document/make_fixtures.py, an encoder
// of its own; their clock for files without a map time:
static OleDateTime fixtureClock() { return OleDateTime::FromFields(2025, 1, 2, 3, 4, 5); }

// KX_TEST_DATA is joined to the literal by the preprocessor and compiler, so the build must define
// it as a quoted string, not as a bare path.
static QString fixture(const QString &name) { return QStringLiteral(KX_TEST_DATA "/document/") + name; }

static QByteArray readFile(const QString &path)
{
    // A file that can't be opened gives an empty array, the same as an empty file, so a caller
    // that needs the fixture has to check the size or compare with non-empty bytes.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

static bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The file is closed when f goes out of scope on return, which flushes the buffered bytes, so
    // a caller can open the path again at once.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Little-endian pieces for files built in a test.
static QByteArray i32(qint32 v)
{
    // The byte order is fixed here and doesn't follow the host: i32(5) is 05 00 00 00 on any
    // machine, as the format wants it.
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}
static QByteArray u16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}
static QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}
static QByteArray u64(quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    return QByteArray(b, 8);
}
static QByteArray utf16le(const QString &s)
{
    // Writes one 16-bit unit for each QChar with no byte order mark and no length; я (U+044F)
    // becomes 4F 04. The length put in front by callers counts these units, not bytes.
    QByteArray out;
    for (QChar c : s)
        out += u16(c.unicode());
    return out;
}
// Stands for a date-time with no valid value: six 32-bit fields of -1, 24 bytes of FF.
static QByteArray sixInvalid() { return i32(-1).repeated(6); }

// A version-5 file whose update URL is `item` and which holds nothing else.
static QByteArray v5WithUpdateUrl(const QByteArray &item)
{
    // The version takes bytes 0 to 3 and 14 empty member lists bytes 4 to 17, so the item starts
    // at offset 18. Two empty texts, the 24-byte date-time, a number and one more empty byte
    // follow, then the player count and the preset count, both 0. With a one-byte item that makes
    // 58 bytes, the size of a new document.
    return i32(5) + QByteArray(14, '\0') + item + QByteArray(2, '\0') + sixInvalid() + i32(0) + QByteArray(1, '\0')
        + i32(0) + i32(0);
}

// The same for version 1: five member lists, the update URL, the players.
static QByteArray v1WithUpdateUrl(const QByteArray &item) { return i32(1) + QByteArray(5, '\0') + item + i32(0); }

// Alliances and cells, as text, to compare tables.
static QString tables(const CQVMap &map)
{
    // The result is one line per entry in table order, so two maps compare equal only if their
    // rows also stand in the same order.
    QStringList out;
    for (const CQVAlliance &a : map.m_vecAlliances)
        out << u"[%1] %2 %3 %4"_s.arg(a.m_strName).arg(a.m_nMembers).arg(a.m_nRating).arg(a.m_dCombatRating);
    for (int land = 0; land < kLandCount; ++land) {
        out << u"land %1 max %2"_s.arg(land + 1).arg(map.MaxComplex()[size_t(land)]);
        // The info and the owner go into a single arg call, which fills %3 and %4 in one pass. In
        // two chained calls an info that itself contains "%4" would be filled in by the second.
        for (const CQVHouse &h : map.Houses()[size_t(land)])
            out << u"%1.%2 %3 %4"_s.arg(h.m_nComplex).arg(h.m_nCell).arg(map.HouseInfo(h), map.HouseOwner(h));
    }
    return out.join(u'\n');
}

// The bytes read back into `back`: saved again they are the same bytes, and
// the tables are those of `doc`.
static void checkReadsBack(const CKestrixDoc &doc, const QByteArray &bytes, CKestrixDoc &back)
{
    // The Qt Test macros leave just this helper when they fail. A caller must look at
    // QTest::currentTestFailed() afterwards and return itself, or it goes on with a document that
    // was not read.
    QString message;
    QVERIFY2(DeserializeDocument(back, bytes, &message), qPrintable(message));
    QCOMPARE(SerializeDocument(back), bytes);
    QCOMPARE(tables(back.m_map), tables(doc.m_map));
}

// What a reader must leave untouched when it fails.
struct Snapshot
{
    // The serialized bytes hold players and presets but not the path, the modified flag or the
    // derived tables, so those are kept beside them. A reader that restored the players and forgot
    // the tables would otherwise go unnoticed.
    QByteArray bytes;
    QString path;
    bool modified;
    QString tables;
    // The qualified ::tables is needed because the member of the same name hides the free function
    // inside the struct.
    explicit Snapshot(const CKestrixDoc &doc)
        : bytes(SerializeDocument(doc)), path(doc.GetPathName()), modified(doc.IsModified()), tables(::tables(doc.m_map))
    {
    }
    // Compares the four members one by one, so a field added to the struct joins the check by
    // itself.
    bool operator==(const Snapshot &) const = default;
};

class TestDocFile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init before and cleanup after each test function and each of its data rows.
    // Without the fixed clock the saved form of an old file would hold the time of the run and
    // could not match a stored fixture.
    void init() { OleDateTime::SetClockForTesting(&fixtureClock); }
    void cleanup() { OleDateTime::SetClockForTesting(nullptr); }

    void newDocumentIs58Bytes();
    void openFixture_data();
    void openFixture();
    void oldVersionKeepsChartUrlAndDefaults();
    void fixtureContents();
    void textPrefixes_data();
    void textPrefixes();
    void textForms_data();
    void textForms();
    void versionBelowOneReadsAsOne();
    void badFiles_data();
    void badFiles();
    void playerTextsInBothForms_data();
    void cellAddressesKeepTheirText();
    void playerTextsInBothForms();
    void manyShortTextsRoundTrip();
    void generatedMapRoundTrip();
    void bigDocumentReadInPieces();
    void documentFromAPipe();
    void readsFollowProgressAndStop_data();
    void readsFollowProgressAndStop();
    void saveFile();
    void failedSaveKeepsEverything();
    void openMissingFile();
};

// The fixture pins the exact bytes of an empty document. Other tests build on this layout: they
// cut it at offset 50, before the player count, and at 54, before the preset count.
void TestDocFile::newDocumentIs58Bytes()
{
    CKestrixDoc doc;
    const QByteArray bytes = SerializeDocument(doc);
    QCOMPARE(bytes.size(), 58);
    QCOMPARE(bytes, readFile(fixture(u"new.kxd"_s)));
}

// Each version from 1 to 5 has an input and a separate expected output, because saving writes the
// current layout and not the one that was read.
void TestDocFile::openFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("saved");
    for (int v = 1; v <= 5; ++v)
        QTest::addRow("version %d", v) << u"v%1.kxd"_s.arg(v) << u"v%1-saved.kxd"_s.arg(v);
}

void TestDocFile::openFixture()
{
    QFETCH(QString, file);
    QFETCH(QString, saved);
    CKestrixDoc doc;
    // The flag is set first so that the later check proves opening clears it; a fresh document
    // might be unmodified anyway.
    doc.SetModifiedFlag(true);
    QString message;
    QVERIFY2(OpenDocumentFile(doc, fixture(file), &message), qPrintable(message));
    QCOMPARE(doc.GetPathName(), fixture(file));
    QCOMPARE(doc.GetTitle(), file);
    QVERIFY(!doc.IsModified());
    // Saving again writes exactly what the format says for this content.
    QCOMPARE(SerializeDocument(doc), readFile(fixture(saved)));

    // The derived tables are those the players give, and nothing else.
    CQVMap rebuilt;
    // Only the players are copied over, then both tables are built from them. If the reader took
    // an alliance or a cell from anywhere else, or left one from before, the two texts would
    // differ.
    rebuilt.m_vecUsers = doc.m_map.m_vecUsers;
    rebuilt.RebuildAlliances();
    rebuilt.RebuildHouses();
    QCOMPARE(tables(doc.m_map), tables(rebuilt));
    QCOMPARE(doc.m_map.m_vecAlliances.size(), size_t(2));
    QCOMPARE(doc.m_map.m_vecAlliances[0].m_nMembers, 2);
    // The cell 5.1.1 of the third player is on no land; 1.9.6 is.
    QCOMPARE(doc.m_map.Houses()[0].size(), size_t(2));
    // One highest complex number per land, lands 1 to 4 in order. The leading 9 fits the address
    // 1.9.6; the address on land 5 has no place here.
    QCOMPARE(doc.m_map.MaxComplex(), (std::array<qint32, 4>{9, 7, 1, 15}));
}

void TestDocFile::oldVersionKeepsChartUrlAndDefaults()
{
    CKestrixDoc doc;
    // The document is filled with recognisable old values before the read, so each field shows
    // whether it was replaced, reset to its default or kept. Of the texts set here, only the chart
    // URL may survive a version-1 file.
    QVERIFY(doc.m_map.ImportCsvBytes("1;Old;;1.1.1;;;1;1\n"));
    doc.m_strChartUrl = u"http://127.0.0.1/keep?<user>"_s;
    doc.m_strProxy = u"old proxy"_s;
    doc.m_strPlayerPageUrl = u"old page"_s;
    doc.m_strGroupMembers[1] = u"old group 2"_s;
    doc.m_bLocalTempFolder = 1;
    doc.m_map.m_vecPresets.push_back(CQVMFilter());
    QString message;
    QVERIFY(OpenDocumentFile(doc, fixture(u"v1.kxd"_s), &message));

    // A version-1 file has five member lists, yet its texts turn up at positions 0, 2, 6 and 7 of
    // the 14, so the reader spreads them over the list and does not fill the first five places.
    // Position 1 must be empty, although it held "old group 2" before.
    const QStringList expectedGroups{u"[Союз]"_s, {}, u"{Player2}"_s, {}, {}, {}, u"<1.5.2>"_s, u"x"_s,
                                     {},          {}, {},             {}, {}, {}};
    QCOMPARE(QStringList(doc.m_strGroupMembers.begin(), doc.m_strGroupMembers.end()), expectedGroups);
    QCOMPARE(doc.m_strUpdateUrl, u"http://127.0.0.1/map.gz"_s);
    QCOMPARE(doc.m_strChartUrl, u"http://127.0.0.1/keep?<user>"_s);
    QVERIFY(doc.m_strProxy.isEmpty());
    QVERIFY(doc.m_strPlayerPageUrl.isEmpty());
    QCOMPARE(doc.m_bLocalTempFolder, 0);
    QCOMPARE(doc.m_dtMapTime, fixtureClock()); // the moment of opening
    QVERIFY(doc.m_map.m_vecPresets.empty());
    QCOMPARE(doc.m_map.m_vecUsers.size(), size_t(3));
    // Reading replaces the players and doesn't merge them: the imported one must be gone from the
    // name lookup as well as from the list.
    QCOMPARE(doc.m_map.FindUser(u"Old"_s), -1);
    for (const CQVUser &u : doc.m_map.m_vecUsers) {
        QVERIFY(u.Chart().isEmpty());
        QCOMPARE(u.ChartTime(), OleDateTime()); // day 0, valid
    }
}

void TestDocFile::fixtureContents()
{
    CKestrixDoc doc;
    QString message;
    QVERIFY(OpenDocumentFile(doc, fixture(u"v5.kxd"_s), &message));
    QCOMPARE(doc.m_strGroupMembers[13], QString(300, u'Ж')); // the 3-byte prefix
    QCOMPARE(doc.m_strProxy, u"Прокси€?"_s);                // a Unicode text narrowed to the code page
    QVERIFY(!doc.m_dtMapTime.IsValid());                    // six -1
    const CQVUser p3 = doc.m_map.m_vecUsers[2];
    QCOMPARE(p3.Name(), u"Ёжик"_s);
    // The third player carries the extremes: the largest 32-bit rating, a negative combat rating
    // and a chart with zero bytes inside. The chart literal therefore needs its explicit length of
    // 16, since a plain string would end at the first zero.
    QCOMPARE(p3.Rating(), INT_MAX);
    QCOMPARE(p3.CombatRating(), -1.5);
    QCOMPARE(p3.Chart(), QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16));
    QCOMPARE(p3.ChartTime(), OleDateTime::FromFields(2024, 3, 1, 12, 34, 56));
    QCOMPARE(doc.m_map.m_vecUsers[0].ChartTime(), OleDateTime()); // written as 1899-12-30 00:00:00
    QCOMPARE(doc.m_map.m_vecUsers[1].CombatRating(), 0.25);
    QCOMPARE(doc.m_map.m_vecPresets.size(), size_t(1));
    const CQVMFilter &f = doc.m_map.m_vecPresets[0];
    QCOMPARE(f.m_strName, u"Мой"_s);
    // The numbers differ from one another as far as their ranges allow, so two fields read in the
    // wrong order would show up.
    QCOMPARE((QList<qint32>{f.m_nMode, f.m_nSort, f.m_nRace, f.m_nGroup, f.m_bHideEmpty, f.m_bExpand}),
             (QList<qint32>{3, 5, 2, 8, 0, 1}));
    QCOMPARE(f.m_strText, u"abc"_s);
    QCOMPARE((QList<qint32>{f.m_nComplexFrom, f.m_nComplexTo, f.m_nRatingFrom, f.m_nRatingTo, f.m_nCombatFrom,
                            f.m_nCombatTo}),
             (QList<qint32>{1, 2, 3, 4, 5, 6}));

    // An older version keeps a Unicode text as it is.
    QVERIFY(OpenDocumentFile(doc, fixture(u"v4.kxd"_s), &message));
    QCOMPARE(doc.m_map.m_vecPresets.size(), size_t(2));
    // In a version-5 file the same text would come out as "?ber", because Ü has no place in the
    // code page.
    QCOMPARE(doc.m_map.m_vecPresets[1].m_strName, u"Über"_s);
}

// The rows sit on both sides of each switch of the length prefix. Up to 254 one byte is enough; FF
// announces two bytes, and FF FF FF announces four. 65534 already needs the four-byte form,
// because FFFE in the two-byte place marks a Unicode text. 70000 is 0x11170, stored as 70 11 01
// 00.
void TestDocFile::textPrefixes_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("0") << 0 << QByteArray(1, '\0');
    QTest::newRow("1") << 1 << QByteArray("\x01");
    QTest::newRow("254") << 254 << QByteArray("\xFE");
    QTest::newRow("255") << 255 << QByteArray("\xFF\xFF\x00", 3);
    QTest::newRow("65533") << 65533 << QByteArray("\xFF\xFD\xFF");
    QTest::newRow("65534") << 65534 << QByteArray("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7);
    QTest::newRow("70000") << 70000 << QByteArray("\xFF\xFF\xFF\x70\x11\x01\x00", 7);
}

void TestDocFile::textPrefixes()
{
    QFETCH(int, length);
    QFETCH(QByteArray, prefix);
    CKestrixDoc doc;
    // Ж is a single byte, C6, in the code page, so the length in characters is also the length in
    // bytes and the expected sizes can be computed from it.
    doc.m_strUpdateUrl = QString(length, u'Ж');
    const QByteArray bytes = SerializeDocument(doc);
    constexpr int at = 4 + 14; // after the version and the member lists
    QCOMPARE(bytes.mid(at, prefix.size()), prefix);
    QCOMPARE(bytes.mid(at + prefix.size(), length), QByteArray(length, '\xC6'));
    // An empty update URL takes one byte of the 58; that byte gives way to the new prefix and the
    // text.
    QCOMPARE(bytes.size(), 58 - 1 + prefix.size() + length);

    CKestrixDoc back;
    QString message;
    QVERIFY2(DeserializeDocument(back, bytes, &message), qPrintable(message));
    QCOMPARE(back.m_strUpdateUrl, doc.m_strUpdateUrl);
}

// The writer picks the shortest prefix, but a reader has to accept a longer one than needed, such
// as a length of 3 stored in eight bytes. These rows cover such forms for 8-bit and Unicode texts.
void TestDocFile::textForms_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("asVersion1");
    QTest::addColumn<QString>("asVersion5");
    const QString text = u"Ü€я"_s;
    // Version 5 passes a Unicode text through the code page: Ü is not in it and becomes a question
    // mark, while € and я survive. Version 1 keeps the text whole.
    const QString narrowed = u"?€я"_s;
    const QByteArray wide = utf16le(text);
    // The bytes FF FE FF say that a Unicode text follows. A normal length prefix comes after them,
    // counted in characters of two bytes each.
    const QByteArray marker = QByteArray("\xFF") + u16(0xFFFE);
    QTest::newRow("Unicode, 1-byte length") << marker + QByteArray("\x03") + wide << text << narrowed;
    QTest::newRow("Unicode, 2-byte length") << marker + QByteArray("\xFF") + u16(3) + wide << text << narrowed;
    QTest::newRow("Unicode, 4-byte length")
        << marker + QByteArray("\xFF") + u16(0xFFFF) + u32(3) + wide << text << narrowed;
    QTest::newRow("Unicode, 8-byte length")
        << marker + QByteArray("\xFF") + u16(0xFFFF) + u32(0xFFFFFFFF) + u64(3) + wide << text << narrowed;
    QTest::newRow("Unicode, empty") << marker + QByteArray(1, '\0') << QString() << QString();
    QTest::newRow("8-bit, short length in 2 bytes") << QByteArray("\xFF") + u16(3) + "abc" << u"abc"_s << u"abc"_s;
    QTest::newRow("8-bit, short length in 4 bytes")
        << QByteArray("\xFF") + u16(0xFFFF) + u32(3) + "abc" << u"abc"_s << u"abc"_s;
    QTest::newRow("8-bit, short length in 8 bytes")
        << QByteArray("\xFF") + u16(0xFFFF) + u32(0xFFFFFFFF) + u64(3) + "abc" << u"abc"_s << u"abc"_s;
    // The byte 98 has no character of its own in the code page and must come through as U+0098
    // rather than be lost or replaced.
    QTest::newRow("8-bit, code page") << QByteArray("\x03\xC6\x98\x88") << u"Ж\u0098€"_s << u"Ж\u0098€"_s;
}

void TestDocFile::textForms()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, asVersion1);
    QFETCH(QString, asVersion5);
    QString message;
    CKestrixDoc doc;
    QVERIFY2(DeserializeDocument(doc, v1WithUpdateUrl(item), &message), qPrintable(message));
    QCOMPARE(doc.m_strUpdateUrl, asVersion1);
    // The same document is read a second time, so the second result also shows that the first URL
    // was replaced.
    QVERIFY2(DeserializeDocument(doc, v5WithUpdateUrl(item), &message), qPrintable(message));
    QCOMPARE(doc.m_strUpdateUrl, asVersion5);
}

void TestDocFile::versionBelowOneReadsAsOne()
{
    for (qint32 version : {0, -7, INT_MIN}) {
        QByteArray bytes = v1WithUpdateUrl(QByteArray("\x03url"));
        // Only the four version bytes change and the rest stays in the version-1 layout, so
        // reading the URL proves which layout was chosen for 0 and for negative numbers.
        bytes.replace(0, 4, i32(version));
        CKestrixDoc doc;
        QString message;
        QVERIFY2(DeserializeDocument(doc, bytes, &message), qPrintable(message));
        QCOMPARE(doc.m_strUpdateUrl, u"url"_s);
    }
}

void TestDocFile::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // empty: any of the program's messages

    const QString format = DocFileFormatMessage();
    const QString failed = DocFileOpenFailedMessage();
    const QByteArray fresh = readFile(fixture(u"new.kxd"_s));
    // The rows below cut these bytes at offsets 50 and 54, which are right only for a new document
    // of exactly 58 bytes.
    QVERIFY(fresh.size() == 58);

    QTest::newRow("empty file") << QByteArray() << format;
    QTest::newRow("version cut short") << QByteArray("\x05\x00", 2) << format;
    QTest::newRow("truncated player") << readFile(fixture(u"truncated.kxd"_s)) << format;
    QTest::newRow("version 6") << readFile(fixture(u"v6.kxd"_s)) << u"Ошибка загрузки файла: версия файла 6, текущая версия 5!"_s;
    QTest::newRow("version 2^31-1") << i32(INT_MAX) << DocFileVersionMessage(INT_MAX);
    // 20 bytes that claim 2^31-1 players.
    QTest::newRow("hostile player count") << i32(1) + QByteArray(6, '\0') + i32(INT_MAX) + QByteArray(6, '\0')
                                          << format;
    // Three players are announced and just four bytes follow, so the count has to be checked
    // against what can be read.
    QTest::newRow("player count beyond the data") << fresh.left(54).replace(50, 4, i32(3)) + i32(0) << format;
    // 9000 is still an allowed number of presets, so the complaint here is about the missing data
    // and not about the count.
    QTest::newRow("preset count beyond the data") << fresh.left(54) + i32(9000) << format;
    // One preset with empty texts is a text byte and six numbers, twice: 2 * (1 + 24) = 50 bytes.
    // The row with 10,001 of them is complete, so it can only fail because of the count itself.
    const QByteArray emptyPreset = (QByteArray(1, '\0') + QByteArray(6 * 4, '\0')).repeated(2);
    QTest::newRow("10,001 presets") << fresh.left(54) + i32(10'001) + emptyPreset.repeated(10'001)
                                    << TooManyPresetsMessage();
    // No preset data follows at all, yet the message is about the count: the limit is checked
    // before any preset is read.
    QTest::newRow("preset count 2^31-1") << fresh.left(54) + i32(INT_MAX) << TooManyPresetsMessage();
    // A version-2 file with one player whose ten texts are empty. The chart size follows the
    // rating and the 8-byte combat rating; it claims nearly 2^31 bytes where 30 are left.
    QTest::newRow("chart size beyond the data")
        << i32(2) + QByteArray(8, '\0') + sixInvalid() + i32(0) + i32(1) + QByteArray(10, '\0') + i32(0)
               + QByteArray(8, '\0') + i32(0x7FFFFFF0) + QByteArray(30, '\0')
        << format;
    // The text starts at offset 18 and its prefix ends at 21, so the cut at 30 leaves 9 of the
    // 4096 bytes claimed.
    QTest::newRow("text beyond the file, 2-byte length") << v5WithUpdateUrl(QByteArray("\xFF") + u16(0x1000)).left(30)
                                                         << format;
    // 0xFFFFFFFE is the largest length that fits the four-byte form, because 0xFFFFFFFF announces
    // eight bytes.
    QTest::newRow("text beyond the file, 4-byte length")
        << i32(5) + QByteArray("\xFF") + u16(0xFFFF) + u32(0xFFFFFFFE) + QByteArray(100, 'x') << format;
    // A length that no 32-bit signed number can hold gives the other message, the general one for
    // a failed open. The value here, 2^31, is the first beyond the limit.
    QTest::newRow("text length above 2^31-1")
        << i32(5) + QByteArray("\xFF") + u16(0xFFFF) + u32(0xFFFFFFFF) + u64(0x80000000ULL) + QByteArray(100, 'x')
        << failed;
    QTest::newRow("text length 2^64-1")
        << i32(5) + QByteArray("\xFF") + u16(0xFFFF) + u32(0xFFFFFFFF) + u64(~0ULL) + QByteArray(100, 'x') << failed;
    // The character count is just within the limit, but at two bytes each it stands for 4294967294
    // bytes, more than 32-bit signed arithmetic can hold. It must end as missing data.
    QTest::newRow("Unicode text of 2^31-1 characters")
        << i32(5) + QByteArray("\xFF") + u16(0xFFFE) + QByteArray("\xFF") + u16(0xFFFF) + u32(0xFFFFFFFF)
               + u64(0x7FFFFFFF) + QByteArray(100, 'x')
        << format;
    // Two characters need four bytes and three are there, so the second is cut in half.
    QTest::newRow("Unicode text cut in a character")
        << i32(5) + QByteArray("\xFF") + u16(0xFFFE) + QByteArray("\x02") + QByteArray("a\0b", 3) << format;
    // The map time starts at offset 21, after the three texts behind the member lists; a cut at 30
    // leaves 9 of its 24 bytes.
    QTest::newRow("date-time cut short") << fresh.left(30) << format;

    // The fixed seed gives the same bytes in each run, so a failing row can be repeated.
    QRandomGenerator random(20240601);
    for (int i = 0; i < 8; ++i) {
        QByteArray noise(int(random.bounded(1, 400)), Qt::Uninitialized);
        for (char &c : noise)
            c = char(random.bounded(256));
        // The first four bytes are overwritten with a version from 0 to 5. With a random number
        // there, nearly any row would stop at the version check and never reach the parser behind
        // it. Noise shorter than four bytes gets only as much of the version as fits, and its
        // length stays the same.
        noise.replace(0, qMin<qsizetype>(4, noise.size()), i32(int(random.bounded(6))).left(noise.size()));
        QTest::addRow("random bytes %d", i) << noise << QString();
    }
}

void TestDocFile::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    // A document with something in every part, opened from a file and changed since.
    QTemporaryDir dir;
    CKestrixDoc doc;
    QVERIFY(doc.m_map.ImportCsvBytes(ToAnsi(u"7;Игрок;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9\n"_s)));
    doc.m_map.m_vecPresets.push_back(CQVMFilter());
    doc.m_strGroupMembers[4] = u"{Игрок}"_s;
    doc.m_strChartUrl = u"chart"_s;
    doc.m_strUpdateUrl = u"update"_s;
    doc.SetPathName(dir.filePath(u"before.kxd"_s));
    doc.SetModifiedFlag(true);
    // Taken after the path and the flag are set, since both belong to what a failed read must
    // preserve.
    const Snapshot before(doc);

    QString got;
    QVERIFY(!DeserializeDocument(doc, bytes, &got));
    const QStringList known{DocFileFormatMessage(), DocFileOpenFailedMessage()};
    // Random bytes may fail at different points, so for them it is enough that the message is one
    // of the known kinds.
    if (message.isEmpty())
        QVERIFY2(known.contains(got) || got.startsWith(u"Ошибка загрузки файла"_s), qPrintable(got));
    else
        QCOMPARE(got, message);
    QVERIFY(Snapshot(doc) == before);

    // Opening the same bytes from a file fails the same way.
    const QString path = dir.filePath(u"bad.kxd"_s);
    QVERIFY(writeFile(path, bytes));
    QString fromFile;
    // The path of the bad file must not stick to the document either; the snapshot still expects
    // before.kxd.
    QVERIFY(!OpenDocumentFile(doc, path, &fromFile));
    QCOMPARE(fromFile, got);
    QVERIFY(Snapshot(doc) == before);
}

// A player's record of a version-5 file; texts marked with '~' go in the
// Unicode form, the others in code-page bytes.
static QByteArray playerRecord(const QStringList &texts, qint32 rating)
{
    // The ten texts are the name, the alliance and four pairs of address and info. A one-byte
    // length is written for both forms, so a text must stay below 255 characters, and a code-page
    // text can't itself begin with '~'. The rating, a combat rating of 0, an empty chart and an
    // invalid chart time end the record.
    QByteArray out;
    for (const QString &t : texts) {
        if (t.startsWith(u'~')) {
            const QString s = t.mid(1);
            out += QByteArray("\xFF") + u16(0xFFFE) + QByteArray(1, char(s.size())) + utf16le(s);
        } else {
            out += QByteArray(1, char(t.size())) + ToAnsi(t);
        }
    }
    return out + i32(rating) + u64(0) + i32(0) + sixInvalid();
}

void TestDocFile::playerTextsInBothForms_data()
{
    QTest::addColumn<QStringList>("alliances"); // of players 1, 2, 3
    QTest::addColumn<QStringList>("infos");     // of their first cells
    QTest::addColumn<int>("allianceCount");

    QTest::newRow("code page, then Unicode")
        << QStringList{u"Союз"_s, u"~Союз"_s, u"Союз"_s} << QStringList{u"12"_s, u"~12"_s, u"12"_s} << 1;
    QTest::newRow("Unicode first") << QStringList{u"~Союз"_s, u"Союз"_s, u"Союз"_s}
                                   << QStringList{u"~7"_s, u"7"_s, u"~7"_s} << 1;
    // Ü and Ö are different texts in the file, but both narrow to "?", so with the plain "?" they
    // are one alliance.
    QTest::newRow("narrowed to the same bytes")
        << QStringList{u"~Ü"_s, u"?"_s, u"~Ö"_s} << QStringList{u"~Ü"_s, u"?"_s, u"x"_s} << 1;
    // An empty alliance counts as an entry too: the two empty forms share one, and "a" is the
    // second.
    QTest::newRow("empty and not") << QStringList{u""_s, u"~"_s, u"a"_s} << QStringList{u""_s, u"~"_s, u"a"_s}
                                   << 2;
}

void TestDocFile::playerTextsInBothForms()
{
    QFETCH(QStringList, alliances);
    QFETCH(QStringList, infos);
    QFETCH(int, allianceCount);

    // Whatever the form, equal texts are one alliance and one info.
    QByteArray bytes = readFile(fixture(u"new.kxd"_s)).left(50) + i32(3);
    for (int i = 0; i < 3; ++i)
        bytes += playerRecord({u"P%1"_s.arg(i), alliances[i], u"1.2.3"_s, infos[i], u""_s, u""_s, u""_s, u""_s,
                               u""_s, u""_s},
                              i + 1);
    bytes += i32(0);
    CKestrixDoc doc;
    QString message;
    QVERIFY2(DeserializeDocument(doc, bytes, &message), qPrintable(message));
    const PlayerTable &users = doc.m_map.m_vecUsers;
    QCOMPARE(users.size(), size_t(3));
    QCOMPARE(int(doc.m_map.m_vecAlliances.size()), allianceCount);
    QCOMPARE(int(users.AllianceNames().size()), allianceCount);
    for (size_t i = 0; i < 3; ++i) {
        QString alliance = alliances[int(i)];
        QString info = infos[int(i)];
        // The expected text goes through the code page and back, as the reader does it for version
        // 5: "~Ü" becomes "?".
        for (QString *t : {&alliance, &info})
            if (t->startsWith(u'~'))
                *t = FromAnsi(ToAnsi(t->mid(1)));
        QCOMPARE(users[i].Alliance(), alliance);
        QCOMPARE(users[i].CellInfo(0), info);
        QCOMPARE(users[i].Rating(), qint32(i + 1));
        // Infos are stored once and shared by index, so equal indexes must mean equal texts and
        // different ones different texts, whichever form they had in the file.
        QCOMPARE(users.InfoIndex(i, 0) == users.InfoIndex(0, 0), info == users[0].CellInfo(0));
    }
    // Each player belongs to exactly one entry, so the member counts add up to the number of
    // players.
    qint32 members = 0;
    for (const CQVAlliance &a : doc.m_map.m_vecAlliances)
        members += a.m_nMembers;
    QCOMPARE(members, 3);
}

void TestDocFile::cellAddressesKeepTheirText()
{
    // Addresses are packed from their bytes where the numbers give them
    // back: every other form keeps its text, in either form of the file.
    const QStringList addresses{u"1.5.2"_s,   u"15.524287.255"_s, u"0.0.0"_s,  u"01.2.3"_s,  u"16.1.1"_s,
                                u"1.524288.1"_s, u"2.1.256"_s,   u"1.2.3.4"_s, u"3.7"_s,     u"3.7.1."_s,
                                u" 3.7.1"_s,  u"-1.2.3"_s,       u"1.2.3x"_s,  u"x"_s,       u"4.0.0"_s,
                                u"123456789012.1.1"_s, u"1234567890123.1.1"_s, u"Ж.1.1"_s};
    QByteArray bytes = readFile(fixture(u"new.kxd"_s)).left(50) + i32(qint32(addresses.size()));
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString &a = addresses[i];
        // The same address goes into the first cell in code-page bytes and into the second in the
        // Unicode form.
        bytes += playerRecord({u"P%1"_s.arg(i), u""_s, a, u""_s, u"~"_s + a, u""_s, u""_s, u""_s, u""_s, u""_s},
                              qint32(i));
    }
    bytes += i32(0);
    CKestrixDoc doc;
    QString message;
    QVERIFY2(DeserializeDocument(doc, bytes, &message), qPrintable(message));
    const PlayerTable &users = doc.m_map.m_vecUsers;
    QCOMPARE(users.size(), size_t(addresses.size()));
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const CQVUser u = users[size_t(i)];
        QCOMPARE(u.Cell(0), addresses[i]);
        QCOMPARE(u.Cell(1), addresses[i]);
        const CellLocation read = u.CellNumbers(0);
        const CellLocation truth = ReadCellNumbers(addresses[i]);
        QCOMPARE(QList<int>({read.land, read.complex, read.cell}), QList<int>({truth.land, truth.complex, truth.cell}));
        // PackTableCell returns 0 for an address it can't pack. The expectation comes from that
        // function and not from a list, so the reader's own packing must agree with it for both
        // forms.
        const bool packed = PackTableCell(addresses[i]) != 0;
        QCOMPARE(PlayerTable::IsPacked(users.CellCodeAt(size_t(i), 0)), packed);
        QCOMPARE(PlayerTable::IsPacked(users.CellCodeAt(size_t(i), 1)), packed);
    }
}

void TestDocFile::manyShortTextsRoundTrip()
{
    // More distinct short infos and alliances than any small lookup holds,
    // each met again later, from memory and from a file read in small blocks.
    QByteArray csv;
    for (int i = 0; i < 4000; ++i) {
        // 7919 has no factor in common with 1500, so k runs through all 1500 values before it
        // repeats, and 4000 players meet each value two or three times. For i = 1, k is 419, the
        // second info is 947 in base 36, "qb", and the alliance is [A419].
        const int k = (i * 7919) % 1500;
        csv += u"%1;N%1;%2,%3;1.%1.1,2.%1.2;[A%4];1;%5;1.5\n"_s
                   .arg(i)
                   .arg(k)
                   .arg(QString::number(k * 13 % 1500, 36))
                   .arg(k % 700)
                   .arg(i * 3)
                   .toLatin1();
    }
    CKestrixDoc doc;
    QVERIFY(doc.m_map.ImportCsvBytes(csv));
    const QByteArray bytes = SerializeDocument(doc);
    CKestrixDoc back;
    checkReadsBack(doc, bytes, back);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(back.m_map.m_vecUsers.InfoTexts().size(), doc.m_map.m_vecUsers.InfoTexts().size());
    // The names are numbered by k % 700, so however many players there are, exactly 700 alliances
    // must remain after reading.
    QCOMPARE(back.m_map.m_vecUsers.AllianceNames().size(), size_t(700));

    QTemporaryDir dir;
    const QString path = dir.filePath(u"short.kxd"_s);
    QVERIFY(writeFile(path, bytes));
    CKestrixDoc fromFile;
    QString message;
    // Blocks of 1000 bytes are far smaller than the file, so texts and records are split at many
    // different places.
    QVERIFY2(OpenDocumentFile(fromFile, path, &message, 1000), qPrintable(message));
    QCOMPARE(SerializeDocument(fromFile), bytes);
    QCOMPARE(tables(fromFile.m_map), tables(doc.m_map));
}

void TestDocFile::generatedMapRoundTrip()
{
    CKestrixDoc doc;
    QVERIFY(doc.m_map.ImportCsvBytes(GenerateMapCsv(3000, 7)));
    QCOMPARE(doc.m_map.m_vecUsers.size(), size_t(3000));
    // This chart is longer than 65534 bytes and carries a leap day. The next player gets the
    // opposite, no chart and an invalid time, which must not come back as day 0.
    doc.m_map.m_vecUsers.SetChart(5, QByteArray(70000, 'p'), OleDateTime::FromFields(2020, 2, 29, 23, 59, 59));
    doc.m_map.m_vecUsers.SetChart(6, QByteArray(), OleDateTime::Invalid_());
    const QByteArray bytes = SerializeDocument(doc);

    CKestrixDoc back;
    checkReadsBack(doc, bytes, back);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(back.m_map.m_vecUsers[5].Chart().size(), 70000);
    QVERIFY(!back.m_map.m_vecUsers[6].ChartTime().IsValid());
}

void TestDocFile::bigDocumentReadInPieces()
{
    // Big enough to be read by several threads: the shares join in file
    // order, and a file cut short anywhere fails as a small one does.
    CKestrixDoc doc;
    QVERIFY(doc.m_map.ImportCsvBytes(GenerateMapCsv(60000, 3)));
    // One chart lies in the middle and one at the last player, so records moved to a wrong row
    // would be noticed.
    doc.m_map.m_vecUsers.SetChart(30000, QByteArray(5000, 'c'), OleDateTime::FromFields(2021, 1, 2, 3, 4, 5));
    doc.m_map.m_vecUsers.SetChart(59999, QByteArray(3, 'd'), OleDateTime::FromFields(2021, 1, 2, 3, 4, 6));
    doc.m_map.m_vecPresets.push_back(CQVMFilter());
    const QByteArray bytes = SerializeDocument(doc);
    // More than 3 MiB, so even the block of 5 << 19 bytes (2.5 MiB) used further down can't hold
    // the document whole.
    QVERIFY(bytes.size() > (3 << 20));

    CKestrixDoc back;
    checkReadsBack(doc, bytes, back);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(back.m_map.m_vecUsers[30000].Chart().size(), 5000);

    // A document of one player stays as it was when a read fails.
    const QByteArray onePlayer = "1;A;;1.1.1;[X];;1;1\n";
    // A failed check in here leaves only the lambda; the test is marked as failed and the
    // remaining cuts still run.
    auto failsAndKeeps = [&](const std::function<bool(CKestrixDoc &, QString *)> &read, const QString &expected) {
        CKestrixDoc kept;
        QVERIFY(kept.m_map.ImportCsvBytes(onePlayer));
        QString why;
        QVERIFY(!read(kept, &why));
        QCOMPARE(why, expected);
        QCOMPARE(kept.m_map.m_vecUsers.size(), size_t(1));
    };
    CKestrixDoc small;
    QVERIFY(small.m_map.ImportCsvBytes(onePlayer));
    const QByteArray smallBytes = SerializeDocument(small);
    QString cutMessage;
    // The last four bytes are the preset count, so a cut of ten goes six bytes into the player's
    // chart time. The message of this small file is what the cuts of the big one are measured
    // against.
    QVERIFY(!DeserializeDocument(back, smallBytes.left(smallBytes.size() - 10), &cutMessage));
    // The first cut falls in the preset at the very end, the others among the players, down to one
    // right after the first few.
    for (const qsizetype cut : {bytes.size() - 1, bytes.size() * 3 / 4, bytes.size() / 3, qsizetype(200)})
        failsAndKeeps([&](CKestrixDoc &d, QString *why) { return DeserializeDocument(d, bytes.left(cut), why); },
                      cutMessage);

    // From a file, a block at a time: records that go on into the next
    // block, and one (the big chart's) longer than a block, read the same;
    // a file cut short fails the same way.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.kxd"_s);
    for (const qsizetype block : {kDocumentBlockBytes, qsizetype(5 << 19), qsizetype(1000)}) {
        QVERIFY(writeFile(path, bytes));
        CKestrixDoc fromFile;
        QString message;
        QVERIFY2(OpenDocumentFile(fromFile, path, &message, block), qPrintable(message));
        QCOMPARE(SerializeDocument(fromFile), bytes);
        for (const qsizetype cut : {bytes.size() - 1, bytes.size() / 3}) {
            QVERIFY(writeFile(path, bytes.left(cut)));
            failsAndKeeps([&](CKestrixDoc &d, QString *why) { return OpenDocumentFile(d, path, why, block); },
                          cutMessage);
        }
    }
}

// A pipe is read a block at a time like a file, and holds one document:
// bytes after it are no document.
void TestDocFile::documentFromAPipe()
{
#if defined(__unix__)
    CKestrixDoc doc;
    QVERIFY(doc.m_map.ImportCsvBytes(GenerateMapCsv(20000, 4)));
    doc.m_map.m_vecPresets.push_back(CQVMFilter());
    const QByteArray bytes = SerializeDocument(doc);
    QTemporaryDir dir;
    const QString pipe = dir.filePath(u"doc.pipe"_s);
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN); // the reader may stop before the writer is done
    auto open = [&](const QByteArray &sent, qsizetype block, CKestrixDoc &into, QString *why) {
        // Opening a pipe waits until the other end is opened as well, so writer and reader can't
        // share a thread. The join before the return matters too: the thread uses the local
        // variables by reference.
        std::thread writer([&] {
            QFile f(pipe);
            if (f.open(QIODevice::WriteOnly))
                f.write(sent);
        });
        const bool read = OpenDocumentFile(into, pipe, why, block);
        writer.join();
        return read;
    };
    for (const qsizetype block : {kDocumentBlockBytes, qsizetype(1000)}) {
        CKestrixDoc back;
        QString message;
        QVERIFY2(open(bytes, block, back, &message), qPrintable(message));
        QCOMPARE(SerializeDocument(back), bytes);
        // One byte more is the smallest excess; 3 MiB is more than the reader takes in at once
        // with small blocks, so the writer may still be busy when the reader gives up.
        for (const QByteArray &after : {QByteArray(1, '\0'), QByteArray(3 << 20, '\0')}) {
            QVERIFY(!open(bytes + after, block, back, &message));
            QCOMPARE(message, DocFileFormatMessage());
            QCOMPARE(SerializeDocument(back), bytes); // kept
        }
    }
#else
    QSKIP("no pipes here");
#endif
}

void TestDocFile::saveFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.kxd"_s);
    QVERIFY(writeFile(path, QByteArray(1000, 'o'))); // an older, longer file is replaced whole
    CKestrixDoc doc;
    QVERIFY(doc.m_map.ImportCsvBytes("1;A;;1.1.1;[X];;1;1\n"));
    // Set by hand so that the check after saving proves that a successful save clears the flag and
    // takes over the path.
    doc.SetModifiedFlag(true);
    QString message;
    QVERIFY2(SaveDocumentFile(doc, path, &message), qPrintable(message));
    QCOMPARE(doc.GetPathName(), path);
    QVERIFY(!doc.IsModified());
    QCOMPARE(readFile(path), SerializeDocument(doc));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"doc.kxd"_s}); // no temporary left
}

void TestDocFile::failedSaveKeepsEverything()
{
    QTemporaryDir dir;
    CKestrixDoc doc;
    doc.SetPathName(dir.filePath(u"mine.kxd"_s));
    doc.SetModifiedFlag(true);
    QString message;
    // A folder stands where the file would go, and a folder that does not exist.
    QVERIFY(QDir(dir.path()).mkdir(u"taken.kxd"_s));
    // In both cases the message must name the target that failed, while the document keeps its own
    // path and its modified flag, so that the changes still count as unsaved.
    for (const QString &target : {dir.filePath(u"taken.kxd"_s), dir.filePath(u"missing/doc.kxd"_s)}) {
        message.clear();
        QVERIFY(!SaveDocumentFile(doc, target, &message));
        QVERIFY(message.contains(target));
        QCOMPARE(doc.GetPathName(), dir.filePath(u"mine.kxd"_s));
        QVERIFY(doc.IsModified());
    }
    // A save that put its file in place by first removing what stood there would have destroyed
    // the folder.
    QVERIFY(QFileInfo(dir.filePath(u"taken.kxd"_s)).isDir());
}

void TestDocFile::openMissingFile()
{
    // The path stays empty after the failure, so a later save can't aim at a file that was never
    // opened.
    CKestrixDoc doc;
    doc.m_strProxy = u"kept"_s;
    QString message;
    QVERIFY(!OpenDocumentFile(doc, u"/nonexistent/kestrix/doc.kxd"_s, &message));
    QVERIFY(message.contains(u"/nonexistent/kestrix/doc.kxd"_s));
    QCOMPARE(doc.m_strProxy, u"kept"_s);
    QVERIFY(doc.GetPathName().isEmpty());
}

// Runs on a QCoreApplication, so no display is needed. The two methods defined below it belong to
// the class all the same, because the slots are declared above.
QTEST_GUILESS_MAIN(TestDocFile)
void TestDocFile::readsFollowProgressAndStop_data()
{
    QTest::addColumn<bool>("document");
    QTest::newRow("map export") << false;
    QTest::newRow("document") << true;
}

void TestDocFile::readsFollowProgressAndStop()
{
    // What a window's worker reads with: the bytes read so far, and a stop
    // that leaves the target as it was.
    QFETCH(bool, document);
    QTemporaryDir dir;
    const QByteArray csv = GenerateMapCsv(60000, 5);
    QString path = dir.filePath(u"map.csv"_s);
    QByteArray bytes = csv;
    if (document) {
        CKestrixDoc source;
        QVERIFY(source.m_map.ImportCsvBytes(csv));
        bytes = SerializeDocument(source);
        path = dir.filePath(u"map.kxd"_s);
    }
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    // Both kinds of file go through the same checks below. The document is read in blocks of 65536
    // bytes, small enough to give many steps of progress.
    auto read = [&](CKestrixDoc &doc, QString *why, LoadProgress *progress) {
        return document ? OpenDocumentFile(doc, path, why, 64 << 10, progress)
                        : doc.LoadMapFromCsvFile(path, why, progress);
    };

    LoadProgress followed;
    CKestrixDoc whole;
    QString why;
    QVERIFY2(read(whole, &why, &followed), qPrintable(why));
    QCOMPARE(whole.m_map.m_vecUsers.size(), size_t(60000));
    QCOMPARE(followed.bytesTotal.load(), qint64(bytes.size()));
    // The players are nearly all of a document; the presets after them are not counted.
    QVERIFY2(followed.bytesDone > bytes.size() * 9 / 10, qPrintable(QString::number(followed.bytesDone)));
    QVERIFY(followed.bytesDone <= bytes.size());

    LoadProgress stopped;
    // Cancelled before the read starts, so the result doesn't depend on how fast the machine is.
    stopped.cancel = true;
    CKestrixDoc kept;
    QVERIFY(kept.m_map.ImportCsvBytes("1;A;;1.1.1;[X];;1;1\n"));
    // Importing may have set the flag, so it is cleared here; otherwise the check after the
    // stopped read would prove nothing.
    kept.SetModifiedFlag(false);
    QVERIFY(!read(kept, &why, &stopped));
    QCOMPARE(why, LoadCancelledText());
    QCOMPARE(kept.m_map.m_vecUsers.size(), size_t(1));
    QVERIFY(!kept.IsModified());
    QVERIFY(kept.GetPathName().isEmpty());
    // Stopped at its first check, long before the end.
    QVERIFY2(stopped.bytesDone < bytes.size() / 2, qPrintable(QString::number(stopped.bytesDone)));
}

#include "test_docfile.moc"
