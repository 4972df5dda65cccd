#include "app/app_delegate.h"
#include "app/application_menus.h"
#include "app/document_controller.h"

#include "platform/settings_store.h"

#include "app/view_controller.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(u"LumoraProject"_s);
    QApplication::setOrganizationDomain(u"lumora-project.org"_s);
    QApplication::setApplicationName(u"Lumora"_s);
    QApplication::setApplicationDisplayName(u"Lumora"_s);
    QApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));
    // The desktop matches windows to the menu entry by this name.
    QApplication::setDesktopFileName(u"app.lumora.Lumora"_s);
    QApplication::setWindowIcon(QIcon::fromTheme(u"app.lumora.Lumora"_s));

    // Launched from a desktop it takes no arguments; these are for a terminal and scripts.
    QCommandLineParser options;
    options.setApplicationDescription(u"Lumora, a browser for the unified log."_s);
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption getLog(u"get-log"_s,
                                    u"Press Get Log in the first window at launch, with its query as the "
                                    u"settings give it (by default the last 20 seconds)."_s);
    options.addOption(getLog);
    options.process(application);

    lumora::ApplicationMenus menus;
    lumora::DocumentController documents;
    lumora::AppDelegate delegate(menus, documents);

    // As the platform's document machinery does: one untitled document at launch, then
    // the delegate's launch sequence once the event loop runs.
    documents.newDocument();
    const bool getLogAtLaunch = options.isSet(getLog);
    QTimer::singleShot(0, &delegate, [&delegate, &documents, getLogAtLaunch] {
        delegate.applicationDidFinishLaunching();
        if (!getLogAtLaunch || documents.documents().isEmpty())
            return;
        if (lumora::ViewController* first = documents.documents().first()->mainWindowController())
            first->getLogButton();
    });
    const int status = QApplication::exec();
    documents.closeAll();
    lumora::platform::settingsStore().sync();
    return status;
}
