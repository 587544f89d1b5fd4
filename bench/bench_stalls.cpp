// What the user feels: the window driven through its event loop, with the
// docks that open by default, and the longest stall of the loop per action
// (StallMonitor), the time until the action's rows are shown (the command
// returned) and until the window answers again (the last stall over 100 ms
// ended). "gui-stalls-recording" does the same while the history helper
// records the opened map.

#include "bench.h"
#include "benchwindow.h"

#include "gui/filterbarwidget.h"
#include "gui/listview.h"
#include "gui/mainframe.h"
#include "gui/map/mapdocks.h"
#include "gui/map/mapwidget.h"
#include "gui/stallmonitor.h"
#include "gui/tableexportjob.h"
#include "gui/history/historypanel.h"
#include "history/historyclient.h"
#include "history/historytypes.h"
#include "list/commandids.h"
#include "platform/prompt.h"
#include "tools/mapgen.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Answers the save questions with the path the case sets; nothing else is asked.
class PathPrompt : public IPrompt
{
public:
    QString savePath;
    void Message(const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    SaveAnswer AskSaveChanges(const QString &) override { return SaveAnswer::No; }
    QString GetOpenFileName(const QStringList &, const QString &) override { return {}; }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return savePath; }
    bool GetText(const QString &, QString &) override { return false; }
    void OpenWithDesktop(const QString &) override {}
};

// How long the loop has to run free after an action before it counts as done:
// work the action left queued or on workers lands within it.
constexpr double kSettleMs = 700;
constexpr double kAnswerMs = 100;

