/*
 * Drives the main window's Get Log and log collection against a fake `log` and checks what reaches
 * the document, the text view, the labels and the alerts. The fake keys its answers by predicate,
 * with "default" for none, so a test can make one good fetch and then a differing one in the same
 * window and see what survived. Commands that must still be running are held or hung; the test
 * then polls the fake and the window while events are processed. Collections run through a
 * replaceable function on a worker, which tests block with an atomic flag.
 */
#include "shell_fixture.h"

#include <app/copiable_date_picker.h>
#include <app/list_combo_box.h>
#include <app/period_stepper.h>
#include <app/progress_spinner.h>

#include <platform/dates.h>
#include <platform/journal.h>
#include <platform/log_command.h>
#include <platform/notification_center.h>
#include <results_view/find_bar.h>
#include <results_view/results_view.h>
#include <settings/reading_rules.h>
#include <settings/settings_keys.h>
#include <vocabulary/notifications.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace lumora;

// Lets the type be a column of test data and be read back with QFETCH. The macro specializes a
// template of Qt's, so it stands outside the namespaces.
Q_DECLARE_METATYPE(lumora::platform::AdministratorRun)
using namespace lumora::testing;

namespace {

// 2021-04-07 18:22:06 UTC.
constexpr double kBase = 639512526.0;

QString shownText(const ViewController& controller)
{
    return controller.outlets().theResText->styledText().text();
}

// Types `predicate` into the predicate box, as the user would: the keys go to the widget
// that holds the focus.
void typePredicate(ViewController& controller, const QString& predicate)
{
    controller.outlets().comboPredicate->setFocus();
    // With the old text selected, the first key replaces it and the new predicate is not appended.
    controller.outlets().comboPredicate->lineEdit()->selectAll();
    // There is no focus widget while no window is active; the keys then go straight to the box's
    // line edit.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClicks(focus ? focus : controller.outlets().comboPredicate->lineEdit(), predicate);
}

} // namespace

// Get Log through the window: the arguments, the command's outcomes, the output limit,
// the naming of the document, the newest query winning and commands that never end.
class FetchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void argumentsFromTheControls();
    void standInSourceIsPassedAndShown_data();
    void standInSourceIsPassedAndShown();
    void successNamesAndRenders();
    void failedCommandKeepsEverything_data();
    void failedCommandKeepsEverything();
    void refusedRenderingKeepsTextAndCounters();
    void notJsonEmptiesTheDocumentOnly_data();
    void notJsonEmptiesTheDocumentOnly();
    void emptyArrayEmptiesTheText();
    void oversizedOutputIsStoppedAndReported();
    void returnInThePredicateBoxRunsGetLog();
    void statusLineSaysWhatTheFilterAndTheCapDid_data();
    void statusLineSaysWhatTheFilterAndTheCapDid();
    void newestQueryWins();
    void hungCommandsNeverExhaustTheQueue();
    void quitEndsRunningCommandsWithoutWaiting();
    void failureShowsTheCommandsErrorLines();
    void warningOfASuccessIsInTheStatusLine();
    void predicateTooLongIsNamed();
    void chosenSourceGoesFirst();
    void commandThatCannotRunIsReported();
    void collectionAsksForAPlaceAndRunsAsAdministrator_data();
    void collectionAsksForAPlaceAndRunsAsAdministrator();
    void failedCollectionSaysWhy_data();
    void failedCollectionSaysWhy();
    void spinnerTurnsUntilTheCollectionEnds();
    void collectionOfAClosedWindowStillSaysWhy();
    void rerenderWithoutEntriesDoesNothing();
    void closingDuringAFetchDoesNotWaitForIt();
    void longFetchShowsProgressAndStopKeepsTheEntries_data();
    void longFetchShowsProgressAndStopKeepsTheEntries();
    void escapeInTheFindBarClosesItAndLeavesTheFetch();

private:
    std::unique_ptr<ShellFixture> shell_;
    ViewController* window_ = nullptr;
};

// Runs before each test function and, for tests with data, before each row, so no row sees the
// window or dialogs of another.
void FetchTest::init()
{
    shell_ = std::make_unique<ShellFixture>();
    window_ = &shell_->openWindow();
    window_->outlets().textBaseDate->setReferenceSeconds(kBase);
}

void FetchTest::cleanup()
{
    window_ = nullptr;
    shell_.reset();
}

