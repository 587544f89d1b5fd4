// kestrix-cli import and convert, end to end: status, stderr, output bytes.

#include "document/docfile.h"
#include "document/document.h"
#include "tools/mapgen.h"

#include <QDateTime>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <utility>

#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Ends with a slash, so fixture names are appended to it directly.
static const QString kData = QStringLiteral(KX_TEST_DATA "/document/");
// Put into the output file before a run. Finding it again afterwards shows that a run which failed
// left the file's contents alone.
static const QByteArray kOldOutput = "an output file from before\n";

// A file that cannot be opened reads as empty, which differs from kOldOutput and so fails a check
// that the old output stayed.
static QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The tests start kestrix-cli as a child process and judge it from outside. Status 0 stands for
// success, 1 for a run that failed on its input or output or was interrupted, and 2 for a wrong
// command line. The tests work in temporary folders, so that the files found there afterwards can
// be checked.
class TestCliImport : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: that one fills the rows, and
    // the test then runs once for each of them.
    void run_data();
    void run();
    void timesOfTheDocument();
    void inputBombsEndWithAMessage_data();
    void inputBombsEndWithAMessage();
    void outOfMemoryEndsWithAMessage();
    void devicesAreWrittenNotReplaced();
    void everyCommandHasHelp();
    void notAMapIsRefused_data();
    void notAMapIsRefused();
    void oddExportsStillLoad();
    void emptyMapIsNotRecorded_data();
    void emptyMapIsNotRecorded();
    void interruptStopsTheSave_data();
    void interruptStopsTheSave();
    void interruptWhileRecordingIsSaid_data();
    void interruptWhileRecordingIsSaid();

private:
    // A status of -1 means that the child crashed or did not finish, so it never equals an
    // expected 0, 1 or 2.
    struct Result
    {
        int status;
        QByteArray err;
    };
    // Runs the program to its end, for five minutes at most, and keeps only status and standard
    // error. Tests that read standard output or send a signal start their own QProcess.
    Result cli(const QStringList &args)
    {
        QProcess p;
        if (m_memoryLimit > 0) {
            const rlim_t limit = rlim_t(m_memoryLimit);
            // The modifier runs in the child between fork and exec, so the limit binds kestrix-cli
            // and not the test. The limit is captured by value, and the body does no more than the
            // one system call, since little else is allowed at that point.
            p.setChildProcessModifier([limit]() {
                const struct rlimit r = {limit, limit};
                ::setrlimit(RLIMIT_AS, &r);
            });
        }
        p.start(QStringLiteral(KESTRIX_CLI), args);
        if (!p.waitForFinished(300000))
            return {-1, "did not finish"};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError()};
    }
    // Set it just before a call of cli() and put it back to 0 right after, because later calls on
    // the same object would inherit it.
    qint64 m_memoryLimit = 0; // address space of the child, 0 = unlimited
};

