// The "Изменения" dock: maps taken in are recorded by a worker, the changes
// against the previous map are listed, filtered by the filter bar, sorted by
// a header click, exported, and a double-click selects the player in the
// list; the player's curve beside the chart; a damaged history set aside.

#include "guifixture.h"
#include "modaldriver.h"

#include "document/docfile.h"
#include "gui/history/diffmodel.h"
#include "gui/history/historypanel.h"
#include "gui/history/playercurve.h"
#include "gui/history/worldsdialog.h"
#include "history/historyclient.h"
#include "gui/qtprompt.h"
#include "history/diffexport.h"
#include "history/store/historystore.h"

#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <sqlite3.h>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>

#include <cmath>
#include <csignal>

namespace {

// The fixture map a day later: Bob grew, Zed left, Carol changed alliance
// and lost a cell, "Новый" came.
QByteArray laterCsv()
{
    QByteArray csv = FixtureCsv();
    csv.replace("1;Bob;a,b;1.1.1,2.1.2;[ABC];;5000;100.5", "1;Bob;a,b;1.1.1,2.1.2;[ABC];;6000;100.5");
    csv.replace("4;Zed;;4.1.1;[];;999999;1\n", "");
    csv.replace("5;Carol;;1.2.6,4.2.3;[ABCD];;700;7.125", "5;Carol;;1.2.6;[ABC];;700;7.125");
    csv += "9;New;;3.3.3;[ABC];;10;1\n";
    return csv;
}

class PickingPrompt : public QtPrompt
{
public:
    QString pick;
    QString GetOpenFileName(const QStringList &, const QString &) override { return pick; }
};

QStringList column(const QAbstractItemModel *model, int col)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, col).data().toString();
    return out;
}

} // namespace

class TestHistoryPanel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void viewMenuTogglesEveryDock();
    void changesAfterTwoImports();
    void comparesInBackground();
    void openingACsvRecordsIt();
    void mapsInARowRecordedAsTheyWere();
    void datedExportsTakeTheirPlace();
    void openedFileChangedBeforeRecording_data();
    void openedFileChangedBeforeRecording();
    void damagedSnapshotInBackground();
    void filterSortAndDoubleClick();
    void singleClickShowsPlayerAndCurve();
    void exportAndCurve();
    void otherFile();
    void otherFileFailsWithRealMessageBox();
    void damagedHistorySetAside();
    void curveOfFirstRowAfterLoad();
    void curveAxesAndValues();
    void curveLabelsNeverOverlap_data();
    void curveLabelsNeverOverlap();
    void helperMissingKeepsWindowWorking();
    void worldsRenameAndMove();
    void worldRenameRefusedWithRealDialogs();

private:
    // Loads the map and waits until the worker has recorded it.
    static void loadAndRecord(Window &w, const QByteArray &csv)
    {
        HistoryPanel *panel = w.frame->History();
        QSignalSpy recorded(panel, &HistoryPanel::recorded);
        w.LoadMap(csv);
        QVERIFY(recorded.wait(30000));
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHistoryPanel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("KESTRIX_HISTORY", QFile::encodeName(m_dir->filePath(u"history.sqlite"_s)));
    SetHistoryRecordingEnabled(true);
}

