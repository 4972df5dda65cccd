#pragma once

#include <window/menu_action.h>
#include <window/window_controller.h>

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace lumora {

class ApplicationMenus;
class DocumentController;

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

    // The launch from the chart switch on (the start-up checks and the update check are
    // not part of this application yet).
    void applicationDidFinishLaunching();
    void applicationWillTerminate() {}

    // Makes the controller `identifier` names, shows its window and keeps it in `list`.
    // False when the storyboard makes nothing for it.
    bool openWindowController(const QString& identifier, ControllerList& list);
    bool openWebPage(const QString& address);
    void showErrorAlert(const QString& message);

    static QString supportAddress();
    static QString updatesAddress();

    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override;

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
    void performClose();
    void performMiniaturize();
    void terminate();

private:
    void syncChartItem();

    ApplicationMenus& menus_;
    DocumentController& documents_;
};

} // namespace lumora
