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

    bool PlayerPasses(QStringView name, QStringView alliance) const;
    bool AlliancePasses(QStringView name) const;
    // Cells of a land: only a token list has an effect.
    bool CellPasses(QStringView owner, QStringView ownerAlliance) const;

    // PlayerPasses(name, alliance) is AllianceLetsPlayersPass(alliance) ||
    // PlayerNamePasses(name): the first is judged once per alliance.
    bool AllianceLetsPlayersPass(QStringView alliance) const;
    bool PlayerNamePasses(QStringView name) const;

private:
    bool holdsPlayer(QStringView name) const;
    bool holdsAlliance(QStringView name) const;
    // "{name}" or "[name]" lower-cased is a token holding the fragment.
    bool tokenHoldsFragment(QStringView name, QChar open, QChar close) const;

    QString m_text;
    bool m_hasBracket = false; // "["
    bool m_hasBrace = false;   // "{"
    // Holds none of the brackets of a player's / an alliance's token.
    bool m_bareForPlayers = false;
    bool m_bareForAlliances = false;
    QStringMatcher m_matcher;
    TokenIndex m_players{u'{', u'}'};
    TokenIndex m_alliances{u'[', u']'};
    mutable QString m_buffer;
};
