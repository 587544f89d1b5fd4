/*
 * Calls DownloadUrlToFile() against loopback servers and checks the returned status, the target
 * file, the error text and the requests that arrived. Tests start servers of their own and set how
 * they answer, so routes and request logs do not mix. The target path is shared but cleared before
 * each test and row, so a file found there afterwards was made by the call. In the proxy tests the
 * same server fixture plays the HTTP or SOCKS5 proxy.
 */
#include "httpfixture.h"
#include "online/download.h"
#include "online/progress.h"

#include <QFile>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Route = LocalHttpServer::Route;
using Mode = LocalHttpServer::Mode;

// QtTest carries table values in QVariant, so both types must be declared as metatypes before
// addColumn() and QFETCH use them.
Q_DECLARE_METATYPE(LocalHttpServer::Route)
Q_DECLARE_METATYPE(DownloadStatus)

namespace {

// Records progress and cancels after a number of polls (-1: never).
class ScriptedProgress : public IDownloadProgress
{
public:
    int cancelAfterPolls = -1;
    // Counts only while cancelling is enabled: with -1 the test in Cancelled() stops before the
    // increment.
    int polls = 0;
    // Received byte counts in the order reported; the second argument of Progress() is ignored.
    QList<qint64> done;

    void Progress(qint64 received, qint64) override { done.append(received); }
    // With cancelAfterPolls at 3 the first three polls return false and the fourth returns true; 0
    // would cancel at the first poll.
    bool Cancelled() override { return cancelAfterPolls >= 0 && ++polls > cancelAfterPolls; }
};

// A missing file gives a marker instead of an empty array, so the row that expects an empty file
// cannot pass without one.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void responses_data();
    void responses();
    void unreachable_data();
    void unreachable();
    void namedProxies_data();
    void namedProxies();
    void unusableProxyText_data();
    void unusableProxyText();
    void cancelStopsSilently();
    void reportsProgress();

private:
    QTemporaryDir m_dir;
    QString m_target;
};

void TestDownload::initTestCase()
{
    // The system settings must not send loopback requests elsewhere.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    qunsetenv("all_proxy");
    QVERIFY(m_dir.isValid());
}

void TestDownload::init()
{
    m_target = m_dir.filePath(u"out.bin"_s);
    // Usually there is nothing to remove, so the result is ignored.
    QFile::remove(m_target);
}

void TestDownload::responses_data()
{
    QTest::addColumn<Route>("route");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<DownloadStatus>("status");
    QTest::addColumn<QByteArray>("stored"); // what the file holds when Done

    const QByteArray html = "<html><body>Not here</body></html>";
    QByteArray exact(4096, '\0');
    // The product is cut to one byte, 37 * 7 = 259 giving 3, so neighbouring bytes differ and lost
    // or shifted data shows up.
    for (int i = 0; i < exact.size(); ++i)
        exact[i] = char(i * 7);
    QByteArray big(300 * 1024, 'z');
    // 1 GiB. The cast comes before the shift so that the whole sum is done in 64 bits.
    const qint64 noLimit = qint64(1) << 30;

    QTest::newRow("ok") << Route{200, "hello", {}, Mode::Normal} << 5000 << noLimit << DownloadStatus::Done
                        << QByteArray("hello");
    // An HTTP error status does not fail the download: its page is stored and the result is Done,
    // so callers have to judge the content or status themselves.
    QTest::newRow("404 keeps the error page") << Route{404, html, {}, Mode::Normal} << 5000 << noLimit
                                              << DownloadStatus::Done << html;
    QTest::newRow("exactly 4096 bytes") << Route{200, exact, {}, Mode::Normal} << 5000 << noLimit
                                        << DownloadStatus::Done << exact;
    QTest::newRow("empty body gives an empty file") << Route{200, {}, {}, Mode::Normal} << 5000 << noLimit
                                                    << DownloadStatus::Done << QByteArray();
    // The file must hold the target's body; the text "moved" of the redirect answer itself is
    // dropped.
    QTest::newRow("redirect is followed") << Route{302, "moved", "/target", Mode::Normal} << 5000 << noLimit
                                          << DownloadStatus::Done << QByteArray("the target");
    // The length 4 keeps the zero byte at the end. What follows the header is not real compressed
    // data, so a client that tried to decode it could not give back these bytes.
    const QByteArray gz = QByteArray("\x1f\x8b\x08\x00", 4) + QByteArray(200, 'g');
    QTest::newRow("gzip-encoded body stored as sent")
        << Route{200, gz, {}, Mode::Normal, "Content-Encoding: gzip\r\n"} << 5000 << noLimit
        << DownloadStatus::Done << gz;
    QTest::newRow("connection drops mid-body") << Route{200, big, {}, Mode::Truncated} << 5000 << noLimit
                                               << DownloadStatus::Failed << QByteArray();
    // A stall limit of 300 ms in place of 5000 keeps this row short.
    QTest::newRow("server never answers") << Route{200, {}, {}, Mode::Silent} << 300 << noLimit
                                          << DownloadStatus::Failed << QByteArray();
    // A body of 300 KiB against a limit of 100 KiB.
    QTest::newRow("larger than allowed") << Route{200, big, {}, Mode::Normal} << 5000 << qint64(100 * 1024)
                                         << DownloadStatus::Failed << QByteArray();
}

