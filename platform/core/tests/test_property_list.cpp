/*
 * Builds property-list values in code, sends them through the XML and binary writers and the
 * reader, and compares what comes back; accessors, equality, QVariant conversion, date text and
 * file handling have tests of their own. customListsExport and archiveInfo are the expected
 * contents of the two fixtures as well as round-trip rows, so they and the fixtures have to change
 * together. Comparing dictionaries ignores the order of keys, so tests that care for the order
 * compare keys() as well. Readers and writers answer with an empty result on failure and put the
 * reason in an optional error string.
 */
#include "property_list_test_support.h"

#include "platform/property_list.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

using lumora::platform::PropertyListFormat;

namespace {

// A pair held as an array of two strings, the name before the value. Passing {} as the value gives
// a null QString, which is stored as an empty string and not as an invalid value.
PropertyListValue namedSpec(const QString& name, const QString& value)
{
    return PropertyListArray{name, value};
}

// The dictionary that the custom-lists fixture holds.
PropertyListValue customListsExport()
{
    // Several texts need care in XML: &, < and > must be escaped, and Ü, ö and ß are not ASCII.
    // The order of keys counts too, because the writer's output is compared with the fixture byte
    // for byte.
    return PropertyListDict{
        {u"specPredList"_s, PropertyListArray{namedSpec(u"none"_s, {}),
                                              namedSpec(u"kernel & errors"_s,
                                                        u"process == \"kernel\" && messageType == error"_s)}},
        {u"specStyleList"_s, PropertyListArray{namedSpec(u"basic"_s, u"0hr 2g 6b 9b 4r 10"_s)}},
        {u"specFiltList"_s, PropertyListArray{namedSpec(u"none"_s, {}), namedSpec(u"error"_s, u"error"_s),
                                              namedSpec(u"Übergröße <tag>"_s, u"^\\s*fail(ed)?$"_s)}},
    };
}

// The logarchive information dictionary that the archive fixture holds.
PropertyListValue archiveInfo()
{
    // One time reference is copied into four places. Its number lies above the signed maximum of
    // 9223372036854775807, so it survives only if readers and writers keep the unsigned range.
    const PropertyListDict timeRef{
        {u"ContinuousTime"_s, quint64{18446744073709551000ULL}},
        {u"UUID"_s, u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s},
    };
    return PropertyListDict{
        {u"EndTimeRef"_s, timeRef},
        {u"LiveMetadata"_s, PropertyListDict{{u"OldestTimeRef"_s, timeRef}}},
        {u"OSArchiveVersion"_s, 4},
        {u"OSLoggingSupportProject"_s, u"libtrace-1147.80.3"_s},
        {u"OSLoggingSupportVersion"_s, 1147.8},
        {u"PersistMetadata"_s, PropertyListDict{{u"OldestTimeRef"_s, timeRef}}},
        {u"SpecialMetadata"_s,
         PropertyListDict{{u"OldestTimeRef"_s, timeRef},
                          {u"TTL"_s, PropertyListDict{{u"Default"_s, 7}, {u"Fault"_s, 30}}}}},
    };
}

// A file that can't be opened gives empty bytes, so the caller has to check for that before
// parsing. QFINDTESTDATA searches for the file, so the test doesn't depend on the current folder.
QByteArray fixtureBytes(const QString& name)
{
    QFile file(QFINDTESTDATA(u"data/plist/"_s + name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// Property-list values, the round trip through both written forms, files and fixtures.
class TestPropertyList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accessorsGiveFallbacksForOtherTypes();
    void integersNormaliseAcrossTheSignedAndUnsignedRanges_data();
    void integersNormaliseAcrossTheSignedAndUnsignedRanges();
    void dictOperations_data();
    void dictOperations();
    void equalityIgnoresKeyOrderOnly_data();
    void equalityIgnoresKeyOrderOnly();
    void variantConversionKeepsTypes();
    void dateText_data();
    void dateText();
    void malformedDateTextIsRejected_data();
    void malformedDateTextIsRejected();
    void roundTrip_data();
    void roundTrip();
    void notANumberSurvivesBothForms();
    void unwritableValuesFailInBothWriters_data();
    void unwritableValuesFailInBothWriters();
    void formatIsDetectedFromTheHeader();
    void fixturesReadBackExactly_data();
    void fixturesReadBackExactly();
    void fileRoundTripAndFailures();
    void failedWriteLeavesExistingFileAlone();
    void fileSizeIsCheckedBeforeReading();
    void emptyAndOversizedInputAreRejected();
};

// Asking a value for a type it doesn't hold gives the fallback passed in, or an empty or invalid
// result, without converting: the string abc yields 7 for toInteger(7).
void TestPropertyList::accessorsGiveFallbacksForOtherTypes()
{
    const PropertyListValue text(u"abc"_s);
    QVERIFY(text.isString());
    QCOMPARE(text.toString(), u"abc"_s);
    QCOMPARE(text.toInteger(7), 7);
    QCOMPARE(text.toReal(1.5), 1.5);
    QCOMPARE(text.toBool(true), true);
    QVERIFY(!text.toDate());
    QCOMPARE(text.toData("x"), QByteArray("x"));
    QVERIFY(text.toDict().isEmpty());
    QVERIFY(text.toArray().empty());
    QVERIFY(!text.value(u"abc"_s).isValid());
    QVERIFY(!text.at(0).isValid());
    QCOMPARE(text.size(), 0);

    const PropertyListValue dict = PropertyListDict{{u"a"_s, PropertyListArray{1, u"two"_s}}};
    QCOMPARE(dict.value(u"a"_s).at(1).toString(), u"two"_s);
    QVERIFY(!dict.value(u"a"_s).at(2).isValid());
    QVERIFY(!dict.value(u"a"_s).at(-1).isValid());
    // The missing key gives an invalid value, and value on that gives an invalid value again, so
    // the chain needs no check in between.
    QVERIFY(!dict.value(u"missing"_s).value(u"deeper"_s).isValid());
    QCOMPARE(dict.size(), 1);
    QCOMPARE(dict.toString(u"fallback"_s), u"fallback"_s);

    // dictPointer gives direct access to the stored dictionary, while arrayPointer on the same
    // value is null. The change goes into the copy alone: the original must not gain the key b,
    // even if both shared their data until then.
    PropertyListValue mutableDict = dict;
    mutableDict.dictPointer()->insert(u"b"_s, true);
    QCOMPARE(mutableDict.value(u"b"_s).toBool(), true);
    QVERIFY(!mutableDict.arrayPointer());
    QVERIFY(!dict.value(u"b"_s).isValid());

    QCOMPARE(PropertyListValue(PropertyListDate{12.5}).toDate()->secondsSince2001, 12.5);
    QVERIFY(!PropertyListValue().isValid());
}

void TestPropertyList::integersNormaliseAcrossTheSignedAndUnsignedRanges_data()
{
    QTest::addColumn<PropertyListValue>("value");
    QTest::addColumn<qint64>("asSigned");
    QTest::addColumn<quint64>("asUnsigned");
    QTest::addColumn<bool>("beyondSigned");
    // These fallbacks must equal the ones that the test passes, toInteger(-7) and
    // toUnsignedInteger(7). A row expects one where the number doesn't fit the type asked for: a
    // negative number has no unsigned form, and 2^63 and above has no signed one.
    constexpr qint64 kFallback = -7;
    constexpr quint64 kUnsignedFallback = 7;
    QTest::newRow("small unsigned") << PropertyListValue(quint64{5}) << qint64{5} << quint64{5} << false;
    QTest::newRow("negative") << PropertyListValue(qint64{-5}) << qint64{-5} << kUnsignedFallback << false;
    QTest::newRow("signed max from unsigned")
        << PropertyListValue(static_cast<quint64>(std::numeric_limits<qint64>::max()))
        << std::numeric_limits<qint64>::max() << static_cast<quint64>(std::numeric_limits<qint64>::max())
        << false;
    QTest::newRow("just beyond signed")
        << PropertyListValue(quint64{1} << 63) << kFallback << (quint64{1} << 63) << true;
    QTest::newRow("unsigned max") << PropertyListValue(std::numeric_limits<quint64>::max()) << kFallback
                                  << std::numeric_limits<quint64>::max() << true;
    QTest::newRow("signed min") << PropertyListValue(std::numeric_limits<qint64>::min())
                                << std::numeric_limits<qint64>::min() << kUnsignedFallback << false;
    // On 64-bit Linux std::uint64_t is unsigned long while quint64 is unsigned long long: two
    // types of equal size, for which C++ picks overloads separately.
    QTest::newRow("std uint64 type") << PropertyListValue(std::uint64_t{42}) << qint64{42} << quint64{42}
                                     << false;
}

void TestPropertyList::integersNormaliseAcrossTheSignedAndUnsignedRanges()
{
    QFETCH(PropertyListValue, value);
    QFETCH(qint64, asSigned);
    QFETCH(quint64, asUnsigned);
    QFETCH(bool, beyondSigned);
    QVERIFY(value.isInteger());
    QCOMPARE(value.toInteger(-7), asSigned);
    QCOMPARE(value.toUnsignedInteger(7), asUnsigned);
    QCOMPARE(value.isUnsignedBeyondSignedRange(), beyondSigned);
    if (!beyondSigned)
        QCOMPARE(value, PropertyListValue(asSigned));
}

void TestPropertyList::dictOperations_data()
{
    QTest::addColumn<int>("size");
    // Small dictionaries are searched in order, larger ones through a hash: both must agree.
    QTest::newRow("small") << 3;
    QTest::newRow("at the search threshold") << 8;
    QTest::newRow("hashed") << 40;
}

void TestPropertyList::dictOperations()
{
    QFETCH(int, size);
    // 101 is prime, so the indexes 0 to 39 give different keys, and they aren't in sorted order:
    // index 14 gives key 98 and index 15 gives key 4. A dictionary that sorted its keys would fail
    // the comparison with order.
    const auto keyAt = [](int i) { return u"key %1"_s.arg(i * 7 % 101); };
    PropertyListDict dict;
    QStringList order;
    for (int i = 0; i < size; ++i) {
        dict.insert(keyAt(i), i);
        order.append(keyAt(i));
    }
    // A repeated key keeps its first place and takes the last value.
    dict.insert(keyAt(0), -1);
    QCOMPARE(dict.size(), size);
    QCOMPARE(dict.keys(), order);
    QCOMPARE(dict.value(keyAt(0)).toInteger(), -1);
    for (int i = 1; i < size; ++i)
        QCOMPARE(dict.value(keyAt(i)).toInteger(), i);
    QVERIFY(!dict.contains(u"KEY 0"_s));
    QVERIFY(!dict.find(u"absent"_s));

    // Removing from the front and the middle leaves every other lookup right.
    QVERIFY(dict.remove(keyAt(0)));
    QVERIFY(!dict.remove(keyAt(0)));
    QVERIFY(dict.remove(keyAt(size / 2)));
    order.removeAll(keyAt(0));
    order.removeAll(keyAt(size / 2));
    QCOMPARE(dict.keys(), order);
    for (int i = 1; i < size; ++i) {
        if (i != size / 2)
            QCOMPARE(dict.value(keyAt(i)).toInteger(), i);
    }
    QVERIFY(!dict.value(keyAt(size / 2)).isValid());
    // A new key goes to the end and doesn't fill a gap left by a removal. find gives a pointer
    // into the dictionary, so assigning through it changes the stored value in place.
    dict.insert(u"appended"_s, 99);
    QCOMPARE(dict.keys().last(), u"appended"_s);
    QCOMPARE(dict.value(u"appended"_s).toInteger(), 99);
    *dict.find(u"appended"_s) = u"changed"_s;
    QCOMPARE(dict.value(u"appended"_s).toString(), u"changed"_s);

    // The copy has to keep its entries when the original is cleared. The last key is used for this
    // because it was not removed: size - 1 is never size / 2 for these sizes.
    const PropertyListDict copy = dict;
    QCOMPARE(copy, dict);
    dict.clear();
    QVERIFY(dict.isEmpty());
    QVERIFY(!dict.value(keyAt(size - 1)).isValid());
    QCOMPARE(copy.value(keyAt(size - 1)).toInteger(), size - 1);
}

void TestPropertyList::equalityIgnoresKeyOrderOnly_data()
{
    QTest::addColumn<PropertyListValue>("left");
    QTest::addColumn<PropertyListValue>("right");
    QTest::addColumn<bool>("equal");
    QTest::newRow("dict key order") << PropertyListValue(PropertyListDict{{u"a"_s, 1}, {u"b"_s, 2}})
                                    << PropertyListValue(PropertyListDict{{u"b"_s, 2}, {u"a"_s, 1}}) << true;
    QTest::newRow("dict value differs") << PropertyListValue(PropertyListDict{{u"a"_s, 1}})
                                        << PropertyListValue(PropertyListDict{{u"a"_s, 2}}) << false;
    QTest::newRow("dict key differs") << PropertyListValue(PropertyListDict{{u"a"_s, 1}})
                                      << PropertyListValue(PropertyListDict{{u"b"_s, 1}}) << false;
    // Looking up only the left side's keys would find a with the same value and call the two
    // equal. The test compares in both directions, so neither side may have a key that the other
    // lacks.
    QTest::newRow("dict subset") << PropertyListValue(PropertyListDict{{u"a"_s, 1}})
                                 << PropertyListValue(PropertyListDict{{u"a"_s, 1}, {u"b"_s, 1}}) << false;
    QTest::newRow("array order matters")
        << PropertyListValue(PropertyListArray{1, 2}) << PropertyListValue(PropertyListArray{2, 1}) << false;
    // The type is part of the value: this row and the next ones pair content that looks the same
    // in two types, and they must differ.
    QTest::newRow("integer is no real") << PropertyListValue(1) << PropertyListValue(1.0) << false;
    QTest::newRow("real is no date") << PropertyListValue(1.0) << PropertyListValue(PropertyListDate{1.0})
                                     << false;
    QTest::newRow("string is no data")
        << PropertyListValue(u"a"_s) << PropertyListValue(QByteArray("a")) << false;
    QTest::newRow("boolean is no integer") << PropertyListValue(true) << PropertyListValue(1) << false;
    QTest::newRow("invalid equals invalid") << PropertyListValue() << PropertyListValue() << true;
}

void TestPropertyList::equalityIgnoresKeyOrderOnly()
{
    QFETCH(PropertyListValue, left);
    QFETCH(PropertyListValue, right);
    QFETCH(bool, equal);
    QCOMPARE(left == right, equal);
    QCOMPARE(right == left, equal);
}

void TestPropertyList::variantConversionKeepsTypes()
{
    // The data entry needs its length spelled out, because a constructor from the literal alone
    // stops at the first zero byte and would give empty data.
    const PropertyListValue value = PropertyListDict{
        {u"text"_s, u"t"_s},
        {u"integer"_s, -3},
        {u"unsigned"_s, std::numeric_limits<quint64>::max()},
        {u"real"_s, 2.5},
        {u"flag"_s, true},
        {u"date"_s, PropertyListDate{631152000.5}},
        {u"data"_s, QByteArray("\x00\x01", 2)},
        {u"list"_s, PropertyListArray{u"a"_s}},
    };
    const QVariantMap map = value.toVariant().toMap();
    QCOMPARE(map.value(u"text"_s).typeId(), QMetaType::QString);
    QCOMPARE(map.value(u"integer"_s).typeId(), QMetaType::LongLong);
    QCOMPARE(map.value(u"integer"_s).toLongLong(), -3);
    QCOMPARE(map.value(u"unsigned"_s).typeId(), QMetaType::ULongLong);
    QCOMPARE(map.value(u"unsigned"_s).toULongLong(), std::numeric_limits<quint64>::max());
    QCOMPARE(map.value(u"real"_s).typeId(), QMetaType::Double);
    QCOMPARE(map.value(u"flag"_s).typeId(), QMetaType::Bool);
    // From the start of 2001 to the start of 2021 are 7305 days, five of them leap days: 7305 *
    // 86400 = 631152000. The half second becomes 500 milliseconds.
    QCOMPARE(map.value(u"date"_s).toDateTime(),
             QDateTime(QDate(2021, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()));
    QCOMPARE(map.value(u"data"_s).toByteArray(), QByteArray("\x00\x01", 2));
    QCOMPARE(map.value(u"list"_s).toList(), QVariantList({u"a"_s}));

    // A QVariantMap sorts its keys, so the order in which they were inserted is lost on the way.
    // The comparison still holds because equality ignores that order.
    QCOMPARE(PropertyListValue::fromVariant(map), value);
    QCOMPARE(PropertyListValue::fromVariant(QStringList{u"x"_s, u"y"_s}),
             PropertyListValue(PropertyListArray{u"x"_s, u"y"_s}));
    QVERIFY(!PropertyListValue::fromVariant(QVariant::fromValue(QPoint(1, 2))).isValid());
    QVERIFY(!PropertyListValue::fromVariant(QVariant()).isValid());
}

void TestPropertyList::dateText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("reference date") << 0.0 << u"2001-01-01T00:00:00Z"_s;
    QTest::newRow("example") << 639512526.0 << u"2021-04-07T18:22:06Z"_s;
    QTest::newRow("before 2001") << -1.0 << u"2000-12-31T23:59:59Z"_s;
    QTest::newRow("end of february") << 920160000.0 << u"2030-02-28T00:00:00Z"_s;
    // 23 years make 8400 days with five leap days, and 31 + 28 more lead to 29 February: 8459 *
    // 86400 = 730857600.
    QTest::newRow("leap day 2024") << 730857600.0 << u"2024-02-29T00:00:00Z"_s;
    QTest::newRow("unix epoch") << -978307200.0 << u"1970-01-01T00:00:00Z"_s;
    // 2000 years of the Gregorian calendar carried back are five cycles of 146097 days, 730485
    // days or 63113904000 seconds. Together with the last row it marks the range that four-digit
    // years from 1 to 9999 can show.
    QTest::newRow("first year") << -63113904000.0 << u"0001-01-01T00:00:00Z"_s;
    QTest::newRow("last second") << 252423993599.0 << u"9999-12-31T23:59:59Z"_s;
}

// Each row is checked in both directions. The row before 2001 shows why a fraction must be rounded
// down and not cut towards zero: -1 + 0.75 is -0.25, which cut would give 0 and the first second
// of 2001, but rounded down gives -1 again.
void TestPropertyList::dateText()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(lumora::platform::propertyListDateText(PropertyListDate{seconds}), text);
    const auto parsed = lumora::platform::parsePropertyListDateText(text);
    QVERIFY(parsed);
    QCOMPARE(parsed->secondsSince2001, seconds);
    // A fraction is dropped towards the past, never rounded up into the next second.
    QCOMPARE(lumora::platform::propertyListDateText(PropertyListDate{seconds + 0.75}), text);
}

void TestPropertyList::malformedDateTextIsRejected_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("month 13") << u"2021-13-01T00:00:00Z"_s;
    QTest::newRow("february 30") << u"2021-02-30T00:00:00Z"_s;
    // 2100 is divisible by 100 but not by 400 and so is no leap year, which a rule of every fourth
    // year would miss.
    QTest::newRow("february 29 no leap year") << u"2100-02-29T00:00:00Z"_s;
    QTest::newRow("hour 24") << u"2021-04-07T24:00:00Z"_s;
    QTest::newRow("second 60") << u"2021-04-07T18:22:60Z"_s;
    QTest::newRow("no zone") << u"2021-04-07T18:22:06"_s;
    QTest::newRow("offset zone") << u"2021-04-07T18:22:06+01:00"_s;
    QTest::newRow("blank separator") << u"2021-04-07 18:22:06Z"_s;
    QTest::newRow("year zero") << u"0000-01-01T00:00:00Z"_s;
    QTest::newRow("letters") << u"20a1-04-07T18:22:06Z"_s;
    QTest::newRow("empty") << QString();
}

void TestPropertyList::malformedDateTextIsRejected()
{
    QFETCH(QString, text);
    QVERIFY(!lumora::platform::parsePropertyListDateText(text));
}

void TestPropertyList::roundTrip_data()
{
    QTest::addColumn<PropertyListValue>("value");
    QTest::newRow("empty string") << PropertyListValue(QString());
    QTest::newRow("markup characters") << PropertyListValue(u"<a href=\"x\">&amp; ]]> 'q'</a>"_s);
    // An XML reader turns a bare carriage return, and one before a line feed, into a line feed.
    // The writer therefore has to put them in as character references, or a\rb would come back as
    // a\nb.
    QTest::newRow("line breaks of every kind") << PropertyListValue(u"a\rb\r\nc\nd\t"_s);
    QTest::newRow("surrounding blanks") << PropertyListValue(u"  padded  "_s);
    QTest::newRow("astral and accents") << PropertyListValue(u"Grüße 😀 漢字"_s);
    QTest::newRow("zero") << PropertyListValue(0);
    QTest::newRow("signed min") << PropertyListValue(std::numeric_limits<qint64>::min());
    QTest::newRow("signed max") << PropertyListValue(std::numeric_limits<qint64>::max());
    QTest::newRow("unsigned max") << PropertyListValue(std::numeric_limits<quint64>::max());
    QTest::newRow("byte boundary") << PropertyListValue(256);
    QTest::newRow("real with short form") << PropertyListValue(1147.8);
    QTest::newRow("real one tenth") << PropertyListValue(0.1);
    QTest::newRow("real huge") << PropertyListValue(1.7976931348623157e308);
    QTest::newRow("real tiny") << PropertyListValue(4.9e-324);
    QTest::newRow("real negative") << PropertyListValue(-2.5);
    // Must come back as a real: read as the integer 4 it would differ, since types count in
    // equality.
    QTest::newRow("real integral") << PropertyListValue(4.0);
    QTest::newRow("real infinity") << PropertyListValue(std::numeric_limits<double>::infinity());
    QTest::newRow("real negative infinity") << PropertyListValue(-std::numeric_limits<double>::infinity());
    QTest::newRow("true") << PropertyListValue(true);
    QTest::newRow("false") << PropertyListValue(false);
    QTest::newRow("date") << PropertyListValue(PropertyListDate{639512526.0});
    QTest::newRow("date before 2001") << PropertyListValue(PropertyListDate{-86400.0 * 365});
    QTest::newRow("empty data") << PropertyListValue(QByteArray());
    QTest::newRow("binary data") << PropertyListValue(QByteArray("\x00\xff\x10<&>\n", 7));
    // In the binary form a length of 15 or more no longer fits in the marker byte and is written
    // after it as an integer.
    QTest::newRow("long data") << PropertyListValue(QByteArray(1000, '\xa5'));
    QTest::newRow("empty array") << PropertyListValue(PropertyListArray{});
    QTest::newRow("empty dict") << PropertyListValue(PropertyListDict{});
    QTest::newRow("empty key") << PropertyListValue(PropertyListDict{{QString(), 1}});
    // The 300 numbers all differ, so with the array itself the binary form needs 301 objects. One
    // byte can number only 256, so references to them need two.
    QTest::newRow("long array") << [] {
        PropertyListArray array;
        for (int i = 0; i < 300; ++i)
            array.emplace_back(i * 1000003LL);
        return PropertyListValue(array);
    }();
    QTest::newRow("every type nested") << PropertyListValue(PropertyListDict{
        {u"s"_s, u"text"_s},
        {u"i"_s, -42},
        {u"r"_s, 3.25},
        {u"b"_s, true},
        {u"d"_s, PropertyListDate{1.0}},
        {u"x"_s, QByteArray("xyz")},
        {u"a"_s,
         PropertyListArray{PropertyListDict{{u"k"_s, PropertyListArray{}}}, PropertyListArray{false}}},
    });
    QTest::newRow("custom lists") << customListsExport();
    QTest::newRow("archive info") << archiveInfo();
}

// Runs each value through both forms with the same checks. keys() is compared as well because
// equality ignores key order; a value that isn't a dictionary gives an empty list on both sides
// there. readPropertyList isn't told the form and has to recognise it from the bytes.
void TestPropertyList::roundTrip()
{
    QFETCH(PropertyListValue, value);
    QString error;
    const auto xml = lumora::platform::writePropertyListXml(value, &error);
    QVERIFY2(xml, qPrintable(error));
    const auto fromXml = lumora::platform::readPropertyList(*xml, &error);
    QVERIFY2(fromXml, qPrintable(error));
    QCOMPARE(*fromXml, value);
    QCOMPARE(fromXml->toDict().keys(), value.toDict().keys());

    const auto binary = lumora::platform::writePropertyListBinary(value, &error);
    QVERIFY2(binary, qPrintable(error));
    QVERIFY(binary->startsWith("bplist00"));
    const auto fromBinary = lumora::platform::readPropertyList(*binary, &error);
    QVERIFY2(fromBinary, qPrintable(error));
    QCOMPARE(*fromBinary, value);
    QCOMPARE(fromBinary->toDict().keys(), value.toDict().keys());
}

// NaN is unequal to itself, so the comparison in roundTrip could never hold for it; the type and
// isnan are checked instead.
void TestPropertyList::notANumberSurvivesBothForms()
{
    const PropertyListValue nan(std::numeric_limits<double>::quiet_NaN());
    const auto xml = lumora::platform::writePropertyListXml(nan);
    QVERIFY(xml);
    QVERIFY(xml->contains("<real>nan</real>"));
    const auto binary = lumora::platform::writePropertyListBinary(nan);
    QVERIFY(binary);
    for (const QByteArray& bytes : {*xml, *binary}) {
        const auto read = lumora::platform::readPropertyList(bytes);
        QVERIFY(read && read->isReal());
        QVERIFY(std::isnan(read->toReal()));
    }
}

void TestPropertyList::unwritableValuesFailInBothWriters_data()
{
    QTest::addColumn<PropertyListValue>("value");
    QTest::addColumn<QString>("xmlError");
    QTest::addColumn<bool>("binaryWritable");
    QTest::newRow("invalid top") << PropertyListValue() << u"invalid value"_s << false;
    QTest::newRow("invalid inside array")
        << PropertyListValue(PropertyListArray{1, PropertyListValue()}) << u"invalid value"_s << false;
    QTest::newRow("invalid dict value")
        << PropertyListValue(PropertyListDict{{u"k"_s, PropertyListValue()}}) << u"invalid value"_s << false;
    // XML 1.0 has no way to write most control characters, not even as a reference, while the
    // binary form stores a string's units as they are. So this value fails in one writer only.
    QTest::newRow("control character") << PropertyListValue(u"bell \a"_s) << u"XML cannot carry"_s << true;
    QTest::newRow("control character in key")
        << PropertyListValue(PropertyListDict{{u"\x01"_s, 1}}) << u"XML cannot carry"_s << true;
    QTest::newRow("unpaired surrogate")
        << PropertyListValue(QString(QChar(0xD800))) << u"XML cannot carry"_s << false;
    // 1e12 seconds are more than 31000 years, which doesn't fit a four-digit year. The binary form
    // stores the date as a double and can hold that, or NaN, as it is.
    QTest::newRow("date beyond year 9999") << PropertyListValue(PropertyListDate{1e12}) << u"date"_s << true;
    QTest::newRow("date not a number")
        << PropertyListValue(PropertyListDate{std::numeric_limits<double>::quiet_NaN()}) << u"date"_s << true;
}

void TestPropertyList::unwritableValuesFailInBothWriters()
{
    QFETCH(PropertyListValue, value);
    QFETCH(QString, xmlError);
    QFETCH(bool, binaryWritable);
    QString error;
    QVERIFY(!lumora::platform::writePropertyListXml(value, &error));
    QVERIFY2(error.contains(xmlError), qPrintable(error));
    QString binaryError;
    const auto binary = lumora::platform::writePropertyListBinary(value, &binaryError);
    QCOMPARE(bool(binary), binaryWritable);
    QCOMPARE(binaryError.isEmpty(), binaryWritable);
}

void TestPropertyList::formatIsDetectedFromTheHeader()
{
    QCOMPARE(lumora::platform::detectPropertyListFormat("bplist00xyz"), PropertyListFormat::Binary);
    QCOMPARE(lumora::platform::detectPropertyListFormat("<?xml"), PropertyListFormat::Xml);
    // Input without the binary header counts as XML, even empty input. The contents aren't checked
    // at this point, as the bytes xyz behind the header in the first check show.
    QCOMPARE(lumora::platform::detectPropertyListFormat(""), PropertyListFormat::Xml);
}

void TestPropertyList::fixturesReadBackExactly_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<PropertyListValue>("expected");
    QTest::newRow("logarchive information") << u"archive_info.plist"_s << archiveInfo();
    QTest::newRow("custom lists export") << u"custom_lists_export.plist"_s << customListsExport();
}

