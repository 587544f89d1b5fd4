/*
 * Simulates a world day by day and writes one CSV export a day plus a log of what happened.
 * SimulateWorld drives a World: Start parses a generated map into players, alliances and slot
 * tables, Day applies one day's events, Csv prints the current state and Truth finishes the log.
 * Players, alliances and slots refer to each other by index, so entries are not erased from those
 * tables. Changes of cell ownership after Start go through moveCell, which keeps the player's
 * cells, the slot tables and the log in step. Random draws come from one generator, so their order
 * is part of the result.
 */
#include "tools/worldsim.h"

#include "model/ansi.h"
#include "tools/mapgen.h"
#include "tools/random.h"

#include <QDir>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The most cells a player may hold: Start drops extra ones, and whoever gains a cell is checked
// against it first.
constexpr int kMaxCells = 4;

// Land counts from 1 but slot from 0, so tables are indexed with land - 1 and slot. Cell 2.10.4 is
// land 2, slot (10 - 1) * 6 + 4 - 1 = 57.
struct SimCell
{
    int land = 0; // 1..4
    qint32 slot = 0; // (complex - 1) * 6 + cell - 1
    QByteArray info;
};

// Name and level are bytes in the export's encoding, and are converted only for the log. A player
// who left stays in the vector with gone set, because other tables hold his index.
struct SimPlayer
{
    QByteArray name;
    int alliance = -1;
    qint64 rating = 0;
    qint64 combat = 0; // hundredths
    QByteArray level;
    std::vector<SimCell> cells;
    // Both ends are inclusive. With -1 in both, Inactive() is false for day 0 and later, so no
    // separate flag is needed.
    int inactiveFrom = -1, inactiveTo = -1;
    int busyDay = -1; // the day he changed alliance or joined: nothing else then
    bool gone = false;
    bool Inactive(int day) const { return day >= inactiveFrom && day <= inactiveTo; }
};

// Attacker and defender are alliance indexes, and until is the last day of fighting, itself
// included.
struct War
{
    int attacker, defender, until;
};

// Reverses the slot formula: slot 57 on land 2 gives 57 / 6 + 1 = 10 and 57 % 6 + 1 = 4, so
// 2.10.4.
QByteArray address(const SimCell &c)
{
    return QByteArray::number(c.land) + '.' + QByteArray::number(c.slot / 6 + 1) + '.' + QByteArray::number(c.slot % 6 + 1);
}

class World
{
public:
    // The options are kept by reference and must outlive the World. The seed is altered so that
    // the simulation does not start from the same seed as the map generator.
    World(const WorldSimOptions &options) : m_options(options), m_rnd(options.seed ^ 0x5EEDu) {}

