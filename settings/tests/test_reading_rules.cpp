/*
 * Checks the rules that turn stored settings into the values in effect: defaults for absent or
 * unusable numbers, limits, settings that depend on the system version, and the choice of a log
 * source. The first tests call the rules directly with plain values. The later ones go through a
 * MemorySettingsStore, so they also cover which key feeds which field and what is written back.
 * Reading applies the rules without correcting the store, so an unusable number stays stored as it
 * was.
 */
#include "settings/reading_rules.h"
#include "settings/settings_keys.h"
#include "settings/window_settings.h"

#include "platform/memory_settings_store.h"
#include "platform/notification_center.h"
#include <vocabulary/notifications.h>

#include <QTest>

#include <limits>

using namespace lumora;
using namespace lumora::platform;
using namespace Qt::StringLiterals;

namespace {
// Every ordered comparison with NaN is false, so a rule that merely asks whether a value is too
// small would let it pass.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
} // namespace

// Rules come first, then the stored keys, then whole window states; a failure in an early slot
// often explains those after it.
class TestReadingRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mapsIntegers_data();
    void mapsIntegers();
    void mapsReals_data();
    void mapsReals();
    void gatesSignpostSettings_data();
    void gatesSignpostSettings();
    void stepsTextSizes_data();
    void stepsTextSizes();
    void readsTheStoredKeysThroughTheRules();
    void readsTheMainWindowsSettings_data();
    void readsTheMainWindowsSettings();
    void savesTheWindowState_data();
    void savesTheWindowState();
    void choosesTheStandInSource_data();
    void choosesTheStandInSource();
};

// Names the function a row is meant for, so that rules with the same type of input can share one
// table.
enum class IntegerRule { TimePeriod, TimeUnit, LogLimit };
enum class RealRule { TextSize, UpdateInterval };

// A period of 0 becomes -20 and any other tested value stays, negative ones included. A unit index
// is valid from 0 to 3 and otherwise becomes 0. A log limit below 100 becomes 999, not 100.
void TestReadingRules::mapsIntegers_data()
{
    QTest::addColumn<IntegerRule>("rule");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qint64>("effective");
    QTest::newRow("period 0 is -20") << IntegerRule::TimePeriod << qint64(0) << qint64(-20);
    QTest::newRow("period -5 stays") << IntegerRule::TimePeriod << qint64(-5) << qint64(-5);
    QTest::newRow("period 30 stays") << IntegerRule::TimePeriod << qint64(30) << qint64(30);
    QTest::newRow("unit 3 stays") << IntegerRule::TimeUnit << qint64(3) << qint64(3);
    QTest::newRow("unit 4 is 0") << IntegerRule::TimeUnit << qint64(4) << qint64(0);
    QTest::newRow("unit -1 is 0") << IntegerRule::TimeUnit << qint64(-1) << qint64(0);
    // The value needs more than 32 bits, so the range has to be checked before it is narrowed to
    // an index.
    QTest::newRow("unit beyond int is 0") << IntegerRule::TimeUnit << (qint64(1) << 33) << qint64(0);
    QTest::newRow("limit 50 is 999") << IntegerRule::LogLimit << qint64(50) << qint64(999);
    QTest::newRow("limit 99 is 999") << IntegerRule::LogLimit << qint64(99) << qint64(999);
    QTest::newRow("limit 100 stays") << IntegerRule::LogLimit << qint64(100) << qint64(100);
    // An absent number is treated as 0, which the rule for small limits then covers; a store
    // without the key gives 999 as well in the test of the stored keys.
    QTest::newRow("limit absent is 999") << IntegerRule::LogLimit << qint64(0) << qint64(999);
    QTest::newRow("limit negative is 999") << IntegerRule::LogLimit << qint64(-4000) << qint64(999);
    QTest::newRow("limit large stays") << IntegerRule::LogLimit << qint64(250000) << qint64(250000);
}

