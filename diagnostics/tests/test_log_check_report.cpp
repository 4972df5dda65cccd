/*
 * Tests the log check report at three levels: the whole text from logCheckReport, the oldest-entry
 * sentence from oldestEntryText, and the background run of startLogCheckReport. Most tests set up
 * a LogStoreFixture and a ScriptedLog first, change what their case needs, and then compare the
 * text. Both fixtures redirect the platform layer for their lifetime, so they must exist before
 * the report is asked for and stay until it has ended. Creation dates can't be chosen, so the
 * tests move the check's moment instead.
 */
#include "log_store_fixture.h"
#include "scripted_log.h"

#include <diagnostics/log_check_report.h>
#include <golden/golden.h>
#include <platform/dates.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using lumora::testing::LogStoreFixture;
using lumora::testing::ScriptedLog;
using Listing = ScriptedLog::Listing;

namespace lumora::diagnostics {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// The earliest creation date among the folder's files, read with Qt's own file
// information rather than the platform layer under test.
std::optional<QDateTime> earliestBirth(const QString& folder)
{
    std::optional<QDateTime> earliest;
    // Hidden and system files are included, so a file that a plain listing would leave out still
    // counts towards the earliest date.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QDateTime born = info.birthTime();
        // Invalid dates are passed over; if no file has a valid one the result is empty, and the
        // callers skip the test instead of failing it.
        if (born.isValid() && (!earliest || born < *earliest))
            earliest = born;
    }
    return earliest;
}

double referenceSeconds(const QDateTime& dateTime)
{
    return platform::referenceFromDateTime(dateTime).value_or(0.0);
}

// The locale is fixed to en_US unless a test names another, so the decimal sign doesn't depend on
// the machine.
LogCheckInputs inputsFor(const LogStoreFixture& store, double now, const QString& locale = u"en_US"_s)
{
    return {store.diagnostics(), store.uuidtext(), now, locale, {}};
}

QString goldenPath(const QString& name)
{
    return QStringLiteral(LUMORA_DIAGNOSTICS_TEST_DATA) + u'/' + name;
}

// The one volatile text of a report: the date of the oldest file, which the test cannot set.
QString withDateScrubbed(QString report)
{
    // Matches dates of the form 2021-04-07T18_22_06Z, with underscores between the time's parts.
    // Other numbers in the report stay, so the golden file still checks them.
    static const QRegularExpression date(u"\\d{4}-\\d\\d-\\d\\dT\\d\\d_\\d\\d_\\d\\dZ"_s);
    return report.replace(date, u"YYYY-MM-DDTHH_MM_SSZ"_s);
}

} // namespace

// Qt Test runs the private slots as tests and first calls the slot of the same name ending in
// _data to get the rows. Both names must therefore change together.
class TestLogCheckReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void healthyStoreGivesTheGoldenReport();
    void countLines_data();
    void countLines();
    void oldestEntry_data();
    void oldestEntry();
    void logLine_data();
    void logLine();
    void reportIsBuiltOffTheCallersThread();
    void noReportReachesAGoneContext();
    void aCancelledCheckEndsAHangingLog();
};

void TestLogCheckReport::healthyStoreGivesTheGoldenReport()
{
    LogStoreFixture store;
    QVERIFY(store.isValid());
    ScriptedLog log;
    // Must be set before the report is made, as the script reads its answer when it runs.
    log.setOutput(Listing::Plain, "Timestamp  Thread\nfirst entry\nsecond entry\n");
    QVERIFY(log.isValid());
    const std::optional<QDateTime> oldest = earliestBirth(store.diagnostics() + u"/Persist"_s);
    if (!oldest)
        QSKIP("this file system keeps no creation dates");
    // Placing the moment 37.4166 days after the oldest file gives the same number of days on each
    // run, whenever the files were created.
    const double now = referenceSeconds(*oldest) + 37.4166 * kSecondsPerDay;

    const QString report = logCheckReport(inputsFor(store, now));

    LUMORA_COMPARE_GOLDEN_FILE(withDateScrubbed(report), goldenPath(u"healthy_report.txt"_s));
    // The golden comparison has the date scrubbed, so the true date is checked here against the
    // untouched report.
    QVERIFY2(report.contains(oldest->toUTC().toString(u"yyyy-MM-dd'T'HH_mm_ss'Z'"_s)), qPrintable(report));
    // Also shows that the whole report needs one run of the log command and no JSON listing.
    QCOMPARE(log.calls(), QStringList{u"show --last 2"_s});
}

// Names what is done to a healthy store before the report is made; the switch in countLines
// carries it out.
enum class StoreChange { None, RemoveSpecial, RemoveUuidtext, UuidtextIsFile, RemoveDiagnostics, AddHidden };