    // Must run once before Day, Csv or Truth. It builds day 0, with unique names and one owner per
    // cell.
    void Start()
    {
        const QByteArray csv = GenerateMapCsv(m_options.players, m_options.seed);
        // Sizes each land's table: 2000 players give 187 * 2 + 65 = 439 complexes, or 2634 slots.
        // Parsed slots index the table directly, so it has to reach the highest complex the
        // generator writes.
        const int complexes = std::max(8, int(qint64(m_options.players) * 9 / 4 / 4 / 6 * 2) + 1 + 64);
        for (auto &land : m_owner)
            land.assign(size_t(complexes) * 6, -1);
        // The extra twentieth leaves room for players who join later.
        m_players.reserve(size_t(m_options.players) + size_t(m_options.players) / 20);
        QHash<QByteArray, int> allianceIds;
        qsizetype at = 0;
        while (at < csv.size()) {
            // A last line without a line end is still read, up to the end of the data.
            qsizetype eol = csv.indexOf('\n', at);
            if (eol < 0)
                eol = csv.size();
            const QList<QByteArray> f = csv.mid(at, eol - at).split(';');
            at = eol + 1;
            if (f.size() < 8)
                continue;
            SimPlayer p;
            p.name = f[1];
            // A repeated name gets the player's index as a suffix: a second Abc at index 57
            // becomes Abc_57. The log identifies players by name, so names must differ.
            if (m_names.contains(p.name))
                p.name += '_' + QByteArray::number(qint64(m_players.size()));
            m_names.insert(p.name);
            if (!f[4].isEmpty()) {
                // Alliances are numbered in the order they first appear, and that number indexes
                // m_alliances and m_members from then on.
                auto it = allianceIds.find(f[4]);
                if (it == allianceIds.end()) {
                    it = allianceIds.insert(f[4], int(m_alliances.size()));
                    m_alliances.push_back(f[4]);
                }
                p.alliance = *it;
            }
            p.level = f[5];
            p.rating = f[6].toLongLong();
            const QList<QByteArray> combat = f[7].split('.');
            // Hundredths are kept as an integer, so no floating point is involved. 12.5 gives 1200
            // plus "50", so 1250; further decimals are cut off, as 12.345 gives 1234.
            p.combat = combat[0].toLongLong() * 100;
            if (combat.size() > 1)
                p.combat += (combat[1] + "00").left(2).toLongLong();
            const QList<QByteArray> infos = f[2].split(',');
            const QList<QByteArray> cells = f[3].split(',');
            const int index = int(m_players.size());
            for (qsizetype c = 0; c < cells.size() && c < kMaxCells; ++c) {
                const QList<QByteArray> parts = cells[c].split('.');
                SimCell cell;
                cell.land = parts[0].toInt();
                cell.slot = (parts[1].toInt() - 1) * 6 + parts[2].toInt() - 1;
                cell.info = c < infos.size() ? infos[c] : "1"_ba;
                // The generator lets a few players name a cell of another: here a cell has one owner.
                auto &land = m_owner[size_t(cell.land - 1)];
                // Walks on to the next unowned slot, wrapping at the end of the land: if slot 11
                // (complex 2, cell 6) is taken, slot 12 (complex 3, cell 1) is tried. The walk
                // relies on the land having a free slot.
                while (land[size_t(cell.slot)] >= 0)
                    cell.slot = (cell.slot + 1) % qint32(land.size());
                land[size_t(cell.slot)] = index;
                p.cells.push_back(cell);
            }
            m_players.push_back(std::move(p));
        }
        // Has the shape of m_owner, since both are read with the same land and slot. The -1
        // matches no day, so every cell may change on the first simulated day.
        m_touched.resize(4);
        for (size_t l = 0; l < 4; ++l)
            m_touched[l].assign(m_owner[l].size(), -1);
        m_truth += "# world simulator: players " + QByteArray::number(m_options.players) + ", days "
                   + QByteArray::number(m_options.days) + ", seed " + QByteArray::number(m_options.seed) + '\n';
    }

    // Call it with rising days from 1. The member lists come first because the steps after them
    // draw from these lists. Inactivity is settled before anyone acts, and growth comes last, so a
    // player who goes inactive today already keeps yesterday's rating.
    void Day(int day)
    {
        m_day = day;
        rebuildMembers();
        goInactive();
        switchAlliances();
        leave();
        fight();
        moveInside();
        settleAndAbandon();
        join();
        grow();
    }

    // Writes the columns in the order Start reads them. Row numbers are counted afresh, so a
    // player's number shifts when someone before him has left; the name is what identifies him.
    QByteArray Csv() const
    {
        QByteArray out;
        out.reserve(qsizetype(m_players.size()) * 80);
        qint64 number = 0;
        for (const SimPlayer &p : m_players) {
            if (p.gone)
                continue;
            out += QByteArray::number(++number);
            out += ';';
            out += p.name;
            out += ';';
            for (size_t c = 0; c < p.cells.size(); ++c) {
                if (c)
                    out += ',';
                out += p.cells[c].info;
            }
            out += ';';
            for (size_t c = 0; c < p.cells.size(); ++c) {
                if (c)
                    out += ',';
                out += address(p.cells[c]);
            }
            out += ';';
            if (p.alliance >= 0)
                out += m_alliances[size_t(p.alliance)];
            out += ';';
            out += p.level;
            out += ';';
            out += QByteArray::number(p.rating);
            out += ';';
            out += QByteArray::number(p.combat / 100);
            out += '.';
            // Both decimals are written, with a leading zero where needed: 1205 hundredths becomes
            // 12.05.
            out += char('0' + p.combat % 100 / 10);
            out += char('0' + p.combat % 10);
            out += '\n';
        }
        return out;
    }

