/*
 * Turns a right click on the list into a menu of plain data and later carries out the chosen item.
 * The click is first resolved to texts (alliance, player, cell address); the menu is built from
 * them, and they are kept so that the command acts on what was clicked, not on whatever row stands
 * there later. A group command carries its target list in its id; it edits the document's member
 * lists, marks the document modified and rebuilds the list. OnListRightClick has to run before
 * OnItemCommand, which finds empty targets otherwise and changes nothing.
 */
#include "list/contextmenu.h"

#include "document/document.h"
#include "list/view.h"
#include "model/usertemplate.h"
#include "platform/prompt.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Cell is a row of the expanded land list, one cell per row. Complex is a compact land row with
// several cells, so there the clicked column decides which cell is meant.
enum class RowKind { Player, Alliance, Cell, Complex };

// Every mode other than Players and Alliances is taken for a land mode, where the expand choice
// alone decides the kind of row.
RowKind KindOf(const CKestrixView &view)
{
    if (view.Mode() == ViewMode::Players)
        return RowKind::Player;
    if (view.Mode() == ViewMode::Alliances)
        return RowKind::Alliance;
    return view.State().expand ? RowKind::Cell : RowKind::Complex;
}

QString Cell(const CKestrixView &view, int row, int column)
{
    if (row < 0 || row >= view.RowCount() || column < 0 || size_t(column) >= view.Columns().size())
        return {};
    return view.CellText(row, column);
}

MenuItem Command(int id, const QString &text)
{
    MenuItem item;
    item.id = id;
    item.text = text;
    return item;
}

MenuItem Separator()
{
    MenuItem item;
    item.kind = MenuItem::Kind::Separator;
    return item;
}

// 14 group items ticked by the item's own token, titled by its effective group.
MenuItem GroupSubmenu(const CKestrixDoc &doc, const QString &titleStart, int effectiveGroup,
                      const QString &token, int baseId)
{
    MenuItem menu;
    menu.kind = MenuItem::Kind::Submenu;
    menu.text = titleStart + GroupName(effectiveGroup) + u'"';
    menu.children.reserve(kGroupCount);
    for (int i = 0; i < kGroupCount; ++i) {
        // Ids count from 0 and group names from 1: with base 32789, i = 2 gives id 32791 and the
        // name of group 3. OnItemCommand undoes the same sum.
        MenuItem item = Command(baseId + i, GroupName(i + 1));
        // The test looks at each list on its own, so a token that stands in several lists ticks
        // several items.
        item.checked = doc.m_strGroupMembers[size_t(i)].contains(token);
        menu.children.push_back(std::move(item));
    }
    return menu;
}

// A compact land row's cell column (its owner), found by id.
bool isCellColumn(const CKestrixView &view, int column)
{
    return column >= 0 && size_t(column) < view.Columns().size() && view.Columns()[size_t(column)].id == ColumnId::Cell;
}

} // namespace

MenuTargets MenuTargetsAt(const CKestrixView &view, int row, int column)
{
    MenuTargets t;
    // A row outside the list leaves all three texts empty, which later turns the group, chart and
    // page commands into no-ops.
    if (row < 0 || row >= view.RowCount())
        return t;
    switch (KindOf(view)) {
    case RowKind::Player:
        t.player = view.TextAt(row, ColumnId::Name);
        t.alliance = view.TextAt(row, ColumnId::Alliance);
        break;
    case RowKind::Alliance:
        // In the alliances list the name column holds the alliance itself; the player stays empty.
        t.alliance = view.TextAt(row, ColumnId::Name);
        break;
    case RowKind::Cell:
        t.player = view.TextAt(row, ColumnId::Name);
        t.alliance = view.TextAt(row, ColumnId::Alliance);
        t.cell = view.TextAt(row, ColumnId::Address);
        break;
    case RowKind::Complex: {
        // Beside the cell columns a compact row has no single owner or address, so the targets
        // stay empty and the menu keeps just its general commands.
        if (!isCellColumn(view, column))
            break;
        const ListItem item = view.ItemAt(row, column);
        t.player = Cell(view, row, column);
        // A negative index stands for no user record and must not reach the table; the alliance
        // then stays empty.
        if (item.player >= 0)
            t.alliance = view.GetDocument().m_map.m_vecUsers[size_t(item.player)].Alliance();
        t.cell = CellAddressText(item.land, item.complex, item.cell);
        break;
    }
    }
    return t;
}