void TestLogCheckReport::countLines_data()
{
    // STORE in an expected line is a placeholder for the temporary root, which is not known until
    // countLines has made its fixture.
    QTest::addColumn<StoreChange>("change");
    QTest::addColumn<QString>("expectedLine");

    QTest::newRow("healthy counts") << StoreChange::None << u"\t3 files in the Persist folder;\n"_s;
    // The five items are the folders Persist, Special, Signpost and timesync plus the file
    // version.plist.
    QTest::newRow("items of diagnostics, files and folders")
        << StoreChange::None << u"\t5 items in the path /var/db/diagnostics;\n"_s;
    QTest::newRow("missing Special: error text before the tab")
        << StoreChange::RemoveSpecial
        << u"The folder “STORE/diagnostics/Special” couldn’t be opened: No such file or directory. \t0 files "
           u"in "
           u"the Special folder;\n"_s;
    // The expected text starts at the timesync line and runs straight into the uuidtext line, so
    // an error message between the two would break the match.
    QTest::newRow("missing uuidtext: 0 and no error")
        << StoreChange::RemoveUuidtext
        << u"\n\t2 files in the timesync folder.\nThere are 0 folders in the /var/db/uuidtext folder.\n"_s;
    QTest::newRow("uuidtext a plain file: 0 and no error")
        << StoreChange::UuidtextIsFile
        << u"\n\t2 files in the timesync folder.\nThere are 0 folders in the /var/db/uuidtext folder.\n"_s;
    // The item count stays silent about the missing folder, while the count for Persist puts its
    // error text before the tab.
    QTest::newRow("no diagnostics: 0 items, then each folder's error")
        << StoreChange::RemoveDiagnostics
        << u":\n\t0 items in the path /var/db/diagnostics;\nThe folder “STORE/diagnostics/Persist” couldn’t "
           u"be "
           u"opened: No such file or directory. \t0 files in the Persist folder;\n"_s;
    // Three files from the fixture, one hidden file and one hidden folder make 5: the line says
    // files but counts folders too.
    QTest::newRow("hidden entries count")
        << StoreChange::AddHidden << u"\t5 files in the Persist folder;\n"_s;
}

void TestLogCheckReport::countLines()
{
    QFETCH(StoreChange, change);
    QFETCH(QString, expectedLine);
    LogStoreFixture store;
    ScriptedLog log;
    QVERIFY(store.isValid() && log.isValid());
    switch (change) {
    case StoreChange::None:
        break;
    case StoreChange::RemoveSpecial:
        // A failed change ends the test here, so the report is never compared against a store in
        // the wrong state.
        QVERIFY(store.remove(u"diagnostics/Special"_s));
        break;
    case StoreChange::RemoveUuidtext:
        QVERIFY(store.remove(u"uuidtext"_s));
        break;
    case StoreChange::UuidtextIsFile:
        QVERIFY(store.replaceByFile(u"uuidtext"_s));
        break;
    case StoreChange::RemoveDiagnostics:
        QVERIFY(store.remove(u"diagnostics"_s));
        break;
    case StoreChange::AddHidden:
        QVERIFY(store.addFile(u"diagnostics/Persist/.hidden"_s));
        QVERIFY(store.addFolder(u"diagnostics/Persist/.sub"_s));
        break;
    }
    const QString report = logCheckReport(inputsFor(store, platform::currentReferenceSeconds()));
    expectedLine.replace(u"STORE"_s, store.root());
    // Looks for a part of the report, so a change elsewhere in the text doesn't fail this row.
    QVERIFY2(report.contains(expectedLine), qPrintable(report));
    // The row's own text covers one place; this makes sure that no folder error turns up anywhere
    // else in the report.
    if (change == StoreChange::RemoveUuidtext || change == StoreChange::UuidtextIsFile)
        QVERIFY(!report.contains(u"couldn’t"_s));
}

// The states of the Persist folder that oldestEntry prepares: as the fixture made it, without
// files, gone, or replaced by a plain file.
enum class PersistCase { Files, Empty, Missing, PlainFile };

