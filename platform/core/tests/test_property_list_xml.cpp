/*
 * Feeds XML property lists to readPropertyList and checks the value or error that comes back, then
 * checks the text writePropertyListXml makes. In the table tests a _data method fills the rows and
 * the method of the same name runs once per row. document() supplies the usual header, while rows
 * about the header, the encoding or a cut-off document spell out their own bytes. The limit tests
 * go to both sides of a boundary: nesting depth for the reader and both writers, and the number of
 * values for the reader.
 */
#include "property_list_test_support.h"

#include "platform/property_list.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A raw literal, since the text holds quotes. The writer's expected output repeats this line in
// full rather than using the constant, so a change here alters the input documents but not what
// the writer is held to.
const QByteArray kDoctype =
    R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)";

// A complete document around `body`, the plist element's content.
QByteArray document(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kDoctype + "\n<plist version=\"1.0\">\n" + body
           + "\n</plist>\n";
}

// Makes `depth` arrays inside one another, with nothing in the innermost. With `closed` false the
// text ends after the last opening tag, so a reader can report the depth only if it notices it
// before reaching the end.
QByteArray nestedArrays(int depth, bool closed)
{
    // There is no XML declaration or DOCTYPE here, which the reader accepts, as the row "no
    // declaration and no DOCTYPE" shows.
    QByteArray bytes = "<plist>";
    // An opening and a closing array tag take 7 + 8 = 15 bytes, and the plist pair another 15,
    // which the 20 covers. A depth of 1,000,000 thus reserves 15,000,020 bytes once instead of
    // growing the buffer again and again.
    bytes.reserve(depth * 15 + 20);
    for (int i = 0; i < depth; ++i)
        bytes += "<array>";
    // The closing plist tag belongs to this branch too, so an open document lacks it as well as
    // the array ends.
    if (closed) {
        for (int i = 0; i < depth; ++i)
            bytes += "</array>";
        bytes += "</plist>";
    }
    return bytes;
}

} // namespace

// The XML reader on well-formed and hostile documents, and the writer's exact form.
class TestPropertyListXml : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsValue_data();
    void readsValue();
    void rejectsMalformedDocument_data();
    void rejectsMalformedDocument();
    void deepNestingIsAnErrorNotACrash_data();
    void deepNestingIsAnErrorNotACrash();
    void nestingUpToTheLimitReadsAndWrites();
    void objectLimitStopsHugeDocuments();
    void writesTheStandardForm();
};

