#pragma once

#include "window/menu_action.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace lumora {

// Owns one top-level window and the controller logic behind it, as a platform window
// controller does. The window is created lazily by makeWindow() and lives as long as
// the controller (or until the user closes it, when it is deleted on close).
// It carries no Q_OBJECT of its own, so that every library may include it without a moc
// of this header; subclasses declare Q_OBJECT and their slots as usual.
class WindowController : public QObject, public ActionResponder {
public:
    explicit WindowController(QObject* parent = nullptr) : QObject(parent) {}
    ~WindowController() override { delete window_; }

    QWidget* window()
    {
        if (!window_) {
            window_ = makeWindow();
            window_->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
            windowDidLoad();
        }
        return window_;
    }

    // Shows the window and brings it to the front.
    virtual void showWindow()
    {
        QWidget* w = window();
        w->show();
        w->raise();
        w->activateWindow();
        windowDidAppear();
    }

    // Whether the window runs work that quitting would end (a logarchive being built);
    // closing the last main window asks first while one does.
    [[nodiscard]] virtual bool hasWorkRunning() const { return false; }

    // Whether the window has been made (and not closed since).
    bool isWindowLoaded() const { return !window_.isNull(); }

    // The menu actions this window performs (none unless a subclass binds some).
    [[nodiscard]] ActionHandler handlerFor(MenuAction) override { return {}; }

    // The controller whose window holds `widget`; null for other windows.
    static WindowController* controllerOf(const QWidget* widget)
    {
        if (!widget)
            return nullptr;
        const QWidget* top = widget->window();
        return dynamic_cast<WindowController*>(top->property(kControllerProperty).value<QObject*>());
    }

protected:
    // Deletes the window now. A subclass whose window's signals reach its own slots calls
    // it in its destructor, so that no signal of the closing window (a focus-out, say)
    // arrives at a controller that is already half destroyed.
    void destroyWindow() { delete window_; }

    // Builds the window (its layout; no logic). The controller keeps it.
    virtual QWidget* makeWindow() = 0;
    // The view's load: runs once, after makeWindow().
    virtual void windowDidLoad() {}
    // The view's appear: runs on every showWindow().
    virtual void windowDidAppear() {}

private:
    static constexpr const char* kControllerProperty = "lumoraWindowController";
    QPointer<QWidget> window_;
};

} // namespace lumora
