/*
 * Unpacks archives built in memory with ExtractArchive() and checks which files appear, what they
 * hold and which inputs make the call fail. Each test gets a new root with the working folder two
 * levels below it, so an entry that climbed out by two steps would still land where a listing of
 * the root shows it. The archive is written into the folder it is unpacked to, under one fixed
 * name whatever its format, so it appears in the listings too. FindFirstCsv() is tried on unpacked
 * files and on a folder filled by hand.
 */
#include "archivefixture.h"
#include "online/extract.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ArchiveKind)
Q_DECLARE_METATYPE(ExtractStatus)

namespace {

// Holds bytes above 0x7f, so any text conversion on the way would show in the comparisons.
const QByteArray kCsv = "7;\xc8\xe3\xf0\xee\xea;a;1.5.2;[X];x;100;1.5\r\n";

// The marker keeps a missing file from passing as an empty one.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below `root`, relative, sorted.
QStringList FilesBelow(const QString &root)
{
    QStringList files;
    // Hidden and System also bring up dot files and broken links, which would otherwise go
    // unnoticed. Folders are not listed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order, and the tests compare whole lists.
    files.sort();
    return files;
}

} // namespace

class TestExtract : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void formats_data();
    void formats();
    void singleStreamNames_data();
    void singleStreamNames();
    void emptyFileUnpacksToNothing();
    void hostileEntriesStayInside();
    void brokenArchivesFail_data();
    void brokenArchivesFail();
    void findFirstCsv();

private:
    QString writeArchive(const QByteArray &bytes);
    // Held by pointer so that init() can replace it; the old root is then deleted with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_root;
    // Ends in a slash, since the tests append file names to it directly.
    QString m_folder; // root/outer/temp/
};

void TestExtract::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir(m_root->path()).mkpath(u"outer/temp"_s));
    m_folder = m_root->filePath(u"outer/temp/"_s);
}

// Returns the path, or an empty string if the file could not be written in full. The file is
// closed on return, before the extractor opens it.
QString TestExtract::writeArchive(const QByteArray &bytes)
{
    const QString path = m_folder + u"kestrixtmp.gz"_s;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestExtract::formats_data()
{
    QTest::addColumn<ArchiveKind>("kind");
    QTest::newRow("zip") << ArchiveKind::Zip;
    QTest::newRow("7z") << ArchiveKind::SevenZip;
    QTest::newRow("tar.gz") << ArchiveKind::TarGz;
    QTest::newRow("tar.bz2") << ArchiveKind::TarBz2;
    QTest::newRow("tar.xz") << ArchiveKind::TarXz;
}

void TestExtract::formats()
{
    QFETCH(ArchiveKind, kind);
    // One entry lies in a subfolder and one is empty: the first must come out without its folder,
    // the second as a file of zero bytes.
    const QString archive = writeArchive(
        MakeArchive(kind, {{"export/map.csv", kCsv, {}}, {"readme.txt", "hello", {}}, {"empty.txt", {}, {}}}));
    QString error;
    QCOMPARE(ExtractArchive(archive, m_folder, nullptr, {}, &error), ExtractStatus::Done);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(FilesBelow(m_folder), (QStringList{u"empty.txt"_s, u"kestrixtmp.gz"_s, u"map.csv"_s, u"readme.txt"_s}));
    QCOMPARE(ReadFile(m_folder + u"map.csv"_s), kCsv);
    QCOMPARE(ReadFile(m_folder + u"readme.txt"_s), QByteArray("hello"));
    QCOMPARE(FindFirstCsv(m_folder), m_folder + u"map.csv"_s);
}

void TestExtract::singleStreamNames_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("name");
    // A name stored in the gzip header is used for the output, space included.
    QTest::newRow("gzip with a stored name") << GzipWithName(kCsv, "map 2024.csv") << u"map 2024.csv"_s;
    // Of a stored path only the last part counts.
    QTest::newRow("gzip with a stored path") << GzipWithName(kCsv, "../../up.csv") << u"up.csv"_s;
    // No name is stored here, so the output is called after the archive, kestrixtmp.gz without its
    // ending.
    QTest::newRow("gzip without a name") << MakeArchive(ArchiveKind::Gzip, {{"data", kCsv, {}}}) << u"kestrixtmp"_s;
    QTest::newRow("bzip2") << MakeArchive(ArchiveKind::Bzip2, {{"data", kCsv, {}}}) << u"kestrixtmp"_s;
    QTest::newRow("xz") << MakeArchive(ArchiveKind::Xz, {{"data", kCsv, {}}}) << u"kestrixtmp"_s;
    // Data in no known format is not an error; it comes out unchanged under the same fallback
    // name.
    QTest::newRow("no archive at all") << kCsv << u"kestrixtmp"_s;
}

