#pragma once

#include <QString>
#include <QStringView>

// Splits `source` at every `separator` into `count` out: missing pieces are
// empty, pieces beyond `count` are dropped. An empty source gives one empty piece.
void SplitFields(QStringView source, QString *out, int count, QChar separator);

// wcstol(base 10) clamped to 32 bits: leading white space, optional sign,
// digits up to the first other character; no digits gives 0.
int ParseIntPrefix(QStringView text);

// wcstod with '.' as the decimal point: the longest readable prefix
// (white space, sign, digits, fraction, exponent); nothing readable gives 0.
double ParseDoublePrefix(QStringView text);

// The same two on Windows-1251 bytes (the CSV import reads bytes directly).
int ParseIntPrefix(const char *begin, const char *end);
double ParseDoublePrefix(const char *begin, const char *end);

// "%d" with "'" between groups of three digits: 1234567 -> 1'234'567.
// A minus sign stays in front of the grouped digits: -1234 -> -1'234.
QString GroupedNumberText(qint64 value);

// "%.4f" with '.' as the decimal point, whatever the locale.
QString FixedDecimalText(double value);

// "%.4f" with the integer part grouped: 1234.56789 -> 1'234.5679.
QString GroupedDecimalText(double value);

// Only A..Z become a..z; every other character is left as it is.
QString AsciiLower(QStringView text);
