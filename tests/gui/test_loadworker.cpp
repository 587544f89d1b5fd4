// Opening a map or a document reads it on a worker: the window goes on
// answering, a progress dialog with "Отмена" comes up for a slow read, and
// the open document stays exactly as it was until a read succeeds.

#include "guifixture.h"
#include "modaldriver.h"

#include "document/docfile.h"
#include "gui/fileloadjob.h"
#include "gui/mainstatusbar.h"

#include <QDeadlineTimer>
#include <QProgressDialog>
#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A named pipe the window reads from: its first bytes come at once, the rest
// only once the test releases them, so a read takes exactly as long as the
// test wants, with no timing involved.
class HeldFile
{
public:
    HeldFile(const QString &path, QByteArray head, QByteArray tail)
        : m_path(path)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            qFatal("mkfifo failed");
        m_writer = std::thread([this, head = std::move(head), tail = std::move(tail)] { write(head, tail); });
    }
    ~HeldFile()
    {
        m_abandoned = true; // a reader that never came is not waited for
        Release();
        m_writer.join();
    }
    void Release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }
    const QString &Path() const { return m_path; }

private:
    void write(const QByteArray &head, const QByteArray &tail)
    {
        // Non-blocking until the reader is there, so that a reader that never
        // comes cannot hang the test.
        const QByteArray name = QFile::encodeName(m_path);
        const QDeadlineTimer deadline(60000);
        int fd = -1;
        while ((fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && !deadline.hasExpired()) {
            if (m_abandoned)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        writeAll(fd, head);
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
        }
        writeAll(fd, tail); // fails quietly once the reader has gone (SIGPIPE is ignored)
        ::close(fd);
    }
    static void writeAll(int fd, const QByteArray &bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }
    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::atomic<bool> m_abandoned{false};
    std::thread m_writer;
};

// The fixture's map saved as a document, opened, not modified.
QString OpenSavedDocument(Window &w, const QString &name)
{
    w.LoadMap();
    const QString path = w.dir.filePath(name);
    w.prompt.saveFileNames.enqueue(path);
    w.frame->Action(Cmd::FileSaveAs)->trigger();
    return path;
}

// What the user sees of the open document.
struct Seen
{
    QString caption;
    bool modified = false;
    QString path;
    QStringList names;
    int presets = 0;

    static Seen Of(const Window &w)
    {
        return {w.Caption(), w.frame->Document().IsModified(), w.frame->Document().GetPathName(), w.Column(1),
                int(w.frame->Document().m_map.m_vecPresets.size())};
    }
    bool operator==(const Seen &) const = default;
};

QByteArray OtherCsv() { return "1;Solo;;2.2.2;[X];;10;1\n2;Duo;;2.2.3;[X];;20;2\n"; }

// Triggers the command that reads `path`: "Открыть..." or "Загрузить карту из csv".
void Trigger(Window &w, int command, const QString &path)
{
    w.prompt.openFileNames.enqueue(path);
    w.frame->Action(command)->trigger();
}

} // namespace

class TestLoadWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsOnTheWorker_data();
    void readsOnTheWorker();
    void cancelKeepsTheDocument_data();
    void cancelKeepsTheDocument();
    void failedReadKeepsTheDocument_data();
    void failedReadKeepsTheDocument();
    void newerOpenSupersedes();
    void changesDuringALoadAreAskedAbout_data();
    void changesDuringALoadAreAskedAbout();
    void closingDuringALoad_data();
    void closingDuringALoad();
};

void TestLoadWorker::initTestCase()
{
    // A held pipe's writer may outlive its reader.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestLoadWorker::readsOnTheWorker_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("caption");
    QTest::newRow("map export opened") << int(Cmd::FileOpen) << u"other.csv"_s << u"Untitled* - Kestrix"_s;
    QTest::newRow("document opened") << int(Cmd::FileOpen) << u"other.kxd"_s << u"other.kxd - Kestrix"_s;
    QTest::newRow("map into the document") << int(Cmd::MapFromCsv) << u"other.csv"_s << u"first.kxd* - Kestrix"_s;
}

