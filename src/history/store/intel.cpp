/*
 * Compares the snapshots of one world over a span of time and reports which cells changed hands,
 * who stood still, who grew and who holds the land. ComputeIntel settles the world and the span,
 * then runs one Engine over one IntelReader inside a single read transaction. The engine walks the
 * snapshots from oldest to newest, holding two neighbours at a time, and joins them by name id, so
 * the player lists must be in name order. Records carry dictionary ids; texts are fetched when
 * rows are made, and a text that fails to read turns the whole run into a failure at its end.
 */
#include "history/store/intel.h"

#include "history/store/historystore.h"
#include "history/store/storeparts.h"

#include <sqlite3.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using namespace HistoryParts;

using Players = std::vector<StoredPlayer>;
using SharedPlayers = std::shared_ptr<const Players>;

// Snapshots decoded straight from their pages; the latest few kept, since
// a snapshot is usually based on the one before it.
class IntelReader
{
public:
    explicit IntelReader(HistoryStore &store) : m_store(store) {}

    // Decodes a snapshot on top of its base, which is loaded first by the same method; `depth`
    // counts the bases followed so far. The result is shared and const, because the reader, the
    // engine and a decoding in progress may hold the same list.
    bool Load(qint64 id, SharedPlayers &out, QString *error, int depth = 0)
    {
        // This check runs at each depth, so when snapshot 12 is based on 11 and 11 was just
        // loaded, only the pages of 12 are read.
        for (const auto &[key, players] : m_recent)
            if (key == id) {
                out = players;
                return true;
            }
        auto damaged = [&] { return m_store.failWith(error, u"damaged: snapshot %1 does not read"_s.arg(id)); };
        // Also ends a chain of bases that leads back to itself: a snapshot enters m_recent only
        // when fully decoded, so nothing else would stop the recursion.
        if (depth > 64)
            return damaged();
        // Holds the base for as long as `cursor` refers to it, even if m_recent lets it go.
        SharedPlayers base;
        // A snapshot no longer held lends its buffer: no fresh pages for each.
        auto players = m_spare ? std::move(m_spare) : std::make_shared<Players>();
        // The spare still holds the records of its former snapshot, and the pages below are
        // gathered into this one list. Clearing keeps the capacity.
        players->clear();
        {
            Statement snap(m_store.m_db.Handle(), "SELECT base, players FROM snapshot WHERE id = ?1");
            snap.Bind(1, id);
            const int rc = snap.Step();
            // No row means that the id, perhaps named as a base, is not there, which counts as
            // damage; another code is a failure of SQLite itself.
            if (rc != SQLITE_ROW)
                return rc == SQLITE_DONE ? damaged() : m_store.fail(error);
            // The stored count only sizes the buffer. It is clamped so that a nonsensical number
            // cannot ask for absurd memory; the list still grows past it if need be.
            players->reserve(size_t(std::clamp<qint64>(snap.Int(1), 0, 5000000)));
            // A null base marks a snapshot that stands alone: `base` stays empty and the lookup
            // below works on `none`.
            if (!snap.IsNull(0) && !Load(snap.Int(0), base, error, depth + 1))
                return false;
        }
        // Static, so that it outlives the cursor; both branches of the choice below are const
        // lvalues, so no list is copied.
        static const Players none;
        SortedCursor cursor(base ? *base : none);
        const BaseLookup lookup = [&](qint64 name) { return cursor.Find(name); };
        // The order matters: pages are decoded into one list one after another, and the joins in
        // step() and growth() rely on names ascending through all of it.
        Statement s(m_store.m_db.Handle(), "SELECT data FROM page WHERE snapshot = ?1 ORDER BY first");
        s.Bind(1, id);
        QByteArray raw;
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW)
            if (!ExpandPage(s.Blob(0), raw) || !DecodePage(raw, *players, lookup))
                return damaged();
        // The loop ends on any code but a row; only SQLITE_DONE means that all pages were seen.
        if (rc != SQLITE_DONE)
            return m_store.fail(error);
        out = players;
        m_recent.push_back({id, out});
        // Loading 10, 11 and 12 leaves 11 and 12. The entry loaded first goes, however recently it
        // was asked for, since a hit does not move it.
        if (m_recent.size() > 2) {
            SharedPlayers old = std::move(m_recent.front().second);
            m_recent.erase(m_recent.begin());
            // Only a list that nobody else holds may be overwritten; the engine may still keep
            // this one as its first or last snapshot. Casting away const is allowed because the
            // list was created non-const.
            if (old.use_count() == 1)
                m_spare = std::const_pointer_cast<Players>(old);
        }
        return true;
    }

    // Starts the read transaction that the loads and text lookups share; it must be closed with
    // End(), also after a failed run.
    bool Begin(QString *error)
    {
        QString why;
        if (!m_store.m_db.BeginRead(&why))
            return m_store.failWith(error, why);
        return true;
    }
    void End()
    {
        // The statement may still stand on the row it found last, so it goes first and no read is
        // under way when the transaction ends.
        m_fetch.reset();
        m_store.m_db.Rollback();
    }

    // Every text at once, for a question that names every player; the
    // others read the few they name one by one.
    bool LoadAllTexts(QString *error)
    {
        // After this, Text() answers from the dictionary alone and sends no query per name.
        QString why;
        if (!m_store.m_texts.CatchUp(m_store.m_db, &why))
            return m_store.failWith(error, why);
        m_all = true;
        return true;
    }

    // The text of a dictionary id, empty for id 0. It has no error result: a failed lookup gives
    // an empty text and is kept in m_failure, which the caller must check before using the rows.
    QString Text(qint64 id)
    {
        QString text;
        if (id == 0 || m_store.m_texts.Text(id, text) || m_all)
            return text;
        if (const auto it = m_fetched.constFind(id); it != m_fetched.cend())
            return *it;
        // One statement for all: an alliance table of a big world is many lookups.
        if (!m_fetch)
            m_fetch = std::make_unique<Statement>(m_store.m_db.Handle(), "SELECT value FROM text WHERE id = ?1");
        // SQLite refuses to bind to a statement that stands on a row, so it is reset before each
        // use.
        m_fetch->Reset();
        m_fetch->Bind(1, id);
        const int rc = m_fetch->Step();
        if (rc == SQLITE_ROW)
            text = m_fetch->Text(0);
        else if (m_failure.isEmpty())
            m_failure = rc == SQLITE_DONE ? u"history %1: damaged: unknown name %2"_s.arg(m_store.Path()).arg(id)
                                          : m_store.m_db.LastMessage();
        // Failed lookups are remembered too, so a bad id is queried once however many rows name
        // it; m_failure keeps the first failure.
        m_fetched.insert(id, text);
        return text;
    }
    // Lets go of the snapshots kept for the next load.
    void Forget()
    {
        // Drops only the reader's own hold. The memory is freed once the engine has reset its
        // pointers as well.
        m_recent.clear();
        m_spare.reset();
    }

    // A text that would not read, or empty.
    const QString &Failure() const { return m_failure; }

