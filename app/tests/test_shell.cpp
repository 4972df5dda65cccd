/*
 * Checks the shell around the windows: the shared menus, the routing of their actions, the
 * storyboard and the life of windows and documents. An action is looked up by title or selector
 * and then dispatched. It goes to the focused widget if that takes it, then to the key window, the
 * main window behind it and its document, and last to the application delegate. The tests compare
 * the responder found, or the state that the dispatch leaves behind. A test starts with a new
 * fixture and no window, and activates a window before it relies on the routing.
 */
#include "shell_fixture.h"

#include <app/list_combo_box.h>
#include <app/main_storyboard.h>
#include <app/menu_table.h>
#include <diagnostics/update_check.h>

#include <results_view/results_view.h>

#include <settings/settings_keys.h>

#include <QAction>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;
using namespace lumora::testing;

// Lets Qt Test keep selectors in data columns.
Q_DECLARE_METATYPE(lumora::MenuAction)

// The application shell: the menu titles the code looks up, the storyboard, where
// actions go, the chart switch and the document machinery.
class ShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void itemsExist_data();
    void itemsExist();
    void standardShortcuts_data();
    void standardShortcuts();
    void storyboardMakesTheBuiltWindows_data();
    void storyboardMakesTheBuiltWindows();
    void everyWindowShowsTheSharedActions();
    void actionsGoToTheKeyWindowFirst();
    void everyEnabledItemReachesAHandler_data();
    void everyEnabledItemReachesAHandler();
    void editingActionsGoToTheFocusedWidget();
    void shortcutsWorkInEveryWindow();
    void chartSwitchTogglesAndPersists();
    void launchSetsTheWindowMenu();
    void newAndCloseMakeAndEndDocuments();
    void helpOpensANewWindowEachTime();
    void aboutNamesTheVersionAndSite();
    void closingTheLastMainWindowQuits_data();
    void closingTheLastMainWindowQuits();

private:
    std::unique_ptr<ShellFixture> shell_;
};

// Opens no window, since some tests check the state before the first one or count documents from
// zero.
void ShellTest::init()
{
    shell_ = std::make_unique<ShellFixture>();
}

void ShellTest::cleanup()
{
    shell_.reset();
}

// A row ties a menu title and an item title to the selector the item must carry. The titles are
// looked up as text, so renaming an item means changing its row as well.
void ShellTest::itemsExist_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<MenuAction>("selector");

    QTest::newRow("chart switch") << u"Lumora"_s << u"Enable Chart View"_s << actions::enableGraphView;
    // These titles double as row names, so they are plain character strings and are converted when
    // the row is filled.
    const std::pair<const char*, MenuAction> toggles[] = {
        {"Limit entries shown", actions::setLimit},    {"Show log entries", actions::setShowLogEntries},
        {"Show Signposts", actions::setShowSignposts}, {"Show Activities", actions::setShowActivities},
        {"Get info messages", actions::setFetchInfo},  {"Get Signposts", actions::setFetchSignposts},
        {"Get Debug", actions::setFetchDebug}};
    for (const auto& [title, action] : toggles)
        QTest::newRow(title) << u"View"_s << QString::fromLatin1(title) << action;
    QTest::newRow("open chart") << u"Window"_s << u"Open Chart"_s << actions::openGraphView;
    QTest::newRow("logarchive tool") << u"Window"_s << u"Logarchive Tool"_s << actions::openArchWindow;
    // A build with the update check off says so in the item (Linux builds by default).
    QTest::newRow("update item") << u"Help"_s
                                 << (diagnostics::UpdateAddresses::configured().enabled()
                                         ? u"Update not checked"_s
                                         : diagnostics::updateCheckOffTitle())
                                 << actions::checkForUpdate;
    QTest::newRow("conversion") << u"View"_s << u"Convert to CSV"_s << actions::doConversion;
    QTest::newRow("collection") << u"File"_s << u"Collect Log Archive…"_s << actions::cmdMakeLog;
    QTest::newRow("source") << u"File"_s << u"Choose Log Source…"_s << actions::setLogarchiveSource;
    QTest::newRow("save defaults") << u"File"_s << u"Save Settings as Defaults"_s << actions::doSaveDefaults;
    QTest::newRow("bigger") << u"View"_s << u"Bigger"_s << actions::incFontSize;
    QTest::newRow("smaller") << u"View"_s << u"Smaller"_s << actions::decFontSize;
    QTest::newRow("get log") << u"View"_s << u"Get Log"_s << actions::getLogButton;
    QTest::newRow("log check") << u"Window"_s << u"Log Check"_s << actions::openCheckLog;
    QTest::newRow("log fields") << u"Window"_s << u"Log Fields"_s << actions::openField;
    QTest::newRow("help") << u"Help"_s << u"Lumora Help"_s << actions::openHelp;
    QTest::newRow("about") << u"Help"_s << u"About Lumora"_s << actions::orderFrontAboutPanel;
    QTest::newRow("about Qt") << u"Help"_s << u"About Qt"_s << actions::aboutQt;
