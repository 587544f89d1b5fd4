/*
 * Checks the folder that GetTempFolder() and PrepareTempFolder() hand out: where it lies, that its
 * mode is 0700, and what happens when its name is already taken. Returned paths end in a slash, so
 * the tests take it off before they look at the folder itself. The tests that plant or loosen
 * something do so in a temporary directory of their own, while the others use the real folder and
 * remove what they put there.
 */
#include "document/document.h"
#include "document/tempfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// lstat() looks at a link itself and not at its target, so a link cannot pass for the folder. A
// failed call gives 0, which never equals the expected 0700.
mode_t ModeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

bool WriteFile(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Takes off the final slash, as in /tmp/KestrixTemp-1000/. With the slash, lstat() and similar
// calls would follow a link to its target. The path must end in one, since the last character goes
// unchecked.
QString Stripped(QString path)
{
    path.chop(1);
    return path;
}

} // namespace

class TestTempFolder : public QObject
{
    Q_OBJECT
private slots:
    void userFolderIsPrivateAndStable();
    void localFolderIsBesideTheProgram();
    void clearDeletesOnlyFiles();
    void plantedEntryIsNeverUsed_data();
    void plantedEntryIsNeverUsed();
    void looseModeIsTightened();
    void uncreatableFolderIsReturnedUncreated();
};

void TestTempFolder::userFolderIsPrivateAndStable()
{
    CKestrixDoc doc;
    const QString folder = GetTempFolder(doc);
    QCOMPARE(folder, QDir::tempPath() + u"/KestrixTemp-%1/"_s.arg(::geteuid()));
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(ModeOf(Stripped(folder)), mode_t(0700));

    QVERIFY(WriteFile(folder + u"keep.txt"_s));
    // Asking again must return the same folder with its files still there: only ClearTempFolder()
    // empties it.
    QCOMPARE(GetTempFolder(doc), folder);
    QVERIFY(QFile::exists(folder + u"keep.txt"_s));
    QFile::remove(folder + u"keep.txt"_s);
}

void TestTempFolder::localFolderIsBesideTheProgram()
{
    CKestrixDoc doc;
    doc.m_bLocalTempFolder = 1;
    const QString expected = QCoreApplication::applicationDirPath() + u"/KestrixTemp/"_s;
    QCOMPARE(GetTempFolder(doc), expected);
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(ModeOf(Stripped(expected)), mode_t(0700));
    // This folder lies beside the test program and not under the system's temp path, so nothing
    // else would tidy it up.
    QVERIFY(QDir(expected).removeRecursively());
}

void TestTempFolder::clearDeletesOnlyFiles()
{
    CKestrixDoc doc;
    const QString folder = GetTempFolder(doc);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString target = outside.filePath(u"target.txt"_s);
    QVERIFY(WriteFile(target));

    QVERIFY(WriteFile(folder + u"a.csv"_s));
    QVERIFY(WriteFile(folder + u".hidden"_s));
    QVERIFY(QDir(folder).mkpath(u"sub"_s));
    QVERIFY(WriteFile(folder + u"sub/inner.txt"_s));
    // The link points outside the folder. Deleting must remove the link and not reach through it.
    QVERIFY(QFile::link(target, folder + u"link.txt"_s));

    ClearTempFolder(doc);
    QVERIFY(!QFile::exists(folder + u"a.csv"_s));
    QVERIFY(!QFile::exists(folder + u".hidden"_s));
    // isSymLink() asks about the link itself; exists() would follow it and say nothing about a
    // link whose target is gone.
    QVERIFY(!QFileInfo(folder + u"link.txt"_s).isSymLink());
    QVERIFY(QFile::exists(target));                    // the link went, not what it named
    QVERIFY(QFile::exists(folder + u"sub/inner.txt"_s)); // subfolders are not entered
    QVERIFY(QDir(folder + u"sub"_s).removeRecursively());
}

void TestTempFolder::plantedEntryIsNeverUsed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link to a folder") << u"link"_s;
    QTest::newRow("plain file") << u"file"_s;
    QTest::newRow("folder of another user") << u"foreign"_s;
}

void TestTempFolder::plantedEntryIsNeverUsed()
{
    QFETCH(QString, kind);
    QTemporaryDir base;
    QTemporaryDir elsewhere;
    QVERIFY(base.isValid() && elsewhere.isValid());
    const QString name = base.filePath(u"KestrixTemp-x"_s);
    if (kind == u"link"_s) {
        QVERIFY(QFile::link(elsewhere.path(), name));
    } else if (kind == u"file"_s) {
        QVERIFY(WriteFile(name));
    } else {
        // Only root can give a folder to another owner, so this row is skipped for ordinary users.
        if (::geteuid() != 0)
            QSKIP("needs root to plant a folder owned by someone else");
        QVERIFY(QDir().mkdir(name));
        QCOMPARE(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
    }

    const QString folder = PrepareTempFolder(name);
    QVERIFY(!folder.isEmpty());
    QVERIFY(Stripped(folder) != name);
    // The replacement keeps the wanted name and adds a dash and a suffix, so it lies next to the
    // planted entry.
    QVERIFY(Stripped(folder).startsWith(name + u'-'));
    QFileInfo info(Stripped(folder));
    QVERIFY(info.isDir() && !info.isSymLink());
    QCOMPARE(ModeOf(Stripped(folder)), mode_t(0700));
    // The same replacement for the rest of the run.
    QCOMPARE(PrepareTempFolder(name), folder);
    // Nothing may have been created through the planted link, so the folder it points to is still
    // empty.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void TestTempFolder::looseModeIsTightened()
{
    QTemporaryDir base;
    const QString name = base.filePath(u"KestrixTemp"_s);
    QVERIFY(QDir().mkdir(name));
    // Set with chmod() because the mode mkdir() gives depends on the umask. The folder belongs to
    // this user, so it is kept under its name and only cut down from 0777 to 0700.
    QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0777), 0);
    QCOMPARE(PrepareTempFolder(name), name + u'/');
    QCOMPARE(ModeOf(name), mode_t(0700));
}

void TestTempFolder::uncreatableFolderIsReturnedUncreated()
{
    QTemporaryDir base;
    // The parent folder is missing too, and it is not created. The caller still gets the usual
    // path with its slash, so a returned path does not prove that the folder exists.
    const QString name = base.filePath(u"missing/KestrixTemp"_s);
    QCOMPARE(PrepareTempFolder(name), name + u'/');
    QVERIFY(!QFileInfo::exists(name));
}

QTEST_GUILESS_MAIN(TestTempFolder)
#include "test_tempfolder.moc"