void TestDownload::responses()
{
    QFETCH(Route, route);
    QFETCH(int, stallMs);
    QFETCH(qint64, maxBytes);
    QFETCH(DownloadStatus, status);
    QFETCH(QByteArray, stored);

    LocalHttpServer server;
    QVERIFY(server.Start());
    server.SetRoute("/file", route);
    // Present for every row, though only the redirect leads to it.
    server.Serve("/target", "the target");
    OnlineLimits limits;
    limits.stallTimeoutMs = stallMs;
    limits.maxDownloadBytes = maxBytes;

    QString error;
    QCOMPARE(DownloadUrlToFile(m_target, QString(), server.Url(u"/file"_s), nullptr, limits, &error), status);
    // For failed rows the "stored" column is not looked at; what counts is that a reason was
    // given.
    if (status == DownloadStatus::Done) {
        QCOMPARE(ReadFile(m_target), stored);
        QVERIFY(!server.Agents().isEmpty());
        // The whole User-Agent must match, so a change of the program's name or version there has
        // to be made here too.
        QCOMPARE(server.Agents().first(), QByteArray("Kestrix v1.2"));
    } else {
        QVERIFY(!error.isEmpty());
    }
}

void TestDownload::unreachable_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("host does not resolve") << u"http://kestrix-test.invalid/map.gz"_s;
    // Not a URL but a marker, which the test replaces with the address of a server that has just
    // stopped.
    QTest::newRow("nobody listens") << u"closed"_s;
    QTest::newRow("not a web URL") << u"file:///etc/hostname"_s;
    QTest::newRow("not a URL at all") << u"::::"_s;
}

void TestDownload::unreachable()
{
    QFETCH(QString, url);
    if (url == u"closed"_s) {
        LocalHttpServer closed;
        QVERIFY(closed.Start());
        url = closed.Url(u"/x"_s);
    } // the server is gone here, its port closed
    QCOMPARE(DownloadUrlToFile(m_target, QString(), url), DownloadStatus::Failed);
    // A failed download must leave no file, not even an empty one.
    QVERIFY(!QFile::exists(m_target));
}

void TestDownload::namedProxies_data()
{
    QTest::addColumn<QString>("scheme"); // as typed before host:port
    QTest::newRow("host:port") << QString();
    QTest::newRow("http://host:port") << u"http://"_s;
    QTest::newRow("socks5://host:port") << u"socks5://"_s;
}

