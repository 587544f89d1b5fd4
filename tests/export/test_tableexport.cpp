// The table writers: numbers as a spreadsheet should see them, CSV and TSV
// texts byte for byte, and the workbook read back by a second reader.

#include "list/fixture.h"

#include "document/docfile.h"
#include "export/tableexport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Three players: a comma and quotes in names, grouped and decimal numbers.
const QString kSmallMap = u"1;Smith, J;;1.1.1;[ABC];;1000000;5000.25\n"
                          u"2;Say \"hi\";;1.1.2;[ABC];;-5;0.5\n"
                          u"3;007;;2.1.1;[];;12;1\n"_s;

// Ratings that need grouping, a wrapping alliance sum, combat ratings with
// trailing zeros, a point only, and one that shows as -0.0000.
const QString kNumbersMap = u"1;Ann;;1.1.1,1.1.2;[Big];;2000000000;1234567.5\n"
                            u"2;Bob;;1.1.3;[Big];;2000000000;100\n"
                            u"3;Cid;;1.2.1;[Low];;-1234567;99.99999\n"
                            u"4;Dan;;2.1.1;[Low];;1000;0.12341\n"
                            u"5;Eve;;1.3.6;[];;7;-0.00001\n"_s;

// One line of a CSV (RFC 4180 quoting) or a TSV table back into cells.
QStringList SplitLine(const QString &line, bool csv)
{
    // Splitting at tabs is enough, because the TSV writer turns tabs inside a cell into spaces, as
    // selectedRowsForClipboard checks.
    if (!csv)
        return line.split(u'\t');
    // Starting with one empty cell makes n separators give n + 1 cells, so an empty last cell is
    // not lost.
    QStringList cells{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // A doubled quote inside a quoted cell stands for one quote, and ++i skips its second
        // half. This test must come before the next one, which would toggle twice and drop the
        // quote. With "Say ""hi""" the first quote opens the cell, each pair adds one quote, and
        // the last one closes it, giving Say "hi".
        if (quoted && c == u'"' && i + 1 < line.size() && line[i + 1] == u'"')
            cells.last() += line[++i];
        else if (c == u'"')
            quoted = !quoted;
        else if (c == u',' && !quoted)
            cells.append(QString());
        else
            cells.last() += c;
    }
    return cells;
}

QStringList ReadBack(const QString &path)
{
    // A Python script reads the workbook, so an error in the writer cannot hide behind the same
    // error in a reader of our own. It prints one line for each cell, pane or column width.
    QProcess python;
    python.start(QStringLiteral(KX_PYTHON), {QStringLiteral(KX_READ_XLSX), path});
    // False covers a script that did not start as well as one that ran over 60 seconds. The empty
    // list returned then fails the caller's comparison, and the warning shows what Python said.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// A test builds its own Fixture from CSV text, which gives it a document (f.doc) and a list view
// on it (f.view). The writers take the view, so what is exported follows its mode, sorting and
// expanded state. A change to the document reaches the rows after RebuildList.
class TestTableExport : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the workbook format is enabled in this
    // process before a test writes one.
    void initTestCase() { EnableXlsxExport(); }
    void cellNumbers_data();
    void cellNumbers();
    void textFormats_data();
    void textFormats();
    void selectedRowsForClipboard();
    void manyRowsInOrder();
    void workbookReadBack();
    void plainNumbersReadBack_data();
    void plainNumbersReadBack();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void formatNames();
    void overlongAndControlTextsInAWorkbook();
    void formulaTextsGetAnApostrophe_data();
    void formulaTextsGetAnApostrophe();
    void underscoreCodesInAWorkbook();
};

