/*
 * Tests conversion between dates and text, with a date held as a double of seconds since
 * 2001-01-01 00:00 UTC. A slot with a _data partner runs once per row of the table that partner
 * fills. DateFormatter tests build a formatter from a pattern and a zone, while PasteboardDateText
 * tests handle the bare number as decimal text. Two slots change process-wide state, the TZ
 * variable and the twelve-hour switch, and put it back before their first check, because a failed
 * check returns at once.
 */
#include "platform/dates.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace lumora::platform;
using namespace Qt::StringLiterals;

namespace {
const QString kPlain = u"yyyy-MM-dd HH:mm:ss"_s;
// Five Z letters write the offset with a colon, as in +05:30, and a zero offset as a bare Z; the
// three in kLogTimestamp give +0100.
const QString kIsoOffset = u"yyyy-MM-dd HH:mm:ss.SSSSSSZZZZZ"_s;
const QString kLogTimestamp = u"yyyy-MM-dd HH:mm:ss.SSSSSSZZZ"_s;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
} // namespace

class TestDates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formats_data();
    void formats();
    void parses_data();
    void parses();
    void refusesBadPatternsAndZones_data();
    void refusesBadPatternsAndZones();
    void followsTheSystemZoneOfEachNewFormatter();
    void sharesAFormatterBetweenThreads();
    void convertsBetweenReferenceAndQDateTime();
    void aForcedTwelveHourClockShowsItsMarker_data();
    void aForcedTwelveHourClockShowsItsMarker();
    void writesPasteboardText_data();
    void writesPasteboardText();
    void pasteboardTextReadsBackExactly_data();
    void pasteboardTextReadsBackExactly();
    void readsPasteboardText_data();
    void readsPasteboardText();
};

void TestDates::formats_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("reference date, UTC") << kPlain << u"UTC"_s << 0.0 << u"2001-01-01 00:00:00"_s;
    // 631152000 is 7305 days of 86400 seconds, the 20 years from 2001 to 2021 with five leap days,
    // so it is midnight UTC on 2021-01-01 and 01:00 in Berlin.
    QTest::newRow("2021, Berlin winter")
        << kPlain << u"Europe/Berlin"_s << 631152000.0 << u"2021-01-01 01:00:00"_s;
    QTest::newRow("before 2001") << kPlain << u"UTC"_s << -1.0 << u"2000-12-31 23:59:59"_s;
    // 639512526 is 96 days and 66126 seconds into 2021: 7 April, then 18 hours, 22 minutes and 6
    // seconds. Later tests reuse this moment.
    QTest::newRow("24-hour afternoon") << kPlain << u"UTC"_s << 639512526.0 << u"2021-04-07 18:22:06"_s;
    QTest::newRow("log timestamp, Berlin")
        << kLogTimestamp << u"Europe/Berlin"_s << 631152000.5 << u"2021-01-01 01:00:00.500000+0100"_s;
    QTest::newRow("log timestamp, New York")
        << kLogTimestamp << u"America/New_York"_s << 631152000.25 << u"2020-12-31 19:00:00.250000-0500"_s;
    QTest::newRow("ISO offset, UTC is Z")
        << kIsoOffset << u"UTC"_s << 631152000.5 << u"2021-01-01 00:00:00.500000Z"_s;
    QTest::newRow("ISO offset, Kolkata")
        << kIsoOffset << u"Asia/Kolkata"_s << 631152000.0 << u"2021-01-01 05:30:00.000000+05:30"_s;
    // NaN and infinity name no date, so the text is empty even though the formatter itself is
    // valid.
    QTest::newRow("not a number") << kPlain << u"UTC"_s << kNaN << QString();
    QTest::newRow("infinite") << kPlain << u"UTC"_s << kInfinity << QString();
}

void TestDates::formats()
{
    QFETCH(QString, pattern);
    QFETCH(QString, zone);
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    const DateFormatter formatter(pattern, zone);
    QVERIFY(formatter.isValid());
    QCOMPARE(formatter.format(seconds), expected);
}

