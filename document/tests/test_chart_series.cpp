/*
 * Checks how log entries become chart bars, from parsed JSON to the labels and counts a document
 * shows. Small JSON logs are built in memory around one fixed hour, turned into a series of times
 * and subsystem names, indexed by sorted name and then counted into bars. The first tests call
 * these stages directly and compare them with values worked out by hand or entry by entry. The
 * later ones run the same path through a document, whose build ends only when the event loop runs,
 * so they have to wait before reading its fields.
 */
#include "document/chart_series.h"
#include "document/document.h"

#include "core/log_timestamp.h"
#include "platform/dates.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

// 2021-04-07 18:00:00 UTC.
const double kStart = *readLogTimestamp(std::string_view("2021-04-07 18:00:00.000000+0000"));
const double kHour = 3600.0;

// Aborts the whole run on malformed JSON. A mistake in the test data then shows at once with its
// text, and callers can dereference the result without checking it.
std::shared_ptr<const ParsedLog> parsed(const QByteArray& json)
{
    std::shared_ptr<const ParsedLog> log = ParsedLog::parse(json);
    if (!log)
        qFatal("test JSON does not parse: %s", json.constData());
    return log;
}

// An entry `seconds` after kStart of `subsystem` in process `pid`.
QByteArray entry(double seconds, const QByteArray& subsystem, int pid = 100)
{
    // The time passes through a QDateTime and is printed in milliseconds, so a finer fraction of
    // `seconds` is lost. Cases that need microseconds write their JSON by hand.
    const QDateTime at = platform::dateTimeFromReference(kStart + seconds).toUTC();
    // The three zeros fill the milliseconds up to six fraction digits, and the offset completes
    // the 31 characters the reader accepts. With kStart + 1.5 the text is "2021-04-07
    // 18:00:01.500000+0000".
    const QByteArray stamp = at.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s).toLatin1() + "000+0000";
    // The subsystem goes into the JSON unescaped, so a name holding a quote or a backslash would
    // break the text. The default process is not 0, because 0 would turn the name into *kernel*.
    return "{\"timestamp\":\"" + stamp + "\",\"subsystem\":\"" + subsystem
           + "\",\"processID\":" + QByteArray::number(pid) + "}";
}

QByteArray array(const QList<QByteArray>& entries)
{
    return '[' + entries.join(',') + ']';
}

// Runs the per-entry stage on the calling thread and takes its result without a check. The times
// in the series are seconds after `start`, not dates. The parsed log is a temporary that lives
// until the end of this statement, long enough for the build.
EntrySeries seriesOf(const QByteArray& json, double start = kStart, double end = kStart + kHour)
{
    return *buildEntrySeriesOf(*parsed(json), ReferenceSeconds{start}, ReferenceSeconds{end});
}

// A document whose window side counts the finished series.
class CountingDocument : public Document {
public:
    // Raised once per call of entrySeriesDidFinish, so a test can tell one delivery from none or
    // from two.
    int finished = 0;

protected:
    void entrySeriesDidFinish() override { ++finished; }
};

bool waitUntilBuilt(Document& document)
{
    // qWaitFor keeps processing events while it polls, which lets the finished series reach the
    // document. Blocking the thread here instead would keep the flag set. It gives up after 20
    // seconds and returns false, so callers wrap it in QVERIFY.
    return QTest::qWaitFor([&document] { return !document.isBuildingEntrySeries(); }, 20000);
}

} // namespace

// The chart series: the per-entry stage, the sorted names, the binning, and the
// document's guards against stale or half-built series.
class TestChartSeries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the private slots in the order of their declaration. Before a test it calls the
    // slot of the same name ending in _data, then runs the test once for each row added there, so
    // the two names have to stay in step.
    void readsEveryEntry_data();
    void readsEveryEntry();
    void sortsNamesByCodePointAfterNfc_data();
    void sortsNamesByCodePointAfterNfc();
    void binsAtTheEdges_data();
    void binsAtTheEdges();
    void countsAllOrOneSubsystem_data();
    void countsAllOrOneSubsystem();
    void countsManyEntriesAsEachAlone_data();
    void countsManyEntriesAsEachAlone();
    void labelsEveryBar();
    void stepsTheBarCount_data();
    void stepsTheBarCount();
    void sharesOfALargeLogJoinInOrder();
    void tellsWhetherTimesAscend_data();
    void tellsWhetherTimesAscend();
    void documentBuildsInTheBackground();
    void secondFetchReplacesTheSeries();
    void staleBuildNeverArrives();
    void emptyLogBuildsNothing();
    void closingWhileBuildingIsSafe();
    void binsInThePeriodOfTheSeries();
};

