#pragma once

#include <window/menu_action.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenuBar;
class QWidget;

namespace lumora {

class WindowController;

// One menu of the shared menu bar: its title and its items, the same actions in every window.
class SharedMenu {
public:
    explicit SharedMenu(QString title) : title_(std::move(title)) {}
    const QString& title() const { return title_; }
    const QList<QAction*>& items() const { return items_; }
    // The item with exactly this title (mnemonic markers aside), or null.
    QAction* item(const QString& title) const;
    void append(QAction* action) { items_.append(action); }

private:
    QString title_;
    QList<QAction*> items_;
};

// The application's one set of menu actions, made from the menu table (menu_table.h). On
// every system each main window shows them in its own menu bar (on macOS the active
// window's becomes the global one). An action goes to the focused widget first for the
// editing actions, then to the key window's controller (and its document), then to the
// active main window's controller (and its document), then to the application's delegate;
// the first whose action map binds it performs it.
class ApplicationMenus : public QObject {
    Q_OBJECT
public:
    explicit ApplicationMenus(QObject* parent = nullptr);
    ~ApplicationMenus() override;

    // The application's menus; null while none exist.
    static ApplicationMenus* instance();

    // The menu with this exact title ("Lumora", "File", "Edit", "View", "Window", "Help").
    const SharedMenu* menu(const QString& title) const;
    QAction* item(const QString& menuTitle, const QString& itemTitle) const;
    // The item that sends `action`; null when there is none.
    QAction* action(MenuAction action) const;
    // The action `item` sends; empty for a separator or an item of no menu of ours.
    MenuAction actionOf(const QAction* item) const;
    const QList<SharedMenu>& menus() const { return menus_; }

    // Fills `bar` with menus holding the shared actions.
    void populate(QMenuBar* bar) const;

    // The last main window to become active; its controller answers when the key window's
    // controller does not.
    void setMainWindowController(WindowController* controller);
    WindowController* mainWindowController() const { return mainController_; }
    // The last resort of the chain (the application delegate), an ActionResponder.
    void setApplicationResponder(QObject* responder)
    {
        Q_ASSERT(!responder || dynamic_cast<ActionResponder*>(responder));
        applicationResponder_ = responder;
    }

    // Performs `action` along the chain; false when nothing took it.
    bool dispatch(MenuAction action);
    // Who would perform `action` now; null when nobody.
    QObject* responderFor(MenuAction action) const;
    // Enables the editing items (Cut, Copy, Paste, Select All) that something takes now;
    // runs whenever the focus moves and before a menu opens.
    void validateEditingItems();

private:
    struct Responder {
        QObject* object = nullptr;
        ActionHandler handler;
    };
    Responder resolve(MenuAction action) const;
    void buildMenus();

    QList<SharedMenu> menus_;
    QList<std::pair<QAction*, MenuAction>> actions_;
    QPointer<WindowController> mainController_;
    QPointer<QObject> applicationResponder_;
};

// The editing handler (copy, cut, paste, selectAll) of the focused widget, or of the line
// edit inside a focused combo box: empty when it takes no such action now (a read-only
// field takes no paste or cut). `target` is set to the widget that performs it.
ActionHandler focusedEditingHandler(MenuAction action, QWidget** target = nullptr);

} // namespace lumora
