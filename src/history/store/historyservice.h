#pragma once

#include <QString>

// The history helper's work (kestrix-history): the only process that opens
// the history for the window. It reads requests from `in` and answers on
// `out` (see historyprotocol.h). Recordings run one after another on one
// connection, reads on another, so that a list or a curve never waits for
// a long recording. At the end of `in` the recordings already asked for are
// finished, then it returns; 0 unless the requests could not be read.
int RunHistoryService(const QString &historyPath, int in, int out);