// Each row gives a JSON array with the time and the name expected for each of its elements. No
// element is dropped, however broken: it gets time 0 or the name [nil], so position i in the
// series remains entry i of the log.
void TestChartSeries::readsEveryEntry_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("at the start") << array({entry(0, "com.a")}) << QList<double>{0.0}
                                  << QStringList{u"com.a"_s};
    QTest::newRow("microseconds after") << array({R"({"timestamp":"2021-04-07 18:00:01.500001+0000"})"})
                                        << QList<double>{1.500001} << QStringList{u"[nil]"_s};
    // 20:00:10 at two hours east of UTC is 18:00:10 UTC, thus 10 seconds after the start.
    QTest::newRow("other offset") << array({R"({"timestamp":"2021-04-07 20:00:10.000000+0200"})"})
                                  << QList<double>{10.0} << QStringList{u"[nil]"_s};
    // Times are limited at the lower end only: 30 seconds early becomes 0, while two hours late
    // stays 7200 in the next row. The binning has to deal with the upper end itself.
    QTest::newRow("before the start is 0")
        << array({entry(-30, "com.a")}) << QList<double>{0.0} << QStringList{u"com.a"_s};
    QTest::newRow("after the end keeps its time")
        << array({entry(2 * kHour, "com.a")}) << QList<double>{2 * kHour} << QStringList{u"com.a"_s};
    QTest::newRow("20 characters") << array({R"({"timestamp":"2021-04-07 18:00:10.0"})"})
                                   << QList<double>{0.0} << QStringList{u"[nil]"_s};
    QTest::newRow("date only") << array({R"({"timestamp":"2021-04-07"})"}) << QList<double>{0.0}
                               << QStringList{u"[nil]"_s};
    QTest::newRow("month 13") << array({R"({"timestamp":"2021-13-07 18:00:10.000000+0000"})"})
                              << QList<double>{0.0} << QStringList{u"[nil]"_s};
    // The reader takes only the 31-character layout the command prints; an ISO offset
    // with a colon or a "Z" is refused, so such an entry counts at the start.
    QTest::newRow("offset with colon refused")
        << array({R"({"timestamp":"2021-04-07 18:00:10.000000+00:00"})"}) << QList<double>{0.0}
        << QStringList{u"[nil]"_s};
    QTest::newRow("Z refused") << array({R"({"timestamp":"2021-04-07 18:00:10.000000Z"})"})
                               << QList<double>{0.0} << QStringList{u"[nil]"_s};
    QTest::newRow("three fraction digits refused")
        << array({R"({"timestamp":"2021-04-07 18:00:10.000+0000"})"}) << QList<double>{0.0}
        << QStringList{u"[nil]"_s};
    QTest::newRow("timestamp no text")
        << array({R"({"timestamp":12,"subsystem":"s"})"}) << QList<double>{0.0} << QStringList{u"s"_s};
    QTest::newRow("no timestamp") << array({R"({"subsystem":"s"})"}) << QList<double>{0.0}
                                  << QStringList{u"s"_s};
    // Process 0 outweighs the subsystem, so com.apple.x is lost here. The process must be present
    // and 0 for that; an entry without a processID keeps its own subsystem, as a later row shows.
    QTest::newRow("process 0 is the kernel")
        << array({entry(5, "com.apple.x", 0)}) << QList<double>{5.0} << QStringList{u"*kernel*"_s};
    QTest::newRow("process 0 without subsystem")
        << array({R"({"processID":0})"}) << QList<double>{0.0} << QStringList{u"*kernel*"_s};
    QTest::newRow("process 1") << array({entry(5, "com.apple.x", 1)}) << QList<double>{5.0}
                               << QStringList{u"com.apple.x"_s};
    QTest::newRow("no process") << array({R"({"subsystem":"s"})"}) << QList<double>{0.0}
                                << QStringList{u"s"_s};
    QTest::newRow("empty subsystem") << array({entry(5, "")}) << QList<double>{5.0}
                                     << QStringList{u"[nil]"_s};
    QTest::newRow("null subsystem") << array({R"({"subsystem":null})"}) << QList<double>{0.0}
                                    << QStringList{u"[nil]"_s};
    QTest::newRow("number subsystem")
        << array({R"({"subsystem":7})"}) << QList<double>{0.0} << QStringList{u"[nil]"_s};
    // Elements that are no objects still count as entries, five here, each at the start and
    // without a subsystem.
    QTest::newRow("not objects") << QByteArray(R"([3, "x", null, [], true])")
                                 << QList<double>{0.0, 0.0, 0.0, 0.0, 0.0}
                                 << QStringList{u"[nil]"_s, u"[nil]"_s, u"[nil]"_s, u"[nil]"_s, u"[nil]"_s};
    // The two bytes are the UTF-8 form of U+00E9. They are passed raw in the JSON and must come
    // back as one character.
    QTest::newRow("order kept, names shared")
        << array({entry(1, "b"), entry(2, "a"), entry(3, "b"), entry(4, "\xc3\xa9")})
        << QList<double>{1.0, 2.0, 3.0, 4.0} << QStringList{u"b"_s, u"a"_s, u"b"_s, u"\u00e9"_s};
}

