/*
 * Runs what belongs to the whole application rather than to one log window: startup checks, the
 * update check, tool windows, alerts, quitting and the opening of paths handed in from outside.
 * applicationDidFinishLaunching runs the checks first and goes no further if one of them ends the
 * program. Menu actions arrive through handlerFor, and alerts go through platform::dialogs(). The
 * flag quitting_, set by terminate, keeps window closings and launch arguments from starting new
 * work during the way out. View controllers reach the one delegate through instance().
 */
#include "app/app_delegate.h"

#include "app/application_menus.h"
#include "app/document_controller.h"
#include "app/main_storyboard.h"
#include "app/outside_paths.h"
#include "app/view_controller.h"

#include <document/document.h>
#include <platform/dates.h>
#include <platform/dialogs.h>
#include <platform/pasteboard.h>
#include <platform/settings_store.h>
#include <platform/system_info.h>
#include <retrieval/outside_source.h>
#include <settings/settings_keys.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {
AppDelegate* theDelegate = nullptr;
}

// The update list's questions, answered through the delegate, the menus and the dialogs.
class AppDelegate::UpdateListAnswers final : public diagnostics::UpdateListUser {
public:
    explicit UpdateListAnswers(AppDelegate& delegate) : delegate_(delegate) {}

    void showErrorAlert(const QString& message) override { delegate_.showErrorAlert(message); }
    void markUpdateChecked() override
    {
        if (QAction* item = delegate_.menus_.item(u"Help"_s, u"Update not checked"_s)) {
            item->setCheckable(true);
            item->setChecked(true);
            item->setText(u"Checked for update"_s);
        }
    }
    // The result is the index of the pressed button in the order given below: Ignore is 0 and
    // Download is 1, so only Download answers true. Reordering the buttons means changing the
    // comparison too.
    bool offerUpdate(const QString& messageText, const QString& informativeText) override
    {
        platform::AlertSpec alert;
        alert.style = platform::AlertSpec::Style::Informational;
        alert.messageText = messageText;
        alert.informativeText = informativeText;
        alert.buttons = {u"Ignore"_s, u"Download"_s};
        return platform::dialogs().runAlert(QApplication::activeWindow(), alert) == 1;
    }
    void openWebPage(const QString& address) override { delegate_.openWebPage(address); }

private:
    AppDelegate& delegate_;
};

// The update check is handed a reference to the answers object, so the answers must be constructed
// first and must live as long as the check does.
AppDelegate::AppDelegate(ApplicationMenus& menus, DocumentController& documents, QObject* parent)
    : QObject(parent),
      menus_(menus),
      documents_(documents),
      updateAnswers_(std::make_unique<UpdateListAnswers>(*this)),
      updateCheck_(std::make_unique<diagnostics::UpdateCheck>(diagnostics::UpdateAddresses::configured(),
                                                              *updateAnswers_))
{
    theDelegate = this;
    menus_.setApplicationResponder(this);
    // Windows the storyboard cannot make yet keep their items, switched off.
    const std::pair<MenuAction, QString> windows[] = {
        {actions::openHelp, kHelpWindowController},   {actions::openField, kFieldWindowController},
        {actions::openPrefs, kPrefsWindowController}, {actions::openCheckLog, kCheckLogWindow},
        {actions::openArchWindow, kArchWindow},       {actions::openGraphView, kGraphWindowController}};
    for (const auto& [action, identifier] : windows) {
        if (QAction* item = menus_.action(action))
            item->setEnabled(mainStoryboard().canInstantiate(identifier));
    }
    // A desktop application ends with its last main window, tool windows or not.
    connect(&documents_, &DocumentController::documentClosed, this, [this] {
        // This relies on the closed document having left the list by the time the signal arrives;
        // otherwise the list would not be empty for the last one and the application would stay
        // running without a main window.
        if (documents_.documents().isEmpty())
            lastMainWindowClosed();
    });
}

// Looks through the five lists of tool windows and stops at the first controller that reports
// work. Empty entries and controllers whose window was never loaded are passed over, so
// hasWorkRunning is asked only of loaded ones.
bool AppDelegate::toolWindowHasWorkRunning() const
{
    for (const ControllerList* list :
         {&myField, &myHelpWindow, &myPrefsWindow, &myCheckLogWindow, &myArchWindow}) {
        for (const std::unique_ptr<WindowController>& controller : *list) {
            if (controller && controller->isWindowLoaded() && controller->hasWorkRunning())
                return true;
        }
    }
    return false;
}

