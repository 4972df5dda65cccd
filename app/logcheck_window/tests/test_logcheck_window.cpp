/*
 * Drives the log check window from outside, with a scripted log command, a fixture log store and
 * an in-memory settings store. The tests show the window through its controller, let the event
 * loop run until the view stops checking, then read the report text, its font size or the number
 * of log calls. A stored size has to be written before the window is shown. The fixtures are
 * declared before the controller, so they are destroyed after it. Where timing matters, a delay on
 * the scripted command keeps the worker busy long enough to observe it.
 */
#include "logcheck_window/logcheck_window.h"

#include <log_store_fixture.h>
#include <platform/memory_settings_store.h>
#include <platform/settings_store.h>
#include <scripted_log.h>
#include <settings/settings_keys.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace lumora;
using lumora::testing::LogStoreFixture;
using lumora::testing::ScriptedLog;
using Listing = ScriptedLog::Listing;

namespace {

platform::MemorySettingsStore& installMemoryStore()
{
    auto store = std::make_unique<platform::MemorySettingsStore>();
    // Taken before the move: ownership passes on, but the object stays at the same address, so the
    // reference remains good.
    platform::MemorySettingsStore& installed = *store;
    platform::setSettingsStore(std::move(store));
    return installed;
}

// Every character of the text in the report style at `points`.
bool styledThroughout(const QTextEdit& view, double points)
{
    // Only text fragments carry a size to compare, so a document without text passes. The sizes
    // passed in are whole numbers, which a double holds exactly, so comparing with != is enough.
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.font().pointSizeF() != points)
                return false;
        }
    }
    return true;
}

} // namespace

class LogCheckWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { platform::setSettingsStore(nullptr); }

    void showsTheReportWhenReady();
    void storedSize_data();
    void storedSize();
    void sizeSteps_data();
    void sizeSteps();
    void menuSizeItemsReachTheKeyWindow();
    void eachShowRebuildsTheReport();
    void aLargeStoreNeverHoldsTheWindow();
    void closingEndsAHangingLog();
};

// Qt Test runs this before each test function and again before each data row, so a font size
// stored by one row cannot reach the next.
void LogCheckWindowTest::init()
{
    installMemoryStore();
}

void LogCheckWindowTest::showsTheReportWhenReady()
{
    LogStoreFixture store;
    ScriptedLog log;
    log.setOutput(Listing::Plain, "Timestamp\none\n");
    // Holds the worker back, so that the heading alone is still on show when the next checks read
    // the view.
    log.setDelay(Listing::Plain, 1);
    QVERIFY(store.isValid() && log.isValid());
    CheckLogWindowController controller;
    controller.showWindow();
    CheckLogViewController& view = controller.viewController();

    // The heading at once; the rest when the worker is done.
    QCOMPARE(view.outputTextView->toPlainText(), u"Unified log information:\n\n"_s);
    QVERIFY(view.isChecking());
    QTRY_VERIFY_WITH_TIMEOUT(!view.isChecking(), 10000);
    const QString report = view.outputTextView->toPlainText();
    QVERIFY2(report.contains(u"\t3 files in the Persist folder;\n"_s), qPrintable(report));
    // The scripted output has two newlines and is expected to count as 3 entries.
    QVERIFY(report.endsWith(
        u"log show --last 2 command returned 3 log entries.\nThe log show command appears to be "
        u"working correctly."_s));
    QVERIFY(styledThroughout(*view.outputTextView, 12.0));
    QCOMPARE(controller.window()->windowTitle(), u"Log Check"_s);
}

void LogCheckWindowTest::storedSize_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<double>("size");
    QTest::newRow("absent") << QVariant() << 12.0;
    QTest::newRow("3.5 is too small") << QVariant(3.5) << 12.0;
    QTest::newRow("4 kept") << QVariant(4.0) << 4.0;
    QTest::newRow("30 kept") << QVariant(30.0) << 30.0;
}

void LogCheckWindowTest::storedSize()
{
    QFETCH(QVariant, stored);
    QFETCH(double, size);
    if (stored.isValid())
        platform::settingsStore().writeReal(keys::kFontSizeLogCheck, stored.toDouble());
    LogStoreFixture store;
    ScriptedLog log;
    CheckLogWindowController controller;
    controller.showWindow();
    // Read before the event loop has run: the stored size must apply from the first showing, not
    // from the end of the checks.
    QCOMPARE(controller.viewController().theFontSize, size);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.viewController().isChecking(), 10000);
    QVERIFY(styledThroughout(*controller.viewController().outputTextView, size));
}

void LogCheckWindowTest::sizeSteps_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<bool>("bigger");
    QTest::addColumn<double>("after");
    QTest::newRow("smaller from 4 stays 4") << 4.0 << false << 4.0;
    QTest::newRow("bigger at 60 stays 60") << 60.0 << true << 60.0;
    // A full step would give 60.5, so this row shows that the upper limit cuts a step short rather
    // than refusing it.
    QTest::newRow("bigger from 59.5 is 60") << 59.5 << true << 60.0;
    QTest::newRow("bigger from 12") << 12.0 << true << 13.0;
    QTest::newRow("smaller from 12") << 12.0 << false << 11.0;
}