// The column names and types must agree with the QFETCH lines in readsValue, because Qt Test looks
// them up by name at run time and the compiler can't check them.
void TestPropertyListXml::readsValue_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<PropertyListValue>("expected");
    QTest::newRow("string with predefined entities and quotes")
        << document("<string>a &lt;b&gt; &amp; \"c\" 'd' &quot;&apos;</string>")
        << PropertyListValue(u"a <b> & \"c\" 'd' \"'"_s);
    // One decimal reference, one hexadecimal, and one beyond U+FFFF. The last must become a
    // surrogate pair in the QString, not a single cut-off unit.
    QTest::newRow("character references")
        << document("<string>&#65;&#x42;&#x1F600;</string>") << PropertyListValue(u"AB😀"_s);
    QTest::newRow("CDATA section") << document("<string><![CDATA[<not markup> & more]]></string>")
                                   << PropertyListValue(u"<not markup> & more"_s);
    // The comment splits the text into two pieces for an XML reader, so the value must be gathered
    // from both and not taken from the first alone.
    QTest::newRow("comment inside string")
        << document("<string>ab<!-- gone -->cd</string>") << PropertyListValue(u"abcd"_s);
    QTest::newRow("string keeps white space")
        << document("<string>\n\t x \n</string>") << PropertyListValue(u"\n\t x \n"_s);
    QTest::newRow("empty string element") << document("<string/>") << PropertyListValue(QString());
    QTest::newRow("integer with blanks") << document("<integer> 42\n</integer>") << PropertyListValue(42);
    QTest::newRow("integer plus sign") << document("<integer>+7</integer>") << PropertyListValue(7);
    QTest::newRow("integer hexadecimal") << document("<integer>0x1F</integer>") << PropertyListValue(31);
    QTest::newRow("integer negative hexadecimal")
        << document("<integer>-0x10</integer>") << PropertyListValue(-16);
    // This is -2^63. Its magnitude is one more than the largest qint64, so reading the digits as a
    // signed number and negating afterwards would overflow.
    QTest::newRow("integer most negative") << document("<integer>-9223372036854775808</integer>")
                                           << PropertyListValue(std::numeric_limits<qint64>::min());
    // This is 2^64 - 1, too large for qint64, so the value needs an unsigned form. The next number
    // up is among the rejected rows.
    QTest::newRow("integer unsigned max") << document("<integer>18446744073709551615</integer>")
                                          << PropertyListValue(std::numeric_limits<quint64>::max());
    QTest::newRow("real exponent") << document("<real>1e3</real>") << PropertyListValue(1000.0);
    QTest::newRow("real leading point") << document("<real>.5</real>") << PropertyListValue(0.5);
    QTest::newRow("real trailing point") << document("<real>-2.</real>") << PropertyListValue(-2.0);
    QTest::newRow("real integral text") << document("<real>518</real>") << PropertyListValue(518.0);
    QTest::newRow("real infinity word")
        << document("<real>+infinity</real>") << PropertyListValue(std::numeric_limits<double>::infinity());
    QTest::newRow("real negative inf")
        << document("<real>-INF</real>") << PropertyListValue(-std::numeric_limits<double>::infinity());
    QTest::newRow("true and false") << document("<array><true/><false></false><true> </true></array>")
                                    << PropertyListValue(PropertyListArray{true, false, true});
    // The number counts seconds from 2001-01-01 00:00 UTC: 7401 days are 639446400 seconds, and
    // 18:22:06 adds 66126, which makes 639512526.
    QTest::newRow("date") << document("<date>2021-04-07T18:22:06Z</date>")
                          << PropertyListValue(PropertyListDate{639512526.0});
    // AAEC decodes to the bytes 0, 1, 2 and Aw== to 3, with the white space between them skipped.
    // The length 4 must be given, because a QByteArray made from the bare literal would stop at
    // the leading zero byte.
    QTest::newRow("data across lines") << document("<data>\n\tAAEC\n\tAw==\n\t</data>")
                                       << PropertyListValue(QByteArray("\x00\x01\x02\x03", 4));
    QTest::newRow("empty data") << document("<data></data>") << PropertyListValue(QByteArray());
    // Key a is set to 1, then b to 2, then a to 3. The result holds a = 3 still ahead of b, so a
    // repeat replaces the value without moving the key to the end.
    QTest::newRow("repeated key: last value at first place")
        << document("<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
                    "<key>a</key><integer>3</integer></dict>")
        << PropertyListValue(PropertyListDict{{u"a"_s, 3}, {u"b"_s, 2}});
    QTest::newRow("comments and processing instructions between values")
        << document("<!-- c --><array><?pi x?><integer>1</integer><!-- d --></array>")
        << PropertyListValue(PropertyListArray{1});
    QTest::newRow("no declaration and no DOCTYPE")
        << QByteArray("<plist><string>x</string></plist>") << PropertyListValue(u"x"_s);
    // The value must come out although the DOCTYPE points to an external file. The .example domain
    // is reserved, so nothing could be loaded from there.
    QTest::newRow("external DOCTYPE never fetched")
        << QByteArray("<!DOCTYPE plist SYSTEM \"http://invalid.example/evil.dtd\"><plist><true/></plist>")
        << PropertyListValue(true);
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF<plist><integer>1</integer></plist>")
                                     << PropertyListValue(1);
    // The byte FC is ü in Latin-1 but is not valid UTF-8, so the row passes only if the declared
    // encoding is followed.
    QTest::newRow("Latin-1 declared encoding")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xFC</string></plist>")
        << PropertyListValue(u"ü"_s);
    QTest::newRow("update list") << document(
        "<array><dict><key>AppName</key><string>Lumora</string><key>Version</key>"
        "<string>1.1</string><key>URL</key><string>https://example.org/l.dmg</string></dict></array>")
                                 << PropertyListValue(PropertyListArray{
                                        PropertyListDict{{u"AppName"_s, u"Lumora"_s},
                                                         {u"Version"_s, u"1.1"_s},
                                                         {u"URL"_s, u"https://example.org/l.dmg"_s}}});
}

