// Input that cannot be loaded or saved, met in the window with the real
// message boxes: the box says why, goes away with Enter, and the window
// keeps its map and takes input again.

#include "guifixture.h"
#include "modaldriver.h"

#include "document/docfile.h"

#include "gui/qtprompt.h"
#include "model/maplimits.h"

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFileInfo>
#include <QStatusBar>
#include <QMimeData>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Real message boxes; only the file pickers are scripted.
class PickingPrompt : public QtPrompt
{
public:
    QString pick;
    QString GetOpenFileName(const QStringList &, const QString &) override { return pick; }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return pick; }
    QString GetSaveFileNameAndFilter(const QString &, const QStringList &, const QString &, QString *) override
    {
        return pick;
    }
};

// Not a menu command: the file is dropped on the window.
constexpr int kDrop = -1;

void Drop(QWidget &frame, const QString &path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = frame.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&frame, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&frame, &drop);
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT
private slots:
    void failuresShowABoxAndKeepTheMap_data();
    void failuresShowABoxAndKeepTheMap();
    void overlongNameIsShortenedInTheWorkbook();
};

void TestBadInput::failuresShowABoxAndKeepTheMap_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("file"); // written by the test: "bomb.csv", "sparse.kxd"; else a path
    QTest::addColumn<QString>("message");
    QTest::newRow("a map of empty records") << Cmd::MapFromCsv << u"bomb.csv"_s << u"Карта слишком велика"_s;
    QTest::newRow("an 8 GB sparse document") << Cmd::FileOpen << u"sparse.kxd"_s << u"larger than 1024 MiB"_s;
    QTest::newRow("/dev/zero as a map") << Cmd::MapFromCsv << u"/dev/zero"_s << u"binary data (NUL bytes)"_s;
    QTest::newRow("a map with a NUL region late") << Cmd::MapFromCsv << u"late-nul.csv"_s
                                                  << u"it is binary data (NUL bytes), not a map export"_s;
    QTest::newRow("/dev/zero as a document") << Cmd::FileOpen << u"zero.kxd"_s << u"Unexpected file format."_s;
    QTest::newRow("a document of 10,001 presets") << Cmd::FileOpen << u"presets.kxd"_s
                                                  << u"В документе больше 10000 предустановок"_s;
    // Files that are no map export, picked or dropped: refused before a line is read.
    QTest::newRow("a PNG as a map") << Cmd::MapFromCsv << u"picture.csv"_s << u"it is a PNG picture, not a map export"_s;
    QTest::newRow("a gzip file opened") << Cmd::FileOpen << u"packed.csv"_s << u"it is a gzip archive, not a map export"_s;
    QTest::newRow("a zip file dropped") << kDrop << u"export.csv"_s << u"it is a zip archive, not a map export"_s;
    QTest::newRow("save into a missing folder")
        << Cmd::FileSaveAs << u"/nonexistent-kestrix-folder/doc.kxd"_s << u"Cannot write"_s;
}

