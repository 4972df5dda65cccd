/*
 * Checks the pure functions that turn the controls of a log query into command arguments; no
 * command is run. A LogQuery is filled in and passed to buildShowCommand() with a date formatter
 * fixed to UTC, so the expected texts do not depend on the machine's zone. The smaller rules
 * feeding it are tested one by one: period bounds, the reading of typed periods, the choice of
 * predicate and source, and pasted base dates. collectArguments() is covered at the end. Nearly
 * every test is a data table with a short body that compares one row.
 */
#include <retrieval/log_query.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// 2021-04-07 18:22:06 UTC.
constexpr double kBase = 639512526.0;

QStringList timeArguments(const QString& start, const QString& end)
{
    return {u"--start"_s, start, u"--end"_s, end};
}

} // namespace

// The argument lists of Get Log and the rules behind its controls.
class LogQueryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showArguments_data();
    void showArguments();
    void standInSource_data();
    void standInSource();
    void periodBounds_data();
    void periodBounds();
    void queryDatesFollowTheZone();
    void predicateChoice_data();
    void predicateChoice();
    void periodText_data();
    void periodText();
    void chosenSource_data();
    void chosenSource();
    void pastedDate_data();
    void pastedDate();
    void collectLast_data();
    void collectLast();
};

// The rows also fix the order of the arguments: source, predicate, style, the optional flags, then
// start and end. Units are indexes: 0 seconds, 1 minutes, 2 hours, 3 days.
void LogQueryTest::showArguments_data()
{
    QTest::addColumn<qint64>("period");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("predicate");
    QTest::addColumn<QString>("sourcePath");
    QTest::addColumn<bool>("info");
    QTest::addColumn<bool>("signposts");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<QStringList>("expected");

    const QString end = u"2021-04-07 18:22:06"_s;
    const QStringList head{u"show"_s};
    const QStringList json{u"--style"_s, u"json"_s};

    // A negative period ends at the base date: 20 minutes before 18:22:06 is 18:02:06, which
    // becomes the start.
    QTest::newRow("minutes before, info and signposts")
        << qint64(-20) << 1 << QString() << QString() << true << true << false << 14
        << head + json + QStringList{u"--info"_s, u"--signpost"_s}
               + timeArguments(u"2021-04-07 18:02:06"_s, end);
    // A positive period starts at the base date instead, so the two dates change roles and the
    // start is never after the end.
    QTest::newRow("seconds after the base")
        << qint64(30) << 0 << QString() << QString() << false << false << false << 17
        << head + json + timeArguments(end, u"2021-04-07 18:22:36"_s);
    QTest::newRow("hours before with debug")
        << qint64(-2) << 2 << QString() << QString() << false << false << true << 17
        << head + json + QStringList{u"--debug"_s} + timeArguments(u"2021-04-07 16:22:06"_s, end);
    // Crosses the end of several years: 730 days lead to 2023-04-07 and the other 270 to
    // 2024-01-02.
    QTest::newRow("a thousand days after")
        << qint64(1000) << 3 << QString() << QString() << false << false << false << 17
        << head + json + timeArguments(end, u"2024-01-02 18:22:06"_s);
    // Unit 3 would mean days, but zero ignores it and takes 60 seconds, from 18:21:06.
    QTest::newRow("period zero is the minute before, whatever the unit")
        << qint64(0) << 3 << QString() << QString() << false << false << false << 17
        << head + json + timeArguments(u"2021-04-07 18:21:06"_s, end);
    // Blanks, quotes and the dollar sign stay as typed within one list element. No quoting is
    // added, because the list is not a shell line.
    QTest::newRow("predicate passed as one argument")
        << qint64(-20) << 0 << u"eventMessage CONTAINS[c] \"a b; $x\""_s << QString() << false << false
        << false << 17
        << head + QStringList{u"--predicate"_s, u"eventMessage CONTAINS[c] \"a b; $x\""_s} + json
               + timeArguments(u"2021-04-07 18:21:46"_s, end);
    // The chosen path's ending picks the option: .logarchive gives --archive here, and the
    // .tracev3 file in the next row gives --file.
    QTest::newRow("logarchive source first")
        << qint64(-20) << 0 << u"processID = 0"_s << u"/x/system_logs.logarchive"_s << true << false << false
        << 17
        << head
               + QStringList{u"--archive"_s, u"/x/system_logs.logarchive"_s, u"--predicate"_s,
                             u"processID = 0"_s}
               + json + QStringList{u"--info"_s} + timeArguments(u"2021-04-07 18:21:46"_s, end);
    QTest::newRow("tracev3 file source")
        << qint64(-20) << 0 << QString() << u"/x/0000000000000001.tracev3"_s << false << false << false << 17
        << head + QStringList{u"--file"_s, u"/x/0000000000000001.tracev3"_s} + json
               + timeArguments(u"2021-04-07 18:21:46"_s, end);
    // Signposts are asked for, but version 12 drops the flag without any error, while --info and
    // --debug stay. The next row has the lowest version that keeps it.
    QTest::newRow("no signposts below 13")
        << qint64(-20) << 0 << QString() << QString() << true << true << true << 12
        << head + json + QStringList{u"--info"_s, u"--debug"_s}
               + timeArguments(u"2021-04-07 18:21:46"_s, end);
    QTest::newRow("signposts from 13 on")
        << qint64(-20) << 0 << QString() << QString() << false << true << false << 13
        << head + json + QStringList{u"--signpost"_s} + timeArguments(u"2021-04-07 18:21:46"_s, end);
}

