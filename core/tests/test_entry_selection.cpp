/*
 * Checks which log entries a selection shows and when it ends the walk over a log. Each test
 * builds SelectionSettings, prepares an EntrySelection from them and lets walkMask put the entries
 * to it in order; the mask of ones and zeros is then compared. A selection keeps running state
 * (entries passed, matches timed out, budget spent), so each walk uses a freshly prepared one, and
 * status() is read after the walk.
 */
#include "core/entry_selection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;

// Lets the enum travel through a test data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(lumora::FilterMode)
Q_DECLARE_METATYPE(lumora::NamedSpecList)

namespace {

// An entry of the test logs: a kind ("" leaves "eventType" out) and a message (a null
// QString leaves "eventMessage" out).
struct TestEntry {
    QString eventType = u"logEvent"_s;
    QString message;
};

// The result is null if the JSON does not parse, so the tests verify it before use.
std::shared_ptr<const ParsedLog> logOf(const QList<TestEntry>& entries)
{
    QJsonArray array;
    for (const TestEntry& entry : entries) {
        QJsonObject object{{u"timestamp"_s, u"2021-04-07 18:22:06.123456+0100"_s}};
        if (!entry.eventType.isEmpty())
            object.insert(u"eventType"_s, entry.eventType);
        // isNull, not isEmpty: an empty message that is not null is still written as "".
        if (!entry.message.isNull())
            object.insert(u"eventMessage"_s, entry.message);
        array.append(object);
    }
    return ParsedLog::parse(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A null string in the list passes through and makes an entry without a message.
std::shared_ptr<const ParsedLog> logOfMessages(const QStringList& messages)
{
    QList<TestEntry> entries;
    for (const QString& message : messages)
        entries.append({u"logEvent"_s, message});
    return logOf(entries);
}

// Walks the log as the renderer does; gives "1" for each shown entry and "0" for each
// hidden one, stopping where the selection ends the walk.
QString walkMask(const ParsedLog& log, EntrySelection& selection)
{
    QString mask;
    for (qsizetype i = 0; i < log.size(); ++i) {
        // The limit is asked about before each entry, so the entry that reaches it still gets its
        // character. Entries after the end get none, which makes the mask shorter than the log.
        if (selection.limitReached())
            break;
        mask += selection.admits(log.at(EntryIndex{i})) ? u'1' : u'0';
    }
    return mask;
}

// An index of -1 makes the typed text the filter. The locale is fixed so that matching without
// regard to case does not depend on the machine.
SelectionSettings typedFilter(const QString& text)
{
    SelectionSettings settings;
    settings.filterIndex = -1;
    settings.filterComboText = text;
    settings.localeName = u"en_US"_s;
    return settings;
}

// Rows of choosesTheFilter pick from this list by position. In a named filter the star stands in
// the name and the value is the bare pattern; "*errs" and "errs" share one value to show that the
// star alone decides how it is read.
const NamedSpecList kFilters{
    {u"none"_s, QString()},         {u"*errs"_s, u"err(or)?s?"_s}, {u"errs"_s, u"err(or)?s?"_s},
    {u"*broken"_s, u"(unclosed"_s}, {u"plain"_s, u"ok"_s},         {u"*empty"_s, QString()},
};

} // namespace

class TestEntrySelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choosesTheFilter_data();
    void choosesTheFilter();
    void kindTest_data();
    void kindTest();
    void capCountsKindPasses_data();
    void capCountsKindPasses();
    void nonTextMessageIsHiddenUnderAFilter();
    void timedOutMatchesAreCounted();
    void spentBudgetEndsTheWalk_data();
    void spentBudgetEndsTheWalk();
};

// Covers the named filters by index and the typed ones with index -1, including the ways a starred
// filter falls back to literal containment.
void TestEntrySelection::choosesTheFilter_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<FilterMode>("mode");
    QTest::addColumn<QString>("filterText");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused"); // a starred filter fell back to containment

