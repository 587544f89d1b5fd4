// Saving on a disk that fills up part-way, into links, FIFOs and devices:
// every save either completes or leaves the old file exactly as it was.

#include "document/docfile.h"
#include "document/document.h"
#include "document/tempfolder.h"
#include "list/view.h"
#include "platform/safefile.h"
#include "reports/report.h"
#include "tools/mapgen.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using ArmFn = void (*)(const char *, long long);

// Writes below `dir` fail once `after` bytes have gone there; -1 disarms.
void armDiskFull(const QString &dir, long long after)
{
    // The shim's entry point is looked up by name at run time, so the test links without it. The
    // static keeps the result of the first lookup for the later calls.
    static const auto arm = reinterpret_cast<ArmFn>(dlsym(RTLD_DEFAULT, "kx_diskfull_arm"));
    // A failed QVERIFY2 returns from this helper only. The test is marked as failed, but the
    // caller goes on.
    QVERIFY2(arm, "the disk-full shim is not preloaded");
    const QByteArray native = QFile::encodeName(dir);
    // Any negative count turns into a null folder, the shim's sign to disarm. The encoded path has
    // its own variable so that the pointer stays valid during the call.
    arm(after < 0 ? nullptr : native.constData(), after);
}

// A file that cannot be opened gives "<missing>" and not an empty array, so a comparison can tell
// a lost file from one cut to nothing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Hidden and system entries are listed as well, so a leftover temporary with a leading dot shows
// up. QDir sorts by name by default, which lets callers compare with a fixed list.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A document of about 3 MiB (several of the writer's 1 MiB pieces), and
// one smaller than any write buffer.
CKestrixDoc &bigDocument()
{
    // Built on first use and then shared by the tests. The content stays the same after that, so a
    // size measured in a _data slot still holds when the row runs. The modified flag does change,
    // and a test that depends on it has to set it first.
    static CKestrixDoc doc;
    if (doc.m_map.m_vecUsers.empty()) {
        doc.m_map.ImportCsvBytes(GenerateMapCsv(40000, 7));
        doc.m_strUpdateUrl = u"http://example.invalid/map.gz"_s;
    }
    return doc;
}

CKestrixDoc &smallDocument()
{
    static CKestrixDoc doc;
    if (doc.m_map.m_vecUsers.empty())
        doc.m_map.ImportCsvBytes(GenerateMapCsv(3, 7));
    return doc;
}

} // namespace

// In-process tests arm the disk-full shim by a function call. Tests that start kestrix-cli set it
// up through the child's environment instead, as each process counts its own bytes. A slot ending
// in _data supplies the rows for the slot of the same name.
class TestSafeFile : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, so a check that returned
    // early cannot leave the limit armed for the next one.
    void cleanup() { armDiskFull(QString(), -1); }

    void documentOnFullDisk_data();
    void documentOnFullDisk();
    void reportOnFullDisk();
    void cliOnFullDisk_data();
    void cliOnFullDisk();

    void linkIsFollowedAndKept();
    void modeAndOwnerKept();
    void deviceAndFifoWrittenInPlace();
    void folderRefused();
    void closeWithoutCommitDropsTheFile();
    void longestNamesAreWritten();
    void cliWritesThroughOpenDescriptors_data();
    void cliWritesThroughOpenDescriptors();
    void newFileModeWhileOtherThreadsCreateFiles();
    void killedSaveLeavesNothingForLong();
};

void TestSafeFile::documentOnFullDisk_data()
{
    // The limits are derived from the real serialized sizes, so the rows stay right if the format
    // grows or shrinks.
    const qsizetype size = SerializeDocument(bigDocument()).size();
    const qsizetype small = SerializeDocument(smallDocument()).size();
    // More than 3 MiB guarantees that each fixed limit below is too small, even the largest, 2 *
    // 1048576 + 17 = 2097169 bytes.
    QVERIFY(size > 3 * (1 << 20));
    // A document this small can sit whole in a write buffer, so the error may come up only when
    // the buffer is flushed. A save that checks just its write calls would miss it.
    QVERIFY(small < 4096);
    QTest::addColumn<bool>("big");
    QTest::addColumn<qint64>("room"); // bytes the disk takes before it is full
    QTest::addColumn<bool>("fits");
    const qint64 mib = 1 << 20;
    // The limits lie on both sides of 4096 bytes and of one 1 MiB piece, then inside the third
    // piece, and last one byte short of the whole document.
    for (qint64 room : {qint64(0), qint64(1), qint64(4095), qint64(4096), qint64(16384), mib - 1, mib, mib + 1,
                        2 * mib + 17, qint64(size) - 1})
        QTest::addRow("%lld bytes free", room) << true << room << false;
    // The limit equals the document's size, so a save that put even one extra byte into the folder
    // would fail here.
    QTest::newRow("exactly enough") << true << qint64(size) << true;
    for (qint64 room : {qint64(0), qint64(10), qint64(small) - 1})
        QTest::addRow("small document, %lld bytes free", room) << false << room << false;
    QTest::newRow("small document, exactly enough") << false << qint64(small) << true;
}

