/*
 * Feeds style strings to parseStyleSpec and checks the columns that come back, then tests
 * leadingInteger on its own. Each row of a _data table runs the test of the same name once, and a
 * column is judged by its letters, its field number, its cut and its colour. The second argument
 * of parseStyleSpec is the last field number, the upper limit for the numbers read from the
 * tokens.
 */
#include "core/style_spec.h"

#include <QTest>

#include <limits>

using namespace lumora;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(lumora::TextCut)
Q_DECLARE_METATYPE(lumora::TextColor)

// The style language: tokens, field numbers, letters and their precedence.
class TestStyleSpec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splitsIntoTokens_data();
    void splitsIntoTokens();
    void readsFieldNumbers_data();
    void readsFieldNumbers();
    void resolvesLetters_data();
    void resolvesLetters();
    void readsLeadingIntegers_data();
    void readsLeadingIntegers();
};

// Only U+0020 separates. An outer run of spaces leaves one empty token and an inner run none, so
// two blanks, 0h, three blanks, 4 and two blanks give four tokens.
void TestStyleSpec::splitsIntoTokens_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("default style") << u"0hr 2g 6b 9b 4r 10"_s
                                   << QStringList{u"0hr"_s, u"2g"_s, u"6b"_s, u"9b"_s, u"4r"_s, u"10"_s};
    QTest::newRow("runs collapse, ends stay")
        << u"  0h   4  "_s << QStringList{QString(), u"0h"_s, u"4"_s, QString()};
    QTest::newRow("empty style") << QString() << QStringList{QString()};
    QTest::newRow("single space") << u" "_s << QStringList{QString(), QString()};
    QTest::newRow("tab is no separator") << u"4\t10 2"_s << QStringList{u"4\t10"_s, u"2"_s};
    QTest::newRow("no-break space is no separator") << u"4\u00a010"_s << QStringList{u"4\u00a010"_s};
}

void TestStyleSpec::splitsIntoTokens()
{
    QFETCH(QString, style);
    QFETCH(QStringList, tokens);
    // A column's letters hold its complete token, digits included, so they show the split
    // directly; the limit 25 has no bearing on them.
    const StyleSpec spec = parseStyleSpec(style, FieldNumber{25});
    QStringList letters;
    for (const StyleColumn& column : spec.columns)
        letters.append(column.letters);
    QCOMPARE(letters, tokens);
}

// The field is the token's leading integer clamped to 0..last, and 0 when there is none.
void TestStyleSpec::readsFieldNumbers_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("field");
    QTest::newRow("plain") << u"10"_s << 25 << 10;
    QTest::newRow("letters after") << u"4rgb"_s << 25 << 4;
    QTest::newRow("no digits") << u"x"_s << 25 << 0;
    QTest::newRow("empty") << QString() << 25 << 0;
    QTest::newRow("negative clamps to 0") << u"-3"_s << 25 << 0;
    QTest::newRow("plus sign") << u"+7r"_s << 25 << 7;
    QTest::newRow("leading tab") << u"\t12"_s << 25 << 12;
    QTest::newRow("99 clamps to 25") << u"99r"_s << 25 << 25;
    QTest::newRow("99 clamps to 21") << u"99"_s << 21 << 21;
    QTest::newRow("16 clamps to 15") << u"16"_s << 15 << 15;
    QTest::newRow("huge saturates to last") << u"99999999999999999999999r"_s << 25 << 25;
    // One more than the largest int64; wrapping round would turn it negative and clamp it to 0,
    // not to 21.
    QTest::newRow("just above int64 saturates") << u"9223372036854775808"_s << 21 << 21;
    QTest::newRow("huge negative saturates to 0") << u"-99999999999999999999999"_s << 25 << 0;
    // This is 2 to the power 32 plus 5, so narrowing to int before the clamp would give field 5.
    QTest::newRow("int range wrap is no wrap") << u"4294967301"_s << 25 << 25;
    QTest::newRow("sign alone") << u"-"_s << 25 << 0;
    QTest::newRow("digits after letters") << u"r5"_s << 25 << 0;
    QTest::newRow("leading zeros") << u"007"_s << 25 << 7;
}

void TestStyleSpec::readsFieldNumbers()
{
    QFETCH(QString, token);
    QFETCH(int, last);
    QFETCH(int, field);
    const StyleSpec spec = parseStyleSpec(token, FieldNumber{last});
    // Has to come before front(), which is undefined on an empty vector; a failed QCOMPARE leaves
    // the function.
    QCOMPARE(spec.columns.size(), std::size_t(1));
    QCOMPARE(spec.columns.front().field.value, field);
}

