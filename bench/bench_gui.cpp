// The window on the offscreen platform: opening a document, switching modes,
// refreshing, sorting and scrolling, each with the list repainted.

#include "bench.h"
#include "benchwindow.h"

#include "document/docfile.h"
#include "document/document.h"
#include "list/commandids.h"
#include "gui/filterbarwidget.h"
#include "gui/listmodel.h"
#include "gui/listview.h"
#include "gui/mainframe.h"
#include "platform/prompt.h"
#include "tools/mapgen.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Nothing is asked during the run; a question would be a fault of the case.
class SilentPrompt : public IPrompt
{
public:
    void Message(const QString &text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    SaveAnswer AskSaveChanges(const QString &) override { return SaveAnswer::No; }
    QString GetOpenFileName(const QStringList &, const QString &) override { return {}; }
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return {}; }
    bool GetText(const QString &, QString &) override { return false; }
    void OpenWithDesktop(const QString &) override {}
};

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Wall time (what the user waits) and this thread's CPU time (the machine
// may be busy with other work), the best of `repeat` runs.
void Measure(const QString &what, const std::function<void()> &fn, int repeat)
{
    double cpu = 1e300;
    const double wall = TimeMs(
        [&] {
            const double start = ThreadCpuMs();
            fn();
            cpu = std::min(cpu, ThreadCpuMs() - start);
        },
        repeat);
    Report(what, wall, "ms");
    Report(u"  cpu"_s, cpu, "ms");
}

