#include "app/document_controller.h"

#include "app/application_menus.h"
#include "app/lumora_main_window.h"
#include "app/main_storyboard.h"
#include "app/view_controller.h"

#include <QAction>

using namespace Qt::StringLiterals;

namespace lumora {

LumoraDocument::LumoraDocument(QObject* parent) : Document(parent) {}

void LumoraDocument::makeWindowControllers()
{
    std::unique_ptr<WindowController> controller =
        mainStoryboard().instantiateController(kDocumentWindowController);
    if (!controller)
        return;
    addWindowController(controller.release());
    if (ApplicationMenus* menus = ApplicationMenus::instance()) {
        if (QAction* chart = menus->item(u"Window"_s, u"Open Chart"_s)) {
            chart->setVisible(false);
            chart->setEnabled(false);
        }
    }
}

ViewController* LumoraDocument::mainWindowController() const
{
    const QList<QObject*> controllers = windowControllers();
    return controllers.isEmpty() ? nullptr : qobject_cast<ViewController*>(controllers.first());
}

ActionHandler LumoraDocument::handlerFor(MenuAction action)
{
    static const ActionMap<LumoraDocument> map{{actions::openGraphView, &LumoraDocument::openGraphView}};
    return map.bind(this, action);
}

void LumoraDocument::openGraphView()
{
    std::unique_ptr<WindowController> controller =
        mainStoryboard().instantiateController(kGraphWindowController);
    if (!controller)
        return;
    WindowController* chart = controller.release();
    addWindowController(chart);
    chart->showWindow();
}

DocumentController::DocumentController(QObject* parent) : QObject(parent) {}

DocumentController::~DocumentController()
{
    closeAll();
}

LumoraDocument* DocumentController::newDocument()
{
    auto* document = new LumoraDocument(this);
    documents_.append(document);
    document->makeWindowControllers();
    ViewController* controller = document->mainWindowController();
    if (!controller) {
        delete document;
        return nullptr;
    }
    // The window deletes itself on close; the document, its controllers and its
    // chart windows go with it, once the current event is over.
    auto* window = qobject_cast<LumoraMainWindow*>(controller->window());
    if (window) {
        connect(window, &LumoraMainWindow::closing, document, [this, document] {
            documents_.removeAll(document);
            document->deleteLater();
            Q_EMIT documentClosed();
        });
    }
    controller->showWindow();
    return document;
}

QList<LumoraDocument*> DocumentController::documents() const
{
    QList<LumoraDocument*> open;
    for (const QPointer<LumoraDocument>& document : documents_) {
        if (document)
            open.append(document.data());
    }
    return open;
}

void DocumentController::closeAll()
{
    const QList<LumoraDocument*> open = documents();
    documents_.clear();
    for (LumoraDocument* document : open)
        delete document;
}

} // namespace lumora
