// "Экспорт таблицы" on a worker: the real menu action, the real file dialog,
// the progress dialog and its "Отмена", on a map large enough to take a while.

#include "gui/listview.h"
#include "gui/mainframe.h"
#include "gui/mainstatusbar.h"
#include "common/fakeprompt.h"
#include "document/document.h"
#include "gui/dialogs/dlgexport.h"
#include "gui/tableexportjob.h"
#include "list/view.h"
#include "list/commandids.h"
#include <QKeyEvent>
#include "modaldriver.h"

#include "export/tableexport.h"
#include "tools/mapgen.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPlayers = 60000;

// A member of a workbook (a zip), unpacked.
QByteArray ZipMember(const QString &path, const QString &member)
{
    QProcess p;
    p.start(QStringLiteral(KX_PYTHON),
            {u"-c"_s, u"import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))"_s,
             path, member});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return "<unreadable: " + p.readAllStandardError() + '>';
    return p.readAllStandardOutput();
}

QByteArray Bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The file an export is to replace.
bool writeOld(const QString &path)
{
    QFile old(path);
    return old.open(QIODevice::WriteOnly) && old.write("old table") == 9;
}

QPushButton *cancelButton(QProgressDialog *progress)
{
    for (QPushButton *button : progress->findChildren<QPushButton *>())
        if (button->text() == u"Отмена"_s)
            return button;
    return nullptr;
}

} // namespace

class TestExportWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesOnWorkerWhileWindowAnswers();
    void cancelLeavesNoFile();
    void cancelWhilePacking();
    void reportOnWorkerStopsOnClose();

private:
    // The window with the big map, exporting to `path` through the menu and
    // the file dialog; returns once the export has started.
    std::unique_ptr<CMainFrame> startExport(const QString &path, ModalDriver &driver);

    QTemporaryDir m_dir;
    QString m_csv;
};

void TestExportWorker::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_csv = m_dir.filePath(u"map.csv"_s);
    QFile f(m_csv);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(GenerateMapCsv(kPlayers, 7)) > 0);
}

std::unique_ptr<CMainFrame> TestExportWorker::startExport(const QString &path, ModalDriver &driver)
{
    auto frame = std::make_unique<CMainFrame>(nullptr);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    if (!QTest::qWaitForWindowActive(frame.get()))
        qWarning("window not active");
    if (!frame->Document().LoadMapFromCsvFile(m_csv))
        qFatal("cannot load the map");
    frame->Document().SetModifiedFlag(false);
    frame->Action(Cmd::ViewRefresh)->trigger();
    driver.Then([path](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY2(files, dialog->metaObject()->className());
        auto *name = files->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(name);
        name->setText(path);
        static_cast<QDialog *>(files)->accept();
    });
    if (QFile::exists(path)) {
        driver.Then([](QWidget *box) { // the file dialog's "replace it?"
            auto *question = qobject_cast<QMessageBox *>(box);
            QVERIFY2(question, box->metaObject()->className());
            question->button(QMessageBox::Yes)->click();
        });
    }
    frame->Action(Cmd::FileExportTable)->trigger();
    return frame;
}

// The file dialog answered, the progress shown, the window's timers keep
// running while the worker writes, and the workbook holds what a workbook
// written on the window's own thread holds.
void TestExportWorker::writesOnWorkerWhileWindowAnswers()
{
    const QString path = m_dir.filePath(u"list.xlsx"_s);
    QFile::remove(path);
    ModalDriver driver;
    int ticksWhileWriting = 0;
    bool progressSeen = false;
    QTimer tick;
    std::unique_ptr<CMainFrame> frame;
    connect(&tick, &QTimer::timeout, this, [&] {
        if (!frame || !frame->RunningExport())
            return;
        ++ticksWhileWriting;
        QProgressDialog *progress = frame->RunningExport()->Dialog();
        progressSeen = progressSeen || (progress->isVisible() && progress->labelText() == u"Экспорт таблицы..."_s);
    });
    tick.start(10);
    frame = startExport(path, driver);
    QTRY_VERIFY2(driver.Done(), qPrintable(driver.seen.join(u'|')));
    QTRY_VERIFY_WITH_TIMEOUT(frame->RunningExport() == nullptr, 300000);
    QCOMPARE(driver.stuck, 0);
    QVERIFY(progressSeen);
    // A frozen window would have let a handful through at most.
    QVERIFY2(ticksWhileWriting >= 30, qPrintable(QString::number(ticksWhileWriting)));
    QCOMPARE(frame->MainStatusBar()->currentMessage(), u"Таблица записана: "_s + QDir::toNativeSeparators(path));

    const QString same = m_dir.filePath(u"same.xlsx"_s);
    TableSelection selection;
    selection.screenTitles = true; // as the window writes by default
    for (int c = 0; c < frame->ListView()->horizontalHeader()->count(); ++c)
        selection.widthsPx.push_back(frame->ListView()->horizontalHeader()->sectionSize(c));
    QString error;
    QVERIFY2(WriteTableFile(frame->View(), TableFormat::Xlsx, same, selection, &error), qPrintable(error));
    // Read back: the same cells and the same formats, every row there.
    const QByteArray sheet = ZipMember(path, u"xl/worksheets/sheet1.xml"_s);
    QCOMPARE(sheet.count("<row "), qsizetype(kPlayers + 1));
    QVERIFY(sheet == ZipMember(same, u"xl/worksheets/sheet1.xml"_s));
    QCOMPARE(ZipMember(path, u"xl/styles.xml"_s), ZipMember(same, u"xl/styles.xml"_s));
    frame->Document().SetModifiedFlag(false);
}