// Sets each control away from its default and compares the whole argument list, so a missing,
// additional or reordered argument fails the test.
void FetchTest::argumentsFromTheControls()
{
    // The fake looks its answer up by the predicate it receives, which is the text that list item
    // 5 stands for.
    shell_->fakeLog().setOutput(u"processID = 0"_s, "[]");
    const MainWindowOutlets& o = window_->outlets();
    // Beyond the limit of 1000, so it is cut to -1000. In minutes, unit index 1, that is 1000 * 60
    // = 60000 seconds before the base date.
    o.textTimePeriod->setText(u"-5000"_s);
    o.popupTimeUnits->setCurrentIndex(1);
    o.comboPredicate->selectItem(5); // "kernel"
    window_->setFetchDebug();
    QVERIFY(ShellFixture::getLogAndWait(*window_));

    // The period was clamped and shown; signposts are fetched from 10.13 on.
    QCOMPARE(o.textTimePeriod->text(), u"-1000"_s);
    QCOMPARE(o.periodStep->value(), -1000);
    // 60000 seconds are 16 h 40 min, so the query starts at 01:42:06 UTC on the same day. The base
    // date is the end because the period is negative.
    const QString start = queryDateFormatter().format(kBase - 60000.0);
    const QString end = queryDateFormatter().format(kBase);
    const QStringList expected{
        u"show"_s,       u"--predicate"_s, u"processID = 0"_s, u"--style"_s, u"json"_s,  u"--info"_s,
        u"--signpost"_s, u"--debug"_s,     u"--start"_s,       start,        u"--end"_s, end};
    QCOMPARE(shell_->fakeLog().receivedArguments(u"processID = 0"_s), expected);
    QCOMPARE(window_->theFullCmdStr, expected);
    QCOMPARE(window_->document()->startDate.value, kBase - 60000.0);
    QCOMPARE(window_->document()->endDate.value, kBase);
}

// Each row gives the choice in the settings, whether the journal has entries, and the arguments
// expected before "--style". The label under "shown" must name the source that was really used,
// not the one chosen.
void FetchTest::standInSourceIsPassedAndShown_data()
{
    QTest::addColumn<bool>("standIn");
    QTest::addColumn<int>("choice"); // LogSourceChoice
    QTest::addColumn<bool>("journalHolds");
    QTest::addColumn<QStringList>("head");
    QTest::addColumn<QString>("shown");
    const QStringList journal{u"show"_s, u"--source"_s, u"journal"_s};
    const QStringList store{u"show"_s, u"--source"_s, u"store"_s};
    QTest::newRow("automatic, a journal with entries")
        << true << int(LogSourceChoice::Automatic) << true << journal << u"Source: systemd journal"_s;
    // The automatic choice falls back to the store when the journal has nothing, and the label
    // follows.
    QTest::newRow("automatic, an empty journal") << true << int(LogSourceChoice::Automatic) << false << store
                                                 << u"Source: the stand-in\u2019s store"_s;
    QTest::newRow("the store chosen")
        << true << int(LogSourceChoice::Store) << true << store << u"Source: the stand-in\u2019s store"_s;
    // A real command gets no "--source" even with the journal chosen, and the label stays empty.
    QTest::newRow("a real log command")
        << false << int(LogSourceChoice::Journal) << true << QStringList{u"show"_s} << QString();
}

void FetchTest::standInSourceIsPassedAndShown()
{
    QFETCH(bool, standIn);
    QFETCH(int, choice);
    QFETCH(bool, journalHolds);
    QFETCH(QStringList, head);
    QFETCH(QString, shown);
    FakeLog& fake = shell_->fakeLog();
    fake.setOutput(u"default"_s, entriesJson(2));
    platform::setLogCommandPathForTesting(fake.program(), standIn);
    platform::setJournalHoldsEntriesForTesting(journalHolds);
    writeLogSourceChoice(shell_->store(), static_cast<LogSourceChoice>(choice));
    const bool fetched = ShellFixture::getLogAndWait(*window_);
    // The setting is global and would outlast this test. It is reset before the result is checked,
    // because a failing check returns at once and would leave it set for the tests that follow.
    platform::setJournalHoldsEntriesForTesting(std::nullopt);
    QVERIFY(fetched);
    const QStringList received = fake.receivedArguments(u"default"_s);
    // Takes what comes before "--style". Were that argument missing, indexOf would give -1 and mid
    // would return the whole list, so the comparison would fail.
    QCOMPARE(received.mid(0, received.indexOf(u"--style"_s)), head);
    QCOMPARE(window_->outlets().liveSourceIndicator->text(), shown);
}

void FetchTest::successNamesAndRenders()
{
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(3));
    QVERIFY(ShellFixture::getLogAndWait(*window_));

    // The name holds the start of the query and not the base date: 20 seconds earlier, 18:21:46
    // UTC.
    const QString name = u"Lumora_"_s + queryDateFormatter().format(kBase - 20.0);
    QCOMPARE(window_->document()->displayName(), name);
    QCOMPARE(window_->window()->windowTitle(), name);
    QCOMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(3));
    // The default style "none" is "0h 4 10".
    QCOMPARE(shownText(*window_), u"18:22:06.123456 com.example.test message 0 \n"
                                  u"18:22:06.123456 com.example.test message 1 \n"
                                  u"18:22:06.123456 com.example.test message 2 \n"_s);
    QCOMPARE(window_->outlets().entryCount->text(), u"(3)"_s);
    QCOMPARE(window_->outlets().lineCount->text(), u"3"_s);
    QVERIFY(!window_->theNowStr.isEmpty());
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

// Two statuses, so that the number in the alert is shown to come from the command.
void FetchTest::failedCommandKeepsEverything_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("status 1") << 1;
    QTest::newRow("status 64") << 64;
}