void TestDates::parses_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("seconds");
    QTest::newRow("plain, UTC") << kPlain << u"UTC"_s << u"2021-04-07 18:22:06"_s << true << 639512526.0;
    QTest::newRow("plain, Berlin summer")
        << kPlain << u"Europe/Berlin"_s << u"2021-04-07 20:22:06"_s << true << 639512526.0;
    // The offset in the text wins over the formatter's zone: 18:22:06 at +0100 is 17:22:06 UTC,
    // 3600 seconds before 639512526, plus the .123.
    QTest::newRow("log timestamp") << kLogTimestamp << u"UTC"_s << u"2021-04-07 18:22:06.123000+0100"_s
                                   << true << 639508926.123;
    QTest::newRow("log timestamp, microseconds kept to the millisecond")
        << kLogTimestamp << u"UTC"_s << u"2021-04-07 18:22:06.123456+0100"_s << true << 639508926.123;
    QTest::newRow("ISO offset") << kIsoOffset << u"UTC"_s << u"2021-04-07 18:22:06.000000Z"_s << true
                                << 639512526.0;
    // Whitespace must match the pattern exactly: it is not trimmed, and neither a doubled space
    // nor a tab stands for one space.
    QTest::newRow("trailing space") << kPlain << u"UTC"_s << u"2021-04-07 18:22:06 "_s << false << 0.0;
    QTest::newRow("leading space") << kPlain << u"UTC"_s << u" 2021-04-07 18:22:06"_s << false << 0.0;
    QTest::newRow("double space") << kPlain << u"UTC"_s << u"2021-04-07  18:22:06"_s << false << 0.0;
    QTest::newRow("tab for space") << kPlain << u"UTC"_s << u"2021-04-07\t18:22:06"_s << false << 0.0;
    QTest::newRow("trailing text") << kPlain << u"UTC"_s << u"2021-04-07 18:22:06 PM"_s << false << 0.0;
    QTest::newRow("seconds missing") << kPlain << u"UTC"_s << u"2021-04-07 18:22"_s << false << 0.0;
    QTest::newRow("month 13") << kPlain << u"UTC"_s << u"2021-13-07 18:22:06"_s << false << 0.0;
    // Day and month are each in range, but the date does not exist; it must not roll over to 2
    // March.
    QTest::newRow("30 February") << kPlain << u"UTC"_s << u"2021-02-30 18:22:06"_s << false << 0.0;
    QTest::newRow("hour 25") << kPlain << u"UTC"_s << u"2021-04-07 25:22:06"_s << false << 0.0;
    QTest::newRow("T separator") << kPlain << u"UTC"_s << u"2021-04-07T18:22:06"_s << false << 0.0;
    QTest::newRow("empty") << kPlain << u"UTC"_s << QString() << false << 0.0;
    QTest::newRow("words") << kPlain << u"UTC"_s << u"yesterday at noon"_s << false << 0.0;
    // A pattern with an offset requires one in the text; the formatter's zone does not fill the
    // gap.
    QTest::newRow("offset missing") << kLogTimestamp << u"UTC"_s << u"2021-04-07 18:22:06.123456"_s << false
                                    << 0.0;
}

void TestDates::parses()
{
    QFETCH(QString, pattern);
    QFETCH(QString, zone);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, seconds);
    const DateFormatter formatter(pattern, zone);
    QVERIFY(formatter.isValid());
    const std::optional<double> parsed = formatter.parse(text);
    QCOMPARE(parsed.has_value(), accepted);
    if (accepted)
        QCOMPARE(*parsed, seconds);
}

void TestDates::refusesBadPatternsAndZones_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("zone");
    QTest::newRow("unknown zone") << kPlain << u"Nowhere/Atlantis"_s;
    QTest::newRow("empty pattern") << QString() << u"UTC"_s;
}

// A bad zone or pattern is reported through isValid. The other calls can still be made: format
// gives an empty text and parse gives nothing, even for input that a good formatter accepts.
void TestDates::refusesBadPatternsAndZones()
{
    QFETCH(QString, pattern);
    QFETCH(QString, zone);
    const DateFormatter formatter(pattern, zone);
    QVERIFY(!formatter.isValid());
    QCOMPARE(formatter.format(0.0), QString());
    QVERIFY(!formatter.parse(u"2021-04-07 18:22:06").has_value());
}