void TestLogCheckReport::oldestEntry_data()
{
    QTest::addColumn<PersistCase>("persist");
    QTest::addColumn<double>("daysAfterOldest"); // the check's moment after the oldest file
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expectedDays"); // empty: the "Couldn't determine" line

    // Days are shown with four significant digits: 37.4166 becomes 37.42.
    QTest::newRow("37.42 days in en_US") << PersistCase::Files << 37.4166 << u"en_US"_s << u"37.42"_s;
    QTest::newRow("decimal comma in de_DE") << PersistCase::Files << 37.4166 << u"de_DE"_s << u"37,42"_s;
    // The same rounding on a larger number: 12345.6 has the leading digits 1.23456, which round to
    // 1.235 and give 12350.
    QTest::newRow("four digits, no grouping") << PersistCase::Files << 12345.6 << u"en_US"_s << u"12350"_s;
    // No zeros are added to fill up the four digits, so the text is 2 and not 2.000.
    QTest::newRow("one digit kept as it is") << PersistCase::Files << 2.0 << u"en_US"_s << u"2"_s;
    // The check's moment before every file: the date never moves later than the moment.
    QTest::newRow("files newer than the moment") << PersistCase::Files << -3.0 << u"en_US"_s << u"0"_s;
    QTest::newRow("empty Persist: the moment itself") << PersistCase::Empty << 0.0 << u"en_US"_s << u"0"_s;
    QTest::newRow("missing Persist") << PersistCase::Missing << 0.0 << u"en_US"_s << QString();
    QTest::newRow("Persist a plain file") << PersistCase::PlainFile << 0.0 << u"en_US"_s << QString();
}

void TestLogCheckReport::oldestEntry()
{
    QFETCH(PersistCase, persist);
    QFETCH(double, daysAfterOldest);
    QFETCH(QString, locale);
    QFETCH(QString, expectedDays);
    LogStoreFixture store;
    QVERIFY(store.isValid());
    const QString folder = store.diagnostics() + u"/Persist"_s;
    // Used as it is when there are no files to take a date from; the Files case replaces it below.
    QDateTime base = QDateTime::currentDateTimeUtc();
    if (persist == PersistCase::Files) {
        const std::optional<QDateTime> oldest = earliestBirth(folder);
        if (!oldest)
            QSKIP("this file system keeps no creation dates");
        base = *oldest;
    } else if (persist == PersistCase::Empty) {
        // Removing and making the folder again is what empties it, since addFolder would leave
        // existing files in place.
        QVERIFY(store.remove(u"diagnostics/Persist"_s) && store.addFolder(u"diagnostics/Persist"_s));
    } else if (persist == PersistCase::Missing) {
        QVERIFY(store.remove(u"diagnostics/Persist"_s));
    } else {
        QVERIFY(store.replaceByFile(u"diagnostics/Persist"_s));
    }
    // Whole seconds, so that the moment's own date reads back exactly.
    const double now = std::floor(referenceSeconds(base)) + daysAfterOldest * kSecondsPerDay;

    const QString text = oldestEntryText(folder, now, locale);

    // Covers the missing folder and the plain file, which share one sentence and give no date.
    if (expectedDays.isEmpty()) {
        QCOMPARE(text, u"Couldn't determine the oldest log entry.\n"_s);
        return;
    }
    // With files newer than the moment, or no files, the moment itself is the date shown;
    // otherwise it is the oldest file's date.
    const QDateTime shown =
        daysAfterOldest < 0.0 || persist == PersistCase::Empty ? platform::dateTimeFromReference(now) : base;
    QCOMPARE(text, u"\nThe oldest log entry has a datestamp of "_s
                       + shown.toUTC().toString(u"yyyy-MM-dd'T'HH_mm_ss'Z'"_s) + u", "_s + expectedDays
                       + u" days ago.\n"_s);
}

void TestLogCheckReport::logLine_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expectedEnd");

    // The number counts the pieces between line feeds, not the lines: three line feeds cut the
    // output into four pieces, the last one empty.
    QTest::newRow("header and two entries")
        << QByteArray("Timestamp\none\ntwo\n") << 0
        << u"\n\nlog show --last 2 command returned 4 log entries.\nThe log show "
           u"command appears to be working correctly."_s;
    // One line feed gives two pieces, so without a final line feed the count equals the number of
    // lines.
    QTest::newRow("two lines without a final line feed")
        << QByteArray("Timestamp\none") << 0
        << u"returned 2 log entries.\nThe log show command appears to be working correctly."_s;
    // Without a line feed there is nothing to count, and the report repeats the output in place of
    // a number.
    QTest::newRow("one line, no line feed: the line itself")
        << QByteArray("Timestamp only") << 0 << u"\n\nlog show --last 2 command returned Timestamp only"_s;
    // The output holds line feeds, but a non-zero status wins: the text names the status and drops
    // the count.
    QTest::newRow("failing log: two spaces before error")
        << QByteArray("Timestamp\none\n") << 1 << u"\n\nlog show --last 2 command returned  error 1"_s;
    QTest::newRow("usage status 64") << QByteArray() << 64
                                     << u"log show --last 2 command returned  error 64"_s;
    // Two bad bytes empty the whole text, valid first line included, so the sentence ends right
    // after "returned ".
    QTest::newRow("not UTF-8 reads as empty")
        << QByteArray("Timestamp\n\xff\xfe\n") << 0 << u"\n\nlog show --last 2 command returned "_s;
    QTest::newRow("empty output") << QByteArray() << 0 << u"\n\nlog show --last 2 command returned "_s;
}