void TestSafeFile::documentOnFullDisk()
{
    QFETCH(bool, big);
    QFETCH(qint64, room);
    QFETCH(bool, fits);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"map.kxd"_s);
    const QByteArray old = "the document saved yesterday";
    writeFile(path, old);

    CKestrixDoc &doc = big ? bigDocument() : smallDocument();
    // Set by hand so that the checks below mean something: a completed save has to clear the flag,
    // a failed one has to leave it set.
    doc.SetModifiedFlag(true);
    // Armed only after the old file is written, so its bytes don't use up the room.
    armDiskFull(dir.path(), room);
    QString message;
    // The result is kept and checked after disarming, because a failed QCOMPARE returns at once
    // and the checks themselves read the folder.
    const bool saved = SaveDocumentFile(doc, path, &message);
    armDiskFull(QString(), -1);

    QCOMPARE(saved, fits);
    if (fits) {
        QCOMPARE(readFile(path), SerializeDocument(doc));
        QVERIFY(!doc.IsModified());
    } else {
        QCOMPARE(readFile(path), old);
        QVERIFY(message.startsWith(u"Cannot write "_s + path));
        // The system's own text for ENOSPC must reach the user, not just a general failure. Flush
        // and commit errors have to carry it too.
        QVERIFY2(message.contains(u"No space left on device"_s), qPrintable(message));
        QVERIFY(doc.IsModified());
    }
    QCOMPARE(entries(dir.path()), QStringList{u"map.kxd"_s}); // no temporary file left behind
}

void TestSafeFile::reportOnFullDisk()
{
    CKestrixDoc doc;
    doc.m_map.ImportCsvBytes(GenerateMapCsv(3000, 3));
    CKestrixView view(doc);
    view.OnInitialUpdate();
    const ExportOptions options = DefaultExportOptions(view.Mode());
    QString error;
    const QString first = WriteReportFile(options, view, &error);
    QVERIFY2(!first.isEmpty(), qPrintable(error));
    // The baseline: each failed attempt below must leave this file byte for byte as it is.
    const QByteArray complete = readFile(first);
    // Keeps the three limits apart: with more than 70000 bytes, 65535 is well short of the size
    // minus one, so the disk fills at the start, in the middle and at the last byte.
    QVERIFY(complete.size() > 70000);

    for (qint64 room : {qint64(0), qint64(65535), qint64(complete.size() - 1)}) {
        // The test doesn't choose the report's name, so the limit is put on the folder the reports
        // go to.
        armDiskFull(GetTempFolder(doc), room);
        // Cleared so that a message from the round before cannot satisfy the check below.
        error.clear();
        const QString path = WriteReportFile(options, view, &error);
        armDiskFull(QString(), -1);
        QVERIFY(path.isEmpty());
        QVERIFY2(error.startsWith(u"Не удалось записать файл отчета "_s), qPrintable(error));
        QCOMPARE(readFile(first), complete); // the last complete report stays
    }
}

void TestSafeFile::cliOnFullDisk_data()
{
    QTest::addColumn<QStringList>("args"); // %I = a document, %C = a map export, %O = the output
    QTest::addColumn<qint64>("room");
    // Three commands with three limits give nine rows, and each is expected to fail. So even the
    // largest limit, 1048576 bytes, has to be less than what each command writes; the 40000-player
    // inputs see to that.
    for (qint64 room : {qint64(0), qint64(100), qint64(1 << 20)}) {
        QTest::addRow("convert, %lld free", room) << QStringList{u"convert"_s, u"%I"_s, u"-o"_s, u"%O"_s} << room;
        QTest::addRow("import, %lld free", room) << QStringList{u"import"_s, u"%C"_s, u"-o"_s, u"%O"_s} << room;
        QTest::addRow("report, %lld free", room)
            << QStringList{u"report"_s, u"%I"_s, u"--format"_s, u"text"_s, u"-o"_s, u"%O"_s} << room;
    }
}

