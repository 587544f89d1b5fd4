#pragma once

#include <QString>

#include <array>

class CQVMap;

constexpr int kGroupCount = 14; // groups 1..14; 0 means none

struct KxRgb
{
    unsigned char r, g, b;
};

// Indexed by group number 0..14.
inline constexpr const char16_t *g_groupNames[kGroupCount + 1] = {
    u"---",        u"Черный",    u"Серый",     u"Зеленый",  u"Желтый",
    u"Голубой",    u"Сирень",    u"Синий",     u"Красный",  u"т.Зеленый",
    u"т.Желтый",   u"т.Голубой", u"т.Сирень",  u"т.Синий",  u"т.Красный",
};

inline constexpr KxRgb g_groupTextColors[kGroupCount + 1] = {
    {0, 0, 0},       {255, 255, 255}, {255, 255, 255}, {0, 0, 0},       {0, 0, 0},
    {0, 0, 0},       {0, 0, 0},       {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
    {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255},
};

inline constexpr KxRgb g_groupBackColors[kGroupCount + 1] = {
    {220, 220, 220}, {0, 0, 0},     {100, 100, 100}, {0, 255, 0},   {255, 255, 0},
    {0, 255, 255},   {255, 0, 255}, {0, 0, 255},     {255, 0, 0},   {0, 100, 0},
    {100, 100, 0},   {0, 100, 100}, {100, 0, 100},   {0, 0, 100},   {100, 0, 0},
};

inline QString GroupName(int group) { return QString::fromUtf16(g_groupNames[group]); }

// Member tokens inside the group lists.
inline QString AllianceToken(const QString &name) { return u'[' + name + u']'; }
inline QString UserToken(const QString &name) { return u'{' + name + u'}'; }
inline QString HouseToken(const QString &address) { return u'<' + address + u'>'; }

using GroupMemberLists = std::array<QString, kGroupCount>;

// 1..14: the first list (by group number) that holds the token as a plain,
// case-sensitive substring; 0 when none does.
int FindTokenGroup(const GroupMemberLists &lists, const QString &token);

// The lookups without caching: own token first, then the fallbacks
// (player -> alliance; cell -> owner -> owner's alliance).
int GetAllianceGroup(const GroupMemberLists &lists, const QString &alliance);
int GetUserGroup(const GroupMemberLists &lists, const CQVMap &map, const QString &player);
int GetHouseGroup(const GroupMemberLists &lists, const CQVMap &map, const QString &address,
                  const QString &owner);