    // Call it once, after the last day: it appends the inactive spans to the log itself, and a
    // second call would repeat them. A span reaching past the simulation is cut to the last day.
    QByteArray Truth()
    {
        // Spans still open run to the last day.
        for (const SimPlayer &p : m_players)
            if (p.inactiveFrom >= 0 && p.inactiveFrom <= m_options.days - 1)
                line({"inactive"_ba, utf8(p.name), date(p.inactiveFrom), date(std::min(p.inactiveTo, m_options.days - 1))});
        return m_truth;
    }

private:
    QByteArray date(int day) const { return m_options.first.addDays(day).toString(Qt::ISODate).toLatin1(); }
    static QByteArray utf8(const QByteArray &ansi) { return FromAnsi(ansi).toUtf8(); }
    QByteArray allianceText(int a) const { return a >= 0 ? utf8(m_alliances[size_t(a)]) : QByteArray(); }

    // Empty fields still get their TAB, so the columns keep their places when a cell has no old or
    // new owner.
    void line(std::initializer_list<QByteArray> fields)
    {
        bool first = true;
        for (const QByteArray &f : fields) {
            if (!first)
                m_truth += '\t';
            m_truth += f;
            first = false;
        }
        m_truth += '\n';
    }

    // Takes a snapshot for the day. Inactive players stay in m_members, where they can lose cells,
    // but not in m_active, from which most acting players are drawn. Later steps do not update the
    // lists, so their users check the player's present state again.
    void rebuildMembers()
    {
        m_members.assign(m_alliances.size(), {});
        m_active.clear();
        for (size_t i = 0; i < m_players.size(); ++i) {
            const SimPlayer &p = m_players[i];
            if (p.gone)
                continue;
            if (p.alliance >= 0)
                m_members[size_t(p.alliance)].push_back(int(i));
            if (!p.Inactive(m_day))
                m_active.push_back(int(i));
        }
    }

    // An empty list gives -1 without drawing a number, so callers test for a negative index.
    int randomOf(const std::vector<int> &list) { return list.empty() ? -1 : list[m_rnd.below(quint32(list.size()))]; }
    // The share is in thousandths of the players ever created, those who left included: count(2)
    // is 4 for 2000 players.
    qint64 count(int percentTenths) const { return qint64(m_players.size()) * percentTenths / 1000; }
    // A player that may act today.
    bool free(int i) const
    {
        // Needed even for players from m_active, because that list is as old as the start of the
        // day and the player may have left, gone inactive or changed alliance since.
        const SimPlayer &p = m_players[size_t(i)];
        return !p.gone && !p.Inactive(m_day) && p.busyDay != m_day;
    }
    // The mark belongs to the slot and not to the owner, so a cell that changed hands today stays
    // blocked for its new owner too.
    bool cellFree(const SimCell &c) const { return m_touched[size_t(c.land - 1)][size_t(c.slot)] != m_day; }

    void goInactive()
    {
        // This counts attempts, not successes: an unsuitable pick is skipped and not drawn again.
        // The other steps work the same way.
        const qint64 n = std::max<qint64>(1, count(2));
        for (qint64 k = 0; k < n; ++k) {
            const int i = randomOf(m_active);
            if (i < 0 || !free(i) || i == m_mercenary || m_players[size_t(i)].inactiveFrom >= 0)
                continue; // one span a player keeps the truth simple
            SimPlayer &p = m_players[size_t(i)];
            p.inactiveFrom = m_day;
            // A quarter of the spans end on a day that is never simulated, so those players do not
            // return. The rest last 3 to 15 days, since both ends count.
            p.inactiveTo = m_rnd.chance(25) ? m_options.days : m_day + int(m_rnd.between(2, 14));
        }
    }

    // The log line comes before the assignment because it needs the old alliance. Setting busyDay
    // makes free() false for the rest of the day.
    void changeAlliance(int i, int to)
    {
        SimPlayer &p = m_players[size_t(i)];
        line({"alliance"_ba, date(m_day), utf8(p.name), allianceText(p.alliance), allianceText(to)});
        p.alliance = to;
        p.busyDay = m_day;
    }