void TestPropertyListXml::readsValue()
{
    QFETCH(QByteArray, xml);
    QFETCH(PropertyListValue, expected);
    QString error;
    const auto value = lumora::platform::readPropertyList(xml, &error);
    // QVERIFY2 leaves the test when there is no value, so the dereferences below it are reached
    // only with one. It also prints the reader's error as the reason.
    QVERIFY2(value, qPrintable(error));
    QCOMPARE(*value, expected);
    // Compares the key lists on their own, because their order matters too: the repeated key row
    // wants a before b.
    QCOMPARE(value->toDict().keys(), expected.toDict().keys());
}

void TestPropertyListXml::rejectsMalformedDocument_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("not XML") << QByteArray("{ a = b; }") << u"Line 1:"_s;
    QTest::newRow("truncated in a dict") << QByteArray("<plist><dict><key>a</key>") << u"Line 1:"_s;
    QTest::newRow("truncated in a string") << QByteArray("<plist><string>abc") << u"Line 1:"_s;
    // The value itself is complete here. The reader must still go on to the end of the plist
    // element before it may report success.
    QTest::newRow("truncated before the plist end") << QByteArray("<plist><true/>") << u"Line 1:"_s;
    QTest::newRow("mismatched end tag") << QByteArray("<plist><array></dict></plist>") << u"Line 1:"_s;
    QTest::newRow("unknown element") << document("<foo/>") << u"Unknown element <foo>"_s;
    QTest::newRow("unknown element in array")
        << document("<array><integer>1</integer><null/></array>") << u"Unknown element <null>"_s;
    QTest::newRow("root is not plist") << QByteArray("<dict/>") << u"not <plist>"_s;
    QTest::newRow("empty plist") << document("") << u"holds no value"_s;
    QTest::newRow("two values") << document("<true/><false/>") << u"more than one value"_s;
    QTest::newRow("key without value") << document("<dict><key>a</key></dict>") << u"\"a\" has no value"_s;
    QTest::newRow("value without key")
        << document("<dict><string>a</string></dict>") << u"where a <key> belongs"_s;
    // The message names the second <key>, found where the value of a belongs. In the row "key
    // without value" the dict ends there instead, which gives a different error.
    QTest::newRow("two keys in a row")
        << document("<dict><key>a</key><key>b</key><true/></dict>") << u"<key> outside"_s;
    QTest::newRow("key in an array") << document("<array><key>a</key></array>") << u"<key> outside"_s;
    QTest::newRow("key at the top") << document("<key>a</key>") << u"<key> outside"_s;
    QTest::newRow("element inside a string") << document("<string>a<b/>c</string>") << u"inside <string>"_s;
    QTest::newRow("element inside a key")
        << document("<dict><key><string/></key><true/></dict>") << u"inside <key>"_s;
    QTest::newRow("text outside values") << document("hello<true/>") << u"Unexpected text"_s;
    QTest::newRow("text in an array") << document("<array>1</array>") << u"Unexpected text"_s;
    QTest::newRow("content after the plist") << QByteArray("<plist><true/></plist><plist/>") << u"Line 1:"_s;
    // One past each end of the accepted range: 2^64 here and -2^63 - 1 in the next row. Neither
    // may wrap around or be clamped to the nearest value.
    QTest::newRow("integer too large") << document("<integer>18446744073709551616</integer>") << u"integer"_s;
    QTest::newRow("integer too small") << document("<integer>-9223372036854775809</integer>") << u"integer"_s;
    QTest::newRow("integer with letters") << document("<integer>12abc</integer>") << u"integer"_s;
    QTest::newRow("integer empty") << document("<integer></integer>") << u"integer"_s;
    QTest::newRow("integer bare sign") << document("<integer>-</integer>") << u"integer"_s;
    QTest::newRow("integer bare hex prefix") << document("<integer>0x</integer>") << u"integer"_s;
    QTest::newRow("integer real text") << document("<integer>1.5</integer>") << u"integer"_s;
    QTest::newRow("real two points") << document("<real>1.2.3</real>") << u"real number"_s;
    QTest::newRow("real empty") << document("<real/>") << u"real number"_s;
    QTest::newRow("real exponent without digits") << document("<real>1e</real>") << u"real number"_s;
    QTest::newRow("real hexadecimal") << document("<real>0x10</real>") << u"real number"_s;
    // The words for infinity are read as such, but a number written in digits that is too large
    // for a double is an error and does not turn into infinity.
    QTest::newRow("real overflow") << document("<real>1e999</real>") << u"real number"_s;
    QTest::newRow("true with text") << document("<true>yes</true>") << u"<true> must be empty"_s;
    QTest::newRow("date wrong month") << document("<date>2021-13-01T00:00:00Z</date>") << u"not a date"_s;
    QTest::newRow("date without zone") << document("<date>2021-04-07T18:22:06</date>") << u"not a date"_s;
    QTest::newRow("bad base64 character") << document("<data>AA!C</data>") << u"base64"_s;
    // Five characters are one full group of four and one left over. A single character carries 6
    // bits, too few for a byte.
    QTest::newRow("bad base64 length") << document("<data>AAECA</data>") << u"base64"_s;
    QTest::newRow("bad base64 padding") << document("<data>AA=A</data>") << u"base64"_s;
    // Counted in characters the text has the right length of four and valid padding, so only é is
    // wrong. It must not be dropped or cut down to some ASCII letter.
    QTest::newRow("non-ASCII in base64") << document("<data>AAé=</data>") << u"base64"_s;
    // Expanding b would give only 40 letters, yet the document is refused. The declaration itself
    // is the error, whatever the size of its result.
    QTest::newRow("entity declarations")
        << QByteArray("<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                      "<plist><string>&b;</string></plist>")
        << u"Entity declarations are not allowed"_s;
    QTest::newRow("external entity declaration") << QByteArray(
        "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;</string></plist>")
                                                 << u"Entity declarations are not allowed"_s;
    // This document has a DOCTYPE and the reader names the entity in its own message. The next row
    // has none, and there only the position is required.
    QTest::newRow("undeclared entity") << document("<string>&nbsp;</string>") << u"&nbsp; is not allowed"_s;
    QTest::newRow("undeclared entity without DOCTYPE")
        << QByteArray("<plist><string>&x;</string></plist>") << u"Line 1:"_s;
    QTest::newRow("other document type")
        << QByteArray("<!DOCTYPE html><plist><true/></plist>") << u"document type is not plist"_s;
    // This and the next two rows put 1000 to 5000 characters where an error message would quote
    // them. They meet the length check in rejectsMalformedDocument, so the quoted text has to be
    // shortened.
    QTest::newRow("long unknown element name")
        << document("<" + QByteArray(1000, 'q') + "/>") << u"Unknown element <qqqq"_s;
    QTest::newRow("long integer text")
        << document("<integer>" + QByteArray(5000, '9') + "</integer>") << u"is not an integer"_s;
    QTest::newRow("long key without value")
        << document("<dict><key>" + QByteArray(5000, 'k') + "</key></dict>") << u"has no value"_s;
    QTest::newRow("control character reference")
        << document("<string>&#1;</string>") << u"Line 4: Invalid character"_s;
}