void AppDelegate::orderFrontAboutPanel()
{
    platform::AlertSpec about;
    about.style = platform::AlertSpec::Style::Informational;
    const QString version = platform::bundleInfo().value(u"CFBundleShortVersionString"_s).toString();
    about.messageText = u"Lumora "_s + version;
    about.informativeText =
        u"A browser for the unified log, built with Qt %1.\n%2\n\nFree software under the MIT licence: "
        "Show Details for its text."_s.arg(QString::fromLatin1(qVersion()), u"https://lumora-project.org"_s);
    QFile licence(u":/lumora/LICENSE"_s);
    // The file's lines are wrapped for a terminal; the dialog wraps its paragraphs itself.
    static const QRegularExpression wrap(u"(?<!\n)\n(?!\n)"_s);
    // The text is trimmed before the replacement, or the newline at the file's end would turn into
    // a trailing space. The pattern matches only a newline with no other beside it: "a\nb\n\nc"
    // becomes "a b\n\nc", so paragraphs stay apart. If the resource cannot be opened, a one-line
    // pointer takes its place.
    about.detailedText = licence.open(QIODevice::ReadOnly)
                             ? QString::fromUtf8(licence.readAll()).trimmed().replace(wrap, u" "_s)
                             : u"The MIT licence; its text is in LICENSE."_s;
    platform::dialogs().runAlert(QApplication::activeWindow(), about);
}

void AppDelegate::aboutQt()
{
    QApplication::aboutQt();
}

// Runs when the last document has closed, and asks first if a tool window is still working. The
// alert has no parent because no main window is left to carry it.
void AppDelegate::lastMainWindowClosed()
{
    // Quitting closes the windows itself.
    if (quitting_)
        return;
    if (toolWindowHasWorkRunning()) {
        platform::AlertSpec alert;
        alert.style = platform::AlertSpec::Style::Warning;
        alert.messageText = u"A tool window still has work running."_s;
        alert.informativeText = u"Quitting Lumora ends it."_s;
        alert.buttons = {u"Quit"_s, u"Cancel"_s};
        // Quit is button 0. With any other answer the application goes on with its tool windows
        // alone.
        if (platform::dialogs().runAlert(nullptr, alert) != 0)
            return;
    }
    terminate();
}

// The pointer is cleared only if it still names this object, so that destroying an older delegate
// does not unregister a newer one.
AppDelegate::~AppDelegate()
{
    if (theDelegate == this)
        theDelegate = nullptr;
}

// Null before a delegate is constructed and after it is destroyed, so callers have to check the
// result.
AppDelegate* AppDelegate::instance()
{
    return theDelegate;
}

// The checks come first because a fatal one has already called terminate by the time false comes
// back; no update check may be scheduled and no menu set up after that.
void AppDelegate::applicationDidFinishLaunching()
{
    if (!runStartupChecks())
        return;
    scheduleUpdateCheck();
    // The flag is negative: true means that no chart is wanted. syncChartItem turns it round for
    // the menu's check mark, so it must be read before that call.
    dontShowGraphView = platform::settingsStore().readBool(keys::kDontShowGraphView);
    syncChartItem();
    if (QAction* chart = menus_.item(u"Window"_s, u"Open Chart"_s)) {
        chart->setVisible(false);
        chart->setEnabled(false);
    }
    if (QAction* tool = menus_.item(u"Window"_s, u"Logarchive Tool"_s)) {
        tool->setVisible(true);
        tool->setEnabled(mainStoryboard().canInstantiate(kArchWindow));
    }
}

