/*
 * Makes documents with their main windows, keeps the list of open ones and takes a document down
 * when its window closes. newDocument has the document build its controller from the storyboard,
 * ties the window's closing signal to the document's end and shows the window last. A document
 * owns its window controllers, charts included, so deleting it takes them along. Both save actions
 * end in saveTo, which writes the file and reports a failure.
 */
#include "app/document_controller.h"

#include "app/application_menus.h"
#include "app/lumora_main_window.h"
#include "app/main_storyboard.h"
#include "app/view_controller.h"

#include <platform/dialogs.h>

#include <QAction>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumora {

LumoraDocument::LumoraDocument(QObject* parent) : Document(parent) {}

void LumoraDocument::makeWindowControllers()
{
    std::unique_ptr<WindowController> controller =
        mainStoryboard().instantiateController(kDocumentWindowController);
    // Without a controller mainWindowController() stays null, which newDocument takes as failure.
    if (!controller)
        return;
    // release() hands the controller over to the document, which owns it from here on.
    addWindowController(controller.release());
    if (ApplicationMenus* menus = ApplicationMenus::instance()) {
        // The whole application shares this one item. A new document hides it, and
        // entrySeriesDidFinish of whichever document finishes brings it back.
        if (QAction* chart = menus->item(u"Window"_s, u"Open Chart"_s)) {
            chart->setVisible(false);
            chart->setEnabled(false);
        }
    }
}

ViewController* LumoraDocument::mainWindowController() const
{
    // The main controller is the one added first. makeWindowControllers must therefore run before
    // openGraphView, or a chart's controller would stand in its place.
    const QList<QObject*> controllers = windowControllers();
    return controllers.isEmpty() ? nullptr : qobject_cast<ViewController*>(controllers.first());
}

ActionHandler LumoraDocument::handlerFor(MenuAction action)
{
    static const ActionMap<LumoraDocument> map{{actions::openGraphView, &LumoraDocument::openGraphView},
                                               {actions::saveDocument, &LumoraDocument::saveDocument},
                                               {actions::saveDocumentAs, &LumoraDocument::saveDocumentAs}};
    return map.bind(this, action);
}

void LumoraDocument::entrySeriesDidFinish()
{
    if (ApplicationMenus* menus = ApplicationMenus::instance()) {
        if (QAction* chart = menus->item(u"Window"_s, u"Open Chart"_s)) {
            chart->setVisible(true);
            chart->setEnabled(true);
        }
    }
}

SaveSource* LumoraDocument::saveSource()
{
    // This pointer is borrowed, and null when the document has no main controller.
    return mainWindowController();
}

void LumoraDocument::fetchBin(ReferenceSeconds start, double seconds)
{
    if (ViewController* main = mainWindowController())
        main->fetchBin(start, seconds);
}

void LumoraDocument::saveDocument()
{
    if (fileName().isEmpty())
        saveDocumentAs();
    else
        saveTo(fileName(), fileType());
}

void LumoraDocument::saveDocumentAs()
{
    ViewController* main = mainWindowController();
    platform::SavePanelSpec panel;
    panel.canCreateDirectories = true;
    panel.allowedFileTypes = kSavedFileTypes;
    // Only the name is suggested, not the folder: /tmp/trace.json gives trace.json.
    panel.suggestedName = fileName().isEmpty() ? displayName() : QFileInfo(fileName()).fileName();
    const std::optional<QString> path =
        platform::dialogs().runSavePanel(main && main->isWindowLoaded() ? main->window() : nullptr, panel);
    // The type is worked out from the chosen path, so this action can change it, while
    // saveDocument keeps the current one. Without a path nothing is written and the document stays
    // as it was.
    if (path && !path->isEmpty())
        saveTo(*path, savedTypeForPath(*path));
}

void LumoraDocument::saveTo(const QString& path, const QString& typeName)
{
    const std::optional<DocumentError> error = saveToFile(path, typeName);
    if (!error) {
        // The window is titled by the document's name, now the file's.
        if (ViewController* main = mainWindowController(); main && main->isWindowLoaded())
            main->window()->setWindowTitle(displayName());
        return;
    }
    // The main controller reports the failure if there is one. The plain alert below keeps the
    // message from being lost for a document without it.
    if (ViewController* main = mainWindowController()) {
        main->showActionErrorAlert(error->description);
        return;
    }
    platform::AlertSpec alert;
    alert.style = platform::AlertSpec::Style::Critical;
    alert.messageText = u"An error occurred in your last action:"_s;
    alert.informativeText = error->description;
    platform::dialogs().runAlert(nullptr, alert);
}

void LumoraDocument::openGraphView()
{
    std::unique_ptr<WindowController> controller =
        mainStoryboard().instantiateController(kGraphWindowController);
    if (!controller)
        return;
    WindowController* chart = controller.release();
    // Each call adds one more chart window, and it lives as long as the document.
    addWindowController(chart);
    chart->showWindow();
}

DocumentController::DocumentController(QObject* parent) : QObject(parent) {}

DocumentController::~DocumentController()
{
    // The documents are children and ~QObject would delete them anyway, but only after documents_
    // is gone. Deleting them here keeps the list alive while a closing handler can still use it.
    closeAll();
}

LumoraDocument* DocumentController::newDocument()
{
    auto* document = new LumoraDocument(this);
    documents_.append(document);
    document->makeWindowControllers();
    ViewController* controller = document->mainWindowController();
    if (!controller) {
        // The document is already in documents_. Its QPointer there turns null with this delete,
        // and documents() passes over null entries.
        delete document;
        return nullptr;
    }
    // The window deletes itself on close; the document, its controllers and its
    // chart windows go with it, once the current event is over.
    auto* window = qobject_cast<LumoraMainWindow*>(controller->window());
    if (window) {
        connect(window, &LumoraMainWindow::closing, document, [this, document] {
            // Must come before the signal. deleteLater leaves the document alive for now, and
            // AppDelegate checks on documentClosed whether the list is empty, so the last document
            // would otherwise still count as open.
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
    // The list is emptied before the first delete, and the loop walks its own copy, so a closing
    // handler that runs meanwhile cannot change what is being walked. The delete is immediate, as
    // there may be no event loop left to carry out a deleteLater.
    documents_.clear();
    for (LumoraDocument* document : open)
        delete document;
}

} // namespace lumora
