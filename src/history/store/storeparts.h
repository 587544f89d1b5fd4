#pragma once

// What the parts of the history store share; not for its users.

#include "history/store/namesketch.h"
#include "history/store/snapshotcodec.h"
#include "history/store/sqlitedb.h"
#include "model/datetime.h"
#include "model/map.h"

#include <vector>

namespace HistoryParts {

// "KXHS" in the file header tells our history from another program's database.
constexpr int kApplicationId = 0x4B584853;
// 2: snapshots, pages, texts, worlds. 3: a sample of each snapshot's names.
constexpr int kSchemaVersion = 3;

// A snapshot found not to read keeps its rows for recovery; its content
// hash gets this prefix, which frees the hash for the same map recorded
// again and tells it from a sound one (a digest is 32 bytes).
inline constexpr char kUnreadableMark[] = "damaged:";
inline constexpr int kDigestBytes = 32;

// Map times are stored as whole seconds since the day count's start.
OleDateTime TimeAt(const Statement &s, int col);
void BindTime(Statement &s, int i, const OleDateTime &time);

// The first record of a name in players sorted by name id, or null.
const StoredPlayer *FindSorted(const std::vector<StoredPlayer> &sorted, qint64 name);

// The same for names asked in rising order: a walk instead of a search each.
class SortedCursor
{
public:
    explicit SortedCursor(const std::vector<StoredPlayer> &sorted) : m_sorted(sorted) {}
    const StoredPlayer *Find(qint64 name)
    {
        if (m_at > 0 && m_at <= m_sorted.size() && m_sorted[m_at - 1].name >= name)
            return FindSorted(m_sorted, name); // asked out of order: search
        while (m_at < m_sorted.size() && m_sorted[m_at].name < name)
            ++m_at;
        return m_at < m_sorted.size() && m_sorted[m_at].name == name ? &m_sorted[m_at] : nullptr;
    }

private:
    const std::vector<StoredPlayer> &m_sorted;
    size_t m_at = 0;
};

NameSketch SketchOfMap(const CQVMap &map);

} // namespace HistoryParts
