// The "Разведка" dock on a simulated world recorded through the real helper:
// the tables against the simulator's log, a cancelled or superseded request,
// and a click that selects the player in the list.

#include "guifixture.h"

#include "gui/history/inteldock.h"
#include "gui/history/historypanel.h"
#include "history/historyclient.h"
#include "history/mapdate.h"
#include "model/ansi.h"
#include "tools/worldsim.h"
#include "gui/map/mapdocks.h"
#include "gui/map/mapwidget.h"
#include "list/view.h"
#include "document/document.h"
#include "mapimage/mappicture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>

#include <map>
#include <set>

namespace {

constexpr int kDays = 7;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The simulator's log, as far as the dock's tables go.
struct Truth
{
    WorldSimOptions options;
    QString folder;
    struct Cell
    {
        int day;
        QString address, oldOwner, newOwner;
        QString oldAlliance, newAlliance; // as the map names them, without brackets
    };
    std::vector<Cell> cells;
    std::map<QString, std::pair<int, int>> inactive; // player -> first, last frozen day
    std::map<QString, int> joined;

    static QString bare(QString alliance)
    {
        if (alliance.startsWith(u'[') && alliance.endsWith(u']'))
            alliance = alliance.mid(1, alliance.size() - 2);
        return alliance;
    }
    int dayOf(const QString &date) const { return int(options.first.daysTo(QDate::fromString(date, Qt::ISODate))); }
    QString file(int day) const { return QDir(folder).filePath(SimulatedMapName(options, day)); }
    QString shown(int day) const { return options.first.addDays(day).toString(u"dd.MM.yyyy"_s) + u" 00:00:00"_s; }

    void Read()
    {
        for (const QByteArray &line : readAll(QDir(folder).filePath(u"truth.tsv"_s)).split('\n')) {
            const QStringList f = QString::fromUtf8(line).split(u'\t');
            if (f[0] == u"cell")
                cells.push_back({dayOf(f[1]), f[2], f[3], f[5], bare(f[4]), bare(f[6])});
            else if (f[0] == u"inactive")
                inactive[f[1]] = {dayOf(f[2]), dayOf(f[3])};
            else if (f[0] == u"join")
                joined[f[2]] = dayOf(f[1]);
        }
    }

    // "date address old new" of every cell that changed owner on days (from, to].
    QStringList Conquests(int from, int to) const
    {
        QStringList out;
        for (const Cell &c : cells)
            if (c.day > from && c.day <= to)
                out << u"%1 %2 %3 %4"_s.arg(shown(c.day), c.address, c.oldOwner, c.newOwner);
        out.sort();
        return out;
    }

    // Players of day `to` whose rating and cells stayed put for `days` days or more.
    QStringList Inactive(int from, int to, int days) const
    {
        QStringList out;
        for (const QByteArray &line : readAll(file(to)).split('\n')) {
            const QStringList f = FromAnsi(line).split(u';');
            if (f.size() < 8)
                continue;
            const QString &name = f[1];
            const int joinedOn = joined.count(name) ? joined.at(name) : 0;
            int last = joinedOn;
            const auto span = inactive.find(name);
            // An active player's rating changes every day.
            for (int d = joinedOn + 1; d <= to; ++d)
                if (span == inactive.end() || d < span->second.first || d > span->second.second)
                    last = d;
            for (const Cell &c : cells)
                if (c.day <= to && (c.oldOwner == name || c.newOwner == name))
                    last = std::max(last, c.day);
            if (to - std::max(last, from) >= days)
                out << name;
        }
        out.sort();
        return out;
    }
};

QStringList rows(const QTableView *view, std::initializer_list<int> columns)
{
    QStringList out;
    const QAbstractItemModel *model = view->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c : columns)
            cells << model->index(r, c).data().toString();
        out << cells.join(u' ');
    }
    out.sort();
    return out;
}

// The alliances given colour groups in a test, and the group of a player by his alliance.
struct Coalitions
{
    std::map<QString, int> groupOf; // alliance -> group
    int Of(const QString &alliance) const
    {
        const auto it = groupOf.find(alliance);
        return alliance.isEmpty() || it == groupOf.end() ? 0 : it->second;
    }
};

