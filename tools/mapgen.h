#pragma once

#include <QByteArray>

// Seeded synthetic map exports for tests and benchmarks: the same players,
// seed and options always give the same bytes, on every platform.

struct MapGenOptions
{
    bool crlf = false; // line ends CR LF instead of LF
};

// A Windows-1251 CSV export of `players` lines: Cyrillic and Latin names
// (rarely the same twice), about 2% without an alliance, alliances from one
// member to well over a hundred, 1 to 4 cells per player on lands 1 to 4 with
// complex numbers that grow with the map, cell infos, ratings over several
// orders of magnitude and combat ratings with decimals.
QByteArray GenerateMapCsv(int players, quint32 seed, const MapGenOptions &options);
inline QByteArray GenerateMapCsv(int players, quint32 seed)
{
    return GenerateMapCsv(players, seed, MapGenOptions());
}