void TestDownload::namedProxies()
{
    QFETCH(QString, scheme);
    LocalHttpServer proxy;
    QVERIFY(proxy.Start());
    proxy.Serve("/map.gz", "through the proxy");
    const QString proxyText = scheme + u"127.0.0.1:%1"_s.arg(proxy.Port());

    // The host exists only for the proxy; we never resolve it ourselves.
    QString error;
    // The name can never resolve, so a client that looked it up itself instead of passing it to
    // the proxy would fail here.
    const DownloadStatus status =
        DownloadUrlToFile(m_target, proxyText, u"http://kestrix-test.invalid/map.gz"_s, nullptr, {}, &error);
    QVERIFY2(status == DownloadStatus::Done, qPrintable(error));
    QCOMPARE(ReadFile(m_target), QByteArray("through the proxy"));
    // A SOCKS5 proxy learns the host in its handshake and then sees a plain request with the path
    // alone, while an HTTP proxy gets the full URL in the request line.
    if (scheme == u"socks5://"_s) {
        QCOMPARE(proxy.SocksTargets(), QList<QByteArray>{"kestrix-test.invalid"});
        QCOMPARE(proxy.RequestLines().value(0), QByteArray("GET /map.gz HTTP/1.1"));
    } else {
        QCOMPARE(proxy.RequestLines().value(0), QByteArray("GET http://kestrix-test.invalid/map.gz HTTP/1.1"));
    }
}

void TestDownload::unusableProxyText_data()
{
    // %1 stands for the port of the running server, filled in by the test.
    QTest::addColumn<QString>("proxy");
    QTest::newRow("unknown scheme") << u"ftp://127.0.0.1:%1"_s;
    // Above 65535, the highest port; with no %1 in it, this text is used as it stands.
    QTest::newRow("port out of range") << u"127.0.0.1:99999"_s;
    QTest::newRow("no host") << u":%1"_s;
    QTest::newRow("a path") << u"http://127.0.0.1:%1/proxy"_s;
    QTest::newRow("garbage") << u"%1 not a proxy"_s;
}

void TestDownload::unusableProxyText()
{
    QFETCH(QString, proxy);
    LocalHttpServer server;
    QVERIFY(server.Start());
    // The server is both the target and, in most rows, the address in the proxy text, so a request
    // sent either way would be logged.
    server.Serve("/x", "direct");
    const QString text = proxy.contains(u"%1"_s) ? proxy.arg(server.Port()) : proxy;
    QNetworkProxy parsed;
    QVERIFY(!ParseProxyText(text, parsed));
    QCOMPARE(DownloadUrlToFile(m_target, text, server.Url(u"/x"_s)), DownloadStatus::Failed);
    QVERIFY(server.RequestLines().isEmpty()); // never fetched around the proxy
    QVERIFY(!QFile::exists(m_target));
}

void TestDownload::cancelStopsSilently()
{
    LocalHttpServer server;
    QVERIFY(server.Start());
    server.SetRoute("/slow", Route{200, {}, {}, Mode::Silent});
    ScriptedProgress progress;
    progress.cancelAfterPolls = 3;
    QString error;
    QCOMPARE(DownloadUrlToFile(m_target, QString(), server.Url(u"/slow"_s), &progress, {}, &error),
             DownloadStatus::Cancelled);
    // Cancelling is the caller's own wish, so unlike a failure it leaves no error text.
    QVERIFY(error.isEmpty());
    QVERIFY(!QFile::exists(m_target));
}

void TestDownload::reportsProgress()
{
    LocalHttpServer server;
    QVERIFY(server.Start());
    // 2 MiB is meant to arrive in several pieces, as at least two reports are expected below.
    const QByteArray body(2 * 1024 * 1024, 'p');
    server.Serve("/big", body);
    ScriptedProgress progress;
    QCOMPARE(DownloadUrlToFile(m_target, QString(), server.Url(u"/big"_s), &progress), DownloadStatus::Done);
    QCOMPARE(QFileInfo(m_target).size(), body.size());
    QVERIFY(progress.done.size() >= 2);
    // Equal neighbours are allowed, but the count must never go back.
    QVERIFY(std::is_sorted(progress.done.begin(), progress.done.end()));
    QCOMPARE(progress.done.last(), body.size());
}

QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
