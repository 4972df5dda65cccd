#pragma once

#include <window/storyboard.h>
#include <window/window_controller.h>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <memory>

class QPlainTextEdit;

namespace lumora {

// Registers the "Field Window Controller" in `storyboard`.
void registerFieldWindow(Storyboard& storyboard);

// A new log-fields window controller; its window shows on showWindow(). A controller
// given a parent must be released to it, or it is deleted twice.
std::unique_ptr<WindowController> makeFieldWindowController(QObject* parent = nullptr);

// The log-fields window's layout size. In its 11-point monospaced text (18-pixel lines
// at 96 dpi) 320 points show the 16 lines of the shortest field list, and with the
// heights added at 13 and 14 the 22 and 26 lines of theirs, without scrolling.
inline constexpr QSize kFieldWindowStoryboardSize{360, 320};

// How much taller the log-fields window grows for `osVersion` when it first appears,
// so that the longer field lists fit: 13 gives 100, 14 gives 170, any other 0.
int fieldWindowExtraHeight(int osVersion);
// The viewport height at which `text` shows `lines` lines in its font without scrolling;
// the window grows to it where the rule above falls short (other fonts than macOS's).
int textHeightForLines(const QPlainTextEdit& text, int lines);

// The log-fields reference: the numbered field list of the running system.
class FieldViewController : public QObject {
    Q_OBJECT
public:
    explicit FieldViewController(QObject* parent = nullptr) : QObject(parent) {}

    // Computes osVersion, keeps the field list lines and shows them in FieldTextbox.
    void viewDidLoad();
    // Titles the window and, on its first appearance only, makes it taller as
    // fieldWindowExtraHeight() says, keeping its origin and width.
    void viewDidAppear(QWidget* window);

    int osVersion = 12;
    QStringList theKeys;
    QPointer<QPlainTextEdit> FieldTextbox;

private:
    bool heightAdjusted_ = false;
};

// Owns the log-fields window and its FieldViewController.
class FieldWindowController : public WindowController {
    Q_OBJECT
public:
    explicit FieldWindowController(QObject* parent = nullptr);
    FieldViewController& viewController() { return viewController_; }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowDidAppear() override;

private:
    FieldViewController viewController_;
};

} // namespace lumora
