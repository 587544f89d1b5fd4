// The history's questions against the world simulator's log of what really
// happened: every answer is recomputed here from truth.tsv and the
// simulator's first export, never from the store.

#include "historytestkit.h"

#include "history/mapdate.h"
#include "history/store/historystore.h"
#include "history/store/intel.h"
#include "model/ansi.h"
#include "model/map.h"
#include "tools/worldsim.h"

#include <QDir>
#include <QFileInfo>
#include <QStringBuilder>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace Qt::StringLiterals;
using namespace HistoryTestKit;

namespace {

// Turns "[X]" into "X" and "[]" into an empty name; text without both brackets, a lone "["
// included, comes back unchanged. The export and the log both pass through here, so their alliance
// names can be compared as plain strings.
QString stripBrackets(const QString &alliance)
{
    return alliance.size() >= 2 && alliance.startsWith(u'[') && alliance.endsWith(u']') ? alliance.mid(1, alliance.size() - 2)
                                                                                        : alliance;
}

// A cell changing hands on one day, counted from the simulator's first day as 0. An empty oldOwner
// means nobody held the cell before, an empty newOwner that nobody holds it afterwards; kindOf
// builds on that.
struct CellEvent
{
    int day;
    QString address, oldOwner, oldAlliance, newOwner, newAlliance;
};

// What one export says of a player on its day. The defaults of 0 matter little here, as readExport
// fills every field before it stores the record.
struct DayPlayer
{
    QString alliance;
    qint64 rating = 0;
    double combat = 0;
    QStringList cells;
};

// One export read the plain way: name -> record.
std::map<QString, DayPlayer> readExport(const QString &path)
{
    // Fields are taken by position: "1;A;1;1.1.1;[X];1;5;1" gives player A of alliance X with the
    // cell 1.1.1, rating 5 and combat 1. If a name came twice, emplace would keep the first
    // record.
    std::map<QString, DayPlayer> out;
    for (const QByteArray &line : readFile(path).split('\n')) {
        const QStringList f = FromAnsi(line).split(u';');
        // Skips lines too short to hold field 7, among them the empty piece that split leaves
        // after a final newline.
        if (f.size() < 8)
            continue;
        DayPlayer p;
        p.alliance = stripBrackets(f[4]);
        p.rating = f[6].toLongLong();
        p.combat = f[7].toDouble();
        // Without SkipEmptyParts a player with no cells would get a list of one empty address,
        // which Replay would then take for an owned cell.
        p.cells = f[3].split(u',', Qt::SkipEmptyParts);
        out.emplace(f[1], p);
    }
    return out;
}

// The simulated world as its log tells it, day by day.
struct Truth
{
    // Options and folder must be set before Read or the date helpers are used, since day numbers
    // count from options.first. makeWorld and commandLine fill them, simulate, and then call Read.
    WorldSimOptions options;
    QString folder;
    std::vector<CellEvent> cells;
    // Both days belong to the frozen span, so the rating stands still on the last one too.
    std::map<QString, std::pair<int, int>> inactive; // player -> first, last frozen day
    std::vector<std::tuple<int, QString, QString>> allianceChanges; // day, player, new alliance
    std::map<QString, int> joined;
    std::map<QString, int> left;
    QString mercenary;

    // dayOf and date are opposites apart from the time: day 3 of a world that starts on 2026-12-01
    // is 2026-12-04, written by date as 2026-12-04T00:00:00. That is the form iso gives to the
    // times in a report, so the two can be compared as text.
    int dayOf(const QString &date) const { return int(options.first.daysTo(QDate::fromString(date, Qt::ISODate))); }
    QString date(int day) const { return options.first.addDays(day).toString(Qt::ISODate) + u"T00:00:00"_s; }
    QString file(int day) const { return QDir(folder).filePath(SimulatedMapName(options, day)); }

    // Sorts the log's lines by their first field and ignores kinds it does not know. The lists
    // grow by appending, so a second call on the same object would double the events.
    void Read()
    {
        for (const QByteArray &line : readFile(QDir(folder).filePath(u"truth.tsv"_s)).split('\n')) {
            // split returns at least one field even for an empty line, so f[0] exists there and
            // simply matches no kind.
            const QStringList f = QString::fromUtf8(line).split(u'\t');
            if (f[0] == u"cell")
                cells.push_back({dayOf(f[1]), f[2], f[3], stripBrackets(f[4]), f[5], stripBrackets(f[6])});
            else if (f[0] == u"inactive")
                inactive[f[1]] = {dayOf(f[2]), dayOf(f[3])};
            else if (f[0] == u"alliance")
                allianceChanges.emplace_back(dayOf(f[1]), f[2], stripBrackets(f[4]));
            else if (f[0] == u"join")
                joined[f[2]] = dayOf(f[1]);
            else if (f[0] == u"leave")
                left[f[2]] = dayOf(f[1]);
            else if (f[0] == u"mercenary" && mercenary.isEmpty())
                mercenary = f[1];
        }
    }
};

// Owners and alliances replayed from day 0 through the log.
struct Replay
{
    // The state at the end of the day last replayed, the same moment an export shows. The
    // constructor loads day 0 from its export, and Day must then be called for 1, 2, 3 and so on
    // without a gap, because the log holds changes and not states.
    std::map<QString, QString> owner;    // address -> player
    std::map<QString, QString> alliance; // player -> alliance
    std::set<QString> present;