void TestCliImport::run_data()
{
    QTest::addColumn<QStringList>("args"); // %D = fixture folder, %O = the output file
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected"); // fixture the output must equal; empty: the old output stays
    QTest::addColumn<QString>("err");      // text the one stderr line must contain

    // A fixed map time makes the imported document the same on each run, so that it can be
    // compared with the fixture byte for byte.
    const QString time = u"01.02.2024 10:20:30"_s;
    QTest::newRow("import")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--map-time"_s, time} << 0
        << u"import/expected.kxd"_s << QString();
    QTest::newRow("import, options first")
        << QStringList{u"import"_s, u"--map-time"_s, time, u"-o"_s, u"%O"_s, u"%D/import/map.csv"_s} << 0
        << u"import/expected.kxd"_s << QString();
    // Each older version has its own expected result, for example v2.kxd gives v2-saved.kxd.
    // Version 1 is missing here because its map time is the moment of opening; timesOfTheDocument
    // checks it.
    for (int v = 2; v <= 5; ++v)
        QTest::addRow("convert version %d", v)
            << QStringList{u"convert"_s, u"%D/v%1.kxd"_s.arg(v), u"-o"_s, u"%O"_s} << 0
            << u"v%1-saved.kxd"_s.arg(v) << QString();

    // Here begin the rows with status 1: the command line is in order, but a file cannot be read
    // or written. The expected fixture is empty, so the old output has to stay.
    QTest::newRow("import, missing map") << QStringList{u"import"_s, u"%D/missing.csv"_s, u"-o"_s, u"%O"_s} << 1
                                         << QString() << u"missing.csv"_s;
    // With an empty err text the test asks only for a single line on standard error, since any
    // line contains the empty text.
    QTest::newRow("import, a folder as map") << QStringList{u"import"_s, u"%D"_s, u"-o"_s, u"%O"_s} << 1
                                             << QString() << QString();
    // The folder %O.d does not exist. The listing at the end of run() also shows that the program
    // did not create it.
    QTest::newRow("import, output folder missing")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O.d/x/doc.kxd"_s} << 1 << QString()
        << u"doc.kxd"_s;
    // One version above the newest that the program reads. The message has to name both numbers.
    QTest::newRow("convert, version 6") << QStringList{u"convert"_s, u"%D/v6.kxd"_s, u"-o"_s, u"%O"_s} << 1
                                        << QString() << u"Ошибка загрузки файла: версия файла 6, текущая версия 5!"_s;
    QTest::newRow("convert, truncated") << QStringList{u"convert"_s, u"%D/truncated.kxd"_s, u"-o"_s, u"%O"_s} << 1
                                        << QString() << u"Unexpected file format."_s;
    QTest::newRow("convert, a map export") << QStringList{u"convert"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s}
                                           << 1 << QString() << QString();
    QTest::newRow("convert, missing input") << QStringList{u"convert"_s, u"%D/missing.kxd"_s, u"-o"_s, u"%O"_s}
                                            << 1 << QString() << u"missing.kxd"_s;

    // From here on the command line itself is wrong, which gives status 2 instead of 1.
    QTest::newRow("import, no output") << QStringList{u"import"_s, u"%D/import/map.csv"_s} << 2 << QString()
                                       << u"-o"_s;
    QTest::newRow("import, no map") << QStringList{u"import"_s, u"-o"_s, u"%O"_s} << 2 << QString() << QString();
    QTest::newRow("import, -o without a value") << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s} << 2
                                                << QString() << u"-o"_s;
    QTest::newRow("import, two maps")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s} << 2
        << QString() << QString();
    QTest::newRow("import, unknown option")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--fast"_s} << 2 << QString()
        << u"--fast"_s;
    // The format is right but the day does not exist, so checking the digits alone would let it
    // through.
    QTest::newRow("import, no such day")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--map-time"_s,
                       u"30.02.2024 10:20:30"_s}
        << 2 << QString() << u"30.02.2024"_s;
    QTest::newRow("import, other time format")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--map-time"_s,
                       u"2024-02-01 10:20:30"_s}
        << 2 << QString() << QString();
    // An hour of 24 is refused rather than taken as midnight of the next day.
    QTest::newRow("import, hour 24")
        << QStringList{u"import"_s, u"%D/import/map.csv"_s, u"-o"_s, u"%O"_s, u"--map-time"_s,
                       u"01.02.2024 24:00:00"_s}
        << 2 << QString() << QString();
    QTest::newRow("convert, no output") << QStringList{u"convert"_s, u"%D/v5.kxd"_s} << 2 << QString() << u"-o"_s;
    QTest::newRow("convert, no input") << QStringList{u"convert"_s} << 2 << QString() << QString();
}