ContextMenuDesc BuildContextMenu(const CKestrixView &view, int row, int column,
                                 const MenuTargets &targets)
{
    const CKestrixDoc &doc = view.GetDocument();
    const bool hit = row >= 0 && row < view.RowCount();
    const bool playerItems = hit && view.Mode() != ViewMode::Alliances && !targets.player.isEmpty();
    ContextMenuDesc menu;
    auto &items = menu.items;

    // A compact row shows several cells, so a heading names the one that was hit. It is disabled
    // because it is no command.
    if (hit && KindOf(view) == RowKind::Complex && isCellColumn(view, column)) {
        MenuItem title = Command(MenuId::Title, u"%1 [%2] %3"_s.arg(targets.player, targets.alliance,
                                                                    targets.cell));
        title.enabled = false;
        title.isDefault = true;
        items.push_back(std::move(title));
        items.push_back(Separator());
    }
    if (playerItems) {
        items.push_back(Command(MenuId::UpdateChart, u"Обновить график игрока"_s));
        items.push_back(Command(MenuId::OpenPage, u"Открыть страницу игрока"_s));
    }
    items.push_back(Command(Cmd::ViewRefresh, u"Обновить список\tF5"_s));
    items.push_back(Command(Cmd::ViewClearFilter, u"Очистить фильтр\tF8"_s));
    items.push_back(Command(Cmd::ViewCopyInfo, u"Копировать \"Инфо\"\tCtrl+C"_s));
    if (hit && !targets.alliance.isEmpty())
        items.push_back(GroupSubmenu(doc, u"Альянс в группе \""_s,
                                     view.GetAllianceGroup(targets.alliance),
                                     AllianceToken(targets.alliance), MenuId::AllianceGroup));
    if (playerItems)
        items.push_back(GroupSubmenu(doc, u"Игрок в группе \""_s, view.GetUserGroup(targets.player),
                                     UserToken(targets.player), MenuId::PlayerGroup));
    if (hit && view.IsLandMode() && !targets.cell.isEmpty())
        items.push_back(GroupSubmenu(doc, u"Сота в группе \""_s,
                                     view.GetHouseGroup(targets.cell, targets.player),
                                     HouseToken(targets.cell), MenuId::CellGroup));
    return menu;
}

QString PlayerPageUrl(const QString &urlTemplate, const QString &player)
{
    if (player.isEmpty() || urlTemplate.isEmpty())
        return {};
    // The name is filled in first and the finished address is judged, so the checks below see
    // exactly what would be opened. An address without a scheme, such as "host/page", ends as an
    // empty result.
    const QUrl url(FillUserTemplate(urlTemplate, player).trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

// Works as a toggle and leaves the token in at most one list. With "[ab]" in list 3, index 5 moves
// it to list 5, while index 3 just takes it out. The removal repeats because cutting "[ab]" from
// "[a[ab]b]" leaves "[ab]" again.
bool AssignGroupToken(GroupMemberLists &lists, const QString &token, int index)
{
    // Two characters are a bare pair of brackets with no name between them.
    if (token.size() <= 2 || index < 0 || index >= kGroupCount)
        return false;
    bool wasInChosen = false;
    for (int j = 0; j < kGroupCount; ++j) {
        QString &list = lists[size_t(j)];
        if (!list.contains(token))
            continue;
        // Has to be noted before the removal below, which wipes out the evidence.
        if (j == index)
            wasInChosen = true;
        // Removing one occurrence can join the text around it into a new one.
        while (list.contains(token))
            list.remove(token);
    }
    if (!wasInChosen)
        lists[size_t(index)] += token;
    return true;
}

std::optional<ContextMenuDesc> ListContextMenu::OnListRightClick(CKestrixView &view, int row,
                                                                  int column, bool insideClient)
{
    // The click action runs before the texts are read, so the targets describe the list as the
    // click left it.
    view.OnClick(row, column);
    m_targets = MenuTargetsAt(view, row, column);
    // The targets are already replaced here, so a click outside does not leave those of an earlier
    // click in force.
    if (!insideClient)
        return std::nullopt;
    return BuildContextMenu(view, row, column, m_targets);
}

bool ListContextMenu::OnItemCommand(CKestrixView &view, int id, IPrompt &prompt)
{
    CKestrixDoc &doc = view.GetDocument();
    if (id == MenuId::UpdateChart) {
        // Calling an empty std::function throws, hence the test. The result is false because the
        // document itself is not changed here.
        if (m_updateChart && !m_targets.player.isEmpty())
            m_updateChart(m_targets.player);
        return false;
    }
    if (id == MenuId::OpenPage) {
        // Without a player or a template the command ends silently; the message below is for a
        // template that gives no usable address.
        if (m_targets.player.isEmpty() || doc.m_strPlayerPageUrl.isEmpty())
            return false;
        const QString url = PlayerPageUrl(doc.m_strPlayerPageUrl, m_targets.player);
        if (url.isEmpty())
            prompt.Message(u"Адрес страницы игрока должен начинаться с http:// или https://"_s);
        else
            prompt.OpenWithDesktop(url);
        return false;
    }

    QString token;
    // An id outside the three ranges leaves the token empty and ends in the return of false below.
    int index = -1;
    if (id >= MenuId::AllianceGroup && id < MenuId::AllianceGroup + kGroupCount) {
        if (!m_targets.alliance.isEmpty())
            token = AllianceToken(m_targets.alliance);
        // The distance from the base is the list index: 32791 - 32789 = 2, the third list.
        index = id - MenuId::AllianceGroup;
    } else if (id >= MenuId::PlayerGroup && id < MenuId::PlayerGroup + kGroupCount) {
        if (!m_targets.player.isEmpty())
            token = UserToken(m_targets.player);
        index = id - MenuId::PlayerGroup;
    } else if (id >= MenuId::CellGroup && id < MenuId::CellGroup + kGroupCount) {
        if (!m_targets.cell.isEmpty())
            token = HouseToken(m_targets.cell);
        index = id - MenuId::CellGroup;
    }
    // An empty target would put a bare "[]", "{}" or "<>" into a list.
    if (token.isEmpty() || !AssignGroupToken(doc.m_strGroupMembers, token, index))
        return false;
    doc.SetModifiedFlag(true);
    // The rows were built with the old member lists, so they are rebuilt once the new ones are in
    // place.
    view.RebuildList();
    return true;
}