private:
    HistoryStore &m_store;
    // Oldest load first, at most two between outside calls to Load().
    std::vector<std::pair<qint64, SharedPlayers>> m_recent;
    // The buffer of a dropped snapshot, or null while a Load() is using it; a nested Load() for
    // the base then makes its own.
    std::shared_ptr<Players> m_spare;
    QHash<qint64, QString> m_fetched;
    std::unique_ptr<Statement> m_fetch;
    // Set once the whole dictionary is loaded.
    bool m_all = false;
    QString m_failure;
};

namespace {

// An even cell packs its land into bits 4 to 6 and its complex from bit 7 up: 1584 is 12 * 128 + 3
// * 16, so land 3 in complex 12. An odd cell carries neither and gives 0 for both.
int landOf(qint64 cell) { return cell & 1 ? 0 : int((cell >> 4) & 7); }
qint64 complexOf(qint64 cell) { return cell & 1 ? 0 : cell >> 7; }

// A cell that a name lost or gained between two snapshots. Ordering by cell first lets conquests()
// pair the two sides; the name settles the order where a cell occurs twice.
struct Move
{
    qint64 cell, name, alliance;
    bool operator<(const Move &o) const { return cell < o.cell || (cell == o.cell && name < o.name); }
};

// The end of the run of records of one name that starts at `i`.
size_t nameEnd(const Players &p, size_t i)
{
    // Needs i < p.size(); only the entries after it are checked against the end.
    size_t e = i + 1;
    while (e < p.size() && p[e].name == p[i].name)
        ++e;
    return e;
}

// The first `n` (at most 4) of `cells`, sorted.
std::array<qint64, 4> sortedCells(const qint64 *cells, int n)
{
    // Unused places stay 0, so two results with equal `n` compare as whole arrays. Cells 30, 10,
    // 20 become 10, 20, 30, 0.
    std::array<qint64, 4> out{};
    for (int i = 0; i < n && i < 4; ++i) {
        int j = i;
        for (; j > 0 && out[size_t(j - 1)] > cells[i]; --j)
            out[size_t(j)] = out[size_t(j - 1)];
        out[size_t(j)] = cells[i];
    }
    return out;
}

// Decides whether a player stood still. The order of the cells does not matter, and combat and
// alliance are not compared, so a change in those alone does not count as activity.
bool sameRecord(const StoredPlayer &a, const StoredPlayer &b)
{
    return a.rating == b.rating && a.cellCount == b.cellCount
        && sortedCells(a.cells, a.cellCount) == sortedCells(b.cells, b.cellCount);
}

// Works out one report for one range. Its counts and rows pile up during Run(), so an object
// serves for a single run, and the reader, options and report it refers to must outlive it.
class Engine
{
public:
    Engine(IntelReader &reader, const IntelOptions &options, unsigned questions, IntelReport &out)
        : m_reader(reader), m_options(options), m_questions(questions), m_out(out)
    {
        // A brace in any group list means that groups may be given by player as well, and
        // groupOf() then needs each player's name.
        if (m_options.groups)
            for (const QString &list : *m_options.groups)
                m_userTokens = m_userTokens || list.contains(u'{');
    }

