/*
 * Drives the application delegate through its launch and checks the alerts, menu items, settings
 * and requests that follow. Each slot gets a fresh ShellFixture from init, prepares the log
 * folders, the scripted log command and the startup checks, and then calls
 * applicationDidFinishLaunching. The preparations have to come before that call, since the launch
 * reads them. Dialogs are scripted and the browser is replaced by a recorder, so the outcome is
 * read from records instead of from the screen.
 */
#include "shell_fixture.h"

#include <diagnostics/startup_checks.h>
#include <log_store_fixture.h>
#include <platform/property_list.h>
#include <scripted_log.h>
#include <settings/settings_keys.h>

#include <QAction>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;
using lumora::testing::LogStoreFixture;
using lumora::testing::ScriptedLog;
using lumora::testing::ShellFixture;
using Listing = ScriptedLog::Listing;

namespace {

// These texts are compared with the alerts character by character, line breaks included, so a
// change of wording in the checks has to be repeated here.
const QString kAdminMessage =
    u"Lumora can't get logs unless you're an admin user.\nPlease switch to an admin account and try again."_s;
const QString kLogFilesMessage =
    u"Lumora can't find any log files on your Mac.\nYou can still browse logarchives, though."_s;
const QString kTimesyncMessage =
    u"Lumora can't find log timesync files on your Mac.\nYou can still browse logarchives, though."_s;
const QString kEntriesMessage =
    u"Lumora can't find any log entries on your Mac.\nYou can still browse logarchives, though."_s;
const QString kClockMessage =
    u"Log time format is incorrect.\nPlease set the time in the Language & Region pane to 24-hour."_s;

// Has the timestamp form the clock check accepts: a fraction of a second and a zone offset. The
// ShortTimestamps case drops ".063902" and so draws the clock alert.
const QByteArray kGoodJson = "[{\"timestamp\":\"2024-10-20 13:55:18.063902-0500\",\"eventMessage\":\"x\"}]";

// The real checks, with the administrator check answered by the test (the user running the
// tests is no case of theirs), each recording that it ran.
QList<diagnostics::StartupCheck> recordedChecks(bool administrator, QStringList& ran)
{
    QList<diagnostics::StartupCheck> checks = diagnostics::startupChecks();
    // Relies on the administrator check being first in the list. The replacement has to happen
    // before the loop, so that the recorded wrapper encloses the test's answer.
    checks[0].check = [administrator] { return administrator; };
    for (diagnostics::StartupCheck& check : checks) {
        // The old function is copied into `inner` before the assignment replaces it; calling
        // check.check inside the lambda would make it call itself. `ran` is held by reference and
        // must outlive the checks given to the delegate.
        check.check = [inner = check.check, name = check.name, &ran] {
            ran << name;
            return inner();
        };
    }
    return checks;
}

// Reduces the recorded alerts to their informative texts, in the order they were asked.
QStringList informativeTexts(const platform::ScriptedDialogs& dialogs)
{
    QStringList texts;
    for (const platform::AlertSpec& alert : dialogs.alertsAsked()) {
        // An alert of another style, title or button set is kept under a marked text instead of
        // being dropped, so it makes the comparison fail and shows up in the message.
        if (alert.style == platform::AlertSpec::Style::Critical
            && alert.messageText == u"An error occurred:"_s && alert.buttons == QStringList{u"OK"_s})
            texts << alert.informativeText;
        else
            texts << u"other alert: "_s + alert.messageText;
    }
    return texts;
}

// Records the addresses handed to the browser instead of opening them.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    // The handler is registered for the whole process and called by its name through the
    // meta-object system, so open has to remain a slot taking one QUrl.
    BrowserRecorder() { QDesktopServices::setUrlHandler(u"https"_s, this, "open"); }
    // Without this, a later https address would be sent to a destroyed object.
    ~BrowserRecorder() override { QDesktopServices::unsetUrlHandler(u"https"_s); }
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }
};

