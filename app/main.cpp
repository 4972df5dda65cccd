#include "app/app_delegate.h"
#include "app/application_menus.h"
#include "app/document_controller.h"

#include "platform/settings_store.h"

#include "app/view_controller.h"

#include <QApplication>
#include <QByteArrayView>
#include <QCommandLineParser>
#include <QCoreApplication>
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

// Launched from a desktop it takes no arguments; these are for a terminal and scripts.
void describeOptions(QCommandLineParser& options, const QCommandLineOption& getLog)
{
    options.setApplicationDescription(u"Lumora, a browser for the unified log."_s);
    options.addHelpOption();
    options.addVersionOption();
    options.addOption(getLog);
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

const QCommandLineOption& getLogOption()
{
    static const QCommandLineOption getLog(
        u"get-log"_s, u"Press Get Log in the first window at launch, with its query as the "
                      u"settings give it (by default the last 20 seconds)."_s);
    return getLog;
}

} // namespace

int main(int argc, char* argv[])
{
    const QCommandLineOption& getLog = getLogOption();
    if (asksForTextOnly(argc, argv)) {
        const QCoreApplication terminal(argc, argv);
        nameApplication();
        QCommandLineParser options;
        describeOptions(options, getLog);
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
    describeOptions(options, getLog);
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