    // `range` must not be empty and must run from oldest to newest. When this returns false, the
    // report may already hold some rows.
    bool Run(const std::vector<SnapshotInfo> &range, QString *error)
    {
        for (const SnapshotInfo &s : range)
            m_out.times.push_back(s.time);
        // Growth without a top names each player, and user tokens need names throughout; reading
        // the dictionary once replaces a query per name.
        const bool namesAll = (m_questions & IntelGrowth) && m_options.growthTop <= 0;
        if ((namesAll || m_userTokens) && !m_reader.LoadAllTexts(error))
            return false;
        if (m_options.allianceAsNow && !m_reader.Load(range.back().id, m_now, error))
            return false;
        // Dominance keeps every day's cells only for the holders the last
        // day ranks high enough for the curve: the last day is counted first.
        SharedPlayers end = m_now;
        if ((m_questions & IntelDominance) && !end && !m_reader.Load(range.back().id, end, error))
            return false;
        // Must come before the first countLand(), which records only the cells of holders already
        // on the followed lists.
        if (m_questions & IntelDominance)
            followLeaders(*end);
        SharedPlayers prev, first;
        if (!m_reader.Load(range.front().id, prev, error))
            return false;
        if (m_questions & IntelGrowth)
            first = prev; // kept for the end
        // Everyone in the first snapshot starts with a change at step 0, so nobody can be idle for
        // longer than the range lasts.
        m_lastChange.assign(prev->size(), 0);
        if (m_questions & IntelDominance)
            countLand(*prev, false);
        // Growth alone compares the ends; the others read every snapshot.
        const bool steps = m_questions & (IntelConquests | IntelInactive);
        // With 30 snapshots, growth alone makes one pass, at k = 29; the other questions go
        // through k = 1 to 29. Visiting all of them keeps index k of the land counts in line with
        // m_out.times[k].
        const bool each = steps || (m_questions & IntelDominance);
        for (size_t k = each ? 1 : range.size() - 1; k < range.size(); ++k) {
            // Asked before each load, so a cancelled run stops between snapshots.
            if (m_options.stopped && m_options.stopped()) {
                *error = u"cancelled"_s;
                return false;
            }
            // The last snapshot may have been loaded already for dominance or for the present
            // alliances; otherwise `end` is null and it is loaded here.
            SharedPlayers cur = k + 1 == range.size() ? end : nullptr;
            if (!cur && !m_reader.Load(range[k].id, cur, error))
                return false;
            if (steps)
                step(*prev, *cur, int(k));
            if (m_questions & IntelDominance)
                countLand(*cur, k + 1 == range.size());
            // Letting go of the older snapshot allows the reader to reuse its buffer once a later
            // load pushes it out of m_recent.
            prev = cur;
        }
        // `prev` is now the last snapshot, and m_lastChange is indexed by its records.
        if (m_questions & IntelInactive)
            inactive(*prev);
        if (m_questions & IntelGrowth)
            growth(*first, *prev);
        // Dominance works from its counts alone: the snapshots (two maps
        // of a big world) go before its tables are made.
        prev.reset();
        first.reset();
        end.reset();
        m_now.reset();
        m_reader.Forget();
        if (m_questions & IntelDominance)
            dominance();
        // Text() could not report failures itself, so rows made so far may have empty names; the
        // run fails here instead of handing them over as complete.
        if (!m_reader.Failure().isEmpty()) {
            *error = m_reader.Failure();
            return false;
        }
        return true;
    }

private:
    // The alliance a record counts for.
    qint64 allianceOf(const StoredPlayer &p)
    {
        // With the present alliances asked for, old records count for the alliance the player has
        // on the last day. A player gone by then keeps the alliance of the record.
        if (m_now)
            if (const StoredPlayer *now = FindSorted(*m_now, p.name))
                return now->alliance;
        return p.alliance;
    }
    // The group of a record: a user token match wins over the alliance. The result indexes arrays
    // of kGroupCount + 1 entries, so it must lie within 0 to kGroupCount.
    int groupOf(qint64 name, qint64 alliance)
    {
        if (!m_options.groups)
            return 0;
        if (m_userTokens) {
            if (const int g = FindTokenGroup(*m_options.groups, UserToken(m_reader.Text(name))))
                return g;
        }
        // Matching an alliance's text against the lists is done once per alliance id and then
        // remembered.
        auto it = m_allianceGroups.constFind(alliance);
        if (it == m_allianceGroups.cend())
            it = m_allianceGroups.insert(alliance, GetAllianceGroup(*m_options.groups, m_reader.Text(alliance)));
        return *it;
    }

    // Walks both snapshots side by side by name id. With names 5 and 8 before and 5 and 9 now, 5
    // is compared, 8 loses all its cells and 9 gains all of its own.
    void step(const Players &prev, const Players &cur, int k)
    {
        m_lost.clear();
        m_gained.clear();
        // Each player counts as changed at step k until the comparison shows otherwise; newcomers
        // thus keep k.
        std::vector<int> lastChange(cur.size(), k);
        size_t i = 0, j = 0;
        while (i < prev.size() || j < cur.size()) {
            // Equal names make both flags true; otherwise only the side with the smaller name
            // advances.
            const bool inPrev = i < prev.size() && (j >= cur.size() || prev[i].name <= cur[j].name);
            const bool inCur = j < cur.size() && (i >= prev.size() || cur[j].name <= prev[i].name);
            // A side without the name gets an empty run, so the loops below find none of its cells
            // there.
            const size_t ie = inPrev ? nameEnd(prev, i) : i;
            const size_t je = inCur ? nameEnd(cur, j) : j;
            if (inPrev && inCur) {
                // A name may have several records. The first of each run is compared, and its
                // earlier mark carries over to the whole run.
                if (sameRecord(prev[i], cur[j]))
                    for (size_t n = j; n < je; ++n)
                        lastChange[n] = m_lastChange[i];
                // A mere change of rating also ends here, already marked as a change. The same
                // cells in another order go on to the loops below, which then find nothing moved.
                if (ie - i == 1 && je - j == 1 && prev[i].cellCount == cur[j].cellCount
                    && std::equal(prev[i].cells, prev[i].cells + prev[i].cellCount, cur[j].cells)) {
                    i = ie;
                    j = je;
                    continue; // the common case: the same cells
                }
            }
            // The cells of the name's records on each side; the ones on one side only moved.
            for (size_t a = i; a < ie; ++a)
                for (int c = 0; c < prev[a].cellCount; ++c)
                    if (!holds(cur, j, je, prev[a].cells[c]))
                        m_lost.push_back({prev[a].cells[c], prev[a].name, prev[a].alliance});
            // Looking through the whole run means that a cell passing between two records of the
            // same name is no move.
            for (size_t b = j; b < je; ++b)
                for (int c = 0; c < cur[b].cellCount; ++c)
                    if (!holds(prev, i, ie, cur[b].cells[c]))
                        m_gained.push_back({cur[b].cells[c], cur[b].name, cur[b].alliance});
            i = ie;
            j = je;
        }
        // Replaced only after the walk, because the walk reads the old marks by positions in
        // `prev`.
        m_lastChange = std::move(lastChange);
        if (m_questions & IntelConquests)
            conquests(k);
    }

