#include "list/textfilter.h"

#include "model/textutil.h"

namespace {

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

} // namespace

TextFilter::TextFilter(const QString &typed)
    : m_text(AsciiLower(typed))
{
    m_hasBracket = m_text.contains(u'[');
    m_hasBrace = m_text.contains(u'{');
    m_matcher.setPattern(m_text);
    m_matcher.setCaseSensitivity(Qt::CaseSensitive);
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
    return m_matcher.indexIn(lowerInto(m_buffer, name, open, close)) >= 0;
}

bool TextFilter::PlayerPasses(QStringView name, QStringView alliance) const
{
    return AllianceLetsPlayersPass(alliance) || PlayerNamePasses(name);
}

bool TextFilter::AllianceLetsPlayersPass(QStringView alliance) const
{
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
    if (m_hasBracket)
        return holdsAlliance(name);
    return tokenHoldsFragment(name, u'[', u']');
}

bool TextFilter::CellPasses(QStringView owner, QStringView ownerAlliance) const
{
    if (m_text.isEmpty() || !(m_hasBracket || m_hasBrace))
        return true;
    return holdsPlayer(owner) || holdsAlliance(ownerAlliance);
}