// The Help item as a build with the update check on starts (the fixture's launch in this
// build may have retitled it).
void startWithUpdateItemUnchecked(ShellFixture& shell)
{
    // Looked up by its action, because the title is the very thing that may have changed.
    QAction* item = shell.menus().action(actions::checkForUpdate);
    item->setText(u"Update not checked"_s);
    item->setChecked(false);
}

} // namespace

class LaunchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void failures_data();
    void failures();
    void nonAdministratorQuitsAfterOneAlert();
    void healthyLaunchAsksNothing();
    void updateCheckOffInThisBuild();
    void updateCheckNeverHoldsTheLaunch();
    void updateListThroughTheApplication();
    void helpItemsOpenTheWebPages();
    void errorAlertIsCriticalWithOneButton();
    void logCheckItemOpensANewWindowEachTime();
    void launchCompletesWithoutWindowItems();

private:
    std::unique_ptr<ShellFixture> shell_;
};

void LaunchTest::init()
{
    shell_ = std::make_unique<ShellFixture>();
    // Alerts asked while the fixture was set up must not count in the test.
    shell_->dialogs().clearRecords();
}

void LaunchTest::cleanup()
{
    // Destroys the shell after each test, a failed one included, so its windows and delegate don't
    // live on into the next.
    shell_.reset();
}

// What a row of failures() breaks in an otherwise healthy setup; the switch there carries it out.
enum class Fault {
    None,
    NoPersist,
    EmptyPersist,
    NoTimesync,
    NoLogFilesNorTimesync,
    OneLineLog,
    FailingLog,
    ShortTimestamps
};

void LaunchTest::failures_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("alerts");

    QTest::newRow("healthy") << Fault::None << QStringList{};
    QTest::newRow("no Persist folder") << Fault::NoPersist << QStringList{kLogFilesMessage};
    QTest::newRow("empty Persist folder") << Fault::EmptyPersist << QStringList{kLogFilesMessage};
    QTest::newRow("no timesync folder") << Fault::NoTimesync << QStringList{kTimesyncMessage};
    // The alerts are expected in the order of the checks, and the first failure doesn't keep the
    // second from being reported.
    QTest::newRow("log files and timesync missing: two alerts in order")
        << Fault::NoLogFilesNorTimesync << QStringList{kLogFilesMessage, kTimesyncMessage};
    QTest::newRow("a one-line log") << Fault::OneLineLog << QStringList{kEntriesMessage};
    // The plain listing feeds the entries check and the JSON listing the clock check, so a command
    // that fails for both draws two alerts.
    QTest::newRow("a failing log: entries and clock")
        << Fault::FailingLog << QStringList{kEntriesMessage, kClockMessage};
    QTest::newRow("timestamps of another form") << Fault::ShortTimestamps << QStringList{kClockMessage};
}

