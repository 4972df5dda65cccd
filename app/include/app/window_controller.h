#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace lumora {

// Owns one top-level window and the controller logic behind it, as a platform window
// controller does. The window is created lazily by makeWindow() and lives as long as
// the controller (or until the user closes it, when it is deleted on close).
class WindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowController(QObject* parent = nullptr) : QObject(parent) {}
    ~WindowController() override { delete window_; }

    QWidget* window()
    {
        if (!window_) {
            window_ = makeWindow();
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

protected:
    // Builds the window (its layout; no logic). The controller keeps it.
    virtual QWidget* makeWindow() = 0;
    // The view's load: runs once, after makeWindow().
    virtual void windowDidLoad() {}
    // The view's appear: runs on every showWindow().
    virtual void windowDidAppear() {}

private:
    QPointer<QWidget> window_;
};

} // namespace lumora