    explicit Replay(const Truth &t)
    {
        for (const auto &[name, p] : readExport(t.file(0))) {
            alliance[name] = p.alliance;
            present.insert(name);
            for (const QString &c : p.cells)
                owner[c] = name;
        }
    }
    // The order of the steps counts. Joining clears a player's alliance, so it has to come before
    // the cell events, which write the alliance the player held when taking a cell. Leaving comes
    // last, after the day's cells have changed hands.
    void Day(const Truth &t, int day)
    {
        for (const auto &[d, player, to] : t.allianceChanges)
            if (d == day)
                alliance[player] = to;
        for (const auto &[name, d] : t.joined)
            if (d == day) {
                present.insert(name);
                alliance[name] = QString(); // set by the join line below
            }
        for (const CellEvent &e : t.cells) {
            if (e.day != day)
                continue;
            // Erasing the address, rather than storing an empty owner, keeps abandoned cells out
            // of the counts of occupied land.
            if (e.newOwner.isEmpty())
                owner.erase(e.address);
            else
                owner[e.address] = e.newOwner;
            // This gives a newcomer his alliance, and it keeps a rule the dominance check needs:
            // whoever is in owner also has an entry in alliance.
            if (!e.newOwner.isEmpty())
                alliance[e.newOwner] = e.newAlliance;
        }
        // Takes the player out of present and nothing else. His alliance stays known, and his
        // cells go through cell events of their own.
        for (const auto &[name, d] : t.left)
            if (d == day)
                present.erase(name);
    }
};

// Tests the missing owners first, so the alliances are compared just when the cell passed from one
// player to another. X to X is inner and X to Y is taken; two players without an alliance also
// give taken, because two empty names are not a shared alliance.
QString kindOf(const QString &oldOwner, const QString &oldAlliance, const QString &newOwner, const QString &newAlliance)
{
    if (oldOwner.isEmpty())
        return u"settled"_s;
    if (newOwner.isEmpty())
        return u"abandoned"_s;
    return oldAlliance == newAlliance && !oldAlliance.isEmpty() ? u"inner"_s : u"taken"_s;
}

// Puts the report's kinds into the same words as the overload above, so both sides can be joined
// into comparable lines. A value outside the four gives an empty string, which would show up as a
// mismatch.
QString kindOf(ConquestKind k)
{
    switch (k) {
    case ConquestKind::Taken: return u"taken"_s;
    case ConquestKind::Inner: return u"inner"_s;
    case ConquestKind::Settled: return u"settled"_s;
    case ConquestKind::Abandoned: return u"abandoned"_s;
    }
    return {};
}

// Writes the time down to the second, so a snapshot recorded at some other hour than midnight
// would not match Truth::date.
QString iso(const OleDateTime &t)
{
    int f[6];
    t.GetFields(f);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
}

// The part before the first dot: "3.14.2" lies in land 3. Text that is no number there gives 0.
int landOf(const QString &address) { return address.section(u'.', 0, 0).toInt(); }

} // namespace

// Tests the history's answers by simulating worlds, recording their exports in a store and
// comparing what ComputeIntel reports with a second reckoning from the simulator's log. makeWorld
// prepares the world and the store, and checkWorld does the main comparison for a range of days.
// Other tests look at ties, alliance changes, dates in file names, the command line and refused
// ranges. They share one temporary folder in which worlds and databases are named by seed, so each
// test needs a seed of its own.
class TestHistoryIntel : public QObject
{
    Q_OBJECT

private:
    // Holds the simulated worlds, databases and output files; QTemporaryDir removes it with the
    // test object.
    QTemporaryDir m_dir;

    // A world simulated and recorded (in the order of `order`, day numbers).
    bool makeWorld(Truth &t, quint32 seed, int players, int days, bool shuffled, HistoryStore &store)
    {
        t.options.players = players;
        t.options.days = days;
        t.options.seed = seed;
        // The seed names both this folder and the database below. Reusing a seed in another test
        // would open a database that already has that world's days in it.
        t.folder = m_dir.filePath(u"world%1"_s.arg(seed));
        QString error;
        if (!SimulateWorld(t.options, t.folder, &error)) {
            qWarning() << error;
            return false;
        }
        // Has to follow SimulateWorld, which writes the log that Read takes in.
        t.Read();
        std::vector<int> order(static_cast<size_t>(days));
        for (int d = 0; d < days; ++d)
            order[size_t(d)] = d;
        // The generator is seeded with the world's seed, so a failing order comes back on the next
        // run.
        if (shuffled)
            std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        if (!store.Open(m_dir.filePath(u"history%1.sqlite"_s.arg(seed)), &error))
            return false;
        for (const int d : order) {
            CQVMap map;
            // Record runs only if the import worked. The day must be newly added: any other result
            // fails the world, since a missing or merged day would make the later comparisons
            // meaningless. The snapshot's time comes from the file, not from the day number.
            if (!map.ImportCsvFile(t.file(d), &error)
                || store.Record(u"w"_s, MapDateOfFile(t.file(d)), map, &error) != RecordResult::Added) {
                qWarning() << error;
                return false;
            }
        }
        return true;
    }

    static IntelOptions range(const Truth &t, int from, int to)
    {
        IntelOptions o;
        o.world = u"w"_s;
        o.from = OleDateTime::FromFields(t.options.first.year(), t.options.first.month(), t.options.first.day(), 0, 0, 0);
        // Shifts the first day by whole days. As o.to is counted from the shifted start, it adds
        // to - from: for days 6 to 13 the start moves by 6 and the end lies 7 days after it.
        o.from = OleDateTime(o.from.GetDays() + from, OleDateTime::Valid);
        o.to = OleDateTime(o.from.GetDays() + (to - from), OleDateTime::Valid);
        return o;
    }