void LaunchTest::failures()
{
    QFETCH(Fault, fault);
    QFETCH(QStringList, alerts);
    LogStoreFixture store;
    ScriptedLog log;
    // Both listings start out healthy, so a case changes just what it is about. The plain one
    // needs a heading and at least one entry line; OneLineLog leaves the heading alone and draws
    // the entries alert.
    log.setOutput(Listing::Plain, "Timestamp\nentry\n");
    log.setOutput(Listing::Json, kGoodJson);
    QVERIFY(store.isValid() && log.isValid());
    switch (fault) {
    case Fault::None:
        break;
    case Fault::NoPersist:
        QVERIFY(store.remove(u"diagnostics/Persist"_s));
        break;
    case Fault::EmptyPersist:
        // Removing and adding the folder again leaves it present but empty, which must be reported
        // like a missing one.
        QVERIFY(store.remove(u"diagnostics/Persist"_s) && store.addFolder(u"diagnostics/Persist"_s));
        break;
    case Fault::NoTimesync:
        QVERIFY(store.remove(u"diagnostics/timesync"_s));
        break;
    case Fault::NoLogFilesNorTimesync:
        QVERIFY(store.remove(u"diagnostics/Persist"_s) && store.remove(u"diagnostics/timesync"_s));
        break;
    case Fault::OneLineLog:
        log.setOutput(Listing::Plain, "Timestamp only");
        break;
    case Fault::FailingLog:
        log.setStatus(Listing::Plain, 1);
        log.setStatus(Listing::Json, 1);
        break;
    case Fault::ShortTimestamps:
        log.setOutput(Listing::Json, "[{\"timestamp\":\"2024-10-20 13:55:18-0500\"}]");
        break;
    }
    QStringList ran;
    shell_->delegate().setStartupChecks(recordedChecks(true, ran));
    // Stored before the launch, which is expected to read it into dontShowGraphView and hide the
    // chart item.
    shell_->store().writeBool(keys::kDontShowGraphView, true);
    QAction* chart = shell_->menus().item(u"Window"_s, u"Open Chart"_s);
    // Shown on purpose, so that finding it hidden afterwards proves the launch did it.
    chart->setVisible(true);
    QSignalSpy terminating(&shell_->delegate(), &AppDelegate::terminating);

    shell_->delegate().applicationDidFinishLaunching();

    QCOMPARE(informativeTexts(shell_->dialogs()), alerts);
    // Only the administrator check is fatal: every check ran, and the launch went on.
    QCOMPARE(ran, (QStringList{u"checkAdminUser"_s, u"checkLogFiles"_s, u"checkTimesyncFiles"_s,
                               u"checkLogEntries"_s, u"checkTimeFormat"_s}));
    QCOMPARE(terminating.count(), 0);
    QVERIFY(shell_->delegate().dontShowGraphView);
    QVERIFY(!chart->isVisible());
    // The five checks make two calls of the log command between them, one for each listing, even
    // when the first has failed.
    QCOMPARE(log.calls(), (QStringList{u"show --last 2"_s, u"show --style json --last 2"_s}));
}

void LaunchTest::nonAdministratorQuitsAfterOneAlert()
{
    LogStoreFixture store;
    ScriptedLog log;
    QStringList ran;
    shell_->delegate().setStartupChecks(recordedChecks(false, ran));
    // An update check that would be due, to show that none is made.
    shell_->delegate().setUpdateCheckForTesting(
        {u"https://127.0.0.1:9/list.plist"_s, u"https://127.0.0.1/downloads/"_s}, {});
    // Would hide the chart item if the launch got as far as reading the settings; the last two
    // checks show that it didn't.
    shell_->store().writeBool(keys::kDontShowGraphView, true);
    ViewController& window = shell_->openWindow();
    QAction* chart = shell_->menus().item(u"Window"_s, u"Open Chart"_s);
    chart->setVisible(true);
    QSignalSpy terminating(&shell_->delegate(), &AppDelegate::terminating);

    shell_->delegate().applicationDidFinishLaunching();

    QCOMPARE(informativeTexts(shell_->dialogs()), QStringList{kAdminMessage});
    // A failed administrator check ends the run, so the other four checks never start and the log
    // command isn't called.
    QCOMPARE(ran, QStringList{u"checkAdminUser"_s});
    QCOMPARE(terminating.count(), 1);
    QVERIFY(!window.window()->isVisible());
    QVERIFY(log.calls().isEmpty());
    // The date is stored as soon as an update request starts, so its absence means that none was
    // made.
    QVERIFY(!shell_->store().contains(keys::kDateLastUpdateCheck));
    QVERIFY(!shell_->delegate().dontShowGraphView);
    QVERIFY(chart->isVisible());
}

void LaunchTest::healthyLaunchAsksNothing()
{
    LogStoreFixture store;
    ScriptedLog log;
    log.setOutput(Listing::Plain, "Timestamp\nentry\n");
    log.setOutput(Listing::Json, kGoodJson);
    // The real checks, the administrator check included, as the application runs them.
    shell_->delegate().setStartupChecks(diagnostics::startupChecks());
    // The answer depends on who runs the tests, so the same function is asked here, and the
    // expectation is either no alert or just the administrator one.
    const bool administrator = diagnostics::checkAdminUser();

    shell_->delegate().applicationDidFinishLaunching();

    QCOMPARE(informativeTexts(shell_->dialogs()), administrator ? QStringList{} : QStringList{kAdminMessage});
}

