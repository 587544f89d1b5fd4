#pragma once

#include "model/datetime.h"

#include <QString>

// A map's own date, which orders the snapshots of a world: a date in the
// file's name ("map-2026-12-15.csv", "15.12.2026.csv", "world_20261215.csv";
// the last such date in the name counts, at midnight), else the file's
// modification time. Invalid when neither is there.
OleDateTime MapDateOfFile(const QString &path);
// The date in a file name alone, or invalid.
OleDateTime MapDateInName(const QString &fileName);
