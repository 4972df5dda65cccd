/*
 * Builds StyledText objects from coloured or font-tagged pieces and reads back the text, its
 * paragraphs, and its colour and font runs. Offsets count UTF-16 units, and the two kinds of run
 * are kept apart, so one can change where the other does not. Some tests ask for paragraphs, then
 * change the text and ask again, which shows that an earlier answer does not linger. One test
 * compares a text grown by appendStyledText with a text built from the same pieces by plain
 * appends.
 */
#include "core/styled_text.h"

#include <QTest>

using namespace lumora;
using namespace Qt::StringLiterals;

// Styled text: runs that merge, paragraphs as the text view counts them, lookups by offset.
class TestStyledText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countsParagraphs_data();
    void countsParagraphs();
    void findsLineOfOffset();
    void mergesEqualColourRuns();
    void decodesUtf8Appends_data();
    void decodesUtf8Appends();
    void clipsRunsToRange();
    void keepsFontRuns();
    void reindexesAfterChange();
    void clearStartsOver();
    void startsWithTextAndRuns_data();
    void startsWithTextAndRuns();
    void appendsAnotherText_data();
    void appendsAnotherText();
};

// LF, CR, CRLF and U+2029 each end a paragraph, and a break at the very end opens no further one.
// Joined together, the withBreaks column of a row gives back its text, so no unit may be lost or
// counted twice.
void TestStyledText::countsParagraphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines"); // without their breaks
    QTest::addColumn<QStringList>("withBreaks");
    QTest::newRow("empty") << QString() << QStringList() << QStringList();
    QTest::newRow("no break") << u"abc"_s << QStringList{u"abc"_s} << QStringList{u"abc"_s};
    QTest::newRow("final LF opens nothing") << u"a\n"_s << QStringList{u"a"_s} << QStringList{u"a\n"_s};
    QTest::newRow("LF") << u"a\nb"_s << QStringList{u"a"_s, u"b"_s} << QStringList{u"a\n"_s, u"b"_s};
    QTest::newRow("CR") << u"a\rb\r"_s << QStringList{u"a"_s, u"b"_s} << QStringList{u"a\r"_s, u"b\r"_s};
    QTest::newRow("CRLF is one break")
        << u"a\r\nb"_s << QStringList{u"a"_s, u"b"_s} << QStringList{u"a\r\n"_s, u"b"_s};
    // Only CR followed by LF pairs up. Here LF ends "a" and the CR ends an empty line of its own.
    QTest::newRow("LF CR is two") << u"a\n\rb"_s << QStringList{u"a"_s, QString(), u"b"_s}
                                  << QStringList{u"a\n"_s, u"\r"_s, u"b"_s};
    QTest::newRow("U+2029") << u"a\u2029b\u2029"_s << QStringList{u"a"_s, u"b"_s}
                            << QStringList{u"a\u2029"_s, u"b\u2029"_s};
    QTest::newRow("U+2028 is no paragraph break")
        << u"a\u2028b"_s << QStringList{u"a\u2028b"_s} << QStringList{u"a\u2028b"_s};
    QTest::newRow("empty lines") << u"\n\n"_s << QStringList{QString(), QString()}
                                 << QStringList{u"\n"_s, u"\n"_s};
    QTest::newRow("lone CR at end after CRLF")
        << u"x\r\n\r"_s << QStringList{u"x"_s, QString()} << QStringList{u"x\r\n"_s, u"\r"_s};
    QTest::newRow("emoji and combining marks")
        << u"e\u0301 \U0001F469\u200D\U0001F4BB\n\u00e9"_s
        << QStringList{u"e\u0301 \U0001F469\u200D\U0001F4BB"_s, u"\u00e9"_s}
        << QStringList{u"e\u0301 \U0001F469\u200D\U0001F4BB\n"_s, u"\u00e9"_s};
}

void TestStyledText::countsParagraphs()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, withBreaks);
    StyledText styled;
    styled.append(text, TextColor::Standard);
    QCOMPARE(styled.paragraphCount(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(styled.lineText(LineIndex{i}).toString(), lines[i]);
        QCOMPARE(styled.lineTextWithBreak(LineIndex{i}).toString(), withBreaks[i]);
    }
    // Lines beyond the end read empty rather than outside the text.
    QVERIFY(styled.lineText(LineIndex{lines.size()}).isEmpty());
    QVERIFY(styled.lineText(LineIndex{-1}).isEmpty());
}