void LogCheckWindowTest::sizeSteps()
{
    QFETCH(double, start);
    QFETCH(bool, bigger);
    QFETCH(double, after);
    platform::settingsStore().writeReal(keys::kFontSizeLogCheck, start);
    LogStoreFixture store;
    ScriptedLog log;
    CheckLogWindowController controller;
    controller.showWindow();
    CheckLogViewController& view = controller.viewController();
    // The report must be complete before it is copied; otherwise the worker's later text would
    // make the comparison after the size step fail.
    QTRY_VERIFY_WITH_TIMEOUT(!view.isChecking(), 10000);
    const QString report = view.outputTextView->toPlainText();

    bigger ? view.incFontSize() : view.decFontSize();

    QCOMPARE(view.theFontSize, after);
    QCOMPARE(platform::settingsStore().readReal(keys::kFontSizeLogCheck), after);
    // The text already shown, restyled; the checks are not run again.
    QCOMPARE(view.outputTextView->toPlainText(), report);
    QVERIFY(styledThroughout(*view.outputTextView, after));
    QVERIFY(!view.isChecking());
    // The one call comes from showWindow(); a second would mean that the size step had started the
    // checks again.
    QCOMPARE(log.calls().size(), 1);
}

void LogCheckWindowTest::menuSizeItemsReachTheKeyWindow()
{
    LogStoreFixture store;
    ScriptedLog log;
    CheckLogWindowController controller;
    controller.showWindow();
    const ActionHandler bigger = controller.handlerFor(actions::incFontSize);
    const ActionHandler smaller = controller.handlerFor(actions::decFontSize);
    QVERIFY(bigger && smaller);
    // An action this window does not handle gives an empty handler.
    QVERIFY(!controller.handlerFor(actions::getLogButton));
    bigger();
    bigger();
    smaller();
    // The store is empty, so the size starts at 12: two steps up and one down give 13.
    QCOMPARE(controller.viewController().theFontSize, 13.0);
}

void LogCheckWindowTest::eachShowRebuildsTheReport()
{
    LogStoreFixture store;
    ScriptedLog log;
    log.setOutput(Listing::Plain, "Timestamp\none\n");
    CheckLogWindowController controller;
    controller.showWindow();
    CheckLogViewController& view = controller.viewController();
    QTRY_VERIFY_WITH_TIMEOUT(!view.isChecking(), 10000);
    QVERIFY(view.outputTextView->toPlainText().contains(u"\t2 files in the Special folder;"_s));

    // The folder goes away between two showings of the same controller, so a report kept from the
    // first would still give 2 files.
    QVERIFY(store.remove(u"diagnostics/Special"_s));
    controller.showWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!view.isChecking(), 10000);
    const QString report = view.outputTextView->toPlainText();
    QVERIFY2(report.contains(u"No such file or directory. \t0 files in the Special folder;"_s),
             qPrintable(report));
    // A single heading proves that the second report replaced the first instead of being added to
    // it.
    QCOMPARE(report.count(u"Unified log information:"_s), 1);
    QCOMPARE(log.calls().size(), 2);
}

void LogCheckWindowTest::aLargeStoreNeverHoldsTheWindow()
{
    LogStoreFixture store;
    ScriptedLog log;
    log.setOutput(Listing::Plain, "Timestamp\none\n");
    // The report is surely still being made when the event loop first runs.
    log.setDelay(Listing::Plain, 1);
    QVERIFY(store.isValid() && log.isValid());
    // These files join the 3 that the fixture already has in the folder, which gives the 50003
    // expected at the end.
    for (int i = 0; i < 50000; ++i)
        QVERIFY(store.addFile(u"diagnostics/Persist/big%1.tracev3"_s.arg(i)));
    CheckLogWindowController controller;
    QElapsedTimer shown;
    shown.start();
    controller.showWindow();
    // The main thread goes on at once: a timer posted now fires while the walk runs.
    bool timerFired = false;
    // Recorded inside the callback, because the worker could have finished by the time the test
    // function looks.
    bool checkingWhenFired = false;
    QTimer::singleShot(0, this, [&] {
        timerFired = true;
        checkingWhenFired = controller.viewController().isChecking();
    });
    // No event loop has run yet, so this measures showWindow() itself: a walk of the store on the
    // main thread would count here.
    QVERIFY(shown.elapsed() < 1000);
    QTRY_VERIFY_WITH_TIMEOUT(timerFired, 5000);
    QVERIFY(checkingWhenFired);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.viewController().isChecking(), 60000);
    QVERIFY(controller.viewController().outputTextView->toPlainText().contains(
        u"\t50003 files in the Persist folder;"_s));
}

void LogCheckWindowTest::closingEndsAHangingLog()
{
    LogStoreFixture store;
    ScriptedLog log;
    log.setDelay(Listing::Plain, 60);
    QVERIFY(store.isValid() && log.isValid());
    CheckLogWindowController controller;
    controller.showWindow();
    // Waits until the command has been called, so that closing meets a running command and not a
    // worker that has yet to start one.
    QTRY_COMPARE_WITH_TIMEOUT(log.calls().size(), 1, 10000);

    controller.window()->close();
    QTRY_VERIFY(!controller.isWindowLoaded());
    // Nothing waits for the command: the worker is free at once, not after a minute.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
    QVERIFY(!controller.viewController().isChecking());
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(LogCheckWindowTest)
#include "test_logcheck_window.moc"