void TestSafeFile::cliOnFullDisk()
{
    QFETCH(QStringList, args);
    QFETCH(qint64, room);
    // Sources and output are in separate folders, so the limit counts output bytes only and the
    // final listing shows just what the command left beside its output.
    QTemporaryDir in;
    QTemporaryDir out;
    const QString doc = in.filePath(u"in.kxd"_s);
    const QString csv = in.filePath(u"in.csv"_s);
    QString message;
    QVERIFY2(SaveDocumentFile(bigDocument(), doc, &message), qPrintable(message));
    writeFile(csv, GenerateMapCsv(40000, 7));
    const QString output = out.filePath(u"out.kxd"_s);
    const QByteArray old = "a valid document from before";
    writeFile(output, old);
    // QFETCH made a local copy of the row, so the placeholders can be replaced in place.
    for (QString &a : args)
        a.replace(u"%I"_s, doc).replace(u"%C"_s, csv).replace(u"%O"_s, output);

    QProcess p;
    // The child starts with the inherited environment and gets three additions: the shim to
    // preload, the folder to watch and the number of bytes it takes. The limit is therefore in
    // force from the child's start, and this process stays unaffected.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(KX_DISKFULL_SHIM));
    env.insert(u"KX_DISKFULL_DIR"_s, out.path());
    env.insert(u"KX_DISKFULL_AFTER"_s, QString::number(room));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KESTRIX_CLI), args);
    QVERIFY(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains("No space left on device"), err.constData());
    QCOMPARE(readFile(output), old);
    QCOMPARE(entries(out.path()), QStringList{u"out.kxd"_s});
}

void TestSafeFile::linkIsFollowedAndKept()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"real"_s));
    const QString target = dir.filePath(u"real/doc.kxd"_s);
    const QString link = dir.filePath(u"link.kxd"_s);
    writeFile(target, "old");
    QVERIFY(QFile::link(u"real/doc.kxd"_s, link)); // relative, as `ln -s` makes them

    // Opened by the link's name: the bytes must end up in real/doc.kxd. The link's text is
    // relative to the folder of the link, not to the current folder, so whoever resolves it has to
    // join the two.
    SafeFile file(link);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("new bytes"), 9);
    QVERIFY2(file.commit(), qPrintable(file.errorString()));

    // Renaming a temporary onto the link's own path would have turned the link into a plain file
    // and left the target with its old bytes.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new bytes"));
    // Looks in the target's folder, where a temporary made beside the real file would be left.
    QCOMPARE(entries(dir.filePath(u"real"_s)), QStringList{u"doc.kxd"_s});
}