// In the rows where number is false the last three columns are only fillers; cellNumbers returns
// before it looks at them.
void TestTableExport::cellNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("grouped");
    QTest::newRow("grouped") << u"1'000'000"_s << true << 1e6 << 0 << true;
    // The decimals are counted as written, trailing zeros included: 5000.2500 is the value 5000.25
    // with 4 decimals. The workbook needs the count to show the number as the window does.
    QTest::newRow("four decimals") << u"5000.2500"_s << true << 5000.25 << 4 << false;
    QTest::newRow("negative") << u"-5"_s << true << -5.0 << 0 << false;
    QTest::newRow("zero") << u"0"_s << true << 0.0 << 0 << false;
    QTest::newRow("zero point five") << u"0.5000"_s << true << 0.5 << 4 << false;
    // Reading this as 7 would lose two characters of a player's name. A single zero, alone or
    // before a point, is still a number, as the rows above show.
    QTest::newRow("leading zero is a name") << u"007"_s << false << 0.0 << 0 << false;
    QTest::newRow("cell address") << u"1.2.3"_s << false << 0.0 << 0 << false;
    QTest::newRow("complex") << u"1.2.x"_s << false << 0.0 << 0 << false;
    QTest::newRow("empty") << QString() << false << 0.0 << 0 << false;
    // A grouping mark needs digits after it, and so does the decimal point in the next row;
    // otherwise the whole text stays text.
    QTest::newRow("trailing apostrophe") << u"12'"_s << false << 0.0 << 0 << false;
    QTest::newRow("trailing point") << u"12."_s << false << 0.0 << 0 << false;
    QTest::newRow("name") << u"Bob"_s << false << 0.0 << 0 << false;
    QTest::newRow("minus only") << u"-"_s << false << 0.0 << 0 << false;
    // These are digits in Unicode, but only 0 to 9 count here, so a check by Unicode class would
    // be too wide.
    QTest::newRow("Arabic-Indic digits") << u"١٢"_s << false << 0.0 << 0 << false;
}

void TestTableExport::cellNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(bool, grouped);
    const std::optional<CellNumber> parsed = ParseCellNumber(text);
    QCOMPARE(parsed.has_value(), number);
    if (!parsed)
        return;
    QCOMPARE(parsed->value, value);
    QCOMPARE(parsed->decimals, decimals);
    QCOMPARE(parsed->grouped, grouped);
}

void TestTableExport::textFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("tsv") << int(TableFormat::Tsv)
                         << QByteArray("\xE2\x84\x96\t\xD0\xA0\xD0\xB5\xD0\xB9\xD1\x82\xD0\xB8\xD0\xBD\xD0\xB3\n");
    // The expected bytes are the UTF-8 byte-order mark, which the CSV file begins with.
    QTest::newRow("csv") << int(TableFormat::Csv) << QByteArray("\xEF\xBB\xBF");
}

void TestTableExport::textFormats()
{
    QFETCH(int, format);
    QFETCH(QByteArray, bytes);
    Fixture f(kSmallMap);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(WriteTextTable(f.view, TableFormat(format), buffer));
    const QString text = QString::fromUtf8(buffer.data());
    // The first column is the place in the list, not the number from the map: 007 is player 3
    // there but stands second, as its rating 12 lies between 1000000 and -5. Quotes need no escape
    // in TSV.
    if (TableFormat(format) == TableFormat::Tsv) {
        QCOMPARE(text, u"number\tname\tcells\talliance\trating\tcombat\n"
                       u"1\tSmith, J\t1.1.1\tABC\t1000000\t5000.25\n"
                       u"2\t007\t2.1.1\t\t12\t1\n"
                       u"3\tSay \"hi\"\t1.1.2\tABC\t-5\t0.5\n"_s);
    } else {
        // The mark is looked for in the raw bytes, because fromUtf8 drops it and the text compared
        // below starts with the titles.
        QVERIFY(buffer.data().startsWith(bytes)); // the byte-order mark
        QCOMPARE(text, u"number,name,cells,alliance,rating,combat\r\n"
                              u"1,\"Smith, J\",1.1.1,ABC,1000000,5000.25\r\n"
                              u"2,007,2.1.1,,12,1\r\n"
                              u"3,\"Say \"\"hi\"\"\",1.1.2,ABC,-5,0.5\r\n"_s);
    }
}

