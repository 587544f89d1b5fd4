#pragma once

#include <QStringView>

// "land.complex.cell" written into a caller's buffer, without an allocation:
// for the lookups and the stored addresses of a big map.
struct AddressBuffer
{
    char16_t text[40];

    QStringView Format(qint64 land, qint64 complex, qint64 cell)
    {
        char16_t *p = text;
        auto number = [&p](qint64 value) {
            if (value < 0) {
                *p++ = u'-';
                value = -value;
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
};
