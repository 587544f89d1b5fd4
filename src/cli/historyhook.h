#pragma once

#include "model/datetime.h"

#include <QString>
#include <QTextStream>

class CKestrixDoc;

// Records the document's map in the history after a command took it in
// (unless recording is switched off); the map joins the world it belongs to,
// or starts one called `label`. The command's own output is written by then;
// a failure is still the command's failure (false, said on `err`), since a
// map missing from the history is lost for good. Ctrl+C or SIGTERM before
// the recording commits ends the run at once with exit status 1 and
// "interrupted: document written; the map is not recorded in the history";
// from the commit on, the recording finishes and the run then says so.
// `date` orders the map among its world's snapshots (invalid: the map time).
bool RecordTakenIn(const CKestrixDoc &doc, const QString &label, QTextStream &err, const char *command,
                   const OleDateTime &date = OleDateTime::Invalid_());

// The world of a document: its update URL, else the file's name.
QString WorldOfDocument(const CKestrixDoc &doc, const QString &path);