void TestTableExport::manyRowsInOrder()
{
    // Enough rows to be written in chunks side by side: every row once, in
    // the list's order, as the same row written alone gives it.
    QString csv;
    // Each seventh name holds a comma and quotes, so quoted and plain cells mix. The factor 7919
    // scatters the ratings (0, 919, 838 and so on), so the list's order differs from the order of
    // the CSV. With 1000 possible ratings for 32773 players there are many ties, whose order must
    // hold too.
    for (int i = 0; i < 2 * 16384 + 5; ++i)
        csv += u"%1;%2;;1.%1.1;[A%3];;%4;%1.5\n"_s.arg(i).arg(i % 7 ? u"P%1"_s.arg(i) : u"Q, \"%1\""_s.arg(i))
                   .arg(i % 13).arg((i * 7919) % 1000);
    Fixture f(csv);
    QCOMPARE(f.view.RowCount(), 2 * 16384 + 5);
    for (const TableFormat format : {TableFormat::Tsv, TableFormat::Csv}) {
        QBuffer all;
        all.open(QIODevice::WriteOnly);
        QVERIFY(WriteTextTable(f.view, format, all));
        QByteArray expected;
        for (int r = 0; r < f.view.RowCount(); ++r) {
            QBuffer one;
            one.open(QIODevice::WriteOnly);
            // A selection of one row still writes the title line, so that line has to be cut off
            // again for every row but the first.
            TableSelection selection;
            selection.rows = {r};
            QVERIFY(WriteTextTable(f.view, format, one, selection));
            const QByteArray bytes = one.data();
            // The first '\n' ends the titles in both formats, since the CSV line end \r\n closes
            // with it as well. For row 0 the part kept on the left also brings the byte-order
            // mark, which must occur once only.
            const qsizetype lineEnd = bytes.indexOf('\n') + 1; // past the titles
            if (r == 0)
                expected += bytes.left(lineEnd);
            expected += bytes.mid(lineEnd);
        }
        // Sizes first: if they differ, the failure prints two numbers, while the QVERIFY after it
        // says only that the bytes are not equal.
        QCOMPARE(all.data().size(), expected.size());
        QVERIFY(all.data() == expected);
    }
}

void TestTableExport::selectedRowsForClipboard()
{
    Fixture f(kSmallMap);
    // Tabs and line breaks inside a cell would move the cells after it.
    f.doc.m_map.m_vecUsers.SetName(0, u"Tab\there\nand there"_s);
    // SetName changed the table directly, so the indexes built from the old names are dropped
    // before the rows are made again.
    f.doc.m_map.InvalidateIndexes();
    f.view.RebuildList();
    // Rows come out in the order asked for, 2 before 0, yet keep their list numbers 3 and 1. The
    // tab and the line break in the name have each become one space.
    QCOMPARE(TableAsTsvText(f.view, {2, 0}), u"number\tname\tcells\talliance\trating\tcombat\n"
                                             u"3\tSay \"hi\"\t1.1.2\tABC\t-5\t0.5\n"
                                             u"1\tTab here and there\t1.1.1\tABC\t1000000\t5000.25\n"_s);
}