void TestChartSeries::readsEveryEntry()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<double>, times);
    QFETCH(QStringList, names);
    const EntrySeries series = seriesOf(json);
    // The sizes are compared first because QCOMPARE leaves the function on failure, which keeps
    // the indexing below in range. The times are compared with a tolerance, since subtracting two
    // large dates leaves a rounding error.
    QCOMPARE(series.logTimes.size(), times.size());
    for (qsizetype i = 0; i < times.size(); ++i)
        QVERIFY2(std::abs(series.logTimes[i] - times[i]) < 1e-6,
                 qPrintable(QString::number(series.logTimes[i])));
    QCOMPARE(series.logSubsys.toList(), names);
    QCOMPARE(series.logSSystTypes, QSet<QString>(names.begin(), names.end()));
}

// The rows are chosen so that a simpler order would fail. The names [nil] and *kernel* are
// ordinary subsystem texts here and get no special place: by code point "Z" comes before "[",
// which comes before "a".
void TestChartSeries::sortsNamesByCodePointAfterNfc_data()
{
    QTest::addColumn<QStringList>("names");  // in entry order
    QTest::addColumn<QStringList>("sorted"); // popSSystTypes
    QTest::newRow("ASCII by bytes") << QStringList{u"com.b"_s,    u"[nil]"_s, u"Zeta"_s,
                                                   u"*kernel*"_s, u"apple"_s, u"0day"_s}
                                    << QStringList{u"*kernel*"_s, u"0day"_s,  u"Zeta"_s,
                                                   u"[nil]"_s,    u"apple"_s, u"com.b"_s};
    // In UTF-16 the emoji starts with the unit D83D, which is below FF01, so comparing QStrings
    // unit by unit would put it first. By code point 1F4CA is above FF01 and it comes last.
    QTest::newRow("beyond the BMP after U+FF01") << QStringList{u"\U0001F4CA"_s, u"\uff01"_s, u"z"_s}
                                                 << QStringList{u"z"_s, u"\uff01"_s, u"\U0001F4CA"_s};
    QTest::newRow("decomposed sorts as composed") << QStringList{u"f"_s, u"e\u0301x"_s, u"\u00e9"_s, u"e"_s}
                                                  << QStringList{u"e"_s, u"f"_s, u"\u00e9"_s, u"e\u0301x"_s};
}

void TestChartSeries::sortsNamesByCodePointAfterNfc()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    QList<QByteArray> entries;
    for (const QString& name : names)
        entries << entry(1, name.toUtf8());
    const EntrySeries series = seriesOf(array(entries));
    const SubsystemIndex index = indexSubsystems(series);
    QCOMPARE(index.popSSystTypes, sorted);
    QCOMPARE(index.logSSystIndexes.size(), names.size());
    // Follows each entry's index back into the sorted list and expects the name the entry started
    // with. Checking the sorted list alone would miss indexes that still point at the unsorted
    // order.
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(index.popSSystTypes.at(index.logSSystIndexes[i]), series.logSubsys.at(i));
}

// Each row names a time after the start, a bar width, a bar count and the bar expected. Every
// expected bar lies within 0 to count - 1, even for odd times, because the result is used to index
// a list of counts.
void TestChartSeries::binsAtTheEdges_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("width");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qsizetype>("bin");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("at the start") << 0.0 << 72.0 << qint64(50) << qsizetype(0);
    // 100 / 72 is 1.39, so the entry belongs to bar 1, which covers 72 up to but not including
    // 144. At exactly 144 the next bar begins.
    QTest::newRow("worked example") << 100.0 << 72.0 << qint64(50) << qsizetype(1);
    QTest::newRow("just below a boundary") << 143.999 << 72.0 << qint64(50) << qsizetype(1);
    QTest::newRow("on a boundary") << 144.0 << 72.0 << qint64(50) << qsizetype(2);
    // 3600 / 72 is 50, one past the last bar, so the end of the period counts in bar 49 instead of
    // being lost.
    QTest::newRow("at the end is the last") << 3600.0 << 72.0 << qint64(50) << qsizetype(49);
    QTest::newRow("beyond the end") << 1e12 << 72.0 << qint64(50) << qsizetype(49);
    QTest::newRow("negative") << -5.0 << 72.0 << qint64(50) << qsizetype(0);
    QTest::newRow("no number") << nan << 72.0 << qint64(50) << qsizetype(0);
    QTest::newRow("infinite") << inf << 72.0 << qint64(50) << qsizetype(49);
    // With a width of 0 the quotient is either 0 / 0, which is no number, or 3 / 0, which is
    // infinite. The expected bars agree with the rows for those two values above: the first bar
    // and the last.
    QTest::newRow("empty period, at start") << 0.0 << 0.0 << qint64(50) << qsizetype(0);
    QTest::newRow("empty period, later") << 3.0 << 0.0 << qint64(50) << qsizetype(49);
    QTest::newRow("10 bars, last") << 3599.0 << 360.0 << qint64(10) << qsizetype(9);
    QTest::newRow("200 bars, last") << 3599.0 << 18.0 << qint64(200) << qsizetype(199);
    QTest::newRow("200 bars, first") << 17.99 << 18.0 << qint64(200) << qsizetype(0);
}

