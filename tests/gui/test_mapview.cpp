// The "Карта" and "Итоги по группам" docks driven as a user would.

#include "guifixture.h"

#include "gui/map/mapdocks.h"
#include "gui/map/mapwidget.h"
#include "gui/qtprompt.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDockWidget>
#include <QHelpEvent>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>

class TestMapView : public QObject
{
    Q_OBJECT
private slots:
    void hoverShowsTheInfoLine();
    void clickSelectsTheCellsRow();
    void clickSelectsTheOwnerKeepingTheList();
    void doubleClickGoesToTheLand();
    void wheelZoomsAroundTheCursor();
    void dragPansWithoutClicking();
    void clickHitsTheHeldCellAtEveryZoom();
    void zoomButtonsKeysAndFit();
    void totalsFollowTheGroups();
    void savePicture();
    void saveFailureWithRealMessageBox();
    void visibilityIsRemembered();
    void bigLandIsDrawnOnAWorker();
};

namespace {

// Land 1 of the fixture: Bob 1.1.1, Alice 1.1.2, Carol 1.2.6, Eve 1.3.1.
QPoint CellPoint(MapCanvas *map, qint32 complex, int position)
{
    return map->ToWidget(QPointF(map->Layout().CellRect(complex, position).center())).toPoint();
}

// The second line of a cell's tooltip beside a players list.
const QString kPlayersHint = u"\nЩелчок: игрок в списке; двойной щелчок: сота на своей земле"_s;

// The row whose column shows `text`, -1 when none does.
int RowShowing(const Window &w, int column, const QString &text) { return int(w.Column(column).indexOf(text)); }

// The docks redraw once the window has painted the list: a user's next
// action always comes after that.
void Settle() { QCoreApplication::processEvents(); }

} // namespace

void TestMapView::hoverShowsTheInfoLine()
{
    Window w;
    w.LoadMap();
    Settle();
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    QCOMPARE(map->Land().land, 1); // players mode: the dock's own choice
    const QPoint alice = CellPoint(map, 1, 2);
    QCOMPARE(map->ToolTipAt(alice), u"Alice 1.1.2 [ABC] / 1.1.2 (Р: 12000, БР: 99.9999)"_s + kPlayersHint);
    QHelpEvent help(QEvent::ToolTip, alice, map->mapToGlobal(alice));
    QApplication::sendEvent(map, &help);
    QCOMPARE(QToolTip::text(), u"Alice 1.1.2 [ABC] / 1.1.2 (Р: 12000, БР: 99.9999)"_s + kPlayersHint);
    // In a land mode the cell's line alone: a click there selects the cell.
    w.frame->View().SetViewMode(2, true);
    Settle();
    QCOMPARE(map->ToolTipAt(alice), u"Alice 1.1.2 [ABC] / 1.1.2 (Р: 12000, БР: 99.9999)"_s);
    QCOMPARE(map->ToolTipAt(CellPoint(map, 1, 3)), QString()); // a free cell
}

void TestMapView::clickSelectsTheCellsRow()
{
    Window w;
    w.LoadMap();
    w.frame->View().SetViewMode(2, true); // land 1
    Settle();
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    QTest::mouseClick(map, Qt::LeftButton, {}, CellPoint(map, 3, 1));
    // Compact: complex 3's row.
    QCOMPARE(w.frame->View().State().modeCode, 2);
    QCOMPARE(w.List()->currentIndex().row(), 2);
    QCOMPARE(w.Cell(2, 0), u"1.3.x"_s);
    QCOMPARE(w.frame->View().Info(), u"Eve 1.3.1 [ABC] / 1.3.1 (Р: 80, БР: 0.0000)"_s);
    // In a land mode the map follows the list's land; its own selector rests.
    QVERIFY(!w.frame->MapDocks()->MapDock()->findChild<QComboBox *>(u"mapLand"_s)->isEnabled());

    // Expanded: the cell's own row.
    w.frame->View().OnExpandClicked(true);
    w.frame->View().SetViewMode(2, true);
    Settle();
    QTest::mouseClick(map, Qt::LeftButton, {}, CellPoint(map, 2, 6));
    QCOMPARE(w.Cell(w.List()->currentIndex().row(), 0), u"1.2.6"_s);
    QCOMPARE(w.Cell(w.List()->currentIndex().row(), 1), u"Carol"_s);
}

