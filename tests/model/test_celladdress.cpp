/*
 * Checks addresses of the form land.complex.cell in both directions: numbers to text, lenient and
 * strict reading of text, and two packed integer layouts. Qt Test runs a slot once per row that
 * its _data partner adds, and the slot fetches the columns by name. The strict and packed checks
 * turn accepted input back into text and compare it with the original, so an accepted row also
 * proves that nothing of its spelling was lost.
 */
#include "model/celladdress.h"

#include <QTest>

#include <cstdint>

using namespace Qt::StringLiterals;

class TestCellAddress : public QObject
{
    Q_OBJECT
private slots:
    void text();
    void buffer();
    void readNumbers_data();
    void readNumbers();
    void plain_data();
    void plain();
    void tableLayout_data();
    void tableLayout();
    void snapshotLayout_data();
    void snapshotLayout();
};

void TestCellAddress::text()
{
    QCOMPARE(CellAddressText(3, 1024, 5), u"3.1024.5"_s);
    QCOMPARE(CellAddressText(0, 0, 0), u"0.0.0"_s);
    QCOMPARE(CellAddressText(-1, 2, -3), u"-1.2.-3"_s);
    QCOMPARE(CellAddressText(1, qint64(1) << 40, 2), u"1.1099511627776.2"_s);
    // INT64_MIN has no positive counterpart in qint64, so printing it by negating first would
    // overflow.
    QCOMPARE(CellAddressText(INT64_MIN, INT64_MAX, 0), u"-9223372036854775808.9223372036854775807.0"_s);
}

void TestCellAddress::buffer()
{
    // One buffer serves all four numbers; toString() takes the text out before the next Format
    // call writes over it.
    AddressBuffer b;
    for (qint64 n : {qint64(0), qint64(7), qint64(-42), qint64(123456789012)})
        QCOMPARE(b.Format(n, n, n).toString(), CellAddressText(n, n, n));
}

void TestCellAddress::readNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("land");
    QTest::addColumn<int>("complex");
    QTest::addColumn<int>("cell");
    QTest::newRow("plain") << u"3.1024.5"_s << 3 << 1024 << 5;
    QTest::newRow("empty") << QString() << 0 << 0 << 0;
    QTest::newRow("one part") << u"7"_s << 7 << 0 << 0;
    QTest::newRow("two parts") << u"7.8"_s << 7 << 8 << 0;
    // Parts after the third are ignored here, while the strict reader below refuses the whole
    // text.
    QTest::newRow("four parts") << u"1.2.3.4"_s << 1 << 2 << 3;
    QTest::newRow("spaces and signs") << u" 1.-2.+3"_s << 1 << -2 << 3;
    QTest::newRow("trailing text") << u"1x.2y.3z"_s << 1 << 2 << 3;
    QTest::newRow("leading zeros") << u"01.002.03"_s << 1 << 2 << 3;
    QTest::newRow("no numbers") << u"a.b.c"_s << 0 << 0 << 0;
    // An empty part counts as 0 and keeps its place, so the 5 still lands in cell.
    QTest::newRow("empty parts") << u"..5"_s << 0 << 0 << 5;
}

void TestCellAddress::readNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, land);
    QFETCH(int, complex);
    QFETCH(int, cell);
    const CellLocation a = ReadCellNumbers(text);
    QCOMPARE(a.land, land);
    QCOMPARE(a.complex, complex);
    QCOMPARE(a.cell, cell);
}

void TestCellAddress::plain_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << u"3.1024.5"_s << true;
    QTest::newRow("zeros") << u"0.0.0"_s << true;
    // The limit is on digits: 999999999999 has twelve and passes, 1000000000000 has thirteen and
    // is refused.
    QTest::newRow("twelve digits") << u"1.999999999999.1"_s << true;
    QTest::newRow("thirteen digits") << u"1.1000000000000.1"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("two parts") << u"1.2"_s << false;
    QTest::newRow("four parts") << u"1.2.3.4"_s << false;
    QTest::newRow("empty part") << u"1..3"_s << false;
    QTest::newRow("trailing dot") << u"1.2.3."_s << false;
    // Accepting this would lose the zero, since the numbers print back as 1.2.3.
    QTest::newRow("leading zero") << u"1.02.3"_s << false;
    QTest::newRow("sign") << u"1.+2.3"_s << false;
    QTest::newRow("minus") << u"-1.2.3"_s << false;
    QTest::newRow("space") << u"1.2.3 "_s << false;
    QTest::newRow("letter") << u"1.2a.3"_s << false;
    QTest::newRow("two addresses") << u"1.2.3, 4.5.6"_s << false;
}

void TestCellAddress::plain()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto plain = ParsePlainCellAddress(text);
    QCOMPARE(plain.has_value(), valid);
    if (plain)
        QCOMPARE(CellAddressText(plain->land, plain->complex, plain->cell), text);
}

void TestCellAddress::tableLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("packs");
    QTest::newRow("plain") << u"3.1024.5"_s << true;
    // Each part is at its bound: 15 fills 4 bits, 524287 fills 19 and 255 fills 8, together 31
    // bits of the quint32.
    QTest::newRow("largest") << u"15.524287.255"_s << true;
    QTest::newRow("land too big") << u"16.1.1"_s << false;
    QTest::newRow("complex too big") << u"1.524288.1"_s << false;
    QTest::newRow("cell too big") << u"1.1.256"_s << false;
    // A code of 0 means "not packed", so an address of three zeros cannot have a code of its own.
    QTest::newRow("zeros stay text") << u"0.0.0"_s << false;
    QTest::newRow("not plain") << u"1.02.3"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestCellAddress::tableLayout()
{
    QFETCH(QString, text);
    QFETCH(bool, packs);
    const quint32 code = PackTableCell(text);
    QCOMPARE(code != 0, packs);
    if (packs) {
        const CellLocation a = UnpackTableCell(code);
        QCOMPARE(CellAddressText(a.land, a.complex, a.cell), text);
    }
}

void TestCellAddress::snapshotLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("packed"); // -1: not packed
    // 1024 << 6 is 65536, 3 << 3 is 24, and with cell 5 the packed value is 65565.
    QTest::newRow("plain") << u"3.1024.5"_s << ((qint64(1024) << 6) | (3 << 3) | 5);
    // Here 0 is a real packed value, which is why failure is an empty optional and not 0.
    QTest::newRow("zeros") << u"0.0.0"_s << qint64(0);
    QTest::newRow("largest") << u"7.999999999999.7"_s << ((qint64(999999999999) << 6) | (7 << 3) | 7);
    // Land and cell have three bits each, so 8 would spill into the neighbouring part.
    QTest::newRow("land too big") << u"8.1.1"_s << qint64(-1);
    QTest::newRow("cell too big") << u"1.1.8"_s << qint64(-1);
    QTest::newRow("not plain") << u"01.1.1"_s << qint64(-1);
    QTest::newRow("text") << u"somewhere"_s << qint64(-1);
}

void TestCellAddress::snapshotLayout()
{
    QFETCH(QString, text);
    QFETCH(qint64, packed);
    const std::optional<qint64> code = PackSnapshotCell(text);
    // No accepted row packs to a negative number, so -1 can stand for the empty optional.
    QCOMPARE(code.value_or(-1), packed);
    if (code)
        QCOMPARE(SnapshotCellText(*code), text);
}

QTEST_GUILESS_MAIN(TestCellAddress)
#include "test_celladdress.moc"