// Runs one row with an old output file in place. On success the file has to equal the fixture and
// standard error has to be empty; on failure there is one line of message and the old file stays.
void TestCliImport::run()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, expected);
    QFETCH(QString, err);

    QTemporaryDir dir;
    const QString out = dir.filePath(u"out.kxd"_s);
    {
        // The end of the block closes the file, so the old contents are on disk before the program
        // starts.
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kOldOutput);
    }
    // The longer mark goes first. The folder's path already ends with a slash, so replacing only
    // %D in "%D/v2.kxd" would leave two slashes in the path that the messages show.
    for (QString &a : args)
        a.replace(u"%D/"_s, kData).replace(u"%D"_s, kData).replace(u"%O"_s, out);

    const Result r = cli(args);
    QCOMPARE(r.status, status);
    if (status == 0) {
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QCOMPARE(readFile(out), readFile(kData + expected));
    } else {
        const QString line = QString::fromUtf8(r.err);
        // One line break, and that at the very end, means exactly one complete line.
        QCOMPARE(line.count(u'\n'), 1);
        QVERIFY(line.endsWith(u'\n'));
        QVERIFY2(line.contains(err), qPrintable(line));
        QCOMPARE(readFile(out), kOldOutput); // left as it was
    }
    // Nothing else is written beside the output.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"out.kxd"_s});
}

void TestCliImport::timesOfTheDocument()
{
    // Without --map-time the map time is now; a version-1 file takes the
    // moment of opening. Everything else is the fixture's.
    QTemporaryDir dir;
    const QString out = dir.filePath(u"out.kxd"_s);
    struct Case
    {
        QStringList args;
        QString expected;
    };
    const QList<Case> cases{
        {{u"import"_s, kData + u"import/map.csv"_s, u"-o"_s, out}, u"import/expected.kxd"_s},
        {{u"convert"_s, kData + u"v1.kxd"_s, u"-o"_s, out}, u"v1-saved.kxd"_s},
    };
    for (const Case &c : cases) {
        // The document's time is read back in whole seconds: a run at 10:20:30.7 may give
        // 10:20:30, which is earlier than its own start. A second of slack on both sides allows
        // for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const Result r = cli(c.args);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QCOMPARE(r.status, 0);
        CKestrixDoc written;
        CKestrixDoc expected;
        QString message;
        QVERIFY(OpenDocumentFile(written, out, &message));
        QVERIFY(OpenDocumentFile(expected, kData + c.expected, &message));
        int f[6];
        // The six fields are year, month, day, hour, minute and second, in the order in which the
        // next line uses them.
        QVERIFY(written.m_dtMapTime.GetFields(f));
        const QDateTime mapTime(QDate(f[0], f[1], f[2]), QTime(f[3], f[4], f[5]));
        if (c.args[0] == u"import") {
            // A map export's date is its own: the file's, not the moment of the import.
            const QDateTime modified = QFileInfo(c.args[1]).lastModified();
            // The file's time is rebuilt without its milliseconds, which the document's fields do
            // not give.
            QCOMPARE(mapTime, QDateTime(modified.date(), QTime(modified.time().hour(), modified.time().minute(),
                                                               modified.time().second())));
        } else {
            QVERIFY2(before <= mapTime && mapTime <= after, qPrintable(written.m_dtMapTime.Format()));
        }
        // With the one varying field taken from the fixture, the rest can be compared as
        // serialized bytes.
        written.m_dtMapTime = expected.m_dtMapTime;
        QCOMPARE(SerializeDocument(written), readFile(kData + c.expected));
    }
}

void TestCliImport::inputBombsEndWithAMessage_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("input"); // "%T/name" = a file made by the test
    QTest::addColumn<QString>("err");
    // 20 MB of ";\n" is ten million players with empty fields.
    QTest::newRow("a file of empty records") << u"import"_s << u"%T/empty.csv"_s << u"Карта слишком велика"_s;
    QTest::newRow("/dev/zero as a map") << u"import"_s << u"/dev/zero"_s << u"binary data (NUL bytes)"_s;
    // The file is 8192 MiB long, eight times the limit named in the message.
    QTest::newRow("an 8 GB sparse document") << u"convert"_s << u"%T/sparse.kxd"_s << u"larger than 1024 MiB"_s;
    // Read as an empty old document followed by zeros: refused after one block, not after 1 GiB.
    QTest::newRow("/dev/zero as a document") << u"convert"_s << u"%T/zero.kxd"_s << u"Unexpected file format."_s;
    QTest::newRow("a document of 10,001 empty presets")
        << u"convert"_s << u"%T/presets.kxd"_s << u"В документе больше 10000 предустановок"_s;
}

