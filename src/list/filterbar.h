#pragma once

#include <QString>
#include <QStringList>

// The filter bar's controls as a plain value, computed by the engine from
// its list state; the window only mirrors it.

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
    ComboState mode;        // "Вид:"
    ComboState group;       // "Группа:"
    ComboState race;        // "Раса:"
    CheckState hideEmpty;   // "Убрать пустые строки"
    CheckState expand;      // "Развернуть комплексы"
    EditState ratingFrom;   // "Рейтинг,k с:"
    EditState ratingTo;     // "по:"
    EditState combatFrom;   // "Б. рейтинг с:"
    EditState combatTo;     // "по:"
    EditState complexFrom;  // "Комплексы с:"
    EditState complexTo;    // "по:"
    EditState text;         // the text filter
    QString info;           // "Инфо.:" (read-only)
    ComboState presets;     // "Предустановки:"
};