    static bool holds(const Players &p, size_t b, size_t e, qint64 cell)
    {
        for (size_t n = b; n < e; ++n)
            if (std::find(p[n].cells, p[n].cells + p[n].cellCount, cell) != p[n].cells + p[n].cellCount)
                return true;
        return false;
    }

    // The same rule as allianceOf(), for callers that have only the ids at hand.
    qint64 attributed(qint64 name, qint64 alliance)
    {
        if (m_now)
            if (const StoredPlayer *now = FindSorted(*m_now, name))
                return now->alliance;
        return alliance;
    }

    // Some cells stand for a text of the dictionary instead of a computed address; textId then
    // comes back as 0 or more, and the text is looked up.
    QString address(qint64 cell) const
    {
        qint64 textId = -1;
        QString text = DecodeSnapshotCell(cell, &textId);
        return textId >= 0 ? m_reader.Text(textId) : text;
    }

    // Joins the losses and gains of step k by cell: a cell on both sides is a handover, one on a
    // single side was given up or newly settled. If two names lost a cell that one gained, the
    // first by name id is paired and the other stands alone.
    void conquests(int k)
    {
        std::sort(m_lost.begin(), m_lost.end());
        std::sort(m_gained.begin(), m_gained.end());
        size_t a = 0, b = 0;
        const size_t first = m_out.conquests.size();
        while (a < m_lost.size() || b < m_gained.size()) {
            Conquest c;
            c.time = m_out.times[size_t(k)];
            const bool lost = a < m_lost.size() && (b >= m_gained.size() || m_lost[a].cell <= m_gained[b].cell);
            const bool gained = b < m_gained.size() && (a >= m_lost.size() || m_gained[b].cell <= m_lost[a].cell);
            const qint64 cell = lost ? m_lost[a].cell : m_gained[b].cell;
            c.address = address(cell);
            if (lost) {
                const Move &m = m_lost[a++];
                const qint64 alliance = attributed(m.name, m.alliance);
                c.oldOwner = m_reader.Text(m.name);
                c.oldAlliance = m_reader.Text(alliance);
                c.oldGroup = groupOf(m.name, alliance);
            }
            if (gained) {
                const Move &m = m_gained[b++];
                const qint64 alliance = attributed(m.name, m.alliance);
                c.newOwner = m_reader.Text(m.name);
                c.newAlliance = m_reader.Text(alliance);
                c.newGroup = groupOf(m.name, alliance);
            }
            // Inner needs the same alliance name on both sides. Two players without an alliance
            // share an empty name, which is no alliance, so their cell counts as Taken.
            c.kind = !lost ? ConquestKind::Settled
                     : !gained ? ConquestKind::Abandoned
                     : c.oldAlliance == c.newAlliance && !c.oldAlliance.isEmpty() ? ConquestKind::Inner
                                                      : ConquestKind::Taken;
            m_out.conquests.push_back(std::move(c));
        }
        // Sorts only the rows of this step, which leaves the report ordered by time and then by
        // address.
        std::sort(m_out.conquests.begin() + qsizetype(first), m_out.conquests.end(),
                  [](const Conquest &x, const Conquest &y) { return x.address < y.address; });
    }

    // One cell inside is enough. Without a filter everyone passes, even players without cells;
    // with one, players without cells are left out.
    bool inArea(const StoredPlayer &p) const
    {
        if (m_options.land == 0 && m_options.complexFrom == 0)
            return true;
        for (int c = 0; c < p.cellCount; ++c)
            if (inArea(p.cells[c]))
                return true;
        return false;
    }
    // Zero switches a limit off, and both complex bounds are inclusive: 10 to 12 takes in 10, 11
    // and 12. Odd cells have land 0 and so fail any land filter.
    bool inArea(qint64 cell) const
    {
        if (m_options.land != 0 && landOf(cell) != m_options.land)
            return false;
        const qint64 complex = complexOf(cell);
        return m_options.complexFrom == 0 || (complex >= m_options.complexFrom && complex <= m_options.complexTo);
    }

