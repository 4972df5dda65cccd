#pragma once

#include <window/storyboard.h>
#include <window/window_controller.h>

#include <QLatin1StringView>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QPdfDocument;
class QPdfView;

namespace lumora {

// Registers the "Help Window Controller" in `storyboard`.
void registerHelpWindow(Storyboard& storyboard);

// A new help window controller; its window shows on showWindow(). A controller given a
// parent must be released to it, or it is deleted twice.
std::unique_ptr<WindowController> makeHelpWindowController(QObject* parent = nullptr);

// The help document is looked up under this name and type in the resources.
inline constexpr QLatin1StringView kHelpResourceName{"LumoraHelp"};
inline constexpr QLatin1StringView kHelpResourceType{"pdf"};
// A resource's path (":/name.type") when the application carries it; empty otherwise.
QString pathForResource(const QString& name, const QString& type);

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