void TestSafeFile::modeAndOwnerKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"shared.kxd"_s);
    writeFile(path, "old");
    const QByteArray native = QFile::encodeName(path);
    // 0640 differs from the temporary's 0600 and from the 0644 a new file gets under umask 022, so
    // the check below passes only if the old file's mode was carried over.
    QCOMPARE(::chmod(native.constData(), 0640), 0);
    const bool root = ::geteuid() == 0;
    // Only root may give a file to another owner, so the ownership part runs for root alone.
    if (root)
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);

    SafeFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("new");
    QVERIFY(file.commit());

    struct stat st {};
    QCOMPARE(::stat(native.constData(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits too, so none of them may appear by
    // accident.
    QCOMPARE(int(st.st_mode & 07777), 0640);
    if (root) {
        QCOMPARE(int(st.st_uid), 65534);
        QCOMPARE(int(st.st_gid), 65534);
    }

    // A new file gets the usual mode of a new file, not the temporary's 0600.
    const QString fresh = dir.filePath(u"fresh.kxd"_s);
    // A fixed umask makes the result independent of the environment: 0666 without 022 is 0644. It
    // is put back only after commit, so open and commit both run under it.
    const mode_t mask = ::umask(022);
    SafeFile second(fresh);
    QVERIFY(second.open(QIODevice::WriteOnly));
    // Committing without a single write must still create the file, empty.
    QVERIFY(second.commit());
    ::umask(mask);
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0644);
}

void TestSafeFile::deviceAndFifoWrittenInPlace()
{
    SafeFile null(u"/dev/null"_s);
    QVERIFY(null.open(QIODevice::WriteOnly));
    QCOMPARE(null.write("discarded"), 9);
    QVERIFY(null.commit());
    struct stat st {};
    QCOMPARE(::stat("/dev/null", &st), 0);
    // For a root user a rename over /dev/null would succeed and leave a regular file there, so the
    // type is checked and not only the result of commit.
    QVERIFY(S_ISCHR(st.st_mode));

    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"pipe"_s);
    const QByteArray native = QFile::encodeName(fifo);
    QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    // A blocking open of a FIFO for writing waits until a reader has it open, so cat has to be
    // started before SafeFile opens the path.
    QProcess reader;
    reader.start(u"cat"_s, {fifo});
    QVERIFY(reader.waitForStarted());
    SafeFile file(fifo);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("through the pipe");
    QVERIFY(file.commit());
    // cat ends when the last writer has closed the pipe. As `file` is still in scope here, commit
    // itself must close the descriptor, or this wait runs out after 10 seconds.
    QVERIFY(reader.waitForFinished(10000));
    QCOMPARE(reader.readAllStandardOutput(), QByteArray("through the pipe"));
    QCOMPARE(::stat(native.constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

void TestSafeFile::folderRefused()
{
    QTemporaryDir dir;
    SafeFile file(dir.path());
    // The refusal has to come from open, before any data is taken, and with the system's text for
    // EISDIR.
    QVERIFY(!file.open(QIODevice::WriteOnly));
    QVERIFY(file.errorString().contains(u"Is a directory"_s));
    QVERIFY(QFileInfo(dir.path()).isDir());
}

void TestSafeFile::closeWithoutCommitDropsTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.kxd"_s);
    writeFile(path, "old");
    {
        // The inner block ends the object's life before the checks, so it is the destructor that
        // must drop the temporary.
        SafeFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("half a docu");
    } // a run cut short: nothing committed
    QCOMPARE(readFile(path), QByteArray("old"));
    QCOMPARE(entries(dir.path()), QStringList{u"doc.kxd"_s});
}

void TestSafeFile::longestNamesAreWritten()
{
    // A name of up to 255 bytes (here Cyrillic, two bytes a letter) is
    // written and replaced: the temporary name beside it must fit too.
    QTemporaryDir dir;
    // The first name is 123 * 2 + 4 = 250 bytes, the second 251 + 4 = 255, the very limit. A
    // temporary name made by adding a suffix to the full name would be too long for both.
    for (const QString &name : {QString(123, QChar(0x0434)) + u".kxd"_s, QString(251, u'a') + u".kxd"_s}) {
        QCOMPARE(QFile::encodeName(name).size() <= 255, true);
        const QString path = dir.filePath(name);
        // The first round creates the file, the second replaces it, so both ways of saving are
        // tried with each name.
        for (const QByteArray &bytes : {QByteArray("first"), QByteArray("second")}) {
            SafeFile file(path);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
            file.write(bytes);
            QVERIFY2(file.commit(), qPrintable(file.errorString()));
            QCOMPARE(readFile(path), bytes);
        }
    }
    QCOMPARE(entries(dir.path()).size(), qsizetype(2));
}

void TestSafeFile::cliWritesThroughOpenDescriptors_data()
{
    // %O = the output named on the command line; %F = the file the shell
    // redirects into, which holds "old\n" before.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QByteArray>("before"); // what the shell writes ahead of the command
    QTest::addColumn<QByteArray>("after");
    const QStringList list{u"list"_s, u"%C"_s, u"--format"_s, u"csv"_s, u"-o"_s, u"%O"_s};
    const QStringList report{u"report"_s, u"%I"_s, u"--format"_s, u"text"_s, u"-o"_s, u"%O"_s};
    const QStringList convert{u"convert"_s, u"%I"_s, u"-o"_s, u"%O"_s};
    // The fixed map time gives both runs of import the same input, because their outputs are
    // compared byte by byte.
    const QStringList import{u"import"_s, u"%C"_s, u"-o"_s, u"%O"_s, u"--map-time"_s, u"01.02.2024 03:04:05"_s};
    const QStringList xlsx{u"list"_s, u"%C"_s, u"--format"_s, u"xlsx"_s, u"-o"_s, u"%O"_s};
    // In the shell text "$@" is the command with its arguments, from which the test has removed
    // "-o %O"; each script names its own output. Since >> appends, the output has to follow what
    // the log already holds, and a save that replaced or truncated the log would lose it.
    QTest::newRow("list >> log") << list << u"\"$@\" -o /dev/stdout >> %F"_s << QByteArray() << QByteArray();
    QTest::newRow("list between header and footer")
        << list << u"{ echo HEADER; \"$@\" -o /dev/stdout; echo FOOTER; } >> %F"_s << QByteArray("HEADER\n")
        << QByteArray("FOOTER\n");
    QTest::newRow("report to /dev/fd/3") << report << u"\"$@\" -o /dev/fd/3 3>> %F"_s << QByteArray() << QByteArray();
    QTest::newRow("convert to /proc/self/fd/1") << convert << u"\"$@\" -o /proc/self/fd/1 >> %F"_s << QByteArray()
                                                << QByteArray();
    QTest::newRow("import to /dev/stderr") << import << u"\"$@\" -o /dev/stderr 2>> %F"_s << QByteArray()
                                           << QByteArray();
    QTest::newRow("xlsx to /dev/stdout") << xlsx << u"\"$@\" -o /dev/stdout >> %F"_s << QByteArray()
                                         << QByteArray();
    // Decided by what the path finally names, however it is spelled.
    const QString linked = u"d=$(mktemp -d) && ln -s %1 \"$d/out\" && \"$@\" -o \"$d/out\" %2 %F; s=$?; rm -r \"$d\"; exit $s"_s;
    // In `linked`, %1 is what the link points to and %2 the redirection; %F is no numbered marker,
    // so arg() leaves it for the test to fill in. The script keeps the command's status in s, as
    // the status of rm would otherwise hide a failure.
    QTest::newRow("list to a link to /dev/stdout") << list << linked.arg(u"/dev/stdout"_s, u">>"_s) << QByteArray()
                                                   << QByteArray();
    QTest::newRow("report to a link to /dev/fd/3") << report << linked.arg(u"/dev/fd/3"_s, u"3>>"_s) << QByteArray()
                                                   << QByteArray();
    // The relative name means the standard output only because of the cd, so a check of the
    // spelling alone would miss it. The paths of the program and of its sources must be absolute
    // here.
    QTest::newRow("list to stdout in /dev") << list << u"(cd /dev && \"$@\" -o stdout) >> %F"_s << QByteArray()
                                            << QByteArray();
    QTest::newRow("convert to 1 in /proc/self/fd")
        << convert << u"(cd /proc/self/fd && \"$@\" -o 1) >> %F"_s << QByteArray() << QByteArray();
    QTest::newRow("import to stderr in /dev") << import << u"(cd /dev && \"$@\" -o stderr) 2>> %F"_s << QByteArray()
                                              << QByteArray();
    // The output is named by its ordinary path, yet it is the file that standard output is already
    // open on. Replacing it would drop "old" and HEADER, so the command has to add to it.
    QTest::newRow("list to the file standard output is")
        << list << u"{ echo HEADER; \"$@\" -o %F; } >> %F"_s << QByteArray("HEADER\n") << QByteArray();
}

void TestSafeFile::cliWritesThroughOpenDescriptors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, shell);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QTemporaryDir historyDir; // import records the map there
    // Set in this process and inherited by both runs below. The history has a folder of its own,
    // so it does not appear in the final listing of `dir`.
    qputenv("KESTRIX_HISTORY", QFile::encodeName(historyDir.filePath(u"history.sqlite"_s)));
    const QString doc = dir.filePath(u"in.kxd"_s);
    const QString csv = dir.filePath(u"in.csv"_s);
    QString message;
    QVERIFY2(SaveDocumentFile(smallDocument(), doc, &message), qPrintable(message));
    writeFile(csv, GenerateMapCsv(50, 3));
    for (QString &a : args)
        a.replace(u"%I"_s, doc).replace(u"%C"_s, csv);

    // What the command writes into a file of its own.
    const QString alone = dir.filePath(u"alone.out"_s);
    // A copy, because `args` still needs its %O as the mark of what to remove for the second run.
    QStringList aloneArgs = args;
    aloneArgs.replaceInStrings(u"%O"_s, alone);
    QCOMPARE(QProcess::execute(QStringLiteral(KESTRIX_CLI), aloneArgs), 0);
    const QByteArray written = readFile(alone);
    QVERIFY(written.size() > 40);

    const QString log = dir.filePath(u"log"_s);
    writeFile(log, "old\n");
    // Both are found by value, not cut off the end, as the import row has --map-time after them.
    // Each row must contain both, since removeAt needs a valid index.
    args.removeAt(args.indexOf(u"%O"_s));
    args.removeAt(args.indexOf(u"-o"_s));
    QProcess p;
    // With sh -c, the word after the script becomes $0, here the second "sh". The program and its
    // arguments follow and make up "$@".
    p.start(u"sh"_s, QStringList{u"-c"_s, shell.replace(u"%F"_s, log), u"sh"_s, QStringLiteral(KESTRIX_CLI)} + args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray got = readFile(log);
    // ZIP archives, and so xlsx workbooks, start with the letters PK.
    if (written.startsWith("PK")) {
        // A workbook carries the time it was made (packed, so even its size
        // may differ by a byte): the same start, about the same size.
        QCOMPARE(got.left(4 + 30), "old\n" + written.left(30));
        // The 4 taken off is the length of "old\n".
        QVERIFY(qAbs(got.size() - 4 - written.size()) < 64);
    } else {
        // For the header and footer row this is "old\nHEADER\n", then the list, then "FOOTER\n". A
        // command that wrote at a position of its own and not at the end would break the order.
        QCOMPARE(got, "old\n" + before + written + after);
    }
    // The extra parentheses keep the commas within the braces from being read as separate macro
    // arguments.
    QCOMPARE(entries(dir.path()), (QStringList{u"alone.out"_s, u"in.csv"_s, u"in.kxd"_s, u"log"_s}));
}

void TestSafeFile::newFileModeWhileOtherThreadsCreateFiles()
{
    // Files created by another thread while SafeFile makes new files get the
    // mode the umask gives them, every time.
    QTemporaryDir dir;
    // The umask belongs to the whole process. Under 077 a file asked for with 0666 gets 0600; if
    // SafeFile changed the umask even for a moment, a file the other thread creates just then
    // could get wider rights.
    const mode_t mask = ::umask(077);
    std::atomic<bool> done = false;
    // Both counters are plain ints: only the other thread changes them, and they are read after
    // join(). The flag is atomic because both threads use it at the same time.
    int wrongModes = 0;
    int created = 0;
    std::thread other([&] {
        const QByteArray path = QFile::encodeName(dir.filePath(u"other"_s));
        while (!done) {
            // O_EXCL makes the call fail if the file exists, so each counted file is newly created
            // and its mode comes from the umask of that moment.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0600)
                ++wrongModes;
            ++created;
            ::close(fd);
            ::unlink(path.constData());
        }
    });
    int safeModesWrong = 0;
    // Failures are counted here, not checked with QVERIFY: an early return would destroy a thread
    // that is still joinable, which terminates the program.
    for (int i = 0; i < 3000; ++i) {
        const QString path = dir.filePath(u"safe%1"_s.arg(i % 4));
        // Only four names are reused, so the old file has to go first; otherwise SafeFile would
        // keep its mode instead of working out that of a new file.
        QFile::remove(path);
        SafeFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.commit())
            ++safeModesWrong;
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 0777) != 0600)
            ++safeModesWrong;
    }
    done = true;
    // Joined before the umask is put back, or the other thread's last files would be created under
    // the old mask and counted as wrong.
    other.join();
    ::umask(mask);
    // Without at least one file from the other thread the zero counts would prove nothing.
    QVERIFY(created > 0);
    QCOMPARE(wrongModes, 0);
    QCOMPARE(safeModesWrong, 0);
}