void FetchTest::failedCommandKeepsEverything()
{
    QFETCH(int, status);
    // A good fetch first, so that there are entries, a title and a text which the failure could
    // damage.
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(2));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    const QString title = window_->window()->windowTitle();
    const QString text = shownText(*window_);

    typePredicate(*window_, u"broken"_s);
    // The failing command also prints five valid entries. The document still has two afterwards,
    // so the status decides and the output of a failed command is dropped.
    shell_->fakeLog().setOutput(u"broken"_s, entriesJson(5));
    shell_->fakeLog().setStatus(u"broken"_s, status);
    QVERIFY(ShellFixture::getLogAndWait(*window_));

    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
    QCOMPARE(alert.messageText, u"An error occurred in your last action:"_s);
    QCOMPARE(alert.informativeText, u"log command returned error number "_s + QString::number(status));
    QCOMPARE(alert.style, platform::AlertSpec::Style::Critical);
    QCOMPARE(alert.buttons, QStringList{u"OK"_s});
    QCOMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(2));
    QCOMPARE(shownText(*window_), text);
    QCOMPARE(window_->window()->windowTitle(), title);
    QCOMPARE(window_->outlets().lineCount->text(), u"2"_s);
}

void FetchTest::refusedRenderingKeepsTextAndCounters()
{
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(2));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    const QString text = shownText(*window_);
    const QString entries = window_->outlets().entryCount->text();
    const QString lines = window_->outlets().lineCount->text();

    // Five entries make more text than the window may hold; two did not.
    window_->maxRenderedUnits = text.size() + 1;
    typePredicate(*window_, u"more"_s);
    shell_->fakeLog().setOutput(u"more"_s, entriesJson(5));
    QVERIFY(ShellFixture::getLogAndWait(*window_));

    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    QCOMPARE(shell_->dialogs().alertsAsked().front().informativeText, renderTooLargeText());
    QCOMPARE(shownText(*window_), text);
    // The counters must go on describing the text that is shown, which is still that of the first
    // two entries.
    QCOMPARE(window_->outlets().entryCount->text(), entries);
    QCOMPARE(window_->outlets().lineCount->text(), lines);
}

// Three ways for a command to end with status 0 and still give no array of entries: text cut off
// in the middle, nothing at all, and valid JSON of another type.
void FetchTest::notJsonEmptiesTheDocumentOnly_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("invalid JSON") << QByteArray(R"([{"eventMessage": "cut off)");
    QTest::newRow("empty output") << QByteArray();
    QTest::newRow("object at the top") << QByteArray(R"({"eventMessage":"x"})");
}

void FetchTest::notJsonEmptiesTheDocumentOnly()
{
    QFETCH(QByteArray, output);
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(2));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    const QString text = shownText(*window_);
    const QString title = window_->window()->windowTitle();

    typePredicate(*window_, u"garbage"_s);
    shell_->fakeLog().setOutput(u"garbage"_s, output);
    // An hour later, so that a renaming by this fetch would give another title; with the same base
    // date the title check would prove nothing.
    window_->outlets().textBaseDate->setReferenceSeconds(kBase + 3600.0);
    QVERIFY(ShellFixture::getLogAndWait(*window_));

    // Unusable output is not reported by an alert. The document drops to 0 entries while the text,
    // both counters and the title stay as they were.
    QVERIFY(shell_->dialogs().alertsAsked().empty());
    QCOMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(0));
    QCOMPARE(shownText(*window_), text);
    QCOMPARE(window_->outlets().lineCount->text(), u"2"_s);
    QCOMPARE(window_->outlets().entryCount->text(), u"(2)"_s);
    QCOMPARE(window_->window()->windowTitle(), title);
}

void FetchTest::emptyArrayEmptiesTheText()
{
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(2));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    typePredicate(*window_, u"nothing"_s);
    // A valid empty array is an answer, unlike output that is not JSON: the text is cleared, the
    // counters go to zero, the status line says why and the document is named after the query.
    shell_->fakeLog().setOutput(u"nothing"_s, "[]");
    QVERIFY(ShellFixture::getLogAndWait(*window_));

    QCOMPARE(shownText(*window_), QString());
    QCOMPARE(window_->outlets().entryCount->text(), u"(0)"_s);
    QCOMPARE(window_->outlets().lineCount->text(), u"0"_s);
    QCOMPARE(window_->outlets().selectionStatus->text(), u"The period holds no entries."_s);
    QCOMPARE(window_->document()->displayName(), u"Lumora_"_s + queryDateFormatter().format(kBase - 20.0));
}

void FetchTest::oversizedOutputIsStoppedAndReported()
{
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(2));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    typePredicate(*window_, u"flood"_s);
    // This output has no end, so the fetch can finish only by stopping the command at the limit.
    shell_->fakeLog().setEndless(u"flood"_s);
    // 512 KiB are reached quickly, while the two entries of the first fetch are far below.
    window_->fetchOptions.maxOutputBytes = 512 * 1024;
    QVERIFY(ShellFixture::getLogAndWait(*window_));

    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
    QCOMPARE(alert.messageText, u"An error occurred in your last action:"_s);
    QVERIFY2(alert.informativeText.contains(u"more than Lumora can hold"_s),
             qPrintable(alert.informativeText));
    QVERIFY(alert.informativeText.contains(u"shorter period or a predicate"_s));
    // What was read up to the limit is thrown away, and the entries of the first fetch stay.
    QCOMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(2));
    QCOMPARE(window_->outlets().lineCount->text(), u"2"_s);
}