// A DateFormatter built without a zone takes the system zone at construction and keeps it. The two
// are built under different TZ values but used after TZ is restored, so looking the zone up on
// each call would fail here.
void TestDates::followsTheSystemZoneOfEachNewFormatter()
{
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    const DateFormatter tokyo(kPlain);
    qputenv("TZ", "America/New_York");
    const DateFormatter newYork(kPlain);
    // qgetenv gives a null array for an unset variable. That has to be unset again, not written
    // back as empty, which the C library reads as UTC.
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    QCOMPARE(tokyo.timeZoneId(), u"Asia/Tokyo"_s);
    QCOMPARE(tokyo.format(0.0), u"2001-01-01 09:00:00"_s);
    QCOMPARE(newYork.format(0.0), u"2000-12-31 19:00:00"_s);
}

// Compares formatting and parsing on four threads at once with texts made beforehand on one
// thread, so that interference through the shared formatter can show up as a mismatch.
void TestDates::sharesAFormatterBetweenThreads()
{
    const DateFormatter shared(kLogTimestamp, u"Europe/Berlin"_s);
    constexpr int kThreads = 4;
    constexpr int kDates = 2000;
    // Threads start 15778800 seconds, half a year, apart, so Berlin's winter and summer offsets
    // are in use at the same time. Steps of 3607.25 seconds give fractions of .0, .25, .5 and .75,
    // which a double holds exactly and milliseconds can express, so the round trip can be compared
    // with !=.
    const auto dateOf = [](int thread, int i) { return 600000000.0 + thread * 15778800.0 + i * 3607.25; };
    std::vector<QStringList> expected(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kDates; ++i)
            expected[t].append(shared.format(dateOf(t, i)));
    }
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDates; ++i) {
                const QString text = shared.format(dateOf(t, i));
                // Each thread counts in its own slot, so no lock is needed. A QCOMPARE here would
                // return from the lambda only, which is why the counts are compared after the
                // join.
                if (text != expected[t].at(i) || shared.parse(text) != std::optional<double>(dateOf(t, i)))
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(mismatches, std::vector<int>(kThreads, 0));
}

void TestDates::convertsBetweenReferenceAndQDateTime()
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    QCOMPARE(dateTimeFromReference(0.0), reference);
    QCOMPARE(dateTimeFromReference(631152000.5),
             QDateTime(QDate(2021, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()));
    QCOMPARE(referenceFromDateTime(reference.addSecs(-60)), std::optional<double>(-60.0));
    // 978307200 is the Unix time of 2001-01-01 00:00 UTC, 11323 days of 86400 seconds.
    QCOMPARE(unixSecondsFromReference(0.0), 978307200.0);
    QCOMPARE(referenceSecondsFromUnix(978307201.5), 1.5);
    QVERIFY(!dateTimeFromReference(kNaN).isValid());
    // 1e300 is finite but far past what QDateTime's 64-bit milliseconds can hold, so the result
    // must be an invalid date, not an overflowed one.
    QVERIFY(!dateTimeFromReference(1e300).isValid());
    QVERIFY(!referenceFromDateTime(QDateTime()).has_value());
    const double now = currentReferenceSeconds();
    QVERIFY(now > 600000000.0);
}

void TestDates::aForcedTwelveHourClockShowsItsMarker_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("24-hour pattern") << kPlain << u"2021-04-07 06:22:06 PM"_s;
    // The quoted H is literal text; the HH outside the quotes becomes the 12-hour 06, and the
    // marker is added at the end.
    QTest::newRow("quoted H untouched") << u"'H:' HH"_s << u"H: 06 PM"_s;
    QTest::newRow("marker already there") << u"HH a"_s << u"06 PM"_s;
    QTest::newRow("no hours") << u"yyyy-MM-dd"_s << u"2021-04-07"_s;
}

void TestDates::aForcedTwelveHourClockShowsItsMarker()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    // The switch takes effect when a formatter is built: forced keeps the 12-hour clock after the
    // switch is off again. No check stands between the two calls, so a failure cannot leave the
    // switch on for other tests.
    setTwelveHourClockForTesting(true);
    const DateFormatter forced(pattern, u"UTC"_s);
    setTwelveHourClockForTesting(false);
    const DateFormatter normal(kPlain, u"UTC"_s);
    QCOMPARE(forced.format(639512526.0), expected);
    QCOMPARE(forced.pattern(), pattern);
    QCOMPARE(normal.format(639512526.0), u"2021-04-07 18:22:06"_s);
}