// Runs the checks in list order and returns false only when a fatal one failed, leaving those
// after it unrun. A list held in startupChecks_ takes the place of the built-in one.
bool AppDelegate::runStartupChecks()
{
    const diagnostics::deDysfunction checkObject;
    const QList<diagnostics::StartupCheck> checks =
        startupChecks_ ? *startupChecks_ : diagnostics::startupChecks();
    for (const diagnostics::StartupCheck& check : checks) {
        // A check returns true when all is well. An entry without a function counts as passed.
        if (!check.check || check.check())
            continue;
        // A notice only informs: the loop moves on at once, so neither the clock script nor the
        // fatal flag of such an entry is looked at.
        if (check.notice) {
            platform::AlertSpec notice;
            notice.style = platform::AlertSpec::Style::Informational;
            notice.messageText = u"Lumora reads the systemd journal."_s;
            notice.informativeText = check.failureMessage;
            notice.buttons = {u"OK"_s};
            platform::dialogs().runAlert(nullptr, notice);
            continue;
        }
        if (check.runsClockScript)
            checkObject.runSetClockScript();
        showErrorAlert(check.failureMessage);
        if (check.fatal) {
            terminate();
            return false;
        }
    }
    return true;
}

void AppDelegate::scheduleUpdateCheck()
{
    if (!updateCheck_->addresses().enabled()) {
        // Nothing is asked, and the Help item says why no check is made.
        if (QAction* item = menus_.item(u"Help"_s, u"Update not checked"_s))
            item->setText(diagnostics::updateCheckOffTitle());
        return;
    }
    // The lambda looks up updateCheck_ when it runs, not when it is handed over, so a check object
    // put in place meanwhile is the one used. It holds a bare this and therefore needs the
    // delegate to be alive.
    diagnostics::scheduleUpdateCheck(platform::settingsStore(), platform::currentReferenceSeconds,
                                     [this] { updateCheck_->checkForUpdates(platform::bundleInfo()); });
}

// Replaces the check object but keeps the same answers object, so alerts and the Help item go on
// working as before.
void AppDelegate::setUpdateCheckForTesting(const diagnostics::UpdateAddresses& addresses,
                                           const platform::HttpsGetOptions& options)
{
    updateCheck_ = std::make_unique<diagnostics::UpdateCheck>(addresses, *updateAnswers_);
    updateCheck_->setRequestOptionsForTesting(options);
}

diagnostics::UpdateListUser& AppDelegate::updateListAnswers()
{
    return *updateAnswers_;
}

// Each successful call makes a further window; none already in the list is brought forward
// instead. The list owns the controller, which would be destroyed at the end of this method if it
// were not moved there. False means that the storyboard could not make it.
bool AppDelegate::openWindowController(const QString& identifier, ControllerList& list)
{
    std::unique_ptr<WindowController> controller = mainStoryboard().instantiateController(identifier);
    if (!controller)
        return false;
    controller->showWindow();
    list.push_back(std::move(controller));
    return true;
}

// The address is parsed strictly, so a malformed one is refused here rather than repaired and
// passed to the browser.
bool AppDelegate::openWebPage(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    return platform::openInBrowser(url.toString());
}

void AppDelegate::openDocument()
{
    platform::OpenPanelSpec panel;
    panel.allowedFileTypes = kSavedFileTypes;
    const std::optional<QString> path = platform::dialogs().runOpenPanel(QApplication::activeWindow(), panel);
    if (!path || path->isEmpty())
        return;
    const Document reader;
    DocumentError error;
    if (reader.readFromData({}, savedTypeForPath(*path), &error))
        return;
    showErrorAlert(u"The document \u201c"_s + QFileInfo(*path).fileName()
                   + u"\u201d couldn\u2019t be opened. "_s + error.description);
}

// Startup checks may already have ended the application, in which case the launch arguments are
// dropped.
void AppDelegate::openAtLaunch(const LaunchArguments& arguments, ViewController* first)
{
    if (quitting_)
        return;
    // The window can be closed while the alert below is waiting for its answer; the guarded
    // pointer then reads null and is not used.
    const QPointer<ViewController> launched(first);
    const QStringList refusals = openFromOutside(arguments.paths, first);
    if (!refusals.isEmpty())
        showErrorAlert(refusals.join(u'\n'));
    // If one of the paths went into this window it is no longer untouched, and its own fetch is
    // not replaced by a second one.
    if (arguments.getLog && launched && launched->isUntouched())
        launched->getLogButton();
}