    // Everything the questions say over days [from, to], against the replayed truth.
    void checkWorld(HistoryStore &store, const Truth &t, int from, int to, bool asNow, const GroupMemberLists *groups,
                    int curveTop = 10)
    {
        // The replay up to every day of the range.
        Replay replay(t);
        std::vector<std::map<std::pair<int, QString>, qint64>> landCells; // per day of the range
        std::vector<std::set<QString>> presentOn;
        std::vector<std::map<QString, QString>> allianceOn;
        // Starts at day 0 even for a later range, because the owners and alliances of day 6 follow
        // from the changes before it. The states are kept from day `from` on, so index k stands
        // for day from + k.
        for (int d = 0; d <= to; ++d) {
            if (d > 0)
                replay.Day(t, d);
            if (d < from)
                continue;
            presentOn.push_back(replay.present);
            allianceOn.push_back(replay.alliance);
            landCells.emplace_back();
        }
        // These references point into the vectors' last elements, so nothing may be added to the
        // vectors after this point. They also need a range of at least one day.
        const std::map<QString, QString> &endAlliance = allianceOn.back();
        const std::set<QString> &endPresent = presentOn.back();
        // With asNow, a player still present on the last day is counted under his alliance of that
        // day for the whole range. One who has left keeps the alliance he had at the time of the
        // event.
        auto attributed = [&](const QString &player, const QString &atTime) {
            return asNow && endPresent.count(player) ? endAlliance.at(player) : atTime;
        };
        // A player's own group goes before that of his alliance, which lets the mercenary stand
        // apart from the alliance he fights for. 0 means no group.
        auto groupOf = [&](const QString &player, const QString &alliance) {
            if (!groups)
                return 0;
            if (const int g = FindTokenGroup(*groups, UserToken(player)))
                return g;
            return GetAllianceGroup(*groups, alliance);
        };

        IntelOptions options = range(t, from, to);
        options.allianceAsNow = asNow;
        options.groups = groups;
        options.curveTop = curveTop;
        IntelReport report;
        QString error;
        // One call answers four questions into one report; the blocks below check them in turn.
        QVERIFY2(ComputeIntel(store, options, IntelConquests | IntelInactive | IntelGrowth | IntelDominance, report, &error),
                 qPrintable(error));
        // Both ends count: days 6 to 13 are 8 snapshots.
        QCOMPARE(int(report.times.size()), to - from + 1);

        // Conquests: every cell event of the range, as attributed.
        QStringList expected, got;
        std::map<std::pair<QString, QString>, qint64> groupPairs;
        std::map<QString, std::array<qint64, 5>> allianceTotals; // taken, lost, inner, settled, abandoned
        for (const CellEvent &e : t.cells) {
            // An event of day `from` is already part of the range's first snapshot, so no
            // difference between snapshots can show it. For days 6 to 13 the events of days 7 to
            // 13 count.
            if (e.day <= from || e.day > to)
                continue;
            const QString oldA = e.oldOwner.isEmpty() ? QString() : attributed(e.oldOwner, e.oldAlliance);
            const QString newA = e.newOwner.isEmpty() ? QString() : attributed(e.newOwner, e.newAlliance);
            // The kind is worked out after attribution, because it can change with it. If a player
            // of X takes a cell from one of Y who later joins X, the event is taken at the time
            // but inner as now.
            const QString kind = kindOf(e.oldOwner, oldA, e.newOwner, newA);
            expected.append(QStringList{t.date(e.day), e.address, kind, e.oldOwner, oldA, e.newOwner, newA}.join(u'|'));
            if (kind == u"settled")
                ++allianceTotals[newA][3];
            else if (kind == u"abandoned")
                ++allianceTotals[oldA][4];
            else if (kind == u"inner")
                ++allianceTotals[newA][2];
            else {
                // A taken cell counts twice, as a gain for one alliance and a loss for the other;
                // the remaining kinds touch one alliance.
                ++allianceTotals[newA][0];
                ++allianceTotals[oldA][1];
            }
            const int oldG = groupOf(e.oldOwner, oldA), newG = groupOf(e.newOwner, newA);
            // Leaves out cells that passed within one group. Two players without a group both have
            // 0, and that still counts as a capture: 1 to 1 is dropped, 0 to 0 and 1 to 0 are
            // kept.
            if (kind != u"settled" && kind != u"abandoned" && (oldG != newG || newG == 0))
                ++groupPairs[{GroupName(newG), GroupName(oldG)}];
        }
        for (const Conquest &c : report.conquests)
            got.append(QStringList{iso(c.time), c.address, kindOf(c.kind), c.oldOwner, c.oldAlliance, c.newOwner,
                                   c.newAlliance}.join(u'|'));
        // Both lists are sorted, so the order of the report's conquests is not tested here.
        expected.sort();
        got.sort();
        QCOMPARE(got, expected);
        // Guards the comparison itself: a world without one of these kinds would pass while
        // testing less than intended.
        QVERIFY(expected.filter(u"|settled|"_s).size() > 0);
        QVERIFY(expected.filter(u"|abandoned|"_s).size() > 0);
        QVERIFY(expected.filter(u"|taken|"_s).size() > 0);

        // Neither list is sorted before the comparison. The expected one follows the map's order
        // of names, so ConquestTotals has to return its rows in that order as well.
        QStringList totalsExpected, totalsGot;
        for (const auto &[name, n] : allianceTotals)
            totalsExpected.append(u"%1 %2 %3 %4 %5 %6"_s.arg(name).arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]).arg(n[4]));
        for (const ConquestTotal &c : ConquestTotals(report.conquests, ConquestSide::Alliances))
            totalsGot.append(u"%1 %2 %3 %4 %5 %6"_s.arg(c.name).arg(c.taken).arg(c.lost).arg(c.inner).arg(c.settled).arg(c.abandoned));
        QCOMPARE(totalsGot, totalsExpected);
        if (groups) {
            QStringList pairsExpected, pairsGot;
            for (const auto &[key, cells] : groupPairs)
                pairsExpected.append(u"%1<%2 %3"_s.arg(key.first, key.second).arg(cells));
            for (const ConquestPair &p : ConquestPairs(report.conquests, ConquestSide::Groups))
                pairsGot.append(u"%1<%2 %3"_s.arg(p.taker, p.loser).arg(p.cells));
            // Unlike the totals, the pairs are sorted on both sides, so their order is left open.
            pairsExpected.sort();
            pairsGot.sort();
            QCOMPARE(pairsGot, pairsExpected);
            QVERIFY(pairsExpected.size() > 1);
        }

        // Inactive: the last day a player's rating or cells changed, from the log.
        QStringList inactiveExpected, inactiveGot;
        for (const QString &name : endPresent) {
            const int joinedOn = t.joined.count(name) ? t.joined.at(name) : 0;
            // The day of joining counts as a change, so a newcomer is not reported for days before
            // he existed.
            int last = joinedOn;
            const auto span = t.inactive.find(name);
            // An active player's rating changes every day.
            for (int d = joinedOn + 1; d <= to; ++d)
                if (span == t.inactive.end() || d < span->second.first || d > span->second.second)
                    last = d;
            // Winning or losing a cell is a change too, even on a frozen day, and whichever side
            // of the event the player was on.
            for (const CellEvent &e : t.cells)
                if (e.day <= to && (e.oldOwner == name || e.newOwner == name))
                    last = std::max(last, e.day);
            // The question cannot see behind the range's first snapshot, so quiet days are counted
            // from there at the earliest.
            last = std::max(last, from);
            // No threshold is set in the options above, so this 3 has to agree with the one the
            // question uses by itself.
            if (to - last >= 3)
                inactiveExpected.append(u"%1 %2 %3"_s.arg(name, t.date(last)).arg(to - last));
        }
        for (const InactivePlayer &p : report.inactive)
            inactiveGot.append(u"%1 %2 %3"_s.arg(p.name, iso(p.lastChange)).arg(p.days));
        inactiveExpected.sort();
        inactiveGot.sort();
        QCOMPARE(inactiveGot, inactiveExpected);
        QVERIFY(inactiveExpected.size() > 3);

        // Growth: the range's first and last export read directly.
        const auto first = readExport(t.file(from)), last = readExport(t.file(to));
        std::map<QString, std::array<qint64, 4>> allianceGrowth; // rating old/new, cells old/new
        QStringList growthExpected, growthGot;
        // Takes the names of both exports, so players who joined or left within the range get a
        // row as well, with 0 for the side they are missing from.
        std::set<QString> names;
        for (const auto &[n, p] : first)
            names.insert(n);
        for (const auto &[n, p] : last)
            names.insert(n);
        for (const QString &n : names) {
            const auto a = first.find(n), b = last.find(n);
            const qint64 ro = a != first.end() ? a->second.rating : 0, rn = b != last.end() ? b->second.rating : 0;
            const qint64 co = a != first.end() ? a->second.cells.size() : 0, cn = b != last.end() ? b->second.cells.size() : 0;
            const double bo = a != first.end() ? a->second.combat : 0, bn = b != last.end() ? b->second.combat : 0;
            growthExpected.append(u"%1 %2 %3 %4 %5 %6 %7"_s.arg(n).arg(ro).arg(rn).arg(co).arg(cn).arg(bo, 0, 'f', 2).arg(bn, 0, 'f', 2));
            // Old and new values are added separately, since a player may have changed alliance
            // between the two exports. Someone with 100 in X and later 120 in Y adds 100 to X's
            // old rating and 120 to Y's new one; as now, both go to Y. Players without an alliance
            // gather under the empty name.
            if (a != first.end()) {
                auto &g = allianceGrowth[attributed(n, a->second.alliance)];
                g[0] += ro;
                g[2] += co;
            }
            if (b != last.end()) {
                auto &g = allianceGrowth[attributed(n, b->second.alliance)];
                g[1] += rn;
                g[3] += cn;
            }
        }
        for (const GrowthRow &g : report.players)
            growthGot.append(u"%1 %2 %3 %4 %5 %6 %7"_s.arg(g.name).arg(g.ratingOld).arg(g.ratingNew).arg(g.cellsOld)
                                 .arg(g.cellsNew).arg(g.combatOld, 0, 'f', 2).arg(g.combatNew, 0, 'f', 2));
        growthGot.sort();
        growthExpected.sort();
        QCOMPARE(growthGot, growthExpected);
        QStringList allianceExpected, allianceGot;
        for (const auto &[n, g] : allianceGrowth)
            allianceExpected.append(u"%1 %2 %3 %4 %5"_s.arg(n).arg(g[0]).arg(g[1]).arg(g[2]).arg(g[3]));
        for (const GrowthRow &g : report.alliances)
            allianceGot.append(u"%1 %2 %3 %4 %5"_s.arg(g.name).arg(g.ratingOld).arg(g.ratingNew).arg(g.cellsOld).arg(g.cellsNew));
        // Compared without sorting, so the report's alliances must come in order of name; the
        // players above may come in whatever order.
        QCOMPARE(allianceGot, allianceExpected);

        // Dominance: cells per land and alliance on every day, from the replayed owners.
        {
            // A fresh replay is needed, as the first one already stands at the last day and cannot
            // go back.
            Replay again(t);
            std::vector<std::map<std::pair<int, QString>, qint64>> perDay;
            for (int d = 0; d <= to; ++d) {
                if (d > 0)
                    again.Day(t, d);
                if (d < from)
                    continue;
                auto &counts = perDay.emplace_back();
                // at would throw for an owner without an alliance entry, but Replay writes both
                // together, with an empty name for players outside an alliance.
                for (const auto &[address, player] : again.owner)
                    ++counts[{landOf(address), attributed(player, again.alliance.at(player))}];
            }
            // Lines for the k-th day of the range. Occupied is the sum over the land's holders,
            // the empty alliance included: with 30 cells for X, 10 for Y and 5 without an
            // alliance, the three lines all say 45.
            auto rows = [&](int k) {
                std::map<int, qint64> occupied;
                for (const auto &[key, n] : perDay[size_t(k)])
                    occupied[key.first] += n;
                QStringList out;
                for (const auto &[key, n] : perDay[size_t(k)])
                    out.append(u"%1 %2 %3 %4 %5"_s.arg(t.date(from + k)).arg(key.first).arg(key.second).arg(n).arg(occupied[key.first]));
                return out;
            };
            QStringList lastExpected = rows(to - from), lastGot;
            for (const DominanceRow &r : report.dominance)
                lastGot.append(u"%1 %2 %3 %4 %5"_s.arg(iso(r.time)).arg(r.land).arg(r.holder).arg(r.cells).arg(r.occupied));
            lastExpected.sort();
            lastGot.sort();
            QCOMPARE(lastGot, lastExpected);
            // The curve follows the last day's top holders of each land (ten unless asked).
            std::map<int, std::vector<std::pair<qint64, QString>>> ranking;
            // The count is negated so that a plain ascending sort puts the largest holder first
            // and settles ties by name: {-30, X} comes before {-30, Y}.
            for (const auto &[key, n] : perDay.back())
                ranking[key.first].push_back({-n, key.second});
            std::set<std::pair<int, QString>> top;
            for (auto &[land, list] : ranking) {
                std::sort(list.begin(), list.end());
                for (size_t i = 0; i < list.size() && i < size_t(curveTop); ++i)
                    top.insert({land, list[i].second});
            }
            QStringList curveExpected, curveGot;
            // The top is chosen once, from the last day, and then followed back. A chosen holder
            // with no cells on some day has no line for it, and a holder who was large earlier but
            // fell out of the top is missing throughout.
            for (int k = 0; k <= to - from; ++k)
                for (const QString &row : rows(k)) {
                    const QStringList f = row.split(u' ');
                    // The holder is whatever lies between the first two and the last two fields,
                    // so names with spaces survive: "date 1 A B 30 45" gives "A B". An empty name
                    // gives an empty field and works the same way.
                    if (top.count({f[1].toInt(), row.section(u' ', 2, -3)}))
                        curveExpected.append(row);
                }
            for (const DominanceRow &r : report.dominanceCurve)
                curveGot.append(u"%1 %2 %3 %4 %5"_s.arg(iso(r.time)).arg(r.land).arg(r.holder).arg(r.cells).arg(r.occupied));
            curveExpected.sort();
            curveGot.sort();
            QCOMPARE(curveGot, curveExpected);
        }
    }

