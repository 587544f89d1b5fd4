#pragma once

#include "model/ansi.h"
#include "model/flatindex.h"

#include <QString>

#include <functional>
#include <string_view>
#include <vector>

// Shares one QString among equal texts (alliance names, cell infos): a
// million players then hold a few thousand copies instead of a million.
// `Ch` is char (Windows-1251 bytes) or char16_t. The pool keeps no pointer
// into the input, so the input may be released while the pool lives.
template <typename Ch>
class TextPool
{
public:
    // Texts longer than `maxLength` and texts after `maxEntries` distinct
    // ones are not shared (unique texts would only grow the pool).
    explicit TextPool(qsizetype maxLength = 64, size_t maxEntries = 1 << 20)
        : m_maxLength(maxLength), m_maxEntries(maxEntries)
    {
    }

    QString Get(const Ch *begin, qsizetype length)
    {
        if (length == 0)
            return QString();
        if (length > m_maxLength)
            return makeText(begin, length);
        const size_t hash = std::hash<std::basic_string_view<Ch>>()(std::basic_string_view<Ch>(begin, size_t(length)));
        auto equal = [&](qsizetype i) { return sameText(m_texts[size_t(i)], begin, length); };
        if (m_texts.size() >= m_maxEntries) {
            const qsizetype found = m_index.Find(hash, equal);
            return found >= 0 ? m_texts[size_t(found)] : makeText(begin, length);
        }
        const qsizetype at = m_index.FindOrInsert(hash, qsizetype(m_texts.size()), equal);
        if (at == qsizetype(m_texts.size()))
            m_texts.push_back(makeText(begin, length));
        return m_texts[size_t(at)];
    }

private:
    static QString makeText(const char *b, qsizetype n) { return FromAnsi(b, n); }
    static QString makeText(const char16_t *b, qsizetype n) { return QString(reinterpret_cast<const QChar *>(b), n); }
    static bool sameText(const QString &text, const char *b, qsizetype n) { return EqualsAnsi(text, b, n); }
    static bool sameText(const QString &text, const char16_t *b, qsizetype n)
    {
        return QStringView(text) == QStringView(b, n);
    }

    qsizetype m_maxLength;
    size_t m_maxEntries;
    std::vector<QString> m_texts;
    FlatIndex m_index;
};