void TestLoadWorker::readsOnTheWorker()
{
    QFETCH(int, command);
    QFETCH(QString, file);
    QFETCH(QString, caption);
    Window w;
    QString path = w.WriteFile(u"other.csv"_s, OtherCsv());
    if (file.endsWith(u".kxd"_s)) {
        CKestrixDoc doc;
        QVERIFY(doc.LoadMapFromCsvFile(path));
        QString message;
        path = w.dir.filePath(file);
        QVERIFY(SaveDocumentFile(doc, path, &message));
    }
    const QString first = OpenSavedDocument(w, u"first.kxd"_s);
    const Seen before = Seen::Of(w);

    Trigger(w, command, path);
    // The command has returned with the file handed to the worker: the
    // window shows the old document until the worker's result is taken over.
    QVERIFY(w.frame->RunningLoad());
    QVERIFY(Seen::Of(w) == before);
    QVERIFY(WaitForLoad(*w.frame));
    QCOMPARE(w.Column(1), (QStringList{u"Duo"_s, u"Solo"_s}));
    QCOMPARE(w.Caption(), caption);
    QVERIFY(w.prompt.messages.isEmpty());
    QVERIFY(w.prompt.unexpected.isEmpty());
    if (command == Cmd::FileOpen)
        QCOMPARE(w.frame->RecentFiles().Files().value(0), path);
    else
        QCOMPARE(w.frame->Document().GetPathName(), first);
}

void TestLoadWorker::cancelKeepsTheDocument_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("label");
    QTest::newRow("map export opened") << int(Cmd::FileOpen) << u"held.csv"_s << u"Загрузка карты..."_s;
    QTest::newRow("document opened") << int(Cmd::FileOpen) << u"held.kxd"_s << u"Открытие документа..."_s;
    QTest::newRow("map into the document") << int(Cmd::MapFromCsv) << u"held.csv"_s << u"Загрузка карты..."_s;
}

void TestLoadWorker::cancelKeepsTheDocument()
{
    QFETCH(int, command);
    QFETCH(QString, file);
    QFETCH(QString, label);
    Window w;
    OpenSavedDocument(w, u"first.kxd"_s);
    const Seen before = Seen::Of(w);

    // A whole, readable file: only "Отмена" keeps it out.
    QByteArray bytes = OtherCsv();
    if (file.endsWith(u".kxd"_s)) {
        CKestrixDoc doc;
        QVERIFY(doc.m_map.ImportCsvBytes(bytes));
        bytes = SerializeDocument(doc);
    }
    HeldFile held(w.dir.filePath(file), bytes.first(bytes.size() / 2), bytes.sliced(bytes.size() / 2));
    Trigger(w, command, held.Path());
    QVERIFY(w.frame->RunningLoad());
    QProgressDialog *progress = w.frame->RunningLoad()->Dialog();
    QTRY_VERIFY(progress->isVisible());
    QCOMPARE(progress->labelText(), label);
    QVERIFY(Seen::Of(w) == before);
    // The window answers meanwhile: the list sorts by name.
    w.ClickHeader(1);
    QTRY_VERIFY(w.Column(1) != before.names);
    const Seen sorted = Seen::Of(w);

    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), u"Отмена"_s);
    QTest::mouseClick(cancel, Qt::LeftButton);
    held.Release(); // the rest of the file comes after "Отмена"
    QVERIFY(WaitForLoad(*w.frame));
    QVERIFY(Seen::Of(w) == sorted);
    QCOMPARE(w.frame->MainStatusBar()->currentMessage(), LoadCancelledText());
    QVERIFY(w.prompt.messages.isEmpty());
    QVERIFY(w.prompt.unexpected.isEmpty());
}

void TestLoadWorker::failedReadKeepsTheDocument_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // A version-5 document that claims a billion players and ends.
    QByteArray hostile = SerializeDocument(CKestrixDoc());
    const qsizetype count = hostile.size() - 8; // players, presets
    hostile = hostile.first(count) + QByteArray("\x00\xca\x9a\x3b", 4) + QByteArray(64, 'x');
    QTest::newRow("a document of a billion players") << u"hostile.kxd"_s << hostile << DocFileFormatMessage();
    QTest::newRow("a picture named as a map") << u"picture.csv"_s
                                              << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << u"PNG"_s;
}

void TestLoadWorker::failedReadKeepsTheDocument()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // The window's own message boxes.
    Window w;
    w.frame = std::make_unique<CMainFrame>(nullptr);
    w.frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.frame.get()));
    QCOMPARE(OpenAndWait(*w.frame, w.WriteFile(u"first.csv"_s, FixtureCsv())), CMainFrame::OpenResult::Opened);
    w.frame->Document().SetModifiedFlag(false); // no save question before the open
    const Seen before = Seen::Of(w);

    const QString path = w.WriteFile(file, bytes);
    ModalDriver driver;
    driver.Then(ModalDriver::Press(Qt::Key_Return));
    QCOMPARE(OpenAndWait(*w.frame, path), CMainFrame::OpenResult::Failed);
    QTRY_VERIFY(driver.Done());
    QCOMPARE(driver.stuck, 0);
    QCOMPARE(driver.seen.size(), 1);
    QVERIFY2(driver.seen[0].startsWith(u"QMessageBox: "_s) && driver.seen[0].contains(message),
             qPrintable(driver.seen[0]));
    QVERIFY(Seen::Of(w) == before);
}