    void switchAlliances()
    {
        // The mercenary changes sides half-way through his war.
        if (m_mercenary >= 0 && m_day == m_options.days / 2 && free(m_mercenary)) {
            // He keeps fighting m_mercenaryWar.defender after the change, so that alliance cannot
            // be his new one.
            int to = int(m_rnd.below(quint32(m_alliances.size())));
            if (to == m_mercenaryWar.defender || to == m_players[size_t(m_mercenary)].alliance)
                to = (to + 1) % int(m_alliances.size());
            // The step to the next alliance can itself land on the enemy: from alliance 3 with
            // enemy 4, drawing 3 leads to 4. He then stays where he is.
            if (to != m_mercenaryWar.defender)
                changeAlliance(m_mercenary, to);
        }
        const qint64 n = std::max<qint64>(1, count(1));
        for (qint64 k = 0; k < n; ++k) {
            const int i = randomOf(m_active);
            if (i < 0 || !free(i) || i == m_mercenary)
                continue;
            const int from = m_players[size_t(i)].alliance;
            int to = -1;
            // A player without an alliance goes on to join one. A member does so with 80% and
            // otherwise leaves for none, as to stays -1.
            if (from < 0 || m_rnd.chance(80)) {
                if (m_rnd.chance(5)) {
                    to = int(m_alliances.size());
                    // Both vectors must grow together, because fight() indexes m_members with any
                    // alliance number later the same day. The new list stays empty until
                    // tomorrow's rebuild.
                    m_alliances.push_back("[Новые " + QByteArray::number(to) + ']');
                    m_members.emplace_back();
                } else {
                    to = int(m_rnd.below(quint32(m_alliances.size())));
                }
            }
            // Drawing his own alliance again is no event: nothing is logged and he may still act
            // today.
            if (to != from)
                changeAlliance(i, to);
        }
    }

    // A negative from settles the cell left in m_settling and ignores cellIndex; a negative to
    // abandons the cell. Callers must have checked that the slot is untouched today and that the
    // receiver has room. Erasing shifts the giver's later cells, so an index into them is stale
    // afterwards.
    void moveCell(int from, size_t cellIndex, int to)
    {
        SimCell cell;
        QByteArray oldOwner, oldAlliance, newOwner, newAlliance;
        if (from >= 0) {
            SimPlayer &p = m_players[size_t(from)];
            cell = p.cells[cellIndex];
            p.cells.erase(p.cells.begin() + qsizetype(cellIndex));
            oldOwner = utf8(p.name);
            oldAlliance = allianceText(p.alliance);
        } else {
            cell = m_settling;
        }
        m_touched[size_t(cell.land - 1)][size_t(cell.slot)] = m_day;
        m_owner[size_t(cell.land - 1)][size_t(cell.slot)] = to;
        if (to >= 0) {
            SimPlayer &p = m_players[size_t(to)];
            p.cells.push_back(cell);
            newOwner = utf8(p.name);
            newAlliance = allianceText(p.alliance);
        }
        line({"cell"_ba, date(m_day), address(cell), oldOwner, oldAlliance, newOwner, newAlliance});
    }

    void leave()
    {
        const qint64 n = std::max<qint64>(1, count(1) / 2);
        for (qint64 k = 0; k < n; ++k) {
            const int i = randomOf(m_active);
            if (i < 0 || !free(i) || i == m_mercenary)
                continue;
            SimPlayer &p = m_players[size_t(i)];
            // Leaving changes all his cells at once, so a single one already changed today is
            // enough to skip him.
            if (std::any_of(p.cells.begin(), p.cells.end(), [&](const SimCell &c) { return !cellFree(c); }))
                continue;
            // Taking the last cell each time needs no shifting. He is marked gone only after his
            // cells and his departure are logged.
            while (!p.cells.empty())
                moveCell(i, p.cells.size() - 1, -1);
            line({"leave"_ba, date(m_day), utf8(p.name), allianceText(p.alliance)});
            p.gone = true;
        }
    }