private slots:
    // Qt Test runs this before the other tests and skips them if it fails, so none of them works
    // without a folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Several worlds, one of them added in a shuffled order, over the whole
    // range and a part of it, at the time and as now.
    void answersMatchTheLog_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("shuffled");
        QTest::newRow("seed 1") << 1u << false;
        QTest::newRow("seed 2, added out of order") << 2u << true;
        QTest::newRow("seed 7") << 7u << false;
    }
    void answersMatchTheLog()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, shuffled);
        Truth t;
        HistoryStore store;
        QVERIFY(makeWorld(t, seed, 2000, 20, shuffled, store));
        // Coalitions: two alliances of the first day in one group, one player
        // of another alliance in a group of his own.
        const auto day0 = readExport(t.file(0));
        GroupMemberLists groups;
        QStringList alliances;
        // day0 is ordered by player name, so the alliances are listed as they first turn up in
        // that order and the choice is the same on each run.
        for (const auto &[name, p] : day0)
            if (!p.alliance.isEmpty() && !alliances.contains(p.alliance))
                alliances.append(p.alliance);
        // The first event's two sides are put into groups 0 and 1, so that the group pairs have
        // captures to count. The mercenary gets a group by name, which must win over that of his
        // alliance.
        groups[0] = AllianceToken(alliances[0]) + AllianceToken(alliances[1]) + AllianceToken(t.cells.front().newAlliance);
        groups[1] = AllianceToken(t.cells.front().oldAlliance);
        groups[2] = UserToken(t.mercenary);
        // The full range has groups; the shorter one goes without them and checks that events
        // before day 6 and after day 13 stay out.
        for (const bool asNow : {false, true}) {
            checkWorld(store, t, 0, 19, asNow, &groups);
            checkWorld(store, t, 6, 13, asNow, nullptr);
        }
    }

    // The mercenary took cells for two alliances: at the time they count for
    // each, as now all for the second.
    void switchingAllianceMidWar()
    {
        Truth t;
        HistoryStore store;
        QVERIFY(makeWorld(t, 11, 2000, 20, false, store));
        QVERIFY(!t.mercenary.isEmpty());
        std::set<QString> sides;
        for (const CellEvent &e : t.cells)
            if (e.newOwner == t.mercenary)
                sides.insert(e.newAlliance);
        // Makes sure the log really has him taking cells for two alliances. Otherwise the counts
        // below would prove nothing.
        QCOMPARE(int(sides.size()), 2);
        for (const bool asNow : {false, true}) {
            IntelOptions options = range(t, 0, 19);
            options.allianceAsNow = asNow;
            IntelReport report;
            QString error;
            QVERIFY2(ComputeIntel(store, options, IntelConquests, report, &error), qPrintable(error));
            std::set<QString> counted;
            for (const Conquest &c : report.conquests)
                if (c.newOwner == t.mercenary)
                    counted.insert(c.newAlliance);
            // The same captures are counted under two alliances at the time and under one as now.
            QCOMPARE(int(counted.size()), asNow ? 1 : 2);
        }
        checkWorld(store, t, 0, 19, true, nullptr);
    }

    // Growth of the top N players: the rows a sort of every player by rating
    // gained puts first and last, ties kept in order, each named; alliances whole.
    void growthTopNamesTheEnds()
    {
        Truth t;
        HistoryStore store;
        QVERIFY(makeWorld(t, 3, 2000, 8, true, store));
        const IntelOptions options = range(t, 0, 7);
        IntelReport all;
        QString error;
        QVERIFY2(ComputeIntel(store, options, IntelGrowth, all, &error), qPrintable(error));
        // A top whose cut falls between two players of equal gain: the history's order decides.
        std::vector<qint64> gains;
        for (const GrowthRow &g : all.players)
            gains.push_back(g.ratingNew - g.ratingOld);
        std::sort(gains.begin(), gains.end(), std::greater<>());
        int tied = 1;
        // Looks for the smallest cut with equal gains on both sides of it. For gains 50, 40, 40,
        // 10, 5, 1 it passes 1, since 50 differs from 40, and stops at 2. The cut must stay below
        // half the rows, because from there on the two ends cover the whole table and nothing is
        // cut.
        while (2 * size_t(tied) < gains.size() && gains[size_t(tied) - 1] != gains[size_t(tied)])
            ++tied;
        QVERIFY(2 * size_t(tied) < gains.size());
        for (const int top : {1, tied, 1000}) {
            checkGrowthTop(store, options, all, top);
            // A failed check inside checkGrowthTop returns from that method alone, so the loop has
            // to ask before it goes on.
            if (QTest::currentTestFailed())
                return;
        }
    }

