// The window on a small screen: it fits 1024 x 768 with the list getting
// most of the room, the docks keep the place the user gave them, and the
// columns share the list's width.
#include "guifixture.h"

#include "gui/history/historypanel.h"
#include "gui/map/mapdocks.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QScrollBar>

namespace {

// `players` players, one cell each on land 1, with alliances of growing names.
QByteArray ManyPlayers(int players)
{
    QByteArray csv;
    for (int i = 1; i <= players; ++i)
        csv += QByteArray::number(i) + ";Player" + QByteArray::number(i) + ";;1." + QByteArray::number(i)
               + ".1;[Alliance" + QByteArray::number(i % 7) + "];;" + QByteArray::number(1000 * i) + ";"
               + QByteArray::number(i) + ".5\n";
    return csv;
}

int VisibleRows(ListTableView *list)
{
    return list->viewport()->height() / list->verticalHeader()->defaultSectionSize();
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(u"KestrixTest"_s);
        QCoreApplication::setApplicationName(u"test_layout"_s);
    }
    void init() { QSettings().clear(); }

    void fitsAScreen1024Wide();
    void listGetsMostOfA1024x768Window();
    void dockLayoutIsRestored();
};

void TestLayout::fitsAScreen1024Wide()
{
    Window w;
    w.LoadMap(ManyPlayers(50));
    const QSize least = w.frame->minimumSizeHint().expandedTo(w.frame->minimumSize());
    QVERIFY2(least.width() <= 1024, qPrintable(QString::number(least.width())));
    QVERIFY2(least.height() <= 768, qPrintable(QString::number(least.height())));
    w.frame->resize(1024, 768);
    QCoreApplication::processEvents();
    QCOMPARE(w.frame->width(), 1024);
}

void TestLayout::listGetsMostOfA1024x768Window()
{
    Window w;
    w.frame->resize(1024, 768);
    w.LoadMap(ManyPlayers(200));
    QCoreApplication::processEvents();
    QCOMPARE(w.frame->size(), QSize(1024, 768));
    const int rows = VisibleRows(w.List());
    QVERIFY2(rows >= 20, qPrintable(QString::number(rows)));
    // The list keeps more than half the window's width beside the docks.
    QVERIFY2(w.List()->width() > 1024 / 2, qPrintable(QString::number(w.List()->width())));
    // Every column is in sight without scrolling sideways, the numbers whole.
    const QHeaderView *header = w.List()->horizontalHeader();
    QVERIFY2(header->length() <= w.List()->viewport()->width(),
             qPrintable(u"%1 > %2"_s.arg(header->length()).arg(w.List()->viewport()->width())));
    QVERIFY(!w.List()->horizontalScrollBar()->isVisible());
    for (int c : {w.frame->View().ColumnOf(ColumnId::Rating), w.frame->View().ColumnOf(ColumnId::CombatRating)})
        QVERIFY(header->sectionSize(c) >= w.List()->ContentWidth(c));
    // Every dock is there, a click away.
    for (QDockWidget *dock : {w.frame->MapDocks()->MapDock(), w.frame->MapDocks()->TotalsDock(),
                              static_cast<QDockWidget *>(w.frame->History())})
        QVERIFY(!dock->isHidden());
}

void TestLayout::dockLayoutIsRestored()
{
    {
        Window w;
        w.frame->resize(1200, 800);
        QCoreApplication::processEvents();
        // The user puts the changes below the list.
        w.frame->addDockWidget(Qt::BottomDockWidgetArea, w.frame->History());
        w.frame->History()->show();
        QCoreApplication::processEvents();
        QCOMPARE(w.frame->dockWidgetArea(w.frame->History()), Qt::BottomDockWidgetArea);
        QVERIFY(w.frame->close());
    }
    Window w;
    QCoreApplication::processEvents();
    QCOMPARE(w.frame->dockWidgetArea(w.frame->History()), Qt::BottomDockWidgetArea);
    QCOMPARE(w.frame->dockWidgetArea(w.frame->MapDocks()->MapDock()), Qt::RightDockWidgetArea);
}

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
