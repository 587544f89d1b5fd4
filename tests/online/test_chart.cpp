/*
 * Exercises the chart code against a local HTTP server and one document that is rebuilt before
 * each test: the address built for a player, the fetch into the player's record, the picture file
 * written for display, and the label. The clock is replaced for the whole run, so stored times
 * compare exactly. Fetch tests read several traces together: the return value, the recorded
 * messages, the request lines at the server and the document's modified flag. The server object
 * outlives the single tests, so request checks use the last line or a count taken just before the
 * call.
 */
#include "httpfixture.h"
#include "recordingprompt.h"

#include "document/document.h"
#include "document/tempfolder.h"
#include "online/chart.h"
#include "online/mapupdate.h"

#include <QFile>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;
using Route = LocalHttpServer::Route;
using Mode = LocalHttpServer::Mode;

// Route is a column type in failedFetchKeepsTheOldChart_data(), so the meta-type system has to
// know it.
Q_DECLARE_METATYPE(LocalHttpServer::Route)

namespace {

// Three moments that differ in every field, so mixing up map time, old chart time and fetch time
// fails a comparison.
OleDateTime MapTime() { return OleDateTime::FromFields(2024, 1, 2, 3, 4, 5); }
OleDateTime OldChartTime() { return OleDateTime::FromFields(2023, 12, 31, 23, 59, 58); }
OleDateTime Now() { return OleDateTime::FromFields(2024, 6, 7, 8, 9, 10); }

// Each value is the eight-byte PNG signature followed by plain text. No decoder could draw them,
// which shows that the fetch goes by the signature and stores the bytes as they came.
const QByteArray kPng1 = QByteArray("\x89PNG\r\n\x1a\n", 8) + "first picture";
const QByteArray kPng2 = QByteArray("\x89PNG\r\n\x1a\n", 8) + "second, damaged after the signature";
const QByteArray kOldChart = QByteArray("\x89PNG\r\n\x1a\n", 8) + "old";

// The marker keeps an unreadable file apart from an empty one in a failed comparison.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestChart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void chartUrl_data();
    void chartUrl();
    void fetchStoresThePicture();
    void nothingToFetch_data();
    void nothingToFetch();
    void failedFetchKeepsTheOldChart_data();
    void failedFetchKeepsTheOldChart();
    void chartFile();
    void label_data();
    void label();

private:
    // Returns a copy looked up anew on each call, so it shows the record as it is at that moment.
    // The name must be in the map, because the index is used unchecked.
    CQVUser player(const QString &name) { return m_doc.m_map.m_vecUsers[size_t(m_doc.m_map.FindUser(name))]; }
    LocalHttpServer m_server;
    CKestrixDoc m_doc;
};

void TestChart::initTestCase()
{
    // A proxy set in the environment could take the requests away from the local server.
    qunsetenv("http_proxy");
    qunsetenv("all_proxy");
    QVERIFY(m_server.Start());
    OleDateTime::SetClockForTesting(&Now);
}

void TestChart::cleanupTestCase() { OleDateTime::SetClockForTesting(nullptr); }

void TestChart::init()
{
    m_doc.OnNewDocument();
    // Вася starts without a chart, Петя gets one below, and the third name holds characters that
    // have a meaning of their own in a URL.
    m_doc.m_map.ImportCsvText(u"1;Вася;a;1.1.1;[A];x;10;1\n2;Петя;b;1.1.2;[A];x;20;2\n3;A&B #1;c;1.1.3;;x;5;1\n"_s);
    m_doc.m_dtMapTime = MapTime();
    m_doc.m_strChartUrl = m_server.Url(u"/chart?name=<user>"_s);
    m_doc.m_map.m_vecUsers.SetChart(player(u"Петя"_s).Index(), kOldChart, OldChartTime());
    // Cleared last, after the steps that may set it, so that IsModified() in a test reflects only
    // that test's own call.
    m_doc.SetModifiedFlag(false);
}

void TestChart::chartUrl_data()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<QString>("player");
    QTest::addColumn<QString>("expected"); // as the server decodes it
    QTest::newRow("query") << u"http://h/c?name=<user>"_s << u"Вася"_s << u"http://h/c?name=Вася"_s;
    QTest::newRow("twice") << u"http://h/<user>/c?n=<user>"_s << u"Вася"_s << u"http://h/Вася/c?n=Вася"_s;
    QTest::newRow("none") << u"http://h/c.png"_s << u"Вася"_s << u"http://h/c.png"_s;
    // The & in the template still separates parameters, while the &, = and # of the name become
    // %26, %3D and %23.
    QTest::newRow("a name cannot add parameters") << u"http://h/c?name=<user>&s=1"_s << u"A&s=2#x"_s
                                                 << u"http://h/c?name=A%26s%3D2%23x&s=1"_s;
    // With the slashes as %2F the dots stay inside one path segment and never form a ".." step.
    QTest::newRow("a name cannot climb the path") << u"http://h/u/<user>.png"_s << u"../../admin"_s
                                                 << u"http://h/u/..%2F..%2Fadmin.png"_s;
}

