#include "app/app_delegate.h"
#include "app/application_menus.h"
#include "app/document_controller.h"
#include "app/outside_paths.h"

#include "platform/settings_store.h"

#include <QApplication>
#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

void nameApplication()
{
    QCoreApplication::setOrganizationName(u"LumoraProject"_s);
    QCoreApplication::setOrganizationDomain(u"lumora-project.org"_s);
    QCoreApplication::setApplicationName(u"Lumora"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));
}

// Help and the version are text for a terminal, which may have no display.
bool asksForTextOnly(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "-h" || argument == "-?" || argument == "--help" || argument == "--help-all"
            || argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (asksForTextOnly(argc, argv)) {
        const QCoreApplication terminal(argc, argv);
        nameApplication();
        QCommandLineParser options;
        lumora::describeLaunchOptions(options);
        options.process(terminal); // prints and exits
        return 0;
    }

    QApplication application(argc, argv);
    nameApplication();
    QApplication::setApplicationDisplayName(u"Lumora"_s);
    // The desktop matches windows to the menu entry by this name.
    QApplication::setDesktopFileName(u"app.lumora.Lumora"_s);
    QApplication::setWindowIcon(QIcon::fromTheme(u"app.lumora.Lumora"_s));

    QCommandLineParser options;
    lumora::describeLaunchOptions(options);
    options.process(application);
    const lumora::LaunchArguments launch = lumora::launchArguments(options, QDir::currentPath());

    lumora::ApplicationMenus menus;
    lumora::DocumentController documents;
    lumora::AppDelegate delegate(menus, documents);

    // As the platform's document machinery does: one untitled document at launch, then
    // the delegate's launch sequence once the event loop runs.
    documents.newDocument();
    QTimer::singleShot(0, &delegate, [&delegate, &documents, &launch] {
        delegate.applicationDidFinishLaunching();
        const QList<lumora::LumoraDocument*> opened = documents.documents();
        delegate.openAtLaunch(launch, opened.isEmpty() ? nullptr : opened.first()->mainWindowController());
    });
    const int status = QApplication::exec();
    documents.closeAll();
    lumora::platform::settingsStore().sync();
    return status;
}