void TestPropertyListXml::rejectsMalformedDocument()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, errorPart);
    QString error;
    QVERIFY(!lumora::platform::readPropertyList(xml, &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    // Every rejected row must name a line, even when the XML is well formed and only a property
    // list rule is broken.
    QVERIFY2(error.startsWith(u"Line "_s), qPrintable(error));
    // Keeps a message short whatever the document holds. Without it, a key of 5000 letters could
    // be copied whole into the error.
    QVERIFY2(error.size() < 120, qPrintable(error));
}

void TestPropertyListXml::deepNestingIsAnErrorNotACrash_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<QString>("errorPart");
    // The arrays are left open, so the document is also cut off. The expected text demands the
    // depth error, which means the reader stops at the limit and does not run on to the end.
    QTest::newRow("a million open arrays") << 1'000'000 << false << 512 << u"deeper than 512 levels"_s;
    QTest::newRow("a million closed arrays") << 1'000'000 << true << 512 << u"deeper than 512 levels"_s;
    QTest::newRow("one beyond the default") << 513 << true << 512 << u"deeper than 512 levels"_s;
    // A caller can lower the limit but can't raise it past 2048. Asking for the largest int still
    // gives an error that names 2048.
    QTest::newRow("a limit beyond the ceiling is capped")
        << 1'000'000 << true << std::numeric_limits<int>::max() << u"deeper than 2048 levels"_s;
    QTest::newRow("a small limit") << 4 << true << 3 << u"deeper than 3 levels"_s;
}

void TestPropertyListXml::deepNestingIsAnErrorNotACrash()
{
    QFETCH(int, depth);
    QFETCH(bool, closed);
    QFETCH(int, maxDepth);
    QFETCH(QString, errorPart);
    PropertyListLimits limits;
    limits.maxDepth = maxDepth;
    QString error;
    QVERIFY(!lumora::platform::readPropertyList(nestedArrays(depth, closed), &error, limits));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
}