    // As a pattern, which heeds case, the filter matches the first and third messages. As literal
    // text, which ignores case, it matches the last two.
    const QStringList errs{u"3 errors"_s, u"3 ERRORS"_s, u"x err(or)?s? y"_s, u"X ERR(OR)?S?"_s};
    QTest::newRow("none shows all") << 0 << QString() << FilterMode::None << QString() << errs << u"1111"_s
                                    << false;
    QTest::newRow("named star is a pattern")
        << 1 << QString() << FilterMode::Pattern << u"err(or)?s?"_s << errs << u"1010"_s << false;
    QTest::newRow("named plain is literal containment")
        << 2 << QString() << FilterMode::Containment << u"err(or)?s?"_s << errs << u"0011"_s << false;
    QTest::newRow("named star that does not compile")
        << 3 << QString() << FilterMode::Containment << u"(unclosed"_s
        << QStringList{u"an (UNCLOSED one"_s, u"unclosed"_s} << u"10"_s << true;
    // An empty value cannot serve as a pattern, and containment of an empty text shows nothing, in
    // contrast to no filter at all.
    QTest::newRow("named star with an empty value shows nothing")
        << 5 << QString() << FilterMode::Containment << QString() << QStringList{u"a"_s, QString()} << u"00"_s
        << true;
    // The list has six filters, so index 9 names none of them.
    QTest::newRow("index beyond the list is none") << 9 << QString() << FilterMode::None << QString()
                                                   << QStringList{u"a"_s, QString()} << u"11"_s << false;
    QTest::newRow("typed containment ignores case")
        << -1 << u"Error"_s << FilterMode::Containment << u"Error"_s
        << QStringList{u"disk ERROR"_s, u"fine"_s, u"errors"_s} << u"101"_s << false;
    QTest::newRow("typed lone star is containment of a star")
        << -1 << u"*"_s << FilterMode::Containment << u"*"_s << QStringList{u"a*b"_s, u"ab"_s} << u"10"_s
        << true;
    // The leading star is taken off before the pattern is compiled. The third message fails
    // because patterns heed case.
    QTest::newRow("typed star pattern")
        << -1 << u"*err(or)?"_s << FilterMode::Pattern << u"err(or)?"_s
        << QStringList{u"errors"_s, u"an err"_s, u"ERROR"_s, u"*err(or)?"_s} << u"1101"_s << false;
    // On falling back the star stays part of the text sought: "x*(y" holds "*(", while "x(y" and
    // "x*y" do not.
    QTest::newRow("typed star that does not compile")
        << -1 << u"*("_s << FilterMode::Containment << u"*("_s << QStringList{u"x*(y"_s, u"x(y"_s, u"x*y"_s}
        << u"100"_s << true;
    // The same empty text as in the named case, but without a star nothing counts as refused.
    QTest::newRow("typed empty shows nothing") << -1 << QString() << FilterMode::Containment << QString()
                                               << QStringList{u"a"_s, QString()} << u"00"_s << false;
    QTest::newRow("absent message hidden under a filter")
        << 4 << QString() << FilterMode::Containment << u"ok"_s << QStringList{QString(), u"OK"_s} << u"01"_s
        << false;
    QTest::newRow("absent message shown without a filter")
        << 0 << QString() << FilterMode::None << QString() << QStringList{QString(), u"OK"_s} << u"11"_s
        << false;
}

void TestEntrySelection::choosesTheFilter()
{
    QFETCH(int, index);
    QFETCH(QString, typed);
    QFETCH(FilterMode, mode);
    QFETCH(QString, filterText);
    QFETCH(QStringList, messages);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    SelectionSettings settings = typedFilter(typed);
    // Replaces the -1 set by typedFilter; rows that test typed text pass -1 again.
    settings.filterIndex = index;
    settings.specFiltList = kFilters;
    EntrySelection selection = EntrySelection::prepare(settings);
    QCOMPARE(selection.mode(), mode);
    QCOMPARE(selection.filterText(), filterText);
    const auto log = logOfMessages(messages);
    QVERIFY(log);
    QCOMPARE(walkMask(*log, selection), shown);
    QCOMPARE(selection.status().timedOutEntries, qsizetype(0));
    QVERIFY(!selection.status().budgetExhausted);
    QCOMPARE(selection.status().patternRefused, refused);
    // The contained text is reported only for a refused pattern, so an ordinary containment filter
    // leaves it empty.
    QCOMPARE(selection.status().containedText, refused ? filterText : QString());
    // ICU says why a pattern that is there does not compile.
    if (refused && filterText.size() > 1)
        QVERIFY(!selection.status().patternError.isEmpty());
}

// The last three digits are ones in each row: the switches hide just the three kinds they name.
void TestEntrySelection::kindTest_data()
{
    QTest::addColumn<bool>("logEntries");
    QTest::addColumn<bool>("signposts");
    QTest::addColumn<bool>("activities");
    QTest::addColumn<QString>("shown");
    // The log's kinds, in order: logEvent, signpostEvent, activityCreateEvent, an unknown
    // kind, no kind at all, and "LogEvent" (the comparison is exact).
    QTest::newRow("defaults") << true << false << false << u"100111"_s;
    QTest::newRow("activities on") << true << false << true << u"101111"_s;
    QTest::newRow("signposts on") << true << true << false << u"110111"_s;
    QTest::newRow("all off") << false << false << false << u"000111"_s;
    QTest::newRow("all on") << true << true << true << u"111111"_s;
}