void Felt(StallMonitor &monitor, const QString &what, const std::function<void()> &fn)
{
    monitor.TakeLongestMs();
    const double start = monitor.ClockMs();
    double returned = -1;
    QTimer::singleShot(0, [&] {
        fn();
        returned = monitor.ClockMs();
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        monitor.Observe(); // a stall this timer ends is counted first
        if (returned < 0)
            return;
        const double busyUntil = std::max(returned, monitor.LastEndOfStallOver(50));
        if (monitor.ClockMs() - busyUntil >= kSettleMs)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    const double answers = std::max(returned, monitor.LastEndOfStallOver(kAnswerMs)) - start;
    Report(what + u": longest stall"_s, monitor.TakeLongestMs(), "ms");
    Report(u"  rows shown (command returned)"_s, returned - start, "ms");
    Report(u"  window answers again"_s, answers, "ms");
}

void Key(QWidget *to, int key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QApplication::sendEvent(to, &release);
}

void Click(QWidget *on, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, on->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, on->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(on, &press);
    QApplication::sendEvent(on, &release);
}

// `exportOnly`: the map opened, then the table exports alone.
void BenchStalls(const BenchContext &ctx, bool recording, bool exportOnly = false)
{
    qputenv("XDG_CONFIG_HOME", ctx.dataDir.toLocal8Bit());
    QCoreApplication::setOrganizationName(u"KestrixBench"_s);
    QCoreApplication::setApplicationName(u"kestrix-bench"_s);
    const QString history = ctx.dataDir + u"/history.sqlite"_s;
    qputenv("KESTRIX_HISTORY", history.toLocal8Bit());
    if (recording) // the window finds its helper on PATH
        qputenv("PATH", QByteArray(KX_HISTORY_HELPER_DIR) + ':' + qgetenv("PATH"));
    SetHistoryRecordingEnabled(recording);

    const QString csvPath = ctx.dataDir + u"/stalls.csv"_s;
    {
        const QByteArray csv = GenerateMapCsv(ctx.players, 1);
        QFile out(csvPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size())
            qFatal("cannot write the map");
    }

    PathPrompt prompt;
    auto owned = std::make_unique<CMainFrame>(&prompt);
    CMainFrame &frame = *owned;
    frame.resize(1600, 1000);
    frame.show();
    StallMonitor monitor;
    QCoreApplication::processEvents();
    FilterBarWidget *bar = frame.FilterBar();
    ListTableView *list = frame.ListView();
    auto chooseMode = [&](int mode) {
        bar->ModeBox()->setCurrentIndex(mode);
        emit bar->ModeBox()->activated(mode);
    };

    // Read on a worker, then taken over: the longest stall while the worker
    // still reads is the window's own cost of the progress dialog.
    double readingStallMs = 0;
    Felt(monitor, u"open the CSV export"_s, [&] {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (frame.RunningLoad())
                readingStallMs = monitor.LongestMs();
        });
        watch.start(10);
        OpenWaiting(frame, csvPath);
    });
    Report(u"  longest stall while the worker read"_s, readingStallMs, "ms");
    Report(u"  rows"_s, list->model()->rowCount(), "rows");
    if (!exportOnly) {
        Felt(monitor, u"mode: alliances"_s, [&] { chooseMode(1); });
        Felt(monitor, u"mode: players"_s, [&] { chooseMode(0); });
        Felt(monitor, u"mode: land 1"_s, [&] { chooseMode(2); });
        if (MapCanvas *map = frame.MapDocks()->MapWidget(); map && map->isVisible()) {
            Felt(monitor, u"map click (middle of the picture)"_s,
                 [&] { Click(map, QPoint(map->width() / 2, map->height() / 2)); });
        }
        Felt(monitor, u"mode: players again"_s, [&] { chooseMode(0); });
        Felt(monitor, u"header click: sort by name"_s, [&] { emit list->horizontalHeader()->sectionClicked(1); });
        Felt(monitor, u"header click: sort by rating"_s, [&] { emit list->horizontalHeader()->sectionClicked(2); });
        QLineEdit *text = bar->TextEdit();
        text->setFocus();
        Felt(monitor, u"text filter: key \"a\""_s, [&] { Key(text, Qt::Key_A, u"a"_s); });
        Felt(monitor, u"text filter: key \"b\""_s, [&] { Key(text, Qt::Key_B, u"b"_s); });
        Report(u"  rows"_s, list->model()->rowCount(), "rows");
        // A shorter text judges every player again.
        Felt(monitor, u"text filter: Backspace"_s, [&] { Key(text, Qt::Key_Backspace); });
        Felt(monitor, u"text filter: key \"b\" again"_s, [&] { Key(text, Qt::Key_B, u"b"_s); });
        Felt(monitor, u"F8 (clear filter)"_s, [&] { frame.Action(Cmd::ViewClearFilter)->trigger(); });
        Felt(monitor, u"select a row"_s, [&] {
            list->selectionModel()->setCurrentIndex(list->model()->index(5, 1),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        });
    }
    for (const char *ext : {"csv", "xlsx"}) {
        prompt.savePath = ctx.dataDir + u"/export."_s + QLatin1StringView(ext);
        // Written on a worker: "shown" is when the file is complete.
        Felt(monitor, u"export table (File menu), %1"_s.arg(QLatin1StringView(ext)), [&] {
            frame.Action(Cmd::FileExportTable)->trigger();
            QEventLoop writing;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &writing, [&] {
                if (!frame.RunningExport())
                    writing.quit();
            });
            poll.start(20);
            writing.exec();
        });
    }
    {
        // "Отмена" once every row is written: the workbook is being zipped.
        prompt.savePath = ctx.dataDir + u"/export-stopped.xlsx"_s;
        frame.Action(Cmd::FileExportTable)->trigger();
        QEventLoop waiting;
        QTimer poll;
        QElapsedTimer clock;
        QObject::connect(&poll, &QTimer::timeout, &waiting, [&] {
            TableExportJob *job = frame.RunningExport();
            if (!job) {
                waiting.quit();
                return;
            }
            QProgressDialog *dialog = job->Dialog();
            if (!clock.isValid() && dialog->value() == dialog->maximum()) {
                clock.start();
                emit dialog->canceled(); // as its "Отмена" does
            }
        });
        poll.start(5);
        waiting.exec();
        Report(u"export table, xlsx: stopped while zipping after"_s, clock.isValid() ? double(clock.elapsed()) : -1.0,
               "ms");
    }
    if (!exportOnly) {
        // The report's dialog: "Сгенерировать" once it is up, then "Закрыть".
        Felt(monitor, u"F2 (report, generated)"_s, [&] {
            QTimer::singleShot(50, [] {
                QWidget *dialog = QApplication::activeModalWidget();
                if (!dialog)
                    qFatal("no report dialog");
                for (const char *name : {"generateButton", "closeButton"})
                    if (auto *button = dialog->findChild<QPushButton *>(QLatin1StringView(name)))
                        button->click();
            });
            frame.Action(Cmd::ViewReport)->trigger();
        });
    }
    frame.Document().SetModifiedFlag(false);
    Report(u"resident memory before quitting (peak)"_s, PeakMemoryMiB(), "MiB");
    Felt(monitor, u"quit (close the window, free it)"_s, [&] {
        frame.close();
        frame.History()->Client()->LeaveRecordingsToHelper(); // as the program does
        owned.reset();
    });
}

} // namespace

KX_BENCH(stalls, "gui-stalls", [](const BenchContext &ctx) { BenchStalls(ctx, false); });
KX_BENCH(stallsRecording, "gui-stalls-recording", [](const BenchContext &ctx) { BenchStalls(ctx, true); });
KX_BENCH(stallsExport, "gui-stalls-export", [](const BenchContext &ctx) { BenchStalls(ctx, false, true); });