private:
    // Expects `all` to be the answer to the same options without a top, as it serves as the
    // measure for the shortened one.
    void checkGrowthTop(HistoryStore &store, const IntelOptions &options, const IntelReport &all, int top)
    {
        IntelReport some;
        QString error;
        IntelOptions topOptions = options;
        topOptions.growthTop = top;
        QVERIFY2(ComputeIntel(store, topOptions, IntelGrowth, some, &error), qPrintable(error));
        auto rowText = [](const GrowthRow &g) {
            return u"%1 %2 %3 %4 %5 %6 %7"_s.arg(g.name).arg(g.ratingOld).arg(g.ratingNew).arg(g.cellsOld).arg(g.cellsNew)
                .arg(g.combatOld, 0, 'f', 2).arg(g.combatNew, 0, 'f', 2);
        };
        auto ranked = [&](const std::vector<GrowthRow> &rows) {
            std::vector<GrowthRow> sorted = rows;
            // A stable sort leaves players of equal gain in the order of the report. That order
            // decides who falls inside the cut, so an ordinary sort could expect the wrong player.
            std::stable_sort(sorted.begin(), sorted.end(), [](const GrowthRow &a, const GrowthRow &b) {
                return a.ratingNew - a.ratingOld > b.ratingNew - b.ratingOld;
            });
            QStringList out;
            for (const GrowthRow &g : sorted)
                out.append(rowText(g));
            return out;
        };
        const QStringList everyone = ranked(all.players);
        const qsizetype keep = std::min<qsizetype>(top, everyone.size());
        // When the two ends meet or overlap the whole table is expected, so no player appears
        // twice. Of 10 rows, a top of 3 gives the first 3 and the last 3, and a top of 5 or more
        // gives the 10 once.
        const QStringList expected = 2 * keep >= everyone.size() ? everyone
                                                                 : everyone.mid(0, keep) + everyone.mid(everyone.size() - keep);
        QCOMPARE(ranked(some.players), expected);
        QVERIFY(std::all_of(some.players.begin(), some.players.end(), [](const GrowthRow &g) { return !g.name.isEmpty(); }));
        QStringList allianceRows, allianceTop;
        for (const GrowthRow &g : all.alliances)
            allianceRows.append(rowText(g));
        for (const GrowthRow &g : some.alliances)
            allianceTop.append(rowText(g));
        // The top applies to players alone; the alliance rows must be the same and in the same
        // order as without it.
        QCOMPARE(allianceTop, allianceRows);
    }

