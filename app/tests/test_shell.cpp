#include "shell_fixture.h"

#include <app/storyboard.h>

#include <results_view/results_view.h>

#include <settings/settings_keys.h>

#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;
using namespace lumora::testing;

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
    void editingActionsGoToTheFocusedWidget();
    void shortcutsWorkInEveryWindow();
    void chartSwitchTogglesAndPersists();
    void launchSetsTheWindowMenu();
    void newAndCloseMakeAndEndDocuments();
    void helpOpensANewWindowEachTime();

private:
    std::unique_ptr<ShellFixture> shell_;
};

void ShellTest::init()
{
    shell_ = std::make_unique<ShellFixture>();
}

void ShellTest::cleanup()
{
    shell_.reset();
}

void ShellTest::itemsExist_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("selector");

    QTest::newRow("chart switch") << u"Lumora"_s << u"Enable Chart View"_s << QByteArray("enableGraphView");
    const char* const toggles[][2] = {
        {"Limit entries shown", "setLimit"},    {"Show log entries", "setShowLogEntries"},
        {"Show Signposts", "setShowSignposts"}, {"Show Activities", "setShowActivities"},
        {"Get info messages", "setFetchInfo"},  {"Get Signposts", "setFetchSignposts"},
        {"Get Debug", "setFetchDebug"}};
    for (const auto& toggle : toggles)
        QTest::newRow(toggle[0]) << u"View"_s << QString::fromLatin1(toggle[0]) << QByteArray(toggle[1]);
    QTest::newRow("open chart") << u"Window"_s << u"Open Chart"_s << QByteArray("openGraphView");
    QTest::newRow("logarchive tool") << u"Window"_s << u"Logarchive Tool"_s << QByteArray("openArchWindow");
    QTest::newRow("update item") << u"Help"_s << u"Update not checked"_s << QByteArray("checkForUpdate");
    QTest::newRow("conversion") << u"View"_s << u"Convert to CSV"_s << QByteArray("doConversion");
    QTest::newRow("collection") << u"File"_s << u"Collect Log Archive…"_s << QByteArray("cmdMakeLog");
    QTest::newRow("source") << u"File"_s << u"Choose Log Source…"_s << QByteArray("setLogarchiveSource");
    QTest::newRow("save defaults") << u"File"_s << u"Save Settings as Defaults"_s
                                   << QByteArray("doSaveDefaults");
    QTest::newRow("bigger") << u"View"_s << u"Bigger"_s << QByteArray("incFontSize");
    QTest::newRow("smaller") << u"View"_s << u"Smaller"_s << QByteArray("decFontSize");
}

void ShellTest::itemsExist()
{
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(QByteArray, selector);
    QAction* action = shell_->menus().item(menu, item);
    QVERIFY(action);
    QCOMPARE(action->property("selector").toByteArray(), selector);
    QCOMPARE(shell_->menus().action(selector), action);
}

void ShellTest::standardShortcuts_data()
{
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::newRow("new") << QByteArray("newDocument") << QKeySequence(QKeySequence::New);
    QTest::newRow("close") << QByteArray("performClose") << QKeySequence(QKeySequence::Close);
    QTest::newRow("save") << QByteArray("saveDocument") << QKeySequence(QKeySequence::Save);
    QTest::newRow("copy") << QByteArray("copy") << QKeySequence(QKeySequence::Copy);
    QTest::newRow("paste") << QByteArray("paste") << QKeySequence(QKeySequence::Paste);
    QTest::newRow("select all") << QByteArray("selectAll") << QKeySequence(QKeySequence::SelectAll);
    QTest::newRow("quit") << QByteArray("terminate") << QKeySequence(Qt::CTRL | Qt::Key_Q);
    QTest::newRow("larger text") << QByteArray("incFontSize") << QKeySequence(QKeySequence::ZoomIn);
    QTest::newRow("smaller text") << QByteArray("decFontSize") << QKeySequence(QKeySequence::ZoomOut);
}