void TestStyledText::findsLineOfOffset()
{
    StyledText styled;
    styled.append(u"ab\ncd\r\nef"_s, TextColor::Standard);
    const QList<std::pair<qsizetype, qsizetype>> offsetToLine{{-5, 0}, {0, 0}, {2, 0}, {3, 1},  {5, 1},
                                                              {6, 1},  {7, 2}, {9, 2}, {100, 2}};
    for (const auto& [offset, line] : offsetToLine)
        QCOMPARE(styled.lineAt(Utf16Offset{offset}).value, line);
    QCOMPARE(styled.lineStart(LineIndex{1}).value, 3);
    QCOMPARE(styled.lineStart(LineIndex{2}).value, 7);
    QCOMPARE(styled.lineStart(LineIndex{0}).value, 0);
}

// The text is nine units long: red covers 0 to 3, green 4 and 5, standard 6 to 8. Neighbouring
// pieces of one colour merge, also when one comes from append and the next from appendUtf8, and
// the empty blue and red pieces leave no run behind.
void TestStyledText::mergesEqualColourRuns()
{
    StyledText styled;
    styled.append(u"a "_s, TextColor::Red);
    styled.append(u"b "_s, TextColor::Red);
    styled.append(QString(), TextColor::Blue);
    styled.append(u"c "_s, TextColor::Green);
    styled.append(u"\n"_s, TextColor::Standard);
    styled.appendUtf8("d ", TextColor::Standard);
    styled.appendUtf8("", TextColor::Red);
    QCOMPARE(styled.text(), u"a b c \nd "_s);
    const auto& runs = styled.colorRuns();
    QCOMPARE(runs.size(), std::size_t(3));
    QCOMPARE(runs[0].start.value, 0);
    QCOMPARE(runs[0].color, TextColor::Red);
    QCOMPARE(runs[1].start.value, 4);
    QCOMPARE(runs[1].color, TextColor::Green);
    QCOMPARE(runs[2].start.value, 6);
    QCOMPARE(runs[2].color, TextColor::Standard);
    QCOMPARE(styled.colorAt(Utf16Offset{3}), TextColor::Red);
    QCOMPARE(styled.colorAt(Utf16Offset{5}), TextColor::Green);
    QCOMPARE(styled.colorAt(Utf16Offset{8}), TextColor::Standard);
}

void TestStyledText::decodesUtf8Appends_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("plain") << u"plain"_s;
    QTest::newRow("two-byte") << QByteArray("caf\xc3\xa9") << u"caf\u00e9"_s;
    QTest::newRow("combining mark") << QByteArray("e\xcc\x81") << u"e\u0301"_s;
    QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80!") << u"\U0001F600!"_s;
    QTest::newRow("nul byte") << QByteArray("a\0b", 3) << QStringView(u"a\0b", 3).toString();
}

void TestStyledText::decodesUtf8Appends()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QString, text);
    StyledText styled;
    // A blue run of two units in front means that the decoded piece must start its own run at
    // offset 2 and not at 0.
    styled.append(u"> "_s, TextColor::Blue);
    styled.appendUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size())), TextColor::Red);
    QCOMPARE(styled.text(), u"> "_s + text);
    QCOMPARE(styled.colorAt(Utf16Offset{2}), TextColor::Red);
    QCOMPARE(styled.colorAt(Utf16Offset{styled.text().size() - 1}), TextColor::Red);
}

// The range is half open and the runs come back cut to it. The colours change at 3 and 6, so 2 to
// 7 gives red from 2 rather than 0, green from 3 and blue from 6. An empty range or one past the
// text gives nothing, and limits outside the text are pulled in.
void TestStyledText::clipsRunsToRange()
{
    StyledText styled;
    styled.append(u"aaa"_s, TextColor::Red);
    styled.append(u"bbb"_s, TextColor::Green);
    styled.append(u"ccc"_s, TextColor::Blue);
    const auto runs = styled.colorRunsIn(Utf16Offset{2}, Utf16Offset{7});
    QCOMPARE(runs.size(), std::size_t(3));
    QCOMPARE(runs[0].start.value, 2);
    QCOMPARE(runs[0].color, TextColor::Red);
    QCOMPARE(runs[1].start.value, 3);
    QCOMPARE(runs[2].start.value, 6);
    QCOMPARE(runs[2].color, TextColor::Blue);
    QCOMPARE(styled.colorRunsIn(Utf16Offset{4}, Utf16Offset{5}).size(), std::size_t(1));
    QVERIFY(styled.colorRunsIn(Utf16Offset{5}, Utf16Offset{5}).empty());
    QVERIFY(styled.colorRunsIn(Utf16Offset{20}, Utf16Offset{30}).empty());
    QCOMPARE(styled.colorRunsIn(Utf16Offset{-4}, Utf16Offset{99}).size(), std::size_t(3));
}