void TestChart::chartUrl()
{
    QFETCH(QString, urlTemplate);
    QFETCH(QString, player);
    QFETCH(QString, expected);
    const QString url = BuildChartUrl(urlTemplate, player);
    // Both sides go through the same display form: percent-encoded Cyrillic equals plain Cyrillic
    // there, but an encoded delimiter such as %26 stays distinct from a bare &.
    QCOMPARE(QUrl(url).toDisplayString(QUrl::PrettyDecoded), QUrl(expected).toDisplayString(QUrl::PrettyDecoded));
    QVERIFY(!url.contains(u"<user>"_s));
}

void TestChart::fetchStoresThePicture()
{
    RecordingPrompt prompt;
    m_server.Serve("/chart", kPng1);
    QVERIFY(UpdatePlayerChart(m_doc, u"Вася"_s, prompt));
    QCOMPARE(player(u"Вася"_s).Chart(), kPng1);
    QCOMPARE(player(u"Вася"_s).ChartTime(), Now());
    QVERIFY(m_doc.IsModified());
    // The request line shows what was really sent: the UTF-8 bytes of the name, В being D0 92.
    QCOMPARE(m_server.RequestLines().last(), QByteArray("GET /chart?name=%D0%92%D0%B0%D1%81%D1%8F HTTP/1.1"));

    // A second fetch replaces the bytes; a damaged picture with the signature is kept.
    m_server.Serve("/chart", kPng2);
    QVERIFY(UpdatePlayerChart(m_doc, u"Вася"_s, prompt));
    QCOMPARE(player(u"Вася"_s).Chart(), kPng2);
    QCOMPARE(prompt.messages, QStringList());

    // A name with URL characters stays one parameter.
    QVERIFY(UpdatePlayerChart(m_doc, u"A&B #1"_s, prompt));
    QCOMPARE(m_server.RequestLines().last(), QByteArray("GET /chart?name=A%26B%20%231 HTTP/1.1"));
}

void TestChart::nothingToFetch_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("urlTemplate");
    QTest::newRow("empty name") << QString() << u"/chart?name=<user>"_s;
    QTest::newRow("no chart URL") << u"Вася"_s << QString();
    QTest::newRow("unknown player") << u"Никто"_s << u"/chart?name=<user>"_s;
    QTest::newRow("name differs in case") << u"вася"_s << u"/chart?name=<user>"_s;
}

// These cases end quietly, with no request and no message, whereas a fetch that was tried and
// failed reports one message.
void TestChart::nothingToFetch()
{
    QFETCH(QString, name);
    QFETCH(QString, urlTemplate);
    // An empty template stays out of Url(), so the document really has no chart address.
    m_doc.m_strChartUrl = urlTemplate.isEmpty() ? QString() : m_server.Url(urlTemplate);
    const qsizetype requests = m_server.RequestLines().size();
    RecordingPrompt prompt;
    QVERIFY(!UpdatePlayerChart(m_doc, name, prompt));
    QCOMPARE(prompt.messages, QStringList());
    QCOMPARE(m_server.RequestLines().size(), requests);
    QVERIFY(!m_doc.IsModified());
}

void TestChart::failedFetchKeepsTheOldChart_data()
{
    QTest::addColumn<Route>("route");
    QTest::addColumn<QString>("urlTemplate");
    QTest::newRow("error page") << Route{404, "<html>no</html>", {}, Mode::Normal} << u"/chart?name=<user>"_s;
    QTest::newRow("empty answer") << Route{200, {}, {}, Mode::Normal} << u"/chart?name=<user>"_s;
    QTest::newRow("shorter than the signature") << Route{200, "\x89PN", {}, Mode::Normal} << u"/chart?name=<user>"_s;
    // 21 + 65536 bytes, well over the 32768 that the test sets as the limit. The signature is
    // right, so only the size can be the reason for refusal.
    QTest::newRow("too large") << Route{200, kPng1 + QByteArray(64 * 1024, 'x'), {}, Mode::Normal}
                               << u"/chart?name=<user>"_s;
    // 21 * 1000 = 21000 bytes stay below the limit, so the failure has to come from the broken
    // transfer.
    QTest::newRow("transfer breaks off") << Route{200, kPng1.repeated(1000), {}, Mode::Truncated}
                                         << u"/chart?name=<user>"_s;
    // The .invalid domain is reserved and never resolves. The route is only a filler for its
    // column here.
    QTest::newRow("host does not resolve") << Route{} << u"http://charts.invalid/c?name=<user>"_s;
}

