/*
 * Checks readLogTimestamp, which turns a text such as 2001-01-01 00:00:00.000000+0000 into seconds
 * since the start of 2001 in UTC, or into nothing when the text is refused. Each row is read
 * twice, as UTF-16 and as UTF-8, and both overloads must agree. The refused rows mostly change one
 * part of a valid text, so that a single rule decides each.
 */
#include "core/log_timestamp.h"

#include <QTest>

#include <optional>

using namespace lumora;
using namespace Qt::StringLiterals;

// The fixed-layout reader of the command's timestamps.
class TestLogTimestamp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsValidTimestamps_data();
    void readsValidTimestamps();
    void refusesImpossibleOrMalformed_data();
    void refusesImpossibleOrMalformed();
};

void TestLogTimestamp::readsValidTimestamps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");
    QTest::newRow("reference date") << u"2001-01-01 00:00:00.000000+0000"_s << 0.0;
    QTest::newRow("offset east") << u"2001-01-01 01:00:00.000000+0100"_s << 0.0;
    // A western offset is added back: 20:30 plus 3:30 is midnight UTC, the reference date.
    QTest::newRow("offset west with minutes") << u"2000-12-31 20:30:00.000000-0330"_s << 0.0;
    QTest::newRow("microseconds") << u"2021-01-01 00:00:00.500001+0000"_s << 631152000.500001;
    // 17:22:06 UTC is 62526 seconds into the day, and 7 April is 96 days after 1 January:
    // 631152000 + 8294400 + 62526 = 639508926.
    QTest::newRow("example") << u"2021-04-07 18:22:06.123456+0100"_s << 639508926.123456;
    QTest::newRow("before 2001") << u"2000-12-31 23:59:59.000000+0000"_s << -1.0;
    QTest::newRow("leap day 2020") << u"2020-02-29 00:00:00.000000+0000"_s << 604627200.0;
    QTest::newRow("leap day 2000") << u"2000-02-29 12:00:00.000000+0000"_s << -26481600.0;
    QTest::newRow("end of day") << u"2001-01-01 23:59:59.999999+0000"_s << 86399.999999;
    QTest::newRow("largest offset") << u"2001-01-01 18:00:00.000000+1800"_s << 0.0;
}

void TestLogTimestamp::readsValidTimestamps()
{
    QFETCH(QString, text);
    QFETCH(double, seconds);
    const std::optional<double> fromUtf16 = readLogTimestamp(QStringView(text));
    const QByteArray utf8 = text.toUtf8();
    const std::optional<double> fromUtf8 =
        readLogTimestamp(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    QVERIFY(fromUtf16);
    QVERIFY(fromUtf8);
    // QCOMPARE on doubles allows a relative error of about 1e-12, which is over half a millisecond
    // at 639508926, so the absolute check below is needed as well.
    QCOMPARE(*fromUtf16, seconds);
    QCOMPARE(*fromUtf8, seconds);
    // Microseconds survive to well below a microsecond.
    QVERIFY(qAbs(*fromUtf8 - seconds) < 1e-7);
}

void TestLogTimestamp::refusesImpossibleOrMalformed_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("month 13") << u"2021-13-07 18:22:06.123456+0100"_s;
    QTest::newRow("month 0") << u"2021-00-07 18:22:06.123456+0100"_s;
    QTest::newRow("day 0") << u"2021-04-00 18:22:06.123456+0100"_s;
    QTest::newRow("April 31") << u"2021-04-31 18:22:06.123456+0100"_s;
    QTest::newRow("Feb 29 2019") << u"2019-02-29 18:22:06.123456+0100"_s;
    // A century year is a leap year only when 400 divides it, so 1900 is refused while the valid
    // rows accept 29 February 2000.
    QTest::newRow("Feb 29 1900") << u"1900-02-29 18:22:06.123456+0100"_s;
    QTest::newRow("hour 24") << u"2021-04-07 24:00:00.000000+0100"_s;
    QTest::newRow("minute 60") << u"2021-04-07 18:60:06.123456+0100"_s;
    QTest::newRow("second 60") << u"2021-04-07 18:22:60.123456+0100"_s;
    QTest::newRow("offset minutes 60") << u"2021-04-07 18:22:06.123456+0160"_s;
    QTest::newRow("offset beyond 18 hours") << u"2021-04-07 18:22:06.123456+1801"_s;
    QTest::newRow("no offset sign") << u"2021-04-07 18:22:06.123456 0100"_s;
    QTest::newRow("offset with colon") << u"2021-04-07 18:22:06.123456+01:00"_s;
    QTest::newRow("three fraction digits") << u"2021-04-07 18:22:06.123+0100"_s;
    QTest::newRow("T separator") << u"2021-04-07T18:22:06.123456+0100"_s;
    QTest::newRow("letter in year") << u"2O21-04-07 18:22:06.123456+0100"_s;
    // A general number reader would take "+4" as 4; here each place must hold a digit.
    QTest::newRow("sign in field") << u"2021-+4-07 18:22:06.123456+0100"_s;
    QTest::newRow("trailing text") << u"2021-04-07 18:22:06.123456+0100 "_s;
    // The wide six is one UTF-16 unit, so that text has the right length and only the digit check
    // can refuse it. In UTF-8 it takes three bytes.
    QTest::newRow("wide digits") << u"2021-04-07 18:22:06.12345\uff16+0100"_s;
}

void TestLogTimestamp::refusesImpossibleOrMalformed()
{
    QFETCH(QString, text);
    QVERIFY(!readLogTimestamp(QStringView(text)));
    const QByteArray utf8 = text.toUtf8();
    QVERIFY(!readLogTimestamp(std::string_view(utf8.constData(), std::size_t(utf8.size()))));
}

QTEST_GUILESS_MAIN(TestLogTimestamp)
#include "test_log_timestamp.moc"