namespace {

QStringList hiddenEntries(const QString &dir)
{
    return QDir(dir).entryList({u".*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// kestrix-cli saving into `folder`, hung for good after `after` bytes there.
std::unique_ptr<QProcess> startHungSave(const QStringList &args, const QString &folder, int after)
{
    // The caller owns the process. If a test returns early, the QProcess destructor kills the hung
    // child, so it doesn't outlive the test.
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(KX_DISKFULL_SHIM));
    env.insert(u"KX_STALL_DIR"_s, folder);
    env.insert(u"KX_STALL_AFTER"_s, QString::number(after));
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(KESTRIX_CLI), args);
    return p;
}

// Waits until a hidden file other than `known` holds `size` bytes.
QString waitForTemp(const QString &dir, const QStringList &known, qint64 size)
{
    // Looks about every 10 ms, 3000 times, so it gives up after roughly 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        for (const QString &name : hiddenEntries(dir))
            if (!known.contains(name) && QFileInfo(dir + u'/' + name).size() >= size)
                return name;
        QThread::msleep(10);
    }
    // An empty name means that time ran out; callers have to check for it.
    return {};
}

} // namespace

void TestSafeFile::killedSaveLeavesNothingForLong()
{
    QTemporaryDir in;
    QTemporaryDir out;
    const QString doc = in.filePath(u"in.kxd"_s);
    const QString csv = in.filePath(u"in.csv"_s);
    QString message;
    QVERIFY2(SaveDocumentFile(bigDocument(), doc, &message), qPrintable(message));
    writeFile(csv, GenerateMapCsv(50, 3));
    // A file of the user's named like a temporary file of other programs: kept.
    const QStringList users{u".notes.txt.backup"_s};
    for (const QString &name : users)
        writeFile(out.filePath(name), "mine");
    // An empty one that may be a writer between making and locking it
    // stays while young; once old it goes.
    const QString young = u".a.kxd.kestrix-AAAAAA"_s;
    const QString old = u".b.kxd.kestrix-BBBBBB"_s;
    writeFile(out.filePath(young), {});
    writeFile(out.filePath(old), {});
    QFile oldFile(out.filePath(old));
    QVERIFY(oldFile.open(QIODevice::ReadWrite));
    // Sets the file's age to an hour. QFile can change the time only while the file is open, hence
    // the open and close around it.
    QVERIFY(oldFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    oldFile.close();
    // Taken after all three hidden files exist, so that waitForTemp doesn't mistake one of them
    // for the temporary of a save.
    const QStringList before = hiddenEntries(out.path());

    // kill -9 in the middle of a save: its temporary file stays behind.
    auto killed = startHungSave({u"convert"_s, doc, u"-o"_s, out.filePath(u"doc.kxd"_s)}, out.path(), 8192);
    const QString leftover = waitForTemp(out.path(), before, 8192);
    QVERIFY(!leftover.isEmpty());
    killed->kill();
    // Waits until the process is really gone, because the kernel drops the locks it held only
    // then.
    QVERIFY(killed->waitForFinished(10000));
    // A save that still runs, hung as on a stuck network disk.
    auto running = startHungSave({u"convert"_s, doc, u"-o"_s, out.filePath(u"other.kxd"_s)}, out.path(), 8192);
    // The first leftover is excluded too: it already has the size waited for and would be returned
    // at once.
    const QString runningTemp = waitForTemp(out.path(), before + QStringList{leftover}, 8192);
    QVERIFY(!runningTemp.isEmpty());

    // The next save in the folder removes what the killed one left, and
    // only that.
    const QString table = out.filePath(u"table.csv"_s);
    QCOMPARE(QProcess::execute(QStringLiteral(KESTRIX_CLI), {u"list"_s, csv, u"--format"_s, u"csv"_s, u"-o"_s, table}),
             0);
    // Neither `leftover` nor `old` is expected any more, while the running save's file has to
    // survive although it has stopped growing.
    QStringList expected = users + QStringList{young, runningTemp};
    expected.sort();
    QCOMPARE(hiddenEntries(out.path()), expected);

    // Once that one is killed too, its file goes with the next save.
    running->kill();
    QVERIFY(running->waitForFinished(10000));
    QCOMPARE(QProcess::execute(QStringLiteral(KESTRIX_CLI), {u"list"_s, csv, u"--format"_s, u"csv"_s, u"-o"_s, table}),
             0);
    // The young empty file is still expected: the whole test takes far less time than the hour
    // given to the old one.
    expected = users + QStringList{young};
    expected.sort();
    QCOMPARE(hiddenEntries(out.path()), expected);
    // The killed save must not have created its output under the final name, not even in part.
    QVERIFY(!QFile::exists(out.filePath(u"doc.kxd"_s)));
    QVERIFY(QFileInfo(table).size() > 0);
}

// Needs no display: the tests use files and child processes, for which QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSafeFile)
#include "test_safefile.moc"
