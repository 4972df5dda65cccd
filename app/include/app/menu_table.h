#pragma once

#include <window/menu_action.h>

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumora {

// One row of the menu bar: the menu it sits in, its title (with its mnemonic, "&Get
// Log"), the action it sends and how it looks. A row with no action is a separator.
struct MenuItemSpec {
    QString menu;
    QString title;
    MenuAction action;
    QList<QKeySequence> shortcuts;
    bool checkable = false;
    QAction::MenuRole role = QAction::NoRole;

    bool isSeparator() const { return action.selector.empty(); }
};

// The menus in their order, by the titles the code looks them up with.
QStringList menuTitles();
// The menu bar's items in order. A new window adds its rows here.
QList<MenuItemSpec> menuTable();

// A title as the code looks it up: without its mnemonic marker.
QString plainMenuTitle(const QString& title);

} // namespace lumora