    // A cell of `defender`'s members that may be taken today, as (player, cell index).
    std::pair<int, size_t> target(int defender)
    {
        // Up to six members are tried, and {-1, 0} means no cell was found. The first three tries
        // pass over an active player half the time, the last three do not. A victim needs two
        // cells so that one remains, and his alliance is compared again because he may have
        // switched today.
        const std::vector<int> &members = m_members[size_t(defender)];
        for (int attempt = 0; attempt < 6 && !members.empty(); ++attempt) {
            const int v = randomOf(members);
            const SimPlayer &p = m_players[size_t(v)];
            if (p.gone || p.busyDay == m_day || p.alliance != defender || p.cells.size() < 2)
                continue;
            // Inactive players are the easy prey.
            if (attempt < 3 && !p.Inactive(m_day) && m_rnd.chance(50))
                continue;
            const size_t c = m_rnd.below(quint32(p.cells.size()));
            if (cellFree(p.cells[c]))
                return {v, c};
        }
        return {-1, 0};
    }

    // Finds an active member with room for another cell, or -1 after six tries. The mercenary is
    // left out, as his captures are made separately in fight().
    int taker(int alliance)
    {
        const std::vector<int> &members = m_members[size_t(alliance)];
        for (int attempt = 0; attempt < 6 && !members.empty(); ++attempt) {
            const int a = randomOf(members);
            if (free(a) && m_players[size_t(a)].alliance == alliance && m_players[size_t(a)].cells.size() < kMaxCells
                && a != m_mercenary)
                return a;
        }
        return -1;
    }

    // A neighbour of an alliance: the alliance of a cell near one of its members' cells.
    int neighbour(int alliance)
    {
        const int member = randomOf(m_members[size_t(alliance)]);
        // Someone who left today is still in the member list but has no cells.
        if (member < 0 || m_players[size_t(member)].cells.empty())
            return -1;
        const SimPlayer &p = m_players[size_t(member)];
        const SimCell &home = p.cells[m_rnd.below(quint32(p.cells.size()))];
        const auto &land = m_owner[size_t(home.land - 1)];
        for (int attempt = 0; attempt < 40; ++attempt) {
            // Sixty slots are ten complexes either way on the same land. Positions outside the
            // land or without an owner use up an attempt.
            const qint64 slot = home.slot + m_rnd.between(-60, 60);
            if (slot < 0 || slot >= qint64(land.size()) || land[size_t(slot)] < 0)
                continue;
            const int other = m_players[size_t(land[size_t(slot)])].alliance;
            if (other >= 0 && other != alliance && m_members[size_t(other)].size() > 1)
                return other;
        }
        return -1;
    }

    void fight()
    {
        // A war begun on day 3 with a length of 4 has until = 7 and is removed on day 8.
        std::erase_if(m_wars, [&](const War &w) { return w.until < m_day; });
        // One war for every 30 alliances, at least one: 95 alliances make 3. The cap on attempts
        // ends the search when no suitable neighbours turn up.
        const size_t wanted = std::max<size_t>(1, m_alliances.size() / 30);
        for (int attempt = 0; m_wars.size() < wanted && attempt < 50; ++attempt) {
            const int a = int(m_rnd.below(quint32(m_alliances.size())));
            if (m_members[size_t(a)].size() < 3)
                continue;
            const int d = neighbour(a);
            if (d >= 0)
                m_wars.push_back({a, d, m_day + int(m_rnd.between(4, 20))});
        }
        // The war is copied, so his enemy is still known after the entry in m_wars expires. If no
        // member of the attacker qualifies, the choice is tried again the next day.
        if (m_mercenary < 0 && !m_wars.empty()) {
            // He fights the whole simulation: his war lasts as long.
            m_mercenaryWar = m_wars.front();
            m_mercenary = taker(m_mercenaryWar.attacker);
            if (m_mercenary >= 0)
                line({"mercenary"_ba, utf8(m_players[size_t(m_mercenary)].name), allianceText(m_mercenaryWar.defender)});
        }
        for (const War &w : m_wars) {
            const int takes = int(m_rnd.between(0, 3));
            for (int k = 0; k < takes; ++k) {
                // Victim and winner are both drawn before either is tested, so the number of draws
                // does not depend on whether a victim was found.
                const auto [victim, cell] = target(w.defender);
                const int winner = taker(w.attacker);
                if (victim >= 0 && winner >= 0)
                    moveCell(victim, cell, winner);
            }
        }
        // On the day he changes alliance free() is false and he sits out. The reference m survives
        // moveCell, which does not resize m_players.
        if (m_mercenary >= 0 && free(m_mercenary)) {
            SimPlayer &m = m_players[size_t(m_mercenary)];
            // The search starts at index 1, so his first cell is kept.
            if (m.cells.size() >= kMaxCells) {
                // He gives the cell up again to keep room for the next.
                for (size_t c = 1; c < m.cells.size(); ++c)
                    if (cellFree(m.cells[c])) {
                        // moveCell has just erased from the vector being walked, so the loop must
                        // stop here; one free place is enough.
                        moveCell(m_mercenary, c, -1);
                        break;
                    }
            }
            const auto [victim, cell] = target(m_mercenaryWar.defender);
            if (victim >= 0 && m.cells.size() < kMaxCells)
                moveCell(victim, cell, m_mercenary);
        }
    }

