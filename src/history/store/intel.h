#pragma once

#include "history/intelreport.h"

class HistoryStore;

// Reads the range once and answers the questions asked. False with `error`
// on a failure or a range with fewer than two snapshots.
bool ComputeIntel(HistoryStore &store, const IntelOptions &options, unsigned questions, IntelReport &out,
                  QString *error);
