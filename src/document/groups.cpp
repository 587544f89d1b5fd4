/*
 * Finds the colour group of a name by searching the member lists for its bracketed token, and
 * passes cell lookups on to the owner, then player lookups to the alliance, when the name itself
 * is in no list.
 */
#include "document/groups.h"

#include "model/map.h"

int FindTokenGroup(const GroupMemberLists &lists, const QString &token)
{
    for (int g = 0; g < kGroupCount; ++g)
        if (lists[size_t(g)].contains(token))
            return g + 1;
    return 0;
}

int GetAllianceGroup(const GroupMemberLists &lists, const QString &alliance)
{
    if (alliance.isEmpty())
        return 0;
    // The brackets make the match whole: a list holding "[Abc]" does not match "[Ab]".
    return FindTokenGroup(lists, AllianceToken(alliance));
}

int GetUserGroup(const GroupMemberLists &lists, const CQVMap &map, const QString &player)
{
    if (player.isEmpty())
        return 0;
    if (int g = FindTokenGroup(lists, UserToken(player)))
        return g;
    int i = map.FindUser(player);
    // A name no player bears has no alliance to fall back on.
    return i < 0 ? 0 : GetAllianceGroup(lists, map.m_vecUsers[size_t(i)].Alliance());
}

int GetHouseGroup(const GroupMemberLists &lists, const CQVMap &map, const QString &address,
                  const QString &owner)
{
    if (address.isEmpty())
        return 0;
    if (int g = FindTokenGroup(lists, HouseToken(address)))
        return g;
    return GetUserGroup(lists, map, owner);
}
