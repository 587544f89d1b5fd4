/*
 * Converts between single bytes and UTF-16 code units through two lookup tables, one for each
 * direction. Both are filled from the same mapping on first use and only read afterwards. No two
 * bytes share a code unit, so bytes turned into text and back come out unchanged.
 */
#include "model/ansi.h"

#include <array>

namespace {

// 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F and 0x00..0x7F are ASCII.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

struct Tables {
    std::array<char16_t, 256> toUnicode{};
    std::array<unsigned char, 65536> toAnsi{};  // 0 = unmapped, except for U+0000
    Tables()
    {
        for (int b = 0; b < 256; ++b) {
            // Byte 0x88 takes kHigh[8], U+20AC; byte 0xE0 gives 0x0410 + 0x20 = U+0430.
            char16_t u = b < 0x80 ? char16_t(b) : b < 0xC0 ? kHigh[b - 0x80] : char16_t(0x0410 + b - 0xC0);
            toUnicode[b] = u;
            toAnsi[u] = static_cast<unsigned char>(b);
        }
    }
};

const Tables &tables()
{
    // Built once, even if several threads make the first call together.
    static const Tables t;
    return t;
}

} // namespace

char16_t AnsiToUnicode(unsigned char byte) { return tables().toUnicode[byte]; }

int UnicodeToAnsi(char16_t ch)
{
    // The table holds 0 for U+0000 too, so without this test it would come back as -1.
    if (ch == 0)
        return 0;
    unsigned char b = tables().toAnsi[ch];
    return b == 0 ? -1 : b;
}

void FromAnsi(const char *data, qsizetype size, char16_t *dst)
{
    const auto &map = tables().toUnicode;
    // Plain char may be signed, and bytes from 0x80 up would then index before the table.
    const auto *src = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < size; ++i)
        dst[i] = map[src[i]];
}

QString FromAnsi(const char *data, qsizetype size)
{
    if (size <= 0)
        return QString();
    QString out(size, Qt::Uninitialized);
    FromAnsi(data, size, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

bool EqualsAnsi(QStringView text, const char *data, qsizetype size)
{
    // One byte makes one code unit, so unequal lengths settle the answer before `data` is read.
    if (text.size() != size)
        return false;
    const auto &map = tables().toUnicode;
    const char16_t *t = text.utf16();
    const auto *src = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < size; ++i)
        if (t[i] != map[src[i]])
            return false;
    return true;
}

void ToAnsi(QStringView text, char *dst)
{
    const auto &map = tables().toAnsi;
    const char16_t *src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = src[i];
        unsigned char b = map[c];
        // A surrogate pair becomes two '?', which keeps the output at text.size() bytes.
        dst[i] = (b != 0 || c == 0) ? char(b) : '?';
    }
}

QByteArray ToAnsi(const QString &text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    ToAnsi(QStringView(text), out.data());
    return out;
}
