#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <vector>

// Finds which of several texts first contains the token open + inner + close
// as a plain, case-sensitive substring, without scanning the texts per query.
//
// Every stretch of a text from an `open` to the next `close` with no other
// `open` between them is hashed once. For an inner text holding neither
// bracket, the token occurs in a text exactly when it is one of those
// stretches, so the hash answers the substring question exactly; inner texts
// that hold a bracket (rare) fall back to the plain search.
class TokenIndex
{
public:
    TokenIndex(QChar open, QChar close) : m_open(open), m_close(close) {}

    // Indexes `count` texts; they are copied, so the caller may change its own.
    void Build(const QString *texts, int count);

    // 1-based number of the first text holding the token; 0 when none does.
    int Find(QStringView inner) const;

    bool Contains(QStringView inner) const { return Find(inner) != 0; }

    // False when no text holds an opening bracket: then no token can be found.
    bool MayFind() const { return m_anyOpen; }

    // Calls `visit(inner, number)` for every token without brackets inside,
    // with the number Find gives it.
    template <typename Visit>
    void ForEachToken(Visit &&visit) const
    {
        for (auto it = m_first.cbegin(); it != m_first.cend(); ++it)
            visit(it.key(), it.value());
    }
    bool HasBracket(QStringView inner) const
    {
        for (QChar c : inner)
            if (c == m_open || c == m_close)
                return true;
        return false;
    }

private:
    QChar m_open, m_close;
    bool m_anyOpen = false;
    std::vector<QString> m_texts;
    QHash<QStringView, int> m_first; // views into m_texts
};
