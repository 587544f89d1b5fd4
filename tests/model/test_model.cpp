#include "model/ansi.h"
#include "model/map.h"
#include "model/textutil.h"

#include <QTest>

class TestModel : public QObject
{
    Q_OBJECT
private slots:
    void csvLineOfTheExport();
    void codePageRoundTrip();
    void groupedNumbers_data();
    void groupedNumbers();
};

void TestModel::csvLineOfTheExport()
{
    QByteArray line = ToAnsi(u"7;Игрок;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9\n"_qs);
    for (const QByteArray &bytes : {line, QByteArray(line).replace("\n", "\r\n")}) {
        CQVMap map;
        QVERIFY(map.ImportCsvBytes(bytes));
        QCOMPARE(map.m_vecUsers.size(), size_t(1));
        const CQVUser &u = map.m_vecUsers[0];
        QCOMPARE(u.m_strName, u"Игрок"_qs);
        QCOMPARE(u.m_strAlliance, u"Союз"_qs);
        QCOMPARE(u.GetRatingText(), u"12'345"_qs);
        QCOMPARE(u.GetCombatRatingText(), u"678.9000"_qs);
        QCOMPARE(u.GetCellsText(), u"1.5.2, 3.1.1"_qs);
        QCOMPARE(map.m_vecAlliances.size(), size_t(1));
        QCOMPARE(map.m_vecAlliances[0].m_nMembers, 1);
        QCOMPARE(map.m_nMaxComplex[0], 5);
        QCOMPARE(map.m_nMaxComplex[2], 1);
        CQVHouse h;
        QVERIFY(map.FindHouse(0, 5, 2, h));
        QCOMPARE(h.m_strInfo, u"a"_qs);
        QVERIFY(map.FindHouse(2, 1, 1, h));
        QCOMPARE(h.m_strInfo, u"b"_qs);
    }
}

void TestModel::codePageRoundTrip()
{
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    QString text = FromAnsi(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(text.at(0x98).unicode(), char16_t(0x0098));
    QCOMPARE(text.at(0xB9).unicode(), char16_t(0x2116));
    QCOMPARE(ToAnsi(text), all);
    QCOMPARE(ToAnsi(u"a\u00e9b"_qs), QByteArray("a?b"));
}

void TestModel::groupedNumbers_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << u"0"_qs;
    QTest::newRow("999") << 999 << u"999"_qs;
    QTest::newRow("1000") << 1000 << u"1'000"_qs;
    QTest::newRow("1234567") << 1234567 << u"1'234'567"_qs;
    QTest::newRow("-1234") << -1234 << u"-1'234"_qs;
    QTest::newRow("-123") << -123 << u"-123"_qs;
    QTest::newRow("min") << int(-2147483647 - 1) << u"-2'147'483'648"_qs;
}

void TestModel::groupedNumbers()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(GroupedNumberText(value), text);
}

QTEST_GUILESS_MAIN(TestModel)
#include "test_model.moc"
