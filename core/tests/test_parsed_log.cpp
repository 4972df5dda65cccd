/*
 * Tests the JSON log reader by building outputs in memory, parsing them and reading values back
 * through entry lookups. Two entry points are held to one behaviour: ParsedLog takes an output
 * whole, while ParsedLogStream takes it in pieces and must end with the same error or the same
 * values. Outputs past about a mebibyte are read in runs, so the generators make logs of many
 * megabytes with separators, escapes and nesting where a cut could go wrong. Parser state can stay
 * behind on a thread, which is why some tests parse on a new thread of their own.
 */
#include "core/parsed_log.h"
#include "core/parsed_log_stream.h"

#include "failing_allocations.h"

#include <QCryptographicHash>
#include <QTest>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

using namespace lumora;
using Type = FieldValue::Type;
using Error = ParsedLog::ParseError;

// The tables of expected errors hold this enum in a column, which needs it known to the metatype
// system.
Q_DECLARE_METATYPE(ParsedLog::ParseError)

// The JSON reader's handling of the command's output and the entries' value lookups.
class TestParsedLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test does not run a slot ending in _data as a test: it supplies the rows for the slot of
    // the same name without the suffix, so the two must be renamed together. Each QFETCH must also
    // match a column's name and type.
    void rejectsWhatIsNoArray_data();
    void rejectsWhatIsNoArray();
    void keepsEntriesInOrder();
    void readsEveryValueType_data();
    void readsEveryValueType();
    void keepsLargeIntegersExact_data();
    void keepsLargeIntegersExact();
    void keepsNonObjectsAsEntriesWithoutKeys();
    void lastOfDuplicateKeysWins();
    void findsKeysInAnyOrder();
    void findsValuesFarIntoAnEntry();
    void refusesOutputAtTheSizeLimit();
    void parsesWithoutSpareCapacity();
    void outlivesItsInput();
    void emptyLogHasNoEntries();
    void parsesLargeOutputsWhole_data();
    void parsesLargeOutputsWhole();
    void rejectsLargeBadOutputs_data();
    void rejectsLargeBadOutputs();
    void parsesAfterADenserTapeOnTheSameThread_data();
    void parsesAfterADenserTapeOnTheSameThread();
    void keepsEveryStringWhenANumberEndsTheTape_data();
    void keepsEveryStringWhenANumberEndsTheTape();
    void keepsTinyEntriesSmall_data();
    void keepsTinyEntriesSmall();
    void reportsMemoryRunningOut_data();
    void reportsMemoryRunningOut();
    void joinedReadsAsOneParse_data();
    void joinedReadsAsOneParse();
    void readsPiecesAsTheWhole_data();
    void readsPiecesAsTheWhole();
};

namespace {

// Command puts blanks around colons and a line break between members; Compact has no whitespace
// inside or between entries. Entries therefore meet as a brace, comma, brace and newline in one
// and without the newline in the other, and the reader has to find both boundaries.
enum class Layout { Command, Compact };

// An array of `count` entries of about a kilobyte each, large enough to be read in runs.
// `extra` is put inside every entry, between members; `filler` is the JSON of a text
// of 900 characters.
QByteArray largeLog(Layout layout, int count, const QByteArray& extra = {},
                    const QByteArray& filler = QByteArray(900, 'x'))
{
    // Entry i carries i twice, as the message "m" + i and as processID, so a test can tell from
    // the entry alone whether it stands at the right index. An entry in the command layout comes
    // to about 970 bytes, so 6000 of them make some 5.8 million.
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        const QByteArray number = QByteArray::number(i);
        if (layout == Layout::Command) {
            json += (i ? ",{\n" : "{\n");
            json += "  \"eventMessage\" : \"m" + number + "\",\n" + extra + "  \"text\" : \"" + filler
                    + "\",\n  \"processID\" : " + number + "\n}";
        } else {
            json += (i ? ",{" : "{");
            json += "\"eventMessage\":\"m" + number + "\"," + extra + "\"text\":\"" + filler
                    + "\",\"processID\":" + number + "}";
        }
    }
    // Tests chop exactly these two bytes, the bracket and the newline, to reopen the array or
    // leave it unclosed. A change to this ending has to be carried over to them.
    json += "]\n";
    return json;
}

// As a fetch hands its output over: with the reader's padding spare behind the bytes.
QByteArray padded(QByteArray json)
{
    // The argument is a copy of its own, so growing it leaves the caller's bytes and capacity
    // alone.
    json.reserve(json.size() + 64);
    return json;
}

// Parses each output in turn on a thread of its own, as one fetch worker does, so that
// the parser's warm state comes from these outputs alone.
std::vector<ParsedLog::ParseOutcome> parseInTurnOnNewThread(const QList<QByteArray>& outputs)
{
    std::vector<ParsedLog::ParseOutcome> outcomes;
    // One thread handles all the outputs, in the order given, so what one parse leaves behind is
    // there for the next. A thread per output would start each parse afresh and the tests built on
    // this would prove nothing.
    std::thread worker([&] {
        for (const QByteArray& output : outputs)
            outcomes.push_back(ParsedLog::parseChecked(padded(output)));
    });
    // The worker writes to outcomes by reference, so it must have ended before the vector is
    // returned. The logs are then read on the calling thread, after the one that made them is
    // gone.
    worker.join();
    return outcomes;
}

// Elements of every kind the index tells apart: objects that keep words and rows, empty
// ones, elements that are no object, keys in another order, far and nested values.
QByteArray mixedElements(int first, int count)
{
    // The elements come without brackets, and both the kind and the values depend on i alone, not
    // on where a call starts. Elements 0 to 9 from one call and 10 to 14 from another are thus the
    // same as 0 to 14 from a single call, which the join test relies on. A count of zero gives an
    // empty string.
    QByteArray json;
    for (int i = first; i < first + count; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i > first)
            json += ',';
        // Seven kinds of slot repeat, with remainders 4, 5 and 6 sharing the default. Elements 10
        // to 14 have remainders 3, 4, 5, 6 and 0: one object with a lone key, three full ones and
        // an empty one.
        switch (i % 7) {
        case 0:
            json += "{}";
            break;
        case 1:
            json += n;
            break;
        case 2:
            json += R"({"processID":)" + n + R"(,"eventMessage":"r)" + n + R"(","x":[1,{"y":"z"}]})";
            break;
        case 3:
            json += R"({"a":")" + n + R"("})";
            break;
        default:
            json +=
                R"({"eventMessage":"m)" + n + R"(","subsystem":"s","processID":)" + n + R"(,"level":1.5})";
        }
    }
    return json;
}