#if !defined(Q_OS_MACOS)
    // GNOME and KDE habits where no title is looked up.
    QTest::newRow("preferences") << u"Edit"_s << u"Preferences…"_s << actions::openPrefs;
    QTest::newRow("quit") << u"File"_s << u"Quit Lumora"_s << actions::terminate;
#endif
}

// Follows the link both ways: from the titles to the item and its selector, then from the selector
// back to the same item. Two items with one selector could not both pass.
void ShellTest::itemsExist()
{
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(MenuAction, selector);
    QAction* action = shell_->menus().item(menu, item);
    QVERIFY(action);
    QVERIFY(shell_->menus().actionOf(action) == selector);
    QCOMPARE(shell_->menus().action(selector), action);
}

// Rows built from a standard key take the platform's own main binding for it; the others name
// fixed keys.
void ShellTest::standardShortcuts_data()
{
    QTest::addColumn<MenuAction>("selector");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::newRow("new") << actions::newDocument << QKeySequence(QKeySequence::New);
    QTest::newRow("close") << actions::performClose << QKeySequence(QKeySequence::Close);
    QTest::newRow("save") << actions::saveDocument << QKeySequence(QKeySequence::Save);
    QTest::newRow("copy") << actions::copy << QKeySequence(QKeySequence::Copy);
    QTest::newRow("paste") << actions::paste << QKeySequence(QKeySequence::Paste);
    QTest::newRow("select all") << actions::selectAll << QKeySequence(QKeySequence::SelectAll);
    QTest::newRow("quit") << actions::terminate << QKeySequence(Qt::CTRL | Qt::Key_Q);
    QTest::newRow("preferences") << actions::openPrefs << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    QTest::newRow("larger text") << actions::incFontSize << QKeySequence(QKeySequence::ZoomIn);
    QTest::newRow("smaller text") << actions::decFontSize << QKeySequence(QKeySequence::ZoomOut);
    QTest::newRow("get log") << actions::getLogButton << QKeySequence(Qt::CTRL | Qt::Key_R);
    // The same action as the row before: it has to carry both keys at once.
    QTest::newRow("get log, refresh key") << actions::getLogButton << QKeySequence(Qt::Key_F5);
}

void ShellTest::standardShortcuts()
{
    QFETCH(MenuAction, selector);
    QFETCH(QKeySequence, shortcut);
    QAction* action = shell_->menus().action(selector);
    QVERIFY(action);
    // A standard key can have no binding on some platform, and an empty sequence would make the
    // next check meaningless.
    QVERIFY(!shortcut.isEmpty());
    // An action may carry further shortcuts, so the test asks for membership and not equality.
    QVERIFY(action->shortcuts().contains(shortcut));
}