void TestEntrySelection::kindTest()
{
    QFETCH(bool, logEntries);
    QFETCH(bool, signposts);
    QFETCH(bool, activities);
    QFETCH(QString, shown);
    const auto log = logOf({{u"logEvent"_s, u"m"_s},
                            {u"signpostEvent"_s, u"m"_s},
                            {u"activityCreateEvent"_s, u"m"_s},
                            {u"timesyncEvent"_s, u"m"_s},
                            {QString(), u"m"_s},
                            {u"LogEvent"_s, u"m"_s}});
    QVERIFY(log);
    SelectionSettings settings;
    settings.shown.showLogEntries = logEntries;
    settings.shown.showSignposts = signposts;
    settings.shown.showActivities = activities;
    EntrySelection selection = EntrySelection::prepare(settings);
    QCOMPARE(walkMask(*log, selection), shown);
    // No filter is set here, so the entries that pass the kind test are exactly the ones shown.
    QCOMPARE(selection.passedCount(), qint64(shown.count(u'1')));
    for (qsizetype i = 0; i < log->size(); ++i) {
        // The free function has to agree with the selection entry by entry.
        QCOMPARE(passesKindTest(log->at(EntryIndex{i}), settings.shown), shown.at(i) == u'1');
    }
}

// The cap counts entries that pass the kind test, whether or not the filter then shows them, and
// the entry that goes beyond the cap is still let through.
void TestEntrySelection::capCountsKindPasses_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("limit");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("signpostEvery"); // every n-th entry is a hidden signpost; 0: none
    QTest::addColumn<int>("filterEvery");   // every n-th message holds "match"; 0: no filter
    QTest::addColumn<int>("shown");
    QTest::addColumn<qint64>("passed");

    // The walk ends once the count exceeds 999, which is after the thousandth entry.
    QTest::newRow("defaults show cap plus one")
        << 5000 << true << qint64(999) << 0 << 0 << 1000 << qint64(1000);
    QTest::newRow("cap off shows all") << 5000 << false << qint64(999) << 0 << 0 << 5000 << qint64(5000);
    // The walk ends after entries 0 to 999, and every tenth of those matches, which leaves 100
    // shown.
    QTest::newRow("filtered entries count") << 5000 << true << qint64(999) << 0 << 10 << 100 << qint64(1000);
    // Entries with an even index are signposts, so the thousandth log entry is at index 1999, well
    // before the end.
    QTest::newRow("hidden kinds do not count")
        << 3000 << true << qint64(999) << 2 << 0 << 1000 << qint64(1000);
    QTest::newRow("fewer entries than the cap") << 150 << true << qint64(999) << 0 << 0 << 150 << qint64(150);
    QTest::newRow("other cap") << 500 << true << qint64(100) << 0 << 0 << 101 << qint64(101);
}

void TestEntrySelection::capCountsKindPasses()
{
    QFETCH(int, entries);
    QFETCH(bool, limit);
    QFETCH(qint64, cap);
    QFETCH(int, signpostEvery);
    QFETCH(int, filterEvery);
    QFETCH(int, shown);
    QFETCH(qint64, passed);
    QList<TestEntry> list;
    for (int i = 0; i < entries; ++i) {
        const bool signpost = signpostEvery > 0 && i % signpostEvery == 0;
        const bool match = filterEvery > 0 && i % filterEvery == 0;
        // The number keeps the messages distinct, and "other" does not contain the filter text.
        list.append({signpost ? u"signpostEvent"_s : u"logEvent"_s,
                     u"entry %1 %2"_s.arg(i).arg(match ? u"match"_s : u"other"_s)});
    }
    const auto log = logOf(list);
    QVERIFY(log);
    // The capitals rely on containment ignoring case.
    SelectionSettings settings = typedFilter(filterEvery > 0 ? u"MATCH"_s : QString());
    // Without a filter the index must leave -1, because an empty typed text would hide every
    // entry.
    settings.filterIndex = filterEvery > 0 ? -1 : 0;
    settings.shown.limitEntries = limit;
    settings.shown.logCap = cap;
    EntrySelection selection = EntrySelection::prepare(settings);
    QCOMPARE(walkMask(*log, selection).count(u'1'), shown);
    QCOMPARE(selection.passedCount(), passed);
    // Reaching the cap means exceeding it: with a cap of 100 the count has to be 101.
    QCOMPARE(selection.capReached(), limit && passed > cap);
}