// A digest of every value the keys look up, and of each entry's kind, in entry order.
QByteArray valuesDigest(const ParsedLog& log)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&](const FieldValue& value) {
        // The type is hashed as well, because null and an empty text both have no text bytes and
        // must not read alike.
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&value.type), sizeof value.type));
        hash.addData(QByteArrayView(value.text.data(), qsizetype(value.text.size())));
        // Seventeen significant digits tell any two different doubles apart, so a real that is off
        // in its last bit changes the digest.
        hash.addData(QByteArray::number(value.integer) + QByteArray::number(value.unsignedInteger)
                     + QByteArray::number(value.real, 'g', 17) + QByteArray::number(value.boolean));
    };
    for (qsizetype i = 0; i < log.size(); ++i) {
        const LogEntry entry = log.at(EntryIndex{i});
        // An empty object and a bare number both lack every key, so only this tells them apart.
        // The digest does not take in the log's size as such; callers compare sizes separately.
        hash.addData(QByteArray::number(entry.isObject()));
        for (std::size_t field = 0; field < kCatalogueFieldCount; ++field)
            add(entry.value(static_cast<CatalogueField>(field)));
        // The first two are keys that mixedElements writes, x with a nested value behind it. The
        // last is in no element, so a lookup that wrongly finds something shows up too.
        for (const char* key : {"a", "x", "missing"})
            add(entry.value(key));
    }
    return hash.result();
}

} // namespace

void TestParsedLog::parsesLargeOutputsWhole_data()
{
    // The rows pair an output with its number of entries. Their extras put the bytes that separate
    // entries where they separate nothing: between nested objects and inside strings.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count");
    QTest::newRow("command layout") << largeLog(Layout::Command, 6000) << 6000;
    QTest::newRow("compact layout") << largeLog(Layout::Compact, 6000) << 6000;
    QTest::newRow("nested objects, command layout") << largeLog(
        Layout::Command, 4000, "  \"backtrace\" : {\"frames\" : [{\n    \"a\" : 1\n},{\"b\" : 2}]},\n")
                                                    << 4000;
    QTest::newRow("nested objects, compact layout")
        << largeLog(Layout::Compact, 4000, R"("backtrace":{"frames":[{"a":1},{"b":[{"c":{}},{}]}]},)")
        << 4000;
    QTest::newRow("separators inside strings")
        << largeLog(Layout::Compact, 4000, R"("note":"},{ and \n},{ inside",)") << 4000;
    // Over 16 runs of about a mebibyte: shared out to several threads where there are cores.
    QTest::newRow("many runs, several threads") << largeLog(Layout::Command, 24000) << 24000;
    QTest::newRow("many runs, compact, nested")
        << largeLog(Layout::Compact, 24000, R"("backtrace":{"frames":[{"a":1},{"b":[{"c":{}},{}]}]},)")
        << 24000;
    // A single text of three mebibytes leaves no boundary between entries at which the output
    // could be divided. It has no newline at its end, unlike the generated logs.
    QTest::newRow("one element") << "[{\"eventMessage\":\"m0\",\"text\":\"" + QByteArray(3 << 20, 'y')
                                        + "\",\"processID\":0}]"
                                 << 1;
}

// Every entry is checked against its own index, so an entry dropped, doubled or out of order where
// two runs meet fails at the first index affected. The type of text is checked as well, since it
// stands behind the extra member and would be missed if that were skipped wrongly.
void TestParsedLog::parsesLargeOutputsWhole()
{
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    const auto log = ParsedLog::parse(json);
    QVERIFY(log);
    QCOMPARE(log->size(), count);
    for (int i = 0; i < count; ++i) {
        const LogEntry entry = log->at(EntryIndex{i});
        const QByteArray expected = "m" + QByteArray::number(i);
        QCOMPARE(QByteArray::fromStdString(std::string(entry.value(CatalogueField::eventMessage).text)),
                 expected);
        QCOMPARE(entry.value("processID").integer, i);
        QCOMPARE(entry.value("text").type, Type::Text);
    }
    // The bytes handed in are not changed by the parse.
    QVERIFY(json.endsWith("]\n") || json.endsWith("}]"));
}

void TestParsedLog::rejectsLargeBadOutputs_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Error>("error");
    const QByteArray good = largeLog(Layout::Command, 4000);
    QByteArray brokenMiddle = good;
    // The seven bytes of the quoted message are replaced by seven others, with a blank for the
    // closing quote. The string then runs on into a raw line break, which JSON forbids, while
    // every later byte keeps its place.
    brokenMiddle.replace(good.indexOf("\"m2000\""), 7, "\"m2000 ");
    QByteArray brokenEnd = good;
    brokenEnd.chop(2);
    QByteArray extraBracket = good;
    // The bracket goes in before the comma ahead of entry 3000, so the array is complete there and
    // a thousand sound entries follow it. The reader may not stop at the first closing.
    extraBracket.insert(extraBracket.indexOf(",{\n  \"eventMessage\" : \"m3000\""), "]");
    QTest::newRow("broken in the middle") << brokenMiddle << Error::NotJson;
    QTest::newRow("no closing bracket") << brokenEnd << Error::NotJson;
    QTest::newRow("trailing garbage") << good + "x" << Error::NotJson;
    QTest::newRow("array closed early") << extraBracket << Error::NotJson;
    // The whole is valid JSON with an array inside, so the error is about the top level and not
    // the syntax.
    QTest::newRow("object top level") << "{\"a\":" + good + "}" << Error::NotArray;
    QByteArray brokenLateInManyRuns = largeLog(Layout::Command, 24000);
    // Entry 23000 of 24000 lies some 22 million bytes in, so the fault is met long after many good
    // runs. Their entries must not come back as a partial log.
    brokenLateInManyRuns.replace(brokenLateInManyRuns.indexOf("\"m23000\""), 8, "\"m23000 ");
    QTest::newRow("broken late in many runs") << brokenLateInManyRuns << Error::NotJson;
}

void TestParsedLog::rejectsLargeBadOutputs()
{
    QFETCH(QByteArray, json);
    QFETCH(Error, error);
    const QByteArray before = json;
    const auto outcome = ParsedLog::parseChecked(json);
    QCOMPARE(outcome.error, error);
    QVERIFY(!outcome.log);
    QVERIFY(json == before);
}

void TestParsedLog::parsesAfterADenserTapeOnTheSameThread_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count");
    // A string word at every tape position, each five bytes past the one before: a word
    // read past the later, shorter tape would claim far too few string bytes for it.
    const auto emptyStrings = [](int count) {
        // The first string is written outside the loop so that a comma precedes only the later
        // ones. The result has exactly count strings and three bytes of JSON for each.
        QByteArray json = "[\"\"";
        for (int i = 1; i < count; ++i)
            json += ",\"\"";
        return json + "]";
    };
    // Texts of NUL characters: a length read inside them is zero.
    QByteArray nuls;
    // Each escape is six bytes of JSON and decodes to one NUL, so 5400 bytes here become the 900
    // characters the test expects in every text.
    for (int i = 0; i < 900; ++i)
        nuls += "\\u0000";
    QTest::newRow("small output") << emptyStrings(650000) << largeLog(Layout::Compact, 300, {}, nuls) << 300;
    QTest::newRow("in runs, compact layout")
        << emptyStrings(650000) << largeLog(Layout::Compact, 1000, {}, nuls) << 1000;
    QTest::newRow("in runs, command layout")
        << emptyStrings(650000) << largeLog(Layout::Command, 1000, {}, nuls) << 1000;
}