void TestMapView::clickSelectsTheOwnerKeepingTheList()
{
    Window w;
    w.LoadMap();
    Settle();
    // Players sorted by rating, as the user left them.
    w.ClickHeader(w.frame->View().ColumnOf(ColumnId::Rating));
    Settle();
    const QStringList sorted = w.Column(1);
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    QTest::mouseClick(map, Qt::LeftButton, {}, CellPoint(map, 3, 1)); // Eve's cell
    QCOMPARE(w.frame->View().Mode(), ViewMode::Players);
    QCOMPARE(w.Column(1), sorted);
    QCOMPARE(w.List()->currentIndex().row(), RowShowing(w, 1, u"Eve"_s));
    QVERIFY(w.frame->View().Info().startsWith(u"Eve"_s));
    // A free cell changes nothing.
    QTest::mouseClick(map, Qt::LeftButton, {}, CellPoint(map, 1, 3));
    QCOMPARE(w.List()->currentIndex().row(), RowShowing(w, 1, u"Eve"_s));
    // A player the filter leaves out: the selection stays.
    w.Bar()->TextEdit()->setText(u"Bob"_s);
    w.frame->OnRefresh();
    Settle();
    QCOMPARE(w.Model()->rowCount(), 1);
    QTest::mouseClick(map, Qt::LeftButton, {}, CellPoint(map, 1, 2)); // Alice's cell
    QCOMPARE(w.frame->View().Mode(), ViewMode::Players);
    QTest::mouseClick(map, Qt::LeftButton, {}, CellPoint(map, 1, 1)); // Bob's
    QCOMPARE(w.List()->currentIndex().row(), 0);

    // Alliances: the owner's alliance.
    w.Bar()->TextEdit()->clear();
    Window::Choose(w.Bar()->ModeBox(), 1);
    Settle();
    QCOMPARE(w.frame->View().Mode(), ViewMode::Alliances);
    QTest::mouseClick(map, Qt::LeftButton, {}, CellPoint(map, 2, 6)); // Carol, [ABCD]
    QCOMPARE(w.frame->View().Mode(), ViewMode::Alliances);
    QCOMPARE(w.List()->currentIndex().row(), RowShowing(w, 1, u"ABCD"_s));
    QCOMPARE(map->ToolTipAt(CellPoint(map, 2, 6)),
             u"Carol 1.2.6 [ABCD] / 1.2.6, 4.2.3 (Р: 700, БР: 7.1250)"
             u"\nЩелчок: альянс в списке; двойной щелчок: сота на своей земле"_s);
}

void TestMapView::doubleClickGoesToTheLand()
{
    Window w;
    w.LoadMap();
    Settle();
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    const QPoint eve = CellPoint(map, 3, 1);
    QTest::mouseClick(map, Qt::LeftButton, {}, eve);
    QTest::mouseDClick(map, Qt::LeftButton, {}, eve);
    // The list switched to land 1, compact, and selected complex 3's row.
    QCOMPARE(w.frame->View().State().modeCode, 2);
    QCOMPARE(w.List()->currentIndex().row(), 2);
    QCOMPARE(w.Cell(2, 0), u"1.3.x"_s);
    QCOMPARE(w.frame->View().Info(), u"Eve 1.3.1 [ABC] / 1.3.1 (Р: 80, БР: 0.0000)"_s);
}

void TestMapView::wheelZoomsAroundTheCursor()
{
    Window w;
    w.LoadMap();
    Settle();
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    const QImage before = map->Image();
    const QPoint at = CellPoint(map, 2, 6);
    const QPointF imageBefore = map->ToImage(at);
    QWheelEvent wheel(at, map->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &wheel);
    QVERIFY(map->Zoom() > 1.4);
    QVERIFY((map->ToImage(at) - imageBefore).manhattanLength() < 0.01);
    QCOMPARE(map->ToolTipAt(at), u"Carol 1.2.6 [ABCD] / 1.2.6, 4.2.3 (Р: 700, БР: 7.1250)"_s + kPlayersHint);
    // Zooming repaints the same image: nothing was drawn anew.
    QCOMPARE(map->Image().cacheKey(), before.cacheKey());
}

