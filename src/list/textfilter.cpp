/*
 * Decides whether players, alliances and cells pass the text typed in the filter. The constructor
 * lower-cases the text once and picks one of two ways: an opening bracket or brace makes it a list
 * of tokens searched through indexes, otherwise it is a fragment looked for inside names. Names
 * are folded the same way, in a shared buffer only when a copy is needed.
 */
#include "list/textfilter.h"

#include "model/textutil.h"

namespace {

// Lets callers search a name without capitals directly, without copying it.
bool hasCapital(QStringView text)
{
    for (QChar c : text)
        if (c >= u'A' && c <= u'Z')
            return true;
    return false;
}

// Lower-cases into `buffer`, reusing its storage from item to item.
QStringView lowerInto(QString &buffer, QStringView text, QChar open = QChar(), QChar close = QChar())
{
    // The returned view points into `buffer`, so it holds only until the next call with that
    // buffer.
    const bool wrap = !open.isNull();
    buffer.resize(text.size() + (wrap ? 2 : 0));
    QChar *out = buffer.data();
    if (wrap)
        *out++ = open;
    for (QChar c : text)
        *out++ = (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
    if (wrap)
        *out++ = close;
    return buffer;
}

// Only A..Z change; Cyrillic letters keep their case.
char16_t folded(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Whether `text`, its A..Z read as a..z, holds `fragment` (lower-cased
// already): the matcher's answer without a lower-cased copy of each item.
bool foldedContains(QStringView text, QStringView fragment)
{
    const qsizetype n = text.size();
    const qsizetype m = fragment.size();
    if (m == 0)
        return true;
    const char16_t *t = text.utf16();
    const char16_t *f = fragment.utf16();
    // The bound stops the scan where the fragment no longer fits, and a longer fragment never
    // enters the loop. "str" in "Kestrel" fails at 0 and 1 and matches at 2.
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (folded(t[i]) != f[0])
            continue;
        qsizetype k = 1;
        while (k < m && folded(t[i + k]) == f[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

} // namespace

TextFilter::TextFilter(const QString &typed)
    : m_text(AsciiLower(typed))
{
    m_hasBracket = m_text.contains(u'[');
    m_hasBrace = m_text.contains(u'{');
    // A closing brace alone still makes a fragment, but one that can match the wrapped name:
    // "van}" finds "{ivan}", so names ending in "van".
    m_bareForPlayers = !m_hasBrace && !m_text.contains(u'}');
    m_bareForAlliances = !m_hasBracket && !m_text.contains(u']');
    m_matcher.setPattern(m_text);
    // Both sides are already lower-cased, so an exact comparison is enough.
    m_matcher.setCaseSensitivity(Qt::CaseSensitive);
    // Either opening sign builds both indexes, as players and cells are then checked against both.
    if (m_hasBracket || m_hasBrace) {
        m_players.Build(&m_text, 1);
        m_alliances.Build(&m_text, 1);
    }
}

bool TextFilter::holdsPlayer(QStringView name) const
{
    if (!hasCapital(name))
        return m_players.Contains(name);
    return m_players.Contains(lowerInto(m_buffer, name));
}

bool TextFilter::holdsAlliance(QStringView name) const
{
    if (!hasCapital(name))
        return m_alliances.Contains(name);
    return m_alliances.Contains(lowerInto(m_buffer, name));
}

bool TextFilter::tokenHoldsFragment(QStringView name, QChar open, QChar close) const
{
    // A fragment without the token's brackets lies within the name itself.
    if (open == u'{' ? m_bareForPlayers : m_bareForAlliances)
        return foldedContains(name, m_text);
    return m_matcher.indexIn(lowerInto(m_buffer, name, open, close)) >= 0;
}

bool TextFilter::PlayerPasses(QStringView name, QStringView alliance) const
{
    return AllianceLetsPlayersPass(alliance) || PlayerNamePasses(name);
}

bool TextFilter::AllianceLetsPlayersPass(QStringView alliance) const
{
    // With a plain fragment the alliance never lets a player in; the name alone decides.
    return (m_hasBracket || m_hasBrace) && holdsAlliance(alliance);
}

bool TextFilter::PlayerNamePasses(QStringView name) const
{
    if (m_text.isEmpty())
        return true;
    if (m_hasBracket || m_hasBrace)
        return holdsPlayer(name);
    return tokenHoldsFragment(name, u'{', u'}');
}

bool TextFilter::AlliancePasses(QStringView name) const
{
    if (m_text.isEmpty())
        return true;
    // Only '[' switches to tokens here; a text with just '{' is still sought as a fragment of the
    // alliance's name.
    if (m_hasBracket)
        return holdsAlliance(name);
    return tokenHoldsFragment(name, u'[', u']');
}

bool TextFilter::CellPasses(QStringView owner, QStringView ownerAlliance) const
{
    // A plain fragment hides no cells; only tokens do, by the owner's name or alliance.
    if (m_text.isEmpty() || !(m_hasBracket || m_hasBrace))
        return true;
    return holdsPlayer(owner) || holdsAlliance(ownerAlliance);
}