void TestStyledText::keepsFontRuns()
{
    StyledText styled;
    styled.appendInFont(u"header "_s, FontRole::Default);
    QCOMPARE(styled.fontRuns().size(), std::size_t(1));
    QCOMPARE(styled.fontRoleAt(Utf16Offset{0}), FontRole::Default);
    styled.appendInFont(u"log"_s, FontRole::Monospaced);
    // Joins the monospaced run of "log", so the four pieces make three font runs, at 0, 7 and 15.
    styled.append(u" more"_s, TextColor::Red);
    styled.appendInFont(u" tail"_s, FontRole::Default);
    QCOMPARE(styled.fontRuns().size(), std::size_t(3));
    QCOMPARE(styled.fontRoleAt(Utf16Offset{7}), FontRole::Monospaced);
    QCOMPARE(styled.fontRoleAt(Utf16Offset{12}), FontRole::Monospaced);
    QCOMPARE(styled.fontRoleAt(Utf16Offset{16}), FontRole::Default);
    QCOMPARE(styled.colorAt(Utf16Offset{12}), TextColor::Red);
    styled.setFontRoleEverywhere(FontRole::Monospaced);
    QCOMPARE(styled.fontRuns().size(), std::size_t(1));
    QCOMPARE(styled.fontRoleAt(Utf16Offset{16}), FontRole::Monospaced);
}

void TestStyledText::reindexesAfterChange()
{
    StyledText styled;
    styled.append(u"one\n"_s, TextColor::Standard);
    // Counting between the appends matters: it makes the text work out its paragraphs once, and an
    // answer kept from then would still be 1 after the second append.
    QCOMPARE(styled.paragraphCount(), 1);
    styled.appendUtf8("two\nthree", TextColor::Standard);
    QCOMPARE(styled.paragraphCount(), 3);
    QCOMPARE(styled.lineText(LineIndex{2}).toString(), u"three"_s);
}

void TestStyledText::clearStartsOver()
{
    StyledText styled;
    styled.setFontSize(17.0);
    styled.appendInFont(u"x\ny"_s, FontRole::Default);
    QCOMPARE(styled.paragraphCount(), 2);
    styled.clear();
    QVERIFY(styled.text().isEmpty());
    QVERIFY(styled.colorRuns().empty());
    QCOMPARE(styled.paragraphCount(), 0);
    // On an empty text the lookup answers Monospaced, although the cleared text was in the default
    // font; the font size, in contrast, survives clear().
    QCOMPARE(styled.fontRoleAt(Utf16Offset{0}), FontRole::Monospaced);
    QCOMPARE(styled.fontSize(), 17.0);
}

// A prefix must match in text and in colour, up to its own end. It may stop inside a run of the
// whole text, as red "a" does, but red "abc" fails, since the c there is standard.
void TestStyledText::startsWithTextAndRuns_data()
{
    QTest::addColumn<QString>("prefixRed");
    QTest::addColumn<QString>("prefixPlain");
    QTest::addColumn<bool>("expected");
    // The whole text is "ab" in red, then "cd" in the standard colour.
    QTest::newRow("empty") << QString() << QString() << true;
    QTest::newRow("within the first run") << u"a"_s << QString() << true;
    QTest::newRow("the first run") << u"ab"_s << QString() << true;
    QTest::newRow("into the second run") << u"ab"_s << u"c"_s << true;
    QTest::newRow("all of it") << u"ab"_s << u"cd"_s << true;
    QTest::newRow("other colours") << QString() << u"ab"_s << false;
    QTest::newRow("a run too long") << u"abc"_s << QString() << false;
    QTest::newRow("other text") << u"ax"_s << QString() << false;
    QTest::newRow("longer") << u"ab"_s << u"cde"_s << false;
}