void TestHistoryPanel::viewMenuTogglesEveryDock()
{
    Window w;
    QMenu *view = nullptr;
    for (QAction *entry : w.frame->menuBar()->actions())
        if (entry->menu() && entry->text() == u"&Вид")
            view = entry->menu();
    QVERIFY(view);
    auto toggleOf = [view](const QString &title) -> QAction * {
        for (QAction *action : view->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    };
    // "Изменения" first, then every other dock of the window.
    QAction *changes = toggleOf(u"Изменения"_s);
    QVERIFY(changes);
    QVERIFY(changes->isCheckable());
    QDockWidget *dock = w.frame->History();
    QVERIFY(dock->isVisible());
    QVERIFY(changes->isChecked());
    changes->trigger();
    QVERIFY(!dock->isVisible());
    QVERIFY(!changes->isChecked());
    changes->trigger();
    QVERIFY(dock->isVisible());

    const QList<QDockWidget *> docks = w.frame->findChildren<QDockWidget *>();
    QCOMPARE(docks.size(), 4); // the map, the group totals, the changes, "Разведка"
    for (QDockWidget *each : docks) {
        QAction *toggle = toggleOf(each->windowTitle());
        QVERIFY2(toggle && toggle->isCheckable(), qPrintable(each->windowTitle()));
        const bool shown = each->isVisible();
        toggle->trigger();
        QCOMPARE(each->isVisible(), !shown);
        toggle->trigger();
        QCOMPARE(each->isVisible(), shown);
    }
}

void TestHistoryPanel::changesAfterTwoImports()
{
    Window w;
    HistoryPanel *panel = w.frame->History();
    QVERIFY(panel->isVisible());
    loadAndRecord(w, FixtureCsv());
    QCOMPARE(panel->World(), u"map.csv"_s);
    QCOMPARE(panel->Picker()->count(), 1); // only the current map: nothing to compare
    QCOMPARE(panel->Model()->rowCount(), 0);

    loadAndRecord(w, laterCsv());
    QCOMPARE(panel->Picker()->count(), 2);
    QCOMPARE(panel->Picker()->currentIndex(), 1); // the earlier map
    // By rating change, largest gain first.
    QCOMPARE(column(panel->Model(), 0), (QStringList{u"Bob"_s, u"New"_s, u"Carol"_s, u"Zed"_s}));
    QCOMPARE(column(panel->Model(), 1), (QStringList{u"изменен"_s, u"новый"_s, u"изменен"_s, u"ушел"_s}));
    QCOMPARE(panel->Model()->index(2, int(PlayerColumn::CellsLost)).data().toString(), u"4.2.3"_s);

    // The same export once more is not stored again.
    loadAndRecord(w, laterCsv());
    QCOMPARE(panel->Picker()->count(), 2);

    // Alliances.
    for (QComboBox *combo : panel->findChildren<QComboBox *>())
        if (combo->count() == 2 && combo->itemText(1) == u"Альянсы")
            combo->setCurrentIndex(1);
    QCOMPARE(panel->Model()->GetKind(), DiffModel::Kind::Alliances);
    // ABC gained Carol and New, ABCD lost Carol; the empty alliance (Zed's) is hidden as in the list.
    QCOMPARE(column(panel->Model(), 0), (QStringList{u"ABC"_s, u"ABCD"_s}));
}

void TestHistoryPanel::comparesInBackground()
{
    // Reading a snapshot of a big map and comparing takes seconds: the
    // window is back at once and the changes follow.
    Window w;
    HistoryPanel *panel = w.frame->History();
    loadAndRecord(w, FixtureCsv());
    SetHistoryRecordingEnabled(false);
    QSignalSpy compared(panel, &HistoryPanel::compared);
    w.LoadMap(laterCsv());
    QCOMPARE(panel->Model()->rowCount(), 0);
    QVERIFY(compared.wait(30000));
    const QStringList changed{u"Bob"_s, u"New"_s, u"Carol"_s, u"Zed"_s};
    QCOMPARE(column(panel->Model(), 0), changed);

    // Two maps in a row: the comparison of the first, if it ends last, is
    // not shown over the second's.
    compared.clear();
    w.LoadMap(laterCsv());
    w.LoadMap(FixtureCsv());
    QVERIFY(compared.wait(30000));
    QTest::qWait(200); // room for a late, stale result
    QCOMPARE(compared.size(), 1);
    QCOMPARE(panel->Model()->rowCount(), 0); // the fixture map against its own snapshot
}

void TestHistoryPanel::openingACsvRecordsIt()
{
    // A CSV opened as a document is a map taken in like an import.
    Window w;
    HistoryPanel *panel = w.frame->History();
    loadAndRecord(w, FixtureCsv());
    const QString path = w.WriteFile(u"map.csv"_s, laterCsv());
    w.frame->Document().SetModifiedFlag(false);
    QSignalSpy recorded(panel, &HistoryPanel::recorded);
    QCOMPARE(OpenAndWait(*w.frame, path), CMainFrame::OpenResult::Opened);
    QVERIFY(recorded.wait(30000));
    QCOMPARE(panel->Picker()->count(), 2);
    QCOMPARE(column(panel->Model(), 0), (QStringList{u"Bob"_s, u"New"_s, u"Carol"_s, u"Zed"_s}));
}

void TestHistoryPanel::datedExportsTakeTheirPlace()
{
    // Exports imported in the window out of order are recorded with the
    // dates in their names, so the history holds them in the world's order;
    // the document's map time stays the moment of the import.
    Window w;
    HistoryPanel *panel = w.frame->History();
    for (const auto &[name, csv] : {std::pair{u"map-2026-12-10.csv"_s, laterCsv()},
                                    std::pair{u"08.12.2026.csv"_s, FixtureCsv()}}) {
        QSignalSpy recorded(panel, &HistoryPanel::recorded);
        w.prompt.openFileNames.enqueue(w.WriteFile(name, csv));
        w.frame->Action(Cmd::MapFromCsv)->trigger();
        WaitForLoad(*w.frame);
        QVERIFY(recorded.wait(30000));
    }
    QVERIFY(w.frame->Document().m_dtMapTime.Format() != u"08.12.2026 00:00:00"_s);

    HistoryStore store;
    QString error;
    QVERIFY2(store.Open(m_dir->filePath(u"history.sqlite"_s), &error), qPrintable(error));
    std::vector<SnapshotInfo> snapshots;
    QVERIFY(store.Snapshots(QString(), snapshots, &error));
    QCOMPARE(snapshots.size(), size_t(2));
    QStringList times;
    for (const SnapshotInfo &s : snapshots)
        times << s.time.Format();
    times.sort();
    QCOMPARE(times, (QStringList{u"08.12.2026 00:00:00"_s, u"10.12.2026 00:00:00"_s}));
    // The earliest map has nothing before it to be compared with.
    QCOMPARE(panel->Picker()->currentIndex(), -1);

    // A day between them is compared with the day before, not the newest.
    QByteArray between = laterCsv();
    between.replace("1;Bob;a,b;1.1.1,2.1.2;[ABC];;6000;100.5", "1;Bob;a,b;1.1.1,2.1.2;[ABC];;5500;100.5");
    QSignalSpy compared(panel, &HistoryPanel::compared);
    w.prompt.openFileNames.enqueue(w.WriteFile(u"map-2026-12-09.csv"_s, between));
    w.frame->Action(Cmd::MapFromCsv)->trigger();
    WaitForLoad(*w.frame);
    QVERIFY(compared.wait(30000));
    QCOMPARE(panel->Picker()->count(), 3);
    QVERIFY(panel->Picker()->currentText().startsWith(u"08.12.2026 00:00:00"_s));
    // Bob had 5000 the day before (6000 on the newest).
    const int bob = int(column(panel->Model(), 0).indexOf(u"Bob"_s));
    QVERIFY(bob >= 0);
    QString old = panel->Model()->index(bob, int(PlayerColumn::RatingOld)).data().toString();
    old.removeIf([](QChar c) { return !c.isDigit(); });
    QCOMPARE(old, u"5000"_s);
}

void TestHistoryPanel::mapsInARowRecordedAsTheyWere()
{
    // The workers start after the window has painted and share one copy of
    // the map: a document opened and a map loaded over it before either
    // started are still recorded each as it was taken in.
    Window w;
    HistoryPanel *panel = w.frame->History();
    SetHistoryRecordingEnabled(false);
    w.LoadMap(FixtureCsv());
    const QString kxd = m_dir->filePath(u"before.kxd"_s);
    QVERIFY(SaveDocumentFile(w.frame->Document(), kxd, nullptr));
    SetHistoryRecordingEnabled(true);

    QSignalSpy recorded(panel, &HistoryPanel::recorded);
    QCOMPARE(OpenAndWait(*w.frame, kxd), CMainFrame::OpenResult::Opened);
    w.LoadMap(laterCsv());
    QTRY_VERIFY_WITH_TIMEOUT(recorded.size() == 2 && !panel->IsRecording(), 30000);

    HistoryStore store;
    QString error;
    QVERIFY2(store.Open(m_dir->filePath(u"history.sqlite"_s), &error), qPrintable(error));
    // The later map shares its players with the first: both are one world,
    // the first file's, each snapshot as its map was taken in.
    std::vector<SnapshotInfo> snapshots;
    QVERIFY(store.Snapshots(QString(), snapshots, &error));
    QCOMPARE(snapshots.size(), size_t(2));
    QList<int> bobs;
    for (const SnapshotInfo &s : snapshots) {
        QCOMPARE(s.world, u"before.kxd"_s);
        CQVMap map;
        QVERIFY2(store.LoadSnapshot(s.id, map, &error), qPrintable(error));
        bobs << map.m_vecUsers[size_t(map.FindUser(u"Bob"))].Rating();
    }
    std::sort(bobs.begin(), bobs.end());
    QCOMPARE(bobs, (QList<int>{5000, 6000}));
    QTRY_COMPARE(panel->World(), u"before.kxd"_s);
    // The list shows the later map.
    QCOMPARE(w.frame->Document().m_map.m_vecUsers[size_t(w.frame->Document().m_map.FindUser(u"Bob"))].Rating(), 6000);
}

void TestHistoryPanel::openedFileChangedBeforeRecording_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("change");
    for (const QString &name : {u"opened.kxd"_s, u"opened.csv"_s}) {
        for (const QString &change : {u"removed"_s, u"replaced"_s, u"rewritten"_s})
            QTest::addRow("%s %s", qPrintable(name), qPrintable(change)) << name << change;
    }
}