// Opens each acceptable path in a window and returns the refusals for the caller to show together.
// For a refused path followed by a.logarchive and b.logarchive, an untouched `into` takes a, and b
// gets a new document: a refusal does not use up the window, because it is skipped before the
// pointer is cleared.
QStringList AppDelegate::openFromOutside(const QStringList& paths, ViewController* into)
{
    QStringList refusals;
    QPointer<ViewController> untouched(into && into->isUntouched() ? into : nullptr);
    for (const QString& path : paths) {
        const OutsideSource outside = sourceFromOutside(path);
        if (!outside.source) {
            refusals.append(outside.refusal);
            continue;
        }
        ViewController* window = untouched.data();
        untouched.clear();
        if (!window) {
            LumoraDocument* document = documents_.newDocument();
            window = document ? document->mainWindowController() : nullptr;
        }
        if (window)
            window->openSource(*outside.source, outside.lastWritten);
    }
    return refusals;
}

void AppDelegate::showErrorAlert(const QString& message)
{
    platform::AlertSpec alert;
    alert.style = platform::AlertSpec::Style::Critical;
    alert.messageText = u"An error occurred:"_s;
    alert.informativeText = message;
    platform::dialogs().runAlert(QApplication::activeWindow(), alert);
}

QString AppDelegate::supportAddress()
{
    return u"https://lumora-project.org/support"_s;
}

QString AppDelegate::updatesAddress()
{
    return u"https://lumora-project.org/updates"_s;
}

ActionHandler AppDelegate::handlerFor(MenuAction action)
{
    static const ActionMap<AppDelegate> map{
        {actions::openHelp, &AppDelegate::openHelp},
        {actions::openField, &AppDelegate::openField},
        {actions::openPrefs, &AppDelegate::openPrefs},
        {actions::openCheckLog, &AppDelegate::openCheckLog},
        {actions::openArchWindow, &AppDelegate::openArchWindow},
        {actions::openSupport, &AppDelegate::openSupport},
        {actions::openUpdates, &AppDelegate::openUpdates},
        {actions::enableGraphView, &AppDelegate::enableGraphView},
        {actions::newDocument, &AppDelegate::newDocument},
        {actions::openDocument, &AppDelegate::openDocument},
        {actions::performClose, &AppDelegate::performClose},
        {actions::performMiniaturize, &AppDelegate::performMiniaturize},
        {actions::terminate, &AppDelegate::terminate},
        {actions::orderFrontAboutPanel, &AppDelegate::orderFrontAboutPanel},
        {actions::aboutQt, &AppDelegate::aboutQt},
    };
    return map.bind(this, action);
}

void AppDelegate::openHelp()
{
    openWindowController(kHelpWindowController, myHelpWindow);
}

void AppDelegate::openField()
{
    openWindowController(kFieldWindowController, myField);
}

void AppDelegate::openPrefs()
{
    openWindowController(kPrefsWindowController, myPrefsWindow);
}

void AppDelegate::openCheckLog()
{
    openWindowController(kCheckLogWindow, myCheckLogWindow);
}

void AppDelegate::openArchWindow()
{
    openWindowController(kArchWindow, myArchWindow);
}

void AppDelegate::openSupport()
{
    openWebPage(supportAddress());
}

void AppDelegate::openUpdates()
{
    openWebPage(updatesAddress());
}

// Flips the stored flag and the check mark together: with the chart on, the flag goes from false
// to true and the mark disappears. ViewController::fetchFinished reads the flag, so the change
// takes effect with the next fetch.
void AppDelegate::enableGraphView()
{
    dontShowGraphView = !dontShowGraphView;
    platform::settingsStore().writeBool(keys::kDontShowGraphView, dontShowGraphView);
    syncChartItem();
}

void AppDelegate::syncChartItem()
{
    if (QAction* item = menus_.item(u"Lumora"_s, u"Enable Chart View"_s))
        item->setChecked(!dontShowGraphView);
}

void AppDelegate::newDocument()
{
    documents_.newDocument();
}

void AppDelegate::performClose()
{
    if (QWidget* window = QApplication::activeWindow())
        window->close();
}

void AppDelegate::performMiniaturize()
{
    if (QWidget* window = QApplication::activeWindow())
        window->showMinimized();
}

// The flag must be set before the windows close, since each closing document can lead back to
// lastMainWindowClosed, which would ask its question or call terminate again. The signal and
// applicationWillTerminate come before the closing, so that whoever reacts to them still finds the
// windows there.
void AppDelegate::terminate()
{
    quitting_ = true;
    Q_EMIT terminating();
    applicationWillTerminate();
    QApplication::closeAllWindows();
    QApplication::quit();
}

} // namespace lumora
