// The window on a small screen: it fits 1024 x 768 with the list getting
// most of the room, the docks keep the place the user gave them, and the
// columns share the list's width.
#include "guifixture.h"

#include "gui/history/historypanel.h"
#include "gui/map/mapdocks.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>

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

// Players with long names and alliances and ratings whose alliance sums run
// to ten digits ("1'199'999'994").
QByteArray WideNumbers()
{
    QByteArray csv;
    for (int i = 1; i <= 40; ++i)
        csv += QByteArray::number(i) + ";Commander_of_the_northern_reaches_" + QByteArray::number(i) + ";;1."
               + QByteArray::number(i) + ".1;[The_very_long_alliance_name_" + QByteArray::number(i % 6) + "];;"
               + QByteArray::number(i <= 6 ? 199999999 : 1000 * i) + ";" + QByteArray::number(i * 1234567) + ".1234\n";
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
    void columnsFillA1600WideList_data();
    void columnsFillA1600WideList();
    void columnsFollowTheListsWidth();
    void dockTabsShowWholeTitlesAt1024();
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

// The widest text of a column over every row, measured as the list draws it.
static int WidestText(const Window &w, int column)
{
    int widest = 0;
    for (const QString &text : w.Column(column))
        widest = std::max(widest, w.List()->fontMetrics().horizontalAdvance(text));
    return widest;
}

void TestLayout::columnsFillA1600WideList_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("players") << 0;
    QTest::newRow("alliances") << 1;
}

void TestLayout::columnsFillA1600WideList()
{
    QFETCH(int, mode);
    Window w;
    w.frame->resize(1600, 1000);
    QCoreApplication::processEvents();
    w.LoadMap(WideNumbers());
    if (mode != 0)
        Window::Choose(w.Bar()->ModeBox(), mode);
    QCoreApplication::processEvents();
    QVERIFY(w.Model()->rowCount() > 0);
    const QHeaderView *header = w.List()->horizontalHeader();
    const int viewport = w.List()->viewport()->width();
    const int bar = w.List()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w.List());
    // No empty strip beside the columns, and no sideways scrolling.
    QVERIFY2(header->length() <= viewport && header->length() >= viewport - bar,
             qPrintable(u"%1 of %2"_s.arg(header->length()).arg(viewport)));
    const int margin = 2 * (w.List()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w.List()) + 1);
    for (const ListColumn &c : w.frame->View().Columns()) {
        const int column = w.frame->View().ColumnOf(c.id);
        const int need = WidestText(w, column) + margin;
        // Numbers always whole; the names and alliances too, with this much room.
        if (c.format == ColumnFormat::Number || c.id == ColumnId::Name || c.id == ColumnId::Alliance)
            QVERIFY2(need <= header->sectionSize(column),
                     qPrintable(u"%1: %2 > %3"_s.arg(c.key).arg(need).arg(header->sectionSize(column))));
    }
}

void TestLayout::columnsFollowTheListsWidth()
{
    Window w;
    w.frame->resize(1024, 768);
    QCoreApplication::processEvents();
    w.LoadMap(WideNumbers());
    QCoreApplication::processEvents();
    const QHeaderView *header = w.List()->horizontalHeader();
    QVERIFY(header->length() <= w.List()->viewport()->width());
    w.frame->resize(1600, 1000);
    QCoreApplication::processEvents();
    QVERIFY2(header->length() >= w.List()->viewport()->width() - 1,
             qPrintable(u"%1 of %2"_s.arg(header->length()).arg(w.List()->viewport()->width())));
    // A column the user drags keeps its width when the window changes.
    const int name = w.frame->View().ColumnOf(ColumnId::Name);
    w.List()->horizontalHeader()->resizeSection(name, 150);
    w.frame->resize(1300, 1000);
    QCoreApplication::processEvents();
    QCOMPARE(header->sectionSize(name), 150);
}

void TestLayout::dockTabsShowWholeTitlesAt1024()
{
    // Every stacked dock's title whole and in sight, at the narrowest width
    // the window is made for.
    for (const int width : {1024, 1280}) {
        Window w;
        w.frame->resize(width, 768);
        w.LoadMap(ManyPlayers(50));
        QCoreApplication::processEvents();
        int tabs = 0;
        for (const QTabBar *tabBar : w.frame->findChildren<QTabBar *>(Qt::FindDirectChildrenOnly)) {
            if (!tabBar->isVisible())
                continue;
            for (int i = 0; i < tabBar->count(); ++i, ++tabs) {
                // Whole and in sight: not cut, not scrolled away, along the
                // bar's length (titles beside the list run down its edge).
                const QRect rect = tabBar->tabRect(i);
                const bool across = tabBar->shape() == QTabBar::RoundedEast || tabBar->shape() == QTabBar::RoundedWest;
                const QString text = tabBar->tabText(i);
                QVERIFY2((across ? rect.height() : rect.width()) > tabBar->fontMetrics().horizontalAdvance(text) + 8,
                         qPrintable(text));
                QVERIFY2(tabBar->rect().contains(rect), qPrintable(text));
            }
        }
        QVERIFY(tabs >= 3);
    }
}

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