void TestHistoryPanel::openedFileChangedBeforeRecording()
{
    // An opened file is recorded by the helper reading it again, but only
    // while it is still the file the window read: one taken away, replaced
    // or rewritten in the meantime (the helper busy) is not what the window
    // shows, so the window's own map is recorded, with no message.
    QFETCH(QString, name);
    QFETCH(QString, change);
    Window w;
    HistoryPanel *panel = w.frame->History();
    loadAndRecord(w, FixtureCsv()); // the helper runs
    const bool csv = name.endsWith(u".csv"_s);
    CKestrixDoc doc;
    QVERIFY(doc.m_map.ImportCsvBytes(laterCsv()));
    const QString path = m_dir->filePath(name);
    auto writeShown = [&] {
        if (!csv)
            return SaveDocumentFile(doc, path, nullptr);
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(laterCsv()) == laterCsv().size();
    };
    QVERIFY(writeShown());

    const pid_t helper = pid_t(panel->Client()->HelperProcessId());
    QVERIFY(helper > 0);
    ::kill(helper, SIGSTOP);
    QSignalSpy recorded(panel, &HistoryPanel::recorded);
    w.frame->Document().SetModifiedFlag(false);
    QCOMPARE(OpenAndWait(*w.frame, path), CMainFrame::OpenResult::Opened);
    QCOMPARE(w.Model()->rowCount(), 8); // Zed left, New came

    // Another map in the file's place: Bob at 7000, and one player more.
    QByteArray other = laterCsv();
    other.replace("1;Bob;a,b;1.1.1,2.1.2;[ABC];;6000;100.5", "1;Bob;a,b;1.1.1,2.1.2;[ABC];;7000;100.5");
    other += "10;Extra;;3.3.4;[ABC];;10;1\n";
    if (change == u"removed"_s) {
        QVERIFY(QFile::remove(path));
    } else {
        CKestrixDoc otherDoc;
        QVERIFY(otherDoc.m_map.ImportCsvBytes(other));
        const QString written = change == u"replaced"_s ? path + u".new"_s : path;
        if (csv) {
            QFile f(written);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(other) == other.size());
        } else {
            QVERIFY(SaveDocumentFile(otherDoc, written, nullptr));
        }
        if (written != path)
            QVERIFY(::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) == 0);
    }
    ::kill(helper, SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(!recorded.isEmpty() && !panel->IsRecording(), 30000);
    QVERIFY(!QApplication::activeModalWidget());

    HistoryStore store;
    QString error;
    std::vector<SnapshotInfo> snapshots;
    QVERIFY2(store.Open(m_dir->filePath(u"history.sqlite"_s), &error), qPrintable(error));
    QVERIFY(store.Snapshots(QString(), snapshots, &error));
    QCOMPARE(snapshots.size(), size_t(2));
    CQVMap stored;
    QVERIFY2(store.LoadSnapshot(snapshots.back().id, stored, &error), qPrintable(error));
    QCOMPARE(stored.m_vecUsers.size(), size_t(8));
    QCOMPARE(stored.m_vecUsers[size_t(stored.FindUser(u"Bob"))].Rating(), 6000);
}

