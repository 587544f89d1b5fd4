#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Windows-1251 is the code page of the game's exports, of the document file
// and of the reports, whatever the system's locale.

// One character per byte; 0x98 (undefined in the code page) becomes U+0098.
QString FromAnsi(const char *data, qsizetype size);
inline QString FromAnsi(const QByteArray &bytes) { return FromAnsi(bytes.constData(), bytes.size()); }
// The same into `dst`, which has room for `size` code units.
void FromAnsi(const char *data, qsizetype size, char16_t *dst);

// One byte per UTF-16 code unit; a character the code page lacks becomes '?'.
QByteArray ToAnsi(const QString &text);
// The same into `dst`, which has room for text.size() bytes.
void ToAnsi(QStringView text, char *dst);

// Whether `text` is what FromAnsi(data, size) would give.
bool EqualsAnsi(QStringView text, const char *data, qsizetype size);

// The code unit for one byte, and the byte for a code unit (-1 when unmapped).
char16_t AnsiToUnicode(unsigned char byte);
int UnicodeToAnsi(char16_t ch);