// Each row makes all the inputs and uses one of them. There is no output file beforehand, so a
// refused input must not leave one behind, not even a partial one.
void TestCliImport::inputBombsEndWithAMessage()
{
    QFETCH(QString, command);
    QFETCH(QString, input);
    QFETCH(QString, err);
    QTemporaryDir dir;
    {
        QFile empty(dir.filePath(u"empty.csv"_s));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write(QByteArray(";\n").repeated(10'000'000));
        QFile sparse(dir.filePath(u"sparse.kxd"_s));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing data, so a file system that supports holes
        // stores next to nothing for it.
        QVERIFY(sparse.resize(qint64(8) << 30));
        QVERIFY(QFile::link(u"/dev/zero"_s, dir.filePath(u"zero.kxd"_s)));
        // A new document's bytes up to its preset count, then the presets.
        QFile presets(dir.filePath(u"presets.kxd"_s));
        QVERIFY(presets.open(QIODevice::WriteOnly));
        const qint32 count = 10'001;
        // One empty preset is 2 × (1 + 6 × 4) = 50 zero bytes, so the 10,001 of them add 500,050
        // bytes to the file.
        const QByteArray emptyPreset = (QByteArray(1, '\0') + QByteArray(6 * 4, '\0')).repeated(2);
        // The preset count starts at byte 54 of a new document, and the four bytes written here
        // take its place. A change to the fields before it in the format moves that position, and
        // this number has to follow.
        presets.write(SerializeDocument(CKestrixDoc()).left(54)
                      + QByteArray(reinterpret_cast<const char *>(&count), 4) + emptyPreset.repeated(count));
    }
    input.replace(u"%T"_s, dir.path());
    const QString out = dir.filePath(u"out.kxd"_s);
    const Result r = cli({command, input, u"-o"_s, out});
    QCOMPARE(r.status, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(err), r.err.constData());
    QVERIFY(!QFile::exists(out));
}

// Only the child's address space is limited, so the test itself can still build the large input.
void TestCliImport::outOfMemoryEndsWithAMessage()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than the limit leaves");
#else
    // A map that needs more memory than the process may have: a message
    // and status 1, not an abort, and the old output stays.
    QTemporaryDir dir;
    const QString csv = dir.filePath(u"big.csv"_s);
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A line is 2 + 200 + 22 = 224 bytes, so a million of them make a file of 224 MB. The
        // 200-letter names alone would take another 400 MB as 16-bit text.
        QByteArray line = "1;" + QByteArray(200, 'n') + ";info;1.1.1;[A];x;1;1\n";
        f.write(line.repeated(1'000'000));
    }
    const QString out = dir.filePath(u"out.kxd"_s);
    {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kOldOutput);
    }
    // 600 MiB of address space, which also has to hold the program and its libraries.
    m_memoryLimit = qint64(600) << 20;
    const Result r = cli({u"import"_s, csv, u"-o"_s, out});
    // Reset before the first check, because a failing QCOMPARE leaves the function at once.
    m_memoryLimit = 0;
    QCOMPARE(r.status, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(u"Недостаточно памяти"_s), r.err.constData());
    QCOMPARE(readFile(out), kOldOutput);
#endif
}

void TestCliImport::devicesAreWrittenNotReplaced()
{
    for (const QStringList &args : {QStringList{u"convert"_s, kData + u"v5.kxd"_s, u"-o"_s, u"/dev/null"_s},
                                    QStringList{u"import"_s, kData + u"import/map.csv"_s, u"-o"_s, u"/dev/null"_s}}) {
        const Result r = cli(args);
        QCOMPARE(r.status, 0);
        struct stat st {};
        QCOMPARE(::stat("/dev/null", &st), 0);
        // A save that writes a temporary file and renames it over the target would turn the device
        // into a regular file. It has to be a character device still.
        QVERIFY(S_ISCHR(st.st_mode));
    }
}