void LogQueryTest::showArguments()
{
    QFETCH(qint64, period);
    QFETCH(int, unit);
    QFETCH(QString, predicate);
    QFETCH(QString, sourcePath);
    QFETCH(bool, info);
    QFETCH(bool, signposts);
    QFETCH(bool, debug);
    QFETCH(int, osVersion);
    QFETCH(QStringList, expected);

    LogQuery query;
    query.timePeriod = period;
    // The tables use plain indexes, so a change in the order of the units would shift the expected
    // dates.
    query.timeUnitIndex = unit;
    query.baseDate = ReferenceSeconds{kBase};
    query.predicate = predicate;
    query.fetched.fetchInfo = info;
    query.fetched.fetchSignposts = signposts;
    query.fetched.fetchDebug = debug;
    query.osVersion = osVersion;
    // Rows without a path leave the source as LogQuery sets it up, and they expect neither
    // --archive nor --file.
    if (!sourcePath.isEmpty())
        query.source = sourceForChosenPath(sourcePath);
    QCOMPARE(buildShowCommand(query, queryDateFormatter(u"UTC"_s)).arguments, expected);
}

void LogQueryTest::standInSource_data()
{
    QTest::addColumn<QString>("standInSource");
    QTest::addColumn<QString>("sourcePath");
    QTest::addColumn<QStringList>("head"); // the arguments before --style
    QTest::addColumn<QString>("description");
    QTest::newRow("the journal") << u"journal"_s << QString()
                                 << QStringList{u"show"_s, u"--source"_s, u"journal"_s}
                                 << u"Source: systemd journal"_s;
    QTest::newRow("the store") << u"store"_s << QString() << QStringList{u"show"_s, u"--source"_s, u"store"_s}
                               << u"Source: the stand-in\u2019s store"_s;
    QTest::newRow("a real log command") << QString() << QString() << QStringList{u"show"_s} << QString();
    QTest::newRow("a logarchive names its own source")
        << u"journal"_s << u"/x/a.logarchive"_s
        << QStringList{u"show"_s, u"--archive"_s, u"/x/a.logarchive"_s} << u"Source: systemd journal"_s;
}