void TestLogCheckReport::logLine()
{
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    QFETCH(QString, expectedEnd);
    LogStoreFixture store;
    ScriptedLog log;
    // Set for the plain listing, because the report runs `show --last 2` without asking for JSON.
    log.setOutput(Listing::Plain, output);
    log.setStatus(Listing::Plain, status);
    QVERIFY(store.isValid() && log.isValid());

    const QString report = logCheckReport(inputsFor(store, platform::currentReferenceSeconds()));

    // endsWith also proves that nothing follows the expected text, which matters for the rows that
    // end in "returned ".
    QVERIFY2(report.endsWith(expectedEnd), qPrintable(report));
    // The last condition is there for the row that is not UTF-8: its status is 0 and its output
    // has line feeds, so the first two would let it through.
    if (status != 0 || !output.contains('\n') || expectedEnd.endsWith(u"returned "_s))
        QVERIFY(!report.contains(u"appears to be working"_s));
}

void TestLogCheckReport::reportIsBuiltOffTheCallersThread()
{
    LogStoreFixture store;
    ScriptedLog log;
    log.setOutput(Listing::Plain, "Timestamp\none\n");
    // The delay makes the run last long enough for the check right after the start to mean
    // something; an instant answer could hide a blocking call.
    log.setDelay(Listing::Plain, 1);
    QVERIFY(store.isValid() && log.isValid());
    QObject context;
    std::optional<QString> received;
    QThread* deliveredOn = nullptr;

    // The callback writes to locals by reference, so the test must not leave its scope before the
    // report has arrived.
    const auto running = startLogCheckReport(&context, [&](const QString& report) {
        received = report;
        deliveredOn = QThread::currentThread();
    });
    // The `log` run takes a second: the call has returned long before it ends.
    QVERIFY(!received);
    // Keeps the event loop turning while it waits, which a report handed over through the event
    // queue needs in order to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 10000);
    // The work runs elsewhere, but the callback must come back on the thread the context lives in,
    // here the test's own.
    QCOMPARE(deliveredOn, QThread::currentThread());
    QVERIFY(
        received->startsWith(u"Unified log information:\n\nCheck of log files at /var/db/diagnostics:\n"_s));
    // The output has two line feeds, hence 3 entries by the counting shown in logLine_data.
    QVERIFY(received->endsWith(
        u"returned 3 log entries.\nThe log show command appears to be working correctly."_s));
}

void TestLogCheckReport::noReportReachesAGoneContext()
{
    LogStoreFixture store;
    ScriptedLog log;
    log.setDelay(Listing::Plain, 1);
    QVERIFY(store.isValid() && log.isValid());
    auto context = std::make_unique<QObject>();
    bool called = false;
    const auto running = startLogCheckReport(context.get(), [&](const QString&) { called = true; });
    // The context goes while the scripted command still has its one-second delay to serve, so the
    // report is finished after its receiver is gone.
    context.reset();
    // Proves that the command did start; without it the test would also pass if nothing had run at
    // all.
    QTRY_COMPARE_WITH_TIMEOUT(log.calls().size(), 1, 10000);
    QThreadPool::globalInstance()->waitForDone(10000);
    // Gives a wrongly queued callback the chance to run before the flag is checked.
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

void TestLogCheckReport::aCancelledCheckEndsAHangingLog()
{
    LogStoreFixture store;
    ScriptedLog log;
    // Sixty seconds is far beyond the 20-second limit below, so waiting for the command to end by
    // itself would fail the test.
    log.setDelay(Listing::Plain, 60);
    QVERIFY(store.isValid() && log.isValid());
    QObject context;
    bool called = false;
    const auto running = startLogCheckReport(&context, [&](const QString&) { called = true; });
    // The script records its call before it sleeps, so one call means the command is running.
    // Cancelling earlier might stop the check before there was a command to end.
    QTRY_COMPARE_WITH_TIMEOUT(log.calls().size(), 1, 10000);

    QElapsedTimer ended;
    ended.start();
    running->cancel();
    // The worker is free long before the command would have answered.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
    QVERIFY(ended.elapsed() < 20000);
    // A cancelled check must not deliver a report; pending events are handled first so that a late
    // one would be noticed.
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

} // namespace lumora::diagnostics

// Supplies a main() with a QCoreApplication, which the event handling above needs, and no GUI. The
// moc file is included because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(lumora::diagnostics::TestLogCheckReport)
#include "test_log_check_report.moc"
