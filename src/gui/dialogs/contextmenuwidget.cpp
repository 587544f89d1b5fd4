#include "gui/dialogs/contextmenuwidget.h"

#include <QMenu>

using namespace Qt::StringLiterals;

namespace {

// Names come from the map file: an '&' in them is text, not a mnemonic.
QString MenuText(const QString &text)
{
    QString t = text;
    return t.replace(u'&', u"&&"_s);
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