void TestCliImport::notAMapIsRefused_data()
{
    QTest::addColumn<QStringList>("args"); // %F = the file given as the map, %M = a real map, %O = an output
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    // The length is given because the bytes contain NULs, at which a plain C string would end: 8
    // bytes of signature, 4 of length, 4 of IHDR and 4 more make 20.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20);
    const QStringList list{u"list"_s, u"%F"_s};
    // Every command that reads a map export, with a PNG.
    QTest::newRow("import") << QStringList{u"import"_s, u"%F"_s, u"-o"_s, u"%O"_s} << png << u"a PNG picture"_s;
    QTest::newRow("list") << list << png << u"a PNG picture"_s;
    QTest::newRow("list --format xlsx") << QStringList{u"list"_s, u"%F"_s, u"--format"_s, u"xlsx"_s, u"-o"_s, u"%O"_s}
                                        << png << u"a PNG picture"_s;
    // A real map stands on the other side, so the message has to name the side that is at fault,
    // whichever is read first.
    QTest::newRow("diff, old side") << QStringList{u"diff"_s, u"%F"_s, u"%M"_s} << png << u"a PNG picture"_s;
    QTest::newRow("diff, new side") << QStringList{u"diff"_s, u"%M"_s, u"%F"_s} << png << u"a PNG picture"_s;
    QTest::newRow("groups") << QStringList{u"groups"_s, u"%F"_s} << png << u"a PNG picture"_s;
    QTest::newRow("report") << QStringList{u"report"_s, u"%F"_s, u"--format"_s, u"text"_s, u"-o"_s, u"%O"_s} << png
                            << u"a PNG picture"_s;
    QTest::newRow("map") << QStringList{u"map"_s, u"%F"_s, u"--land"_s, u"1"_s, u"-o"_s, u"%O"_s} << png
                         << u"a PNG picture"_s;
    // Every kind, with list.
    QTest::newRow("gzip") << list << QByteArray("\x1f\x8b\x08\x08\0\0\0\0", 8) << u"a gzip archive"_s;
    QTest::newRow("zip") << list << QByteArray("PK\x03\x04\x14\0\0\0", 8) << u"a zip archive"_s;
    // An archive without entries is only its closing record: the four bytes of its mark, filled up
    // with zeros to 22.
    QTest::newRow("empty zip") << list << QByteArray("PK\x05\x06", 4).leftJustified(22, '\0')
                               << u"a zip archive"_s;
    QTest::newRow("7z") << list << QByteArray("7z\xbc\xaf\x27\x1c\0\x04", 8) << u"a 7z archive"_s;
    QTest::newRow("jpeg") << list << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF", 10) << u"a JPEG picture"_s;
    // No length is needed here, since these bytes contain no NUL.
    QTest::newRow("pdf") << list << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n") << u"a PDF document"_s;
    // A line is 20 bytes, so 3000 of them put the NUL at offset 60,000, just inside the first
    // 65,536.
    QTest::newRow("a NUL byte late in the first 64 KiB")
        << list << QByteArray("1;A;;1.1.1;[X];;1;1\n").repeated(3000) + QByteArray(1, '\0') + "\n"
        << u"binary data (NUL bytes)"_s;
    // A file cut short and extended again: its tail is zeros, far past the start.
    const QByteArray lines = QByteArray("1;A;;1.1.1;[X];;1;1\n").repeated(5000);
    // Here 5000 lines of 20 bytes make 100,000, so the first NUL lies well beyond 65,536 and
    // looking at the start of the file alone would miss it.
    QTest::newRow("a NUL region after the first 64 KiB")
        << list << lines + QByteArray(100'000, '\0') << u"binary data (NUL bytes)"_s;
    // A single NUL at offset 100,003, with good lines before and after it, has to be enough to
    // refuse the file.
    QTest::newRow("a NUL byte mid-line, import")
        << QStringList{u"import"_s, u"%F"_s, u"-o"_s, u"%O"_s} << lines + "2;B" + QByteArray(1, '\0') + ";;;;;2;2\n" + lines
        << u"binary data (NUL bytes)"_s;
}

// Each row has to end with status 1, one message that names the file and its kind, the old output
// untouched and no history file.
void TestCliImport::notAMapIsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"map.csv"_s);
    const QString out = dir.filePath(u"out"_s);
    const QString history = dir.filePath(u"history.sqlite"_s);
    for (const auto &[path, content] : {std::pair{file, bytes}, std::pair{out, kOldOutput}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
    }
    for (QString &a : args)
        a.replace(u"%F"_s, file).replace(u"%M"_s, kData + u"import/map.csv"_s).replace(u"%O"_s, out);
    // The history is a file of the test's own that does not exist yet, so its absence afterwards
    // shows that nothing was recorded.
    const Result r = cli(QStringList{u"--history"_s, history} + args);
    QCOMPARE(r.status, 1);
    // One line of its own (Qt's notes on the environment aside).
    const QStringList lines = QString::fromUtf8(r.err).split(u'\n', Qt::SkipEmptyParts).filter(u"kestrix-cli"_s);
    QCOMPARE(lines.size(), 1);
    // Both values go into one arg() call, so a percent sign in the path is not taken for a place
    // mark.
    QVERIFY2(lines[0].contains(u"Cannot read %1: it is %2, not a map export"_s.arg(file, kind)), qPrintable(lines[0]));
    QCOMPARE(readFile(out), kOldOutput);
    QVERIFY(!QFile::exists(history)); // nothing recorded
}