// What the map should mark for days (from, to]: cell -> {taken, lost, taker's group}.
struct ExpectedMark
{
    bool taken = false, lost = false;
    int group = 0;
};
std::map<QString, ExpectedMark> expectedMarks(const Truth &truth, const Coalitions &groups, int from, int to)
{
    std::map<QString, ExpectedMark> out;
    for (const Truth::Cell &c : truth.cells) { // in the order of the days
        if (c.day <= from || c.day > to)
            continue;
        const bool inner = !c.oldOwner.isEmpty() && !c.newOwner.isEmpty() && !c.oldAlliance.isEmpty() &&
                           c.oldAlliance == c.newAlliance;
        const int oldGroup = c.oldOwner.isEmpty() ? 0 : groups.Of(c.oldAlliance);
        const int newGroup = c.newOwner.isEmpty() ? 0 : groups.Of(c.newAlliance);
        const bool taken = !c.newOwner.isEmpty() && !inner;
        const bool lost = c.newOwner.isEmpty() || (oldGroup != 0 && newGroup != oldGroup);
        if (!taken && !lost)
            continue;
        ExpectedMark &m = out[c.address];
        if (taken) {
            m.taken = true;
            m.group = newGroup;
        }
        m.lost = m.lost || lost;
    }
    return out;
}

// The colours of a cell's pixels: its frame (the outer ring, when `framed`)
// and the inside, on and off the hatch's lines.
struct CellPixels
{
    std::set<QRgb> frame, onHatch, offHatch;
    std::set<QRgb> All() const
    {
        std::set<QRgb> all = frame;
        all.insert(onHatch.begin(), onHatch.end());
        all.insert(offHatch.begin(), offHatch.end());
        return all;
    }
};
CellPixels pixelsOf(const QImage &image, const QRect &r, bool framed)
{
    CellPixels out;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y) | 0xFF000000u;
            if (framed && (x == r.left() || x == r.right() || y == r.top() || y == r.bottom()))
                out.frame.insert(c);
            else
                (MapColours::OnHatch(x, y) ? out.onHatch : out.offHatch).insert(c);
        }
    return out;
}

QRgb groupColour(int group) { return qRgb(g_groupBackColors[group].r, g_groupBackColors[group].g, g_groupBackColors[group].b); }
QRgb textColour(int group) { return qRgb(g_groupTextColors[group].r, g_groupTextColors[group].g, g_groupTextColors[group].b); }

// Checks every cell of the picture's grid (`image`, laid out as `layout`) of
// `land` against the marks expected there; `marked` counts the cells marked.
QString checkMarks(const QImage &image, const MapLayout &layout, const LandMap &land,
                   const std::map<QString, ExpectedMark> &expected, int &marked)
{
    const bool framed = layout.Scale() >= 3;
    const QRgb neutral = MapColours::Taken(0);
    for (qint32 k = 1; k <= land.complexes; ++k)
        for (int p = 1; p <= 6; ++p) {
            const QString address = u"%1.%2.%3"_s.arg(land.land).arg(k).arg(p);
            const QRect r = layout.CellRect(k, p);
            const auto it = expected.find(address);
            if (it == expected.end()) {
                // Untouched: its own colour, plain.
                const std::set<QRgb> all = pixelsOf(image, r, false).All();
                if (all != std::set<QRgb>{MapColours::Cell(*land.At(k, p)) | 0xFF000000u})
                    return address + u": an untouched cell is marked"_s;
                continue;
            }
            ++marked;
            const ExpectedMark &m = it->second;
            const QRgb fill = m.group ? groupColour(m.group) : neutral;
            const CellPixels px = pixelsOf(image, r, framed && m.taken);
            if (m.taken) {
                if (px.offHatch != std::set<QRgb>{fill})
                    return address + u": not in the taker's group colour (group %1)"_s.arg(m.group);
                if (framed && px.frame != std::set<QRgb>{m.group ? textColour(m.group) : MapColours::Hatch()})
                    return address + u": no frame"_s;
            }
            if (m.lost) {
                if (px.onHatch.size() != 1 || px.offHatch.count(*px.onHatch.begin()))
                    return address + u": a lost cell is not hatched"_s;
            } else if (!px.onHatch.empty() && px.onHatch != std::set<QRgb>{fill}) {
                return address + u": hatched, but not lost"_s;
            }
        }
    return QString();
}