void LogQueryTest::standInSource()
{
    QFETCH(QString, standInSource);
    QFETCH(QString, sourcePath);
    QFETCH(QStringList, head);
    QFETCH(QString, description);
    LogQuery query;
    query.baseDate = ReferenceSeconds{kBase};
    query.standInSource = standInSource;
    if (!sourcePath.isEmpty())
        query.source = sourceForChosenPath(sourcePath);
    const QStringList arguments = buildShowCommand(query, queryDateFormatter(u"UTC"_s)).arguments;
    // Only the part before --style is compared, so the dates don't matter here. Were --style
    // missing, indexOf() would give -1, mid() the whole list, and the comparison would fail.
    QCOMPARE(arguments.mid(0, arguments.indexOf(u"--style"_s)), head);
    QCOMPARE(liveSourceDescription(standInSource), description);
}

void LogQueryTest::periodBounds_data()
{
    QTest::addColumn<qint64>("period");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");

    // The base date has a fraction, which the bounds keep.
    const double base = kBase - 0.5;
    QTest::newRow("negative seconds") << qint64(-20) << 0 << base - 20.0 << base;
    // Two days are 2 × 86400 = 172800 seconds after the base, which is the start here.
    QTest::newRow("positive days") << qint64(2) << 3 << base << base + 172800.0;
    // Zero hours gives 60 seconds, not 3600: the fallback is the same minute for this unit as for
    // days.
    QTest::newRow("zero hours") << qint64(0) << 2 << base - 60.0 << base;
    QTest::newRow("negative hours") << qint64(-3) << 2 << base - 10800.0 << base;
}

void LogQueryTest::periodBounds()
{
    QFETCH(qint64, period);
    QFETCH(int, unit);
    QFETCH(double, start);
    QFETCH(double, end);
    // The same half second is taken off as in the table, so both sides hold the fraction and
    // rounding within queryPeriod() would show.
    const QueryPeriod bounds = queryPeriod(period, unit, ReferenceSeconds{kBase - 0.5});
    QCOMPARE(bounds.start.value, start);
    QCOMPARE(bounds.end.value, end);
}

void LogQueryTest::queryDatesFollowTheZone()
{
    // Fractions of a second are dropped, never rounded up.
    const platform::DateFormatter tokyo = queryDateFormatter(u"Asia/Tokyo"_s);
    QVERIFY(tokyo.isValid());
    // 18:22:06.999 UTC is 03:22:06 on the next day in Tokyo, nine hours ahead. Rounding would give
    // second 07.
    QCOMPARE(tokyo.format(kBase + 0.999), u"2021-04-08 03:22:06"_s);
    // A quarter of a second before the start of 2001 belongs to the last second of 2000. Cutting
    // the fraction towards zero would give 2001-01-01 00:00:00, so times before the reference date
    // must be rounded down.
    QCOMPARE(queryDateFormatter(u"UTC"_s).format(-0.25), u"2000-12-31 23:59:59"_s);
}

void LogQueryTest::predicateChoice_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // -1 means that no list entry is selected, and then the typed text counts, unchanged.
    QTest::newRow("typed text as it is") << -1 << u"subsystem == \"x\""_s << u"subsystem == \"x\""_s;
    // "none" has a special meaning only as the value of a list entry; typed by hand it is passed
    // on like other text.
    QTest::newRow("typed none is passed") << -1 << u"none"_s << u"none"_s;
    QTest::newRow("first entry is empty") << 0 << u"none"_s << QString();
    // With an entry selected its value wins, and the typed text, here the entry's title, is
    // ignored.
    QTest::newRow("entry value") << 1 << u"kernel"_s << u"processID = 0"_s;
    QTest::newRow("entry valued none counts as empty") << 2 << u"odd"_s << QString();
    // The list has three entries, 0 to 2. Index 3 gives an empty predicate rather than an access
    // past the end or the typed text.
    QTest::newRow("index beyond the items") << 3 << u"odd"_s << QString();
}