// Each row gives the number of entries, the cap, the filter, the lines left and the status text.
// Entries are numbered from 0, which the expected line counts below depend on.
void FetchTest::statusLineSaysWhatTheFilterAndTheCapDid_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<qint64>("logLimit"); // the preferences' entry limit
    QTest::addColumn<QString>("filter");  // typed into the filter box, then Return
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("status"); // "%1" stands for ICU's reason

    const QString none = u"None of the 2 entries passes the filter and the display switches."_s;
    QTest::newRow("a filter matching nothing") << 2 << qint64(999) << u"nowhere to be found"_s << 0 << none;
    // A leading star asks for a pattern. When the rest does not compile, the whole input, star
    // included, is searched for as plain text; no entry contains it, so both messages appear in
    // one line.
    QTest::newRow("a pattern that does not compile")
        << 2 << qint64(999) << u"*(message"_s << 0
        << u"The filter's pattern is not valid (%1): it looks for the text “*(message” instead. — "_s + none;
    QTest::newRow("a star alone")
        << 2 << qint64(999) << u"*"_s << 0
        << u"The filter's pattern is not valid (it is empty): it looks for the text “*” instead. — "_s + none;
    // The pattern is tied to the end, so of the messages 0 to 11 it takes 0 and 1 and leaves out
    // 10 and 11. A pattern that works adds nothing to the status line.
    QTest::newRow("a valid pattern") << 12 << qint64(999) << u"*message [01]$"_s << 2 << QString();
    // The listing stops once the cap is exceeded, not when it is reached: with a cap of 100 it
    // holds 101 entries, and 150 - 101 = 49 remain unread.
    QTest::newRow("the cap stops the listing") << 150 << qint64(100) << QString() << 101
                                               << u"Stopped at the entry limit (100): 101 shown of the first "
                                                  u"101 entries of the shown kinds, 49 later "
                                                  "ones not read."_s;
    // The cap counts what passed the kind switches, the entries the filter hides included.
    QTest::newRow("the cap under a filter") << 150 << qint64(100) << u"message 1"_s << 12
                                            << u"Stopped at the entry limit (100): 12 shown of the first 101 "
                                               u"entries of the shown kinds, 49 later "
                                               "ones not read."_s;
    // The 101st entry still fits, and as nothing is left unread after it, the status line stays
    // empty.
    QTest::newRow("as many entries as the cap allows") << 101 << qint64(100) << QString() << 101 << QString();
}

void FetchTest::statusLineSaysWhatTheFilterAndTheCapDid()
{
    QFETCH(int, entries);
    QFETCH(qint64, logLimit);
    QFETCH(QString, filter);
    QFETCH(int, lines);
    QFETCH(QString, status);
    // The preferences window writes the limit and tells every window.
    shell_->store().writeInteger(keys::kLogLimit, logLimit);
    platform::NotificationCenter::instance().post(kCustomsChanged);
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(entries));
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    if (!filter.isEmpty()) {
        QVERIFY(ShellFixture::activate(*window_));
        window_->outlets().comboFilter->setFocus();
        // The key events need a widget to go to, so the test waits until the focus has arrived.
        QTRY_VERIFY(QApplication::focusWidget());
        window_->outlets().comboFilter->lineEdit()->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), filter);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    // The text is rendered again after Return, so the line count is polled; the status line is
    // read once the count is right.
    QTRY_COMPARE(window_->outlets().lineCount->text(), QString::number(lines));
    const QString shown = window_->outlets().selectionStatus->text();
    // The wording of the reason belongs to ICU, so just the text around it is compared. "%1" takes
    // two characters, so a length above size - 2 means that at least one character stands in its
    // place.
    if (status.contains(u"%1"_s)) {
        const QStringList around = status.split(u"%1"_s);
        QVERIFY2(shown.startsWith(around.front()) && shown.endsWith(around.back())
                     && shown.size() > status.size() - 2,
                 qPrintable(shown));
    } else {
        QCOMPARE(shown, status);
    }
    // The line may be cut in a narrow window, so the full text must also be in the tool tip.
    QCOMPARE(window_->outlets().selectionStatus->toolTip(), shown);
}

void FetchTest::returnInThePredicateBoxRunsGetLog()
{
    shell_->fakeLog().setOutput(u"typed"_s, entriesJson(3));
    QVERIFY(ShellFixture::activate(*window_));
    window_->outlets().comboPredicate->setFocus();
    QTRY_VERIFY(QApplication::focusWidget());
    window_->outlets().comboPredicate->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), u"typed"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Get Log is never pressed here, so three entries can come only from the Return key.
    QTRY_COMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(3));
    QVERIFY(shell_->fakeLog().wasAsked(u"typed"_s));
}