// Right-clicks a list row and picks group `group` of the submenu whose title
// starts with `submenu`, with the keyboard, as the user would.
void chooseGroup(Window &w, int row, const QString &submenu, int group)
{
    QTimer::singleShot(0, qApp, [submenu, group] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction *a : menu->actions())
            if (a->text().startsWith(submenu))
                menu->setActiveAction(a);
        QVERIFY(menu->activeAction() && menu->activeAction()->menu());
        QMenu *groups = menu->activeAction()->menu();
        QTest::keyClick(menu, Qt::Key_Right);
        QTRY_VERIFY(QApplication::activePopupWidget() == groups);
        groups->setActiveAction(groups->actions().at(group - 1));
        QTest::keyClick(groups, Qt::Key_Return);
    });
    const QModelIndex index = w.Model()->index(row, 1);
    w.List()->scrollTo(index);
    QWidget *viewport = w.List()->viewport();
    const QPoint at = w.List()->visualRect(index).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
}

} // namespace

class TestIntelDock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void tablesMatchTheSimulator();
    void cancelledAndSupersededAnswersAreDropped();
    void clickSelectsInList();
    void mapRecordedIsListed();
    void mapMarksMatchTheSimulator();
    void groupTablesMatchTheSimulator();
    void groupEditsAskAgain();

private:
    // The dock shown, its dates listed, the last day's map in the list.
    IntelDock *open(Window &w);
    // The two alliances that take the most cells from others over days (from, to],
    // given groups 3 (green) and 8 (red) in the window's document.
    Coalitions giveGroups(Window &w, int from, int to);
    static void pick(IntelDock *dock, int from, int to)
    {
        dock->From()->setCurrentIndex(from);
        dock->To()->setCurrentIndex(to);
    }

    QTemporaryDir m_world;
    Truth m_truth;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestIntelDock::initTestCase()
{
    m_truth.options.players = 400;
    m_truth.options.days = kDays;
    m_truth.options.seed = 5;
    m_truth.folder = m_world.path();
    QString error;
    QVERIFY2(SimulateWorld(m_truth.options, m_truth.folder, &error), qPrintable(error));
    m_truth.Read();
}

void TestIntelDock::init()
{
    // Every test records the world anew through the real helper, newest day first.
    m_dir = std::make_unique<QTemporaryDir>();
    const QString history = m_dir->filePath(u"history.sqlite"_s);
    qputenv("KESTRIX_HISTORY", QFile::encodeName(history));
    SetHistoryRecordingEnabled(false); // the window's own map stays out of the range
    HistoryClient client(history);
    int done = 0;
    for (int d = kDays - 1; d >= 0; --d)
        client.RecordFile(WorldChoice::Named(u"sim"_s), MapDateOfFile(m_truth.file(d)), m_truth.file(d), true, {},
                          nullptr, [&done](RecordResult result, qint64, const QString &, const QString &error) {
                              QVERIFY2(result == RecordResult::Added, qPrintable(error));
                              ++done;
                          });
    QTRY_COMPARE_WITH_TIMEOUT(done, kDays, 60000);
}

IntelDock *TestIntelDock::open(Window &w)
{
    w.LoadMap(readAll(m_truth.file(kDays - 1)));
    IntelDock *dock = w.frame->Intel();
    QSignalSpy listed(dock, &IntelDock::listed);
    dock->show();
    dock->raise();
    dock->Refresh();
    if (!listed.wait(30000))
        return nullptr;
    return dock;
}

