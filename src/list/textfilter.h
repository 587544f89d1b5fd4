#pragma once

#include "list/tokenindex.h"

#include <QString>
#include <QStringMatcher>

// The text filter of the list, lower-cased the list's way (only A..Z).
// A filter holding "[" or "{" is a list of tokens: an item passes when its
// token is in it. Any other filter is a fragment the item's token must hold.
class TextFilter
{
public:
    explicit TextFilter(const QString &typed);

    bool IsEmpty() const { return m_text.isEmpty(); }

    bool PlayerPasses(const QString &name, const QString &alliance) const;
    bool AlliancePasses(const QString &name) const;
    // Cells of a land: only a token list has an effect.
    bool CellPasses(const QString &owner, const QString &ownerAlliance) const;

private:
    bool holdsPlayer(const QString &name) const;
    bool holdsAlliance(const QString &name) const;
    // "{name}" or "[name]" lower-cased is a token holding the fragment.
    bool tokenHoldsFragment(const QString &name, QChar open, QChar close) const;

    QString m_text;
    bool m_hasBracket = false; // "["
    bool m_hasBrace = false;   // "{"
    QStringMatcher m_matcher;
    TokenIndex m_players{u'{', u'}'};
    TokenIndex m_alliances{u'[', u']'};
    mutable QString m_buffer;
};