void TestHistoryPanel::damagedSnapshotInBackground()
{
    // The earlier map no longer reads: the comparison that runs by itself
    // says so in a real message box, as one picked by hand does, and the
    // window goes on.
    PickingPrompt prompt;
    Window w; // the fixture's window, driven here through the real prompt
    w.frame = std::make_unique<CMainFrame>(&prompt);
    prompt.SetParent(w.frame.get());
    w.frame->show();
    HistoryPanel *panel = w.frame->History();
    {
        QSignalSpy recorded(panel, &HistoryPanel::recorded);
        prompt.pick = w.WriteFile(u"map.csv"_s, FixtureCsv());
        w.frame->Action(Cmd::MapFromCsv)->trigger();
        WaitForLoad(*w.frame);
        QVERIFY(recorded.wait(30000));
    }
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_dir->filePath(u"history.sqlite"_s)).constData(), &db), SQLITE_OK);
    const int rc = sqlite3_exec(db, "UPDATE page SET data = x'0000000461626364'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
    SetHistoryRecordingEnabled(false);

    ModalDriver driver;
    driver.Then(ModalDriver::Press(Qt::Key_Return));
    QSignalSpy compared(panel, &HistoryPanel::compared);
    prompt.pick = w.WriteFile(u"map.csv"_s, laterCsv());
    w.frame->Action(Cmd::MapFromCsv)->trigger();
    WaitForLoad(*w.frame);
    QVERIFY(compared.wait(30000));
    QTRY_VERIFY(driver.Done());
    QCOMPARE(driver.seen.size(), 1);
    QVERIFY2(driver.seen[0].startsWith(u"QMessageBox: "_s) && driver.seen[0].contains(u"damaged"_s),
             qPrintable(driver.seen[0]));
    QTRY_COMPARE(driver.stuck, 0);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(panel->Model()->rowCount(), 0);
    QCOMPARE(w.Model()->rowCount(), 8); // the new map is in the list
    w.frame->Document().SetModifiedFlag(false);
}

void TestHistoryPanel::filterSortAndDoubleClick()
{
    Window w;
    HistoryPanel *panel = w.frame->History();
    loadAndRecord(w, FixtureCsv());
    loadAndRecord(w, laterCsv());

    // The filter bar's text filter, as the list uses it.
    w.Bar()->TextEdit()->setText(u"{Bob}{Zed}"_s);
    w.frame->Action(Cmd::ViewRefresh)->trigger();
    QCOMPARE(column(panel->Model(), 0), (QStringList{u"Bob"_s, u"Zed"_s}));
    w.Bar()->TextEdit()->clear();
    w.frame->Action(Cmd::ViewRefresh)->trigger();
    QCOMPARE(panel->Model()->rowCount(), 4);

    // A header click sorts by that column.
    QHeaderView *header = panel->Table()->horizontalHeader();
    const int x = header->sectionViewportPosition(0) + header->sectionSize(0) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    const QStringList names = column(panel->Model(), 0);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return QString::localeAwareCompare(a, b) < 0;
    });
    QVERIFY(names == sorted || names == QStringList(sorted.rbegin(), sorted.rend()));

    // Double-click: the player is selected in the list.
    const int carol = int(column(panel->Model(), 0).indexOf(u"Carol"_s));
    const QRect cell = panel->Table()->visualRect(panel->Model()->index(carol, 0));
    QTest::mouseClick(panel->Table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(panel->Table()->viewport(), Qt::LeftButton, {}, cell.center());
    const QModelIndex current = w.List()->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(w.Cell(current.row(), 1), u"Carol"_s);
    // The selection shows Carol's curve: two recorded maps.
    QCOMPARE(panel->Curve()->Player(), u"Carol"_s);
    QTRY_COMPARE(panel->Curve()->Points().size(), size_t(2));
}