    void inactive(const Players &last)
    {
        const OleDateTime end = m_out.times.back();
        // One row per name, made from the first record of its run, the same one step() compared.
        for (size_t i = 0; i < last.size(); i = nameEnd(last, i)) {
            const StoredPlayer &p = last[i];
            // The time of the first snapshot showing the player as he still is. With snapshots on
            // days 0, 3 and 10 and a last change at step 1, he has been idle for 7 days.
            const OleDateTime since = m_out.times[size_t(m_lastChange[i])];
            const double days = end.GetDays() - since.GetDays();
            // The small allowance keeps a difference that rounding left a hair below the limit,
            // such as 6.9999999999 for 7.
            if (days + 1e-9 < m_options.inactiveDays || !inArea(p))
                continue;
            InactivePlayer row;
            row.name = m_reader.Text(p.name);
            row.alliance = m_reader.Text(attributed(p.name, p.alliance));
            row.rating = p.rating;
            row.combat = p.combat;
            for (int c = 0; c < p.cellCount; ++c)
                row.cells.append(address(p.cells[c]));
            row.lastChange = since;
            row.days = days;
            m_out.inactive.push_back(std::move(row));
        }
        std::sort(m_out.inactive.begin(), m_out.inactive.end(), [](const InactivePlayer &a, const InactivePlayer &b) {
            return a.days != b.days ? a.days > b.days : a.name < b.name;
        });
    }

    // Sums rating, combat and cells at both ends of the range by alliance and group, and makes a
    // row per player. Snapshots in between play no part.
    void growth(const Players &first, const Players &last)
    {
        // Summed by id, named at the end: a slot per dictionary id when the
        // ids are few enough to index, else a hash.
        qint64 maxId = 0;
        for (const Players *side : {&first, &last})
            for (const StoredPlayer &p : *side)
                maxId = std::max(maxId, p.alliance);
        // attributed() may return an alliance from m_now, so its ids count towards the size of
        // slotOf too.
        if (m_now)
            for (const StoredPlayer &p : *m_now)
                maxId = std::max(maxId, p.alliance);
        // With 1000 players at each end, ids below 64 * 3024 = 193536 are indexed directly. The
        // limit grows with the data, so a few very large ids do not demand a huge table.
        const bool dense = maxId < 64 * qint64(first.size() + last.size() + 1024);
        std::vector<qint32> slotOf(dense ? size_t(maxId + 1) : 0, -1);
        QHash<qint64, qint32> slotHash;
        std::vector<std::pair<qint64, GrowthRow>> alliances;
        auto allianceRow = [&](qint64 id) -> GrowthRow & {
            // Putting the present value back, or -1 for a new id, yields a reference to the entry
            // either way.
            qint32 &slot = dense ? slotOf[size_t(id)] : slotHash.insert(id, slotHash.value(id, -1)).value();
            if (slot < 0) {
                slot = qint32(alliances.size());
                alliances.push_back({id, GrowthRow()});
            }
            // The reference holds only until another alliance is added, since the vector may move;
            // the caller uses it at once.
            return alliances[size_t(slot)].second;
        };
        std::array<GrowthRow, kGroupCount + 1> groups{};
        std::array<bool, kGroupCount + 1> groupSeen{};
        auto add = [](GrowthRow &r, const StoredPlayer &p, bool isNew) {
            (isNew ? r.ratingNew : r.ratingOld) += p.rating;
            (isNew ? r.combatNew : r.combatOld) += p.combat;
            (isNew ? r.cellsNew : r.cellsOld) += p.cellCount;
        };
        // With a top asked, each player is a pair of positions until the
        // rows are chosen: a million rows are not made to keep twenty.
        const bool few = m_options.growthTop > 0;
        std::vector<PlayerEnds> ends;
        if (few)
            ends.reserve(std::max(first.size(), last.size()));
        else
            m_out.players.reserve(std::max(first.size(), last.size()));
        size_t i = 0, j = 0;
        // The same side by side walk as in step(), but only the first record of each name is
        // counted.
        while (i < first.size() || j < last.size()) {
            const bool inOld = i < first.size() && (j >= last.size() || first[i].name <= last[j].name);
            const bool inNew = j < last.size() && (i >= first.size() || last[j].name <= first[i].name);
            const StoredPlayer *old = inOld ? &first[i] : nullptr, *now = inNew ? &last[j] : nullptr;
            for (const auto &[p, isNew] : {std::pair{old, false}, std::pair{now, true}}) {
                if (!p)
                    continue;
                const qint64 alliance = attributed(p->name, p->alliance);
                add(allianceRow(alliance), *p, isNew);
                if (m_options.groups) {
                    const int g = groupOf(p->name, alliance);
                    add(groups[size_t(g)], *p, isNew);
                    groupSeen[size_t(g)] = true;
                }
            }
            // A missing side counts as 0: a newcomer gains his whole rating, and a player of 500
            // who vanished has a gain of -500.
            if (few)
                ends.push_back({qint64(now ? now->rating : 0) - (old ? old->rating : 0), inOld ? qint32(i) : -1,
                                inNew ? qint32(j) : -1});
            else
                m_out.players.push_back(playerRow(old, now));
            if (inOld)
                i = nameEnd(first, i);
            if (inNew)
                j = nameEnd(last, j);
        }
        if (few)
            keepTopPlayers(ends, first, last);
        m_out.alliances.reserve(alliances.size());
        for (auto &[id, row] : alliances) {
            row.name = m_reader.Text(id);
            m_out.alliances.push_back(std::move(row));
        }
        std::sort(m_out.alliances.begin(), m_out.alliances.end(),
                  [](const GrowthRow &x, const GrowthRow &y) { return x.name < y.name; });
        // Group 0 is reported like the rest; groups that no player fell into get no row.
        for (int g = 0; g <= kGroupCount; ++g)
            if (groupSeen[size_t(g)]) {
                groups[size_t(g)].name = GroupName(g);
                m_out.groups.push_back(std::move(groups[size_t(g)]));
            }
        std::sort(m_out.groups.begin(), m_out.groups.end(),
                  [](const GrowthRow &x, const GrowthRow &y) { return x.name < y.name; });
    }