void TestChartSeries::binsAtTheEdges()
{
    QFETCH(double, time);
    QFETCH(double, width);
    QFETCH(qint64, count);
    QFETCH(qsizetype, bin);
    QCOMPARE(binOf(time, width, count).value, bin);
}

// The selection is 0 for all entries, or the position of a name in the sorted list plus one. With
// four names, 1 to 4 each pick one of them and 9 picks nothing, which must give empty bars and not
// an error.
void TestChartSeries::countsAllOrOneSubsystem_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("selection");
    QTest::addColumn<qint64>("bins");
    QTest::addColumn<QList<qint64>>("values");
    QTest::addColumn<qint64>("count");
    // Ten bars over the hour are 360 seconds wide. Times 0 and 10 fall in bar 0, 400 in bar 1, and
    // 3600 and 3660 are held in bar 9. The entry of process 0 counts as *kernel*, so com.b keeps
    // only the one at 10.
    const QByteArray mixed = array({entry(0, "com.a"), entry(10, "com.b"), entry(kHour, "com.a"),
                                    entry(kHour + 60, "com.b", 0), entry(400, "")});
    // Sorted: *kernel*, [nil], com.a, com.b.
    QTest::newRow("all, 10 bars") << mixed << qint64(0) << qint64(10)
                                  << QList<qint64>{2, 1, 0, 0, 0, 0, 0, 0, 0, 2} << qint64(5);
    QTest::newRow("kernel") << mixed << qint64(1) << qint64(10) << QList<qint64>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}
                            << qint64(1);
    QTest::newRow("nil") << mixed << qint64(2) << qint64(10) << QList<qint64>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}
                         << qint64(1);
    QTest::newRow("com.a, start and end")
        << mixed << qint64(3) << qint64(10) << QList<qint64>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1} << qint64(2);
    QTest::newRow("com.b") << mixed << qint64(4) << qint64(10) << QList<qint64>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                           << qint64(1);
    QTest::newRow("beyond the list counts nothing")
        << mixed << qint64(9) << qint64(10) << QList<qint64>(10, 0) << qint64(0);
    QList<qint64> oneBin(10, 0);
    // 1080 / 360 is exactly 3 and 1439 / 360 is just under 4, so these times span bar 3 from its
    // first second to its last.
    oneBin[3] = 4;
    QTest::newRow("all in one bin") << array(
        {entry(1080, "x"), entry(1081, "y"), entry(1200, "x"), entry(1439, "z")})
                                    << qint64(0) << qint64(10) << oneBin << qint64(4);
    QList<qint64> twoHundred(200, 0);
    // The bars are 18 seconds wide: 0 and 18 open the first two, while 3599 and the end itself
    // share the last.
    twoHundred[0] = 1;
    twoHundred[1] = 1;
    twoHundred[199] = 2;
    QTest::newRow("200 bars") << array({entry(0, "a"), entry(18, "a"), entry(3599, "a"), entry(kHour, "a")})
                              << qint64(0) << qint64(200) << twoHundred << qint64(4);
    // Times that cannot be read are 0 in the series and so count in the first bar, where they
    // still add to the total of 3. The entry at 3000 lands in bar 8, as 3000 / 360 is 8.33.
    QTest::newRow("unreadable times in the first bar")
        << array({R"({"timestamp":"2021"})", R"({"timestamp":"2021-04-07 18:59:59.000000+01:00"})",
                  entry(3000, "a")})
        << qint64(0) << qint64(10) << QList<qint64>{2, 0, 0, 0, 0, 0, 0, 0, 1, 0} << qint64(3);
}

void TestChartSeries::countsAllOrOneSubsystem()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, selection);
    QFETCH(qint64, bins);
    QFETCH(QList<qint64>, values);
    QFETCH(qint64, count);
    const EntrySeries series = seriesOf(json);
    const SubsystemIndex index = indexSubsystems(series);
    // The zone is fixed so that the result does not depend on the machine. Here only the number of
    // labels and dates is checked, not their text.
    BarDateLines labels(u"UTC"_s);
    const Bars bars = computeBarsOf(series.logTimes, index.logSSystIndexes, selection, bins,
                                    ReferenceSeconds{kStart}, ReferenceSeconds{kStart + kHour}, labels);
    QCOMPARE(bars.logBarValue, values);
    QCOMPARE(bars.logSSystCount, count);
    QCOMPARE(bars.logBarLabel.size(), bins);
    QCOMPARE(bars.logBarDate.size(), bins);
}