void FetchTest::newestQueryWins()
{
    FakeLog& fake = shell_->fakeLog();
    fake.setOutput(u"first"_s, entriesJson(4, u"logEvent"_s, u"first"_s));
    fake.setOutput(u"second"_s, entriesJson(2, u"logEvent"_s, u"second"_s));
    // Both commands are held back, so neither can finish before the test has looked at the state
    // between the two presses.
    fake.hold(u"first"_s);
    fake.hold(u"second"_s);
    typePredicate(*window_, u"first"_s);
    // Called directly, since waiting for the spinner would block on a command that is held.
    window_->getLogButton();
    // The first command has to be running before the second press; otherwise there would be
    // nothing to end.
    QTRY_VERIFY(fake.isRunning(u"first"_s));
    // Moves the query by a minute, so the name shows which query won: 60 - 20 = 40 seconds after
    // the original base date.
    window_->outlets().textBaseDate->setReferenceSeconds(kBase + 60.0);
    typePredicate(*window_, u"second"_s);
    window_->getLogButton();
    QTRY_VERIFY(fake.wasAsked(u"second"_s));
    // The newer press ended the earlier command: a longer query that would finish last
    // can no longer replace what the controls now ask for.
    QTRY_VERIFY(!fake.isRunning(u"first"_s));
    // Tells a command that was ended from one that finished by itself, as neither is running any
    // more.
    QVERIFY(!fake.hasAnswered(u"first"_s));
    // Ending the first fetch must not hide the spinner, which now stands for the second.
    QVERIFY(window_->outlets().progressSpinner->isVisible());
    QVERIFY(window_->outlets().progressSpinner->isAnimating());

    fake.release(u"second"_s);
    QTRY_COMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(2));
    QVERIFY(window_->outlets().progressSpinner->isHidden());
    QVERIFY(shownText(*window_).startsWith(u"18:22:06.123456 com.example.test second 0 \n"_s));
    QCOMPARE(window_->document()->displayName(), u"Lumora_"_s + queryDateFormatter().format(kBase + 40.0));
    QCOMPARE(window_->window()->windowTitle(), window_->document()->displayName());
    // The ended fetch is silent.
    fake.release(u"first"_s);
    // Time for a late result or alert to arrive; the checks below expect none.
    QTest::qWait(200);
    QVERIFY(shell_->dialogs().alertsAsked().empty());
    QCOMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(2));
}

void FetchTest::hungCommandsNeverExhaustTheQueue()
{
    // A `log` that never exits, asked more often than the queue has workers.
    FakeLog& fake = shell_->fakeLog();
    fake.setHung(u"hung"_s);
    typePredicate(*window_, u"hung"_s);
    // Each press must start its own command before the next one comes. If hung commands kept their
    // workers, a later press would start nothing and its wait would run out after 30 seconds.
    for (int press = 1; press <= 6; ++press) {
        window_->getLogButton();
        QTRY_COMPARE_WITH_TIMEOUT(fake.runCount(u"hung"_s), press, 30000);
    }
    fake.setOutput(u"fine"_s, entriesJson(3));
    typePredicate(*window_, u"fine"_s);
    // An ordinary fetch after six hung ones still gets a worker, and its result is shown.
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QCOMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(3));
    QTRY_VERIFY_WITH_TIMEOUT(!fake.isRunning(u"hung"_s), 30000);
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

void FetchTest::quitEndsRunningCommandsWithoutWaiting()
{
    FakeLog& fake = shell_->fakeLog();
    fake.setHung(u"hung"_s);
    typePredicate(*window_, u"hung"_s);
    window_->getLogButton();
    QTRY_VERIFY(fake.isRunning(u"hung"_s));
    // Quitting destroys the window, so the pointer is dropped first and the test goes on through
    // the fixture alone.
    window_ = nullptr;
    shell_->menus().dispatch(actions::terminate);
    QTRY_VERIFY(shell_->documents().documents().isEmpty());
    // The command is ended, not waited for: it would never end by itself.
    QTRY_VERIFY(!fake.isRunning(u"hung"_s));
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

void FetchTest::failureShowsTheCommandsErrorLines()
{
    typePredicate(*window_, u"bad"_s);
    // This predicate has a status and error text but no entries.
    shell_->fakeLog().setStatus(u"bad"_s, 64);
    shell_->fakeLog().setErrorOutput(u"bad"_s,
                                     "\nlog: invalid predicate: unknown field 'procss'\n  at 1:1\n");
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
    QCOMPARE(alert.informativeText, u"log command returned error number 64"_s);
    // The error output is tidied for the alert: the empty first line, the indent of the second
    // line and the final line break are gone, while the break between the two lines stays.
    QCOMPARE(alert.detailedText, u"log: invalid predicate: unknown field 'procss'\nat 1:1"_s);
}

void FetchTest::warningOfASuccessIsInTheStatusLine()
{
    FakeLog& fake = shell_->fakeLog();
    fake.setOutput(u"default"_s, entriesJson(2));
    // Error output together with status 0 is a warning: the entries are taken, no alert appears,
    // and the text goes to the status line without its line break.
    fake.setErrorOutput(u"default"_s, "log: skipped 3 damaged entries in Persist/0000000000000001.tracev3\n");
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QVERIFY(shell_->dialogs().alertsAsked().empty());
    QCOMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(2));
    QCOMPARE(window_->outlets().selectionStatus->text(),
             u"log: skipped 3 damaged entries in Persist/0000000000000001.tracev3"_s);
    // A later fetch without a warning clears it.
    fake.setErrorOutput(u"default"_s, {});
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QCOMPARE(window_->outlets().selectionStatus->text(), QString());
}

