/*
 * Shows the bundled PDF help: makeWindow() builds a window around a QPdfView and hands that view
 * to the HelpViewController, which looks the resource up and loads a new document at each
 * appearance. The window owns the view and the view controller owns the document, holding the view
 * only through a guarded pointer, so either side may go first.
 */
#include "help_window/help_window.h"

#include <QFile>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

constexpr QSize kHelpWindowSize{680, 860};

} // namespace

QString pathForResource(const QString& name, const QString& type)
{
    if (name.isEmpty())
        return {};
    // "LumoraHelp" and "pdf" give ":/LumoraHelp.pdf"; an empty type adds no dot.
    const QString path = u":/"_s + name + (type.isEmpty() ? QString() : u"."_s + type);
    return QFile::exists(path) ? path : QString();
}

HelpViewController::HelpViewController(QObject* parent) : QObject(parent) {}

HelpViewController::~HelpViewController()
{
    // The view may outlive this controller by a moment; it must not keep our document.
    if (helpPDFView)
        helpPDFView->setDocument(nullptr);
}

void HelpViewController::viewDidAppear()
{
    const QString path = pathForResource(resourceName, resourceType);
    if (path.isEmpty())
        return;
    auto document = std::make_unique<QPdfDocument>();
    document->load(path);
    if (helpPDFView) {
        helpPDFView->setDocument(document.get());
        helpPDFView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    }
    // The view holds the new document before the old one goes.
    thePDFDocument = std::move(document);
}

HelpWindowController::HelpWindowController(QObject* parent) : WindowController(parent) {}

QWidget* HelpWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing deletes the window and its child view, after which helpPDFView reads as null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(u"helpWindow"_s);
    window->setWindowTitle(u"Lumora Help"_s);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* view = new QPdfView(window);
    view->setObjectName(u"helpPDFView"_s);
    // Every page in one scrolling column, as a reader of the help expects.
    view->setPageMode(QPdfView::PageMode::MultiPage);
    layout->addWidget(view);

    window->resize(kHelpWindowSize);
    // This has to be set before the window appears: viewDidAppear() without a view would load a
    // document that nothing displays.
    viewController_.helpPDFView = view;
    return window;
}

void HelpWindowController::windowDidLoad()
{
    viewController_.viewDidLoad();
}

void HelpWindowController::windowDidAppear()
{
    viewController_.viewDidAppear();
}

std::unique_ptr<WindowController> makeHelpWindowController(QObject* parent)
{
    return std::make_unique<HelpWindowController>(parent);
}

void registerHelpWindow(Storyboard& storyboard)
{
    storyboard.registerController<HelpWindowController>(kHelpWindowController);
}

} // namespace lumora