// Letter order in the token does not matter. On field 0, h beats d and the other cut letters do
// nothing; on later fields t beats T, T beats f, and h and d do nothing. For colours r beats g and
// g beats b, and they work on field 0 too.
void TestStyleSpec::resolvesLetters_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<TextCut>("cut");
    QTest::addColumn<TextColor>("color");
    QTest::newRow("0h") << u"0h"_s << TextCut::TimeOfDay << TextColor::Standard;
    QTest::newRow("0d") << u"0d"_s << TextCut::DateAndTime << TextColor::Standard;
    QTest::newRow("0dh: h wins") << u"0dh"_s << TextCut::TimeOfDay << TextColor::Standard;
    QTest::newRow("0t: no effect on field 0") << u"0tTf"_s << TextCut::None << TextColor::Standard;
    QTest::newRow("10h: no effect elsewhere") << u"10hd"_s << TextCut::None << TextColor::Standard;
    QTest::newRow("10t") << u"10t"_s << TextCut::First21 << TextColor::Standard;
    QTest::newRow("10T") << u"10T"_s << TextCut::DropLast20 << TextColor::Standard;
    QTest::newRow("11f") << u"11f"_s << TextCut::FileName << TextColor::Standard;
    QTest::newRow("11fT: T wins over f") << u"11fT"_s << TextCut::DropLast20 << TextColor::Standard;
    QTest::newRow("11Tt: t wins") << u"11Tt"_s << TextCut::First21 << TextColor::Standard;
    QTest::newRow("11tf: t wins") << u"11tf"_s << TextCut::First21 << TextColor::Standard;
    QTest::newRow("4rgb: r wins") << u"4rgb"_s << TextCut::None << TextColor::Red;
    QTest::newRow("4bg: g wins") << u"4bg"_s << TextCut::None << TextColor::Green;
    QTest::newRow("4b") << u"4b"_s << TextCut::None << TextColor::Blue;
    QTest::newRow("capitals are other letters") << u"0HRGBD"_s << TextCut::None << TextColor::Standard;
    QTest::newRow("F is no f") << u"11F"_s << TextCut::None << TextColor::Standard;
    // Digits that do not lead are not read, so this is field 0, where f has no effect, and only
    // the red remains.
    QTest::newRow("letters before number") << u"rf11"_s << TextCut::None << TextColor::Red;
    QTest::newRow("letters before number, later field") << u"b"_s << TextCut::None << TextColor::Blue;
    QTest::newRow("x: field 0 plain") << u"x"_s << TextCut::None << TextColor::Standard;
    QTest::newRow("99r: last field red") << u"99r"_s << TextCut::None << TextColor::Red;
    // The number is clamped to 0 before the cut is chosen, so t is ignored as on field 0.
    QTest::newRow("-3t: field 0 ignores t") << u"-3t"_s << TextCut::None << TextColor::Standard;
}

void TestStyleSpec::resolvesLetters()
{
    QFETCH(QString, token);
    QFETCH(TextCut, cut);
    QFETCH(TextColor, color);
    const StyleSpec spec = parseStyleSpec(token, FieldNumber{25});
    QCOMPARE(spec.columns.size(), std::size_t(1));
    QCOMPARE(spec.columns.front().cut, cut);
    QCOMPARE(spec.columns.front().color, color);
    QCOMPARE(spec.columns.front().letters, token);
}

// Leading blanks, tabs and no-break spaces are skipped, but not a line feed; then come one
// optional sign and ASCII digits up to the first other character. Without digits the result is 0,
// and values out of range stop at the int64 limits.
void TestStyleSpec::readsLeadingIntegers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("spaces then digits") << u"  42x"_s << qint64(42);
    QTest::newRow("minus") << u"-42"_s << qint64(-42);
    QTest::newRow("double sign") << u"--4"_s << qint64(0);
    QTest::newRow("int64 max") << u"9223372036854775807"_s << std::numeric_limits<qint64>::max();
    QTest::newRow("above max") << u"9223372036854775808"_s << std::numeric_limits<qint64>::max();
    // The magnitude is one more than the maximum, so reading it as a positive int64 and negating
    // afterwards would overflow.
    QTest::newRow("int64 min") << u"-9223372036854775808"_s << std::numeric_limits<qint64>::min();
    QTest::newRow("below min") << u"-9223372036854775809"_s << std::numeric_limits<qint64>::min();
    QTest::newRow("tab then digits") << u"\t7"_s << qint64(7);
    QTest::newRow("no-break space then digits") << u"\u00a07"_s << qint64(7);
    QTest::newRow("line feed is not skipped") << u"\n7"_s << qint64(0);
    QTest::newRow("Arabic-Indic digits are no digits") << u"\u0663"_s << qint64(0);
}

void TestStyleSpec::readsLeadingIntegers()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QCOMPARE(leadingInteger(text), value);
}

QTEST_GUILESS_MAIN(TestStyleSpec)
#include "test_style_spec.moc"