void FetchTest::predicateTooLongIsNamed()
{
    // Too long to type (a line edit holds 32,767 characters), but a custom list can hold it.
    shell_->store().writeNamedSpecList(keys::kSpecPredList,
                                       {{u"none"_s, QString()}, {u"huge"_s, QString(200 * 1024, u'a')}});
    platform::NotificationCenter::instance().post(kCustomsChanged);
    window_->outlets().comboPredicate->selectItem(1);
    // Makes sure that the new list has arrived; a stale one would run another predicate and hide
    // the case.
    QCOMPARE(window_->outlets().comboPredicate->indexOfSelectedItem(), 1);
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const QString text = shell_->dialogs().alertsAsked().front().informativeText;
    QVERIFY2(text.contains(u"arguments are longer than the system allows"_s), qPrintable(text));
    QVERIFY2(text.contains(u"Shorten the predicate"_s), qPrintable(text));
    // The general message for a command that cannot be run must not appear as well, since this
    // cause has advice of its own.
    QVERIFY(!text.contains(u"could not be run ("_s));
}

void FetchTest::chosenSourceGoesFirst()
{
    // The path need not exist: the panel is scripted and the fake does not read an archive.
    shell_->dialogs().queueOpenPanelAnswer(u"/x/system_logs.logarchive"_s);
    window_->setLogarchiveSource();
    QCOMPARE(shell_->dialogs().openPanelsAsked().size(), std::size_t(1));
    const platform::OpenPanelSpec& panel = shell_->dialogs().openPanelsAsked().front();
    QVERIFY(panel.canChooseDirectories && panel.showsHiddenFiles && panel.treatsPackagesAsDirectories);
    QCOMPARE(panel.allowedFileTypes, (QStringList{u"logarchive"_s, u"tracev3"_s}));
    const QString book = QString::fromUcs4(U"\U0001F4D5");
    QCOMPARE(window_->window()->windowTitle(), book + u" system_logs.logarchive"_s);
    QCOMPARE(window_->outlets().fileSourceIndicator->text(), book);

    shell_->fakeLog().setOutput(u"default"_s, "[]");
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    // The source comes directly after "show", before the style and the period.
    QCOMPARE(shell_->fakeLog().receivedArguments(u"default"_s).mid(0, 3),
             (QStringList{u"show"_s, u"--archive"_s, u"/x/system_logs.logarchive"_s}));

    // A cancelled panel changes nothing.
    shell_->dialogs().queueOpenPanelAnswer(std::nullopt);
    window_->setLogarchiveSource();
    QVERIFY(window_->theSourceLogarchive);
    QCOMPARE(window_->theSourcePath, u"/x/system_logs.logarchive"_s);
}

void FetchTest::commandThatCannotRunIsReported()
{
    // Nothing can be started from this path, so the failure comes before there is a status. The
    // alert names the path, and the document stays at 0 entries as nothing was fetched before.
    window_->fetchOptions.program = u"/nonexistent/lumora/log"_s;
    QVERIFY(ShellFixture::getLogAndWait(*window_));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
    QCOMPARE(alert.messageText, u"An error occurred in your last action:"_s);
    QVERIFY(alert.informativeText.contains(u"/nonexistent/lumora/log"_s));
    QCOMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(0));
}

// "--last" takes a length without direction, so the sign is dropped and -20 and 20 minutes both
// give "20m". A period of zero is raised to one unit, here "1h".
void FetchTest::collectionAsksForAPlaceAndRunsAsAdministrator_data()
{
    QTest::addColumn<QString>("period");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("last");
    QTest::newRow("minutes before") << u"-20"_s << 1 << u"20m"_s;
    QTest::newRow("minutes after") << u"20"_s << 1 << u"20m"_s;
    QTest::newRow("zero hours") << u"0"_s << 2 << u"1h"_s;
}

