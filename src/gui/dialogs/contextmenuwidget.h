#pragma once

#include "list/contextmenu.h"

#include <QPoint>

#include <memory>

class QIcon;
class QMenu;
class QWidget;

// The plain menu description as a real popup menu; each action carries its
// command id as data.
std::unique_ptr<QMenu> CreateContextMenu(const ContextMenuDesc &desc, QWidget *parent = nullptr);

// A 16-pixel swatch of a colour group (1..14): its background with a bar of
// its text colour, as the list paints the group's rows.
QIcon GroupSwatch(int group);

// Shows the menu with its left edge at `globalPos` and returns the chosen
// command id, or 0 when the menu was closed without a choice.
int ExecContextMenu(const ContextMenuDesc &desc, const QPoint &globalPos, QWidget *parent = nullptr);
