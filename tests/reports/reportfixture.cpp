/*
 * Supplies the report tests with one fixed map, the list settings to report on and the stored
 * reports to compare with. The map text goes through the ordinary CSV import, and the document
 * then gets colour groups, URL templates and a map time. Each golden case pairs a preset with
 * report options, and its name is also the folder from which the expected report is read.
 */
#include "reportfixture.h"

#include "document/document.h"

#include <QFile>

using namespace Qt::StringLiterals;

QString FixtureCsvText()
{
    return u"1;Alice;i1,i2;1.1.1,3.2.5;[Wolves];x;1234567;5678.5\n"
           u"2;Боб;i3;1.1.2;[Wolves];x;999;12.25\n"
           u"3;<b>Eve</b> & \"Co\";i4;1.2.6;[A&B];x;50000;0\n"
           u"4;Zed;;;;x;0;0\n"
           u"5;Very Long Player Name X;i5;3.2.1;[Wolves];x;-1234;1.5\n"_s;
}

void FillFixtureDocument(CKestrixDoc &doc)
{
    // The slot index is one less than the group number given on the right, so group 8, which the
    // empty-land case asks for, is slot 7.
    doc.m_map.ImportCsvText(FixtureCsvText());
    doc.m_strGroupMembers[0] = u"[Wolves]"_s;                       // 1 "Черный"
    doc.m_strGroupMembers[1] = u"{Боб}"_s;                          // 2 "Серый": in no report
    doc.m_strGroupMembers[2] = u"{<b>Eve</b> & \"Co\"}<1.1.1>"_s;   // 3 "Зеленый"
    doc.m_strGroupMembers[6] = u"{Zed}"_s;                          // 7 "Синий"
    doc.m_strGroupMembers[7] = u"[A&B]"_s;                          // 8 "Красный"
    doc.m_strPlayerPageUrl = u"http://game.example/p?name=<user>&lang=ru"_s;
    doc.m_strChartUrl = u"http://game.example/c/<user>.png"_s;
    // A constant time keeps the reports independent of the clock.
    doc.m_dtMapTime = OleDateTime::FromFields(2026, 3, 7, 9, 5, 3);
}

namespace {

CQVMFilter preset(int mode, int sort, int hideEmpty, int expand, const QString &text = {},
                  int complexFrom = 0, int complexTo = 0, int group = 0, int race = 0)
{
    // Fields not set here keep the defaults of CQVMFilter.
    CQVMFilter f;
    f.m_strName = u"case"_s;
    f.m_nMode = mode;
    f.m_nSort = sort;
    f.m_bHideEmpty = hideEmpty;
    f.m_bExpand = expand;
    f.m_strText = text;
    f.m_nComplexFrom = complexFrom;
    f.m_nComplexTo = complexTo;
    f.m_nGroup = group;
    f.m_nRace = race;
    return f;
}

ExportOptions options(ColumnSet columns, bool chart, bool legend)
{
    ExportOptions o;
    o.columns = columns;
    o.chart = chart;
    o.legend = legend;
    return o;
}

} // namespace

const std::vector<GoldenCase> &GoldenCases()
{
    // Options a row kind ignores are set in some cases to show that they change nothing.
    using enum ColumnId;
    const ColumnSet all{Number, Cells, Alliance, Rating, CombatRating, Members};
    const ColumnSet noMembers{Number, Cells, Alliance, Rating, CombatRating};
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<GoldenCase> cases = {
        {"players_full", preset(0, 2, 1, 0, u"[Wolves] [A&B] {Zed}"_s), options(all, true, true)},
        {"players_bare", preset(0, 0, 1, 0, u"e"_s), options({}, false, false), u""},
        {"alliances", preset(1, 4, 0, 0), options(all, true, true)},
        {"complexes_full", preset(2, 2, 1, 0, {}, 1, 2), options(noMembers, true, true)},
        {"complexes_mid", preset(4, 2, 0, 0), options({Number, Rating, Members}, false, false),
         u"http://game.example/list"},
        {"cells", preset(4, 2, 0, 1, {}, 2, 2), options(noMembers, true, true)},
        {"empty_land", preset(5, 2, 1, 0, {}, 1, 3, 8, 2), options({}, false, true)},
    };
    return cases;
}

QString ExpectedReport(const QString &caseName, int format)
{
    // Indexed by the report format, so the order must follow the values of ReportHtml,
    // ReportBbCode and ReportText, and `format` must be from 0 to 2.
    static const char *const files[] = {"report.htm", "report.bbcode", "report.txt"};
    QFile file(QStringLiteral(KX_TEST_DATA "/reports/") + caseName + u'/'
               + QLatin1StringView(files[format]));
    if (!file.open(QIODevice::ReadOnly))
        return u"cannot read "_s + file.fileName();
    QString text = QString::fromUtf8(file.readAll());
    // Done before the line breaks are converted, while the last one is still a single character:
    // "a\nb\n" becomes "a\nb" and then "a\r\nb".
    if (text.endsWith(u'\n'))
        text.chop(1);
    text.replace(u"\n"_s, u"\r\n"_s);
    return text;
}
