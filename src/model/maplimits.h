#pragma once

#include <QByteArrayView>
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

// A map export is text: a file whose first bytes hold a NUL byte or begin
// with the signature of an archive, a picture or a PDF is refused before a
// single line is read, so that it never becomes a map of garbage players.
constexpr qint64 kTextCheckBytes = 64 * 1024;
// What the start of a file shows it to be ("a gzip archive", "a PNG
// picture", "binary data (NUL bytes)"), or empty when it may be a map export.
// `bytes` are the file's start, or with `fileStart` false a later part of
// its first kTextCheckBytes (read in pieces), where only NUL bytes count.
QString NotTextKind(QByteArrayView bytes, bool fileStart = true);
// The same for the start of a file; empty also when it cannot be read.
QString NotTextFileKind(const QString &path);
// "binary data (NUL bytes)": a map export holds no NUL byte anywhere.
QString NulBytesKind();

QString MapFileTooLargeMessage(const QString &path); // "Cannot read PATH: ..."
QString NotAMapMessage(const QString &path, const QString &kind); // "Cannot read PATH: ... not a map export"
QString TooManyPlayersMessage();                     // "Карта слишком велика: ..."
QString OutOfMemoryMessage();                        // "Недостаточно памяти для загрузки карты"
