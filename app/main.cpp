#include "app/app_delegate.h"
#include "app/application_menus.h"
#include "app/document_controller.h"

#include "platform/settings_store.h"

#include <QApplication>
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

    lumora::ApplicationMenus menus;
    lumora::DocumentController documents;
    lumora::AppDelegate delegate(menus, documents);

    // As the platform's document machinery does: one untitled document at launch, then
    // the delegate's launch sequence once the event loop runs.
    documents.newDocument();
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    documents.closeAll();
    lumora::platform::settingsStore().sync();
    return status;
}