void TestIntelDock::tablesMatchTheSimulator()
{
    Window w;
    IntelDock *dock = open(w);
    QVERIFY(dock);
    QCOMPARE(dock->WorldPicker()->currentText(), u"sim"_s);
    QCOMPARE(dock->From()->count(), kDays);
    // The last two days by default.
    QCOMPARE(dock->From()->currentText(), m_truth.shown(kDays - 2));
    QCOMPARE(dock->To()->currentText(), m_truth.shown(kDays - 1));

    struct Case
    {
        int from, to, days;
    };
    for (const Case c : {Case{0, kDays - 1, 3}, Case{2, kDays - 1, 2}, Case{1, 4, 3}}) {
        pick(dock, c.from, c.to);
        dock->InactiveDays()->setValue(c.days);
        QSignalSpy computed(dock, &IntelDock::computed);
        QTest::mouseClick(dock->ComputeButton(), Qt::LeftButton);
        QCOMPARE(dock->Status()->text(), u"Считается…"_s);
        QVERIFY(dock->CancelButton()->isEnabled());
        QVERIFY(computed.wait(60000));
        QCOMPARE(computed.first().first().toBool(), true);
        QVERIFY(!dock->CancelButton()->isEnabled());
        const QStringList expected = m_truth.Conquests(c.from, c.to);
        QVERIFY(expected.size() > 10);
        QCOMPARE(rows(dock->View(IntelDock::Table::Conquests), {0, 1, 2, 4}), expected);
        const QStringList inactive = m_truth.Inactive(c.from, c.to, c.days);
        QVERIFY(!inactive.isEmpty());
        QCOMPARE(rows(dock->View(IntelDock::Table::Inactive), {0}), inactive);
    }
    // Russian titles, numbers to the right.
    const QAbstractItemModel *totals = dock->View(IntelDock::Table::ConquestTotals)->model();
    QCOMPARE(totals->headerData(1, Qt::Horizontal).toString(), u"Взято"_s);
    QVERIFY(totals->rowCount() > 0);
    QCOMPARE(totals->index(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    QVERIFY(!totals->index(0, 0).data(Qt::TextAlignmentRole).isValid());
    QVERIFY(dock->View(IntelDock::Table::Dominance)->model()->rowCount() > 0);
    QVERIFY(dock->View(IntelDock::Table::Growth)->model()->rowCount() > 0);
}

void TestIntelDock::cancelledAndSupersededAnswersAreDropped()
{
    Window w;
    IntelDock *dock = open(w);
    QVERIFY(dock);
    QSignalSpy computed(dock, &IntelDock::computed);
    // Cancelled: its answer comes (before that of the list asked after it) and is dropped.
    pick(dock, 0, kDays - 1);
    dock->Compute();
    QTest::mouseClick(dock->CancelButton(), Qt::LeftButton);
    QVERIFY(!dock->IsComputing());
    // The helper answers in turn: once a question asked after it is answered, so is the cancelled one.
    const auto answeredSoFar = [&] {
        bool answered = false;
        w.frame->History()->Client()->Worlds([&answered](bool, std::vector<WorldInfo>, const QString &) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
    };
    answeredSoFar();
    QCOMPARE(computed.size(), 0);
    QCOMPARE(dock->View(IntelDock::Table::Conquests)->model()->rowCount(), 0);
    QCOMPARE(dock->Status()->text(), u"Отменено"_s);

    // Superseded: the whole range asked, then the last day alone; only the last is shown.
    pick(dock, 0, kDays - 1);
    dock->Compute();
    pick(dock, kDays - 2, kDays - 1);
    dock->Compute();
    QVERIFY(computed.wait(60000));
    QCOMPARE(computed.size(), 1);
    QCOMPARE(rows(dock->View(IntelDock::Table::Conquests), {0, 1, 2, 4}), m_truth.Conquests(kDays - 2, kDays - 1));
    // Nothing else arrives later.
    answeredSoFar();
    QCOMPARE(computed.size(), 1);
    QCOMPARE(rows(dock->View(IntelDock::Table::Conquests), {0, 1, 2, 4}), m_truth.Conquests(kDays - 2, kDays - 1));
}

void TestIntelDock::clickSelectsInList()
{
    Window w;
    IntelDock *dock = open(w);
    QVERIFY(dock);
    pick(dock, 0, kDays - 1);
    QSignalSpy computed(dock, &IntelDock::computed);
    dock->Compute();
    QVERIFY(computed.wait(60000));
    QTableView *conquests = dock->View(IntelDock::Table::Conquests);
    dock->Tabs()->setCurrentIndex(0);
    // A taken cell whose new owner is still on the last day's map.
    std::set<QString> present;
    for (const QByteArray &line : readAll(m_truth.file(kDays - 1)).split('\n')) {
        const QStringList f = FromAnsi(line).split(u';');
        if (f.size() >= 8)
            present.insert(f[1]);
    }
    int row = -1;
    for (int r = 0; r < conquests->model()->rowCount() && row < 0; ++r)
        if (present.count(conquests->model()->index(r, 4).data().toString())
            && present.count(conquests->model()->index(r, 2).data().toString()))
            row = r;
    QVERIFY(row >= 0);
    const auto click = [&](QTableView *view, int r, int column) {
        view->scrollTo(view->model()->index(r, column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(r, column)).center());
    };
    // The new owner's column, then the old owner's.
    for (const int column : {4, 2}) {
        const QString name = conquests->model()->index(row, column).data().toString();
        click(conquests, row, column);
        const QModelIndex current = w.List()->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(w.Cell(current.row(), 1), name);
    }
    // An inactive player.
    dock->Tabs()->setCurrentIndex(1);
    QTableView *inactive = dock->View(IntelDock::Table::Inactive);
    QVERIFY(inactive->model()->rowCount() > 0);
    const QString name = inactive->model()->index(0, 0).data().toString();
    click(inactive, 0, 0);
    QCOMPARE(w.Cell(w.List()->currentIndex().row(), 1), name);
    // An alliance of the totals: the list of alliances, its row selected.
    dock->Tabs()->setCurrentIndex(0);
    QTableView *totals = dock->View(IntelDock::Table::ConquestTotals);
    int allianceRow = -1;
    for (int r = 0; r < totals->model()->rowCount() && allianceRow < 0; ++r)
        if (!totals->model()->index(r, 0).data().toString().isEmpty())
            allianceRow = r;
    QVERIFY(allianceRow >= 0);
    const QString alliance = totals->model()->index(allianceRow, 0).data().toString();
    click(totals, allianceRow, 0);
    QCOMPARE(w.frame->View().Mode(), ViewMode::Alliances);
    const QString shown = w.Cell(w.List()->currentIndex().row(), 1);
    QVERIFY2(shown == alliance || shown == u'[' + alliance + u']', qPrintable(shown + u" / "_s + alliance));
}

void TestIntelDock::mapRecordedIsListed()
{
    SetHistoryRecordingEnabled(true);
    Window w;
    IntelDock *dock = w.frame->Intel();
    QSignalSpy listed(dock, &IntelDock::listed);
    dock->show();
    dock->raise();
    QVERIFY(listed.wait(30000)); // listed when first in sight
    QCOMPARE(dock->WorldPicker()->count(), 1);
    // A map of other players starts a world of its own; the dock follows the window's map there.
    listed.clear();
    QSignalSpy recorded(w.frame->History(), &HistoryPanel::recorded);
    w.LoadMap(FixtureCsv());
    QVERIFY(recorded.wait(30000));
    QVERIFY(listed.wait(30000));
    QCOMPARE(dock->WorldPicker()->count(), 2);
    QCOMPARE(dock->WorldPicker()->currentText(), w.frame->History()->World());
    QCOMPARE(dock->To()->count(), 1);
    QVERIFY(!dock->ComputeButton()->isEnabled()); // one day has no steps
}

Coalitions TestIntelDock::giveGroups(Window &w, int from, int to)
{
    std::map<QString, int> taken;
    for (const Truth::Cell &c : m_truth.cells)
        if (c.day > from && c.day <= to && !c.oldOwner.isEmpty() && !c.newAlliance.isEmpty()
            && c.oldAlliance != c.newAlliance)
            ++taken[c.newAlliance];
    std::vector<std::pair<int, QString>> most;
    for (const auto &[alliance, cells] : taken)
        most.push_back({cells, alliance});
    std::sort(most.rbegin(), most.rend());
    Coalitions groups;
    if (most.size() < 3)
        return groups;
    groups.groupOf[most[0].second] = 3;
    groups.groupOf[most[1].second] = 8;
    CKestrixDoc &doc = w.frame->Document();
    doc.m_strGroupMembers[2] = AllianceToken(most[0].second);
    doc.m_strGroupMembers[7] = AllianceToken(most[1].second);
    w.frame->OnRefresh();
    return groups;
}

void TestIntelDock::mapMarksMatchTheSimulator()
{
    Window w;
    IntelDock *dock = open(w);
    QVERIFY(dock);
    const int from = 0, to = kDays - 1;
    const Coalitions groups = giveGroups(w, from, to);
    QCOMPARE(groups.groupOf.size(), size_t(2));
    const std::map<QString, ExpectedMark> expected = expectedMarks(m_truth, groups, from, to);
    // Every kind of mark is in the range: each group's, a taker in none, lost ones.
    std::set<int> takers;
    int lost = 0;
    for (const auto &[address, m] : expected) {
        if (m.taken)
            takers.insert(m.group);
        lost += m.lost;
    }
    QCOMPARE(takers, (std::set<int>{0, 3, 8}));
    QVERIFY(lost > 5);

    MapPanels *panels = w.frame->MapDocks();
    MapCanvas *canvas = panels->MapWidget();
    QLabel *legend = panels->MarksLegend();
    pick(dock, from, to);
    QSignalSpy computed(dock, &IntelDock::computed);
    dock->Compute();
    QVERIFY(computed.wait(60000));
    QVERIFY(computed.first().first().toBool());
    // The map is looked at while the dock stays open behind it.
    panels->MapDock()->show();
    panels->MapDock()->raise();
    QTRY_VERIFY(panels->MapDock()->isVisible());
    QVERIFY(!dock->isHidden());
    auto *landPicker = panels->MapDock()->findChild<QComboBox *>(u"mapLand"_s);
    QVERIFY(landPicker);
    const auto everyLand = [&](const std::map<QString, ExpectedMark> &marks) -> QString {
        int marked = 0;
        for (int land = 1; land <= 4; ++land) {
            Window::Choose(landPicker, land - 1);
            if (canvas->Land().land != land)
                return u"land %1 not shown"_s.arg(land);
            if (canvas->Layout().Scale() < 3)
                return u"cells too small for frames"_s;
            const QString wrong = checkMarks(canvas->Image(), canvas->Layout(), canvas->Land(), marks, marked);
            if (!wrong.isEmpty())
                return wrong;
        }
        return marked == int(marks.size()) ? QString() : u"%1 of %2 marks on the lands"_s.arg(marked).arg(marks.size());
    };
    QString wrong = everyLand(expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(legend->isVisible());
    QCOMPARE(legend->text(), u"Захвачено за период: цвет группы захватчика; потеряно: штриховка"_s);

    // Saved with the picture: its grid is the one shown, marks and all.
    Window::Choose(landPicker, 0);
    const QString png = w.dir.filePath(u"marked.png"_s);
    w.prompt.saveFileNames.enqueue(png);
    QTest::mouseClick(panels->MapDock()->findChild<QPushButton *>(u"mapSave"_s), Qt::LeftButton);
    QVERIFY2(w.prompt.unexpected.isEmpty(), qPrintable(w.prompt.unexpected.join(u"; "_s)));
    const QImage saved(png);
    QVERIFY(!saved.isNull());
    const QImage grid = canvas->Image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32).copy(grid.rect()), grid);
    int marked = 0;
    wrong = checkMarks(saved, canvas->Layout(), canvas->Land(), expected, marked);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(marked > 0);

    // Gone with the dock closed, back when it opens; gone when cleared.
    const std::map<QString, ExpectedMark> none;
    dock->close();
    wrong = everyLand(none);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(!legend->isVisible());
    dock->show();
    panels->MapDock()->raise();
    wrong = everyLand(expected);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    dock->Clear();
    wrong = everyLand(none);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    // A new map loaded takes them off too.
    dock->Compute();
    QVERIFY(computed.wait(60000));
    QVERIFY(!panels->Marks(1).empty() || !panels->Marks(2).empty());
    w.LoadMap(readAll(m_truth.file(kDays - 1)));
    panels->MapDock()->raise();
    wrong = everyLand(none);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(!legend->isVisible());
}

void TestIntelDock::groupTablesMatchTheSimulator()
{
    Window w;
    IntelDock *dock = open(w);
    QVERIFY(dock);
    const int from = 1, to = kDays - 1;
    const Coalitions groups = giveGroups(w, from, to);
    QCOMPARE(groups.groupOf.size(), size_t(2));
    pick(dock, from, to);
    QSignalSpy computed(dock, &IntelDock::computed);
    dock->Compute();
    QVERIFY(computed.wait(60000));

    // By brute force over the log: pairs of owner to owner (but moves
    // inside one group), and per group taken, lost, inside, settled, abandoned.
    std::map<QString, qint64> pairs;
    std::map<QString, std::array<qint64, 5>> totals;
    for (const Truth::Cell &c : m_truth.cells) {
        if (c.day <= from || c.day > to)
            continue;
        const int oldGroup = groups.Of(c.oldAlliance), newGroup = groups.Of(c.newAlliance);
        if (c.oldOwner.isEmpty()) {
            ++totals[GroupName(newGroup)][3];
            continue;
        }
        if (c.newOwner.isEmpty()) {
            ++totals[GroupName(oldGroup)][4];
            continue;
        }
        if (oldGroup == newGroup && newGroup != 0) {
            ++totals[GroupName(newGroup)][2];
            continue;
        }
        ++pairs[GroupName(newGroup) + u" <- "_s + GroupName(oldGroup)];
        ++totals[GroupName(newGroup)][0];
        ++totals[GroupName(oldGroup)][1];
    }
    QStringList expectedPairs, expectedTotals;
    for (const auto &[pair, cells] : pairs)
        expectedPairs << pair.split(u" <- "_s).join(u' ') + u' ' + QString::number(cells);
    for (const auto &[group, t] : totals)
        expectedTotals << u"%1 %2 %3 %4 %5 %6 %7"_s.arg(group).arg(t[0]).arg(t[1]).arg(t[0] + t[3] - t[1] - t[4])
                              .arg(t[2]).arg(t[3]).arg(t[4]);
    expectedPairs.sort();
    expectedTotals.sort();
    // Both groups took cells, and a player in none.
    for (const QString &taker : {GroupName(3), GroupName(8), GroupName(0)})
        QVERIFY2(totals[taker][0] > 0, qPrintable(taker));
    QCOMPARE(rows(dock->View(IntelDock::Table::GroupPairs), {0, 1, 2}), expectedPairs);
    QCOMPARE(rows(dock->View(IntelDock::Table::GroupTotals), {0, 1, 2, 3, 4, 5, 6}), expectedTotals);

    // Each group's cells per land on the last day, beside the alliances.
    std::map<std::pair<int, QString>, qint64> held;
    std::map<int, qint64> occupied;
    for (const QByteArray &line : readAll(m_truth.file(to)).split('\n')) {
        const QStringList f = FromAnsi(line).split(u';');
        if (f.size() < 8 || f[3].isEmpty())
            continue;
        for (const QString &cell : f[3].split(u',')) {
            const int land = cell.section(u'.', 0, 0).toInt();
            ++held[{land, GroupName(groups.Of(Truth::bare(f[4])))}];
            ++occupied[land];
        }
    }
    QStringList expectedShares;
    for (const auto &[key, cells] : held)
        expectedShares << u"%1 %2 %3 %4"_s.arg(key.first).arg(key.second).arg(cells).arg(occupied[key.first]);
    expectedShares.sort();
    QCOMPARE(rows(dock->View(IntelDock::Table::GroupDominance), {0, 1, 2, 3}), expectedShares);
    QVERIFY(dock->View(IntelDock::Table::Dominance)->model()->rowCount() > expectedShares.size());

    // Russian titles, numbers to the right, sorted as numbers.
    QTableView *view = dock->View(IntelDock::Table::GroupPairs);
    const QAbstractItemModel *model = view->model();
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), u"Группа-захватчик"_s);
    QCOMPARE(model->index(0, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    view->sortByColumn(2, Qt::DescendingOrder);
    for (int r = 1; r < model->rowCount(); ++r)
        QVERIFY(model->index(r - 1, 2).data().toLongLong() >= model->index(r, 2).data().toLongLong());
    QCOMPARE(dock->View(IntelDock::Table::GroupDominance)->model()->headerData(1, Qt::Horizontal).toString(),
             u"Группа"_s);

    // A document without groups asks no group questions: the tables stay empty.
    for (QString &list : w.frame->Document().m_strGroupMembers)
        list.clear();
    dock->Compute();
    QVERIFY(computed.wait(60000));
    QCOMPARE(dock->View(IntelDock::Table::GroupPairs)->model()->rowCount(), 0);
    QCOMPARE(dock->View(IntelDock::Table::GroupDominance)->model()->rowCount(), 0);
    QVERIFY(dock->View(IntelDock::Table::ConquestPairs)->model()->rowCount() > 0);
}

void TestIntelDock::groupEditsAskAgain()
{
    Window w;
    IntelDock *dock = open(w);
    QVERIFY(dock);
    const int from = 1, to = kDays - 1;
    const Coalitions groups = giveGroups(w, from, to);
    pick(dock, from, to);
    QSignalSpy computed(dock, &IntelDock::computed);
    dock->Compute();
    QVERIFY(computed.wait(60000));
    auto shownGroups = [&] {
        QSet<QString> out;
        const QAbstractItemModel *model = dock->View(IntelDock::Table::GroupDominance)->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out.insert(model->index(r, 1).data().toString());
        return out;
    };
    QVERIFY(!shownGroups().contains(GroupName(5)));
    // A list rebuilt with the same groups asks nothing.
    w.frame->OnRefresh();
    QVERIFY(!dock->IsComputing());

    // A player of an alliance outside the groups that holds cells on the last day.
    std::set<QString> holders;
    for (const QByteArray &line : readAll(m_truth.file(to)).split('\n')) {
        const QStringList f = FromAnsi(line).split(u';');
        if (f.size() >= 8 && !f[3].isEmpty() && !f[4].isEmpty())
            holders.insert(Truth::bare(f[4]));
    }
    const CKestrixView &view = w.frame->View();
    int row = -1;
    QString alliance;
    for (int r = 0; r < view.RowCount() && row < 0; ++r) {
        alliance = Truth::bare(view.TextAt(r, ColumnId::Alliance));
        if (holders.count(alliance) && !groups.groupOf.count(alliance))
            row = r;
    }
    QVERIFY(row >= 0);

    // Put in group 5 through the list's menu: the shown answer is asked again.
    chooseGroup(w, row, u"Альянс в группе"_s, 5);
    QVERIFY(w.frame->Document().m_strGroupMembers[4].contains(alliance));
    QVERIFY(dock->IsComputing());
    QVERIFY(computed.wait(60000));
    QVERIFY(computed.last().at(0).toBool());
    QVERIFY(shownGroups().contains(GroupName(5)));

    // Closed, the dock asks once it is opened again.
    dock->hide();
    chooseGroup(w, row, u"Альянс в группе"_s, 6);
    QVERIFY(w.frame->Document().m_strGroupMembers[5].contains(alliance));
    QVERIFY(!dock->IsComputing());
    const qsizetype answers = computed.size();
    dock->show();
    QTRY_COMPARE_WITH_TIMEOUT(computed.size(), answers + 1, 60000);
    QVERIFY(shownGroups().contains(GroupName(6)));
    QVERIFY(!shownGroups().contains(GroupName(5)));
}

QTEST_MAIN(TestIntelDock)
#include "test_inteldock.moc"
