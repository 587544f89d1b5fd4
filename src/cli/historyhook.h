#pragma once

#include <QString>
#include <QTextStream>

class CKestrixDoc;

// Records the document's map in the history after a command took it in
// (unless recording is switched off). A failure is reported on `err` as a
// warning: the command itself has succeeded.
void RecordTakenIn(const CKestrixDoc &doc, const QString &world, QTextStream &err, const char *command);

// The world of a document: its update URL, else the file's name.
QString WorldOfDocument(const CKestrixDoc &doc, const QString &path);