void TestPropertyList::fixturesReadBackExactly()
{
    QFETCH(QString, fixture);
    QFETCH(PropertyListValue, expected);
    const QByteArray bytes = fixtureBytes(fixture);
    QVERIFY(!bytes.isEmpty());
    QString error;
    const auto read = lumora::platform::readPropertyList(bytes, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(*read, expected);
    QCOMPARE(read->toDict().keys(), expected.toDict().keys());
    // The writer produces the fixture's standard form byte for byte.
    const auto written = lumora::platform::writePropertyListXml(expected, &error);
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(QString::fromUtf8(*written), QString::fromUtf8(bytes));
}

void TestPropertyList::fileRoundTripAndFailures()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"lists.plist"_s);
    QString error;
    QVERIFY2(lumora::platform::writePropertyListFile(path, customListsExport(), &error), qPrintable(error));
    const auto read = lumora::platform::readPropertyListFile(path, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(*read, customListsExport());

    // A shorter value written over a longer file leaves nothing of the old one behind.
    QVERIFY(lumora::platform::writePropertyListFile(path, PropertyListArray{}, &error));
    QCOMPARE(*lumora::platform::readPropertyListFile(path), PropertyListValue(PropertyListArray{}));

    // Cleared before a call that should fail, so that a message from an earlier one can't satisfy
    // the check.
    error.clear();
    QVERIFY(!lumora::platform::readPropertyListFile(dir.filePath(u"missing.plist"_s), &error));
    QVERIFY2(error.startsWith(u"Couldn't open"_s), qPrintable(error));
    error.clear();
    QVERIFY(!lumora::platform::readPropertyListFile(dir.path(), &error));
    QVERIFY2(error.contains(u"is a folder"_s), qPrintable(error));
    // A FIFO where the file should be is refused without being opened, which would block.
    const QString fifo = dir.filePath(u"fifo.plist"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading blocks until something opens it for writing. The read therefore
    // runs in a thread of its own, where five seconds without an answer can be noticed.
    auto reading = std::async(std::launch::async, [&fifo] {
        QString fifoError;
        const bool read = lumora::platform::readPropertyListFile(fifo, &fifoError).has_value();
        return std::pair(read, fifoError);
    });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // A writer ends the blocked open, so that the failure is reported instead of hanging.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK, opening for writing fails at once if nobody is reading, so there may be
        // nothing to close.
        if (writer >= 0)
            ::close(writer);
        // The thread uses fifo by reference, so it has to end before the function returns.
        reading.wait();
        QFAIL("reading blocked on the FIFO");
    }
    const auto [fifoRead, fifoError] = reading.get();
    QVERIFY(!fifoRead);
    QVERIFY2(fifoError.contains(u"is not a regular file"_s), qPrintable(fifoError));
    error.clear();
    QVERIFY(!lumora::platform::writePropertyListFile(dir.filePath(u"no/such/folder.plist"_s), 1, &error));
    QVERIFY2(error.startsWith(u"Couldn't open"_s), qPrintable(error));
    error.clear();
    QVERIFY(!lumora::platform::writePropertyListFile(dir.path(), 1, &error));
    QVERIFY(!error.isEmpty());
}