    void moveInside()
    {
        const qint64 n = std::max<qint64>(1, count(1) / 2);
        for (qint64 k = 0; k < n; ++k) {
            const int from = randomOf(m_active);
            if (from < 0 || !free(from) || m_players[size_t(from)].alliance < 0 || m_players[size_t(from)].cells.size() < 2)
                continue;
            // taker() may return the giver himself, which the check below excludes along with -1.
            const int to = taker(m_players[size_t(from)].alliance);
            const size_t c = m_rnd.below(quint32(m_players[size_t(from)].cells.size()));
            if (to >= 0 && to != from && cellFree(m_players[size_t(from)].cells[c]))
                moveCell(from, c, to);
        }
    }

    // Tries 16 random slots and leaves the find in m_settling, for moveCell to use before the next
    // search. A slot abandoned today is refused, since settling it would be its second change. On
    // failure m_settling keeps its old content.
    bool findFreeCell(int land)
    {
        auto &owners = m_owner[size_t(land - 1)];
        for (int attempt = 0; attempt < 16; ++attempt) {
            const qint32 slot = qint32(m_rnd.below(quint32(owners.size())));
            if (owners[size_t(slot)] < 0 && m_touched[size_t(land - 1)][size_t(slot)] != m_day) {
                m_settling.land = land;
                m_settling.slot = slot;
                m_settling.info = QByteArray::number(m_rnd.between(1, 20));
                return true;
            }
        }
        return false;
    }

    void settleAndAbandon()
    {
        const qint64 n = std::max<qint64>(1, count(2));
        for (qint64 k = 0; k < n; ++k) {
            const int i = randomOf(m_active);
            if (i < 0 || !free(i) || i == m_mercenary)
                continue;
            SimPlayer &p = m_players[size_t(i)];
            // Room is tested first, so a player with four cells causes no search.
            if (p.cells.size() < kMaxCells && findFreeCell(int(m_rnd.between(1, 4))))
                moveCell(-1, 0, i);
        }
        // Half as many attempts as for settling; with fewer than 1000 players n is 1 and n / 2 is
        // 0, so nothing is abandoned here.
        for (qint64 k = 0; k < n / 2; ++k) {
            const int i = randomOf(m_active);
            if (i < 0 || !free(i) || i == m_mercenary || m_players[size_t(i)].cells.size() < 2)
                continue;
            const size_t c = m_rnd.below(quint32(m_players[size_t(i)].cells.size()));
            if (cellFree(m_players[size_t(i)].cells[c]))
                moveCell(i, c, -1);
        }
    }