void TestHistoryPanel::singleClickShowsPlayerAndCurve()
{
    Window w;
    HistoryPanel *panel = w.frame->History();
    loadAndRecord(w, FixtureCsv());
    loadAndRecord(w, laterCsv());
    panel->show();
    panel->raise();
    const QStringList names = column(panel->Model(), 0);
    for (const QString &name : {u"Carol"_s, u"Bob"_s}) {
        const int row = int(names.indexOf(name));
        QVERIFY(row >= 0);
        const QRect cell = panel->Table()->visualRect(panel->Model()->index(row, 0));
        QTest::mouseClick(panel->Table()->viewport(), Qt::LeftButton, {}, cell.center());
        const QModelIndex current = w.List()->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(w.Cell(current.row(), 1), name);
        QCOMPARE(panel->Curve()->Player(), name);
        QTRY_COMPARE(panel->Curve()->Points().size(), size_t(2));
        // The keyboard stays in the changes, to walk on from there.
        QCOMPARE(QApplication::focusWidget(), panel->Table());
    }
}

void TestHistoryPanel::exportAndCurve()
{
    Window w;
    HistoryPanel *panel = w.frame->History();
    loadAndRecord(w, FixtureCsv());
    loadAndRecord(w, laterCsv());
    const QString path = m_dir->filePath(u"changes.tsv"_s);
    w.prompt.saveFileNames.enqueue(path);
    for (QPushButton *b : panel->findChildren<QPushButton *>())
        if (b->text() == u"TSV...")
            b->click();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith(u"name\tstatus\talliance_old"_s));
    QCOMPARE(lines[1], u"Bob\tchanged\tABC\tABC\t5000\t6000\t1000\t100.5000\t100.5000\t\t"_s);

    // A player without history shows an empty curve; Bob shows two points.
    w.ClickCell(0, 1);
    const QString first = w.Cell(w.List()->currentIndex().row(), 1);
    QCOMPARE(panel->Curve()->Player(), first);
    QSignalSpy shown(panel, &HistoryPanel::curveShown);
    panel->ShowPlayer(u"Bob"_s);
    QVERIFY(shown.wait(30000));
    QCOMPARE(panel->Curve()->Points().size(), size_t(2));
    QCOMPARE(panel->Curve()->Points()[1].rating, 6000);
    panel->Curve()->grab(); // paints without a fault
}

void TestHistoryPanel::otherFile()
{
    Window w;
    HistoryPanel *panel = w.frame->History();
    loadAndRecord(w, laterCsv());
    w.prompt.openFileNames.enqueue(w.WriteFile(u"older.csv"_s, FixtureCsv()));
    QSignalSpy read(panel, &HistoryPanel::fileRead);
    for (QPushButton *b : panel->findChildren<QPushButton *>())
        if (b->text() == u"Другой файл...")
            b->click();
    // Read on a worker: the dock says so until the changes are in.
    QVERIFY(read.isEmpty());
    QVERIFY(panel->Summary()->text().contains(u"older.csv"_s));
    QVERIFY(read.wait(30000));
    QCOMPARE(read.takeFirst().at(0).toBool(), true);
    QCOMPARE(panel->Model()->rowCount(), 4);
    QCOMPARE(panel->Picker()->currentIndex(), -1);
    QVERIFY(panel->ReadingFile().isEmpty());
    // A document that does not read: a message, the comparison stays.
    w.prompt.openFileNames.enqueue(w.WriteFile(u"broken.kxd"_s, "not a document"));
    for (QPushButton *b : panel->findChildren<QPushButton *>())
        if (b->text() == u"Другой файл...")
            b->click();
    QVERIFY(read.wait(30000));
    QCOMPARE(read.takeFirst().at(0).toBool(), false);
    QCOMPARE(w.prompt.messages.size(), 1);
    QVERIFY(w.prompt.messages[0].contains(u"broken.kxd"_s));
    QCOMPARE(panel->Model()->rowCount(), 4);
}

void TestHistoryPanel::otherFileFailsWithRealMessageBox()
{
    CMainFrame frame; // real message boxes
    frame.show();
    QString text;
    QTimer poll; // the message comes once the worker has read the file
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
    });
    poll.start();
    QSignalSpy read(frame.History(), &HistoryPanel::fileRead);
    QTemporaryDir dir;
    const QString broken = dir.filePath(u"broken.kxd"_s);
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("garbage");
    f.close();
    frame.History()->CompareWithFile(broken);
    QVERIFY(read.wait(30000));
    QCOMPARE(read.takeFirst().at(0).toBool(), false);
    QVERIFY(text.contains(u"broken.kxd"_s));
    poll.stop();
    // The window still takes input.
    QVERIFY(!QApplication::activeModalWidget());
    frame.FilterBar()->TextEdit()->setFocus();
    QTest::keyClicks(frame.FilterBar()->TextEdit(), u"abc"_s);
    QCOMPARE(frame.FilterBar()->TextEdit()->text(), u"abc"_s);
    frame.Document().SetModifiedFlag(false);
}