    // Stands in for a player's row while the top is being chosen. The positions point into the
    // same two lists that keepTopPlayers() receives.
    struct PlayerEnds
    {
        qint64 gain; // of rating
        qint32 first, last; // positions in the range's ends, -1 where absent
    };

    // At least one side must be given; the figures of a missing side keep the defaults of
    // GrowthRow.
    GrowthRow playerRow(const StoredPlayer *old, const StoredPlayer *now)
    {
        GrowthRow row;
        row.name = m_reader.Text(old ? old->name : now->name);
        if (old) {
            row.ratingOld = old->rating;
            row.combatOld = old->combat;
            row.cellsOld = old->cellCount;
        }
        if (now) {
            row.ratingNew = now->rating;
            row.combatNew = now->combat;
            row.cellsNew = now->cellCount;
        }
        return row;
    }

    // The growthTop first and last players by rating gained, ties in the
    // history's order (as a stable sort leaves them); they keep that order
    // and alone are named.
    void keepTopPlayers(const std::vector<PlayerEnds> &ends, const Players &first, const Players &last)
    {
        const size_t n = ends.size(), keep = size_t(m_options.growthTop);
        std::vector<quint32> chosen(n);
        for (size_t i = 0; i < n; ++i)
            chosen[i] = quint32(i);
        // When the two ends would meet or overlap, everyone is kept, so no player is listed twice.
        if (2 * keep < n) {
            // Breaking ties by position leaves no two entries equal, so the choice does not depend
            // on how nth_element shuffles them.
            const auto before = [&ends](quint32 a, quint32 b) {
                return ends[a].gain != ends[b].gain ? ends[a].gain > ends[b].gain : a < b;
            };
            const auto top = chosen.begin() + qsizetype(keep), bottom = chosen.end() - qsizetype(keep);
            std::nth_element(chosen.begin(), top, chosen.end(), before);
            // The first call put the best `keep` in front, and this one sorts out the worst from
            // the rest. With 10 players and a top of 3, places 0 to 2 and 7 to 9 stay and 3 to 6
            // are erased.
            std::nth_element(top, bottom, chosen.end(), before);
            chosen.erase(top, bottom);
            // Restores the order of the history, which the selection destroyed.
            std::sort(chosen.begin(), chosen.end());
        }
        m_out.players.reserve(chosen.size());
        for (const quint32 c : chosen) {
            const PlayerEnds &e = ends[c];
            m_out.players.push_back(playerRow(e.first >= 0 ? &first[size_t(e.first)] : nullptr,
                                              e.last >= 0 ? &last[size_t(e.last)] : nullptr));
        }
    }

    // The place of an alliance among the holders: indexed by its dictionary
    // id (bounded by the names of the history), a hash past that.
    qint32 holderSlot(qint64 alliance)
    {
        // Caps the direct table at 2^26 entries of 4 bytes, or 256 MiB. A slot once given stays
        // the same for all snapshots and lands, so counts from different days can be compared by
        // slot.
        if (alliance >= 0 && alliance < (qint64(1) << 26)) {
            if (m_slotById.size() <= size_t(alliance))
                m_slotById.resize(size_t(alliance) + 1, -1);
            qint32 &slot = m_slotById[size_t(alliance)];
            if (slot < 0) {
                slot = qint32(m_holders.size());
                m_holders.push_back(alliance);
            }
            return slot;
        }
        auto it = m_holderSlots.constFind(alliance);
        if (it == m_holderSlots.cend()) {
            it = m_holderSlots.insert(alliance, qint32(m_holders.size()));
            m_holders.push_back(alliance);
        }
        return *it;
    }

    // Cells per land and holder of one snapshot into m_held, per group into `groupCounts`.
    void tally(const Players &players, std::array<std::array<qint64, kGroupCount + 1>, 4> &groupCounts)
    {
        // Set to zero instead of removed, so the lists keep their length between snapshots.
        for (auto &held : m_held)
            std::fill(held.begin(), held.end(), 0);
        groupCounts = {};
        for (size_t i = 0; i < players.size(); ++i) {
            const StoredPlayer &p = players[i];
            if (p.cellCount == 0)
                continue;
            const qint64 alliance = allianceOf(p);
            const qint32 slot = holderSlot(alliance);
            const int group = m_options.groups ? groupOf(p.name, alliance) : 0;
            for (int c = 0; c < p.cellCount; ++c) {
                const int land = landOf(p.cells[c]);
                // Cells without a land from 1 to 4, odd ones among them, are not counted. The area
                // filter also narrows the occupied total, so shares relate to the chosen area.
                if (land < 1 || land > 4 || !inArea(p.cells[c]))
                    continue;
                auto &held = m_held[size_t(land - 1)];
                // The slot was handed out before this point, so the size of m_holders covers it. A
                // land's list may stay shorter than m_holders, and readers must allow for that.
                if (held.size() <= size_t(slot))
                    held.resize(m_holders.size());
                ++held[size_t(slot)];
                ++groupCounts[size_t(land - 1)][size_t(group)];
            }
        }
    }