void LogQueryTest::predicateChoice()
{
    QFETCH(int, selected);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const NamedSpecList list{
        {u"none"_s, QString()}, {u"kernel"_s, u"processID = 0"_s}, {u"odd"_s, u"none"_s}};
    // The number of items is passed apart from the list, so the two have to agree when the control
    // is filled.
    QCOMPARE(chosenPredicate(selected, list.size(), typed, list), expected);
}

void LogQueryTest::periodText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("rewrite");

    QTest::newRow("plain negative") << u"-20"_s << qint64(-20) << false;
    QTest::newRow("plain positive with sign") << u"+7"_s << qint64(7) << false;
    QTest::newRow("surrounding blanks") << u" 15 "_s << qint64(15) << false;
    // The fraction is cut towards zero: -12.9 gives -12, where rounding down would give -13.
    QTest::newRow("fraction keeps the integer part") << u"-12.9"_s << qint64(-12) << false;
    // 1000 itself is inside the range, so the field is left alone. From here on, a number outside
    // it is clamped to the nearer limit and the field is rewritten.
    QTest::newRow("limit itself") << u"1000"_s << qint64(1000) << false;
    QTest::newRow("below the range") << u"-5000"_s << qint64(-1000) << true;
    // Twenty digits do not fit a 64-bit integer, yet the text must count as too large and give
    // 1000, not as unreadable.
    QTest::newRow("above the range") << u"99999999999999999999"_s << qint64(1000) << true;
    // Text that is no number gives -10 and does not ask for a rewrite, so the user's typing stays
    // in the field.
    QTest::newRow("letters") << u"abc"_s << qint64(-10) << false;
    QTest::newRow("empty") << QString() << qint64(-10) << false;
    QTest::newRow("trailing letters") << u"12abc"_s << qint64(-10) << false;
    // Common number parsers accept nan, inf, exponents and hexadecimal; here only a sign, digits
    // and a fraction count. "1e3" would even be within range as 1000, but gives -10.
    QTest::newRow("not a number") << u"nan"_s << qint64(-10) << false;
    QTest::newRow("infinity") << u"-inf"_s << qint64(-10) << false;
    QTest::newRow("exponent") << u"1e3"_s << qint64(-10) << false;
    QTest::newRow("hexadecimal") << u"0x10"_s << qint64(-10) << false;
    QTest::newRow("two signs") << u"+-3"_s << qint64(-10) << false;
}

void LogQueryTest::periodText()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(bool, rewrite);
    const PeriodReading reading = readPeriodText(text);
    QCOMPARE(reading.value, value);
    QCOMPARE(reading.rewriteField, rewrite);
}

void LogQueryTest::chosenSource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("logarchive");
    QTest::addColumn<QString>("title");

    const QString book = fileSourceMark();
    QTest::newRow("logarchive") << u"/x/system_logs.logarchive"_s << true
                                << book + u" system_logs.logarchive"_s;
    // A folder may be chosen with a slash at its end. The title leaves the slash out, while the
    // stored path keeps it, as the test compares it unchanged.
    QTest::newRow("logarchive chosen as a folder")
        << u"/x/a b.logarchive/"_s << true << book + u" a b.logarchive"_s;
    QTest::newRow("tracev3 file") << u"/x/0000000000000001.tracev3"_s << false
                                  << book + u" 0000000000000001.tracev3"_s;
    // The ending is compared with regard to case, so .LOGARCHIVE is treated as a single file and
    // not as an archive.
    QTest::newRow("extension differs in case") << u"/x/y.LOGARCHIVE"_s << false << book + u" y.LOGARCHIVE"_s;
}

