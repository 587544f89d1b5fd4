#include "gui/dialogs/contextmenuwidget.h"

#include "document/groups.h"
#include "list/contextmenu.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace {

// Names come from the map file: an '&' in them is text, not a mnemonic.
QString MenuText(const QString &text)
{
    QString t = text;
    return t.replace(u'&', u"&&"_s);
}

// The colour group 1..14 a group-assignment command puts its item into; 0
// for any other command.
int GroupOfCommand(int id)
{
    if (id < MenuId::AllianceGroup || id >= MenuId::CellGroup + kGroupCount)
        return 0;
    return (id - MenuId::AllianceGroup) % kGroupCount + 1;
}

void AddItems(QMenu *menu, const std::vector<MenuItem> &items)
{
    for (const MenuItem &item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            menu->addSeparator();
            break;
        case MenuItem::Kind::Submenu: {
            QMenu *sub = menu->addMenu(MenuText(item.text));
            sub->setEnabled(item.enabled);
            AddItems(sub, item.children);
            break;
        }
        case MenuItem::Kind::Command: {
            QAction *action = menu->addAction(MenuText(item.text));
            action->setData(item.id);
            action->setEnabled(item.enabled);
            if (const int group = GroupOfCommand(item.id))
                action->setIcon(GroupSwatch(group));
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            if (item.isDefault) {
                QFont bold = action->font();
                bold.setBold(true);
                action->setFont(bold);
                menu->setDefaultAction(action);
            }
            break;
        }
        }
    }
}

} // namespace

// A swatch of the group's colours: its background with a sample of its text
// colour, as the list paints the group's rows.
QIcon GroupSwatch(int group)
{
    const int size = 16;
    QPixmap pixmap(size, size);
    const KxRgb back = g_groupBackColors[group];
    const KxRgb text = g_groupTextColors[group];
    pixmap.fill(QColor(back.r, back.g, back.b));
    QPainter painter(&pixmap);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(0, 0, size - 1, size - 1);
    painter.fillRect(4, 7, size - 8, 3, QColor(text.r, text.g, text.b));
    return QIcon(pixmap);
}


std::unique_ptr<QMenu> CreateContextMenu(const ContextMenuDesc &desc, QWidget *parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    AddItems(menu.get(), desc.items);
    return menu;
}

int ExecContextMenu(const ContextMenuDesc &desc, const QPoint &globalPos, QWidget *parent)
{
    std::unique_ptr<QMenu> menu = CreateContextMenu(desc, parent);
    QAction *chosen = menu->exec(globalPos);
    return chosen ? chosen->data().toInt() : 0;
}