void TestHistoryPanel::damagedHistorySetAside()
{
    const QString path = m_dir->filePath(u"history.sqlite"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("my shopping list\n");
    f.close();
    Window w;
    QTRY_COMPARE(w.prompt.messages.size(), 1); // from the helper's first answer
    QVERIFY(w.prompt.messages[0].contains(u"переименован"_s));
    QCOMPARE(QDir(m_dir->path()).entryList({u"history.sqlite.damaged-*"_s}).size(), 1);
    loadAndRecord(w, FixtureCsv());
    QCOMPARE(w.prompt.messages.size(), 1); // said once
    QCOMPARE(w.frame->History()->Picker()->count(), 1);
}

void TestHistoryPanel::curveOfFirstRowAfterLoad()
{
    // The first row is selected while its map is still being recorded: the
    // curve asked for then lacks that map, and is asked again once it is in.
    Window w;
    HistoryPanel *panel = w.frame->History();
    QSignalSpy recorded(panel, &HistoryPanel::recorded);
    w.LoadMap(FixtureCsv());
    w.ClickCell(0, 1);
    const QString first = w.Cell(0, 1);
    QCOMPARE(panel->Curve()->Player(), first);
    QVERIFY(recorded.wait(30000));
    QTRY_VERIFY(!panel->Curve()->IsWaiting());
    QCOMPARE(panel->Curve()->Player(), first);
    QCOMPARE(panel->Curve()->Points().size(), size_t(1));

    // The next day's map: two points, without another click.
    recorded.clear();
    w.LoadMap(laterCsv());
    w.ClickCell(0, 1);
    const QString again = w.Cell(0, 1);
    QVERIFY(recorded.wait(30000));
    QTRY_VERIFY(!panel->Curve()->IsWaiting());
    QCOMPARE(panel->Curve()->Player(), again);
    QCOMPARE(panel->Curve()->Points().size(), size_t(2));
}

void TestHistoryPanel::curveAxesAndValues()
{
    // Three snapshots over ten days: every one a point on both lines, the
    // scales span the values, later dates lie to the right and higher
    // values higher up; the values of the snapshot under the cursor.
    PlayerCurveView curve;
    curve.resize(440, 180);
    auto point = [](int d, qint32 rating, double combat) {
        CurvePoint p;
        p.time = OleDateTime::FromFields(2024, 3, d, 12, 0, 0);
        p.rating = rating;
        p.combat = combat;
        return p;
    };
    curve.SetCurve(u"Bob"_s, {point(1, 1500, 1.5), point(3, 250000, 0.5), point(10, 120000, 2.5)});
    const QRectF area = curve.PlotArea();
    QVERIFY(area.width() > 300 && area.height() > 80);

    const PlayerCurveView::Range days = curve.DayRange(), rating = curve.RatingRange(), combat = curve.CombatRange();
    QCOMPARE(days.lo, OleDateTime::FromFields(2024, 3, 1, 0, 0, 0).GetDays());
    QCOMPARE(days.hi, OleDateTime::FromFields(2024, 3, 11, 0, 0, 0).GetDays());
    QVERIFY(rating.lo <= 1500 && rating.hi >= 250000 && rating.hi - rating.lo < 2 * 250000);
    QVERIFY(combat.lo <= 0.5 && combat.hi >= 2.5 && combat.hi - combat.lo < 5);
    for (const PlayerCurveView::Range &r : {rating, combat}) // whole ticks
        QCOMPARE(std::fmod(r.hi - r.lo, r.step), 0.0);

    for (size_t i = 0; i < 3; ++i) {
        QVERIFY(area.adjusted(-1, -1, 1, 1).contains(curve.RatingPoint(i)));
        QVERIFY(area.adjusted(-1, -1, 1, 1).contains(curve.CombatPoint(i)));
        QCOMPARE(curve.RatingPoint(i).x(), curve.CombatPoint(i).x());
    }
    QVERIFY(curve.RatingPoint(0).x() < curve.RatingPoint(1).x() && curve.RatingPoint(1).x() < curve.RatingPoint(2).x());
    QVERIFY(curve.RatingPoint(1).y() < curve.RatingPoint(2).y() && curve.RatingPoint(2).y() < curve.RatingPoint(0).y());
    QVERIFY(curve.CombatPoint(2).y() < curve.CombatPoint(0).y() && curve.CombatPoint(0).y() < curve.CombatPoint(1).y());

    const QStringList expected{u"01.03.2024 — Р 1'500 — БР 1.5000"_s, u"03.03.2024 — Р 250'000 — БР 0.5000"_s,
                               u"10.03.2024 — Р 120'000 — БР 2.5000"_s};
    for (size_t i = 0; i < 3; ++i) {
        const QPoint at = curve.RatingPoint(i).toPoint();
        QCOMPARE(curve.ValueTextAt(at), expected[qsizetype(i)]);
        QCOMPARE(curve.ValueTextAt(at + QPoint(3, 20)), expected[qsizetype(i)]); // near it, anywhere up or down
    }
    // Between the second and third snapshot, nearer the third.
    const double x = curve.RatingPoint(1).x() * 0.3 + curve.RatingPoint(2).x() * 0.7;
    QCOMPARE(curve.ValueTextAt(QPoint(int(x), int(area.center().y()))), expected[2]);
    QCOMPARE(curve.ValueTextAt(QPoint(2, int(area.center().y()))), QString()); // on the scale's labels

    // The mouse over a point shows its values; the picture paints either way.
    curve.show();
    QTest::mouseMove(&curve, curve.RatingPoint(0).toPoint());
    const QImage hovered = curve.grab().toImage();
    QTest::mouseMove(&curve, curve.RatingPoint(2).toPoint());
    QVERIFY(curve.grab().toImage() != hovered);

    // One snapshot: its whole day, the point in the middle; no snapshot: no values.
    curve.SetCurve(u"Bob"_s, {point(5, 10, 0)});
    QCOMPARE(curve.DayRange().hi - curve.DayRange().lo, 1.0);
    QCOMPARE(curve.RatingPoint(0).x(), area.center().x());
    QCOMPARE(curve.ValueTextAt(curve.RatingPoint(0).toPoint()), u"05.03.2024 — Р 10 — БР 0.0000"_s);
    curve.SetCurve(u"Bob"_s, {});
    QCOMPARE(curve.ValueTextAt(area.center().toPoint()), QString());
    curve.grab();
}

void TestHistoryPanel::curveLabelsNeverOverlap_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qint32>("rating");
    QTest::addColumn<double>("combat");
    QTest::addColumn<bool>("hover");
    QTest::newRow("beside the list") << QSize(440, 180) << 1199715600 << 123456789.1234 << false;
    QTest::newRow("smallest") << QSize(260, 150) << 1199715600 << 123456789.1234 << true;
    QTest::newRow("tall") << QSize(300, 420) << 950 << 0.5 << true;
    QTest::newRow("wide") << QSize(900, 200) << 250000 << 2.5 << false;
}

