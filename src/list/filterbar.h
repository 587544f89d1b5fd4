#pragma once

#include <QString>
#include <QStringList>

// The filter bar's controls as a plain value. The engine changes it the way
// the original dialog bar's controls were changed; the window only mirrors
// it, and writes back what the user types or ticks before running a command.

struct ComboState
{
    QStringList items;
    int current = -1;  // -1: no selection
    bool enabled = true;
    QString CurrentText() const { return current >= 0 && current < items.size() ? items[current] : QString(); }
};

struct EditState
{
    QString text;      // as typed
    bool enabled = true;
};

struct CheckState
{
    bool checked = false;
    bool enabled = true;
};

struct FilterBarState
{
    ComboState mode;        // 1002 "Вид:"
    ComboState group;       // 1010 "Группа:"
    ComboState race;        // 1009 "Раса:"
    CheckState hideEmpty;   // 1003 "Убрать пустые строки"
    CheckState expand;      // 1004 "Развернуть комплексы"
    EditState ratingFrom;   // 1013 "Рейтинг,k с:"
    EditState ratingTo;     // 1014 "по:"
    EditState combatFrom;   // 1015 "Б. рейтинг с:"
    EditState combatTo;     // 1016 "по:"
    EditState complexFrom;  // 1011 "Комплексы с:"
    EditState complexTo;    // 1012 "по:"
    EditState text;         // 1007 text filter
    QString info;           // 1000 "Инфо.:" (read-only)
    ComboState presets;     // 1005 "Предустановки:"
    QString chartLabel;     // 1019 map and chart times
};