void TestLoadWorker::newerOpenSupersedes()
{
    Window w;
    OpenSavedDocument(w, u"first.kxd"_s);
    const QString big = w.WriteFile(u"big.csv"_s, FixtureCsv().repeated(2000));
    const QString small = w.WriteFile(u"small.csv"_s, OtherCsv());

    std::optional<CMainFrame::OpenResult> firstEnded;
    QCOMPARE(w.frame->OpenDocument(big, [&](CMainFrame::OpenResult r) { firstEnded = r; }),
             CMainFrame::OpenResult::Loading);
    // The second open, before the window saw the first end: the first stops unseen.
    QCOMPARE(OpenAndWait(*w.frame, small), CMainFrame::OpenResult::Opened);
    QVERIFY(firstEnded == CMainFrame::OpenResult::Cancelled);
    QCOMPARE(w.Column(1), (QStringList{u"Duo"_s, u"Solo"_s}));
    QCOMPARE(w.frame->RecentFiles().Files().value(0), small);
    QVERIFY(!w.frame->RecentFiles().Files().contains(big));
    // Nothing of the first comes later.
    QTest::qWait(50);
    QCOMPARE(w.Model()->rowCount(), 2);
    QVERIFY(w.prompt.messages.isEmpty());
}

void TestLoadWorker::changesDuringALoadAreAskedAbout_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opened");
    QTest::newRow("cancel keeps the changed document") << int(IPrompt::SaveAnswer::Cancel) << false;
    QTest::newRow("no opens the file") << int(IPrompt::SaveAnswer::No) << true;
}

void TestLoadWorker::changesDuringALoadAreAskedAbout()
{
    QFETCH(int, answer);
    QFETCH(bool, opened);
    Window w;
    OpenSavedDocument(w, u"first.kxd"_s);
    HeldFile held(w.dir.filePath(u"held.csv"_s), {}, OtherCsv());
    std::optional<CMainFrame::OpenResult> ended;
    QCOMPARE(w.frame->OpenDocument(held.Path(), [&](CMainFrame::OpenResult r) { ended = r; }),
             CMainFrame::OpenResult::Loading);
    QVERIFY(w.prompt.saveQuestions.isEmpty()); // nothing to save when the open began
    // The user adds a preset while the file is read.
    w.prompt.textAnswers.enqueue({true, u"Набор"_s});
    QTest::mouseClick(w.Bar()->PresetAddButton(), Qt::LeftButton);
    QVERIFY(w.frame->Document().IsModified());
    const Seen changed = Seen::Of(w);

    w.prompt.saveAnswers.enqueue(IPrompt::SaveAnswer(answer));
    held.Release();
    QVERIFY(WaitForLoad(*w.frame));
    QTRY_VERIFY(ended.has_value());
    QCOMPARE(w.prompt.saveQuestions.size(), 1);
    if (opened) {
        QVERIFY(ended == CMainFrame::OpenResult::Opened);
        QCOMPARE(w.Column(1), (QStringList{u"Duo"_s, u"Solo"_s}));
    } else {
        QVERIFY(ended == CMainFrame::OpenResult::Cancelled);
        QVERIFY(Seen::Of(w) == changed);
    }
    w.frame->Document().SetModifiedFlag(false);
}

void TestLoadWorker::closingDuringALoad_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("window closed") << false;
    QTest::newRow("window destroyed") << true;
}

void TestLoadWorker::closingDuringALoad()
{
    QFETCH(bool, destroy);
    Window w;
    OpenSavedDocument(w, u"first.kxd"_s);
    HeldFile held(w.dir.filePath(u"held.csv"_s), OtherCsv(), FixtureCsv().repeated(100));
    Trigger(w, Cmd::FileOpen, held.Path());
    QVERIFY(w.frame->RunningLoad());
    QTRY_VERIFY(w.frame->RunningLoad()->Dialog()->isVisible());
    // The worker, still reading, is told to stop; the rest of the file lets it see that.
    held.Release();
    if (destroy) {
        w.frame.reset();
    } else {
        QVERIFY(w.frame->close());
        QVERIFY(!w.frame->RunningLoad());
        QCOMPARE(w.frame->Document().GetPathName(), w.dir.filePath(u"first.kxd"_s));
        QCOMPARE(w.Model()->rowCount(), 8);
        w.frame.reset();
    }
    QTest::qWait(50); // whatever the worker left queued finds no window
    QVERIFY(w.prompt.messages.isEmpty());
}

QTEST_MAIN(TestLoadWorker)
#include "test_loadworker.moc"