void TestParsedLog::parsesAfterADenserTapeOnTheSameThread()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    // The dense output comes before each of the two later ones. The second round repeats the check
    // on a thread whose state has already grown and been used for both.
    const auto outcomes = parseInTurnOnNewThread({earlier, json, earlier, json});
    QCOMPARE(outcomes.size(), std::size_t(4));
    for (const ParsedLog::ParseOutcome& outcome : outcomes)
        QCOMPARE(outcome.error, Error::None);
    // Positions 1 and 3 are the sparser outputs; 0 and 2 only prepare the thread and need no more
    // than to parse.
    for (const std::size_t later : {std::size_t(1), std::size_t(3)}) {
        const auto& log = outcomes[later].log;
        QCOMPARE(log->size(), count);
        for (int i = 0; i < count; ++i) {
            const LogEntry entry = log->at(EntryIndex{i});
            QCOMPARE(QByteArray::fromStdString(std::string(entry.value(CatalogueField::eventMessage).text)),
                     "m" + QByteArray::number(i));
            // The length is compared because the text is all NULs: anything that stops at the
            // first one would see an empty text.
            QCOMPARE(entry.value("text").text.size(), std::size_t(900));
            QCOMPARE(entry.value("processID").integer, i);
        }
    }
}

void TestParsedLog::keepsEveryStringWhenANumberEndsTheTape_data()
{
    // A number's second tape word whose top byte is that of a string word: 0x22 for the
    // integer, 0x22a8... for the real.
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<int>("count");
    // The integer is 34 times 2 to the power of 56, so its top byte is 0x22 and its other bytes
    // are zero. Each row's count includes the entry with the two long texts that the test puts in
    // front.
    QTest::newRow("integer in the last entry") << QByteArray(R"({"traceID":2449958197289549824})") << 2;
    QTest::newRow("real in the last entry") << QByteArray(R"({"traceID":1e-141})") << 2;
    QTest::newRow("integer as the last entry") << QByteArray("2449958197289549824") << 2;
    // This ending holds two elements, an object and a nested array, so the small output has three
    // entries. Here the number is followed by closings of arrays alone, with no object around it.
    QTest::newRow("integer nested in the last entry")
        << QByteArray(R"({"eventMessage":"n"},[[2449958197289549824]])") << 3;
    QTest::newRow("integer in an entry of its own") << QByteArray(R"([],{"a":[]},{"b":1e-141})") << 4;
}

void TestParsedLog::keepsEveryStringWhenANumberEndsTheTape()
{
    QFETCH(QByteArray, ending);
    QFETCH(int, count);
    const QByteArray text(3000, 't');
    // Both long texts stand ahead of the ending and are compared in full, so string bytes
    // miscounted because of the number at the end would show as a cut or wrong text.
    const QByteArray json = "[{\"text\":\"" + text + "\",\"other\":\"" + text + "\"}," + ending + "]";
    // The same ending on an output read in runs.
    QByteArray large = largeLog(Layout::Compact, 3000);
    // Taking off the bracket and newline reopens the array, and the ending is added as further
    // elements before it is closed again.
    large.chop(2);
    large += "," + ending + "]\n";
    const auto outcomes = parseInTurnOnNewThread({json, large});
    QCOMPARE(outcomes.size(), std::size_t(2));
    QVERIFY(outcomes[0].log);
    QCOMPARE(outcomes[0].log->size(), count);
    const LogEntry first = outcomes[0].log->at(EntryIndex{0});
    QCOMPARE(QByteArray::fromStdString(std::string(first.value("text").text)), text);
    QCOMPARE(QByteArray::fromStdString(std::string(first.value("other").text)), text);
    QVERIFY(outcomes[1].log);
    // The ending adds count - 1 entries, since count also covers the first entry of the small
    // output. With a count of 3, the large log has 3000 + 2 = 3002.
    QCOMPARE(outcomes[1].log->size(), 3000 + count - 1);
    // Index 2999 is the last generated entry, directly before the ending, so its strings are the
    // nearest ones to the number.
    const LogEntry lastOfRuns = outcomes[1].log->at(EntryIndex{2999});
    QCOMPARE(lastOfRuns.value("text").text, std::string(900, 'x'));
    QCOMPARE(lastOfRuns.value(CatalogueField::eventMessage).text, "m2999");
}

void TestParsedLog::rejectsWhatIsNoArray_data()
{
    // Two errors are told apart: text that is not one complete JSON value is NotJson, and a valid
    // value of another kind is NotArray. Empty and blank outputs hold no value and so belong to
    // the first.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Error>("error");
    QTest::newRow("empty") << QByteArray() << Error::NotJson;
    QTest::newRow("blank") << QByteArray("  \n") << Error::NotJson;
    QTest::newRow("invalid") << QByteArray("[{\"a\":}]") << Error::NotJson;
    QTest::newRow("truncated") << QByteArray("[{\"a\":1},") << Error::NotJson;
    QTest::newRow("trailing garbage") << QByteArray("[] x") << Error::NotJson;
    // Neither 0xFF nor 0xFE can occur in UTF-8, so the string is refused although its quotes and
    // brackets are in order.
    QTest::newRow("bad utf-8") << QByteArray("[\"\xff\xfe\"]") << Error::NotJson;
    QTest::newRow("fragment number") << QByteArray("3") << Error::NotArray;
    QTest::newRow("fragment string") << QByteArray("\"x\"") << Error::NotArray;
    QTest::newRow("fragment null") << QByteArray("null") << Error::NotArray;
    QTest::newRow("object top level") << QByteArray("{\"a\":[1]}") << Error::NotArray;
}

void TestParsedLog::rejectsWhatIsNoArray()
{
    QFETCH(QByteArray, json);
    QFETCH(Error, error);
    const auto outcome = ParsedLog::parseChecked(json);
    QCOMPARE(outcome.error, error);
    QVERIFY(!outcome.log);
    // The short form gives no reason, but it must refuse exactly the same outputs by returning
    // null.
    QVERIFY(!ParsedLog::parse(json));
}