// A number or a null is not text and is hidden under a filter, even where its digits would match:
// 12 stays hidden while "12" is shown. Without a filter all three are shown.
void TestEntrySelection::nonTextMessageIsHiddenUnderAFilter()
{
    const auto log = ParsedLog::parse(
        R"([{"eventType":"logEvent","eventMessage":12},{"eventType":"logEvent","eventMessage":null},)"
        R"({"eventType":"logEvent","eventMessage":"12"}])");
    QVERIFY(log);
    EntrySelection filtered = EntrySelection::prepare(typedFilter(u"12"_s));
    QCOMPARE(walkMask(*log, filtered), u"001"_s);
    SelectionSettings none;
    EntrySelection unfiltered = EntrySelection::prepare(none);
    QCOMPARE(walkMask(*log, unfiltered), u"111"_s);
}

void TestEntrySelection::timedOutMatchesAreCounted()
{
    // The nested repetition in (a+)+$ can split the run of letters in a huge number of ways, and
    // the "!" makes each of them fail, so the match runs into its time limit.
    const QString hostile = u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"_s;
    const auto log = logOfMessages({u"aaa"_s, hostile, u"b"_s, hostile, u"aa"_s});
    QVERIFY(log);
    SelectionSettings settings = typedFilter(u"*(a+)+$"_s);
    settings.perMatchLimit = std::chrono::milliseconds(10);
    // Two matches of 10 ms each come nowhere near this budget, so only the limit per match can
    // take effect.
    settings.patternBudget = std::chrono::milliseconds(60000);
    EntrySelection selection = EntrySelection::prepare(settings);
    QCOMPARE(selection.mode(), FilterMode::Pattern);
    // A timed-out entry is hidden like one that does not match, and the walk goes on: the last
    // message is still shown.
    QCOMPARE(walkMask(*log, selection), u"10001"_s);
    QCOMPARE(selection.status().timedOutEntries, qsizetype(2));
    QVERIFY(!selection.status().budgetExhausted);
    QVERIFY(!selection.limitReached());
}

// When the budget for patterns is spent the walk has to end, not go on hiding entries one by one.
void TestEntrySelection::spentBudgetEndsTheWalk_data()
{
    QTest::addColumn<int>("budgetMs");
    QTest::addColumn<int>("hostileEntries");
    // Nothing of the budget left: the first message needing the pattern ends the walk.
    QTest::newRow("no budget") << 0 << 0;
    // Each hostile message takes its whole limit; the budget runs out among them.
    QTest::newRow("budget spent by hostile messages") << 60 << 12;
}

void TestEntrySelection::spentBudgetEndsTheWalk()
{
    QFETCH(int, budgetMs);
    QFETCH(int, hostileEntries);
    QStringList messages;
    for (int i = 0; i < hostileEntries; ++i)
        messages.append(u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"_s);
    // These messages match at once and would be shown if the walk went on past the spent budget.
    for (int i = 0; i < 5; ++i)
        messages.append(u"aaaa"_s);
    const auto log = logOfMessages(messages);
    QVERIFY(log);
    SelectionSettings settings = typedFilter(u"*(a+)+$"_s);
    // Twelve hostile messages at 20 ms each would need 240 ms, far more than the 60 ms of the
    // second row.
    settings.perMatchLimit = std::chrono::milliseconds(20);
    settings.patternBudget = std::chrono::milliseconds(budgetMs);
    EntrySelection selection = EntrySelection::prepare(settings);
    const QString mask = walkMask(*log, selection);
    QVERIFY(selection.status().budgetExhausted);
    QVERIFY(selection.limitReached());
    // The walk ended at the latest on the first matching message, which was not shown.
    QVERIFY2(mask.size() <= hostileEntries + 1, qPrintable(mask));
    QCOMPARE(mask.count(u'1'), 0);
    // Fewer time-outs than hostile messages shows that the budget ended the walk before the last
    // of them was counted. With no hostile messages the bound is 1, so the count must be zero.
    QVERIFY(selection.status().timedOutEntries < qMax(hostileEntries, 1));
}

QTEST_GUILESS_MAIN(TestEntrySelection)
#include "test_entry_selection.moc"
