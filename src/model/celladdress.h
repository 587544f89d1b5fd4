#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Every reading and writing of a cell address "land.complex.cell".

// The three numbers of a cell address.
struct CellLocation
{
    qint32 land = 0;
    qint32 complex = 0;
    qint32 cell = 0;
};

// "land.complex.cell" as the program writes every cell address, into a
// caller's buffer without an allocation: for the lookups and the stored
// addresses of a big map.
struct AddressBuffer
{
    char16_t text[64];

    QStringView Format(qint64 land, qint64 complex, qint64 cell);
};

// The same as a string.
QString CellAddressText(qint64 land, qint64 complex, qint64 cell);

// The numbers of any address text, each read like wcstol up to the next
// '.'; a missing part reads 0. Accepts every text.
CellLocation ReadCellNumbers(QStringView address);

// An address in its plain form: three numbers of 1 to 12 digits, no
// leading zero, two dots and nothing else. Only such a text is given back
// exactly by its numbers.
struct PlainCellAddress
{
    qint64 land = 0;
    qint64 complex = 0;
    qint64 cell = 0;
};
std::optional<PlainCellAddress> ParsePlainCellAddress(QStringView address);

// The player table's layout in memory: land 4 bits, complex 19, cell 8.
// 0 when the address is not plain or does not fit (also "0.0.0", which the
// table keeps as text).
quint32 PackTableCell(QStringView address);
CellLocation UnpackTableCell(quint32 code);

// The history snapshot's stored layout: land and cell 3 bits each, the
// complex above them. nullopt when the address is not plain or does not fit.
std::optional<qint64> PackSnapshotCell(QStringView address);
QString SnapshotCellText(qint64 packed);