// "Отмена" in the progress dialog stops the worker: the file that was
// there stays as it was, nothing else is left in its folder.
void TestExportWorker::cancelLeavesNoFile()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"list.xlsx"_s);
    QVERIFY(writeOld(path));
    ModalDriver driver;
    std::unique_ptr<CMainFrame> frame = startExport(path, driver);
    QVERIFY(frame->RunningExport());
    QProgressDialog *progress = frame->RunningExport()->Dialog();
    QTRY_VERIFY(progress->isVisible());
    QPushButton *cancel = cancelButton(progress);
    QVERIFY(cancel);
    QVERIFY(frame->RunningExport());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(frame->RunningExport() == nullptr, 60000);
    QCOMPARE(frame->MainStatusBar()->currentMessage(), u"Экспорт таблицы отменён"_s);
    QCOMPARE(Bytes(path), QByteArray("old table"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"list.xlsx"_s});
    QTRY_VERIFY(driver.Done());
    QCOMPARE(driver.stuck, 0);
    frame->Document().SetModifiedFlag(false);
}

// "Отмена" once every row is written and the workbook is being zipped in
// the scratch folder: the zipping stops, the old file stays, and neither
// the folder nor the temp folder keeps anything of it.
void TestExportWorker::cancelWhilePacking()
{
    QTemporaryDir folder;
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString path = folder.filePath(u"list.xlsx"_s);
    QVERIFY(writeOld(path));
    ModalDriver driver;
    std::unique_ptr<CMainFrame> frame = startExport(path, driver);
    QVERIFY(frame->RunningExport());
    QProgressDialog *progress = frame->RunningExport()->Dialog();
    // The zip being written: the scratch workbook is there, the rows all done.
    auto packing = [&] {
        for (const QString &scratch : QDir(temp.path()).entryList({u"kestrix-xlsx-*"_s}, QDir::Dirs)) {
            const QFileInfo part(temp.filePath(scratch + u"/table.xlsx"_s));
            if (part.exists() && part.size() > 0)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(packing() || !frame->RunningExport(), 120000);
    QVERIFY2(frame->RunningExport(), "the export ended before its workbook was zipped");
    QTRY_VERIFY(progress->isVisible());
    QPushButton *cancel = cancelButton(progress);
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(frame->RunningExport() == nullptr, 60000);
    qputenv("TMPDIR", oldTemp);
    QCOMPARE(frame->MainStatusBar()->currentMessage(), u"Экспорт таблицы отменён"_s);
    QCOMPARE(Bytes(path), QByteArray("old table"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"list.xlsx"_s});
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QTRY_VERIFY(driver.Done());
    QCOMPARE(driver.stuck, 0);
    frame->Document().SetModifiedFlag(false);
}

// "Сгенерировать" writes the report on a worker: the dialog keeps answering
// and takes no second report meanwhile, and "Закрыть" while it runs stops
// the report instead of closing: nothing is opened, no message, the last
// report stays. A report that finished first is opened as usual.
void TestExportWorker::reportOnWorkerStopsOnClose()
{
    CKestrixDoc doc;
    QVERIFY(doc.LoadMapFromCsvFile(m_csv));
    CKestrixView view(doc);
    view.OnInitialUpdate();
    FakePrompt prompt;
    CDlgExport dlg(view, prompt);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto *generate = dlg.findChild<QPushButton *>(u"generateButton"_s);
    auto *close = dlg.findChild<QPushButton *>(u"closeButton"_s);
    QVERIFY(generate && close);

    QTest::mouseClick(generate, Qt::LeftButton); // a whole report first
    QCOMPARE(prompt.opened.size(), 1);
    const QString path = prompt.opened[0];
    QFile first(path);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray whole = first.readAll();
    first.close();
    QVERIFY(whole.contains("</html>"));

    // The worker may win the race with the click on a loaded machine: try
    // again until one stop lands.
    int stopped = 0;
    for (int attempt = 0; attempt < 8 && stopped == 0; ++attempt) {
        const qsizetype openedBefore = prompt.opened.size();
        bool controlsLocked = false;
        QTimer::singleShot(0, &dlg, [&] {
            if (!dlg.RunningReport())
                return;
            controlsLocked = !generate->isEnabled() && !dlg.findChild<QComboBox *>(u"formatCombo"_s)->isEnabled();
            QTest::mouseClick(close, Qt::LeftButton);
        });
        QTest::mouseClick(generate, Qt::LeftButton);
        QVERIFY(!dlg.RunningReport());
        QVERIFY(dlg.isVisible());
        QVERIFY(generate->isEnabled());
        QVERIFY2(prompt.messages.isEmpty(), qPrintable(prompt.messages.join(u'|')));
        QFile now(path);
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll(), whole);
        if (prompt.opened.size() == openedBefore) {
            QVERIFY(controlsLocked);
            ++stopped;
        } else {
            QCOMPARE(prompt.opened.size(), openedBefore + 1);
        }
    }
    QCOMPARE(stopped, 1);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).filter(u"kestrix-"_s),
             QStringList());
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
}

QTEST_MAIN(TestExportWorker)
#include "test_exportworker.moc"