void TestChartSeries::countsManyEntriesAsEachAlone_data()
{
    // 200 bars over an hour (18 s each); times on and one step either side of every edge,
    // so that whole blocks of a kind straddle them, and a count that is no block multiple.
    QList<double> ordered;
    for (int bar = 0; bar <= 200; ++bar) {
        const double edge = bar * 18.0;
        // Each of the 201 edges gets 160 times: 40 copies just below it, on it and just above it,
        // and 40 spread over the following 15.6 seconds, still short of the next edge. With the
        // one appended below that makes 32161 entries.
        for (int k = 0; k < 40; ++k)
            ordered << std::nextafter(edge, -1.0) << edge << std::nextafter(edge, 1e9) << edge + k * 0.4;
    }
    std::sort(ordered.begin(), ordered.end());
    ordered.append(3600.0);
    QList<double> shuffled = ordered;
    std::uint32_t state = 7;
    // Shuffles from the back, swapping each place with one at or before it. The seed is fixed and
    // unsigned arithmetic wraps by definition, so the order is the same on every run and a failure
    // can be repeated.
    for (qsizetype i = shuffled.size() - 1; i > 0; --i) {
        state = state * 1664525u + 1013904223u;
        std::swap(shuffled[i], shuffled[static_cast<qsizetype>(state % static_cast<std::uint32_t>(i + 1))]);
    }
    QList<double> strange = ordered;
    // The stride of 997 is prime, so the missing numbers fall on changing places within a block of
    // any usual size. The values set below add times under the first bar and beyond the last.
    for (qsizetype i = 100; i < strange.size(); i += 997)
        strange[i] = std::numeric_limits<double>::quiet_NaN();
    strange[5000] = -1.0;
    strange[5001] = 1e12;
    strange[7000] = std::numeric_limits<double>::infinity();
    QList<double> backwards = ordered;
    // Only the stretch from 64 up to 4000 is turned round. The beginning and the end keep their
    // places, so the step back shows only inside the list.
    std::reverse(backwards.begin() + 64, backwards.begin() + 4000);
    // A single value just under the edge at 18, so all 10000 entries belong in bar 0 and no edge
    // is crossed.
    QList<double> level(10000, 17.999);

    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<bool>("ascending");
    QTest::newRow("in order") << ordered << true;
    QTest::newRow("shuffled") << shuffled << false;
    QTest::newRow("no numbers and times beyond the bars") << strange << false;
    QTest::newRow("a stretch going back") << backwards << false;
    QTest::newRow("all in one bar") << level << true;
}

void TestChartSeries::countsManyEntriesAsEachAlone()
{
    QFETCH(QList<double>, times);
    QFETCH(bool, ascending);
    QList<qint64> indexes;
    // Every seventh entry, from the first on, has index 1 and the rest have index 0. Selection 1
    // then counts the larger group and selection 2 the smaller one.
    for (qsizetype i = 0; i < times.size(); ++i)
        indexes << (i % 7 == 0 ? 1 : 0);
    BarDateLines labels(u"UTC"_s);
    // Must equal the hour divided by the 200 bars requested below, or the expected counts would
    // use different edges from the computed ones.
    const double width = 18.0;
    for (const qint64 selection : {qint64(0), qint64(1), qint64(2)}) {
        QList<qint64> expected(200, 0);
        qint64 count = 0;
        for (qsizetype i = 0; i < times.size(); ++i) {
            if (selection == 0 || indexes[i] == selection - 1) {
                // The reference is built with one binOf call per entry. The bulk count has to
                // match it in every bar, whichever way it gets there.
                ++expected[binOf(times[i], width, 200).value];
                ++count;
            }
        }
        // Times in order are also binned as such, by halving.
        for (const bool inOrder : {false, ascending}) {
            // A row that does not ascend passes false both times, since the promise of ordered
            // times would be untrue for it. The other rows go through both ways of counting and
            // must give the same bars.
            const Bars bars = computeBarsOf(times, indexes, selection, 200, ReferenceSeconds{kStart},
                                            ReferenceSeconds{kStart + kHour}, labels, inOrder);
            QCOMPARE(bars.logBarValue, expected);
            QCOMPARE(bars.logSSystCount, count);
        }
    }
}