void TestDates::writesPasteboardText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("2021") << 631152000.0 << u"631152000.0"_s;
    QTest::newRow("half a second later") << 631152000.5 << u"631152000.5"_s;
    QTest::newRow("the reference date") << 0.0 << u"0.0"_s;
    QTest::newRow("1970, negative") << -978307200.0 << u"-978307200.0"_s;
    // The text has the shortest digits that read back to the same double, not 0.10000000000000001.
    QTest::newRow("shortest, not 17 digits") << 0.1 << u"0.1"_s;
    QTest::newRow("microseconds") << 639512526.123456 << u"639512526.123456"_s;
    QTest::newRow("huge stays decimal") << 1e22 << u"10000000000000000000000.0"_s;
    QTest::newRow("not a number") << kNaN << QString();
    QTest::newRow("infinite") << -kInfinity << QString();
}

void TestDates::writesPasteboardText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(PasteboardDateText::write(seconds), text);
}

void TestDates::pasteboardTextReadsBackExactly_data()
{
    QTest::addColumn<double>("seconds");
    QTest::newRow("a third") << 1.0 / 3.0;
    QTest::newRow("a date with noise") << 639512526.1234567;
    QTest::newRow("before 2001") << -123456789.987654321;
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min();
    QTest::newRow("largest") << std::numeric_limits<double>::max();
    QTest::newRow("negative zero") << -0.0;
}

void TestDates::pasteboardTextReadsBackExactly()
{
    QFETCH(double, seconds);
    const QString text = PasteboardDateText::write(seconds);
    QVERIFY(text.contains(u'.'));
    const std::optional<double> read = PasteboardDateText::read(text);
    QVERIFY(read.has_value());
    // -0.0 == 0.0 holds, so the sign of a negative zero has to be checked separately.
    QCOMPARE(std::signbit(*read), std::signbit(seconds));
    // QCOMPARE on doubles allows a small relative difference; == demands the same value.
    QVERIFY(*read == seconds);
}

void TestDates::readsPasteboardText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("seconds");
    QTest::newRow("written form") << u"631152000.5"_s << true << 631152000.5;
    QTest::newRow("no fraction") << u"639500000"_s << true << 639500000.0;
    QTest::newRow("negative") << u"-1.5"_s << true << -1.5;
    QTest::newRow("exponent") << u"6.395e8"_s << true << 639500000.0;
    QTest::newRow("plus sign") << u"+2.5"_s << true << 2.5;
    QTest::newRow("leading point") << u".5"_s << true << 0.5;
    QTest::newRow("leading space") << u" 639500000"_s << false << 0.0;
    QTest::newRow("trailing space") << u"639500000 "_s << false << 0.0;
    QTest::newRow("trailing line feed") << u"639500000\n"_s << false << 0.0;
    QTest::newRow("trailing letters") << u"12abc"_s << false << 0.0;
    // strtod would accept nan, inf and hexadecimal, where 0x1p3 is 8; this reader refuses them.
    QTest::newRow("nan") << u"nan"_s << false << 0.0;
    QTest::newRow("inf") << u"inf"_s << false << 0.0;
    QTest::newRow("infinity") << u"-infinity"_s << false << 0.0;
    QTest::newRow("hexadecimal") << u"0x1p3"_s << false << 0.0;
    // Too large for a double: refused, not turned into infinity.
    QTest::newRow("out of range") << u"1e999"_s << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("comma decimal") << u"1,5"_s << false << 0.0;
    QTest::newRow("two signs") << u"+-1"_s << false << 0.0;
    QTest::newRow("two points") << u"1..2"_s << false << 0.0;
    QTest::newRow("lone sign") << u"-"_s << false << 0.0;
    QTest::newRow("full-width digits") << u"\uff11\uff12"_s << false << 0.0;
}

void TestDates::readsPasteboardText()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, seconds);
    const std::optional<double> read = PasteboardDateText::read(text);
    QCOMPARE(read.has_value(), accepted);
    if (accepted)
        QCOMPARE(*read, seconds);
}

QTEST_GUILESS_MAIN(TestDates)
#include "test_dates.moc"