void TestReadingRules::mapsIntegers()
{
    QFETCH(IntegerRule, rule);
    QFETCH(qint64, stored);
    QFETCH(qint64, effective);
    switch (rule) {
    case IntegerRule::TimePeriod:
        QCOMPARE(effectiveTimePeriod(stored), effective);
        break;
    case IntegerRule::TimeUnit:
        // The unit index is converted because QCOMPARE wants the same type on both sides.
        QCOMPARE(qint64(effectiveTimeUnitIndex(stored)), effective);
        break;
    case IntegerRule::LogLimit:
        QCOMPARE(effectiveLogLimit(stored), effective);
        break;
    }
}

// Text sizes from 4 upwards stay and smaller ones become 12; intervals from 1 second upwards stay
// and shorter ones become 12 hours, which is 12 * 3600 = 43200 seconds.
void TestReadingRules::mapsReals_data()
{
    QTest::addColumn<RealRule>("rule");
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("effective");
    QTest::newRow("size absent is 12") << RealRule::TextSize << 0.0 << 12.0;
    QTest::newRow("size 2 is 12") << RealRule::TextSize << 2.0 << 12.0;
    // Just below the limit of 4 the size is replaced by the default 12; it is not rounded or
    // raised to 4.
    QTest::newRow("size 3.99 is 12") << RealRule::TextSize << 3.99 << 12.0;
    QTest::newRow("size 4 stays") << RealRule::TextSize << 4.0 << 4.0;
    // Called without a maximum, the rule sets no upper bound, so 40 passes although the main
    // window stops at 24.
    QTest::newRow("size 40 stays") << RealRule::TextSize << 40.0 << 40.0;
    QTest::newRow("size not a number is 12") << RealRule::TextSize << kNaN << 12.0;
    // Infinity is no usable size even though it lies above the minimum, so it gets the default
    // like NaN does.
    QTest::newRow("size infinite is 12") << RealRule::TextSize << kInfinity << 12.0;
    QTest::newRow("interval 0.5 is 12 hours") << RealRule::UpdateInterval << 0.5 << 43200.0;
    QTest::newRow("interval absent is 12 hours") << RealRule::UpdateInterval << 0.0 << 43200.0;
    QTest::newRow("interval 1 stays") << RealRule::UpdateInterval << 1.0 << 1.0;
    QTest::newRow("interval a day stays") << RealRule::UpdateInterval << 86400.0 << 86400.0;
    QTest::newRow("interval not a number is 12 hours") << RealRule::UpdateInterval << kNaN << 43200.0;
}

void TestReadingRules::mapsReals()
{
    QFETCH(RealRule, rule);
    QFETCH(double, stored);
    QFETCH(double, effective);
    // Both rules take and return a double, so a simple choice is enough here.
    const double actual =
        rule == RealRule::TextSize ? effectiveTextSize(stored) : effectiveUpdateCheckInterval(stored);
    QCOMPARE(actual, effective);
}

// The number is the second part of the system version, so 12 stands for 10.12. Below 13 the
// setting is off whatever is stored; from 13 on the stored value counts.
void TestReadingRules::gatesSignpostSettings_data()
{
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("effective");
    QTest::newRow("10.12, stored on") << 12 << true << false;
    QTest::newRow("10.13, stored on") << 13 << true << true;
    QTest::newRow("10.13, stored off") << 13 << false << false;
    QTest::newRow("later, stored on") << 17 << true << true;
}

void TestReadingRules::gatesSignpostSettings()
{
    QFETCH(int, osVersion);
    QFETCH(bool, stored);
    QFETCH(bool, effective);
    QCOMPARE(effectiveSignpostSetting(stored, osVersion), effective);
}