void TestChartSeries::labelsEveryBar()
{
    // 60 minutes in 50 bars of 72 seconds; an entry 100 seconds in counts in bar 1.
    const EntrySeries series = seriesOf(array({entry(100, "a")}));
    // This object is passed to three calls with 50, 3 and again 50 bars, so dates it keeps from
    // one call must not appear in a call for other bars. In April, Berlin is two hours ahead of
    // UTC, hence 20:00 for a start at 18:00 UTC.
    BarDateLines berlin(u"Europe/Berlin"_s);
    const Bars bars = computeBarsOf(series.logTimes, {0}, 0, 50, ReferenceSeconds{kStart},
                                    ReferenceSeconds{kStart + kHour}, berlin);
    QCOMPARE(bars.logBarValue[1], 1);
    QCOMPARE(bars.logBarLabel[0], u"2021-04-07\n20:00:00.000\n0"_s);
    QCOMPARE(bars.logBarLabel[1], u"2021-04-07\n20:01:12.000\n1"_s);
    // Bar 49 starts 49 * 72 = 3528 seconds in, which is 58 minutes and 48 seconds. The last line
    // of a label is the bar's count.
    QCOMPARE(bars.logBarLabel[49], u"2021-04-07\n20:58:48.000\n0"_s);
    QCOMPARE(bars.logBarDate[0].value, kStart);
    QCOMPARE(bars.logBarDate[1].value, kStart + 72.0);
    for (const QString& label : bars.logBarLabel)
        QCOMPARE(label.count(u'\n'), 2);

    // The dates advance by adding the width once per bar: a third of a second stays exact
    // to the millisecond in the labels.
    const Bars thirds =
        computeBarsOf({}, {}, 0, 3, ReferenceSeconds{kStart}, ReferenceSeconds{kStart + 1.0}, berlin);
    // Two thirds of a second are 0.6666..., and the label cuts this to 666 milliseconds; rounding
    // would give 667.
    QCOMPARE(thirds.logBarLabel[2], u"2021-04-07\n20:00:00.666\n0"_s);
    QCOMPARE(thirds.logBarDate[2].value, kStart + 1.0 / 3.0 + 1.0 / 3.0);

    // Dates kept for the same bars take the counts of another choice.
    const Bars none = computeBarsOf(series.logTimes, {0}, 2, 50, ReferenceSeconds{kStart},
                                    ReferenceSeconds{kStart + kHour}, berlin);
    QCOMPARE(none.logBarLabel[1], u"2021-04-07\n20:01:12.000\n0"_s);

    // Dates in the system's zone follow a change of it (the test runs in Europe/Berlin).
    BarDateLines system;
    QCOMPARE(system.linesFor(ReferenceSeconds{kStart}, 72.0, 2).at(1), u"2021-04-07\n20:01:12.000"_s);
    qputenv("TZ", "Asia/Tokyo");
    const QString tokyo = system.linesFor(ReferenceSeconds{kStart}, 72.0, 2).at(1);
    // The zone is put back before the text is compared. A failing QCOMPARE leaves the function,
    // and with Tokyo still set the later tests that expect Berlin times would fail too.
    qputenv("TZ", "Europe/Berlin");
    // 18:01:12 UTC is 03:01:12 on the following day in Tokyo, so the day has to change along with
    // the hour. Start, width and count are the same as in the call before; only the zone differs.
    QCOMPARE(tokyo, u"2021-04-08\n03:01:12.000"_s);
    QCOMPARE(system.linesFor(ReferenceSeconds{kStart}, 72.0, 2).at(1), u"2021-04-07\n20:01:12.000"_s);
}

void TestChartSeries::stepsTheBarCount_data()
{
    QTest::addColumn<QList<qint64>>("more");  // from 50, one step each
    QTest::addColumn<QList<qint64>>("fewer"); // from 50, one step each
    QList<qint64> more;
    for (qint64 n = 60; n <= 200; n += 10)
        more << n;
    // At either limit the count stays put: 200 repeats here and 10 repeats in the other list.
    more << 200 << 200;
    QTest::newRow("from 50") << more << QList<qint64>{40, 30, 20, 10, 10, 10};
}

void TestChartSeries::stepsTheBarCount()
{
    QFETCH(QList<qint64>, more);
    QFETCH(QList<qint64>, fewer);
    qint64 count = kDefaultBinCount;
    for (const qint64 expected : more)
        QCOMPARE(count = moreBins(count), expected);
    count = kDefaultBinCount;
    for (const qint64 expected : fewer)
        QCOMPARE(count = fewerBins(count), expected);
    QCOMPARE(moreBins(190), 200);
    // A step that would pass the limit is not taken at all: 191 + 10 is over 200, so 191 stays and
    // is not raised to 200. Likewise 19 - 10 is under 10, so 19 stays.
    QCOMPARE(moreBins(191), 191);
    QCOMPARE(fewerBins(20), 10);
    QCOMPARE(fewerBins(19), 19);
}

void TestChartSeries::sharesOfALargeLogJoinInOrder()
{
    // Large enough to be read in several shares; every share meets a name of its own
    // first, and two names run through all of them.
    QList<QByteArray> entries;
    constexpr int kCount = 300000;
    for (int i = 0; i < kCount; ++i) {
        // The names part.0 to part.4 change every 60000 entries. With common, the empty name and
        // the kernel entries that makes eight names, and the remainders 3, 7 and 8 keep the
        // special entries from falling on each other.
        const QByteArray name = i % 1000 == 7   ? "common"
                                : i % 1000 == 8 ? ""
                                                : "part." + QByteArray::number(i / 60000);
        entries << entry(double(i % 3600), name, i % 5000 == 3 ? 0 : 100);
    }
    const EntrySeries series = seriesOf(array(entries));
    QCOMPARE(series.logTimes.size(), kCount);
    QCOMPARE(series.logSubsys.size(), kCount);
    QStringList firstSeen;
    for (qsizetype i = 0; i < kCount; ++i) {
        const QString& name = series.logSubsys.at(i);
        // The list holds no more than a handful of names, so searching it for each of the 300000
        // entries stays cheap. It records the order of first appearance, which the joined series
        // must reproduce as if it had been read in one go.
        if (!firstSeen.contains(name))
            firstSeen.append(name);
        if (i % 5000 == 3)
            QCOMPARE(name, u"*kernel*"_s);
        else if (i % 1000 == 8)
            QCOMPARE(name, u"[nil]"_s);
    }
    QCOMPARE(series.logSubsys.names(), firstSeen);
    QCOMPARE(series.logSSystTypes.size(), firstSeen.size());
    // The last entry is number 299999, and 299999 % 3600 is 1199. A share joined in the wrong
    // place would put another time here.
    QCOMPARE(series.logTimes.at(kCount - 1), double((kCount - 1) % 3600));
    const SubsystemIndex index = indexSubsystems(series);
    for (qsizetype i = 0; i < kCount; i += 997)
        QCOMPARE(index.popSSystTypes.at(index.logSSystIndexes[i]), series.logSubsys.at(i));
}