void LaunchTest::updateCheckOffInThisBuild()
{
#ifdef Q_OS_MACOS
    QSKIP("macOS builds check for updates by default");
#endif
    // An empty list lets the launch go straight on to the update item, without alerts from the
    // machine the test runs on.
    shell_->delegate().setStartupChecks({});
    shell_->delegate().applicationDidFinishLaunching();
    // The item is found by title, so a null result for the old title together with a hit for the
    // new one shows that it was renamed.
    QVERIFY(!shell_->menus().item(u"Help"_s, u"Update not checked"_s));
    QAction* item = shell_->menus().item(u"Help"_s, diagnostics::updateCheckOffTitle());
    QVERIFY(item);
    QVERIFY(!item->isEnabled());
    QVERIFY(!shell_->store().contains(keys::kDateLastUpdateCheck));
    QVERIFY(!shell_->store().contains(keys::kUpdateCheckInt));
}

void LaunchTest::updateCheckNeverHoldsTheLaunch()
{
    // Accepts connections and never answers, not even the TLS handshake.
    QTcpServer silent;
    // Port 0 lets the system pick a free one, so parallel test runs don't collide.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const QString endpoint = u"https://127.0.0.1:%1/list.plist"_s.arg(silent.serverPort());
    platform::HttpsGetOptions options;
    // Sits between the two limits below: a launch that waited for the request would take at least
    // 1500 ms and miss the 1000 ms bound, while the request still ends well within the 15 seconds
    // allowed.
    options.transferTimeout = std::chrono::milliseconds(1500);
    shell_->delegate().setUpdateCheckForTesting({endpoint, u"https://127.0.0.1/downloads/"_s}, options);
    shell_->delegate().setStartupChecks({});
    startWithUpdateItemUnchecked(*shell_);
    QSignalSpy ended(&shell_->delegate().updateCheck(), &diagnostics::UpdateCheck::requestEnded);

    QElapsedTimer launch;
    launch.start();
    shell_->delegate().applicationDidFinishLaunching();
    QVERIFY(launch.elapsed() < 1000);

    // Started and dated at once; the launch went on to the Window menu.
    QVERIFY(shell_->store().contains(keys::kDateLastUpdateCheck));
    QCOMPARE(shell_->store().readReal(keys::kUpdateCheckInt), 43200.0);
    QVERIFY(!shell_->menus().item(u"Window"_s, u"Open Chart"_s)->isVisible());
    // Still zero because the launch returned without waiting; the event loop that ends the request
    // runs in the next line.
    QCOMPARE(ended.count(), 0);
    QVERIFY(ended.wait(15000));
    QVERIFY(shell_->dialogs().alertsAsked().empty());
    // A request that fails leaves the item as it was and asks nothing of the user.
    QVERIFY(shell_->menus().item(u"Help"_s, u"Update not checked"_s));
}

void LaunchTest::updateListThroughTheApplication()
{
    BrowserRecorder browser;
    const QString trusted = u"https://trusted.example/downloads/"_s;
    const QString url = trusted + u"Lumora-1.1.0.dmg"_s;
    // Holds the running version and a newer one. Both carry the same address, so it is the version
    // in the alert's text that shows which entry was chosen.
    const platform::PropertyListArray entries{
        platform::PropertyListDict{{u"AppName"_s, u"Lumora"_s}, {u"Version"_s, u"1.0.0"_s}, {u"URL"_s, url}},
        platform::PropertyListDict{{u"AppName"_s, u"Lumora"_s}, {u"Version"_s, u"1.1.0"_s}, {u"URL"_s, url}}};
    const QByteArray list = platform::writePropertyListXml(platform::PropertyListValue(entries)).value();
    // The answer has to be queued before the list is handled, since the alert is asked during that
    // call. Index 1 counts from the first button: 0 is "Ignore", 1 is "Download".
    shell_->dialogs().queueAlertAnswer(1); // "Download"
    startWithUpdateItemUnchecked(*shell_);

    // Hands over the list directly, without a request, but with the delegate's own answers, so the
    // menu item, alert and browser are the application's.
    diagnostics::handleUpdateList(list, u"1.0.0"_s, trusted, shell_->delegate().updateListAnswers());

    QAction* item = shell_->menus().item(u"Help"_s, u"Checked for update"_s);
    QVERIFY(item);
    QVERIFY(item->isChecked());
    QVERIFY(!shell_->menus().item(u"Help"_s, u"Update not checked"_s));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& offer = shell_->dialogs().alertsAsked().front();
    QCOMPARE(offer.style, platform::AlertSpec::Style::Informational);
    QCOMPARE(offer.messageText, u"An update to this app to version 1.1.0 is available."_s);
    QCOMPARE(offer.informativeText,
             u"You are currently running Lumora version 1.0.0.\nPlease choose whether to "
             u"download this update now in your default browser."_s);
    QCOMPARE(offer.buttons, (QStringList{u"Ignore"_s, u"Download"_s}));
    QCOMPARE(browser.opened, QStringList{url});
}