// The first element can be written and the second, a control character, can't be put in XML, so
// the value fails although it begins well. The old file must still be complete then: it may not be
// emptied or overwritten before the whole value is known to be writable.
void TestPropertyList::failedWriteLeavesExistingFileAlone()
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(u"keep.plist"_s);
    QVERIFY(lumora::platform::writePropertyListFile(path, customListsExport()));
    QString error;
    QVERIFY(!lumora::platform::writePropertyListFile(path, PropertyListArray{u"ok"_s, u"\x02"_s}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(*lumora::platform::readPropertyListFile(path), customListsExport());
}

// 5000 characters plus the markup are more than 4096 bytes and less than 8192. The second read,
// with the larger limit, shows that the first failed for its size alone.
void TestPropertyList::fileSizeIsCheckedBeforeReading()
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(u"big.plist"_s);
    QVERIFY(lumora::platform::writePropertyListFile(path, QString(5000, u'x')));
    PropertyListLimits limits;
    limits.maxInputBytes = 4096;
    QString error;
    QVERIFY(!lumora::platform::readPropertyListFile(path, &error, limits));
    QVERIFY2(error.contains(u"larger than 4096 bytes"_s), qPrintable(error));
    limits.maxInputBytes = 8192;
    QVERIFY(lumora::platform::readPropertyListFile(path, &error, limits));
}

void TestPropertyList::emptyAndOversizedInputAreRejected()
{
    QString error;
    QVERIFY(!lumora::platform::readPropertyList({}, &error));
    QCOMPARE(error, u"The property list is empty."_s);
    PropertyListLimits limits;
    limits.maxInputBytes = 10;
    // Eleven blanks are no property list either, so the message about the size shows that the
    // limit is checked before the contents.
    QVERIFY(!lumora::platform::readPropertyList(QByteArray(11, ' '), &error, limits));
    QVERIFY2(error.contains(u"larger than 10 bytes"_s), qPrintable(error));
    // Without an error pointer a failure is still just no value.
    QVERIFY(!lumora::platform::readPropertyList("<plist>"));
}

QTEST_GUILESS_MAIN(TestPropertyList)
#include "test_property_list.moc"
