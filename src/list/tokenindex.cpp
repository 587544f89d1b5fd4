/*
 * Build hashes the bracketed stretches of its copied texts, and Find answers from that hash,
 * searching the texts themselves only when the inner text holds a bracket.
 */
#include "list/tokenindex.h"

void TokenIndex::Build(const QString *texts, int count)
{
    // The keys are views into m_texts, so they must go before assign replaces the strings they
    // point to.
    m_first.clear();
    m_texts.assign(texts, texts + count);
    m_anyOpen = false;
    // From the last text to the first, so that the lowest number stays when
    // a token stands in several texts.
    for (int t = count - 1; t >= 0; --t) {
        const QString &text = m_texts[size_t(t)];
        const QChar *data = text.constData();
        qsizetype lastOpen = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (data[i] == m_open) {
                lastOpen = i;
                m_anyOpen = true;
            } else if (data[i] == m_close && lastOpen >= 0) {
                // In "{a{b}" only "b" is stored, because the second opening moves lastOpen.
                m_first.insert(QStringView(data + lastOpen + 1, i - lastOpen - 1), t + 1);
                lastOpen = -1;
            }
        }
    }
}

int TokenIndex::Find(QStringView inner) const
{
    if (!m_anyOpen)
        return 0;
    if (!HasBracket(inner))
        return m_first.value(inner, 0);
    QString token;
    token.reserve(inner.size() + 2);
    token += m_open;
    token += inner;
    token += m_close;
    for (size_t t = 0; t < m_texts.size(); ++t)
        if (m_texts[t].contains(token))
            return int(t) + 1;
    return 0;
}
