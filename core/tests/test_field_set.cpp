/*
 * Checks the field tables that depend on a system version: which keys a version has, their
 * numbers, how the numbered list and the CSV header spell them, and how a looked-up value becomes
 * text. Each test slot runs once per row of the function with the same name and the ending _data,
 * so column names and types there must match the QFETCH lines. The versions sit on both sides of
 * two steps, 12 to 13 and 13 to 14, where the table grows from 16 to 22 to 26 keys. The last slot
 * ties the table to the parser: it parses a small array and reads its values through specs taken
 * from the set.
 */
#include "core/field_set.h"

#include <QTest>

using namespace lumora;
using namespace Qt::StringLiterals;

// The three field sets, their numbered list, the CSV columns and value texts by kind.
class TestFieldSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void setsBySystemVersion_data();
    void setsBySystemVersion();
    void fieldListLines_data();
    void fieldListLines();
    void csvHeaders_data();
    void csvHeaders();
    void valueTextByKind_data();
    void valueTextByKind();
};

void TestFieldSet::setsBySystemVersion_data()
{
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::newRow("17: 21 is signpostName") << 17 << 26 << 21 << u"signpostName"_s << int(FieldKind::Text);
    QTest::newRow("14: 21 is signpostName") << 14 << 26 << 21 << u"signpostName"_s << int(FieldKind::Text);
    QTest::newRow("14: 25 is source") << 14 << 26 << 25 << u"source"_s << int(FieldKind::NullMarker);
    QTest::newRow("14: 24 is formatString") << 14 << 26 << 24 << u"formatString"_s << int(FieldKind::Text);
    // A number names another key from one version to the next: 21 is signpostName at 14 but source
    // at 13. Source stands last in both tables, at 25 of 26 keys and at 21 of 22, so a stored
    // number means nothing without its version.
    QTest::newRow("13: 21 is source") << 13 << 22 << 21 << u"source"_s << int(FieldKind::NullMarker);
    QTest::newRow("13: 20 is signpostID") << 13 << 22 << 20 << u"signpostID"_s << int(FieldKind::Number);
    QTest::newRow("13: 16 is eventType") << 13 << 22 << 16 << u"eventType"_s << int(FieldKind::Text);
    QTest::newRow("12: 15 is timezoneName") << 12 << 16 << 15 << u"timezoneName"_s << int(FieldKind::Text);
    // Version 12 has 16 keys, so its last number is 15, and asking for 16 gives the key at 15
    // rather than an error. The row with -1 checks the same at the lower end.
    QTest::newRow("12: 16 clamps to 15") << 12 << 16 << 16 << u"timezoneName"_s << int(FieldKind::Text);
    QTest::newRow("12: 7 is traceID") << 12 << 16 << 7 << u"traceID"_s << int(FieldKind::Number);
    QTest::newRow("9: 0 is timestamp") << 9 << 16 << 0 << u"timestamp"_s << int(FieldKind::Text);
    QTest::newRow("17: -1 clamps to 0") << 17 << 26 << -1 << u"timestamp"_s << int(FieldKind::Text);
}

void TestFieldSet::setsBySystemVersion()
{
    QFETCH(int, osVersion);
    QFETCH(int, size);
    QFETCH(int, number);
    QFETCH(QString, key);
    QFETCH(int, kind);
    const FieldSet set = fieldSetFor(osVersion);
    QCOMPARE(set.size(), size);
    // Numbers start at zero, so 26 keys end at number 25.
    QCOMPARE(set.lastNumber().value, size - 1);
    const FieldSpec& field = set.at(FieldNumber{number});
    // The view is built from the pointer and the size together, so the comparison does not rely on
    // a terminating zero after the key.
    QCOMPARE(QLatin1StringView(field.key().data(), qsizetype(field.key().size())), key);
    QCOMPARE(int(field.kind), kind);
}