void ShellTest::storyboardMakesTheBuiltWindows_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("made");
    QTest::addColumn<MenuAction>("selector");
    // An empty selector means that no menu item is checked for this window.
    QTest::newRow("main window") << kDocumentWindowController << true << MenuAction{};
    QTest::newRow("help") << kHelpWindowController << true << actions::openHelp;
    QTest::newRow("fields") << kFieldWindowController << true << actions::openField;
    // "Open Chart" waits for a chart series as well (shell_test_chart_saving).
    QTest::newRow("chart") << kGraphWindowController << true << MenuAction{};
    QTest::newRow("preferences") << kPrefsWindowController << true << actions::openPrefs;
    QTest::newRow("log check") << kCheckLogWindow << true << actions::openCheckLog;
    QTest::newRow("logarchive tool") << kArchWindow << true << actions::openArchWindow;
}

void ShellTest::storyboardMakesTheBuiltWindows()
{
    QFETCH(QString, identifier);
    QFETCH(bool, made);
    QFETCH(MenuAction, selector);
    QVERIFY(Storyboard::identifiers().contains(identifier));
    // The promise of canInstantiate and the result of really making the controller must agree.
    QCOMPARE(mainStoryboard().canInstantiate(identifier), made);
    QCOMPARE(mainStoryboard().instantiateController(identifier) != nullptr, made);
    if (!selector.selector.empty()) {
        QAction* item = shell_->menus().action(selector);
        QVERIFY(item);
        // An item is enabled exactly when its window can be made.
        QCOMPARE(item->isEnabled(), made);
    }
}

void ShellTest::everyWindowShowsTheSharedActions()
{
    ViewController& first = shell_->openWindow();
    ViewController& second = shell_->openWindow();
    // The cast holds for main windows, which are QMainWindows; it must not be used on the help
    // window, which has no menu bar.
    const auto barOf = [](ViewController& c) { return static_cast<QMainWindow*>(c.window())->menuBar(); };
    QStringList titles;
    for (QAction* menu : barOf(first)->actions())
        titles << plainMenuTitle(menu->text());
    QCOMPARE(titles, (QStringList{u"Lumora"_s, u"File"_s, u"Edit"_s, u"View"_s, u"Window"_s, u"Help"_s}));
    QCOMPARE(barOf(second)->actions().size(), barOf(first)->actions().size());
    QAction* toggle = shell_->menus().item(u"View"_s, u"Show Activities"_s);
    // Index 3 is View in the order just checked. Both bars hold the very same QAction, so a change
    // of its check mark or title shows in both windows.
    QVERIFY(barOf(first)->actions().at(3)->menu()->actions().contains(toggle));
    QVERIFY(barOf(second)->actions().at(3)->menu()->actions().contains(toggle));
}

void ShellTest::actionsGoToTheKeyWindowFirst()
{
    ViewController& first = shell_->openWindow();
    ViewController& second = shell_->openWindow();
    // The second window becomes active first and then the first one, so the answer is seen to
    // follow activation and not the order of opening.
    QVERIFY(ShellFixture::activate(second));
    QCOMPARE(shell_->menus().responderFor(actions::incFontSize), &second);
    QVERIFY(ShellFixture::activate(first));
    QCOMPARE(shell_->menus().responderFor(actions::incFontSize), &first);
    shell_->menus().dispatch(actions::incFontSize);
    // One step up from 12, in the active window alone; the other keeps its size.
    QCOMPARE(first.state.fontSize, 13.0);
    QCOMPARE(second.state.fontSize, 12.0);

    // A key window whose controller does not take the action (the help window) passes it
    // to the main window behind it; the delegate takes what no window does.
    QVERIFY(shell_->menus().dispatch(actions::openHelp));
    // Activation comes from the window system a little later, so the test waits until another
    // window is active.
    QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow() != first.window());
    QCOMPARE(shell_->menus().responderFor(actions::incFontSize), &first);
    QCOMPARE(shell_->menus().responderFor(actions::openField), &shell_->delegate());
    // The document of the main window comes after its controller and takes the chart action.
    QCOMPARE(shell_->menus().responderFor(actions::openGraphView), first.document());
    // With no responder, dispatch reports failure instead of quietly dropping the action.
    QVERIFY(!shell_->menus().responderFor(MenuAction{"noSuchAction"}));
    QVERIFY(!shell_->menus().dispatch(MenuAction{"noSuchAction"}));
}