void TestHistoryPanel::curveLabelsNeverOverlap()
{
    QFETCH(QSize, size);
    QFETCH(qint32, rating);
    QFETCH(double, combat);
    QFETCH(bool, hover);
    PlayerCurveView curve;
    curve.resize(size);
    std::vector<CurvePoint> points;
    for (int d = 1; d <= 20; d += 3) {
        CurvePoint p;
        p.time = OleDateTime::FromFields(2024, 3, d, 12, 0, 0);
        p.rating = rating / 20 * d;
        p.combat = combat / 20 * d;
        points.push_back(p);
    }
    curve.SetCurve(u"Commander_of_the_north"_s, points);
    curve.show();
    if (hover)
        QTest::mouseMove(&curve, curve.RatingPoint(2).toPoint());
    const std::vector<PlayerCurveView::Label> labels = curve.Labels();
    QVERIFY(labels.size() > 8);
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j) {
            // The values line's own texts may share a line; nothing else touches.
            const bool bothValues = labels[i].rect.bottom() < curve.PlotArea().top()
                                    && labels[j].rect.bottom() < curve.PlotArea().top();
            if (!bothValues)
                QVERIFY2(!labels[i].rect.intersects(labels[j].rect),
                         qPrintable(labels[i].text + u" / "_s + labels[j].text));
        }
    curve.grab();
}

void TestHistoryPanel::helperMissingKeepsWindowWorking()
{
    // Without its helper the window goes on: one real message box says the
    // map was not recorded, the dock says why; the next map starts the
    // helper again and is recorded.
    PickingPrompt prompt;
    Window w;
    w.frame = std::make_unique<CMainFrame>(&prompt);
    prompt.SetParent(w.frame.get());
    w.frame->show();
    HistoryPanel *panel = w.frame->History();
    const QString helper = HistoryClient::HelperProgram();
    // The helper the window started goes away, and is not found again.
    QTRY_VERIFY(panel->Client()->HelperProcessId() > 0);
    ::kill(pid_t(panel->Client()->HelperProcessId()), SIGKILL);
    QTRY_COMPARE(panel->Client()->HelperProcessId(), 0);
    panel->Client()->SetProgram(m_dir->filePath(u"kestrix-history-gone"_s));

    ModalDriver driver;
    driver.Then(ModalDriver::Press(Qt::Key_Return));
    QSignalSpy recorded(panel, &HistoryPanel::recorded);
    prompt.pick = w.WriteFile(u"map.csv"_s, FixtureCsv());
    w.frame->Action(Cmd::MapFromCsv)->trigger();
    WaitForLoad(*w.frame);
    QVERIFY(recorded.wait(30000));
    QTRY_VERIFY(driver.Done());
    QCOMPARE(driver.seen.size(), 1);
    QVERIFY2(driver.seen[0].startsWith(u"QMessageBox: Карта не записана в историю:"_s) &&
                 driver.seen[0].contains(u"kestrix-history-gone"_s),
             qPrintable(driver.seen[0]));
    QTRY_COMPARE(driver.stuck, 0);
    QVERIFY2(panel->Summary()->text().startsWith(u"История недоступна: "_s), qPrintable(panel->Summary()->text()));
    QCOMPARE(w.Model()->rowCount(), 8);
    // The curve of a player says nothing is known, and no box comes up.
    QSignalSpy shown(panel, &HistoryPanel::curveShown);
    w.ClickCell(0, 1);
    QTRY_COMPARE(shown.size(), 1);
    QVERIFY(panel->Curve()->Points().empty());
    QVERIFY(!panel->Curve()->IsWaiting());

    panel->Client()->SetProgram(helper);
    recorded.clear();
    prompt.pick = w.WriteFile(u"map.csv"_s, laterCsv());
    w.frame->Action(Cmd::MapFromCsv)->trigger();
    WaitForLoad(*w.frame);
    QVERIFY(recorded.wait(30000));
    QCOMPARE(panel->Picker()->count(), 1);
    QVERIFY(panel->Summary()->text().isEmpty());
    QCOMPARE(driver.seen.size(), 1);
    w.frame->Document().SetModifiedFlag(false);
}