void LaunchTest::helpItemsOpenTheWebPages()
{
    BrowserRecorder browser;
    QVERIFY(shell_->menus().dispatch(actions::openSupport));
    QVERIFY(shell_->menus().dispatch(actions::openUpdates));
    // The recorder receives https addresses alone, so one with another scheme would be missing
    // from this list.
    QCOMPARE(browser.opened, (QStringList{AppDelegate::supportAddress(), AppDelegate::updatesAddress()}));
    for (const QString& address : browser.opened)
        QVERIFY(address.startsWith(u"https://"_s));
}

void LaunchTest::errorAlertIsCriticalWithOneButton()
{
    // Shows that the text passes through unchanged, line break included. informativeTexts depends
    // on the style, title and button checked here.
    shell_->delegate().showErrorAlert(u"Something went wrong.\nTwice."_s);
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
    QCOMPARE(alert.style, platform::AlertSpec::Style::Critical);
    QCOMPARE(alert.messageText, u"An error occurred:"_s);
    QCOMPARE(alert.informativeText, u"Something went wrong.\nTwice."_s);
    QCOMPARE(alert.buttons, QStringList{u"OK"_s});
}

void LaunchTest::logCheckItemOpensANewWindowEachTime()
{
    // Stands in for the real log folders while the new windows run their checks.
    LogStoreFixture store;
    ScriptedLog log;
    QAction* item = shell_->menus().item(u"Window"_s, u"Log Check"_s);
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    item->trigger();
    item->trigger();
    // The delegate keeps both controllers; a second trigger must add a window instead of raising
    // the first.
    QCOMPARE(shell_->delegate().myCheckLogWindow.size(), std::size_t(2));
    QVERIFY(shell_->delegate().myCheckLogWindow.at(0)->window()
            != shell_->delegate().myCheckLogWindow.at(1)->window());
    // The calls may come after the trigger has returned, so the test waits up to ten seconds for
    // one from each window.
    QTRY_COMPARE_WITH_TIMEOUT(log.calls().size(), 2, 10000);
}

void LaunchTest::launchCompletesWithoutWindowItems()
{
    LogStoreFixture store;
    ScriptedLog log;
    log.setOutput(Listing::Plain, "Timestamp\nentry\n");
    log.setOutput(Listing::Json, kGoodJson);
    QStringList ran;
    shell_->delegate().setStartupChecks(recordedChecks(true, ran));
    // A menu bar whose Window menu lacks its items: they are renamed away.
    shell_->menus().item(u"Window"_s, u"Open Chart"_s)->setText(u"Elsewhere"_s);
    shell_->menus().item(u"Window"_s, u"Logarchive Tool"_s)->setText(u"Also elsewhere"_s);
    shell_->store().writeBool(keys::kDontShowGraphView, true);

    shell_->delegate().applicationDidFinishLaunching();

    // All five checks ran, and the graph setting is read although there is no chart item to hide.
    QCOMPARE(ran.size(), 5);
    QVERIFY(shell_->delegate().dontShowGraphView);
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

QTEST_MAIN(LaunchTest)
#include "test_launch.moc"