void TestChart::failedFetchKeepsTheOldChart()
{
    QFETCH(Route, route);
    QFETCH(QString, urlTemplate);
    m_server.SetRoute("/chart", route);
    // A leading slash marks a path on the local server; a full address is taken as it stands.
    m_doc.m_strChartUrl = urlTemplate.startsWith(u'/') ? m_server.Url(urlTemplate) : urlTemplate;
    OnlineLimits limits;
    limits.maxChartBytes = 32 * 1024;
    RecordingPrompt prompt;
    // Петя is the player with a stored chart, so a partial overwrite of bytes or time would show
    // below.
    QVERIFY(!UpdatePlayerChart(m_doc, u"Петя"_s, prompt, nullptr, limits));
    QCOMPARE(prompt.messages, QStringList{UpdateUnavailableMessage()});
    QCOMPARE(player(u"Петя"_s).Chart(), kOldChart);
    QCOMPARE(player(u"Петя"_s).ChartTime(), OldChartTime());
    QVERIFY(!m_doc.IsModified());
}

void TestChart::chartFile()
{
    const QString folder = GetTempFolder(m_doc);
    // The folder string is joined without a separator, so it has to end in one.
    QFile sentinel(folder + u"old.csv"_s);
    QVERIFY(sentinel.open(QIODevice::WriteOnly));
    sentinel.close();

    OleDateTime time = MapTime();
    QCOMPARE(GetPlayerChartFile(m_doc, u"Вася"_s, time), QString()); // no chart
    QCOMPARE(GetPlayerChartFile(m_doc, QString(), time), QString());
    QCOMPARE(GetPlayerChartFile(m_doc, u"Никто"_s, time), QString());
    // The time is an in-out argument: without a chart it keeps the caller's value, and the folder
    // is left alone too.
    QCOMPARE(time, MapTime());
    QVERIFY(sentinel.exists());

    const QString path = GetPlayerChartFile(m_doc, u"Петя"_s, time);
    QCOMPARE(path, folder + u"kestrixtmp.png"_s);
    QCOMPARE(ReadFile(path), kOldChart);
    QCOMPARE(time, OldChartTime());
    QVERIFY(!sentinel.exists()); // the folder was emptied first
}

void TestChart::label_data()
{
    QTest::addColumn<QString>("player");
    QTest::addColumn<bool>("emptyMap");
    QTest::addColumn<bool>("invalidMapTime");
    QTest::addColumn<QString>("secondLine");
    QTest::newRow("player with a chart") << u"Петя"_s << false << false << u"02.01.2024 03:04:05 / 31.12.2023 23:59:58"_s;
    QTest::newRow("player without a chart") << u"Вася"_s << false << false << u"02.01.2024 03:04:05 / -"_s;
    QTest::newRow("no player selected") << QString() << false << false << u"02.01.2024 03:04:05 / -"_s;
    // The document still holds a valid map time here, yet an empty map shows a dash for it.
    QTest::newRow("empty map") << u"Петя"_s << true << false << u"- / -"_s;
    QTest::newRow("invalid map time") << QString() << false << true << u"Invalid DateTime / -"_s;
}

void TestChart::label()
{
    QFETCH(QString, player);
    QFETCH(bool, emptyMap);
    QFETCH(bool, invalidMapTime);
    QFETCH(QString, secondLine);
    // init() has already filled the document, so these two steps undo just the part that the row
    // is about.
    if (emptyMap)
        m_doc.m_map.ImportCsvText(QString());
    if (invalidMapTime)
        m_doc.m_dtMapTime = OleDateTime::Invalid_();
    const ChartDisplay display = PrepareChartDisplay(m_doc, player);
    QCOMPARE(display.label, u"Время обновления карты / графика игрока\n"_s + secondLine);
    // Only Петя has a chart, and only while the map still holds that player; in the other rows no
    // file name may come back.
    QCOMPARE(display.file.isEmpty(), player != u"Петя"_s || emptyMap);
}

QTEST_GUILESS_MAIN(TestChart)
#include "test_chart.moc"
