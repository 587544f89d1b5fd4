#pragma once

#include "history/backgroundupdates.h"
#include "online/limits.h"

#include <QString>

#include <vector>

class QTextStream;

// One unattended update of a document, as a timer runs it: the same map
// update as "Загрузить карту по URL", then the document saved and the map
// recorded in the history, with what the timer cannot do itself:
// - one run per document at a time (a lock; a second run gives way);
// - network failures and 5xx answers are tried again after a wait, other
//   failures (4xx, not a map, no update URL) are final;
// - a document that a window holds modified is left alone: the map goes
//   into the history and into a document beside the log for the window;
// - every run leaves one line in the log beside the history.
struct ScheduledRunOptions
{
    QString documentPath;
    QString historyPath; // empty: the history in use
    OnlineLimits limits;
    // Waits before the second and the third try: 3 tries within the hour.
    std::vector<int> retryDelaysMs = {5 * 60 * 1000, 20 * 60 * 1000};
};

struct ScheduledRunResult
{
    RunOutcome outcome = RunOutcome::Failed;
    QString detail;
    int tries = 0;
};

// Messages go to `err` as they come ("kestrix-cli update: ...").
ScheduledRunResult RunScheduledUpdate(const ScheduledRunOptions &options, QTextStream &err);

// Whether a failed update may succeed when tried again: the server could not
// be reached, broke off, stalled or answered 5xx.
bool IsPassingFailure(const QString &message, const QString &reason);