// One step is one point. Enlarging stops at the maximum given, reducing stops at 4.
void TestReadingRules::stepsTextSizes_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("steps"); // positive: enlarge, negative: reduce
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("end");
    // Twelve steps lead from 12 to 24; the remaining eight must leave the size alone.
    QTest::newRow("20 enlargements from 12 stop at 24") << 12.0 << 20 << 24.0 << 24.0;
    QTest::newRow("one enlargement") << 12.0 << 1 << 24.0 << 13.0;
    // The first step would give 24.5 and is held at 24; the next two change nothing.
    QTest::newRow("half points reach the maximum") << 23.5 << 3 << 24.0 << 24.0;
    QTest::newRow("tool windows go to 60") << 12.0 << 100 << 60.0 << 60.0;
    // 6 goes to 5 and then 4, and the last three steps stay there.
    QTest::newRow("reductions stop at 4") << 6.0 << -5 << 24.0 << 4.0;
    // A size already above the maximum is not pulled down by enlarging, which would make the text
    // shrink when the user asks for more; it stays at 30.
    QTest::newRow("beyond the maximum only shrinks") << 30.0 << 2 << 24.0 << 30.0;
    QTest::newRow("beyond the maximum, reduced") << 30.0 << -1 << 24.0 << 29.0;
}

void TestReadingRules::stepsTextSizes()
{
    QFETCH(double, start);
    QFETCH(int, steps);
    QFETCH(double, maximum);
    QFETCH(double, end);
    double size = start;
    // Each result feeds the next step, so the behaviour at a limit is tried repeatedly. Reducing
    // takes no maximum, since only the lower limit matters there.
    for (int i = 0; i < std::abs(steps); ++i)
        size = steps > 0 ? enlargedTextSize(size, maximum) : reducedTextSize(size);
    QCOMPARE(size, end);
}

// Runs through one store in stages: nothing stored, then values that are too small, then values
// that are too large. Later stages rely on keys written before.
void TestReadingRules::readsTheStoredKeysThroughTheRules()
{
    MemorySettingsStore store;
    // With an empty store the readers must supply the defaults themselves.
    QCOMPARE(readFontSize(store), 12.0);
    QCOMPARE(readLogLimit(store), 999);
    QCOMPARE(readUpdateCheckInterval(store), 43200.0);
    store.writeReal(keys::kFontSize, 2.0);
    store.writeReal(keys::kArchFontSize, 3.0);
    store.writeReal(keys::kFontSizeLogCheck, 18.0);
    store.writeInteger(keys::kLogLimit, 50);
    store.writeReal(keys::kUpdateCheckInt, 0.5);
    QCOMPARE(readFontSize(store), 12.0);
    QCOMPARE(readArchFontSize(store), 12.0);
    // A usable size passes unchanged, and its own key keeps it apart from the two unusable sizes
    // written beside it.
    QCOMPARE(readLogCheckFontSize(store), 18.0);
    QCOMPARE(readLogLimit(store), 999);
    // The main window's size above its maximum reads as the maximum; the tool windows'
    // sizes have no upper bound on reading.
    store.writeReal(keys::kFontSize, 300.0);
    store.writeReal(keys::kArchFontSize, 61.0);
    // Too large gives the maximum, too small gives the default: 300 becomes 24, while 2 became 12
    // above.
    QCOMPARE(readFontSize(store), 24.0);
    QCOMPARE(readArchFontSize(store), 61.0);
    // With a maximum passed in, a huge but finite size is cut to 60; a size below 4 still becomes
    // 12 and not the nearest limit.
    QCOMPARE(effectiveTextSize(1e300, kToolTextSizeMaximum), 60.0);
    QCOMPARE(effectiveTextSize(2.0, kToolTextSizeMaximum), 12.0);
    store.writeReal(keys::kFontSize, 24.0);
    QCOMPARE(readFontSize(store), 24.0);
    // The preferences window shows the stored value.
    QCOMPARE(store.readInteger(keys::kLogLimit), 50);
    // The 0.5 stored above is still there, and reading it again gives the 12 hours again.
    QCOMPARE(readUpdateCheckInterval(store), 43200.0);
}

