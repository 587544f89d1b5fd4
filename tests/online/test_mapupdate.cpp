/*
 * Drives LoadMapFromUrl() against a local HTTP server and checks both what reaches the document
 * and what is left on disk. Before a case runs, init() puts back a document with one old player, a
 * chart, a preset and a clear modified flag. The case then scripts the server's answer, points the
 * update URL at it and starts the update with a prompt that records messages. Success must replace
 * the map and set its time from the test clock; failure or cancelling must leave the old map, its
 * time and the flag alone. The server and its routes outlive a case, so a case sets the routes it
 * relies on.
 */
#include "archivefixture.h"
#include "httpfixture.h"
#include "recordingprompt.h"

#include "document/document.h"
#include "document/tempfolder.h"
#include "model/ansi.h"
#include "online/mapupdate.h"
#include "online/progress.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using Route = LocalHttpServer::Route;
using Mode = LocalHttpServer::Mode;

// QFETCH and addColumn() pass values through QVariant, so a Route needs a metatype before it can
// be a table column.
Q_DECLARE_METATYPE(LocalHttpServer::Route)

namespace {

// The two times differ, so m_dtMapTime alone shows whether an import took place: OldTime() before,
// Now() after.
OleDateTime OldTime() { return OleDateTime::FromFields(2020, 1, 2, 3, 4, 5); }
OleDateTime Now() { return OleDateTime::FromFields(2024, 6, 7, 8, 9, 10); }

// Two players of the new export, in the game's code page.
const QByteArray kNewCsv = ToAnsi(u"1;Вася;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9\r\n"
                                  u"2;Петя;c;2.7.1;[Союз];x;500;1.5\r\n"_s);

Route Ok(const QByteArray &body) { return Route{200, body, {}, Mode::Normal}; }

// What an update left in the temp folder.
QStringList TempEntries(const CKestrixDoc &doc)
{
    // Hidden entries and subfolders are listed as well, so an empty list means that nothing at all
    // was left behind.
    return QDir(GetTempFolder(doc)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A document with an old map, a chart and a preset, saved and unmodified.
void FillOldDocument(CKestrixDoc &doc)
{
    doc.m_map.ImportCsvText(u"1;Старый;a;1.1.1;[Old];x;10;1\n"_s);
    // Gives the old player a chart under the chart time it already has. A successful update must
    // not pass this chart on to the new player at index 0, and a failed one must keep it.
    doc.m_map.m_vecUsers.SetChart(0, "\x89PNG old", doc.m_map.m_vecUsers[0].ChartTime());
    CQVMFilter preset;
    preset.m_strName = u"mine"_s;
    doc.m_map.m_vecPresets.push_back(preset);
    doc.m_dtMapTime = OldTime();
    // Comes last, so that whatever the lines above do to the flag, a case starts from an
    // unmodified document and IsModified() reports only the update.
    doc.SetModifiedFlag(false);
}

// Cancels at the first poll of the given stage.
class CancelAt : public IDownloadProgress
{
public:
    explicit CancelAt(Stage stage) : m_stage(stage) {}
    void StageChanged(Stage stage) override { m_current = stage; }
    void Progress(qint64, qint64) override {}
    bool Cancelled() override { return m_current == m_stage; }

private:
    Stage m_stage;
    // Starts at Download, so a CancelAt for that stage cancels at the first poll even if no
    // StageChanged() came before it.
    Stage m_current = Stage::Download;
};

} // namespace

class TestMapUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void updates_data();
    void updates();
    void failures_data();
    void failures();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void emptyUrlTouchesNothing();
    void anotherRunsFilesAreNotTaken();
    void cancelChangesNothing_data();
    void cancelChangesNothing();

private:
    // One server and one document serve all cases. init() refills the document, but routes stay
    // until they are set again.
    LocalHttpServer m_server;
    CKestrixDoc m_doc;
};

void TestMapUpdate::initTestCase()
{
    // A proxy taken from the environment could draw requests away from the local server, or get a
    // case through that should fail.
    qunsetenv("http_proxy");
    qunsetenv("all_proxy");
    QVERIFY(m_server.Start());
    // Freezes the clock, so that the map time after an update can be compared exactly with Now().
    OleDateTime::SetClockForTesting(&Now);
}

void TestMapUpdate::cleanupTestCase() { OleDateTime::SetClockForTesting(nullptr); }

void TestMapUpdate::init()
{
    // The order matters: the reset clears what the last case left, such as its update URL, and
    // only then is the old map filled in. emptyUrlTouchesNothing() sets no URL and depends on
    // this.
    m_doc.OnNewDocument();
    FillOldDocument(m_doc);
}

// All rows lead to the same two players, so updates() needs no expected values per row. The
// archive rows vary where the CSV sits and how it is named: in a subfolder for the zip, and with
// an upper-case extension for the 7z, which must still be found.
void TestMapUpdate::updates_data()
{
    QTest::addColumn<Route>("route");
    QTest::addColumn<bool>("viaProxy");
    QTest::newRow("gzip with a stored name") << Ok(GzipWithName(kNewCsv, "map.csv")) << false;
    QTest::newRow("zip") << Ok(MakeArchive(ArchiveKind::Zip, {{"export/map.csv", kNewCsv, {}}})) << false;
    QTest::newRow("7z") << Ok(MakeArchive(ArchiveKind::SevenZip, {{"map.CSV", kNewCsv, {}}})) << false;
    QTest::newRow("tar.xz") << Ok(MakeArchive(ArchiveKind::TarXz, {{"map.csv", kNewCsv, {}}})) << false;
    // The redirect has no body, only a target; updates() serves the real archive at /map.zip for
    // it.
    QTest::newRow("after a redirect") << Route{302, {}, "/map.zip", Mode::Normal} << false;
    QTest::newRow("through a proxy") << Ok(GzipWithName(kNewCsv, "map.csv")) << true;
}

void TestMapUpdate::updates()
{
    QFETCH(Route, route);
    QFETCH(bool, viaProxy);
    m_server.SetRoute("/map", route);
    m_server.Serve("/map.zip", MakeArchive(ArchiveKind::Zip, {{"map.csv", kNewCsv, {}}}));
    if (viaProxy) {
        // The local server plays the proxy. Names under .invalid never resolve, so this row can
        // only succeed if the request goes to the proxy instead of straight to the host.
        m_doc.m_strProxy = u"127.0.0.1:%1"_s.arg(m_server.Port());
        m_doc.m_strUpdateUrl = u"http://kestrix-maps.invalid/map"_s;
    } else {
        m_doc.m_strUpdateUrl = m_server.Url(u"/map"_s);
    }

    RecordingPrompt prompt;
    QVERIFY(LoadMapFromUrl(m_doc, prompt));
    // Success is silent: a message here would mean the user is told something although the update
    // worked.
    QCOMPARE(prompt.messages, QStringList());
    QCOMPARE(m_doc.m_map.m_vecUsers.size(), size_t(2));
    QCOMPARE(m_doc.m_map.m_vecUsers[0].Name(), u"Вася"_s);
    QCOMPARE(m_doc.m_map.m_vecUsers[0].Rating(), 12345);
    QVERIFY(m_doc.m_map.m_vecUsers[0].Chart().isEmpty());
    // FindUser() gives -1 for an unknown name. The old player must be gone, for an update replaces
    // the map and does not merge into it.
    QCOMPARE(m_doc.m_map.FindUser(u"Старый"_s), -1);
    QCOMPARE(m_doc.m_map.FindAlliance(u"Союз"_s) >= 0, true);
    // Presets do not come from the export, so the one called "mine" must outlive the change of
    // map.
    QCOMPARE(m_doc.m_map.m_vecPresets.size(), size_t(1));
    QCOMPARE(m_doc.m_dtMapTime, Now());
    QVERIFY(m_doc.IsModified());
    // The update's own folder, with the archive and the CSV, is gone.
    QCOMPARE(TempEntries(m_doc), QStringList());
}

void TestMapUpdate::failures_data()
{
    QTest::addColumn<QString>("url");     // "/path" on the local server, or a whole URL
    QTest::addColumn<Route>("route");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("message");

    // A 200 answer with an empty body. It fills the column in rows that never ask for /map, and is
    // itself the case in "empty answer".
    const Route none = Ok({});
    const QString unavailable = UpdateUnavailableMessage();
    const QString unpack = UnpackFailedMessage();
    const QString noCsv = CsvNotFoundMessage();
    const QByteArray gz = GzipWithName(kNewCsv.repeated(20), "map.csv");

    QTest::newRow("host does not resolve") << u"http://kestrix-maps.invalid/map.gz"_s << none << QString()
                                           << unavailable;
    // The route holds a good map, so only the proxy's scheme can make this row fail.
    QTest::newRow("unusable proxy") << u"/map"_s << Ok(gz) << u"gopher://127.0.0.1:1"_s << unavailable;
    QTest::newRow("transfer breaks off") << u"/map"_s << Route{200, gz.repeated(100), {}, Mode::Truncated}
                                         << QString() << unavailable;
    QTest::newRow("server stalls") << u"/map"_s << Route{200, {}, {}, Mode::Silent} << QString() << unavailable;
    QTest::newRow("server trickles past the overall limit")
        << u"/map"_s << Route{200, gz, {}, Mode::Trickle} << QString() << unavailable;
    // No case gives /missing a route, so the server itself answers with 404.
    QTest::newRow("404 error page") << u"/missing"_s << none << QString() << unavailable;
    QTest::newRow("empty answer") << u"/map"_s << none << QString() << noCsv;
    QTest::newRow("plain text with status 200") << u"/map"_s << Ok("no map today\n") << QString() << noCsv;
    // The content is the CSV that updates() imports without trouble. What differs is the name:
    // with none ending in .csv to go by, the update reports that no CSV was found.
    QTest::newRow("gzip without a stored name") << u"/map"_s << Ok(MakeArchive(ArchiveKind::Gzip, {{"d", kNewCsv, {}}}))
                                                << QString() << noCsv;
    QTest::newRow("archive without a csv") << u"/map"_s
                                           << Ok(MakeArchive(ArchiveKind::Zip, {{"map.txt", kNewCsv, {}}}))
                                           << QString() << noCsv;
    // A gzip file ends in an 8-byte trailer, so cutting 20 bytes takes the trailer and 12 bytes of
    // compressed data with it.
    QTest::newRow("truncated gzip") << u"/map"_s << Ok(gz.left(gz.size() - 20)) << QString() << unpack;
    // 3 << 20 is 3145728 bytes of semicolons, which pack down to very little. The download is
    // therefore small, and it is the unpacked size that passes the limit of 1 << 20, or 1048576
    // bytes, set in failures().
    QTest::newRow("bomb") << u"/map"_s
                          << Ok(MakeArchive(ArchiveKind::Zip, {{"map.csv", QByteArray(3 << 20, ';'), {}}}))
                          << QString() << unpack;
    // The only entry ends in .csv, but its path leads out of the folder. It must be passed over,
    // which leaves the same result as an archive without a CSV.
    QTest::newRow("hostile names only") << u"/map"_s
                                        << Ok(MakeArchive(ArchiveKind::TarGz, {{"../x.csv", {}, "/etc/hostname"}}))
                                        << QString() << noCsv;
}

void TestMapUpdate::failures()
{
    QFETCH(QString, url);
    QFETCH(Route, route);
    QFETCH(QString, proxy);
    QFETCH(QString, message);
    m_server.SetRoute("/map", route);
    // A leading slash marks a path on the local server, whose port is known only at run time;
    // anything else is used as a whole URL.
    m_doc.m_strUpdateUrl = url.startsWith(u'/') ? m_server.Url(url) : url;
    m_doc.m_strProxy = proxy;
    OnlineLimits limits;
    // The two limits catch different servers: one that sends nothing runs into the 300 ms stall
    // limit, while one that keeps trickling is stopped by the 1500 ms for the whole transfer. Both
    // are short to keep the test quick.
    limits.stallTimeoutMs = 300;
    limits.totalTimeoutMs = 1500;
    limits.maxUnpackedBytes = 1 << 20;

    RecordingPrompt prompt;
    QVERIFY(!LoadMapFromUrl(m_doc, prompt, nullptr, limits));
    // Compares the whole list, so a second message for the same failure would fail the case too.
    QCOMPARE(prompt.messages, QStringList{message});
    QCOMPARE(m_doc.m_map.m_vecUsers.size(), size_t(1));
    QCOMPARE(m_doc.m_map.m_vecUsers[0].Name(), u"Старый"_s);
    QCOMPARE(m_doc.m_map.m_vecUsers[0].Chart(), QByteArray("\x89PNG old"));
    QCOMPARE(m_doc.m_dtMapTime, OldTime());
    QVERIFY(!m_doc.IsModified());
    QCOMPARE(TempEntries(m_doc), QStringList());
}

void TestMapUpdate::failuresSayWhy_data()
{
    QTest::addColumn<Route>("route");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    const QString unavailable = UpdateUnavailableMessage();
    const QByteArray zip = MakeArchive(ArchiveKind::Zip, {{"map.csv", kNewCsv, {}}});
    // The length must be given, because the bytes hold NULs and a plain literal would end at the
    // first of them, after 8 bytes. The 8-byte signature, the 4-byte chunk length and the 4
    // letters of IHDR make 16.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // The body is a good zip with a map in it, so the status has to decide before the content is
    // looked at.
    QTest::newRow("500 with a map as its body")
        << Route{500, zip, {}, Mode::Normal} << unavailable << u"HTTP status 500 Internal Server Error"_s;
    QTest::newRow("404 after a redirect") << Route{302, {}, "/gone", Mode::Normal} << unavailable
                                          << u"HTTP status 404 Not Found"_s;
    // A byte order mark, an empty line and blanks stand before the doctype; the page must be
    // recognised all the same.
    QTest::newRow("a web page with status 200")
        << Ok("\xEF\xBB\xBF\r\n  <!DOCTYPE html>\n<html><body>Войдите</body></html>\n") << unavailable
        << u"the answer is an HTML page, not a map export"_s;
    QTest::newRow("a picture named map.csv in a zip")
        << Ok(MakeArchive(ArchiveKind::Zip, {{"map.csv", png, {}}})) << unavailable
        << u"Cannot read map.csv: it is a PNG picture, not a map export"_s;
    QTest::newRow("a PDF inside the gzip")
        << Ok(GzipWithName("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "map.csv")) << unavailable
        << u"Cannot read map.csv: it is a PDF document, not a map export"_s;
    // The text in front is a valid export, so the ten NUL bytes alone must get the file refused.
    QTest::newRow("a CSV of binary data")
        << Ok(GzipWithName(kNewCsv + QByteArray(10, '\0'), "map.csv")) << unavailable
        << u"Cannot read map.csv: it is binary data (NUL bytes), not a map export"_s;
    // The reason quotes the limit in seconds: the 300 ms set in failuresSayWhy() become 0.3 s.
    // Change one and the other must follow.
    QTest::newRow("stalls") << Route{200, {}, {}, Mode::Silent} << unavailable << u"no data received for 0.3 s"_s;
    // Cutting 6 bytes stays within the 8-byte gzip trailer: the compressed data is complete, but
    // only 2 bytes of its checksum remain. Just one word of the reason is checked.
    QTest::newRow("damaged gzip") << Ok(GzipWithName(kNewCsv, "map.csv").chopped(6)) << UnpackFailedMessage()
                                  << u"gzip"_s;
}

void TestMapUpdate::failuresSayWhy()
{
    QFETCH(Route, route);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    m_server.SetRoute("/map", route);
    m_doc.m_strUpdateUrl = m_server.Url(u"/map"_s);
    OnlineLimits limits;
    limits.stallTimeoutMs = 300;
    RecordingPrompt prompt;
    QVERIFY(!LoadMapFromUrl(m_doc, prompt, nullptr, limits));
    QCOMPARE(prompt.messages, QStringList{message});
    // value(0) yields an empty string if no reason was recorded, so the case fails with a printout
    // instead of reading past the end of the list.
    QVERIFY2(prompt.reasons.value(0).contains(reason), qPrintable(prompt.reasons.value(0)));
    QCOMPARE(m_doc.m_map.m_vecUsers[0].Name(), u"Старый"_s);
    QVERIFY(!m_doc.IsModified());
    QCOMPARE(TempEntries(m_doc), QStringList());
}

void TestMapUpdate::anotherRunsFilesAreNotTaken()
{
    // Another update beside this one unpacks its map into the shared temp
    // folder while this one downloads: this one must still import its own.
    class PlantWhileDownloading : public IDownloadProgress
    {
    public:
        explicit PlantWhileDownloading(const QString &folder) : m_folder(folder) {}
        // Called during the transfer, which is the moment the foreign file has to appear. The
        // exists() check makes later calls leave it as it is.
        void Progress(qint64, qint64) override
        {
            // The name begins with 0 and so sorts before map.csv: an update that took the first
            // CSV of the shared folder would import this one and find Чужой.
            QFile other(m_folder + u"0-other-world.csv"_s);
            if (!other.exists() && other.open(QIODevice::WriteOnly))
                other.write("1;Чужой;a;1.1.1;[Other];x;99;9\n");
        }
        bool Cancelled() override { return false; }

    private:
        QString m_folder;
    };
    m_server.Serve("/map", GzipWithName(kNewCsv, "map.csv"));
    m_doc.m_strUpdateUrl = m_server.Url(u"/map"_s);
    PlantWhileDownloading other(GetTempFolder(m_doc));
    RecordingPrompt prompt;
    QVERIFY(LoadMapFromUrl(m_doc, prompt, &other));
    QCOMPARE(m_doc.m_map.m_vecUsers.size(), size_t(2));
    QCOMPARE(m_doc.m_map.FindUser(u"Чужой"_s), -1);
    QCOMPARE(m_doc.m_map.m_vecUsers[0].Name(), u"Вася"_s);
    QCOMPARE(TempEntries(m_doc), QStringList{u"0-other-world.csv"_s}); // the other run's file is left alone
    // The temp folder is shared by the cases, and others expect it to be empty.
    QFile::remove(GetTempFolder(m_doc) + u"0-other-world.csv"_s);
}

void TestMapUpdate::emptyUrlTouchesNothing()
{
    // The sentinel shows that the temp folder is not cleared, and the request count that the
    // server is not asked. With no URL the update must stop before either.
    const QString folder = GetTempFolder(m_doc);
    QFile sentinel(folder + u"sentinel.txt"_s);
    QVERIFY(sentinel.open(QIODevice::WriteOnly));
    sentinel.close();
    const qsizetype requests = m_server.RequestLines().size();

    RecordingPrompt prompt;
    QVERIFY(!LoadMapFromUrl(m_doc, prompt));
    QCOMPARE(prompt.messages, QStringList{NoUpdateUrlMessage()});
    QVERIFY(sentinel.exists());
    QCOMPARE(m_server.RequestLines().size(), requests);
    QVERIFY(!m_doc.IsModified());
    sentinel.remove();
}

// The unpacking row needs a large file to be polled at all. kNewCsv has 78 bytes at one byte per
// letter, so 100000 copies make 7800000 bytes, a little over 7 MiB.
void TestMapUpdate::cancelChangesNothing_data()
{
    QTest::addColumn<IDownloadProgress::Stage>("stage");
    QTest::addColumn<Route>("route");
    // The server sends nothing here, so the update must poll for cancelling while it waits and not
    // only when data arrives.
    QTest::newRow("while downloading") << IDownloadProgress::Stage::Download << Route{200, {}, {}, Mode::Silent};
    // Unpacking polls once per MiB.
    QTest::newRow("while unpacking")
        << IDownloadProgress::Stage::Unpack
        << Ok(MakeArchive(ArchiveKind::Zip, {{"map.csv", kNewCsv.repeated(100000), {}}}));
    // By this stage the CSV has been unpacked, so the check for an empty temp folder also covers
    // the files of a nearly finished update.
    QTest::newRow("before importing") << IDownloadProgress::Stage::Import << Ok(GzipWithName(kNewCsv, "map.csv"));
}

void TestMapUpdate::cancelChangesNothing()
{
    QFETCH(IDownloadProgress::Stage, stage);
    QFETCH(Route, route);
    m_server.SetRoute("/map", route);
    m_doc.m_strUpdateUrl = m_server.Url(u"/map"_s);
    CancelAt progress(stage);
    RecordingPrompt prompt;
    QVERIFY(!LoadMapFromUrl(m_doc, prompt, &progress));
    // Cancelling returns false like a failure, but shows no message, since the user asked for it.
    QCOMPARE(prompt.messages, QStringList());
    QCOMPARE(m_doc.m_map.m_vecUsers[0].Name(), u"Старый"_s);
    QCOMPARE(m_doc.m_dtMapTime, OldTime());
    QVERIFY(!m_doc.IsModified());
    QCOMPARE(TempEntries(m_doc), QStringList());
}

// The test class is declared in a .cpp file, so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestMapUpdate)
#include "test_mapupdate.moc"