void TestTableExport::workbookReadBack()
{
    Fixture f(kSmallMap);
    f.doc.m_strGroupMembers[2] = u"[ABC]"_s; // group 3 "Зеленый": black on green
    // The group was set after the fixture had built its rows, so they are rebuilt before the
    // export.
    f.view.RebuildList();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"list.xlsx"_s);
    QString error;
    TableSelection selection;
    // The last width, 420 pixels, makes 60 characters, 60.71 with the padding, and is read back as
    // 61.
    selection.widthsPx = {70, 140, 210, 280, 350, 420};
    QVERIFY2(WriteTableFile(f.view, TableFormat::Xlsx, path, selection, &error), qPrintable(error));
    // No file with the added .part may be left beside the workbook after a successful write.
    QVERIFY(!QFile::exists(path + u".part"_s));
    const QStringList lines = ReadBack(path);
    // A cell's line holds address, type, value, fill and number format, with "-" for no fill.
    // Cells without text give no line: D3 is missing because 007 has no alliance. The format
    // follows the look of the number, so 1000000 gets #,##0 and 12 stays General.
    const QStringList expected{
        u"A1|inlineStr|number|-|General"_s, u"B1|inlineStr|name|-|General"_s, u"C1|inlineStr|cells|-|General"_s,
        u"D1|inlineStr|alliance|-|General"_s, u"E1|inlineStr|rating|-|General"_s, u"F1|inlineStr|combat|-|General"_s,
        // Smith is in ABC: green cells; numbers stay numbers with their look.
        u"A2|n|1|00FF00|General"_s, u"B2|inlineStr|Smith, J|00FF00|General"_s, u"C2|inlineStr|1.1.1|00FF00|General"_s,
        u"D2|inlineStr|ABC|00FF00|General"_s, u"E2|n|1000000|00FF00|#,##0"_s, u"F2|n|5000.25|00FF00|#,##0.0000"_s,
        // 007 has no group: no fill, and a name that looks like a number stays text.
        u"A3|n|2|-|General"_s, u"B3|inlineStr|007|-|General"_s, u"C3|inlineStr|2.1.1|-|General"_s,
        u"E3|n|12|-|General"_s, u"F3|n|1|-|0.0000"_s,
        u"A4|n|3|00FF00|General"_s, u"B4|inlineStr|Say \"hi\"|00FF00|General"_s, u"C4|inlineStr|1.1.2|00FF00|General"_s,
        u"D4|inlineStr|ABC|00FF00|General"_s, u"E4|n|-5|00FF00|General"_s, u"F4|n|0.5|00FF00|0.0000"_s,
        u"pane|1|frozen"_s,
        // 70 pixels are 10 characters; the file adds the cell padding (0.71).
        u"col|1|11"_s, u"col|2|21"_s, u"col|3|31"_s, u"col|4|41"_s, u"col|5|51"_s, u"col|6|61"_s};
    QCOMPARE(lines, expected);
}

void TestTableExport::plainNumbersReadBack_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("mode"); // as the mode selector: 0 players, 1 alliances, 2 land 1
    QTest::addColumn<bool>("expand");
    // Two formats by four views make eight rows. Land 1 comes twice: expanded, it lists cells with
    // their players, and folded, only the complexes.
    for (const auto &[name, format] : {std::pair{"tsv", TableFormat::Tsv}, std::pair{"csv", TableFormat::Csv}}) {
        QTest::addRow("%s players", name) << int(format) << 0 << false;
        QTest::addRow("%s alliances", name) << int(format) << 1 << false;
        QTest::addRow("%s land cells", name) << int(format) << 2 << true;
        QTest::addRow("%s land complexes", name) << int(format) << 2 << false;
    }
}

