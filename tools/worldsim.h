#pragma once

#include <QDate>
#include <QString>

// One world's life as daily map exports, with a log of everything that
// happened in it: the truth the history's answers are checked against.
//
// Day 0 is a map of kestrix-mapgen (names made unique, cells held once);
// every later day, in this order: players go inactive (rating, combat,
// alliance and cells frozen; only others can take their cells), players
// change alliance (doing nothing else that day), players leave (their cells
// are abandoned), alliances at war take cells of their neighbours, cells move
// inside an alliance, cells are settled and abandoned, new players join with
// one settled cell, and every active player's rating changes. A cell changes
// at most once a day, and a player always keeps one cell but when he leaves.
//
// The truth file (UTF-8, TAB-separated, dates YYYY-MM-DD) has a line per event:
//   cell DATE ADDRESS OLD_OWNER OLD_ALLIANCE NEW_OWNER NEW_ALLIANCE
//        (an empty owner: settled or abandoned; alliances as in the export)
//   inactive PLAYER FIRST_DATE LAST_DATE (the days his record stayed as the day before)
//   alliance DATE PLAYER OLD NEW (joining: OLD empty; leaving: NEW empty)
//   join DATE PLAYER ALLIANCE
//   leave DATE PLAYER ALLIANCE
// One player (the first "mercenary" line of the file names him) takes a
// cell of the same enemy every day of a war and changes alliance half-way.

struct WorldSimOptions
{
    int players = 2000;
    int days = 20;
    quint32 seed = 1;
    QDate first = QDate(2026, 12, 1);
};

// Writes map-YYYY-MM-DD.csv for each day and truth.tsv into `folder`.
bool SimulateWorld(const WorldSimOptions &options, const QString &folder, QString *error);

// The name of day `day`'s export.
QString SimulatedMapName(const WorldSimOptions &options, int day);