void TestParsedLog::keepsEntriesInOrder()
{
    const auto log = ParsedLog::parse(R"([{"eventMessage":"a"},{"eventMessage":"b"},{"eventMessage":"c"}])");
    QVERIFY(log);
    QCOMPARE(log->size(), 3);
    QCOMPARE(log->at(EntryIndex{0}).value("eventMessage").text, "a");
    QCOMPARE(log->at(EntryIndex{2}).value("eventMessage").text, "c");
    QCOMPARE(ParsedLog::parseChecked("[]").error, Error::None);
    // An array without elements is a valid log of size zero, not an error, and blanks around or
    // inside it change nothing.
    QCOMPARE(ParsedLog::parse(" [ ] ")->size(), 0);
}

void TestParsedLog::readsEveryValueType_data()
{
    QTest::addColumn<QByteArray>("json");
    // The type travels as an int, cast both here and in the test, so FieldValue::Type is not a
    // column type itself.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    // One column serves three types: the test reads it as the integer, the real or the boolean,
    // with anything but zero meaning true. For the other types it is not compared.
    QTest::addColumn<double>("number");
    QTest::newRow("text with escapes") << QByteArray(R"("a\/b\n\"c\" \u00e9")") << int(Type::Text)
                                       << QStringLiteral("a/b\n\"c\" \u00e9") << 0.0;
    QTest::newRow("empty text") << QByteArray(R"("")") << int(Type::Text) << QString() << 0.0;
    QTest::newRow("integer") << QByteArray("-42") << int(Type::Integer) << QString() << -42.0;
    QTest::newRow("zero") << QByteArray("0") << int(Type::Integer) << QString() << 0.0;
    QTest::newRow("real") << QByteArray("1.5") << int(Type::Real) << QString() << 1.5;
    // The spelling decides the type, not the value: 2e3 is a whole number and still a Real.
    QTest::newRow("exponent") << QByteArray("2e3") << int(Type::Real) << QString() << 2000.0;
    QTest::newRow("null") << QByteArray("null") << int(Type::Null) << QString() << 0.0;
    QTest::newRow("true") << QByteArray("true") << int(Type::Boolean) << QString() << 1.0;
    QTest::newRow("false") << QByteArray("false") << int(Type::Boolean) << QString() << 0.0;
    QTest::newRow("array") << QByteArray("[1,2]") << int(Type::Other) << QString() << 0.0;
    QTest::newRow("object") << QByteArray(R"({"x":1})") << int(Type::Other) << QString() << 0.0;
    // The reader holds no integer beyond 64 bits; one such must not cost the whole output.
    QTest::newRow("integer beyond 64 bits") << QByteArray("18446744073709551616") << int(Type::Text)
                                            << QStringLiteral("18446744073709551616") << 0.0;
    QTest::newRow("negative integer beyond 64 bits") << QByteArray("-9223372036854775809") << int(Type::Text)
                                                     << QStringLiteral("-9223372036854775809") << 0.0;
    QTest::newRow("integer of 40 digits")
        << QByteArray("1234567890123456789012345678901234567890") << int(Type::Text)
        << QStringLiteral("1234567890123456789012345678901234567890") << 0.0;
    // Nor any real beyond a double's range.
    QTest::newRow("real beyond a double")
        << QByteArray("1e400") << int(Type::Text) << QStringLiteral("1e400") << 0.0;
    QTest::newRow("negative real beyond a double")
        << QByteArray("-1.5E+309") << int(Type::Text) << QStringLiteral("-1.5E+309") << 0.0;
    QTest::newRow("real of 400 digits") << QByteArray(QByteArray(400, '9') + ".5") << int(Type::Text)
                                        << QString(QString(400, u'9') + QStringLiteral(".5")) << 0.0;
    // Too small is treated unlike too large: 1e-400 becomes a Real of zero, while 1e400 keeps its
    // digits as Text.
    QTest::newRow("real too small for a double")
        << QByteArray("1e-400") << int(Type::Real) << QString() << 0.0;
}

void TestParsedLog::readsEveryValueType()
{
    QFETCH(QByteArray, json);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(double, number);
    // The value sits between other members so that a wrong skip would show.
    const auto log = ParsedLog::parse("[{\"timestamp\":1,\"eventMessage\":" + json + ",\"custom\":" + json
                                      + ",\"processID\":7}]");
    QVERIFY(log);
    const LogEntry entry = log->at(EntryIndex{0});
    for (const FieldValue& value : {entry.value("eventMessage"), entry.value("custom")}) {
        QCOMPARE(int(value.type), type);
        QCOMPARE(QString::fromUtf8(value.text.data(), qsizetype(value.text.size())), text);
        // Only the member that belongs to the type is compared, as the others mean nothing for it.
        // The text is compared for every type, and must be empty for all but Text.
        if (value.type == Type::Integer)
            QCOMPARE(double(value.integer), number);
        if (value.type == Type::Real)
            QCOMPARE(value.real, number);
        if (value.type == Type::Boolean)
            QCOMPARE(value.boolean, number != 0.0);
    }
    QCOMPARE(entry.value(CatalogueField::processID).integer, 7);
    QCOMPARE(entry.value("timestamp").integer, 1);
}

void TestParsedLog::keepsLargeIntegersExact_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("isUnsigned");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<quint64>("unsignedInteger");
    // This is the first whole number a double cannot hold: through a double it would come back as
    // 9007199254740992.
    QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << false << qint64(9007199254740993LL)
                              << quint64(0);
    QTest::newRow("int64 max") << QByteArray("9223372036854775807") << false
                               << std::numeric_limits<qint64>::max() << quint64(0);
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << false
                               << std::numeric_limits<qint64>::min() << quint64(0);
    // One past the largest signed value changes the type to Unsigned, which then serves up to
    // 18446744073709551615. The next number after that is kept as text, as the value type rows
    // show.
    QTest::newRow("int64 max + 1") << QByteArray("9223372036854775808") << true << qint64(0)
                                   << quint64(9223372036854775808ULL);
    QTest::newRow("uint64 max") << QByteArray("18446744073709551615") << true << qint64(0)
                                << std::numeric_limits<quint64>::max();
}

void TestParsedLog::keepsLargeIntegersExact()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, isUnsigned);
    QFETCH(qint64, integer);
    QFETCH(quint64, unsignedInteger);
    const auto log = ParsedLog::parse("[{\"traceID\":" + json + "}]");
    QVERIFY(log);
    const FieldValue value = log->at(EntryIndex{0}).value(CatalogueField::traceID);
    // The type is checked before the value because it says which of the two members is valid. The
    // zero in the other column is only a filler and is never compared.
    QCOMPARE(value.type, isUnsigned ? Type::Unsigned : Type::Integer);
    if (isUnsigned)
        QCOMPARE(value.unsignedInteger, unsignedInteger);
    else
        QCOMPARE(value.integer, integer);
}