void TestExtract::emptyFileUnpacksToNothing()
{
    // An empty input counts as success too, but makes no file.
    QCOMPARE(ExtractArchive(writeArchive(QByteArray()), m_folder), ExtractStatus::Done);
    QCOMPARE(FilesBelow(m_folder), QStringList{u"kestrixtmp.gz"_s});
}

void TestExtract::singleStreamNames()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, name);
    QCOMPARE(ExtractArchive(writeArchive(archive), m_folder), ExtractStatus::Done);
    QStringList expected{u"kestrixtmp.gz"_s, name};
    // FilesBelow() returns a sorted list, so the expected one must be sorted as well.
    expected.sort();
    QCOMPARE(FilesBelow(m_folder), expected);
    QCOMPARE(ReadFile(m_folder + name), kCsv);
    QCOMPARE(ReadFile(m_folder + u"kestrixtmp.gz"_s), archive);
}

void TestExtract::hostileEntriesStayInside()
{
    // Parent steps, an absolute path and backslashes must be cut down to the bare file name. The
    // link, the entry named like the archive and the one named ".." must yield no file.
    const QList<ArchiveEntry> entries = {
        {"../../up.csv", "1", {}},
        {"/etc/abs.csv", "2", {}},
        {"a/../../../dots.csv", "3", {}},
        {"..\\..\\back.csv", "4", {}},
        {"link.csv", {}, "/etc/hostname"},
        {"kestrixtmp.gz", "would clobber the archive", {}},
        {"..", "5", {}},
    };
    for (ArchiveKind kind : {ArchiveKind::Zip, ArchiveKind::TarGz}) {
        // A new root for each format; files left by the zip would hide a failure of the tar.
        init();
        const QByteArray bytes = MakeArchive(kind, entries);
        QCOMPARE(ExtractArchive(writeArchive(bytes), m_folder), ExtractStatus::Done);
        // Listed from the root, not the working folder, so a file that got out by one or two
        // levels would appear here.
        QCOMPARE(FilesBelow(m_root->path()),
                 (QStringList{u"outer/temp/abs.csv"_s, u"outer/temp/back.csv"_s, u"outer/temp/dots.csv"_s,
                              u"outer/temp/kestrixtmp.gz"_s, u"outer/temp/up.csv"_s}));
        QVERIFY(!QFileInfo(m_folder + u"link.csv"_s).isSymLink());
        // The archive must not be overwritten by its own entry while it is being read.
        QCOMPARE(ReadFile(m_folder + u"kestrixtmp.gz"_s), bytes);
        QCOMPARE(ReadFile(m_folder + u"back.csv"_s), QByteArray("4"));
    }
}