void TestCliImport::oddExportsStillLoad()
{
    // Blank lines, a short line, CR LF, and the byte 0x98 that Windows-1251
    // leaves unassigned: a map of three players, as before.
    QTemporaryDir dir;
    const QString csv = dir.filePath(u"odd.csv"_s);
    {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The bytes c2 e0 f1 ff are "Вася" in Windows-1251. The second player's line stops after
        // the name, and the last line has no line break.
        f.write("\n1;A\x98;;1.1.1;[X];;10;1\r\n\r\n2;B\n\n3;\xc2\xe0\xf1\xff;a;2.2.2;[Y];;30;3.5");
    }
    QProcess p;
    // Started directly because the test reads the table from standard output, which cli() does not
    // keep.
    p.start(QStringLiteral(KESTRIX_CLI), {u"--history"_s, dir.filePath(u"h.sqlite"_s), u"list"_s, csv});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4); // the titles and three players, by rating
    // The second column is the name. This player's last fields, 30 and 3.5, are above the 10 and 1
    // of the next one, and B has none.
    QCOMPARE(lines[1].section(u'\t', 1, 1), u"Вася"_s);
    // The unassigned byte is kept as the control character U+0098 and is neither dropped nor
    // replaced by a question mark.
    QCOMPARE(lines[2].section(u'\t', 1, 1), u"A\u0098"_s);
    QCOMPARE(lines[3].section(u'\t', 1, 1), u"B"_s);
    const Result r = cli({u"--history"_s, dir.filePath(u"h.sqlite"_s), u"import"_s, csv, u"-o"_s, dir.filePath(u"odd.kxd"_s)});
    QVERIFY2(r.status == 0, r.err.constData());
}

void TestCliImport::emptyMapIsNotRecorded_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("blank lines, CR LF") << QByteArray("\r\n\n\r\n");
    QTest::newRow("spaces and tabs") << QByteArray("  \n\t\n");
    // Both lines have eight fields. In the second one the name is a single blank, which has to
    // count as no name.
    QTest::newRow("records without names") << QByteArray(";;;;;;;\n; ;;;;;;\n");
}

// A map with no named player is taken in as before, but recorded it would
// start a world of its own each time ("empty.csv (2)", "(3)", ...).
void TestCliImport::emptyMapIsNotRecorded()
{
    QFETCH(QByteArray, csv);
    QTemporaryDir dir;
    const QString history = dir.filePath(u"h.sqlite"_s);
    const QString map = dir.filePath(u"empty.csv"_s);
    {
        QFile f(map);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(csv);
    }
    const QString message = u"the map holds no players: it is not recorded in the history"_s;
    // Two runs with the same history, since a world begun by each import would show in the list at
    // the end.
    for (int run = 0; run < 2; ++run) {
        const QString out = dir.filePath(u"out%1.kxd"_s.arg(run));
        const Result r = cli({u"--history"_s, history, u"import"_s, map, u"-o"_s, out});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(QString::fromUtf8(r.err).contains(u"kestrix-cli import: "_s + message), r.err.constData());
        CKestrixDoc doc;
        QString error;
        QVERIFY2(OpenDocumentFile(doc, out, &error), qPrintable(error)); // the document is written
    }
    // For import the unrecorded map is only a notice beside a written document, with status 0.
    // Here recording is the whole task, so the same message comes with status 1.
    const Result add = cli({u"--history"_s, history, u"history"_s, u"add"_s, map});
    QCOMPARE(add.status, 1);
    QVERIFY2(QString::fromUtf8(add.err).contains(message), add.err.constData());
    // No world was begun.
    QProcess p;
    p.start(QStringLiteral(KESTRIX_CLI), {u"--history"_s, history, u"history"_s, u"worlds"_s});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1); // the titles only
}

