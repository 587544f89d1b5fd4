/*
 * Turns cell addresses between text, three numbers and two packed integer layouts. All text is
 * written by one formatter. Reading has two routes: a lenient one that yields numbers for whatever
 * it gets, and a strict one that both packers go through, so that unpacking and formatting an
 * accepted address restores its exact text.
 */
#include "model/celladdress.h"

#include "model/textutil.h"

// The view points into `text`, so it holds only until the next Format or the buffer's end. At most
// three times 20 characters and two dots are written, 62 of the 64.
QStringView AddressBuffer::Format(qint64 land, qint64 complex, qint64 cell)
{
    char16_t *p = text;
    auto number = [&p](qint64 signedValue) {
        // Unsigned, so that the smallest qint64 is written too.
        quint64 value = quint64(signedValue);
        if (signedValue < 0) {
            *p++ = u'-';
            value = 0 - value;
        }
        char16_t digits[20];
        int n = 0;
        do {
            digits[n++] = char16_t(u'0' + value % 10);
            value /= 10;
        } while (value);
        while (n)
            *p++ = digits[--n];
    };
    number(land);
    *p++ = u'.';
    number(complex);
    *p++ = u'.';
    number(cell);
    return QStringView(text, p - text);
}

QString CellAddressText(qint64 land, qint64 complex, qint64 cell)
{
    AddressBuffer buffer;
    return buffer.Format(land, complex, cell).toString();
}

CellLocation ReadCellNumbers(QStringView address)
{
    int numbers[3];
    qsizetype start = 0;
    for (int slot = 0; slot < 3; ++slot) {
        // A part without a dot after it leaves start at size + 1, so "5" reads as 5, 0, 0.
        if (start > address.size()) {
            numbers[slot] = 0;
            continue;
        }
        qsizetype dot = address.indexOf(u'.', start);
        if (dot < 0)
            dot = address.size();
        numbers[slot] = ParseIntPrefix(address.mid(start, dot - start));
        start = dot + 1;
    }
    return {numbers[0], numbers[1], numbers[2]};
}

namespace {

bool plainNumber(QStringView text, qint64 &value)
{
    // Twelve digits keep the sum, and PackSnapshotCell's shift by 6, well within qint64.
    if (text.isEmpty() || text.size() > 12 || (text.size() > 1 && text[0] == u'0'))
        return false;
    value = 0;
    for (QChar ch : text) {
        if (ch < u'0' || ch > u'9')
            return false;
        value = value * 10 + (ch.unicode() - u'0');
    }
    return true;
}

} // namespace

std::optional<PlainCellAddress> ParsePlainCellAddress(QStringView address)
{
    const qsizetype a = address.indexOf(u'.');
    const qsizetype b = a < 0 ? -1 : address.indexOf(u'.', a + 1);
    PlainCellAddress plain;
    // b is -1 unless both dots exist; a third dot falls into the cell part, where plainNumber
    // refuses it.
    if (b > 0 && plainNumber(address.first(a), plain.land)
        && plainNumber(address.sliced(a + 1, b - a - 1), plain.complex)
        && plainNumber(address.sliced(b + 1), plain.cell))
        return plain;
    return std::nullopt;
}

quint32 PackTableCell(QStringView address)
{
    const auto plain = ParsePlainCellAddress(address);
    if (!plain || plain->land > 15 || plain->complex > 0x7FFFF || plain->cell > 0xFF)
        return 0;
    // "1.2.3" gives 134217728 + 512 + 3 = 134218243; bit 31 stays clear.
    return quint32(plain->land << 27) | quint32(plain->complex << 8) | quint32(plain->cell);
}

CellLocation UnpackTableCell(quint32 code)
{
    return {qint32(code >> 27), qint32((code >> 8) & 0x7FFFF), qint32(code & 0xFF)};
}

std::optional<qint64> PackSnapshotCell(QStringView address)
{
    const auto plain = ParsePlainCellAddress(address);
    if (!plain || plain->land > 7 || plain->cell > 7)
        return std::nullopt;
    // "1.2.3" gives 128 + 8 + 3 = 139; "0.0.0" gives a valid 0, hence the optional.
    return (plain->complex << 6) | (plain->land << 3) | plain->cell;
}

QString SnapshotCellText(qint64 packed)
{
    return CellAddressText((packed >> 3) & 7, packed >> 6, packed & 7);
}
