#pragma once

// What the parts of the history store share; not for its users.

#include "history/namesketch.h"
#include "history/snapshotcodec.h"
#include "history/sqlitedb.h"
#include "model/datetime.h"
#include "model/map.h"

#include <vector>

namespace HistoryParts {

// "KXHS" in the file header tells our history from another program's database.
constexpr int kApplicationId = 0x4B584853;
// 2: snapshots, pages, texts, worlds. 3: a sample of each snapshot's names.
constexpr int kSchemaVersion = 3;

// Map times are stored as whole seconds since the day count's start.
CDateTime TimeAt(const Statement &s, int col);
void BindTime(Statement &s, int i, const CDateTime &time);

// The first record of a name in players sorted by name id, or null.
const StoredPlayer *FindSorted(const std::vector<StoredPlayer> &sorted, qint64 name);

NameSketch SketchOfMap(const CQVMap &map);

} // namespace HistoryParts