void TestParsedLog::keepsNonObjectsAsEntriesWithoutKeys()
{
    const auto log = ParsedLog::parse(R"([1,"x",null,[{"eventMessage":"inner"}],{"eventMessage":"m"}])");
    QVERIFY(log);
    QCOMPARE(log->size(), 5);
    // Entry 3 is an array with an object inside that does have an eventMessage. The lookup must
    // not reach into it, so has() is false there just as for the number, the text and null.
    for (qsizetype i = 0; i < 4; ++i) {
        const LogEntry entry = log->at(EntryIndex{i});
        QVERIFY(!entry.isObject());
        QVERIFY(!entry.has("eventMessage"));
        QVERIFY(!entry.has("anything"));
    }
    QVERIFY(log->at(EntryIndex{4}).isObject());
    QCOMPARE(log->at(EntryIndex{4}).value(CatalogueField::eventMessage).text, "m");
    // Out of range reads absent rather than outside the log.
    QVERIFY(!log->at(EntryIndex{5}).has(CatalogueField::eventMessage));
    // Both ends are tried for a log of five entries: 5 is one past the last and -1 is before the
    // first. Callers may thus look up a stale index without checking it first.
    QVERIFY(!log->at(EntryIndex{-1}).has("eventMessage"));
}

void TestParsedLog::lastOfDuplicateKeysWins()
{
    // The duplicates are not next to each other, so the reader cannot settle on the first match or
    // compare neighbours alone. Lookup by name and by catalogue field must agree on the later
    // value.
    const auto log = ParsedLog::parse(R"([{"subsystem":"a","x":1,"subsystem":"b","x":2}])");
    QVERIFY(log);
    QCOMPARE(log->at(EntryIndex{0}).value("subsystem").text, "b");
    QCOMPARE(log->at(EntryIndex{0}).value(CatalogueField::subsystem).text, "b");
    QCOMPARE(log->at(EntryIndex{0}).value("x").integer, 2);
}

void TestParsedLog::findsKeysInAnyOrder()
{
    // Consecutive entries with different key orders and a nested value between keys.
    const auto log = ParsedLog::parse(R"([
        {"category":"c1","processID":1,"eventMessage":"m1"},
        {"eventMessage":"m2","nested":{"category":"no","list":[1,{"processID":9}]},"category":"c2"},
        {"processID":3,"category":"c3"}])");
    QVERIFY(log);
    // The nested object has a category of its own that comes first, so "no" here would mean the
    // lookup had entered it. In the same way, the processID of 9 inside the list must not count as
    // the entry's.
    QCOMPARE(log->at(EntryIndex{1}).value(CatalogueField::category).text, "c2");
    QVERIFY(!log->at(EntryIndex{1}).has(CatalogueField::processID));
    QCOMPARE(log->at(EntryIndex{1}).value("eventMessage").text, "m2");
    QCOMPARE(log->at(EntryIndex{2}).value(CatalogueField::category).text, "c3");
    QCOMPARE(log->at(EntryIndex{2}).value(CatalogueField::processID).integer, 3);
    QVERIFY(!log->at(EntryIndex{2}).has(CatalogueField::eventMessage));
    // Entry 0 is read after entries whose keys stand in other places, so the answer may not depend
    // on where the previous lookup found its key.
    QCOMPARE(log->at(EntryIndex{0}).value(CatalogueField::processID).integer, 1);
}

void TestParsedLog::findsValuesFarIntoAnEntry()
{
    // A nested array of 40,000 numbers puts the message beyond what a short offset holds.
    QByteArray big = "[";
    // At two tape words a number, the array alone takes 80,000 words, while 16 bits count no
    // further than 65,535.
    for (int i = 0; i < 40000; ++i)
        big += (i ? "," : "") + QByteArray::number(i);
    big += "]";
    const auto log =
        ParsedLog::parse("[{\"category\":\"near\",\"big\":" + big
                         + ",\"eventMessage\":\"far\",\"other\":7},{\"eventMessage\":\"next\"}]");
    QVERIFY(log);
    const LogEntry entry = log->at(EntryIndex{0});
    QCOMPARE(entry.value(CatalogueField::category).text, "near");
    QCOMPARE(entry.value(CatalogueField::eventMessage).text, "far");
    QCOMPARE(entry.value("other").integer, 7);
    // The message and other lie behind the array and category before it, so near and far values
    // are both read from one entry. The following entry shows that the long one ends where it
    // should.
    QCOMPARE(entry.value("big").type, Type::Other);
    QCOMPARE(log->at(EntryIndex{1}).value(CatalogueField::eventMessage).text, "next");
}

void TestParsedLog::refusesOutputAtTheSizeLimit()
{
    const QByteArray json = R"([{"eventMessage":"12345"}])";
    const auto size = std::size_t(json.size());
    // The limit is exclusive. This output has 26 bytes, so a limit of 26 refuses it and 27 lets it
    // through.
    QCOMPARE(ParsedLog::parseChecked(json, size).error, Error::TooLarge);
    QVERIFY(!ParsedLog::parseChecked(json, size).log);
    QCOMPARE(ParsedLog::parseChecked(json, size + 1).error, Error::None);
    // Below four gibibytes, every byte position in an accepted output fits in 32 unsigned bits.
    QVERIFY(ParsedLog::maxParseBytes < (std::size_t(4) << 30));
}

void TestParsedLog::parsesWithoutSpareCapacity()
{
    // A fixed-size array has no spare room after its bytes: the parse must make its own.
    QByteArray tight(R"([{"eventMessage":"tight"}])");
    // Squeezing gives back unused capacity, so this array is the opposite of what padded()
    // returns.
    tight.squeeze();
    const auto log = ParsedLog::parse(tight);
    QVERIFY(log);
    QCOMPARE(log->at(EntryIndex{0}).value("eventMessage").text, "tight");
    // Raw data is only borrowed: the array does not own these five bytes and there is no capacity
    // to grow into. The parse therefore has to work from a buffer of its own.
    const QByteArray raw = QByteArray::fromRawData("[1,2]", 5);
    QCOMPARE(ParsedLog::parse(raw)->size(), 2);
}

void TestParsedLog::outlivesItsInput()
{
    std::shared_ptr<const ParsedLog> log;
    {
        QByteArray json(R"([{"eventMessage":"kept after the bytes are gone"}])");
        // With the spare room in place and the array moved in, the parse has no need to copy the
        // bytes. The text must stay readable even so once this scope has ended, so the log has to
        // own whatever its views point to.
        json.reserve(json.size() + 64);
        log = ParsedLog::parse(std::move(json));
    }
    QVERIFY(log);
    QCOMPARE(log->at(EntryIndex{0}).value("eventMessage").text, "kept after the bytes are gone");
    QVERIFY(log->memoryBytes() > 0);
}

void TestParsedLog::emptyLogHasNoEntries()
{
    const auto log = ParsedLog::empty();
    QVERIFY(log);
    QCOMPARE(log->size(), 0);
    QVERIFY(!log->at(EntryIndex{0}).has("eventMessage"));
    // The pointers are compared, not the contents: every call hands out the same shared empty log.
    QCOMPARE(ParsedLog::empty(), log);
}