void TestStyledText::startsWithTextAndRuns()
{
    QFETCH(QString, prefixRed);
    QFETCH(QString, prefixPlain);
    QFETCH(bool, expected);
    StyledText whole;
    whole.append(u"ab", TextColor::Red);
    whole.append(u"cd", TextColor::Standard);
    StyledText prefix;
    prefix.append(prefixRed, TextColor::Red);
    prefix.append(prefixPlain, TextColor::Standard);
    QCOMPARE(whole.startsWith(prefix), expected);
    // A copy shares nothing and still is the same text.
    const StyledText copy = prefix.copied();
    // Empty strings may share one static buffer, so different addresses are required only for a
    // prefix with text.
    QVERIFY(copy.text().constData() != prefix.text().constData() || prefix.text().isEmpty());
    QVERIFY(copy.startsWith(prefix) && prefix.startsWith(copy));
}

// The macro only defines main(), so the tests defined after it still run; they are found through
// the slots declared in the class.
QTEST_GUILESS_MAIN(TestStyledText)
void TestStyledText::appendsAnotherText_data()
{
    // Each text is "piece|colour" pairs: R red, G green, S standard.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::newRow("whole lines to whole lines")
        << QStringList{u"a |R"_s, u"b\n|S"_s} << QStringList{u"c |G"_s, u"d\n|S"_s};
    // Both pieces are red, so the joined text must have one run over the seam as well as one
    // continued line.
    QTest::newRow("a line continued") << QStringList{u"a|R"_s} << QStringList{u"b\nc|R"_s};
    QTest::newRow("into an empty text") << QStringList{} << QStringList{u"x\n|G"_s, u"y\n|S"_s};
    QTest::newRow("nothing appended") << QStringList{u"x\n|G"_s} << QStringList{};
    // Alone, the first text has one paragraph and the second two; joined, CR and LF become one
    // break and "a\r\nb\n" has two paragraphs. Adding up the counts would give 3.
    QTest::newRow("a CR that becomes a CRLF") << QStringList{u"a\r|S"_s} << QStringList{u"\nb\n|S"_s};
    QTest::newRow("paragraph separators") << QStringList{u"a\u2029|S"_s} << QStringList{u"b\u2029c|R"_s};
}

void TestStyledText::appendsAnotherText()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    const auto colourOf = [](QChar c) {
        return c == u'R' ? TextColor::Red : c == u'G' ? TextColor::Green : TextColor::Standard;
    };
    // front() needs a letter after the bar, so a piece without one must not be put in the table.
    const auto fill = [&](StyledText& text, const QStringList& pieces) {
        for (const QString& piece : pieces)
            text.append(piece.section(u'|', 0, 0), colourOf(piece.section(u'|', 1).front()));
    };
    StyledText whole;
    fill(whole, first + second);
    StyledText grown;
    fill(grown, first);
    grown.paragraphCount(); // indexed before it grows
    StyledText more;
    fill(more, second);
    // Gives the appended text a font run of its own to carry over; in the first row it sits at 4
    // in more and must land at 8 in the result.
    more.appendInFont(u"!"_s, FontRole::Default);
    whole.appendInFont(u"!"_s, FontRole::Default);
    grown.appendStyledText(more);
    QCOMPARE(grown.text(), whole.text());
    QCOMPARE(grown.paragraphCount(), whole.paragraphCount());
    for (qsizetype line = 0; line < whole.paragraphCount(); ++line)
        QCOMPARE(grown.lineTextWithBreak(LineIndex{line}), whole.lineTextWithBreak(LineIndex{line}));
    // Equal sizes are checked before the loop, as the index from whole is also used on grown.
    QCOMPARE(grown.colorRuns().size(), whole.colorRuns().size());
    for (std::size_t i = 0; i < whole.colorRuns().size(); ++i) {
        QCOMPARE(grown.colorRuns()[i].start, whole.colorRuns()[i].start);
        QCOMPARE(grown.colorRuns()[i].color, whole.colorRuns()[i].color);
    }
    QCOMPARE(grown.fontRuns().size(), whole.fontRuns().size());
    for (std::size_t i = 0; i < whole.fontRuns().size(); ++i) {
        QCOMPARE(grown.fontRuns()[i].start, whole.fontRuns()[i].start);
        QCOMPARE(grown.fontRuns()[i].role, whole.fontRuns()[i].role);
    }
}

#include "test_styled_text.moc"
