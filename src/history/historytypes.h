#pragma once

#include "model/datetime.h"

#include <QString>
#include <QStringList>

// What the window, the programs and the history store tell each other
// about the history of maps, and where it lives; no database here.

// One recorded map.
struct SnapshotInfo
{
    qint64 id = 0;
    QString world;
    OleDateTime time;
    qint32 players = 0;
    qint32 alliances = 0;
};

// A player in one snapshot of its world.
struct CurvePoint
{
    OleDateTime time;
    qint32 rating = 0;
    double combat = 0.0;
    QString alliance;
    QStringList cells;
};

enum class RecordResult { Added, AlreadyStored, Failed };

// A world of the history and its snapshots.
struct WorldInfo
{
    qint64 id = 0;
    QString name;
    qint32 snapshots = 0;
    OleDateTime first, last;
};

// Where a recording goes: a world named by the user, or the world the map
// joins: the one whose latest snapshot shares the most player names with it
// (at least half of the smaller map), else a new world called `name`.
struct WorldChoice
{
    QString name;
    bool join = false;
    static WorldChoice Named(const QString &world) { return {world, false}; }
    static WorldChoice Joining(const QString &label) { return {label, true}; }
};

// Where the history lives: `override` when given, else the environment
// variable KESTRIX_HISTORY, else history.sqlite in the user's data folder.
QString HistoryPath(const QString &override = QString());
// The recording switch of the preferences (on unless switched off).
bool HistoryRecordingEnabled();
void SetHistoryRecordingEnabled(bool enabled);
// The world of a map taken in from a CSV file: the file's name (the label
// of a new world when the map joins none).
QString WorldOfCsv(const QString &csvPath);