// The focus decides where the search for a responder begins, so the items are tried from a text
// field, from the results and from a window that takes few actions itself.
void ShellTest::everyEnabledItemReachesAHandler_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("predicate box") << u"predicate"_s;
    QTest::newRow("results view") << u"results"_s;
    QTest::newRow("help window") << u"help"_s;
}

void ShellTest::everyEnabledItemReachesAHandler()
{
    QFETCH(QString, focus);
    ViewController& window = shell_->openWindow();
    // Called by hand, as no real launch happens in a test, so that the items are in the state a
    // running application has.
    shell_->delegate().applicationDidFinishLaunching();
    QVERIFY(ShellFixture::activate(window));
    if (focus == u"predicate")
        window.outlets().comboPredicate->setFocus();
    else if (focus == u"results")
        window.outlets().theResText->setFocus();
    else {
        QVERIFY(shell_->menus().dispatch(actions::openHelp));
        QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow() != window.window());
    }
    int enabled = 0;
    for (const SharedMenu& menu : shell_->menus().menus()) {
        for (QAction* item : menu.items()) {
            // Disabled items are left out: they cannot be chosen, so they need no responder.
            if (item->isSeparator() || !item->isEnabled())
                continue;
            ++enabled;
            const MenuAction action = shell_->menus().actionOf(item);
            // An enabled item without a selector would do nothing when chosen.
            QVERIFY2(!action.selector.empty(), qPrintable(item->text()));
            // On failure the message names the item by its path, such as "View > Bigger".
            QVERIFY2(shell_->menus().responderFor(action),
                     qPrintable(menu.title() + u" > "_s + item->text()));
        }
    }
    // Guards against a loop that found few or no enabled items and so passed without checking
    // much.
    QVERIFY(enabled > 20);
}

void ShellTest::editingActionsGoToTheFocusedWidget()
{
    ViewController& window = shell_->openWindow();
    QVERIFY(ShellFixture::activate(window));
    QLineEdit* period = window.outlets().textTimePeriod;
    period->setFocus();
    // The field comes before the window that contains it, although the window takes paste as well.
    QCOMPARE(shell_->menus().responderFor(actions::paste), period);
    QCOMPARE(shell_->menus().responderFor(actions::selectAll), period);
    period->setReadOnly(true);
    // A read-only field takes no paste: the window does.
    QCOMPARE(shell_->menus().responderFor(actions::paste), &window);
    // Copying changes nothing, so a read-only field still takes it.
    QCOMPARE(shell_->menus().responderFor(actions::copy), period);
}

void ShellTest::shortcutsWorkInEveryWindow()
{
    ViewController& window = shell_->openWindow();
    QVERIFY(ShellFixture::activate(window));
    window.outlets().theResText->setFocus();
    // Sent to the focused widget, so the key has to get past the results view to the shared menu
    // action.
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::ZoomIn);
    QCOMPARE(window.state.fontSize, 13.0);

    // From a help window, which has no menu bar, the keys still reach the main window.
    QVERIFY(shell_->menus().dispatch(actions::openHelp));
    QWidget* help = shell_->delegate().myHelpWindow.back()->window();
    // Made active explicitly, and waited for, since the key must come from the help window and not
    // from the main one.
    QApplication::setActiveWindow(help);
    QVERIFY(QTest::qWaitForWindowActive(help));
    QTest::keySequence(help, QKeySequence::ZoomOut);
    // Back from 13 to 12: the main window handled a key pressed in the other window.
    QCOMPARE(window.state.fontSize, 12.0);
}