private slots:

    // The curve's top cut between two holders of equal cells on the last
    // day: the name decides, on every day of the curve.
    void dominanceCurveCutAtATie()
    {
        Truth t;
        HistoryStore store;
        QVERIFY(makeWorld(t, 13, 2000, 20, false, store));
        IntelReport report;
        QString error;
        IntelOptions options = range(t, 0, 19);
        options.curveTop = 1000;
        QVERIFY2(ComputeIntel(store, options, IntelDominance, report, &error), qPrintable(error));
        // The place in its land of the first holder tied with the next one.
        int cut = 0;
        // Walks the rows as the report gives them, relying on a land's rows standing together with
        // equal counts side by side. place counts from 0 and starts again with each land. For
        // cells 30, 20, 20 the tie is found at place 1, so the cut is 2 and falls between the two
        // holders of 20.
        for (size_t i = 0, place = 0; i + 1 < report.dominance.size() && cut == 0; ++i) {
            const DominanceRow &a = report.dominance[i], &b = report.dominance[i + 1];
            place = i > 0 && report.dominance[i - 1].land == a.land ? place + 1 : 0;
            if (a.land == b.land && a.cells == b.cells)
                cut = int(place) + 1;
        }
        // Without a tie the cut would be 0 and the test would miss its point, so it fails instead.
        QVERIFY2(cut > 0, "no tie among the last day's holders");
        for (const bool asNow : {false, true})
            checkWorld(store, t, 0, 19, asNow, nullptr, cut);
        // Follows the leader of each land alone, over a range that starts and ends inside the
        // recorded days.
        checkWorld(store, t, 3, 17, false, nullptr, 1);
    }

    // A date in the file's name comes first; the file's time otherwise.
    void mapDateOfFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("date"); // empty: none in the name
        QTest::newRow("iso") << u"map-2026-12-15.csv"_s << u"2026-12-15T00:00:00"_s;
        QTest::newRow("dotted") << u"ru1 15.12.2026.csv"_s << u"2026-12-15T00:00:00"_s;
        QTest::newRow("compact") << u"world_20261215.csv"_s << u"2026-12-15T00:00:00"_s;
        QTest::newRow("last one counts") << u"2026-01-02 copy of 2026-12-15.csv"_s << u"2026-12-15T00:00:00"_s;
        // Month 13 makes no date, so the file's time is expected instead.
        QTest::newRow("not a day") << u"map-2026-13-40.csv"_s << QString();
        // The digits 20261215 are in there, but inside a longer run of digits, which must not be
        // read as a date.
        QTest::newRow("a longer number") << u"map-1202612151.csv"_s << QString();
        QTest::newRow("none") << u"map.csv"_s << QString();
    }
    void mapDateOfFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, date);
        const QString path = m_dir.filePath(name);
        // The content plays no part in the date; the file has to exist so that it can carry a
        // time.
        writeFile(path, "1;A;1;1.1.1;[X];1;5;1\n");
        const QDateTime modified(QDate(2025, 3, 4), QTime(5, 6, 7));
        QFile file(path);
        // Qt sets a file's time through an open file, hence the open before it and the close after
        // it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(iso(MapDateOfFile(path)), date.isEmpty() ? u"2025-03-04T05:06:07"_s : date);
    }

    // The commands as a user runs them: a world added out of order, each
    // question in its formats, a day exported and imported again.
    void commandLine()
    {
        // Built without makeWorld, because here the days must be recorded by the command itself
        // and not through the store.
        Truth t;
        t.options.players = 400;
        t.options.days = 6;
        t.options.seed = 21;
        t.folder = m_dir.filePath(u"cliworld"_s);
        QString error;
        QVERIFY2(SimulateWorld(t.options, t.folder, &error), qPrintable(error));
        t.Read();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the commands at a database in the test's folder, so that the runs below share
        // what the first ones record.
        env.insert(u"KESTRIX_HISTORY"_s, m_dir.filePath(u"cli.sqlite"_s));
        auto cli = [&](const QStringList &args) { return run(QStringLiteral(KESTRIX_CLI), args, env); };
        // Adds the newest day first, so every later snapshot goes in before those already there.
        for (int d = t.options.days - 1; d >= 0; --d) {
            const Result r = cli({u"history"_s, u"add"_s, t.file(d), u"--world"_s, u"w"_s});
            QVERIFY2(r.status == 0 && r.out.contains(t.date(d)), qPrintable(r.out + r.err));
        }
        const QString from = t.date(0).left(10), to = t.date(5).left(10);
        const QStringList range{u"--world"_s, u"w"_s, u"--from"_s, from, u"--to"_s, to};

        // Every event, as the log has it.
        Result r = cli(QStringList{u"history"_s, u"conquests"_s} + range);
        QCOMPARE(r.status, 0);
        QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.takeFirst(), u"date\taddress\tkind\told_owner\told_alliance\tnew_owner\tnew_alliance"_s);
        QStringList expected;
        // Takes the whole log without checkWorld's test of the day, which fits as long as the log
        // has no event on day 0. Alliances are those at the time, as the command is not asked for
        // anything else.
        for (const CellEvent &e : t.cells)
            expected.append(QStringList{t.date(e.day), e.address, kindOf(e.oldOwner, e.oldAlliance, e.newOwner, e.newAlliance),
                                        e.oldOwner, e.oldAlliance, e.newOwner, e.newAlliance}.join(u'\t'));
        expected.sort();
        lines.sort();
        QCOMPARE(lines, expected);

        // Totals per alliance as CSV: the columns add up to the log's events.
        const QString csvFile = m_dir.filePath(u"totals.csv"_s);
        r = cli(QStringList{u"history"_s, u"conquests"_s, u"--by"_s, u"alliances"_s, u"--format"_s, u"csv"_s, u"-o"_s, csvFile} + range);
        QCOMPARE(r.status, 0);
        lines = QString::fromUtf8(readFile(csvFile)).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.takeFirst(), u"alliance,taken,lost,net,inner,settled,abandoned"_s);
        qint64 sums[6] = {};
        for (const QString &line : lines) {
            const QStringList f = line.split(u',');
            // Counts the columns from the end, so a comma inside an alliance's name would not
            // shift the numbers.
            for (int c = 0; c < 6; ++c)
                sums[c] += f[f.size() - 6 + c].toLongLong();
        }
        qint64 kinds[4] = {};
        // The position in this list is the index into kinds: taken 0, inner 1, settled 2,
        // abandoned 3.
        for (const QString &e : expected)
            ++kinds[QStringList{u"taken"_s, u"inner"_s, u"settled"_s, u"abandoned"_s}.indexOf(e.section(u'\t', 2, 2))];
        // Taken and lost both add up to the number of taken events, since each is one alliance's
        // gain and another's loss. sums[2] is the net column and is not compared.
        QCOMPARE(sums[0], kinds[0]);
        QCOMPARE(sums[1], kinds[0]);
        QCOMPARE(sums[3], kinds[1]);
        QCOMPARE(sums[4], kinds[2]);
        QCOMPARE(sums[5], kinds[3]);

        // The other questions: their keys, and a forum post and a page.
        r = cli(QStringList{u"history"_s, u"inactive"_s, u"--days"_s, u"2"_s} + range);
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.startsWith(u"name\talliance\trating\tcombat\tcells\taddresses\tlast_change\tdays\n"_s));
        QVERIFY2(r.out.count(u'\n') > 1, qPrintable(r.out));
        r = cli(QStringList{u"history"_s, u"growth"_s, u"--by"_s, u"players"_s} + range);
        QCOMPARE(r.status, 0);
        const auto first = readExport(t.file(0)), last = readExport(t.file(5));
        const QString someone = last.begin()->first;
        const qint64 before = first.count(someone) ? first.at(someone).rating : 0;
        // The leading newline ties the match to the start of a row, so a longer name with the same
        // ending cannot match. The fourth value is the gain.
        QVERIFY2(r.out.contains(u"\n%1\t%2\t%3\t%4\t"_s.arg(someone).arg(before).arg(last.begin()->second.rating)
                                    .arg(last.begin()->second.rating - before)),
                 qPrintable(someone));
        // --top 3: the first and last three rows of the whole table.
        QStringList growthLines = r.out.split(u'\n', Qt::SkipEmptyParts);
        r = cli(QStringList{u"history"_s, u"growth"_s, u"--top"_s, u"3"_s} + range);
        QCOMPARE(r.status, 0);
        // The first line is the header, so mid(0, 4) is the header and three rows; the last three
        // rows follow.
        QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts), growthLines.mid(0, 4) + growthLines.mid(growthLines.size() - 3));
        r = cli(QStringList{u"history"_s, u"dominance"_s, u"--format"_s, u"bbcode"_s} + range);
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.startsWith(u"[b]dominance "_s));
        QVERIFY(r.out.contains(u"[table]\n[tr][th]date[/th][th]land[/th][th]alliance[/th][th]cells[/th]"_s));
        r = cli(QStringList{u"history"_s, u"dominance"_s, u"--format"_s, u"html"_s, u"--curve"_s} + range);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out.count(u"<tr><td>"_s % t.date(0)), 40); // ten holders on each of four lands
        QVERIFY(r.out.contains(u"<tr><td>"_s % t.date(5)));

        // A recorded day back as an export, by date and by snapshot number.
        const QString day = m_dir.filePath(u"day.csv"_s);
        r = cli({u"history"_s, u"export"_s, t.date(3).left(10), u"--world"_s, u"w"_s, u"-o"_s, day});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        // Compares the maps after import and not the files' bytes, since the two may list the
        // players in a different order. Cells are compared slot by slot, so their order within a
        // player does count.
        auto players = [](const QString &path) {
            CQVMap map;
            map.ImportCsvFile(path);
            QStringList out;
            for (size_t i = 0; i < map.m_vecUsers.size(); ++i) {
                const CQVUser &u = map.m_vecUsers[i];
                QStringList cells;
                for (int c = 0; c < kCellsPerUser; ++c)
                    cells.append(u.Cell(c));
                out.append(QStringList{u.Name(), u.Alliance(), QString::number(u.Rating()),
                                       QString::number(u.CombatRating(), 'f', 4), cells.join(u' ')}.join(u'|'));
            }
            out.sort(); // the history keeps players by name, not in the file's order
            return out;
        };
        QCOMPARE(players(day), players(t.file(3)));
        const QString list = cli({u"history"_s, u"list"_s}).out;
        // The snapshot's number is the fifth column of the list. At this point the database holds
        // one world, so the date finds a single row.
        const QString snapshot = list.split(u'\n').filter(t.date(2)).value(0).section(u'\t', 4, 4);
        r = cli({u"history"_s, u"export"_s, snapshot, u"-o"_s, day});
        QCOMPARE(r.status, 0);
        QCOMPARE(players(day), players(t.file(2)));

        // diff takes recorded maps in place of files.
        const Result files = cli({u"diff"_s, t.file(2), t.file(3)});
        // The diff of the two files is the measure for those that name recorded maps by date or by
        // number, or mix one with a file.
        QCOMPARE(files.status, 0);
        r = cli({u"diff"_s, u"@"_s + t.date(2).left(10), u"@"_s + t.date(3).left(10)});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(r.out, files.out);
        r = cli({u"diff"_s, u"@"_s + snapshot, t.file(3)});
        QCOMPARE(r.out, files.out);
        r = cli({u"diff"_s, u"@2030-01-01"_s, t.file(3)});
        QVERIFY2(r.status == 1 && r.err.contains(u"no snapshot at 2030-01-01"_s), qPrintable(r.err));

        // --date forces a map's date.
        r = cli({u"history"_s, u"add"_s, t.file(1), u"--world"_s, u"other"_s, u"--date"_s, u"2027-01-02"_s});
        QVERIFY2(r.out.contains(u"2027-01-02T00:00:00"_s), qPrintable(r.out + r.err));

        // Mistakes are told, exit status 2 or 1.
        const QList<std::pair<QStringList, int>> mistakes{
            {{u"history"_s, u"conquests"_s, u"--by"_s, u"bogus"_s}, 2},
            {{u"history"_s, u"conquests"_s, u"--by"_s, u"groups"_s, u"--world"_s, u"w"_s}, 2}, // no --doc
            {{u"history"_s, u"growth"_s, u"--from"_s, u"yesterday"_s, u"--world"_s, u"w"_s}, 2},
            {{u"history"_s, u"inactive"_s, u"--curve"_s}, 2},
            {{u"history"_s, u"export"_s, u"2026-12-03"_s}, 2},
            {{u"history"_s, u"export"_s, u"2030-01-01"_s, u"--world"_s, u"w"_s, u"-o"_s, day}, 1},
            {{u"history"_s, u"conquests"_s, u"--world"_s, u"nowhere"_s}, 1},
            {{u"history"_s, u"add"_s, t.file(1), u"--date"_s, u"soon"_s}, 2},
        };
        for (const auto &[args, status] : mistakes) {
            r = cli(args);
            QVERIFY2(r.status == status && r.err.startsWith(u"kestrix-cli history: "_s),
                     qPrintable(args.join(u' ') + u" -> "_s + QString::number(r.status) + r.err));
        }
    }

    // A range with one snapshot, an unknown world: a message, no answer.
    void refusedRanges()
    {
        Truth t;
        HistoryStore store;
        QVERIFY(makeWorld(t, 5, 300, 3, false, store));
        IntelReport report;
        QString error;
        // Day 1 to day 1 holds a single snapshot, and without a second one there is nothing to
        // compare it with.
        IntelOptions options = range(t, 1, 1);
        QVERIFY(!ComputeIntel(store, options, IntelConquests, report, &error));
        QVERIFY2(error.contains(u"needs two"_s), qPrintable(error));
        // The range is still too short, yet the message has to name the unknown world.
        options.world = u"nowhere"_s;
        QVERIFY(!ComputeIntel(store, options, IntelConquests, report, &error));
        QVERIFY2(error.contains(u"nowhere"_s), qPrintable(error));
    }
};

// Supplies main with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestHistoryIntel)
#include "test_history_intel.moc"
