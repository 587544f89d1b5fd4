#pragma once

#include "list/contextmenu.h"

#include <QPoint>

#include <memory>

class QMenu;
class QWidget;

// The plain menu description as a real popup menu; each action carries its
// command id as data.
std::unique_ptr<QMenu> CreateContextMenu(const ContextMenuDesc &desc, QWidget *parent = nullptr);

// Shows the menu with its left edge at `globalPos` and returns the chosen
// command id, or 0 when the menu was closed without a choice.
int ExecContextMenu(const ContextMenuDesc &desc, const QPoint &globalPos, QWidget *parent = nullptr);