    // The last day's holders; the curve follows, per land, those with at
    // least the cells of the curveTop-th (all of a tie: names decide later).
    void followLeaders(const Players &end)
    {
        tally(end, m_lastGroups);
        m_lastHeld = m_held;
        // Zero or less turns the curves off; the table of the last day is still made.
        const size_t top = size_t(std::max(0, m_options.curveTop));
        for (size_t land = 0; land < 4; ++land) {
            std::vector<qint64> counts;
            // Leaving out zeros keeps `least` above 0, so holders without cells are not followed.
            for (const qint64 n : m_lastHeld[land])
                if (n > 0)
                    counts.push_back(n);
            if (top == 0 || counts.empty())
                continue;
            // With a top of 3 and counts 9, 7, 5, 5, 2 the third largest is 5, and all four
            // holders with 5 or more are followed.
            const size_t at = std::min(top, counts.size()) - 1;
            std::nth_element(counts.begin(), counts.begin() + qsizetype(at), counts.end(), std::greater<>());
            const qint64 least = counts[at];
            for (size_t h = 0; h < m_lastHeld[land].size(); ++h)
                if (m_lastHeld[land][h] >= least)
                    m_followed[land].push_back(qint32(h));
        }
    }

    // One snapshot's counts: occupied cells and the followed holders' per land, and every group's.
    void countLand(const Players &players, bool isEnd)
    {
        // Adds one entry to each of the three per-snapshot lists, so calls must come once per
        // snapshot and in the order of the range.
        m_groupCounts.emplace_back();
        if (isEnd) { // counted first
            m_held = m_lastHeld;
            m_groupCounts.back() = m_lastGroups;
        } else {
            tally(players, m_groupCounts.back());
        }
        m_occupied.emplace_back();
        m_curveCounts.emplace_back();
        for (size_t land = 0; land < 4; ++land) {
            const std::vector<qint64> &held = m_held[land];
            qint64 occupied = 0;
            for (const qint64 n : held)
                occupied += n;
            m_occupied.back()[land] = occupied;
            auto &followed = m_curveCounts.back()[land];
            followed.reserve(m_followed[land].size());
            // A holder whose slot lies past the end of this land's list had no cells there.
            for (const qint32 h : m_followed[land])
                followed.push_back(size_t(h) < held.size() ? held[size_t(h)] : 0);
        }
    }

    // The holders of one land, most cells first; `rank` is each holder's place by name.
    static std::vector<std::pair<qint64, size_t>> ranked(const std::vector<qint64> &counts, const std::vector<quint32> &rank)
    {
        // Pairs of cell count and slot, without holders that have none. A tie goes to the name
        // that sorts first.
        std::vector<std::pair<qint64, size_t>> out;
        for (size_t h = 0; h < counts.size(); ++h)
            if (counts[h] > 0)
                out.push_back({counts[h], h});
        std::sort(out.begin(), out.end(), [&](const auto &a, const auto &b) {
            return a.first != b.first ? a.first > b.first : rank[a.second] < rank[b.second];
        });
        return out;
    }

