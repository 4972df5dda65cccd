/*
 * Compares graphemeTotal and graphemePrefix with the platform's graphemeCount and graphemeLeft on
 * texts whose characters span several code points. Both totals must match the row's count. Every
 * prefix length is then tried, so a walk with the right total that cuts at a wrong byte still
 * fails.
 */
#include "../src/grapheme_walk.h"

#include "platform/text.h"

#include <QTest>

using namespace lumora;
using namespace Qt::StringLiterals;

// The quick character walk must agree with the platform's character rules everywhere.
class TestGraphemeWalk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void agreesWithThePlatform_data();
    void agreesWithThePlatform();
};

void TestGraphemeWalk::agreesWithThePlatform_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("characters");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ascii") << u"hello, world"_s << 12;
    // Counted as a, CRLF, b, CR, CRLF, LF: a CR joins only an LF directly behind it.
    QTest::newRow("CRLF is one") << u"a\r\nb\r\r\n\n"_s << 6;
    QTest::newRow("combining after ASCII") << u"e\u0301te\u0301"_s << 3;
    QTest::newRow("several marks") << u"a\u0301\u0323\u0308b"_s << 2;
    QTest::newRow("quote with mark") << u"\"\u0301\"\""_s << 3;
    QTest::newRow("ZWJ family") << u"x\U0001F468\u200D\U0001F469\u200D\U0001F467y"_s << 3;
    QTest::newRow("emoji with skin tone") << u"\U0001F44D\U0001F3FD!"_s << 2;
    // Five regional indicators make two pairs and one left over, hence 3.
    QTest::newRow("flags pair up") << u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE"_s << 3;
    QTest::newRow("Hangul jamo") << u"\u1100\u1161\u11A8a"_s << 2;
    QTest::newRow("Devanagari") << u"\u0915\u094D\u0937 ok"_s << 4;
    QTest::newRow("prepend before ASCII") << u"\u0600a b"_s << 3;
    QTest::newRow("CJK") << u"\u65E5\u672C\u8A9E"_s << 3;
    QTest::newRow("mark at the start") << u"\u0301abc"_s << 4;
    // A mark does not attach to a control character, so CR, mark and LF count separately.
    QTest::newRow("mark after CR") << u"\r\u0301\n"_s << 3;
    QTest::newRow("variation selector") << u"\u2764\uFE0F x"_s << 3;
}

void TestGraphemeWalk::agreesWithThePlatform()
{
    QFETCH(QString, text);
    QFETCH(int, characters);
    const QByteArray bytes = text.toUtf8();
    const std::string_view utf8(bytes.constData(), std::size_t(bytes.size()));
    QCOMPARE(platform::graphemeCount(utf8), characters);
    QCOMPARE(graphemeTotal(utf8), characters);
    // The range takes in zero and one more than there is; past the end the prefix is the whole
    // text.
    for (qsizetype n = 0; n <= characters + 1; ++n) {
        const GraphemePrefix prefix = graphemePrefix(utf8, n);
        QCOMPARE(prefix.bytes, platform::graphemeLeft(utf8, n).size());
        QCOMPARE(prefix.characters, std::min<qsizetype>(n, characters));
    }
}

QTEST_GUILESS_MAIN(TestGraphemeWalk)
#include "test_grapheme_walk.moc"