void TestParsedLog::keepsTinyEntriesSmall_data()
{
    QTest::addColumn<QByteArray>("element");
    // The bound is for each repetition of the element text, not for each entry. The last row
    // repeats four entries at once, so its 256 bytes allow 64 for an entry on average.
    QTest::addColumn<int>("maxBytesPerElement");
    // Each output is large enough to be read in runs; the whole-text reader keeps the same.
    QTest::newRow("empty objects") << QByteArray("{}") << 16;
    QTest::newRow("numbers") << QByteArray("1") << 16;
    QTest::newRow("empty arrays") << QByteArray("[]") << 16;
    QTest::newRow("texts") << QByteArray(R"("abc")") << 16;
    QTest::newRow("one key outside the catalogue") << QByteArray(R"({"a":1})") << 64;
    QTest::newRow("one catalogue key") << QByteArray(R"({"processID":1})") << 64;
    // Entries that keep their words after ones that keep none: a nested value ahead of a
    // key shows where the words moved to.
    QTest::newRow("nested entries among empty ones")
        << QByteArray(R"({},3,{"eventMessage":"m","nested":{"a":[1,{"b":"c"}]},"after":7},[])") << 256;
}

void TestParsedLog::keepsTinyEntriesSmall()
{
    QFETCH(QByteArray, element);
    QFETCH(int, maxBytesPerElement);
    constexpr int kCount = 1 << 20;
    QByteArray json = "[" + element;
    // Each of the 1,048,576 repetitions needs its own length and a comma. Reserving it all at once
    // keeps the loop from moving a growing buffer again and again.
    json.reserve(kCount * (element.size() + 1) + 64);
    for (int i = 1; i < kCount; ++i)
        json += "," + element;
    json += "]";
    // A log with a single repetition gives both the number of entries in the element and the
    // values to expect. In the last row that is four entries, so entry i of the big log must equal
    // entry i % 4 here.
    const auto reference = ParsedLog::parse(padded("[" + element + "]"));
    QVERIFY(reference);
    const qsizetype perElement = reference->size();
    const auto log = ParsedLog::parse(std::move(json));
    QVERIFY(log);
    QCOMPARE(log->size(), kCount * perElement);
    // On failure the message gives the bytes really kept for each repetition, which can be
    // compared with the bound directly.
    QVERIFY2(log->memoryBytes() <= std::size_t(kCount) * std::size_t(maxBytesPerElement),
             qPrintable(QString::number(double(log->memoryBytes()) / kCount)));
    // A sample is enough across a million entries or more. The step leaves a remainder of 3 when
    // divided by 4, so in the last row the samples go through positions 0, 3, 2, 1 and all four
    // entries of the element are met.
    for (qsizetype i = 0; i < log->size(); i += 99991) {
        const LogEntry entry = log->at(EntryIndex{i});
        const LogEntry expected = reference->at(EntryIndex{i % perElement});
        QCOMPARE(entry.isObject(), expected.isObject());
        for (const char* key : {"eventMessage", "processID", "a", "after", "nested", "missing"}) {
            const FieldValue value = entry.value(key);
            const FieldValue want = expected.value(key);
            QCOMPARE(value.type, want.type);
            QCOMPARE(value.text, want.text);
            QCOMPARE(value.integer, want.integer);
        }
    }
}

void TestParsedLog::reportsMemoryRunningOut_data()
{
    // Requests from this size on fail; where the parse runs out differs.
    QTest::addColumn<int>("failFromKilobytes");
    QTest::newRow("the reader's working memory for a run") << 512;
    QTest::newRow("the kept entries of the whole text") << 8192;
}

