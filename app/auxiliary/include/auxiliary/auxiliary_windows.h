#pragma once

#include "app/window_controller.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QPdfDocument;
class QPdfView;
class QPlainTextEdit;

namespace lumora {

// The storyboard's "Field Window Controller" and "Help Window Controller": every call
// makes a new controller, whose window shows on showWindow(). A controller given a
// parent must be released to it, or it is deleted twice.
std::unique_ptr<WindowController> makeFieldWindowController(QObject* parent = nullptr);
std::unique_ptr<WindowController> makeHelpWindowController(QObject* parent = nullptr);

// The log-fields window's layout size. In its 11-point monospaced text (18-pixel lines
// at 96 dpi) 320 points show the 16 lines of the shortest field list, and with the
// heights added at 13 and 14 the 22 and 26 lines of theirs, without scrolling.
inline constexpr QSize kFieldWindowStoryboardSize{360, 320};

// How much taller the log-fields window grows for `osVersion` when it first appears,
// so that the longer field lists fit: 13 gives 100, 14 gives 170, any other 0.
int fieldWindowExtraHeight(int osVersion);

// The help document is looked up under this name and type in the resources.
inline constexpr QLatin1StringView kHelpResourceName{"LumoraHelp"};
inline constexpr QLatin1StringView kHelpResourceType{"pdf"};
// A resource's path (":/name.type") when the application carries it; empty otherwise.
QString pathForResource(const QString& name, const QString& type);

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

// The help window's logic: loads the bundled help document on every appearance.
class HelpViewController : public QObject {
    Q_OBJECT
public:
    explicit HelpViewController(QObject* parent = nullptr);
    ~HelpViewController() override;

    void viewDidLoad() {}
    // Opens the resource as a new document and shows it fitted to the view's width; a
    // missing resource leaves the view as it is, without a message.
    void viewDidAppear();

    std::unique_ptr<QPdfDocument> thePDFDocument;
    QPointer<QPdfView> helpPDFView;
    // The resource looked up; tests name a missing one.
    QString resourceName{kHelpResourceName};
    QString resourceType{kHelpResourceType};
};

// Owns the help window and its HelpViewController.
class HelpWindowController : public WindowController {
    Q_OBJECT
public:
    explicit HelpWindowController(QObject* parent = nullptr);
    HelpViewController& viewController() { return viewController_; }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowDidAppear() override;

private:
    HelpViewController viewController_;
};

} // namespace lumora