void ShellTest::standardShortcuts()
{
    QFETCH(QByteArray, selector);
    QFETCH(QKeySequence, shortcut);
    QAction* action = shell_->menus().action(selector);
    QVERIFY(action);
    QVERIFY(!shortcut.isEmpty());
    QVERIFY(action->shortcuts().contains(shortcut));
}

void ShellTest::storyboardMakesTheBuiltWindows_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("made");
    QTest::addColumn<QByteArray>("selector");
    QTest::newRow("main window") << kDocumentWindowController << true << QByteArray();
    QTest::newRow("help") << kHelpWindowController << true << QByteArray("openHelp");
    QTest::newRow("fields") << kFieldWindowController << true << QByteArray("openField");
    QTest::newRow("chart") << kGraphWindowController << false << QByteArray("openGraphView");
    QTest::newRow("preferences") << kPrefsWindowController << false << QByteArray("openPrefs");
    QTest::newRow("log check") << kCheckLogWindow << false << QByteArray("openCheckLog");
    QTest::newRow("logarchive tool") << kArchWindow << false << QByteArray("openArchWindow");
}

void ShellTest::storyboardMakesTheBuiltWindows()
{
    QFETCH(QString, identifier);
    QFETCH(bool, made);
    QFETCH(QByteArray, selector);
    QVERIFY(Storyboard::identifiers().contains(identifier));
    QCOMPARE(Storyboard::main().canInstantiate(identifier), made);
    QCOMPARE(Storyboard::main().instantiateController(identifier) != nullptr, made);
    if (!selector.isEmpty()) {
        QAction* item = shell_->menus().action(selector);
        QVERIFY(item);
        QCOMPARE(item->isEnabled(), made);
    }
}

void ShellTest::everyWindowShowsTheSharedActions()
{
    ViewController& first = shell_->openWindow();
    ViewController& second = shell_->openWindow();
    const auto barOf = [](ViewController& c) { return static_cast<QMainWindow*>(c.window())->menuBar(); };
    QStringList titles;
    for (QAction* menu : barOf(first)->actions())
        titles << menu->text();
    QCOMPARE(titles, (QStringList{u"Lumora"_s, u"File"_s, u"Edit"_s, u"View"_s, u"Window"_s, u"Help"_s}));
    QCOMPARE(barOf(second)->actions().size(), barOf(first)->actions().size());
    QAction* toggle = shell_->menus().item(u"View"_s, u"Show Activities"_s);
    QVERIFY(barOf(first)->actions().at(3)->menu()->actions().contains(toggle));
    QVERIFY(barOf(second)->actions().at(3)->menu()->actions().contains(toggle));
}

void ShellTest::actionsGoToTheKeyWindowFirst()
{
    ViewController& first = shell_->openWindow();
    ViewController& second = shell_->openWindow();
    QVERIFY(ShellFixture::activate(second));
    QCOMPARE(shell_->menus().responderFor("incFontSize"), &second);
    QVERIFY(ShellFixture::activate(first));
    QCOMPARE(shell_->menus().responderFor("incFontSize"), &first);
    shell_->menus().dispatch("incFontSize");
    QCOMPARE(first.theFontSize, 13.0);
    QCOMPARE(second.theFontSize, 12.0);

    // A key window whose controller does not take the action (the help window) passes it
    // to the main window behind it; the delegate takes what no window does.
    QVERIFY(shell_->menus().dispatch("openHelp"));
    QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow() != first.window());
    QCOMPARE(shell_->menus().responderFor("incFontSize"), &first);
    QCOMPARE(shell_->menus().responderFor("openField"), &shell_->delegate());
    QCOMPARE(shell_->menus().responderFor("openGraphView"), first.document());
    QVERIFY(!shell_->menus().responderFor("noSuchAction"));
    QVERIFY(!shell_->menus().dispatch("noSuchAction"));
}