void TestParsedLog::reportsMemoryRunningOut()
{
    QFETCH(int, failFromKilobytes);
    QByteArray json = "[";
    // About two million short entries make over 50 million bytes, so that both sizes in the table
    // are reached. The text is built before allocations begin to fail, and its own growth is not
    // affected.
    for (int i = 0; i < 1 << 21; ++i)
        json += (i ? R"(,{"eventMessage":"m)" : R"({"eventMessage":"m)") + QByteArray::number(i) + "\"}";
    json += "]";
    ParsedLog::ParseOutcome outcome;
    {
        // Requests fail only while this object lives. The block ends it before the results are
        // compared, and the outcome is declared outside so that it survives.
        const testing::FailingAllocations failing(std::size_t(failFromKilobytes) << 10);
        outcome = ParsedLog::parseChecked(std::move(json));
        // Without this the test could pass for another reason; it proves that a request was in
        // fact refused during the parse.
        QVERIFY(failing.failures() > 0);
    }
    QCOMPARE(outcome.error, Error::OutOfMemory);
    QVERIFY(!outcome.log);
    // The next parse, with memory to spare, is whole.
    QCOMPARE(ParsedLog::parse(padded(R"([{"eventMessage":"after"}])"))
                 ->at(EntryIndex{0})
                 .value("eventMessage")
                 .text,
             "after");
}

void TestParsedLog::joinedReadsAsOneParse_data()
{
    // Each log after the first is joined to the snapshot before it.
    QTest::addColumn<QList<int>>("counts");
    QTest::newRow("two small logs") << QList<int>{10, 5};
    QTest::newRow("an empty log on either side") << QList<int>{0, 12, 0, 3};
    // The first log is big and the later ones small, as when new entries arrive after a first
    // load.
    QTest::newRow("a log read in runs, then arrivals") << QList<int>{60000, 7, 4096};
    // The sizes lead up to a segment's edge and over it: 4095 entries, then 4096, then 4097, and
    // at last 9000 more that span several segments.
    QTest::newRow("the older log one short of a full index segment") << QList<int>{4095, 1, 1, 9000};
    QTest::newRow("the older log exactly a full index segment") << QList<int>{4096, 4096, 1};
    QTest::newRow("many small arrivals") << QList<int>{1, 2, 3, 500, 1, 1, 4000, 17, 1, 1, 1, 250};
}

void TestParsedLog::joinedReadsAsOneParse()
{
    QFETCH(QList<int>, counts);
    std::vector<std::shared_ptr<const ParsedLog>> snapshots;
    std::vector<QByteArray> digests;
    int total = 0;
    for (const int count : counts) {
        // Numbering goes on from the running total, so the arrival holds exactly the elements that
        // the reference log below has in the same places.
        const auto arrival = ParsedLog::parse(padded("[" + mixedElements(total, count) + "]"));
        QVERIFY(arrival);
        QCOMPARE(arrival->size(), count);
        // Every snapshot is kept alive, not just the newest. The digests taken now are compared
        // again after all the joins, when later growth could have disturbed storage shared with
        // the older ones.
        snapshots.push_back(snapshots.empty() ? arrival : ParsedLog::joined(snapshots.back(), arrival));
        digests.push_back(valuesDigest(*snapshots.back()));
        total += count;
        // All elements so far are parsed again as one output, and the joined log must match it in
        // size and in every value. For counts of 10 and 5 the second round compares 10 + 5 joined
        // entries with elements 0 to 14.
        const auto whole = ParsedLog::parse(padded("[" + mixedElements(0, total) + "]"));
        QVERIFY(whole);
        QCOMPARE(snapshots.back()->size(), whole->size());
        QCOMPARE(digests.back(), valuesDigest(*whole));
    }
    // Growing left every earlier snapshot as it was.
    for (std::size_t i = 0; i < snapshots.size(); ++i)
        QCOMPARE(valuesDigest(*snapshots[i]), digests[i]);
    // With one side missing, the other is returned as the same object and nothing is copied. With
    // both missing, the result is a log without entries and never null, so it can be used straight
    // away.
    QCOMPARE(ParsedLog::joined(snapshots.back(), nullptr), snapshots.back());
    QCOMPARE(ParsedLog::joined(nullptr, snapshots.back()), snapshots.back());
    QCOMPARE(ParsedLog::joined(nullptr, nullptr)->size(), 0);
}

void TestParsedLog::readsPiecesAsTheWhole_data()
{
    // The output arrives in pieces of `pieceBytes`, and a piece also ends just after each
    // `breakAfter` in it; the outcome is that of the whole output read at once.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("pieceBytes");
    QTest::addColumn<QByteArray>("breakAfter");
    QTest::addColumn<std::size_t>("limit");
    // The parser's own limit stands in the rows where size plays no part.
    const std::size_t none = ParsedLog::maxParseBytes;
    const QByteArray command = largeLog(Layout::Command, 6000);
    // The note has an escaped backslash followed by an escaped quote, which does not end the
    // string, and closes with an escaped backslash before a real quote, which does. Telling the
    // two apart needs the whole row of backslashes counted, even when a piece ends within it.
    const QByteArray tricky = largeLog(Layout::Compact, 6000, R"("note":"},{ \"a\\\" ],[ \u00e9 \\",)");
    QTest::newRow("command layout, pipe-sized pieces") << command << 65536 << QByteArray() << none;
    QTest::newRow("command layout, odd pieces") << command << 4099 << QByteArray() << none;
    QTest::newRow("one piece") << command << int(command.size()) << QByteArray() << none;
    QTest::newRow("between entries") << command << 65536 << QByteArray("},") << none;
    // The blank after the brace occurs only in the note, since compact entries follow each other
    // without one. Every such break therefore falls inside a string.
    QTest::newRow("inside strings") << tricky << 65536 << QByteArray("},{ ") << none;
    QTest::newRow("after a backslash") << tricky << 65536 << QByteArray("\\") << none;
    QTest::newRow("inside an escape") << tricky << 65536 << QByteArray("\\u00") << none;
    QTest::newRow("after an escaped quote") << tricky << 65536 << QByteArray("\\\"") << none;
    // One escaped quote past the first run's size, a separator behind it: a backslash
    // forgotten at the end of a piece would end the string there and cut the array inside it.
    QByteArray oneEscape = largeLog(Layout::Compact, 6000);
    // The search text is eight bytes long, so the note goes in right after the message's comma as
    // a member of its own. At about 950 bytes an entry, number 1500 starts near 1.4 million bytes,
    // beyond one mebibyte.
    oneEscape.insert(oneEscape.indexOf(R"("m1500",)") + 8, R"("note":"x\" },{ y",)");
    QTest::newRow("a piece ending on a backslash") << oneEscape << 65536 << QByteArray("\\") << none;
    // The same escape as the last byte of a scanner block of 64 bytes: at a piece's end, and
    // with less than a block left in the piece.
    const auto blockEscape = [](int pieceBytes) {
        QByteArray json = largeLog(Layout::Compact, 6000);
        const qsizetype noteAt = json.indexOf(R"("m1500",)") + 8;
        // The backslash is the tenth byte of the note, at noteAt + 9. The blanks move it to offset
        // 63 of a piece: if it stood at offset 10 of 64, 53 blanks are added. Adding pieceBytes
        // before the last remainder keeps the count from going negative, and blanks between
        // members are valid JSON.
        const qsizetype blanks = (63 - (noteAt + 9) % pieceBytes + pieceBytes) % pieceBytes;
        json.insert(noteAt, QByteArray(blanks, ' ') + R"("note":"x\" },{ y",)");
        return json;
    };
    // With pieces of 64 bytes the backslash ends the piece itself. With 127 it ends the first
    // block, and 63 bytes are left, one too few for a second.
    QTest::newRow("a block ending on a backslash") << blockEscape(64) << 64 << QByteArray() << none;
    QTest::newRow("a block ending on a backslash, a short block after it")
        << blockEscape(127) << 127 << QByteArray() << none;
    // Pieces of one scanner block cross runs of escapes at every alignment.
    QTest::newRow("escapes at block edges")
        << largeLog(Layout::Compact, 3000, "\"note\":\"" + QByteArray("\\\\").repeated(31) + "\\\" },{ \",")
        << 64 << QByteArray() << none;
    QTest::newRow("nested values") << largeLog(Layout::Compact, 24000,
                                               R"("backtrace":{"frames":[{"a":1},{"b":[{"c":{}},{}]}]},)")
                                   << 65536 << QByteArray("[{") << none;
    // Closings that bring the depth back to the array's level fall at every place of a
    // scanner block, inside pieces of an odd size.
    QTest::newRow("nested values at every alignment")
        << largeLog(Layout::Compact, 30000, R"("n":[[{}],[]],"s":"]}],",)", QByteArray(20, 'x')) << 61
        << QByteArray() << none;
    // The break after every closing brace makes many pieces far shorter than 8192 bytes, some
    // ending between entries and some after a nested object.
    QTest::newRow("entries of every kind")
        << "[" + mixedElements(0, 100000) + "]" << 8192 << QByteArray("}") << none;
    QTest::newRow("blanks around the array") << " \n\t" + command + " \r\n " << 65536 << QByteArray() << none;
    // One byte at a time, every position becomes a piece's end, including those within the escape
    // and between an entry and its comma.
    QTest::newRow("small output") << QByteArray(R"([{"eventMessage":"a"},{"b":"c,\"}"}])") << 1
                                  << QByteArray() << none;
    QTest::newRow("empty array") << QByteArray(" [ ] ") << 1 << QByteArray() << none;
    QTest::newRow("long integers kept as text")
        << largeLog(Layout::Compact, 6000, R"("big":123456789012345678901234567890,"far":1e400,)") << 65536
        << QByteArray() << none;
    // Errors.
    QByteArray truncated = command;
    truncated.chop(2);
    QTest::newRow("truncated") << truncated << 65536 << QByteArray() << none;
    // The last entry's text starts 927 bytes before the end and has 900 characters, so the cut
    // falls 27 characters into it.
    QTest::newRow("truncated inside a string")
        << command.left(command.size() - 900) << 65536 << QByteArray() << none;
    QTest::newRow("trailing garbage") << command + "x" << 65536 << QByteArray() << none;
    QTest::newRow("a second array") << command + "[]" << 65536 << QByteArray() << none;
    QByteArray broken = command;
    broken.replace(command.indexOf("\"m3000\""), 7, "\"m3000 ");
    QTest::newRow("broken in the middle") << broken << 65536 << QByteArray() << none;
    QByteArray emptyElement = command;
    // The extra comma stands directly before the one ahead of entry 4000, which leaves nothing
    // between the two.
    emptyElement.insert(command.indexOf(",{\n  \"eventMessage\" : \"m4000\""), ",");
    QTest::newRow("an empty element") << emptyElement << 65536 << QByteArray() << none;
    QByteArray blankElement = command;
    // Three mebibytes of blanks between two commas are enough to fill runs on their own. Such a
    // run holds no value at all, and has to be refused just as two adjacent commas are.
    blankElement.insert(command.indexOf(",{\n  \"eventMessage\" : \"m4000\""),
                        "," + QByteArray(3 << 20, ' '));
    QTest::newRow("a blank element of megabytes") << blankElement << 65536 << QByteArray() << none;
    // Entries of more than a run each, so that runs are cut at both ends of an element.
    const QByteArray huge = R"({"eventMessage":"m","text":")" + QByteArray(1100000, 'h') + "\"}";
    QTest::newRow("a blank element between two runs")
        << "[" + huge + "," + huge + "," + QByteArray(2200000, ' ') + "," + huge + "]" << 65536
        << QByteArray() << none;
    QTest::newRow("a comma after the last of the runs")
        << "[" + huge + "," + huge + "," + huge + ", ]" << 65536 << QByteArray() << none;
    QTest::newRow("runs of one entry each")
        << "[" + huge + "," + huge + "," + huge + "]" << 65536 << QByteArray() << none;
    QByteArray trailingComma = command;
    // The comma goes in front of the last bracket of the output, so the array ends with a
    // separator and no element behind it.
    trailingComma.insert(trailingComma.lastIndexOf(']'), ",");
    QTest::newRow("a comma before the end") << trailingComma << 65536 << QByteArray() << none;
    QByteArray badUtf8 = command;
    // 0xC3 opens a two-byte sequence and needs a continuation byte after it. Here the next byte is
    // the digit 0, so the sequence is broken.
    badUtf8[command.indexOf("m5000") + 1] = char(0xC3);
    QTest::newRow("invalid UTF-8") << badUtf8 << 65536 << QByteArray() << none;
    // The array is reopened and given one more element, with 2000 arrays inside each other. The
    // brackets balance, so only the depth is unusual, and the stream has to judge it as the whole
    // parse does.
    QTest::newRow("too deep") << command.left(command.size() - 2) + ",{\"a\":" + QByteArray(2000, '[')
                                     + QByteArray(2000, ']') + "}]"
                              << 65536 << QByteArray() << none;
    QTest::newRow("object at the top") << "{\"a\":" + command + "}" << 65536 << QByteArray() << none;
    QTest::newRow("empty output") << QByteArray() << 1 << QByteArray() << none;
    QTest::newRow("blanks only") << QByteArray(" \n ") << 1 << QByteArray() << none;
    // A limit equal to the size refuses the output, and the next row's limit, one byte higher,
    // admits it. The stream has to count its bytes over all pieces to agree.
    QTest::newRow("at the size limit") << command << 65536 << QByteArray() << std::size_t(command.size());
    QTest::newRow("below the size limit")
        << command << 65536 << QByteArray() << std::size_t(command.size() + 1);
}

