#pragma once

#include <QByteArray>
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
    // The item with exactly this title, or null.
    QAction* item(const QString& title) const;
    void append(QAction* action) { items_.append(action); }

private:
    QString title_;
    QList<QAction*> items_;
};

// The application's one set of menu actions. On every system each main window shows them
// in its own menu bar (on macOS the active window's becomes the global one). An action is
// named by its selector, the slot that performs it: it goes to the focused widget first for
// the editing actions, then to the key window's controller (and its document), then to the
// active main window's controller (and its document), then to the application's delegate.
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
    // The action sent as `selector` (e.g. "incFontSize"); null when there is none.
    QAction* action(const QByteArray& selector) const;
    const QList<SharedMenu>& menus() const { return menus_; }

    // Fills `bar` with menus holding the shared actions.
    void populate(QMenuBar* bar) const;

    // The last main window to become active; its controller answers when the key window's
    // controller does not.
    void setMainWindowController(WindowController* controller);
    WindowController* mainWindowController() const { return mainController_; }
    // The last resort of the chain (the application delegate).
    void setApplicationResponder(QObject* responder) { applicationResponder_ = responder; }

    // Performs `selector` along the chain; false when nothing took it.
    bool dispatch(const QByteArray& selector);
    // Who would perform `selector` now; null when nobody.
    QObject* responderFor(const QByteArray& selector) const;

private:
    void buildMenus();
    QAction* addItem(SharedMenu& menu, const QString& title, const QByteArray& selector);
    void addSeparator(SharedMenu& menu);

    QList<SharedMenu> menus_;
    QPointer<WindowController> mainController_;
    QPointer<QObject> applicationResponder_;
};

// Whether `object` has a public slot `selector()` taking no argument.
bool respondsTo(const QObject* object, const QByteArray& selector);

// The widget that would take an editing action (copy, cut, paste, selectAll): the focused
// widget (or the line edit inside a focused combo box) when it has that slot and accepts it.
QWidget* focusedEditingTarget(const QByteArray& selector);

} // namespace lumora