void TestBadInput::failuresShowABoxAndKeepTheMap()
{
    QFETCH(int, command);
    QFETCH(QString, file);
    QFETCH(QString, message);

    PickingPrompt prompt;
    Window w; // the fixture's window, driven here through the real prompt
    w.frame = std::make_unique<CMainFrame>(&prompt);
    prompt.SetParent(w.frame.get());
    w.frame->show();
    QApplication::setActiveWindow(w.frame.get());
    QVERIFY(QTest::qWaitForWindowActive(w.frame.get()));

    prompt.pick = w.WriteFile(u"map.csv"_s, FixtureCsv());
    w.frame->Action(Cmd::MapFromCsv)->trigger();
    WaitForLoad(*w.frame);
    const int rows = w.Model()->rowCount();
    QVERIFY(rows > 0);
    const QStringList names = w.Column(1);

    if (file == u"bomb.csv"_s) {
        prompt.pick = w.WriteFile(file, QByteArray(";\n").repeated(kMaxPlayers + 1));
    } else if (file == u"picture.csv"_s) {
        prompt.pick = w.WriteFile(file, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    } else if (file == u"packed.csv"_s) {
        prompt.pick = w.WriteFile(file, QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
    } else if (file == u"export.csv"_s) {
        prompt.pick = w.WriteFile(file, QByteArray("PK\x03\x04\x14\0\0\0\x08\0", 10));
    } else if (file == u"late-nul.csv"_s) {
        prompt.pick = w.WriteFile(file, FixtureCsv().repeated(1000) + QByteArray(100'000, '\0'));
    } else if (file == u"zero.kxd"_s) {
        prompt.pick = w.dir.filePath(file);
        QVERIFY(QFile::link(u"/dev/zero"_s, prompt.pick));
    } else if (file == u"presets.kxd"_s) {
        const qint32 count = 10'001;
        const QByteArray emptyPreset = QByteArray(2 * (1 + 6 * 4), '\0');
        prompt.pick = w.WriteFile(file, SerializeDocument(CKestrixDoc()).left(54)
                                            + QByteArray(reinterpret_cast<const char *>(&count), 4)
                                            + emptyPreset.repeated(count));
    } else if (file == u"sparse.kxd"_s) {
        prompt.pick = w.dir.filePath(file);
        QFile sparse(prompt.pick);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(qint64(8) << 30));
    } else {
        prompt.pick = file;
    }
    // Opening asks to save the changed document first: answered "No".
    if (command == Cmd::FileOpen || command == kDrop)
        w.frame->Document().SetModifiedFlag(false);
    {
        ModalDriver driver;
        driver.Then(ModalDriver::Press(Qt::Key_Return));
        if (command == kDrop)
            Drop(*w.frame, prompt.pick);
        else
            w.frame->Action(command)->trigger();
        // The file is read on a worker: a million empty records take a while
        // in a sanitizer build.
        QTRY_VERIFY_WITH_TIMEOUT(driver.Done(), 120000);
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY2(driver.seen[0].startsWith(u"QMessageBox: "_s) && driver.seen[0].contains(message),
                 qPrintable(driver.seen[0]));
        QTRY_COMPARE(driver.stuck, 0);
    }
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(w.Model()->rowCount(), rows);
    QCOMPARE(w.Column(1), names);

    // The window takes input: F2 opens the export dialog, which closes again.
    // (The offscreen platform has no window manager to hand the activation
    // back once the box has gone.)
    QApplication::setActiveWindow(w.frame.get());
    QVERIFY(QTest::qWaitForWindowActive(w.frame.get()));
    QString opened;
    {
        ModalDriver driver;
        driver.Then([&opened](QWidget *dialog) {
            opened = dialog->windowTitle();
            static_cast<QDialog *>(dialog)->reject();
        });
        Window::Press(w.List(), Qt::Key_F2);
        QTRY_VERIFY(driver.Done());
    }
    QCOMPARE(opened, u"Экспорт списка"_s);
    w.frame->Document().SetModifiedFlag(false);
    QVERIFY(w.frame->close());
}

void TestBadInput::overlongNameIsShortenedInTheWorkbook()
{
    // A name over Excel's 32,767 characters: the workbook is written, the
    // cell shortened, and the window says how many cells were.
    PickingPrompt prompt;
    Window w;
    w.frame = std::make_unique<CMainFrame>(&prompt);
    prompt.SetParent(w.frame.get());
    w.frame->show();
    QApplication::setActiveWindow(w.frame.get());
    QVERIFY(QTest::qWaitForWindowActive(w.frame.get()));
    prompt.pick = w.WriteFile(u"map.csv"_s, "1;" + QByteArray(40000, 'n') + ";;1.1.1;[A];;5;1\n2;Bob;;1.1.2;[A];;3;1\n");
    w.frame->Action(Cmd::MapFromCsv)->trigger();
    WaitForLoad(*w.frame);
    QCOMPARE(w.Model()->rowCount(), 2);

    prompt.pick = w.dir.filePath(u"list.xlsx"_s);
    const QString told = u"Ячеек, укороченных до 32 767 знаков (предел Excel), с «…» в конце: 1"_s;
    {
        ModalDriver driver;
        driver.Then(ModalDriver::Press(Qt::Key_Return));
        w.frame->Action(Cmd::FileExportTable)->trigger();
        QTRY_VERIFY(driver.Done());
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY2(driver.seen[0].startsWith(u"QMessageBox: "_s) && driver.seen[0].endsWith(told), qPrintable(driver.seen[0]));
        QTRY_COMPARE(driver.stuck, 0);
    }
    QVERIFY(QFileInfo(prompt.pick).size() > 0);
    QCOMPARE(w.frame->statusBar()->currentMessage(), told);
    w.frame->Document().SetModifiedFlag(false);
    QVERIFY(w.frame->close());
}

QTEST_MAIN(TestBadInput)
#include "test_badinput.moc"