void LogQueryTest::chosenSource()
{
    QFETCH(QString, path);
    QFETCH(bool, logarchive);
    QFETCH(QString, title);
    const LogSource source = sourceForChosenPath(path);
    QCOMPARE(source.theSourcePath, path);
    QCOMPARE(source.theSourceLogarchive, logarchive);
    // The two flags exclude each other: a chosen path is either an archive or a file, and in
    // neither case the live store.
    QCOMPARE(source.theSourceFile, !logarchive);
    QVERIFY(!source.isLiveStore());
    QCOMPARE(sourceWindowTitle(path), title);
    // This character lies beyond U+FFFF and takes two QChars, so it is built from its code point
    // and not from one QChar.
    QCOMPARE(fileSourceMark(), QString::fromUcs4(U"\U0001F4D5"));
}

void LogQueryTest::pastedDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isDate");
    QTest::addColumn<double>("seconds");

    QTest::newRow("half a second") << u"639500000.5"_s << true << 639500000.5;
    QTest::newRow("whole seconds") << u"631152000.0"_s << true << 631152000.0;
    // Seconds count from the start of 2001, so earlier dates are negative and must be accepted.
    QTest::newRow("before 2001") << u"-86400.25"_s << true << -86400.25;
    QTest::newRow("integer text") << u"639500000"_s << true << 639500000.0;
    // Stricter than the period field, which takes " 15 " as 15: here one blank is enough to make
    // the text no date.
    QTest::newRow("leading space") << u" 639500000"_s << false << 0.0;
    QTest::newRow("trailing letters") << u"12abc"_s << false << 0.0;
    QTest::newRow("nan") << u"nan"_s << false << 0.0;
    QTest::newRow("inf") << u"inf"_s << false << 0.0;
    // C's strtod() would read this as 8, so the row guards against handing the text to such a
    // parser unchecked.
    QTest::newRow("hexadecimal float") << u"0x1p3"_s << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
}

void LogQueryTest::pastedDate()
{
    QFETCH(QString, text);
    QFETCH(bool, isDate);
    QFETCH(double, seconds);
    const std::optional<ReferenceSeconds> date = pastedBaseDate(text);
    QCOMPARE(date.has_value(), isDate);
    // Guarded because reading the value of an empty optional is undefined; in the other rows the
    // 0.0 is a mere filler.
    if (isDate)
        QCOMPARE(date->value, seconds);
    // Having no text at all is a case apart from empty text, and it gives no date either.
    QVERIFY(!pastedBaseDate(std::nullopt));
}

void LogQueryTest::collectLast_data()
{
    QTest::addColumn<qint64>("period");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("last");

    QTest::newRow("negative minutes") << qint64(-20) << u"min"_s << u"20m"_s;
    QTest::newRow("positive minutes") << qint64(20) << u"min"_s << u"20m"_s;
    // Zero becomes one unit of the chosen size, 1h, whereas the show query falls back to a minute
    // for every unit.
    QTest::newRow("zero hours") << qint64(0) << u"hour"_s << u"1h"_s;
    QTest::newRow("days") << qint64(-3) << u"day"_s << u"3d"_s;
    // Without a unit title the number is taken as seconds.
    QTest::newRow("no unit title") << qint64(5) << QString() << u"5s"_s;
    // The magnitude of this value is one more than a qint64 can hold, so plain negation would
    // overflow. The result is the largest qint64 instead, one second short.
    QTest::newRow("most negative period")
        << std::numeric_limits<qint64>::min() << u"sec"_s << u"9223372036854775807s"_s;
}

void LogQueryTest::collectLast()
{
    QFETCH(qint64, period);
    QFETCH(QString, unit);
    QFETCH(QString, last);
    const QString path = u"/tmp/it's a \"test\" $HOME; rm -rf x.logarchive"_s;
    // The path must come back as one untouched element, with its quotes, blanks and dollar sign.
    // Quoting is the task of whoever builds a shell line from the list.
    QCOMPARE(collectArguments(path, period, unit),
             (QStringList{u"collect"_s, u"--output"_s, path, u"--last"_s, last}));
}

QTEST_GUILESS_MAIN(LogQueryTest)
#include "test_log_query.moc"