void ShellTest::chartSwitchTogglesAndPersists()
{
    QAction* item = shell_->menus().item(u"Lumora"_s, u"Enable Chart View"_s);
    // The flag is negative and the item is positive: dontShowGraphView false means a checked item.
    // After one dispatch the flag and the stored value are true and the item is unchecked; the
    // second dispatch turns them all back.
    QVERIFY(item->isChecked());
    QVERIFY(!shell_->delegate().dontShowGraphView);
    shell_->menus().dispatch(actions::enableGraphView);
    QVERIFY(shell_->delegate().dontShowGraphView);
    QVERIFY(shell_->store().readBool(keys::kDontShowGraphView));
    QVERIFY(!item->isChecked());
    shell_->menus().dispatch(actions::enableGraphView);
    QVERIFY(!shell_->delegate().dontShowGraphView);
    QVERIFY(!shell_->store().readBool(keys::kDontShowGraphView));
    QVERIFY(item->isChecked());

    // A stored switch is read at launch, and the item follows it.
    shell_->store().writeBool(keys::kDontShowGraphView, true);
    // The value was stored behind the delegate's back, so it takes effect when the launch step
    // reads the store again.
    shell_->delegate().applicationDidFinishLaunching();
    QVERIFY(shell_->delegate().dontShowGraphView);
    QVERIFY(!item->isChecked());
}

void ShellTest::launchSetsTheWindowMenu()
{
    QAction* chart = shell_->menus().item(u"Window"_s, u"Open Chart"_s);
    // Before a main window opens, the chart item is both hidden and disabled, while the archive
    // tool is on show.
    QVERIFY(!chart->isVisible());
    QVERIFY(!chart->isEnabled());
    QVERIFY(shell_->menus().item(u"Window"_s, u"Logarchive Tool"_s)->isVisible());
    // Shown by force, so that opening a window is seen to hide it again.
    chart->setVisible(true);
    shell_->openWindow();
    QVERIFY(!chart->isVisible());
}

void ShellTest::newAndCloseMakeAndEndDocuments()
{
    QCOMPARE(shell_->documents().documents().size(), 0);
    shell_->menus().dispatch(actions::newDocument);
    shell_->menus().dispatch(actions::newDocument);
    QCOMPARE(shell_->documents().documents().size(), 2);
    ViewController* first = shell_->documents().documents().first()->mainWindowController();
    // Becomes null when the document is destroyed, which tells a real end from mere removal from
    // the list.
    QPointer<QObject> document = first->document();
    // Close goes to the active window, so the first document has to be active for it to be the one
    // that ends.
    QVERIFY(ShellFixture::activate(*first));
    QVERIFY(shell_->menus().dispatch(actions::performClose));
    // The document may go after the dispatch has returned, so the test waits for it.
    QTRY_VERIFY(document.isNull());
    QCOMPARE(shell_->documents().documents().size(), 1);
}

void ShellTest::helpOpensANewWindowEachTime()
{
    shell_->menus().dispatch(actions::openHelp);
    shell_->menus().dispatch(actions::openHelp);
    QCOMPARE(shell_->delegate().myHelpWindow.size(), std::size_t(2));
    // Two entries in the list could still share one window, so the windows themselves are
    // compared.
    QVERIFY(shell_->delegate().myHelpWindow[0]->window() != shell_->delegate().myHelpWindow[1]->window());
    shell_->menus().dispatch(actions::openField);
    QCOMPARE(shell_->delegate().myField.size(), std::size_t(1));
    shell_->menus().dispatch(actions::openArchWindow);
    shell_->menus().dispatch(actions::openArchWindow);
    QCOMPARE(shell_->delegate().myArchWindow.size(), std::size_t(2));
    QWidget* first = shell_->delegate().myArchWindow[0]->window();
    QCOMPARE(first->windowTitle(), u"Logarchive Tool"_s);
    QVERIFY(first != shell_->delegate().myArchWindow[1]->window());
}