void TestChartSeries::tellsWhetherTimesAscend_data()
{
    // 200,000 entries are read in shares: a step back where two of them meet (at the middle
    // for two or four shares) must be seen as well as one inside a share.
    constexpr int kCount = 200000;
    // Makes entries 10 milliseconds apart, up to 1999.99 seconds, with the one at position `back`
    // replaced by `at`. Passing -1 matches no position and leaves the times in order.
    const auto entries = [](int back, const QByteArray& at) {
        QList<QByteArray> list;
        list.reserve(kCount);
        for (int i = 0; i < kCount; ++i)
            list << (i == back ? at : entry(i * 0.01, "a"));
        return array(list);
    };
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ascending");
    QTest::newRow("in order") << entries(-1, {}) << true;
    // The entry before position 100000 is at 999.99 seconds and this one is at 1, so the step back
    // lies between the two halves. Each half checked alone would look ordered.
    QTest::newRow("back where shares meet") << entries(kCount / 2, entry(1.0, "a")) << false;
    QTest::newRow("back inside a share") << entries(1234, entry(1.0, "a")) << false;
    // A time that cannot be read becomes 0, which after 1000 seconds is a step back. Equal times,
    // as in the next row, are none.
    QTest::newRow("an unreadable time") << entries(kCount / 2 + 1, R"({"timestamp":"soon"})") << false;
    QTest::newRow("the same time") << array({entry(5, "a"), entry(5, "b"), entry(5, "a")}) << true;
    QTest::newRow("one earlier") << array({entry(5, "a"), entry(4, "b")}) << false;
}

void TestChartSeries::tellsWhetherTimesAscend()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ascending);
    QCOMPARE(seriesOf(json).timesAscend, ascending);
}

void TestChartSeries::documentBuildsInTheBackground()
{
    CountingDocument document;
    // The period and the entries have to be set before the build starts, since the times are
    // measured from the start date.
    document.startDate = ReferenceSeconds{kStart};
    document.endDate = ReferenceSeconds{kStart + kHour};
    document.theJSONDictionaries =
        parsed(array({entry(100, "com.b"), entry(200, "com.a"), entry(300, "com.b")}));
    document.buildEntrySeries();
    QVERIFY(document.isBuildingEntrySeries());
    QCOMPARE(document.finished, 0); // nothing reaches the document before the main loop runs
    QVERIFY(document.logTimes.isEmpty());
    QVERIFY(waitUntilBuilt(document));
    QCOMPARE(document.finished, 1);
    QCOMPARE(document.logTimes, (QList<double>{100.0, 200.0, 300.0}));
    QCOMPARE(document.logSubsys.toList(), (QStringList{u"com.b"_s, u"com.a"_s, u"com.b"_s}));
    // The names are sorted, so com.b, first in the log, gets index 1 and com.a index 0. With 50
    // bars of 72 seconds the three entries fall in bars 1, 2 and 4.
    QCOMPARE(document.popSSystTypes, (QStringList{u"com.a"_s, u"com.b"_s}));
    QCOMPARE(document.logSSystIndexes, (QList<qint64>{1, 0, 1}));
    QCOMPARE(document.logBarValue.size(), 50);
    QCOMPARE(document.logBarValue[1], 1);
    QCOMPARE(document.logSSystCount, 3);
    // Labels in the system's zone (the test runs in Europe/Berlin).
    QCOMPARE(document.logBarLabel[1], u"2021-04-07\n20:01:12.000\n1"_s);
    // Selection 1 is the first sorted name, com.a. Its single entry at 200 seconds is in bar 2, as
    // 200 / 72 is 2.78. The bars are ready on return, without another wait.
    document.computeBars(1);
    QCOMPARE(document.logSSystCount, 1);
    QCOMPARE(document.logBarValue[2], 1);
}