void TestTableExport::plainNumbersReadBack()
{
    QFETCH(int, format);
    QFETCH(int, mode);
    QFETCH(bool, expand);
    Fixture f(kNumbersMap);
    f.view.OnModeSelected(mode);
    f.view.OnExpandClicked(expand);
    f.view.SetSort(2); // by rating: its title carries the sort mark in the window
    QVERIFY(f.view.RowCount() > 0);
    const bool csv = TableFormat(format) == TableFormat::Csv;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(WriteTextTable(f.view, TableFormat(format), buffer));
    QString text = QString::fromUtf8(buffer.data());
    // A mark left in the text would become part of the first title, which then would not equal its
    // column key.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Cutting at line ends is right for this map, as none of its names holds a line break.
    QStringList lines = text.split(csv ? u"\r\n"_s : u"\n"_s);
    QCOMPARE(lines.takeLast(), QString()); // the last line ends too
    QCOMPARE(lines.size(), f.view.RowCount() + 1);

    const std::vector<ListColumn> &columns = f.view.Columns();
    const QStringList titles = SplitLine(lines[0], csv);
    QCOMPARE(titles.size(), qsizetype(columns.size()));
    for (size_t c = 0; c < columns.size(); ++c) {
        QVERIFY2(!titles[c].startsWith(u"(-)"_s) && !titles[c].startsWith(u"(+)"_s), qPrintable(titles[c]));
        QCOMPARE(titles[c], columns[c].Key());
    }
    // This shows that the window's title does carry the mark, so its absence from the file above
    // means something. In the land modes this is not checked.
    if (mode < 2)
        QVERIFY(f.view.Columns()[size_t(f.view.ColumnOf(ColumnId::Rating))].title.startsWith(u"(-)"_s));

    const CQVMap &map = f.doc.m_map;
    // Counts the rating cells that were really compared, for the check at the end.
    int numbers = 0;
    for (int row = 0; row < f.view.RowCount(); ++row) {
        const QStringList cells = SplitLine(lines[row + 1], csv);
        QCOMPARE(cells.size(), qsizetype(columns.size()));
        for (int c = 0; c < int(columns.size()); ++c) {
            const QString &cell = cells[c];
            const ListItem item = f.view.ItemAt(row, c);
            const bool alliance = mode == 1;
            // In player and land views a negative item.player means that no player stands behind
            // the row. The test must come before the switch, which uses that index in m_vecUsers.
            // Alliance rows go by item.alliance instead and are left out here.
            if (!alliance && item.player < 0 && columns[size_t(c)].id != ColumnId::Number
                && columns[size_t(c)].id != ColumnId::Address) {
                QVERIFY2(cell.isEmpty(), qPrintable(cell)); // an empty cell of a land
                continue;
            }
            bool ok = false;
            switch (columns[size_t(c)].id) {
            case ColumnId::Number:
                if (f.view.IsLandMode()) { // a complex: "1.2.x" is no number
                    QCOMPARE(cell, f.view.CellText(row, c));
                    QVERIFY(cell.endsWith(u".x"_s));
                } else {
                    QCOMPARE(cell.toInt(&ok), row + 1);
                    QVERIFY(ok);
                }
                break;
            case ColumnId::Members:
                QCOMPARE(cell.toInt(&ok), map.m_vecAlliances[size_t(item.alliance)].m_nMembers);
                QVERIFY(ok);
                break;
            case ColumnId::Rating: {
                // The expected value is what the map holds, not a sum made here. That matters for
                // Big, whose two ratings of 2000000000 make 4000000000, more than a signed 32-bit
                // number can take.
                const qint64 rating = alliance ? map.m_vecAlliances[size_t(item.alliance)].m_nRating
                                               : map.m_vecUsers[size_t(item.player)].Rating();
                QCOMPARE(cell.toLongLong(&ok), rating);
                QVERIFY2(ok, qPrintable(cell));
                ++numbers;
                break;
            }
            case ColumnId::CombatRating: {
                const double combat = alliance ? map.m_vecAlliances[size_t(item.alliance)].m_dCombatRating
                                               : map.m_vecUsers[size_t(item.player)].CombatRating();
                // The file holds four decimals at most, so the map's value is rounded the same way
                // first: 99.99999 becomes 100 and 0.12341 becomes 0.1234.
                QCOMPARE(cell.toDouble(&ok), std::round(combat * 10000) / 10000);
                QVERIFY2(ok, qPrintable(cell));
                // The shortest form: no trailing zeros, no trailing point.
                QVERIFY2(!cell.endsWith(u'.') && !(cell.contains(u'.') && cell.endsWith(u'0')), qPrintable(cell));
                // Eve's -0.00001 rounds to minus zero, which equals 0 as a number. The comparison
                // of values above would let "-0" pass, so the text is checked too.
                QVERIFY2(cell != u"-0"_s, qPrintable(cell));
                ++numbers;
                break;
            }
            default:
                QCOMPARE(cell, f.view.CellText(row, c)); // texts as the window shows them
                break;
            }
        }
    }
    // Folded complexes have no ratings to compare and the other views must have some. Without this
    // the test could pass with its loops having compared nothing.
    QCOMPARE(numbers > 0, mode < 2 || expand);
}

void TestTableExport::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("xlsx") << int(TableFormat::Xlsx);
    QTest::newRow("csv") << int(TableFormat::Csv);
}

