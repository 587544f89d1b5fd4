#pragma once

#include "cli/command.h"
#include "model/datetime.h"

#include <QByteArray>
#include <QStringList>
#include <QTextStream>

class CQVMap;
class HistoryStore;

// The history's questions and its export, actions of `kestrix-cli history`.
bool IsHistoryIntelAction(const QString &action);
// The first positional argument is the action.
int RunHistoryIntel(HistoryStore &store, const CliArgs &args, QTextStream &out, QTextStream &err);

// A date of the command line: "2026-12-15", "2026-12-15T06:00:00",
// "15.12.2026", "15.12.2026 06:00:00" or "20261215"; a day alone is its
// start, or with `endOfDay` its last second. Invalid when none of these.
OleDateTime ParseHistoryDate(const QString &text, bool endOfDay);
// ISO 8601 for the machine outputs: 2026-12-15T06:00:00; empty when invalid.
QString IsoTime(const OleDateTime &time);

// A map as the game exports it (Windows-1251, CR LF): importing it gives the map back.
QByteArray MapExportCsv(const CQVMap &map);