void TestExtract::brokenArchivesFail_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<qint64>("maxUnpacked");
    QTest::addColumn<int>("maxEntries");

    const QByteArray filler(4 * 1024 * 1024, 'A');
    const qint64 mib = 1024 * 1024;
    QByteArray gz = GzipWithName(kCsv.repeated(50), "map.csv");
    QByteArray badCrc = gz;
    // A gzip stream ends with a 4-byte CRC and a 4-byte length, so the eighth byte from the end is
    // the first of the CRC. XOR with a nonzero value always changes it.
    badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 0x55);
    const QByteArray zip = MakeArchive(ArchiveKind::Zip, {{"map.csv", kCsv.repeated(2000), {}}});
    QList<ArchiveEntry> many;
    for (int i = 0; i < 20; ++i)
        many.append({"f" + QByteArray::number(i) + ".csv", "x", {}});

    QTest::newRow("bomb in one entry") << MakeArchive(ArchiveKind::Zip, {{"bomb.csv", filler, {}}}) << mib << 100;
    // Each file of 700 KiB is below the 1 MiB limit, but together they make 1400 KiB, so the limit
    // has to count the sum.
    QTest::newRow("bomb over several entries")
        << MakeArchive(ArchiveKind::Zip, {{"a.csv", filler.left(700 * 1024), {}}, {"b.csv", filler.left(700 * 1024), {}}})
        << mib << 100;
    QTest::newRow("single gzip bomb") << GzipWithName(filler, "bomb.csv") << mib << 100;
    // 20 entries against a limit of 10; their one-byte bodies stay far below the size limit.
    QTest::newRow("too many entries") << MakeArchive(ArchiveKind::Zip, many) << mib << 10;
    QTest::newRow("truncated gzip") << gz.left(gz.size() / 2) << mib << 100;
    QTest::newRow("gzip with a bad CRC") << badCrc << mib << 100;
    QTest::newRow("tar.gz with a bad CRC") << [] {
        QByteArray tgz = MakeArchive(ArchiveKind::TarGz, {{"map.csv", kCsv, {}}});
        // The tar inside is whole and only the outer gzip checksum is wrong, so reading the
        // entries is not enough to notice it.
        tgz[tgz.size() - 8] = char(tgz[tgz.size() - 8] ^ 0x55);
        return tgz;
    }() << mib << 100;
    // A zip keeps its directory at the end, so the first half lacks it.
    QTest::newRow("truncated zip") << zip.left(zip.size() / 2) << mib << 100;
}

void TestExtract::brokenArchivesFail()
{
    QFETCH(QByteArray, archive);
    QFETCH(qint64, maxUnpacked);
    QFETCH(int, maxEntries);
    OnlineLimits limits;
    limits.maxUnpackedBytes = maxUnpacked;
    limits.maxEntries = maxEntries;
    QString error;
    QCOMPARE(ExtractArchive(writeArchive(archive), m_folder, nullptr, limits, &error), ExtractStatus::Failed);
    QVERIFY(!error.isEmpty());
    // Nothing beyond the limit was written.
    qint64 written = 0;
    // The archive is left out of the sum. Partly unpacked files may remain after a failure, but
    // not more than the limit in all.
    for (const QString &file : FilesBelow(m_folder))
        if (file != u"kestrixtmp.gz"_s)
            written += QFileInfo(m_folder + file).size();
    QVERIFY(written <= maxUnpacked);
}

void TestExtract::findFirstCsv()
{
    QDir dir(m_folder);
    // It would be first by name, so returning c.CSV below shows that folders are passed over.
    QVERIFY(dir.mkdir(u"a.csv"_s)); // a folder, not a file
    for (const QString &name : {u"b.txt"_s, u"c.CSV"_s, u"d.csv"_s}) {
        QFile f(m_folder + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The ending matches in either case, and c.CSV comes before d.csv.
    QCOMPARE(FindFirstCsv(m_folder), m_folder + u"c.CSV"_s);
    QFile::remove(m_folder + u"c.CSV"_s);
    QFile::remove(m_folder + u"d.csv"_s);
    // Only the folder a.csv and b.txt are left, so the answer is an empty string.
    QCOMPARE(FindFirstCsv(m_folder), QString());
}

QTEST_GUILESS_MAIN(TestExtract)
#include "test_extract.moc"
