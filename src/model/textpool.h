#pragma once

#include "model/ansi.h"
#include "model/flatindex.h"

#include <QString>

#include <functional>
#include <string_view>
#include <vector>

// Shares one QString among equal texts cut from one input buffer (alliance
// names, cell infos): a million players then hold a few thousand copies
// instead of a million. `Ch` is char (Windows-1251 bytes) or char16_t.
// The views point into the caller's buffer, which must outlive the pool.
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
        const View key(begin, size_t(length));
        const size_t hash = std::hash<View>()(key);
        if (m_keys.size() >= m_maxEntries) {
            const qsizetype found = m_index.Find(hash, [&](qsizetype i) { return m_keys[size_t(i)] == key; });
            return found >= 0 ? m_texts[size_t(found)] : makeText(begin, length);
        }
        const qsizetype at = m_index.FindOrInsert(hash, qsizetype(m_keys.size()),
                                                  [&](qsizetype i) { return m_keys[size_t(i)] == key; });
        if (at == qsizetype(m_keys.size())) {
            m_keys.push_back(key);
            m_texts.push_back(makeText(begin, length));
        }
        return m_texts[size_t(at)];
    }

private:
    using View = std::basic_string_view<Ch>;

    static QString makeText(const char *b, qsizetype n) { return FromAnsi(b, n); }
    static QString makeText(const char16_t *b, qsizetype n) { return QString(reinterpret_cast<const QChar *>(b), n); }

    qsizetype m_maxLength;
    size_t m_maxEntries;
    std::vector<View> m_keys;
    std::vector<QString> m_texts;
    FlatIndex m_index;
};
