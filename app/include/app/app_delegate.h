#pragma once

#include <diagnostics/startup_checks.h>
#include <diagnostics/update_check.h>
#include <window/menu_action.h>
#include <window/window_controller.h>

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lumora {

class ApplicationMenus;
class DocumentController;
class ViewController;
struct LaunchArguments;

// The application's delegate: the launch sequence, the auxiliary windows opened from the
// menus, the web pages and the chart switch the fetch consults. The last responder of the
// menu actions.
class AppDelegate : public QObject, public ActionResponder {
    Q_OBJECT
public:
    using ControllerList = std::vector<std::unique_ptr<WindowController>>;

    AppDelegate(ApplicationMenus& menus, DocumentController& documents, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The application's delegate; null while there is none.
    static AppDelegate* instance();

    ControllerList myField;
    ControllerList myHelpWindow;
    ControllerList myPrefsWindow;
    ControllerList myCheckLogWindow;
    ControllerList myArchWindow;
    bool dontShowGraphView = false;

    // The launch: the start-up checks in order with their alerts (a failed administrator
    // check ends the application), the update check's schedule, the chart switch, the
    // Window menu. Never waits for the network.
    void applicationDidFinishLaunching();
    void applicationWillTerminate() {}
    // After the launch: the command line's paths, each in a window getting its log (the
    // first in `first`), one alert for those that are no sources; then Get Log in `first`
    // when asked and no path took it.
    void openAtLaunch(const LaunchArguments& arguments, ViewController* first);
    // Opens each path as the source of a main window and gets its log: `into` takes the
    // first when it has never asked for a log, a new window each other. The refusals of
    // the paths that are no sources, a sentence each, in order.
    [[nodiscard]] QStringList openFromOutside(const QStringList& paths, ViewController* into);

    // Makes the controller `identifier` names, shows its window and keeps it in `list`.
    // False when the storyboard makes nothing for it.
    bool openWindowController(const QString& identifier, ControllerList& list);
    bool openWebPage(const QString& address);
    void showErrorAlert(const QString& message);

    // The last main window has closed: quits, asking first while a tool window has work
    // running (Cancel keeps the tool windows open).
    void lastMainWindowClosed();
    bool toolWindowHasWorkRunning() const;

    static QString supportAddress();
    static QString updatesAddress();

    // The checks the launch runs, in their order (tests put in their own).
    void setStartupChecks(QList<diagnostics::StartupCheck> checks) { startupChecks_ = std::move(checks); }
    // The update check's addresses and request (tests serve the list themselves).
    void setUpdateCheckForTesting(const diagnostics::UpdateAddresses& addresses,
                                  const platform::HttpsGetOptions& options);
    diagnostics::UpdateCheck& updateCheck() { return *updateCheck_; }
    // How the update list's questions reach the user: alerts, the Help item, the browser.
    diagnostics::UpdateListUser& updateListAnswers();

    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override;

Q_SIGNALS:
    // The application is about to quit (terminate() asked the platform to end it).
    void terminating();

public Q_SLOTS:
    void openHelp();
    void openField();
    void openPrefs();
    void openCheckLog();
    void openArchWindow();
    void openSupport();
    void openUpdates();
    void enableGraphView();
    void newDocument();
    // Asks for a saved file and tries to open it as a document, which always fails:
    // saved files are for reading elsewhere.
    void openDocument();
    void performClose();
    void performMiniaturize();
    void terminate();
    // The About panel (version, Qt's version, the project's site) and Qt's own.
    void orderFrontAboutPanel();
    void aboutQt();

private:
    class UpdateListAnswers;

    // False when a fatal check failed (the application is ending).
    bool runStartupChecks();
    void scheduleUpdateCheck();
    void syncChartItem();

    bool quitting_ = false;
    ApplicationMenus& menus_;
    DocumentController& documents_;
    // Set by tests; otherwise made at the launch for the source Lumora reads then.
    std::optional<QList<diagnostics::StartupCheck>> startupChecks_;
    std::unique_ptr<UpdateListAnswers> updateAnswers_;
    std::unique_ptr<diagnostics::UpdateCheck> updateCheck_;
};

} // namespace lumora