void ShellTest::editingActionsGoToTheFocusedWidget()
{
    ViewController& window = shell_->openWindow();
    QVERIFY(ShellFixture::activate(window));
    QLineEdit* period = window.outlets().textTimePeriod;
    period->setFocus();
    QCOMPARE(shell_->menus().responderFor("paste"), period);
    QCOMPARE(shell_->menus().responderFor("selectAll"), period);
    period->setReadOnly(true);
    // A read-only field takes no paste: the window does.
    QCOMPARE(shell_->menus().responderFor("paste"), &window);
    QCOMPARE(shell_->menus().responderFor("copy"), period);
}

void ShellTest::shortcutsWorkInEveryWindow()
{
    ViewController& window = shell_->openWindow();
    QVERIFY(ShellFixture::activate(window));
    window.outlets().theResText->setFocus();
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::ZoomIn);
    QCOMPARE(window.theFontSize, 13.0);

    // From a help window, which has no menu bar, the keys still reach the main window.
    QVERIFY(shell_->menus().dispatch("openHelp"));
    QWidget* help = shell_->delegate().myHelpWindow.back()->window();
    QApplication::setActiveWindow(help);
    QVERIFY(QTest::qWaitForWindowActive(help));
    QTest::keySequence(help, QKeySequence::ZoomOut);
    QCOMPARE(window.theFontSize, 12.0);
}

void ShellTest::chartSwitchTogglesAndPersists()
{
    QAction* item = shell_->menus().item(u"Lumora"_s, u"Enable Chart View"_s);
    QVERIFY(item->isChecked());
    QVERIFY(!shell_->delegate().dontShowGraphView);
    shell_->menus().dispatch("enableGraphView");
    QVERIFY(shell_->delegate().dontShowGraphView);
    QVERIFY(shell_->store().readBool(keys::kDontShowGraphView));
    QVERIFY(!item->isChecked());
    shell_->menus().dispatch("enableGraphView");
    QVERIFY(!shell_->delegate().dontShowGraphView);
    QVERIFY(!shell_->store().readBool(keys::kDontShowGraphView));
    QVERIFY(item->isChecked());

    // A stored switch is read at launch, and the item follows it.
    shell_->store().writeBool(keys::kDontShowGraphView, true);
    shell_->delegate().applicationDidFinishLaunching();
    QVERIFY(shell_->delegate().dontShowGraphView);
    QVERIFY(!item->isChecked());
}

void ShellTest::launchSetsTheWindowMenu()
{
    QAction* chart = shell_->menus().item(u"Window"_s, u"Open Chart"_s);
    QVERIFY(!chart->isVisible());
    QVERIFY(!chart->isEnabled());
    QVERIFY(shell_->menus().item(u"Window"_s, u"Logarchive Tool"_s)->isVisible());
    chart->setVisible(true);
    shell_->openWindow();
    QVERIFY(!chart->isVisible());
}

void ShellTest::newAndCloseMakeAndEndDocuments()
{
    QCOMPARE(shell_->documents().documents().size(), 0);
    shell_->menus().dispatch("newDocument");
    shell_->menus().dispatch("newDocument");
    QCOMPARE(shell_->documents().documents().size(), 2);
    ViewController* first = shell_->documents().documents().first()->mainWindowController();
    QPointer<QObject> document = first->document();
    QVERIFY(ShellFixture::activate(*first));
    QVERIFY(shell_->menus().dispatch("performClose"));
    QTRY_VERIFY(document.isNull());
    QCOMPARE(shell_->documents().documents().size(), 1);
}

void ShellTest::helpOpensANewWindowEachTime()
{
    shell_->menus().dispatch("openHelp");
    shell_->menus().dispatch("openHelp");
    QCOMPARE(shell_->delegate().myHelpWindow.size(), std::size_t(2));
    QVERIFY(shell_->delegate().myHelpWindow[0]->window() != shell_->delegate().myHelpWindow[1]->window());
    shell_->menus().dispatch("openField");
    QCOMPARE(shell_->delegate().myField.size(), std::size_t(1));
    QVERIFY(!shell_->delegate().openWindowController(kArchWindow, shell_->delegate().myArchWindow));
    QVERIFY(shell_->delegate().myArchWindow.empty());
}

QTEST_MAIN(ShellTest)
#include "test_shell.moc"
