#pragma once

#include <vocabulary/view_switches.h>
#include <window/storyboard.h>
#include <window/window_controller.h>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>

class QTextEdit;

namespace lumora::platform {
class Cancellation;
}

namespace lumora {

// Registers the log-check window ("CheckLogWindow") in `storyboard`.
void registerLogCheckWindow(Storyboard& storyboard);

// Wide enough for the oldest-entry line at the default 12 points.
inline constexpr QSize kLogCheckWindowStoryboardSize{720, 420};

// The log-check report in its window: the report is built on a worker and shown when it
// is ready, so a store of any size never holds the window.
class CheckLogViewController : public QObject {
    Q_OBJECT
public:
    explicit CheckLogViewController(QObject* parent = nullptr) : QObject(parent) {}
    // A report still being made is dropped, and its `log` run ended.
    ~CheckLogViewController() override;
    // The same, for a window that closes.
    void stopChecking();

    // Reads "fontSizeLogCheck" (below 4 gives 12).
    void viewDidLoad();
    // Rebuilds the report from its first line.
    void viewDidAppear();

    void incFontSize();
    void decFontSize();

    void setReportString(const QString& text);
    void appendReportString(const QString& text);
    // The text shown, again in the report style at the current size; no check is rerun.
    void restyleReport();
    void runLogCheck();

    // Whether a report is being built (tests wait for the end).
    bool isChecking() const { return checking_; }

    double theFontSize = kDefaultTextSize;
    QPointer<QTextEdit> outputTextView; // a scroll view of its own (the outputScroller)

Q_SIGNALS:
    void reportShown();

private:
    // Every run counts, so a slow report never replaces the one of a later run.
    quint64 runNumber_ = 0;
    bool checking_ = false;
    std::shared_ptr<platform::Cancellation> running_;
};

// Owns the log-check window and its CheckLogViewController; performs Bigger and Smaller
// while its window is the key window.
class CheckLogWindowController : public WindowController {
    Q_OBJECT
public:
    explicit CheckLogWindowController(QObject* parent = nullptr);
    ~CheckLogWindowController() override;
    CheckLogViewController& viewController() { return viewController_; }

    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override;

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowDidAppear() override;

private:
    void incFontSize() { viewController_.incFontSize(); }
    void decFontSize() { viewController_.decFontSize(); }

    CheckLogViewController viewController_;
};

} // namespace lumora
