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

#include <QComboBox>
#include <QDir>
#include <QLabel>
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
    };
    std::vector<Cell> cells;
    std::map<QString, std::pair<int, int>> inactive; // player -> first, last frozen day
    std::map<QString, int> joined;

    int dayOf(const QString &date) const { return int(options.first.daysTo(QDate::fromString(date, Qt::ISODate))); }
    QString file(int day) const { return QDir(folder).filePath(SimulatedMapName(options, day)); }
    QString shown(int day) const { return options.first.addDays(day).toString(u"dd.MM.yyyy"_s) + u" 00:00:00"_s; }

    void Read()
    {
        for (const QByteArray &line : readAll(QDir(folder).filePath(u"truth.tsv"_s)).split('\n')) {
            const QStringList f = QString::fromUtf8(line).split(u'\t');
            if (f[0] == u"cell")
                cells.push_back({dayOf(f[1]), f[2], f[3], f[5]});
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

private:
    // The dock shown, its dates listed, the last day's map in the list.
    IntelDock *open(Window &w);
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

QTEST_MAIN(TestIntelDock)
#include "test_inteldock.moc"