void TestParsedLog::readsPiecesAsTheWhole()
{
    QFETCH(QByteArray, json);
    QFETCH(int, pieceBytes);
    QFETCH(QByteArray, breakAfter);
    QFETCH(std::size_t, limit);
    // The outcome of the whole parse is the expectation, so the table lists no errors or counts.
    // The other tests establish that this reference is itself right.
    const ParsedLog::ParseOutcome whole = ParsedLog::parseChecked(padded(json), limit);
    ParsedLogStream stream(limit);
    qsizetype nextBreak = breakAfter.isEmpty() ? -1 : json.indexOf(breakAfter);
    int handed = 0;
    for (qsizetype at = 0; at < json.size();) {
        qsizetype end = std::min(json.size(), at + pieceBytes);
        // A break that ends within the piece shortens it; one that only begins there waits for the
        // next piece. The search goes on from the new end, so breaks never overlap and each piece
        // has at least one byte.
        if (nextBreak >= 0 && nextBreak + breakAfter.size() <= end) {
            end = nextBreak + breakAfter.size();
            nextBreak = json.indexOf(breakAfter, end);
        }
        // Every other piece is handed over whole, as a fetch hands its reads.
        if (++handed % 2 == 0) {
            QByteArray piece = json.mid(at, end - at);
            stream.append(piece);
            // Handing over the array itself leaves it empty, whereas the form taking a pointer and
            // a length leaves the caller's bytes alone. Alternating the two also checks that they
            // can be mixed within one stream.
            QVERIFY(piece.isEmpty());
        } else {
            stream.append(json.constData() + at, std::size_t(end - at));
        }
        at = end;
    }
    // Errors are asked for only here, not after each piece. For an empty output the loop never
    // runs, and finishing a stream that was given nothing must match parsing no bytes.
    const ParsedLog::ParseOutcome pieces = stream.finish();
    QCOMPARE(pieces.error, whole.error);
    QCOMPARE(pieces.log != nullptr, whole.log != nullptr);
    // Rows with an error end at the comparisons above, as there is no log to read. For the others,
    // the check on runs below proves that large outputs really were divided: 5.8 million bytes
    // shifted right by 21 ask for at least two cuts, and a small output asks for none.
    if (whole.log) {
        QCOMPARE(pieces.log->size(), whole.log->size());
        QCOMPARE(valuesDigest(*pieces.log), valuesDigest(*whole.log));
        // A run is cut at the first entry past a mebibyte.
        QVERIFY2(stream.runsCut() >= std::size_t(json.size() >> 21),
                 QByteArray::number(qulonglong(stream.runsCut())));
    }
}

// The tests need an application object but no display. The include that follows has to stay,
// because the class with Q_OBJECT is defined in a source file and its generated code must be
// compiled along with it.
QTEST_GUILESS_MAIN(TestParsedLog)
#include "test_parsed_log.moc"