void TestMapView::dragPansWithoutClicking()
{
    Window w;
    w.LoadMap();
    Settle();
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    const QPoint from = CellPoint(map, 1, 1);
    const QPointF imageBefore = map->ToImage(from);
    QTest::mousePress(map, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(30, 20)), map->mapToGlobal(QPointF(from + QPoint(30, 20))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    QTest::mouseRelease(map, Qt::LeftButton, {}, from + QPoint(30, 20));
    QCOMPARE(map->ToImage(from + QPoint(30, 20)), imageBefore);
    QCOMPARE(w.frame->View().State().modeCode, 0); // a drag is no click
}

namespace {

// Players spread over land 1, one cell each: player i (from 0) holds
// complex 1 + 5 i, position 1 + i % 6; everything between is free.
constexpr int kSpread = 4000;
QByteArray SpreadPlayers()
{
    QByteArray csv;
    for (int i = 0; i < kSpread; ++i)
        csv += QByteArray::number(i + 1) + ";P" + QByteArray::number(i) + ";;1." + QByteArray::number(1 + 5 * i) + "."
               + QByteArray::number(1 + i % 6) + ";[A" + QByteArray::number(i % 3) + "];;" + QByteArray::number(1000 + i)
               + ";1\n";
    return csv;
}

// The player holding that cell of SpreadPlayers, -1 for a free cell.
int SpreadOwner(qint32 complex, int position)
{
    if ((complex - 1) % 5 != 0)
        return -1;
    const int i = (complex - 1) / 5;
    return i < kSpread && position == 1 + i % 6 ? i : -1;
}

} // namespace

void TestMapView::clickHitsTheHeldCellAtEveryZoom()
{
    Window w;
    w.frame->resize(1200, 900);
    w.LoadMap(SpreadPlayers());
    Settle();
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    QTRY_VERIFY(!map->Drawing()); // a land this size is drawn on a worker
    auto *zoomIn = w.frame->findChild<QAbstractButton *>(u"mapZoomIn"_s);
    QVERIFY(zoomIn);
    // Fitted, one screen pixel shows several image pixels: cells, gaps, free cells.
    QVERIFY2(map->Zoom() < 0.4, qPrintable(QString::number(map->Zoom())));
    for (int round = 0; round < 4; ++round) {
        int clicked = 0;
        for (int i = round; i < kSpread && clicked < 12; i += 3) {
            const qint32 complex = 1 + 5 * i;
            const int position = 1 + i % 6;
            // The screen pixel the cell's middle falls in.
            const QPointF middle = map->ToWidget(QPointF(map->Layout().CellRect(complex, position).center()) + QPointF(0.5, 0.5));
            const QPoint at(int(std::floor(middle.x())), int(std::floor(middle.y())));
            if (!map->rect().adjusted(2, 2, -2, -2).contains(at) || map->childAt(at))
                continue; // out of view, or under the zoom buttons
            QTest::mouseClick(map, Qt::LeftButton, {}, at);
            // The cell the click took is held and shows in the clicked pixel.
            qint32 c = 0;
            int p = 0;
            QVERIFY(map->CellAt(at, c, p));
            const int owner = SpreadOwner(c, p);
            QVERIFY2(owner >= 0, qPrintable(u"zoom %1: %2.%3 is free"_s.arg(map->Zoom()).arg(c).arg(p)));
            const QRectF pixel(map->ToImage(QPointF(at)), map->ToImage(QPointF(at) + QPointF(1, 1)));
            QVERIFY(QRectF(map->Layout().CellRect(c, p)).intersects(pixel));
            QVERIFY2(w.frame->View().Info().startsWith(u"P%1 "_s.arg(owner)),
                     qPrintable(u"zoom %1: %2"_s.arg(map->Zoom()).arg(w.frame->View().Info())));
            ++clicked;
        }
        QVERIFY2(clicked >= 3, qPrintable(QString::number(clicked)));
        for (int k = 0; k < 4; ++k)
            QTest::mouseClick(zoomIn, Qt::LeftButton);
    }
    QVERIFY(map->Zoom() > 1.5);
}

void TestMapView::zoomButtonsKeysAndFit()
{
    Window w;
    w.frame->resize(1200, 900);
    w.LoadMap(SpreadPlayers());
    Settle();
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    const double fitted = map->Zoom();
    // The land is shorter than the view: the buttons zoom around the middle of its part in view.
    const QRectF land(map->ToWidget(QPointF(0, 0)), QSizeF(map->Image().size()) * map->Zoom());
    const QPoint middle = land.intersected(QRectF(map->rect())).center().toPoint();
    const QPointF under = map->ToImage(QPointF(middle) + QPointF(0.5, 0.5));
    QTest::mouseClick(w.frame->findChild<QAbstractButton *>(u"mapZoomIn"_s), Qt::LeftButton);
    QVERIFY(qAbs(map->Zoom() - fitted * 1.25) < 1e-9);
    // The middle of the view stays where it was.
    QVERIFY((map->ToImage(QPointF(middle) + QPointF(0.5, 0.5)) - under).manhattanLength() < 2 / map->Zoom());
    map->setFocus();
    QTest::keyClick(map, Qt::Key_Plus);
    QTest::keyClick(map, Qt::Key_Plus);
    QVERIFY(qAbs(map->Zoom() - fitted * 1.25 * 1.25 * 1.25) < 1e-9);
    QTest::keyClick(map, Qt::Key_Minus);
    QVERIFY(qAbs(map->Zoom() - fitted * 1.25 * 1.25) < 1e-9);
    // Arrow keys pan.
    const QPointF before = map->ToImage(QPointF(0, 0));
    QTest::keyClick(map, Qt::Key_Right);
    QVERIFY(map->ToImage(QPointF(0, 0)).x() > before.x());
    QTest::mouseClick(w.frame->findChild<QAbstractButton *>(u"mapFit"_s), Qt::LeftButton);
    QCOMPARE(map->Zoom(), fitted);
    QCOMPARE(map->ToImage(QPointF(0, 0)), QPointF(0, 0));
    QTest::mouseClick(w.frame->findChild<QAbstractButton *>(u"mapZoomOut"_s), Qt::LeftButton);
    QVERIFY(map->Zoom() < fitted);
}

void TestMapView::totalsFollowTheGroups()
{
    Window w;
    w.LoadMap();
    auto *table = w.frame->MapDocks()->TotalsTable();
    w.frame->MapDocks()->TotalsDock()->show();
    w.frame->MapDocks()->TotalsDock()->raise(); // its tab in front
    Settle();
    QCOMPARE(table->rowCount(), 1); // no group only
    w.frame->Document().m_strGroupMembers[7] = u"[ABC]"_s;
    w.frame->Action(Cmd::ViewRefresh)->trigger();
    QCOMPARE(table->rowCount(), 1); // redrawn after the list is painted
    Settle();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), u"Красный"_s);
    QCOMPARE(table->item(0, 1)->text(), u"3"_s); // Bob, Alice, Eve
    // Sorted by players, largest first: no group (5) before red (3).
    table->sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(table->item(0, 0)->text(), u"Без группы"_s);
    // The group's name heads its row, in the row's colours, through the sort;
    // scrolled sideways, it stays in view.
    QVERIFY(table->isColumnHidden(0));
    QVERIFY(table->verticalHeader()->isVisible());
    for (int r = 0; r < table->rowCount(); ++r)
        QCOMPARE(table->verticalHeaderItem(r)->text(), table->item(r, 0)->text());
    const KxRgb red = g_groupBackColors[8];
    QCOMPARE(table->verticalHeaderItem(1)->background().color(), QColor(red.r, red.g, red.b));
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    QVERIFY(table->verticalHeader()->isVisible());
    QTest::mouseClick(w.frame->findChild<QPushButton *>(u"totalsCopy"_s), Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.value(0).split(u'\t').value(0), u"Группа"_s);
    QVERIFY(lines.value(1).startsWith(u"Без группы\t5\t"_s));
    // The red cells of land 1 are drawn red.
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    QCOMPARE(map->Image().pixel(map->Layout().CellRect(1, 1).center()), qRgb(255, 0, 0));
}