namespace {

// A tool window whose work is still running.
class BusyToolWindow : public WindowController {
public:
    // Makes the delegate ask before quitting, with no real work to start or stop.
    [[nodiscard]] bool hasWorkRunning() const override { return true; }

protected:
    // An empty top-level widget is enough, since the test needs a window that can be shown and
    // nothing in it.
    QWidget* makeWindow() override { return new QWidget(nullptr, Qt::Window); }
};

} // namespace

void ShellTest::aboutNamesTheVersionAndSite()
{
    QVERIFY(shell_->menus().dispatch(actions::orderFrontAboutPanel));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& about = shell_->dialogs().alertsAsked().front();
    // The version comes from a macro set by the build, so the test does not have to change with a
    // release.
    QCOMPARE(about.messageText, u"Lumora "_s + QStringLiteral(LUMORA_TEST_VERSION));
    QVERIFY(about.informativeText.contains(u"https://lumora-project.org"_s));
    QVERIFY(about.informativeText.contains(u"MIT licence"_s));
    // The licence's whole text, as the repository holds it, behind Show Details.
    QFile licence(qEnvironmentVariable("LUMORA_SOURCE_DIR") + u"/LICENSE"_s);
    QVERIFY(licence.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(licence.readAll());
    QVERIFY(text.startsWith(u"MIT License"_s));
    // simplified turns runs of white space into single spaces, so lines wrapped differently still
    // match.
    QCOMPARE(about.detailedText.simplified(), text.simplified());
    // The comparison above cannot see paragraph breaks, so one is checked here in the raw text.
    QVERIFY(about.detailedText.contains(u"The Lumora developers\n\nPermission"_s));
    QCOMPARE(about.style, platform::AlertSpec::Style::Informational);
}

// The answer is the index of a button, 0 for Quit and 1 for Cancel; -1 marks the row where no
// question is expected. The last column is how often terminating must be emitted.
void ShellTest::closingTheLastMainWindowQuits_data()
{
    QTest::addColumn<bool>("busyTool");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("quits");
    QTest::newRow("a help window open") << false << -1 << 1;
    QTest::newRow("a busy tool window, quit") << true << 0 << 1;
    QTest::newRow("a busy tool window, cancel") << true << 1 << 0;
}

void ShellTest::closingTheLastMainWindowQuits()
{
    QFETCH(bool, busyTool);
    QFETCH(int, answer);
    QFETCH(int, quits);
    // Connected before a window closes, so that an early signal is counted too.
    QSignalSpy terminating(&shell_->delegate(), &AppDelegate::terminating);
    ViewController& first = shell_->openWindow();
    ViewController& second = shell_->openWindow();
    QVERIFY(shell_->menus().dispatch(actions::openHelp));
    if (busyTool) {
        // Put straight into the delegate's list of tool windows, where a real one would be kept
        // after opening.
        shell_->delegate().myArchWindow.push_back(std::make_unique<BusyToolWindow>());
        shell_->delegate().myArchWindow.back()->showWindow();
        // Queued before the windows close, because the question comes up during the last close.
        shell_->dialogs().queueAlertAnswer(answer);
    }
    second.window()->close();
    // An unwanted quit could come through the event loop, so it gets 50 ms to show itself before
    // the count is checked.
    QTest::qWait(50);
    QCOMPARE(terminating.count(), 0); // one main window is still open
    first.window()->close();
    // The documents are gone in each row, even after Cancel: the answer decides about quitting,
    // not about closing the window.
    QTRY_COMPARE(shell_->documents().documents().size(), 0);
    QTRY_COMPARE(terminating.count(), quits);
    // The idle help window must not raise a question; the busy tool raises exactly one.
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(busyTool ? 1 : 0));
    if (busyTool)
        QCOMPARE(shell_->dialogs().alertsAsked().front().buttons, (QStringList{u"Quit"_s, u"Cancel"_s}));
}

QTEST_MAIN(ShellTest)
#include "test_shell.moc"
