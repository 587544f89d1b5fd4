#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The stored form of a map: its players sorted by the dictionary id of the
// name (stable, so the first of several players of one name stays first),
// cut into pages that never split one name. Each page is a compressed run of
// column streams: name ids (delta coded), alliance ids, ratings, combat
// ratings (whole numbers at the fewest decimals the page needs, at most
// four), cell counts and cells (packed "L.C.N" or a text id).
// A player's record in a snapshot is then one page away. A page may be a
// delta against a base snapshot of the same world: a flag per player says
// which fields equal the player's record there, and only the others follow.

struct StoredPlayer
{
    // In this order a record is 64 bytes, not 72: a million of them are
    // held per snapshot a question reads.
    qint64 name = 0;      // dictionary ids; 0 = empty text
    qint64 alliance = 0;
    double combat = 0.0;
    qint64 cells[4] = {}; // CellCode values
    qint32 rating = 0;
    quint8 cellCount = 0;
};
static_assert(sizeof(StoredPlayer) == 64);

// A cell address as a number: "L.C.N" in its plain form packs into the
// value itself (PackSnapshotCell, shifted past the text bit); any other text
// is stored in the dictionary (`textId`).
qint64 EncodeSnapshotCell(const QString &address, qint64 (*textId)(const QString &, void *), void *context);
// The address of a packed cell, or -1 in `textId` when it is a dictionary text.
QString DecodeSnapshotCell(qint64 code, qint64 *textId);

struct EncodedPage
{
    qint64 firstName = 0;
    qint32 players = 0;
    QByteArray raw; // before compression (the content hash is taken from it)
};

// Splits players (already sorted by name id) into pages of about `pageSize`.
// With `bases` (one entry per player, null = not in the base) the pages are
// deltas against them.
std::vector<EncodedPage> EncodePages(const std::vector<StoredPlayer> &sorted, int pageSize,
                                     const std::vector<const StoredPlayer *> &bases = {});

// Compress / expand one page. Expand refuses data that claims more than
// `maxBytes` or does not decode (a damaged database).
QByteArray CompressPage(const QByteArray &raw);
bool ExpandPage(const QByteArray &stored, QByteArray &raw, qsizetype maxBytes = 64 << 20);

// The base record of a name id (the first of that name), or null.
using BaseLookup = std::function<const StoredPlayer *(qint64 name)>;

// Every player of a raw page; false when the bytes do not decode.
bool DecodePage(const QByteArray &raw, std::vector<StoredPlayer> &out, const BaseLookup &base);
// The first player of that name id in a raw page; `base` is its record in
// the base snapshot. False when absent or damaged.
bool FindInPage(const QByteArray &raw, qint64 name, StoredPlayer &out, const StoredPlayer *base);