void FetchTest::collectionAsksForAPlaceAndRunsAsAdministrator()
{
    QFETCH(QString, period);
    QFETCH(int, unit);
    QFETCH(QString, last);
    QStringList ran;
    // Atomic because the worker reads it while the test's thread sets it.
    std::atomic<bool> release{false};
    // Stands in for the run with administrator rights. It notes the command and then holds the
    // worker until released, so the test can look at the window during the collection.
    window_->runAsAdministrator = [&](const QString& program, const QStringList& arguments) {
        ran = QStringList{program} + arguments;
        while (!release)
            QThread::msleep(1);
        return platform::AdministratorRun{platform::AdministratorRun::Outcome::Succeeded, true, 0, {}};
    };
    window_->outlets().textTimePeriod->setText(period);
    // Text set by the program does not act as typing does, so the handler of the period field is
    // called by hand.
    window_->textSetPeriod();
    window_->outlets().popupTimeUnits->setCurrentIndex(unit);

    // First a cancelled panel: no command runs and the spinner does not start.
    shell_->dialogs().queueSavePanelAnswer(std::nullopt);
    window_->cmdMakeLog();
    QVERIFY(ran.isEmpty());
    QVERIFY(window_->outlets().progressSpinner->isHidden());

    // Quotes, a dollar sign, a semicolon and a line break would each change a command line read by
    // a shell. The path must arrive as one argument, unchanged.
    const QString path = u"/tmp/it's a \"log\" $HOME; ls\n.logarchive"_s;
    shell_->dialogs().queueSavePanelAnswer(path);
    window_->cmdMakeLog();
    // The collection runs on a worker while the window goes on, spinner turning.
    QVERIFY(!window_->outlets().progressSpinner->isHidden());
    // The list is filled by the worker, so it is waited for before the release.
    QTRY_VERIFY(!ran.isEmpty());
    release = true;
    QTRY_VERIFY(window_->outlets().progressSpinner->isHidden());
    // One panel for the cancelled attempt and one for this run.
    QCOMPARE(shell_->dialogs().savePanelsAsked().size(), std::size_t(2));
    const platform::SavePanelSpec& panel = shell_->dialogs().savePanelsAsked().back();
    QVERIFY(panel.canCreateDirectories);
    QCOMPARE(panel.allowedFileTypes, QStringList{u"logarchive"_s});
    QCOMPARE(ran,
             (QStringList{platform::logCommandPath(), u"collect"_s, u"--output"_s, path, u"--last"_s, last}));
    // The collection also brings the window's unit name in line with the popup's choice.
    QCOMPARE(window_->theTimeSelStr, window_->timeUnitsList.at(unit));
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

// A refusal and a failing command have different texts. For the second, the status is named and
// the command's own output follows after an empty line, without its final line break.
void FetchTest::failedCollectionSaysWhy_data()
{
    QTest::addColumn<platform::AdministratorRun>("run");
    QTest::addColumn<QString>("text");
    using Outcome = platform::AdministratorRun::Outcome;
    QTest::newRow("refused") << platform::AdministratorRun{Outcome::Refused, true, 126, {}}
                             << u"The log archive was not collected: authentication was refused."_s;
    QTest::newRow("failing command")
        << platform::AdministratorRun{Outcome::Failed, true, 74, u"log: cannot write\n"_s}
        << u"The log archive was not collected: log collect ended with status 74.\n\nlog: cannot write"_s;
}

void FetchTest::failedCollectionSaysWhy()
{
    QFETCH(platform::AdministratorRun, run);
    QFETCH(QString, text);
    // The result is captured by value, as the function is called later and on another thread.
    window_->runAsAdministrator = [run](const QString&, const QStringList&) { return run; };
    shell_->dialogs().queueSavePanelAnswer(u"/tmp/x.logarchive"_s);
    window_->cmdMakeLog();
    // The result comes back from a worker, so the alert is waited for; front() needs at least one.
    QTRY_COMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
    QCOMPARE(alert.style, platform::AlertSpec::Style::Critical);
    QCOMPARE(alert.messageText, u"An error occurred in your last action:"_s);
    QCOMPARE(alert.informativeText, text);
    QVERIFY(window_->outlets().progressSpinner->isHidden());
}

void FetchTest::spinnerTurnsUntilTheCollectionEnds()
{
    std::atomic<bool> release{false};
    window_->runAsAdministrator = [&](const QString&, const QStringList&) {
        while (!release)
            QThread::msleep(1);
        return platform::AdministratorRun{platform::AdministratorRun::Outcome::Succeeded, true, 0, {}};
    };
    shell_->dialogs().queueSavePanelAnswer(u"/tmp/x.logarchive"_s);
    window_->cmdMakeLog();
    // A fetch that ends meanwhile leaves the spinner to the collection.
    shell_->fakeLog().setOutput(u"meanwhile"_s, entriesJson(2));
    typePredicate(*window_, u"meanwhile"_s);
    window_->getLogButton();
    // The helper that waits for the spinner cannot be used here, because the collection keeps it
    // turning. The arrival of the two entries marks the end of the fetch.
    QTRY_COMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(2));
    // Two pieces of work share one spinner, and the end of one must not hide it while the other
    // goes on.
    QVERIFY(!window_->outlets().progressSpinner->isHidden());
    release = true;
    QTRY_VERIFY(window_->outlets().progressSpinner->isHidden());
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

void FetchTest::collectionOfAClosedWindowStillSaysWhy()
{
    std::atomic<bool> release{false};
    window_->runAsAdministrator = [&](const QString&, const QStringList&) {
        while (!release)
            QThread::msleep(1);
        return platform::AdministratorRun{platform::AdministratorRun::Outcome::Refused, true, 126, {}};
    };
    shell_->dialogs().queueSavePanelAnswer(u"/tmp/x.logarchive"_s);
    window_->cmdMakeLog();
    // A QPointer becomes null when its object is destroyed, so the test can tell when the document
    // is really gone.
    QPointer<Document> document = window_->document();
    window_->window()->close();
    QTRY_VERIFY(document.isNull());
    window_ = nullptr;
    // Released only after the document is gone, so the result is certain to come back to a closed
    // window.
    release = true;
    QTRY_COMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    QCOMPARE(shell_->dialogs().alertsAsked().front().informativeText,
             u"The log archive was not collected: authentication was refused."_s);
    // With its window gone the alert has no parent, and it is still shown so that the refusal does
    // not pass unnoticed.
    QCOMPARE(shell_->dialogs().alertParents().front(), nullptr);
}

// Changing the style or the limit renders the entries again. With none fetched, the labels keep
// their first texts, "0 logs" and "0 lines", where an empty rendering would give "(0)" and "0".
void FetchTest::rerenderWithoutEntriesDoesNothing()
{
    window_->setStyleCombo();
    window_->setLimit();
    QCoreApplication::processEvents();
    QVERIFY(window_->outlets().progressSpinner->isHidden());
    QCOMPARE(window_->outlets().entryCount->text(), u"0 logs"_s);
    QCOMPARE(window_->outlets().lineCount->text(), u"0 lines"_s);
}

void FetchTest::closingDuringAFetchDoesNotWaitForIt()
{
    FakeLog& fake = shell_->fakeLog();
    fake.setOutput(u"slow"_s, entriesJson(3));
    fake.hold(u"slow"_s);
    typePredicate(*window_, u"slow"_s);
    window_->getLogButton();
    // The command must have started before the window closes, or the test would not cover a
    // running fetch.
    QTRY_VERIFY(fake.wasAsked(u"slow"_s));
    QPointer<Document> document = window_->document();
    window_->window()->close();
    QTRY_VERIFY(document.isNull());
    window_ = nullptr;
    // Closing returned while the command still ran, and ended it: had it waited, the fake
    // would have answered by now (it gives up holding after 20 s).
    QVERIFY(!fake.hasAnswered(u"slow"_s));
    QTRY_VERIFY(!fake.isRunning(u"slow"_s));
    // A command that was still alive would answer now, so the check after this one confirms that
    // it was ended and not just held.
    fake.release(u"slow"_s);
    QVERIFY(!fake.hasAnswered(u"slow"_s));
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

void FetchTest::longFetchShowsProgressAndStopKeepsTheEntries_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Stop button") << false;
    QTest::newRow("Esc") << true;
}

// Starts with a good fetch, then stops a hung one by button or by key. Stopping is the user's wish
// and not a failure, so no alert comes and the earlier entries and text stay.
void FetchTest::longFetchShowsProgressAndStopKeepsTheEntries()
{
    QFETCH(bool, byKey);
    FakeLog& fake = shell_->fakeLog();
    fake.setOutput(u"default"_s, entriesJson(3));
    window_->getLogButton();
    QTRY_COMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(3));
    const QString shown = shownText(*window_);
    const MainWindowOutlets& o = window_->outlets();
    QVERIFY(o.stopButton->isHidden());

    fake.setHung(u"slow"_s);
    typePredicate(*window_, u"slow"_s);
    window_->getLogButton();
    QTRY_VERIFY(fake.isRunning(u"slow"_s));
    // Only a fetch that lasts says what it is doing and offers Stop.
    QVERIFY(o.stopButton->isHidden());
    QTRY_VERIFY(o.stopButton->isVisible());
    QVERIFY2(o.fetchProgress->text().startsWith(u"Read "_s), qPrintable(o.fetchProgress->text()));
    QVERIFY(o.fetchProgress->isVisible());

    if (byKey) {
        // The key goes to the widget with the focus, which typing left in the predicate box; here
        // Esc is to be tested from the text view.
        o.theResText->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        o.stopButton->click();
    }
    QTRY_VERIFY(!fake.isRunning(u"slow"_s));
    QVERIFY(o.stopButton->isHidden());
    QVERIFY(o.fetchProgress->isHidden());
    QVERIFY(o.progressSpinner->isHidden());
    QCOMPARE(window_->document()->theJSONDictionaries->size(), qsizetype(3));
    QCOMPARE(shownText(*window_), shown);
    // Leaves time for a late alert about the ended command.
    QTest::qWait(100);
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

// Esc has two meanings, and the find bar comes first. While it is open the key closes it and the
// fetch goes on; the next press reaches the view and stops the command.
void FetchTest::escapeInTheFindBarClosesItAndLeavesTheFetch()
{
    FakeLog& fake = shell_->fakeLog();
    fake.setHung(u"slow"_s);
    typePredicate(*window_, u"slow"_s);
    window_->getLogButton();
    const MainWindowOutlets& o = window_->outlets();
    // Stop is visible from here on, so the fetch can be stopped and the first Esc could do so if
    // it went past the find bar.
    QTRY_VERIFY(o.stopButton->isVisible());
    window_->showFind();
    // showFind must put the focus in the bar's field, since the key press below goes to whatever
    // holds it.
    QCOMPARE(QApplication::focusWidget(), o.findBar->field());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(o.findBar->isHidden());
    QVERIFY(fake.isRunning(u"slow"_s));
    QVERIFY(o.stopButton->isVisible());
    // The next Esc, with the focus back in the view, stops.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!fake.isRunning(u"slow"_s));
}

QTEST_MAIN(FetchTest)
#include "test_fetch.moc"