// One expected flag serves both signpost settings, the one for showing and the one for fetching,
// as the same version rule governs them.
void TestReadingRules::readsTheMainWindowsSettings_data()
{
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<bool>("signposts");
    QTest::newRow("10.12 ignores the signpost keys") << 12 << false;
    QTest::newRow("10.13 reads them") << 13 << true;
}

void TestReadingRules::readsTheMainWindowsSettings()
{
    QFETCH(int, osVersion);
    QFETCH(bool, signposts);
    MemorySettingsStore store;
    store.writeReal(keys::kFontSize, 15.0);
    store.writeInteger(keys::kTimePeriod, 0);
    store.writeInteger(keys::kPopupTimeUnits, 2);
    store.writeInteger(keys::kLogLimit, 5000);
    store.writeBool(keys::kLimitEntries, false);
    store.writeBool(keys::kShowLogEntries, false);
    // Both signpost keys are stored as true, so a false on 10.12 can come from the version rule
    // alone.
    store.writeBool(keys::kShowSignposts, true);
    store.writeBool(keys::kFetchInfo, false);
    store.writeBool(keys::kFetchSignposts, true);
    store.writeBool(keys::kFetchDebug, true);
    const MainWindowState state = readMainWindowState(store, osVersion);
    QCOMPARE(state.fontSize, 15.0);
    // The stored 0 shows that the state is read through the rules and not straight from the keys.
    QCOMPARE(state.timePeriod, -20);
    QCOMPARE(state.timeUnitIndex, 2);
    QCOMPARE(state.shown.logCap, 5000);
    QCOMPARE(state.shown.limitEntries, false);
    QCOMPARE(state.shown.showLogEntries, false);
    QCOMPARE(state.shown.showSignposts, signposts);
    // No value was written for activities, so this is what an absent setting reads as.
    QCOMPARE(state.shown.showActivities, false);
    QCOMPARE(state.fetched.fetchInfo, false);
    QCOMPARE(state.fetched.fetchSignposts, signposts);
    QCOMPARE(state.fetched.fetchDebug, true);
}

// The expected order covers the complete write log, so an extra, missing or moved write fails. On
// 10.12 the two signpost keys are left out, and the text size is written on neither system.
void TestReadingRules::savesTheWindowState_data()
{
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<QStringList>("order");
    const QStringList head{u"timePeriod"_s, u"popupTimeUnits"_s, u"popupPredicate"_s, u"popupFilter"_s,
                           u"popupStyle"_s, u"limitEntries"_s,   u"showLogEntries"_s};
    QTest::newRow("10.12") << 12 << head + QStringList{u"fetchInfo"_s, u"fetchDebug"_s};
    QTest::newRow("10.13") << 13
                           << head
                                  + QStringList{u"showSignposts"_s, u"fetchInfo"_s, u"fetchSignposts"_s,
                                                u"fetchDebug"_s};
}

