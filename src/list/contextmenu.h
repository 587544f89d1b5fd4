#pragma once

#include "document/groups.h"
#include "list/commandids.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class CKestrixView;
class IPrompt;

// One entry of a menu as plain data; the window turns it into real widgets.
struct MenuItem
{
    enum class Kind { Command, Separator, Submenu };
    Kind kind = Kind::Command;
    int id = 0;
    QString text;              // a tab separates the shortcut text
    bool enabled = true;
    bool checked = false;      // drawn with a tick
    bool isDefault = false;    // drawn in bold
    std::vector<MenuItem> children; // a submenu's items
};

struct ContextMenuDesc
{
    std::vector<MenuItem> items;
};

// What a right click was on: the texts the group and player commands act on.
struct MenuTargets
{
    QString alliance;
    QString player;
    QString cell; // "land.complex.cell"
};

// The targets of row `row` (-1: below the last row) and column `column` of
// the list as it is shown now.
MenuTargets MenuTargetsAt(const CKestrixView &view, int row, int column);

// The menu for a click on that row and column with these targets.
ContextMenuDesc BuildContextMenu(const CKestrixView &view, int row, int column,
                                 const MenuTargets &targets);

// The page of one player: the template with every "<user>" replaced by the
// name, percent-encoded so that the name stays a value inside the URL and
// can never change its scheme, host or path. Empty when there is nothing to
// open: no name, no template, or a template that is not an http(s) address.
QString PlayerPageUrl(const QString &urlTemplate, const QString &player);

// Moves the token into member list `index` (0..13), or takes it out of every
// list when `index` already holds it. Returns false for an empty token.
bool AssignGroupToken(GroupMemberLists &lists, const QString &token, int index);

// The right-click state of one list: the targets of the last right click
// live until the next one, and the item commands act on them.
class ListContextMenu
{
public:
    // Fetches and shows a player's chart (the online code); may be empty.
    std::function<void(const QString &player)> m_updateChart;

    // A right click: runs the click action, stores the targets and returns
    // the menu, or nothing when the point lies outside the list.
    std::optional<ContextMenuDesc> OnListRightClick(CKestrixView &view, int row, int column,
                                                    bool insideClient);

    // The group, chart and page commands (32789..32832). True when the
    // document changed (and the list was rebuilt).
    bool OnItemCommand(CKestrixView &view, int id, IPrompt &prompt);

    const MenuTargets &Targets() const { return m_targets; }

private:
    MenuTargets m_targets;
};