void TestFieldSet::fieldListLines_data()
{
    // A line is the number, the key and a mark for the kind: "no." for a number field, "(null)"
    // for the null marker and nothing for text.
    const QStringList full{u"0 timestamp"_s,
                           u"1 machTimestamp no."_s,
                           u"2 messageType"_s,
                           u"3 category"_s,
                           u"4 subsystem"_s,
                           u"5 processUniqueID no."_s,
                           u"6 threadID no."_s,
                           u"7 traceID no."_s,
                           u"8 senderProgramCounter no."_s,
                           u"9 processID no."_s,
                           u"10 eventMessage"_s,
                           u"11 processImagePath"_s,
                           u"12 processImageUUID"_s,
                           u"13 senderImagePath"_s,
                           u"14 senderImageUUID"_s,
                           u"15 timezoneName"_s,
                           u"16 eventType"_s,
                           u"17 activityIdentifier no."_s,
                           u"18 parentActivityIdentifier no."_s,
                           u"19 creatorActivityID no."_s,
                           u"20 signpostID no."_s,
                           u"21 signpostName"_s,
                           u"22 signpostType"_s,
                           u"23 signpostScope"_s,
                           u"24 formatString"_s,
                           u"25 source (null)"_s};
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("26 keys") << 17 << full;
    // The first 21 lines, 0 to 20, are shared with the longer table. The four keys at 21 to 24 are
    // absent at 13, so source moves up from 25 to 21.
    QTest::newRow("22 keys") << 13 << (full.mid(0, 21) << u"21 source (null)"_s);
    QTest::newRow("16 keys") << 12 << full.mid(0, 16);
}

void TestFieldSet::fieldListLines()
{
    QFETCH(int, osVersion);
    QFETCH(QStringList, lines);
    // The namespace is needed here: inside the class the bare name finds the test slot itself,
    // which takes no arguments.
    QCOMPARE(lumora::fieldListLines(osVersion), lines);
}

void TestFieldSet::csvHeaders_data()
{
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("header");
    // The 26 keys give 25 columns because formatString is left out of the CSV.
    QTest::newRow("14 or more")
        << 14 << 25
        << u"datestamp,timestamp,timecorr,machTimestamp,messageType,category,subsystem,processUniqueID,threadID,traceID,senderProgramCounter,processID,eventMessage,processImagePath,processImageUUID,senderImagePath,senderImageUUID,timezoneName,eventType,activityIdentifier,parentActivityIdentifier,creatorActivityID,signpostID,signpostName,signpostType,signpostScope,source\n"_s;
    // All 22 keys of this version are columns, as formatString is not among them.
    QTest::newRow("13")
        << 13 << 22
        << u"datestamp,timestamp,timecorr,machTimestamp,messageType,category,subsystem,processUniqueID,threadID,traceID,senderProgramCounter,processID,eventMessage,processImagePath,processImageUUID,senderImagePath,senderImageUUID,timezoneName,eventType,activityIdentifier,parentActivityIdentifier,creatorActivityID,signpostID,source\n"_s;
    QTest::newRow("12 or less")
        << 10 << 16
        << u"datestamp,timestamp,timecorr,machTimestamp,messageType,category,subsystem,processUniqueID,threadID,traceID,senderProgramCounter,processID,eventMessage,processImagePath,processImageUUID,senderImagePath,senderImageUUID,timezoneName\n"_s;
}

void TestFieldSet::csvHeaders()
{
    QFETCH(int, osVersion);
    QFETCH(int, columns);
    QFETCH(QString, header);
    QCOMPARE(csvColumnsFor(osVersion).size(), columns);
    QCOMPARE(csvHeaderFor(osVersion), header);
    // A header of n names holds n - 1 commas. Two names, datestamp and timecorr, are not keys of
    // the table, so 25 columns make 27 names and 26 commas.
    QCOMPARE(header.count(u',') + 1, columns + 2);
}