void TestChartSeries::secondFetchReplacesTheSeries()
{
    CountingDocument document;
    document.startDate = ReferenceSeconds{kStart};
    document.endDate = ReferenceSeconds{kStart + kHour};
    document.theJSONDictionaries = parsed(array({entry(1, "first.only"), entry(2, "both")}));
    document.buildEntrySeries();
    QVERIFY(waitUntilBuilt(document));
    QCOMPARE(document.popSSystTypes, (QStringList{u"both"_s, u"first.only"_s}));
    // Set between the two builds to differ from the 50 bars at the start, so the size checked at
    // the end shows that the second build used it.
    document.theNoBins = 70;
    document.theJSONDictionaries = parsed(array({entry(3, "both"), entry(4, "second"), entry(5, "both")}));
    document.buildEntrySeries();
    QVERIFY(waitUntilBuilt(document));
    QCOMPARE(document.finished, 2);
    // The name found only in the first log must be gone, both from the sorted list and from the
    // set. Adding to the old values instead of replacing them would leave it there.
    QCOMPARE(document.popSSystTypes, (QStringList{u"both"_s, u"second"_s}));
    QCOMPARE(document.logSSystTypes, (QSet<QString>{u"both"_s, u"second"_s}));
    QCOMPARE(document.logTimes.size(), 3);
    QCOMPARE(document.logBarValue.size(), 70); // the bar count is kept across fetches
}

void TestChartSeries::staleBuildNeverArrives()
{
    QList<QByteArray> many;
    for (int i = 0; i < 3000; ++i)
        many << entry(i % 3600, "old." + QByteArray::number(i % 7));
    const auto older = parsed(array(many));
    const auto newer = parsed(array({entry(10, "new")}));
    // Small enough that the older build may run to its end: it must be dropped anyway,
    // whichever of the two finishes first.
    for (int round = 0; round < 20; ++round) {
        CountingDocument document;
        document.startDate = ReferenceSeconds{kStart};
        document.endDate = ReferenceSeconds{kStart + kHour};
        document.theJSONDictionaries = older;
        document.buildEntrySeries();
        document.theJSONDictionaries = newer;
        document.buildEntrySeries();
        QVERIFY(waitUntilBuilt(document));
        // The wait above may end while the older job is still running. Waiting for the queue and
        // then processing events gives a late result its chance to arrive, so the checks that
        // follow would notice it.
        document.processingQueue.waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(document.finished, 1);
        QCOMPARE(document.popSSystTypes, QStringList{u"new"_s});
        QCOMPARE(document.logTimes.size(), 1);
        QCOMPARE(document.logSSystIndexes.size(), 1);
    }
}

void TestChartSeries::emptyLogBuildsNothing()
{
    CountingDocument document;
    document.startDate = ReferenceSeconds{kStart};
    document.endDate = ReferenceSeconds{kStart + kHour};
    document.theJSONDictionaries = parsed(array({entry(1, "kept")}));
    document.buildEntrySeries();
    QVERIFY(waitUntilBuilt(document));
    document.theJSONDictionaries = parsed("[]");
    document.buildEntrySeries();
    // With no entries the call leaves no build pending, so there is nothing to wait for. The short
    // wait below lets a stray notification show itself; the count must stay at 1 and the earlier
    // names must remain.
    QVERIFY(!document.isBuildingEntrySeries());
    QTest::qWait(20);
    QCOMPARE(document.finished, 1);
    QCOMPARE(document.popSSystTypes, QStringList{u"kept"_s});
}

void TestChartSeries::closingWhileBuildingIsSafe()
{
    QList<QByteArray> many;
    for (int i = 0; i < 200000; ++i)
        many << entry(i % 3600, "s");
    const auto log = parsed(array(many));
    for (int round = 0; round < 5; ++round) {
        auto document = std::make_unique<CountingDocument>();
        document->theJSONDictionaries = log;
        document->buildEntrySeries();
        document.reset(); // stops the build; nothing is posted to the freed document
        QCoreApplication::processEvents();
    }
    // The test's own pointer is then the last one. Jobs may let go of the entries a little later
    // than the document does, so the check is repeated for a while instead of made once.
    QTRY_VERIFY(log.use_count() == 1); // no job keeps the entries once it noticed
}

void TestChartSeries::binsInThePeriodOfTheSeries()
{
    CountingDocument document;
    document.startDate = ReferenceSeconds{kStart};
    document.endDate = ReferenceSeconds{kStart + kHour};
    document.theJSONDictionaries = parsed(array({entry(100, "a")}));
    document.buildEntrySeries();
    QVERIFY(waitUntilBuilt(document));
    // The next Get Log sets a new period before its fetch; a rebinning meanwhile still
    // bins the times in the period they were measured in.
    document.startDate = ReferenceSeconds{kStart + 10 * kHour};
    document.endDate = ReferenceSeconds{kStart + 11 * kHour};
    // Both periods last an hour and give bars of 72 seconds, so the entry would be in bar 1 either
    // way. The date of bar 0 tells them apart: it must be kStart, not ten hours later.
    document.computeBars(0);
    QCOMPARE(document.logBarValue[1], 1);
    QCOMPARE(document.logBarDate[0].value, kStart);
    QCOMPARE(document.seriesStartDate().value, kStart);
}

// Supplies a main with a QCoreApplication, enough for the event loop the document tests need, and
// no display. The moc include is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestChartSeries)
#include "test_chart_series.moc"