// Takes a value at the greatest depth allowed through the reader and both writers, then adds one
// level and expects both writers to refuse it.
void TestPropertyListXml::nestingUpToTheLimitReadsAndWrites()
{
    PropertyListLimits limits;
    limits.maxDepth = lumora::platform::kPropertyListDepthCeiling;
    QString error;
    const auto value =
        lumora::platform::readPropertyList(nestedArrays(limits.maxDepth, true), &error, limits);
    QVERIFY2(value, qPrintable(error));
    const auto xml = lumora::platform::writePropertyListXml(*value, &error);
    QVERIFY2(xml, qPrintable(error));
    // The raised limits are passed again, because a reader held to 512 levels would refuse this
    // text of 2048.
    QCOMPARE(*lumora::platform::readPropertyList(*xml, &error, limits), *value);
    QVERIFY(lumora::platform::writePropertyListBinary(*value));

    PropertyListValue tooDeep = *value;
    // Wraps the value in one more array, which makes 2049 levels. Building such a value in memory
    // succeeds; the limit shows only when it is written.
    tooDeep = PropertyListArray{tooDeep};
    QVERIFY(!lumora::platform::writePropertyListXml(tooDeep, &error));
    QVERIFY2(error.contains(u"deeper than 2048 levels"_s), qPrintable(error));
    QVERIFY(!lumora::platform::writePropertyListBinary(tooDeep));
}

// The array counts as a value as well, so 100 elements make 101. A limit of 100 must fail and 101
// must pass, which also shows that the plist element is not counted.
void TestPropertyListXml::objectLimitStopsHugeDocuments()
{
    QByteArray body = "<array>";
    for (int i = 0; i < 100; ++i)
        body += "<true/>";
    body += "</array>";
    PropertyListLimits limits;
    limits.maxObjects = 100;
    QString error;
    QVERIFY(!lumora::platform::readPropertyList(document(body), &error, limits));
    QVERIFY2(error.contains(u"More than 100 values"_s), qPrintable(error));
    limits.maxObjects = 101;
    QVERIFY(lumora::platform::readPropertyList(document(body), &error, limits));
}

// Compares the whole text, so indentation, key order and the final line break are all fixed. The
// keys stand in the order they were put in, b before a, and not sorted.
void TestPropertyListXml::writesTheStandardForm()
{
    // The parts that are easy to get wrong: a carriage return, which an XML reader would turn into
    // a line feed unless written as &#13;, and a date of 639512526.9, whose fraction is dropped to
    // give 18:22:06 and not rounded up to :07.
    const PropertyListValue value = PropertyListDict{
        {u"b"_s, PropertyListArray{1, u"x\ry"_s, PropertyListArray{}, PropertyListDict{}}},
        {u"a"_s,
         PropertyListDict{{u"when"_s, PropertyListDate{639512526.9}}, {u"bytes"_s, QByteArray("hi")}}},
        {u"flag"_s, false},
        {u"ratio"_s, 1147.8},
        {u"empty"_s, QString()},
    };
    // The raw literal starts right after its parenthesis and is indented with tabs, so white space
    // in it is part of the test. Empty containers are written as one tag, but the empty string as
    // an opening and a closing one.
    const QString expected = uR"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>b</key>
	<array>
		<integer>1</integer>
		<string>x&#13;y</string>
		<array/>
		<dict/>
	</array>
	<key>a</key>
	<dict>
		<key>when</key>
		<date>2021-04-07T18:22:06Z</date>
		<key>bytes</key>
		<data>aGk=</data>
	</dict>
	<key>flag</key>
	<false/>
	<key>ratio</key>
	<real>1147.8</real>
	<key>empty</key>
	<string></string>
</dict>
</plist>
)"_s;
    QString error;
    const auto xml = lumora::platform::writePropertyListXml(value, &error);
    QVERIFY2(xml, qPrintable(error));
    QCOMPARE(QString::fromUtf8(*xml), expected);
}

// Makes a main function with a QCoreApplication and no GUI. The class with Q_OBJECT is defined in
// a .cpp file, so the generated .moc must be included after it.
QTEST_GUILESS_MAIN(TestPropertyListXml)
#include "test_property_list_xml.moc"