void TestFieldSet::valueTextByKind_data()
{
    QTest::addColumn<QByteArray>("json");   // the value of "processID" (a number field)
    QTest::addColumn<QByteArray>("asText"); // the value of "subsystem" (a text field)
    // The value of "source" (the null marker). Its text is "null" whatever JSON value stands
    // there, as long as the key is present.
    QTest::addColumn<QByteArray>("asSource");
    QTest::addColumn<QString>("numberText");
    QTest::addColumn<QString>("textText");
    QTest::addColumn<QString>("sourceText");
    QTest::newRow("zero") << QByteArray("0") << QByteArray(R"("com.x")") << QByteArray("null") << u"0"_s
                          << u"com.x"_s << u"null"_s;
    QTest::newRow("negative") << QByteArray("-17") << QByteArray(R"("")") << QByteArray(R"("disk")")
                              << u"-17"_s << QString() << u"null"_s;
    // The raw string holds a JSON escape that the parser must decode, while the expected text
    // holds the letter itself.
    QTest::newRow("no grouping") << QByteArray("1234567") << QByteArray(R"("a\u00e9")") << QByteArray("0")
                                 << u"1234567"_s << u"a\u00e9"_s << u"null"_s;
    // 9007199254740993 is 2^53 + 1, which a double rounds to ...992, so the digits survive only if
    // the value stays an integer all the way.
    QTest::newRow("above 2^53") << QByteArray("9007199254740993") << QByteArray("12") << QByteArray("{}")
                                << u"9007199254740993"_s << u"12"_s << u"null"_s;
    // This is 2^64 - 1, beyond the signed range, so the text must come from the unsigned value. A
    // boolean in a text field is written as its word.
    QTest::newRow("above int64") << QByteArray("18446744073709551615") << QByteArray("true")
                                 << QByteArray("[]") << u"18446744073709551615"_s << u"true"_s << u"null"_s;
    // A JSON null in a text field gives empty text, unlike the null marker, which writes the word.
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << QByteArray("null")
                               << QByteArray("false") << u"-9223372036854775808"_s << QString() << u"null"_s;
    // A real is written with all its digits, and an array in a text field gives empty text.
    QTest::newRow("real without exponent") << QByteArray("1e20") << QByteArray("[1]") << QByteArray("1")
                                           << u"100000000000000000000"_s << QString() << u"null"_s;
    QTest::newRow("fraction") << QByteArray("2.5") << QByteArray("-0.25") << QByteArray("\"\"") << u"2.5"_s
                              << u"-0.25"_s << u"null"_s;
}

void TestFieldSet::valueTextByKind()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, asText);
    QFETCH(QByteArray, asSource);
    QFETCH(QString, numberText);
    QFETCH(QString, textText);
    QFETCH(QString, sourceText);
    // The second, empty object is there for the check of absent keys at the end.
    const auto log = ParsedLog::parse("[{\"processID\":" + json + ",\"subsystem\":" + asText
                                      + ",\"source\":" + asSource + "},{}]");
    QVERIFY(log);
    const FieldSet set = fieldSetFor(17);
    // The numbers 9, 4 and 25 are those of the 26-key table, so the set must be one for version 14
    // or more; at 13, source would be number 21.
    const FieldSpec& processID = set.at(FieldNumber{9});
    const FieldSpec& subsystem = set.at(FieldNumber{4});
    const FieldSpec& source = set.at(FieldNumber{25});
    QCOMPARE(fieldText(log->at(EntryIndex{0}), processID), numberText);
    // A null QString and an empty one compare equal, so the rows may write QString() for any empty
    // text.
    QCOMPARE(fieldText(log->at(EntryIndex{0}), subsystem), textText);
    QCOMPARE(fieldText(log->at(EntryIndex{0}), source), sourceText);
    // Absent keys give empty text whatever their kind.
    for (const FieldSpec* field : {&processID, &subsystem, &source})
        QCOMPARE(fieldText(log->at(EntryIndex{1}), *field), QString());
}

QTEST_GUILESS_MAIN(TestFieldSet)
#include "test_field_set.moc"