void BenchGui(const BenchContext &ctx)
{
    // Settings of this run stay in the scratch folder.
    qputenv("XDG_CONFIG_HOME", ctx.dataDir.toLocal8Bit());
    QCoreApplication::setOrganizationName(u"KestrixBench"_s);
    QCoreApplication::setApplicationName(u"kestrix-bench"_s);

    const QString path = ctx.dataDir + u"/gui.kxd"_s;
    const QString csvPath = ctx.dataDir + u"/gui.csv"_s;
    {
        const QByteArray csv = GenerateMapCsv(ctx.players, 1);
        QFile out(csvPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size())
            qFatal("cannot write the map");
        out.close();
        CKestrixDoc doc;
        doc.m_map.ImportCsvBytes(csv);
        // A few colour groups, so that painting looks up real colours.
        for (int g = 0; g < kGroupCount && size_t(g) < doc.m_map.m_vecAlliances.size(); ++g)
            doc.m_strGroupMembers[size_t(g)] = AllianceToken(doc.m_map.m_vecAlliances[size_t(g) * 7].m_strName);
        QString message;
        if (!SaveDocumentFile(doc, path, &message))
            qFatal("cannot save the document");
    }

    SilentPrompt prompt;
    auto owned = std::make_unique<CMainFrame>(&prompt);
    CMainFrame &frame = *owned;
    frame.resize(1280, 800);
    frame.show();
    QApplication::processEvents();
    FilterBarWidget *bar = frame.FilterBar();
    ListTableView *list = frame.ListView();
    auto paint = [&] { list->viewport()->repaint(); };
    auto chooseMode = [&](int mode) {
        bar->ModeBox()->setCurrentIndex(mode);
        emit bar->ModeBox()->activated(mode);
        paint();
    };
    const int repeat = ctx.players > 200000 ? 1 : 3;

    Measure(u"open document (read, initial update, paint)"_s, [&] {
        frame.Document().SetModifiedFlag(false);
        OpenWaiting(frame, path);
        paint();
    }, repeat);
    Report(u"  rows shown"_s, list->model()->rowCount(), "rows");
    // KX_BENCH_RECORD=1, with kestrix-history beside the bench: the opened
    // map is handed to the history as the idle window does, and the cases
    // below run while the helper records it.
    if (qEnvironmentVariableIsSet("KX_BENCH_RECORD"))
        QCoreApplication::processEvents();

    Measure(u"mode: players, then alliances (two switches)"_s, [&] { chooseMode(0); chooseMode(1); }, repeat);
    Measure(u"mode: land 1 compact"_s, [&] { chooseMode(2); }, repeat);
    Measure(u"expand land 1 (click)"_s, [&] {
        bar->ExpandBox()->setChecked(true);
        emit bar->ExpandBox()->clicked(true);
        paint();
    }, 1);
    Report(u"  rows shown"_s, list->model()->rowCount(), "rows");
    Measure(u"mode: players"_s, [&] { chooseMode(0); }, repeat);
    Measure(u"F5 (refresh and paint)"_s, [&] {
        frame.Action(Cmd::ViewRefresh)->trigger();
        paint();
    }, repeat);
    // The window's share: the same rebuild without the table following it.
    {
        CKestrixDoc copy;
        QString message;
        Measure(u"  of which: read the document file alone"_s,
                [&] { OpenDocumentFile(copy, path, &message); }, 1);
    }
    Measure(u"  of which: the table's reset and paint"_s, [&] {
        frame.ListModel()->Reset();
        paint();
    }, repeat);
    Measure(u"header click: sort by name"_s, [&] {
        emit list->horizontalHeader()->sectionClicked(1);
        paint();
    }, repeat);
    // Every sortable column, both directions, in the players mode.
    for (int column = 2; column < list->model()->columnCount(); ++column) {
        const QString title = list->model()->headerData(column, Qt::Horizontal).toString();
        Measure(u"header click: sort by column %1 (%2), twice"_s.arg(column).arg(title), [&] {
            emit list->horizontalHeader()->sectionClicked(column);
            paint();
            emit list->horizontalHeader()->sectionClicked(column);
            paint();
        }, repeat);
    }
    emit list->horizontalHeader()->sectionClicked(1);
    // Typing into the bar: what the list shows once the typing pauses.
    QLineEdit *text = bar->TextEdit();
    auto typed = [&](QLineEdit *edit, const QString &value) {
        edit->setText(value);
        frame.Action(Cmd::ViewRefresh)->trigger();
        paint();
    };
    Measure(u"text filter \"ab\" (sorted by name)"_s, [&] { typed(text, u"ab"_s); }, repeat);
    Report(u"  rows shown"_s, list->model()->rowCount(), "rows");
    Measure(u"text filter \"[\" (alliance tokens)"_s, [&] { typed(text, u"[a"_s); }, repeat);
    Measure(u"text filter cleared"_s, [&] { typed(text, QString()); }, repeat);
    Measure(u"bound: rating from 500"_s, [&] { typed(bar->BoundEdit(Bound::RatingFrom), u"500"_s); }, repeat);
    Report(u"  rows shown"_s, list->model()->rowCount(), "rows");
    Measure(u"F8 (clear filter)"_s, [&] {
        frame.Action(Cmd::ViewClearFilter)->trigger();
        paint();
    }, repeat);
    Measure(u"select a row (info line)"_s, [&] {
        list->selectionModel()->setCurrentIndex(list->model()->index(5, 1),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list->selectionModel()->setCurrentIndex(list->model()->index(6, 1),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        paint();
    }, repeat);

    QScrollBar *scroll = list->verticalScrollBar();
    const int pages = 200;
    double best = 1e300;
    for (int round = 0; round < repeat; ++round) {
        scroll->setValue(0);
        const double ms = TimeMs([&] {
            for (int i = 0; i < pages; ++i) {
                scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);
                paint();
            }
        }, 1);
        best = std::min(best, ms / pages);
    }
    Report(u"scroll one page and paint (average of %1)"_s.arg(pages), best, "ms");
    Measure(u"jump to the end and paint"_s, [&] {
        scroll->setValue(0);
        paint();
        scroll->setValue(scroll->maximum());
        paint();
    }, repeat);

    Measure(u"open the CSV export (read, list, paint)"_s, [&] {
        frame.Document().SetModifiedFlag(false);
        OpenWaiting(frame, csvPath);
        paint();
    }, repeat);
    Report(u"  rows shown"_s, list->model()->rowCount(), "rows");

    // Closing the window as the user does and letting it go: settings
    // saved, the document and the list freed.
    frame.Document().SetModifiedFlag(false);
    Measure(u"exit (close the window, free it)"_s, [&] {
        frame.close();
        owned.reset();
    }, 1);
}

} // namespace

KX_BENCH(gui, "gui", BenchGui);