    // Makes the table of the last day and the curve over all days, first for alliances and then,
    // if groups are set, for groups. Needs only the counts, not the snapshots.
    void dominance()
    {
        const size_t lastIndex = m_occupied.size() - 1;
        for (const bool groups : {false, true}) {
            if (groups && !m_options.groups)
                continue;
            std::vector<QString> names(groups ? size_t(kGroupCount + 1) : m_holders.size());
            for (size_t h = 0; h < names.size(); ++h)
                names[h] = groups ? GroupName(int(h)) : m_reader.Text(m_holders[h]);
            // Names compared once: a big world has many alliances of equal size.
            std::vector<quint32> rank(names.size());
            {
                std::vector<quint32> byName(names.size());
                for (size_t h = 0; h < names.size(); ++h)
                    byName[h] = quint32(h);
                std::sort(byName.begin(), byName.end(), [&](quint32 a, quint32 b) { return names[a] < names[b]; });
                // Turns the sorted order around: for names C, A, B, byName is 1, 2, 0 and rank is
                // 2, 0, 1.
                for (size_t r = 0; r < byName.size(); ++r)
                    rank[byName[r]] = quint32(r);
            }
            auto &table = groups ? m_out.groupDominance : m_out.dominance;
            auto &curve = groups ? m_out.groupDominanceCurve : m_out.dominanceCurve;
            for (int land = 1; land <= 4; ++land) {
                const size_t l = size_t(land - 1);
                // The cells of holder `h` at snapshot `k` (-1: not followed), and all occupied cells.
                std::vector<qint32> followedAt;
                if (!groups) {
                    followedAt.assign(names.size(), -1);
                    for (size_t f = 0; f < m_followed[l].size(); ++f)
                        followedAt[size_t(m_followed[l][f])] = qint32(f);
                }
                // For alliances k and h may only be asked of followed holders to get a count. The
                // curve's holders are among those, since the first curveTop places have at least
                // the count that followLeaders() took as its limit.
                auto cellsAt = [&](size_t k, size_t h) -> qint64 {
                    if (groups)
                        return m_groupCounts[k][l][h];
                    return followedAt[h] < 0 ? -1 : m_curveCounts[k][l][size_t(followedAt[h])];
                };
                std::vector<qint64> last;
                if (groups)
                    last.assign(m_groupCounts[lastIndex][l].begin(), m_groupCounts[lastIndex][l].end());
                else
                    last = m_lastHeld[l];
                const qint64 lastOccupied = m_occupied[lastIndex][l];
                const auto order = ranked(last, rank);
                for (const auto &[cells, h] : order)
                    table.push_back({m_out.times[lastIndex], land, names[h], cells, lastOccupied});
                // The last day picks the holders shown on all days, so an alliance that led
                // earlier but has since dropped out does not appear in the curve.
                const size_t top = std::min(order.size(), size_t(std::max(0, m_options.curveTop)));
                for (size_t k = 0; k < m_occupied.size(); ++k) {
                    std::vector<std::pair<qint64, size_t>> rows;
                    // A day on which a holder had no cells gets no row.
                    for (size_t t = 0; t < top; ++t)
                        if (const qint64 cells = cellsAt(k, order[t].second); cells > 0)
                            rows.push_back({cells, order[t].second});
                    // Each day is ranked by its own counts, not by those of the last day.
                    std::sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
                        return a.first != b.first ? a.first > b.first : rank[a.second] < rank[b.second];
                    });
                    for (const auto &[cells, h] : rows)
                        curve.push_back({m_out.times[k], land, names[h], cells, m_occupied[k][l]});
                }
            }
        }
        auto byTime = [](const DominanceRow &a, const DominanceRow &b) {
            if (a.time.GetDays() != b.time.GetDays())
                return a.time.GetDays() < b.time.GetDays();
            return a.land < b.land;
        };
        // Rows were made land by land. The sort must be stable to keep the ranking within each day
        // and land.
        std::stable_sort(m_out.dominanceCurve.begin(), m_out.dominanceCurve.end(), byTime);
        std::stable_sort(m_out.groupDominanceCurve.begin(), m_out.groupDominanceCurve.end(), byTime);
    }

    IntelReader &m_reader;
    const IntelOptions &m_options;
    unsigned m_questions;
    IntelReport &m_out;
    // The last snapshot, set only when present alliances are asked for; null means that each
    // record counts for its own alliance.
    SharedPlayers m_now;
    bool m_userTokens = false;
    QHash<qint64, int> m_allianceGroups;
    std::vector<int> m_lastChange; // per player of the latest snapshot: the step of his last change
    std::vector<Move> m_lost, m_gained;
    // Used only for ids outside the range that m_slotById covers.
    QHash<qint64, qint32> m_holderSlots;
    std::vector<qint32> m_slotById;
    // The alliance id of each slot, in the order the slots were given out.
    std::vector<qint64> m_holders;
    std::array<std::vector<qint64>, 4> m_held, m_lastHeld; // per land and holder: of the snapshot counted, of the last
    std::array<std::array<qint64, kGroupCount + 1>, 4> m_lastGroups{};
    std::array<std::vector<qint32>, 4> m_followed; // per land: the holders the curve may show
    std::vector<std::array<std::vector<qint64>, 4>> m_curveCounts; // per snapshot and land: the followed ones' cells
    // Per snapshot and land: the cells of all holders together, those without an alliance
    // included.
    std::vector<std::array<qint64, 4>> m_occupied;
    std::vector<std::array<std::array<qint64, kGroupCount + 1>, 4>> m_groupCounts;
};

} // namespace

// `error` must not be null, as messages are written through it directly. `out` is emptied first
// and may be partly filled when the call fails.
bool ComputeIntel(HistoryStore &store, const IntelOptions &options, unsigned questions, IntelReport &out,
                  QString *error)
{
    out = IntelReport();
    QString world = options.world;
    // An empty world name will do only while the history holds exactly one.
    if (world.isEmpty()) {
        std::vector<WorldInfo> worlds;
        if (!store.Worlds(worlds, error))
            return false;
        if (worlds.size() != 1) {
            *error = worlds.empty() ? u"the history holds no maps"_s
                                    : u"the history holds several worlds; name one with --world"_s;
            return false;
        }
        world = worlds[0].name;
    }
    std::vector<SnapshotInfo> all, range;
    if (!store.Snapshots(world, all, error))
        return false;
    if (all.empty()) {
        *error = u"no world %1 in the history (see kestrix-cli history worlds)"_s.arg(world);
        return false;
    }
    // Without dates the two latest snapshots are compared; a single one is passed on and refused
    // below.
    if (!options.from.IsValid() && !options.to.IsValid()) {
        range.assign(all.end() - std::min<qsizetype>(2, qsizetype(all.size())), all.end());
    } else {
        // Either bound may be missing, and both are inclusive. Snapshots without a valid time are
        // left out as soon as a date is given.
        for (const SnapshotInfo &s : all)
            if (s.time.IsValid() && (!options.from.IsValid() || s.time.GetDays() >= options.from.GetDays())
                && (!options.to.IsValid() || s.time.GetDays() <= options.to.GetDays()))
                range.push_back(s);
    }
    if (range.size() < 2) {
        *error = u"the range holds %1 snapshot(s) of %2; it needs two"_s.arg(range.size()).arg(world);
        return false;
    }
    IntelReader reader(store);
    if (!reader.Begin(error))
        return false;
    Engine engine(reader, options, questions, out);
    // The result is kept so that the read ends after a failed or cancelled run as well.
    const bool ok = engine.Run(range, error);
    reader.End();
    return ok;
}