    void join()
    {
        static const char *const syllables[] = {"ka", "ro", "vin", "dar", "el", "mor", "tan", "li", "sa", "gor",
                                                "ne", "ax", "zu", "bel", "kor", "ra", "ven", "dra", "mi", "lo"};
        const qint64 n = std::max<qint64>(1, count(1) * 7 / 10);
        for (qint64 k = 0; k < n; ++k) {
            // The cell is found before the player is made, so nobody joins without one. It waits
            // in m_settling until moveCell below.
            if (!findFreeCell(int(m_rnd.between(1, 3))))
                continue;
            SimPlayer p;
            // Repeats until the name is unused. Names of players who left stay in m_names and are
            // not given out again.
            do {
                p.name.clear();
                for (int s = int(m_rnd.between(2, 3)); s > 0; --s)
                    p.name += syllables[m_rnd.below(20)];
                // Makes the first letter a capital: the syllables are lower-case ASCII, where the
                // distance is 32.
                p.name[0] = char(p.name[0] - 32);
                p.name += QByteArray::number(m_rnd.below(10000));
            } while (m_names.contains(p.name));
            m_names.insert(p.name);
            p.alliance = m_rnd.chance(50) ? int(m_rnd.below(quint32(m_alliances.size()))) : -1;
            p.level = "1";
            p.rating = m_rnd.between(100, 999);
            p.busyDay = m_day;
            const int index = int(m_players.size());
            m_players.push_back(std::move(p));
            // p was moved from, so the name is read from the stored player. The join is logged
            // before his first cell.
            line({"join"_ba, date(m_day), utf8(m_players.back().name), allianceText(m_players.back().alliance)});
            moveCell(-1, 0, index);
        }
    }

    // A rating of 3000 moves by 1 to 20. A quarter of the moves go down, unless that would bring
    // the rating below 1, and a rise past the upper limit is turned into a fall. The combat value,
    // in hundredths, stays or rises.
    void grow()
    {
        for (SimPlayer &p : m_players) {
            if (p.gone || p.Inactive(m_day))
                continue;
            // Never the same rating as yesterday: an active player is seen to be.
            qint64 delta = m_rnd.between(1, std::max<qint64>(1, p.rating / 150));
            if (m_rnd.chance(25) && p.rating - delta >= 1)
                delta = -delta;
            if (p.rating + delta > 2000000000)
                delta = -delta;
            p.rating += delta;
            p.combat += m_rnd.between(0, std::max<qint64>(1, p.rating / 2000));
        }
    }

    const WorldSimOptions &m_options;
    Random m_rnd;
    int m_day = 0;
    std::vector<SimPlayer> m_players;
    std::vector<QByteArray> m_alliances; // as in the export, "[name]"
    QSet<QByteArray> m_names;
    std::array<std::vector<qint32>, 4> m_owner; // player index per slot, -1 free
    std::vector<std::vector<qint32>> m_touched; // the day a slot last changed
    // Player indexes per alliance as of the start of the day; it must have an entry for each
    // alliance in m_alliances.
    std::vector<std::vector<int>> m_members;
    std::vector<int> m_active;
    std::vector<War> m_wars;
    int m_mercenary = -1;
    War m_mercenaryWar{-1, -1, 0};
    // Hands the slot from findFreeCell to moveCell.
    SimCell m_settling;
    QByteArray m_truth;
};

// The target is replaced only when commit() succeeds. On failure the reason goes to *error, which
// must not be null.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = u"%1: %2"_s.arg(path, file.errorString());
    return false;
}

} // namespace

// Day 0 bears the first date itself. ISO dates make the names sort in day order.
QString SimulatedMapName(const WorldSimOptions &options, int day)
{
    return u"map-%1.csv"_s.arg(options.first.addDays(day).toString(Qt::ISODate));
}

// Stops at the first file that cannot be written; earlier exports stay in the folder, but the log
// is not written then.
bool SimulateWorld(const WorldSimOptions &options, const QString &folder, QString *error)
{
    if (options.players <= 0 || options.days <= 0) {
        *error = u"a world needs players and days"_s;
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = u"cannot create the folder %1"_s.arg(folder);
        return false;
    }
    World world(options);
    world.Start();
    const QDir dir(folder);
    for (int day = 0; day < options.days; ++day) {
        // Day 0 is the start map as it stands, so events begin with day 1.
        if (day > 0)
            world.Day(day);
        if (!writeFile(dir.filePath(SimulatedMapName(options, day)), world.Csv(), error))
            return false;
    }
    // Written last, because the log is complete only after the final day.
    return writeFile(dir.filePath(u"truth.tsv"_s), world.Truth(), error);
}