namespace {

QStringList tableColumn(const QTableWidget *table, int col)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, col) ? table->item(r, col)->text() : QString());
    return out;
}

} // namespace

void TestHistoryPanel::worldsRenameAndMove()
{
    // Two days of one world; the world renamed, then the older map moved to
    // a new world: the dialog, the dock's world and its list follow.
    Window w;
    HistoryPanel *panel = w.frame->History();
    loadAndRecord(w, FixtureCsv());
    loadAndRecord(w, laterCsv());
    QCOMPARE(panel->Picker()->count(), 2);

    WorldsDialog *dialog = panel->OpenWorlds();
    QSignalSpy loaded(dialog, &WorldsDialog::loaded);
    QTRY_COMPARE(tableColumn(dialog->Worlds(), 0), QStringList{u"map.csv"_s});
    QTRY_COMPARE(dialog->Snapshots()->rowCount(), 2);
    QCOMPARE(tableColumn(dialog->Worlds(), 1), QStringList{u"2"_s});

    w.prompt.textAnswers.enqueue({true, u"Мой мир"_s});
    loaded.clear();
    dialog->RenameSelected();
    QTRY_COMPARE(tableColumn(dialog->Worlds(), 0), QStringList{u"Мой мир"_s});
    QCOMPARE(w.prompt.textNames.last(), u"Новое имя мира «map.csv»"_s);
    QTRY_COMPARE(panel->World(), u"Мой мир"_s);
    QTRY_COMPARE(panel->Picker()->count(), 2);

    // The older map (the first row, oldest first) to a world of its own.
    QTRY_COMPARE(dialog->Snapshots()->rowCount(), 2);
    dialog->Snapshots()->selectRow(0);
    w.prompt.textAnswers.enqueue({true, u"Другой"_s});
    dialog->MoveSelectedSnapshot();
    QTRY_COMPARE(tableColumn(dialog->Worlds(), 0), (QStringList{u"Другой"_s, u"Мой мир"_s}));
    QCOMPARE(tableColumn(dialog->Worlds(), 1), (QStringList{u"1"_s, u"1"_s}));
    QTRY_COMPARE(panel->Picker()->count(), 1); // nothing earlier in its world now
    QCOMPARE(panel->World(), u"Мой мир"_s);
    QVERIFY(w.prompt.messages.isEmpty());
    dialog->close();
}

void TestHistoryPanel::worldRenameRefusedWithRealDialogs()
{
    // A name that another world has is refused: the real text dialog is
    // answered, then a real message box says why; both worlds stay.
    PickingPrompt prompt;
    Window w;
    w.frame = std::make_unique<CMainFrame>(&prompt);
    prompt.SetParent(w.frame.get());
    w.frame->show();
    HistoryPanel *panel = w.frame->History();
    for (const char *name : {"one.csv", "two.csv"}) {
        QSignalSpy recorded(panel, &HistoryPanel::recorded);
        // Maps with no player in common: two worlds.
        prompt.pick = w.WriteFile(QString::fromLatin1(name), QByteArray("1;P") + name + ";;1.1.1;[A];;5;1\n");
        w.frame->Action(Cmd::MapFromCsv)->trigger();
        WaitForLoad(*w.frame);
        QVERIFY(recorded.wait(30000));
    }
    WorldsDialog *dialog = panel->OpenWorlds();
    QTRY_COMPARE(tableColumn(dialog->Worlds(), 0), (QStringList{u"one.csv"_s, u"two.csv"_s}));
    dialog->Worlds()->selectRow(0);

    ModalDriver driver;
    driver.Then([](QWidget *modal) {
        auto *value = modal->findChild<QPlainTextEdit *>(u"value1000"_s);
        QVERIFY(value);
        value->setPlainText(u"two.csv"_s);
        qobject_cast<QDialog *>(modal)->accept();
    });
    driver.Then(ModalDriver::Press(Qt::Key_Return));
    dialog->RenameSelected();
    QTRY_VERIFY(driver.Done());
    QCOMPARE(driver.seen.size(), 2);
    QVERIFY2(driver.seen[1].startsWith(u"QMessageBox: Мир «one.csv» не переименован:"_s), qPrintable(driver.seen[1]));
    QTRY_COMPARE(driver.stuck, 0);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(tableColumn(dialog->Worlds(), 0), (QStringList{u"one.csv"_s, u"two.csv"_s}));
    dialog->close();
    w.frame->Document().SetModifiedFlag(false);
}

QTEST_MAIN(TestHistoryPanel)
#include "test_historypanel.moc"