void TestCliImport::interruptStopsTheSave_data()
{
    QTest::addColumn<QStringList>("args"); // %C = a big map export, %K = the same as a document, %O = the output
    QTest::newRow("convert") << QStringList{u"convert"_s, u"%K"_s, u"-o"_s, u"%O"_s};
    QTest::newRow("import") << QStringList{u"import"_s, u"%C"_s, u"-o"_s, u"%O"_s};
    QTest::newRow("report") << QStringList{u"report"_s, u"%K"_s, u"--format"_s, u"html"_s, u"-o"_s, u"%O"_s};
}

void TestCliImport::interruptStopsTheSave()
{
    // Ctrl+C while the output is being written: the save stops, the old
    // file stays as it was, the temporary one goes, and the run says so.
    QFETCH(QStringList, args);
    // Static, so that the first row makes the large inputs and the other rows use them again.
    static QTemporaryDir inputs;
    const QString csv = inputs.filePath(u"big.csv"_s);
    const QString kxd = inputs.filePath(u"big.kxd"_s);
    // The document is written last, so its presence means that the map export is there as well.
    if (!QFile::exists(kxd)) {
        // 400,000 players make the save long enough for the test to see it begin and to send the
        // signal before it ends.
        const QByteArray bytes = GenerateMapCsv(400'000, 5);
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
        f.close();
        CKestrixDoc doc;
        QVERIFY(doc.m_map.ImportCsvBytes(bytes));
        QString error;
        QVERIFY2(SaveDocumentFile(doc, kxd, &error), qPrintable(error));
    }
    QTemporaryDir dir;
    const QString out = dir.filePath(u"out.kxd"_s);
    {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kOldOutput);
    }
    for (QString &a : args)
        a.replace(u"%C"_s, csv).replace(u"%K"_s, kxd).replace(u"%O"_s, out);

    QProcess p;
    // The history lies in the other folder. In this one it would count as a second file and look
    // like a save that has begun.
    p.start(QStringLiteral(KESTRIX_CLI), QStringList{u"--history"_s, inputs.filePath(u"h.sqlite"_s)} + args);
    QVERIFY(p.waitForStarted());
    // The save has begun once its temporary file is there.
    const QDir folder(dir.path());
    bool saving = false;
    while (!saving && p.state() == QProcess::Running) {
        // The old output is one file, so a second one is the temporary file. Hidden files are
        // included because its name may begin with a dot.
        saving = folder.entryList(QDir::Files | QDir::Hidden).size() > 1;
        if (!saving)
            QThread::usleep(200);
    }
    QVERIFY2(saving, "the run ended before its save could be interrupted");
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(60000));
    // A normal exit means that the program caught the signal and ended by itself; the default
    // action of SIGINT would be reported as a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains("interrupted, nothing written"), err.constData());
    QCOMPARE(readFile(out), kOldOutput);
    // Hidden files are listed too, so a temporary file left behind would show up beside the
    // output.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{u"out.kxd"_s});
}