void TestTableExport::failedWriteKeepsOldFile()
{
    QFETCH(int, format);
    Fixture f(kSmallMap);
    QTemporaryDir dir;
    QString error;
    // A missing folder is not created on the way; the write fails and says why.
    QVERIFY(!WriteTableFile(f.view, TableFormat(format), dir.filePath(u"no/such/folder/list.out"_s), {}, &error));
    QVERIFY(!error.isEmpty());

    // The new file cannot be finished: the old one stays as it was.
    const QString path = dir.filePath(u"list.out"_s);
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const QString target = dir.path(); // a folder is no file to replace
    // The message of the first failure is still in here and would satisfy the check below.
    error.clear();
    // The target is the folder that holds list.out. The write must fail with a message, and the
    // file inside must still read "old".
    QVERIFY(!WriteTableFile(f.view, TableFormat(format), target, {}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
}

void TestTableExport::formatNames()
{
    QCOMPARE(TableFormatFromName(u"XLSX"_s), TableFormat::Xlsx);
    QCOMPARE(TableFormatFromName(u"tsv"_s), TableFormat::Tsv);
    QVERIFY(!TableFormatFromName(u"xls"_s));
    QCOMPARE(TableFormatFromPath(u"/a/b.Csv"_s), TableFormat::Csv);
    // The dot belongs to the folder's name; only one in the file name itself starts an extension.
    QVERIFY(!TableFormatFromPath(u"/a.b/c"_s));
}

void TestTableExport::overlongAndControlTextsInAWorkbook()
{
    // Names Excel cannot take as they are: one character over its limit, far
    // over it, exactly at it, and with a NUL and other control characters. kestrix-cli writes
    // the rest as it is and says how many cells it shortened.
    const QString over = QString(32768, u'x');
    const QString farOver = QString(40000, u'я');
    const QString exact = QString(32767, u'e');
    const QString control = u"A"_s + QChar(0) + u"B"_s + QChar(1) + u"C\tD"_s;
    // The ratings 4, 3, 2, 1 keep the list in the order of the CSV, so names[0] to names[3] below
    // are the four texts in the order of their making.
    Fixture f(u"1;%1;;1.1.1;[A];;4;1\n2;%2;;1.1.2;[A];;3;1\n3;%3;;1.1.3;[A];;2;1\n4;%4;;1.1.4;[A];;1;1\n"_s.arg(
        over, farOver, exact, control));
    QTemporaryDir dir;
    const QString kxd = dir.filePath(u"names.kxd"_s);
    const QString xlsx = dir.filePath(u"names.xlsx"_s);
    QString error;
    // The command-line tool runs as its own process and can see the map only through a saved file.
    QVERIFY2(SaveDocumentFile(f.doc, kxd, &error), qPrintable(error));
    QProcess cli;
    cli.start(QStringLiteral(KESTRIX_CLI), {u"list"_s, kxd, u"--format"_s, u"xlsx"_s, u"-o"_s, xlsx});
    QVERIFY(cli.waitForFinished(60000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(cli.exitCode() == 0, qPrintable(err));
    // Two cells, since the name of exactly 32767 characters fits and replacing control characters
    // does not count as shortening.
    QVERIFY2(err.contains(u"2 cell(s) longer than Excel allows (32,767 characters) were shortened"_s), qPrintable(err));

    QStringList names;
    // Column B holds the names, and B1 is its title. The third field of a line from ReadBack is
    // the cell's text.
    for (const QString &line : ReadBack(xlsx))
        if (line.startsWith(u'B') && !line.startsWith(u"B1|"_s))
            names.append(line.section(u'|', 2, 2));
    QCOMPARE(names.size(), 4);
    // 32766 characters and the ellipsis make 32767, the longest text allowed.
    QCOMPARE(names[0], QString(32766, u'x') + u"…"_s);
    QCOMPARE(names[1], QString(32766, u'я') + u"…"_s);
    QCOMPARE(names[2], exact);
    // The NUL and the character 1 each become U+FFFD, as XML 1.0 cannot hold them; the tab is
    // allowed there and stays.
    QCOMPARE(names[3], u"A\uFFFDB\uFFFDC\tD"_s);
}

// Names and alliances a spreadsheet would run as formulas; numbers that
// begin with '-' are numbers and stay.
static const QString kFormulaMap = u"1;=cmd|' /C calc'!A0;;1.1.1;[+A];;50;1\n"
                                   u"2;-2+3;;1.1.2;[@SUM(A1:A2)];;40;1\n"
                                   u"3;\tx;;1.1.4;[-C];;30;1\n"
                                   u"4;-17;;1.1.3;[];;-17;-0.5\n"_s;

void TestTableExport::formulaTextsGetAnApostrophe_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("texts");
    QTest::addColumn<QString>("expected");
    // The apostrophe is decided by the first character of the original text: the name that begins
    // with a tab gets one, although the tab itself is then written as a space. The name -17 parses
    // as a number and gets none, while -2+3 does not parse and gets one.
    QTest::newRow("tsv") << int(TableFormat::Tsv) << int(TableTexts::Plain)
                         << u"number\tname\tcells\talliance\trating\tcombat\n"
                            u"1\t'=cmd|' /C calc'!A0\t1.1.1\t'+A\t50\t1\n"
                            u"2\t'-2+3\t1.1.2\t'@SUM(A1:A2)\t40\t1\n"
                            u"3\t' x\t1.1.4\t'-C\t30\t1\n"
                            u"4\t-17\t1.1.3\t\t-17\t-0.5\n"_s;
    // CSV keeps the tab inside the name, since only commas separate its cells.
    QTest::newRow("csv") << int(TableFormat::Csv) << int(TableTexts::Plain)
                         << u"number,name,cells,alliance,rating,combat\r\n"
                            u"1,'=cmd|' /C calc'!A0,1.1.1,'+A,50,1\r\n"
                            u"2,'-2+3,1.1.2,'@SUM(A1:A2),40,1\r\n"
                            u"3,'\tx,1.1.4,'-C,30,1\r\n"
                            u"4,-17,1.1.3,,-17,-0.5\r\n"_s;
    // Raw leaves out the apostrophes only. The tab still becomes a space, or the cells after it
    // would move.
    QTest::newRow("tsv, raw texts for scripts") << int(TableFormat::Tsv) << int(TableTexts::Raw)
                                                << u"number\tname\tcells\talliance\trating\tcombat\n"
                                                   u"1\t=cmd|' /C calc'!A0\t1.1.1\t+A\t50\t1\n"
                                                   u"2\t-2+3\t1.1.2\t@SUM(A1:A2)\t40\t1\n"
                                                   u"3\t x\t1.1.4\t-C\t30\t1\n"
                                                   u"4\t-17\t1.1.3\t\t-17\t-0.5\n"_s;
}

void TestTableExport::formulaTextsGetAnApostrophe()
{
    QFETCH(int, format);
    QFETCH(int, texts);
    QFETCH(QString, expected);
    Fixture f(kFormulaMap);
    // The window's export writes a file, Ctrl+Shift+C copies the rows: the same cells.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"list.txt"_s);
    QString error;
    QVERIFY2(WriteTableFile(f.view, TableFormat(format), path, {}, &error, nullptr, TableTexts(texts)),
             qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), expected);
    // The clipboard text is TSV with the apostrophes, so it can be compared with this one data row
    // only.
    if (TableFormat(format) == TableFormat::Tsv && TableTexts(texts) == TableTexts::Plain)
        QCOMPARE(TableAsTsvText(f.view, {0, 1, 2, 3}), expected);
}

// "_x0041_" in a cell's XML is read as "A": a name that holds it literally
// keeps it. A formula-like text stays as it is: a workbook cell is text.
void TestTableExport::underscoreCodesInAWorkbook()
{
    // The third name already looks like an escaped underscore, so it comes back whole only if its
    // own first underscore is escaped again. The second has a code in lower case and an unfinished
    // one at its end.
    const QStringList names{u"_x0041_"_s, u"a_x20ac_b_x"_s, u"_x005F_x0041_"_s, u"=1+1"_s};
    QString csv;
    // The ratings fall from 10 to 7, which keeps the rows in the order of names for the comparison
    // at the end.
    for (int i = 0; i < names.size(); ++i)
        csv += u"%1;%2;;1.1.%1;[A];;%3;1\n"_s.arg(i + 1).arg(names[i]).arg(10 - i);
    Fixture f(csv);
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(u"names.xlsx"_s);
    QString error;
    QVERIFY2(WriteTableFile(f.view, TableFormat::Xlsx, xlsx, {}, &error), qPrintable(error));
    QStringList read;
    for (const QString &line : ReadBack(xlsx))
        if (line.startsWith(u'B') && !line.startsWith(u"B1|"_s))
            read.append(line.section(u'|', 2, 2));
    QCOMPARE(read, names);
}

QTEST_GUILESS_MAIN(TestTableExport)
#include "test_tableexport.moc"