void TestReadingRules::savesTheWindowState()
{
    QFETCH(int, osVersion);
    QFETCH(QStringList, order);
    MemorySettingsStore store;
    QObject observer;
    int notifications = 0;
    // Saving the window's state must not announce a change of the custom lists; the counter has to
    // stay at 0.
    NotificationCenter::instance().addObserver(kCustomsChanged, &observer, [&] { ++notifications; });

    MainWindowState state;
    state.fontSize = 17.0;
    state.timePeriod = 45;
    state.timeUnitIndex = 3;
    state.shown.limitEntries = false;
    state.shown.showLogEntries = false;
    state.shown.showSignposts = true;
    state.fetched.fetchInfo = false;
    state.fetched.fetchSignposts = false;
    state.fetched.fetchDebug = true;
    // The selections are given as predicate, filter, style. The values 2, -1 and 5 all differ, so
    // a mix-up of keys shows below, and -1 must be stored as it is.
    writeMainWindowState(store, state, ListSelections{2, -1, 5}, osVersion);

    QCOMPARE(store.writeLog(), order);
    QCOMPARE(notifications, 0);
    QCOMPARE(store.readInteger(keys::kTimePeriod), 45);
    QCOMPARE(store.readInteger(keys::kPopupTimeUnits), 3);
    QCOMPARE(store.readInteger(keys::kPopupPredicate), 2);
    QCOMPARE(store.readInteger(keys::kPopupFilter), -1);
    QCOMPARE(store.readInteger(keys::kPopupStyle), 5);
    QCOMPARE(store.readBool(keys::kLimitEntries), false);
    QCOMPARE(store.readBool(keys::kShowLogEntries), false);
    QCOMPARE(store.readBool(keys::kFetchInfo), false);
    QCOMPARE(store.readBool(keys::kFetchDebug), true);
    // On 10.12 these keys were not written, so there is nothing to compare.
    if (osVersion >= 13) {
        QCOMPARE(store.readBool(keys::kShowSignposts), true);
        QCOMPARE(store.readBool(keys::kFetchSignposts), false);
    }
    // What is written reads back as it was, but for the text size, which this does not write.
    MainWindowState expected = state;
    // The 17 set above was not saved, so reading finds no size and gives the default.
    expected.fontSize = kDefaultTextSize;
    // The state asks for signposts to be shown, but on 10.12 the setting is neither written nor
    // honoured, so it reads back as false.
    expected.shown.showSignposts = osVersion >= 13;
    expected.fetched.fetchSignposts = false;
    QVERIFY(readMainWindowState(store, osVersion) == expected);
}

// A stored 1 demands the journal and 2 the store. 0, an absent key and an unknown number such as 7
// mean automatic: the journal if it holds entries, otherwise the store.
void TestReadingRules::choosesTheStandInSource_data()
{
    QTest::addColumn<qint64>("stored"); // -1: absent
    QTest::addColumn<bool>("standIn");
    QTest::addColumn<bool>("journalHolds");
    QTest::addColumn<QString>("argument");
    QTest::newRow("absent, a journal with entries") << qint64(-1) << true << true << u"journal"_s;
    QTest::newRow("absent, an empty journal") << qint64(-1) << true << false << u"store"_s;
    QTest::newRow("automatic, a journal with entries") << qint64(0) << true << true << u"journal"_s;
    // An explicit choice is not overruled by what the journal holds, neither here nor in the next
    // row.
    QTest::newRow("the journal, though empty") << qint64(1) << true << false << u"journal"_s;
    QTest::newRow("the store, though the journal holds entries") << qint64(2) << true << true << u"store"_s;
    QTest::newRow("a value no version writes reads as automatic")
        << qint64(7) << true << true << u"journal"_s;
    QTest::newRow("a real log command gets no option") << qint64(1) << false << true << QString();
}

void TestReadingRules::choosesTheStandInSource()
{
    QFETCH(qint64, stored);
    QFETCH(bool, standIn);
    QFETCH(bool, journalHolds);
    QFETCH(QString, argument);
    MemorySettingsStore store;
    // The marker -1 is not stored; the key stays absent, which is the case to be tested.
    if (stored >= 0)
        store.writeInteger(keys::kLogSource, stored);
    QCOMPARE(standInSourceArgument(readLogSourceChoice(store), standIn, journalHolds), argument);
    // What is written reads back.
    const LogSourceChoice choice = readLogSourceChoice(store);
    // The choice is compared after one reading, not the raw number: 7 has by then become the
    // automatic choice, and that is what must survive being written and read again.
    writeLogSourceChoice(store, choice);
    QCOMPARE(readLogSourceChoice(store), choice);
}

QTEST_GUILESS_MAIN(TestReadingRules)
#include "test_reading_rules.moc"