void TestCliImport::interruptWhileRecordingIsSaid_data()
{
    // Both signals have to lead to the same message and the same status.
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// A lock held by the test stops the program between writing the document and recording the map, so
// that the signal arrives at exactly that point.
void TestCliImport::interruptWhileRecordingIsSaid()
{
    // The document is written, then the map goes to the history; a signal
    // there ends the run at once, and it says what is done and what is not.
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString history = dir.filePath(u"h.sqlite"_s);
    const QString first = dir.filePath(u"first.csv"_s);
    const QString csv = dir.filePath(u"map.csv"_s);
    // Different seeds give two different maps: the first is recorded beforehand, the second is the
    // one whose recording is interrupted.
    for (const auto &[path, seed] : {std::pair{first, 1u}, std::pair{csv, 2u}}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(GenerateMapCsv(300, seed));
    }
    // This run makes the history file and its tables, so that there is a database to lock and a
    // snapshot to find again afterwards.
    QCOMPARE(cli({u"--history"_s, history, u"history"_s, u"add"_s, first}).status, 0);
    const QString out = dir.filePath(u"out.kxd"_s);
    {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kOldOutput);
    }

    // Another program is writing to the history: the recording waits.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(history).constData(), &db), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, not at the first change, so another
    // writer has to wait from here on.
    QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QProcess p;
    p.start(QStringLiteral(KESTRIX_CLI), {u"--history"_s, history, u"import"_s, csv, u"-o"_s, out});
    QVERIFY(p.waitForStarted());
    // Waits up to 3000 × 10 ms, about 30 seconds, for the new document to replace the old output.
    for (int i = 0; i < 3000 && readFile(out) == kOldOutput && p.state() == QProcess::Running; ++i)
        QThread::msleep(10);
    QVERIFY(readFile(out) != kOldOutput);
    // The document is there, yet the program is still running a second later, so it has reached
    // the recording and waits for the lock.
    QVERIFY2(!p.waitForFinished(1000), p.readAllStandardError().constData()); // waiting for the history
    ::kill(pid_t(p.processId()), signal);
    // The lock is still held at this point, so it is the signal that ends the run and not a lock
    // that has become free.
    QVERIFY(p.waitForFinished(60000));
    // The transaction changed nothing. It is rolled back only to give up the lock before the
    // history is read again.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    // The whole of standard error is compared, so any further line, such as a database error,
    // fails the test.
    QCOMPARE(err, QByteArray("kestrix-cli import: interrupted: document written; the map is not recorded in the history\n"));
    CKestrixDoc doc;
    QString error;
    QVERIFY2(OpenDocumentFile(doc, out, &error), qPrintable(error));
    // All 300 players of the second map are in the document, so it was complete before the signal
    // came.
    QCOMPARE(doc.m_map.m_vecUsers.size(), size_t(300));
    // Temporary files with a leading dot would be listed here; none may remain.
    QCOMPARE(QDir(dir.path()).entryList({u".*"_s}, QDir::Files | QDir::Hidden), QStringList());
    // The history holds the first map only, and is sound.
    QProcess list;
    list.start(QStringLiteral(KESTRIX_CLI), {u"--history"_s, history, u"history"_s, u"list"_s});
    QVERIFY(list.waitForFinished(60000));
    QCOMPARE(list.exitCode(), 0);
    QCOMPARE(list.readAllStandardOutput().count('\n'), 2); // titles and one snapshot
    QCOMPARE(sqlite3_open(QFile::encodeName(history).constData(), &db), SQLITE_OK);
    QByteArray check;
    // SQLite answers with the single row "ok" for a sound database and with rows that describe the
    // damage otherwise. The callback joins the rows, so anything but "ok" fails the comparison,
    // and its 0 tells SQLite to go on.
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void *to, int, char **values, char **) {
            static_cast<QByteArray *>(to)->append(values[0]);
            return 0;
        },
        &check, nullptr);
    sqlite3_close(db);
    QCOMPARE(check, QByteArray("ok"));
}

// Asking for help has to succeed without the input and output that these commands otherwise need.
void TestCliImport::everyCommandHasHelp()
{
    for (const QString &command : {u"import"_s, u"convert"_s, u"list"_s, u"report"_s, u"update"_s}) {
        QProcess p;
        p.start(QStringLiteral(KESTRIX_CLI), {command, u"--help"_s});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY2(out.startsWith("Usage: kestrix-cli " + command.toUtf8() + ' '), out.constData());
    }
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCliImport)
#include "test_cli_import.moc"