void TestMapView::savePicture()
{
    Window w;
    w.LoadMap();
    const QString path = w.dir.filePath(u"land.png"_s);
    w.prompt.saveFileNames.enqueue(path);
    QTest::mouseClick(w.frame->findChild<QPushButton *>(u"mapSave"_s), Qt::LeftButton);
    QCOMPARE(w.prompt.saveSuggestions.value(0), u"Ворания.png"_s);
    const QImage saved(path);
    QVERIFY(!saved.isNull());
    MapCanvas *map = w.frame->MapDocks()->MapWidget();
    QCOMPARE(saved.pixel(map->Layout().CellRect(1, 2).center()), qRgb(140, 140, 140));
    QVERIFY(w.prompt.messages.isEmpty());
}

namespace {
// The real message boxes, with the file picker answered.
class PickedPathPrompt : public QtPrompt
{
public:
    QString path;
    QString GetSaveFileName(const QString &, const QStringList &, const QString &) override { return path; }
};
} // namespace

void TestMapView::saveFailureWithRealMessageBox()
{
    PickedPathPrompt prompt;
    prompt.path = u"/nonexistent/folder/x.png"_s;
    CMainFrame frame(&prompt);
    frame.show();
    frame.Document().m_map.ImportCsvText(u"1;Bob;;1.1.1;[A];;1;1\n"_s);
    frame.View().RebuildList();
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box) {
            shown = box->text();
            box->accept();
        }
    });
    frame.MapDocks()->SavePicture();
    QVERIFY2(shown.contains(u"/nonexistent/folder/x.png"_s), qPrintable(shown));
    QVERIFY(!QApplication::activeModalWidget());
    // The window still takes input: a key reaches the list.
    QVERIFY(frame.isEnabled());
    QTest::keyClick(frame.ListView(), Qt::Key_Down);
    QCOMPARE(frame.ListView()->currentIndex().row(), 0);
}

