#pragma once

#include <QString>
#include <QtGlobal>

// Bounds that keep a broken or hostile input (a file of empty lines, a
// decompression bomb, /dev/zero, a sparse file) from taking all memory or
// making lists of hundreds of millions of rows. Real maps stay far below
// them: the largest exports hold about two million players (150 MB) and a
// land has some hundred thousand complexes.

// A map export or a document file is read up to this size.
constexpr qint64 kMaxMapFileBytes = qint64(1) << 30;
// Players one map may hold.
constexpr qsizetype kMaxPlayers = 5'000'000;
// Highest complex number placed on a land; a cell beyond it is left out,
// as a cell of a land outside 1..4 is.
constexpr qint32 kMaxComplex = 1'000'000;

QString MapFileTooLargeMessage(const QString &path); // "Cannot read PATH: ..."
QString TooManyPlayersMessage();                     // "Карта слишком велика: ..."
QString OutOfMemoryMessage();                        // "Недостаточно памяти для загрузки карты"