void TestMapView::visibilityIsRemembered()
{
    {
        Window w;
        QDockWidget *dock = w.frame->MapDocks()->MapDock();
        QVERIFY(dock->isVisible());
        dock->toggleViewAction()->trigger();
        QVERIFY(!dock->isVisible());
    }
    Window again;
    QVERIFY(!again.frame->MapDocks()->MapDock()->isVisible());
    again.frame->MapDocks()->MapDock()->toggleViewAction()->trigger();
    QVERIFY(again.frame->MapDocks()->MapDock()->isVisible());
}

// A land of millions of pixels is drawn on a worker: the picture before it
// stays, with its own land, until the new one is ready; a newer land given
// meanwhile replaces the one waiting, and marks given meanwhile are drawn
// on the picture that comes.
void TestMapView::bigLandIsDrawnOnAWorker()
{
    auto land = [](qint32 complexes, int seed) {
        LandMap l;
        l.land = 1;
        l.complexes = complexes;
        l.cells.resize(size_t(complexes) * 6);
        for (size_t i = 0; i < l.cells.size(); ++i) {
            MapCell &c = l.cells[i];
            c.held = (i * 7 + size_t(seed)) % 3 != 0;
            c.owner = c.held ? qint32(i / 6) : -1;
            c.group = quint8((i + size_t(seed)) % 15);
            c.strong = i % 2 == 0;
        }
        return l;
    };
    MapCanvas canvas;
    canvas.resize(600, 400);
    canvas.show();
    int ready = 0;
    std::vector<qint32> shownWhenReady;
    connect(&canvas, &MapCanvas::pictureReady, this, [&] {
        ++ready;
        shownWhenReady.push_back(canvas.Land().complexes);
    });

    canvas.SetLand(land(50, 0)); // small: drawn at once
    QVERIFY(!canvas.Drawing());
    QCOMPARE(canvas.Land().complexes, 50);
    const QImage small = canvas.Image();
    QVERIFY(!small.isNull());

    canvas.SetLand(land(60000, 1));
    QVERIFY(canvas.Drawing());
    canvas.SetLand(land(60001, 2), {MapMark{5, 2, 3, true, false}});
    const std::vector<MapMark> marks{MapMark{7, 1, 4, true, true}, MapMark{60001, 6, 0, false, true}};
    canvas.SetMarks(marks);
    // The old picture, whole, meanwhile: its land, image and (no) marks.
    QCOMPARE(canvas.Land().complexes, 50);
    QCOMPARE(canvas.Image(), small);
    QVERIFY(canvas.Marks().empty());
    QTRY_VERIFY_WITH_TIMEOUT(!canvas.Drawing(), 60000);
    QCOMPARE(ready, 1);
    QCOMPARE(shownWhenReady, std::vector<qint32>{60001});
    QCOMPARE(canvas.Land().complexes, 60001);
    const LandMap wanted = land(60001, 2);
    QVERIFY(std::equal(wanted.cells.begin(), wanted.cells.end(), canvas.Land().cells.begin(),
                       canvas.Land().cells.end(), [](const MapCell &a, const MapCell &b) {
                           return a.owner == b.owner && a.group == b.group && a.held == b.held && a.strong == b.strong;
                       }));
    const QSize size = canvas.Layout().GridSize();
    QVERIFY(qint64(size.width()) * size.height() > 2'000'000);
    QImage expected = RenderLandGrid(canvas.Land(), canvas.Layout());
    PaintMapMarks(expected, canvas.Layout(), marks);
    QVERIFY(canvas.Image() == expected);
    QCOMPARE(canvas.Marks().size(), marks.size());

    // Gone while drawing: the worker is waited for.
    auto gone = std::make_unique<MapCanvas>();
    gone->SetLand(land(60000, 3));
    QVERIFY(gone->Drawing());
    gone.reset();
}

QTEST_MAIN(TestMapView)
#include "test_mapview.moc"
