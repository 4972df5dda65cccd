/*
 * Checks text functions that count, cut and compare by whole characters as a reader sees them, and
 * a matcher that finds a needle regardless of case. Many rows go through both UTF-16 and UTF-8,
 * and the answers must agree. The fast search is measured against referenceContains, a slow search
 * built on ICU's character boundaries, over large generated sets. The searches through many lines
 * are measured against ruledOutIn, the matcher's own screen for one line: a screen may let through
 * a line without the needle, but must not rule out one that holds it.
 */
#include "platform/text.h"

#include <QTest>

#include <unicode/brkiter.h>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using lumora::platform::ContainmentMatcher;

namespace {

// Returns a string of its own. A caller that uses it through a view must keep it in a variable,
// unless the view is used up within the same expression.
std::string utf8Of(const QString& text)
{
    return text.toUtf8().toStdString();
}

// The length is passed along because a view need not end in a zero byte: a slice from the middle
// of a text would otherwise run on to the text's end.
QString fromUtf8(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Each of these five is one character to a reader but several code points, so code that counts
// units or code points gets them wrong. The family, for instance, is five code points and eight
// UTF-16 units.
const QString kFamily = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s; // man, woman, girl joined
const QString kFlag = u"\U0001F1E9\U0001F1EA"_s;                         // regional D + E
const QString kWave = u"\U0001F44B\U0001F3FD"_s;                         // hand with a skin tone
const QString kHangul = u"\u1112\u1161\u11AB"_s;                         // decomposed syllable "han"
const QString kDecomposedE = u"e\u0301"_s;

// Containment the slow, obvious way: fold each character of the haystack on its own,
// then look for the folded needle at character boundaries only.
bool referenceContains(const QString& needle, const QString& haystack, bool turkic)
{
    const std::string folded = lumora::platform::foldForMatching(utf8Of(needle), turkic);
    // An empty needle is in nothing, not even in an empty text; find would report it at offset 0.
    if (folded.empty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // With false as its first argument the ICU string borrows haystack's units instead of copying
    // them, so haystack must stay unchanged while the iterator is in use.
    const icu::UnicodeString text(false, haystack.utf16(), static_cast<int32_t>(haystack.size()));
    characters->setText(text);
    std::string foldedHaystack;
    // Offsets into the folded text, not the original, since folding can change lengths. "aß"
    // becomes "ass" with boundaries 0, 1 and 3: "ss" lies between 1 and 3 and counts, while a
    // single "s" at 1 would end at 2, inside a character.
    std::vector<std::size_t> boundaries{0};
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        foldedHaystack +=
            lumora::platform::foldForMatching(utf8Of(haystack.sliced(start, end - start)), turkic);
        boundaries.push_back(foldedHaystack.size());
    }
    const auto isBoundary = [&](std::size_t offset) {
        return std::find(boundaries.begin(), boundaries.end(), offset) != boundaries.end();
    };
    // Goes on one byte after the last find rather than after its end, because an occurrence off
    // the boundaries may overlap one that fits.
    for (std::size_t pos = foldedHaystack.find(folded); pos != std::string::npos;
         pos = foldedHaystack.find(folded, pos + 1)) {
        // Both ends have to be boundaries; checking the start alone would find an s in the first
        // half of a folded sharp s.
        if (isBoundary(pos) && isBoundary(pos + folded.size()))
            return true;
    }
    return false;
}

QString escaped(const QString& text)
{
    QString out;
    // Goes by code points, so an emoji appears as one number and not as two surrogates.
    for (const char32_t c : text.toUcs4())
        out += c >= 0x20 && c < 0x7F ? QString(QChar(c)) : u"\\u{%1}"_s.arg(static_cast<uint>(c), 0, 16);
    return out;
}

// Lines of many lengths for a search through many at once, half of them holding a piece
// that the screen must notice or may pass over: the needle in other capitals, characters
// that fold into letters, others beyond ASCII, surrogates paired and alone. Every
// twenty-third line is longer than the stretches the screen looks at in one go.
QStringList screenedLines(const QString& needle)
{
    // Capitals and small letters take turns whatever the needle's own spelling: watchdog becomes
    // WaTcHdOg.
    QString respelled;
    for (qsizetype i = 0; i < needle.size(); ++i)
        respelled += i % 2 == 0 ? needle.at(i).toUpper() : needle.at(i).toLower();
    // Some of these fold into ASCII letters: the Kelvin sign U+212A into k, U+FB01 into fi, U+FB05
    // into st and U+00DF into ss. A screen that only looked for the ASCII letters would miss them.
    const QStringList pieces{u"\u212A"_s,
                             u"\uFB01"_s,
                             u"\uFB05"_s,
                             u"\u00E9"_s,
                             QString(QChar(0xD800)),
                             u"\u00DF"_s,
                             u"\u0130"_s,
                             QString(QChar(0xDC00)),
                             u"I"_s,
                             u"\U0001F600"_s,
                             u"\u0131"_s,
                             u"\u00FC"_s,
                             u"e\u0301"_s,
                             u"\uFFFD"_s,
                             u"\u043E"_s};
    // Has no letters, so a line can only become interesting through a piece put into it.
    const QString filler = u"0123456789 #-="_s;
    QStringList lines;
    for (qsizetype i = 0; i < 300; ++i) {
        const qsizetype length = i % 23 == 0 ? 2500 + i : (i * 37) % 97;
        QString line;
        for (qsizetype j = 0; j < length; ++j)
            line += filler.at((i + j) % filler.size());
        const auto put = [&line, i](const QString& piece) {
            line.insert(line.isEmpty() ? 0 : (i * 13) % line.size(), piece);
        };
        if (i % 2 == 0)
            put(pieces.at((i / 2) % pieces.size()));
        // Lines that are multiples of 14 get both a piece and the needle.
        if (i % 7 == 0)
            put(respelled);
        lines.append(line);
    }
    return lines;
}

} // namespace

// The class keeps no state: the tests build their own strings and matchers, so one can be run
// alone or moved without affecting the others.
class TestText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countsCharacters_data();
    void countsCharacters();
    void cutsOnCharacterBoundaries_data();
    void cutsOnCharacterBoundaries();
    void clampsOutOfRangeArguments_data();
    void clampsOutOfRangeArguments();
    void survivesIllFormedUtf8();
    void comparesCanonicalForms_data();
    void comparesCanonicalForms();
    void containment_data();
    void containment();
    void containmentAgreesAcrossEncodings_data();
    void containmentAgreesAcrossEncodings();
    void containmentToleratesIllFormedUtf8();
    void containmentAgreesWithCharacterByCharacterFolding_data();
    void containmentAgreesWithCharacterByCharacterFolding();
    void containmentScreensEveryPlace_data();
    void containmentScreensEveryPlace();
    void placesToLookPassOnlyRuledOutLines_data();
    void placesToLookPassOnlyRuledOutLines();
    void placeToLookIsFoundAtEveryPlace_data();
    void placeToLookIsFoundAtEveryPlace();
};

void TestText::countsCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("expected");
    QTest::newRow("empty") << QString() << qsizetype(0);
    QTest::newRow("ascii") << u"hello"_s << qsizetype(5);
    // A carriage return with its line feed is one character, so the four units count as three.
    QTest::newRow("crlf is one") << u"a\r\nb"_s << qsizetype(3);
    QTest::newRow("lf cr are two") << u"\n\r"_s << qsizetype(2);
    // Only the second carriage return stands next to the line feed and joins it; the first stays
    // alone.
    QTest::newRow("cr cr lf") << u"\r\r\n"_s << qsizetype(2);
    QTest::newRow("combining acute") << (kDecomposedE + u"x"_s) << qsizetype(2);
    QTest::newRow("two marks on one base") << u"a\u0301\u0323"_s << qsizetype(1);
    QTest::newRow("zwj family") << (u"a"_s + kFamily + u"b"_s) << qsizetype(3);
    // Regional indicators pair up from the start, so four in a row are two flags, not one run or
    // four signs.
    QTest::newRow("flag") << (kFlag + kFlag) << qsizetype(2);
    QTest::newRow("skin tone") << kWave << qsizetype(1);
    QTest::newRow("hangul jamo") << (kHangul + u"\uD55C"_s) << qsizetype(2);
    QTest::newRow("surrogate pair") << u"\U0001D11E"_s << qsizetype(1);
    // A mark has nothing to attach to after a line break and counts as a character of its own.
    QTest::newRow("crlf then mark") << u"\r\n\u0301"_s << qsizetype(2);
}

// The number must not depend on the encoding, although the same text has different lengths in
// UTF-16 units and UTF-8 bytes.
void TestText::countsCharacters()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, expected);
    QCOMPARE(lumora::platform::graphemeCount(text), expected);
    QCOMPARE(lumora::platform::graphemeCount(utf8Of(text)), expected);
}

// A row's n serves both graphemeLeft and graphemeDropRight, while from and to belong to the slice,
// where to is the first character left out. In "abcdef" with n = 2, left gives ab and dropRight
// abcd, and the slice from 1 to 3 gives bc.
void TestText::cutsOnCharacterBoundaries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("n");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("dropRight");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<QString>("slice");

    QTest::newRow("ascii") << u"abcdef"_s << qsizetype(2) << u"ab"_s << u"abcd"_s << qsizetype(1)
                           << qsizetype(3) << u"bc"_s;
    // The text has four characters in five units. Cutting by units after two would separate the
    // carriage return from its line feed.
    QTest::newRow("crlf kept whole") << u"a\r\nbc"_s << qsizetype(2) << u"a\r\n"_s << u"a\r\n"_s
                                     << qsizetype(1) << qsizetype(2) << u"\r\n"_s;
    QTest::newRow("combining mark") << (kDecomposedE + kDecomposedE + u"z"_s) << qsizetype(1) << kDecomposedE
                                    << (kDecomposedE + kDecomposedE) << qsizetype(1) << qsizetype(2)
                                    << kDecomposedE;
    QTest::newRow("zwj family") << (kFamily + u"x"_s + kFamily) << qsizetype(1) << kFamily
                                << (kFamily + u"x"_s) << qsizetype(1) << qsizetype(3) << (u"x"_s + kFamily);
    // Dropping two of three flags leaves the first four units; a cut inside a pair would make the
    // remaining signs pair up differently.
    QTest::newRow("flags") << (kFlag + kFlag + kFlag) << qsizetype(2) << (kFlag + kFlag) << kFlag
                           << qsizetype(2) << qsizetype(3) << kFlag;
    QTest::newRow("skin tone") << (kWave + u"!"_s) << qsizetype(1) << kWave << kWave << qsizetype(0)
                               << qsizetype(1) << kWave;
    QTest::newRow("hangul") << (kHangul + kHangul) << qsizetype(1) << kHangul << kHangul << qsizetype(1)
                            << qsizetype(2) << kHangul;
    // The renderer's timestamp cut: positions 11 to 25 of a 31-character text.
    QTest::newRow("timestamp") << u"2021-04-07 18:22:06.123456+0100"_s << qsizetype(26)
                               << u"2021-04-07 18:22:06.123456"_s << u"2021-"_s << qsizetype(11)
                               << qsizetype(26) << u"18:22:06.123456"_s;
}

void TestText::cutsOnCharacterBoundaries()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, n);
    QFETCH(QString, left);
    QFETCH(QString, dropRight);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QFETCH(QString, slice);
    using namespace lumora::platform;
    QCOMPARE(graphemeLeft(QStringView(text), n), left);
    QCOMPARE(graphemeDropRight(QStringView(text), n), dropRight);
    QCOMPARE(graphemeSlice(QStringView(text), from, to), slice);
    // The views below point into this string, so it has a name and outlives them.
    const std::string utf8 = utf8Of(text);
    QCOMPARE(fromUtf8(graphemeLeft(std::string_view(utf8), n)), left);
    QCOMPARE(fromUtf8(graphemeDropRight(std::string_view(utf8), n)), dropRight);
    QCOMPARE(fromUtf8(graphemeSlice(std::string_view(utf8), from, to)), slice);
}

// These arguments lie outside the text and must be brought into range instead of failing.
void TestText::clampsOutOfRangeArguments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("n");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("dropRight");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<QString>("slice");
    // The text has three characters. A negative n takes nothing and drops nothing, and a from of
    // -5 counts as 0, so the slice up to 1 is "a".
    QTest::newRow("negative") << u"ab\u0301c"_s << qsizetype(-2) << QString() << u"ab\u0301c"_s
                              << qsizetype(-5) << qsizetype(1) << u"a"_s;
    // Nine of three characters means all of them: left gives the whole text, dropRight nothing,
    // and the slice from 2 to 99 ends with the text.
    QTest::newRow("beyond the end") << u"ab\u0301c"_s << qsizetype(9) << u"ab\u0301c"_s << QString()
                                    << qsizetype(2) << qsizetype(99) << u"c"_s;
    // A slice whose end lies before its start is empty; the two are not swapped.
    QTest::newRow("reversed slice") << u"abc"_s << qsizetype(0) << QString() << u"abc"_s << qsizetype(2)
                                    << qsizetype(1) << QString();
    QTest::newRow("slice past the end") << u"a\u0301"_s << qsizetype(1) << u"a\u0301"_s << QString()
                                        << qsizetype(4) << qsizetype(8) << QString();
    QTest::newRow("empty text") << QString() << qsizetype(3) << QString() << QString() << qsizetype(0)
                                << qsizetype(3) << QString();
}

// Runs the same checks on this test's rows. QFETCH finds columns by name in the row being run, so
// both tables must keep the same column names and types.
void TestText::clampsOutOfRangeArguments()
{
    cutsOnCharacterBoundaries();
}

// The bytes are a, a lead byte without its follower, a byte that UTF-8 never uses, a three-byte
// sequence cut short, and b. The literal is split before the b, which would otherwise be read as
// another digit of the hex escape.
void TestText::survivesIllFormedUtf8()
{
    // Bad bytes are characters of their own; nothing reads past the text.
    const std::string bad = "a\xC3\xFF\xE2\x82"
                            "b";
    using namespace lumora::platform;
    const qsizetype count = graphemeCount(std::string_view(bad));
    // A range, because the test does not fix how neighbouring bad bytes are grouped, only that a
    // and b stay apart from them.
    QVERIFY(count >= 3 && count <= 5);
    QCOMPARE(graphemeLeft(std::string_view(bad), 1), std::string_view("a"));
    // The last character is the one byte b, so dropping it must remove exactly one byte.
    QCOMPARE(graphemeDropRight(std::string_view(bad), 1), std::string_view(bad).substr(0, bad.size() - 1));
    // Uses the count found above, so counting and slicing have to agree on where the bad bytes
    // divide.
    QCOMPARE(graphemeSlice(std::string_view(bad), count - 1, count), std::string_view("b"));
}

void TestText::comparesCanonicalForms_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("precomposed equals decomposed") << u"caf\u00E9"_s << u"cafe\u0301"_s << 0;
    // One mark sits below the letter and the other above it, so their order carries no meaning and
    // normalization puts both texts into the same one.
    QTest::newRow("mark order is canonical") << u"a\u0323\u0301"_s << u"a\u0301\u0323"_s << 0;
    QTest::newRow("ascii order") << u"abc"_s << u"abd"_s << -1;
    QTest::newRow("prefix first") << u"ab"_s << u"abc"_s << -1;
    // Plain code order, with B (0x42) before a (0x61); a dictionary order would give the opposite.
    QTest::newRow("case matters") << u"B"_s << u"a"_s << -1;
    // UTF-16 unit order would put U+1F600 (surrogates) before U+FF21; code points do not.
    QTest::newRow("code point order beyond the bmp") << u"\U0001F600"_s << u"\uFF21"_s << 1;
    // Composed, the first text starts with U+00E9, which is above the e (U+0065) of the second, so
    // the first character already decides.
    QTest::newRow("decomposed e after plain e") << u"e\u0301"_s << u"ez"_s << 1;
}

void TestText::comparesCanonicalForms()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    // Reduces the result to -1, 0 or 1, since only its sign is compared and not its size.
    const auto signOf = [](int v) { return (v > 0) - (v < 0); };
    QCOMPARE(signOf(lumora::platform::compareNfc(a, b)), sign);
    // Swapping the texts must turn the sign round, and equal texts must stay equal.
    QCOMPARE(signOf(lumora::platform::compareNfc(b, a)), -sign);
}

// A match must cover whole characters of the haystack after both sides are folded. Most rows that
// expect false have the needle's letters present, but as part of a larger character.
void TestText::containment_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("haystack");
    QTest::addColumn<bool>("expected");

    QTest::newRow("case ignored") << u"Error"_s << u"en_US"_s << u"disk ERROR 5"_s << true;
    QTest::newRow("absent") << u"Error"_s << u"en_US"_s << u"all fine"_s << false;
    QTest::newRow("needle longer") << u"Errors"_s << u"en_US"_s << u"Error"_s << false;
    QTest::newRow("at the very end") << u"end"_s << u"en_US"_s << u"the END"_s << true;
    QTest::newRow("empty needle") << QString() << u"en_US"_s << u"anything"_s << false;
    QTest::newRow("empty haystack") << u"a"_s << u"en_US"_s << QString() << false;
    QTest::newRow("punctuation exact") << u"[x]"_s << u"en_US"_s << u"a [X] b"_s << true;
    // These two signs differ by the bit 0x20, just as A and a do, so a comparison that ignores
    // that bit for all bytes would confuse them.
    QTest::newRow("no case for symbols") << u"@"_s << u"en_US"_s << u"`"_s << false;
    QTest::newRow("sharp s folds to ss") << u"SS"_s << u"en_US"_s << u"Stra\u00DFe"_s << true;
    QTest::newRow("ss finds sharp s") << u"strasse"_s << u"de_DE"_s << u"STRA\u00DFE"_s << true;
    // Sharp s folds to two letters, and one s would end in the middle of that character.
    QTest::newRow("half a sharp s") << u"s"_s << u"en_US"_s << u"\u00DF"_s << false;
    QTest::newRow("kelvin sign") << u"k"_s << u"en_US"_s << u"5 \u212A"_s << true;
    QTest::newRow("ligature fi") << u"FI"_s << u"en_US"_s << u"\uFB01le"_s << true;
    // Outside Turkic languages U+0130 folds to i followed by the combining dot U+0307, so a plain
    // i is only part of it. With Turkic folding, in the next row, it is just i.
    QTest::newRow("dotted I en") << u"i"_s << u"en_US"_s << u"\u0130"_s << false;
    QTest::newRow("dotted I tr") << u"i"_s << u"tr_TR"_s << u"\u0130"_s << true;
    QTest::newRow("dotless I tr") << u"I"_s << u"tr_TR"_s << u"i"_s << false;
    QTest::newRow("I and i en") << u"I"_s << u"en_US"_s << u"i"_s << true;
    QTest::newRow("I and dotless i tr") << u"\u0131"_s << u"tr"_s << u"TITLE"_s << true;
    QTest::newRow("azeri is turkic") << u"i"_s << u"az_AZ"_s << u"\u0130"_s << true;
    QTest::newRow("precomposed needle decomposed text")
        << u"caf\u00E9"_s << u"en_US"_s << u"a cafe\u0301!"_s << true;
    QTest::newRow("decomposed needle precomposed text")
        << u"CAFE\u0301"_s << u"en_US"_s << u"caf\u00E9"_s << true;
    QTest::newRow("e does not split e acute") << u"e"_s << u"en_US"_s << kDecomposedE << false;
    QTest::newRow("e found beside e acute") << u"e"_s << u"en_US"_s << (kDecomposedE + u"E"_s) << true;
    QTest::newRow("base of a ring") << u"a"_s << u"en_US"_s << u"\u00E5"_s << false;
    // The mark is part of the character e with acute, so it does not stand alone in the text.
    QTest::newRow("lone mark not found") << u"\u0301"_s << u"en_US"_s << kDecomposedE << false;
    QTest::newRow("part of a family") << u"\U0001F468"_s << u"en_US"_s << kFamily << false;
    QTest::newRow("whole family") << kFamily << u"en_US"_s << (u"x"_s + kFamily) << true;
    QTest::newRow("half a flag") << u"\U0001F1E9"_s << u"en_US"_s << kFlag << false;
    QTest::newRow("lf of a crlf") << u"\n"_s << u"en_US"_s << u"a\r\nb"_s << false;
    QTest::newRow("crlf whole") << u"\r\nB"_s << u"en_US"_s << u"a\r\nb"_s << true;
    // Capital sigma and the final form ς both fold to σ.
    QTest::newRow("greek final sigma") << u"\u03A3"_s << u"el_GR"_s << u"\u03BF\u03C2"_s << true;
    QTest::newRow("cyrillic") << u"\u041E\u0428\u0418\u0411\u041A\u0410"_s << u"ru_RU"_s
                              << u"\u0441\u0431\u043E\u0439: \u043E\u0448\u0438\u0431\u043A\u0430"_s << true;
    QTest::newRow("ascii word in mixed text") << u"fail"_s << u"en_US"_s << u"\u65E5\u672C FAILED"_s << true;
    // The mark after the l makes the last letter a different character, although all four ASCII
    // letters are there in a row.
    QTest::newRow("ascii word before a mark") << u"fail"_s << u"en_US"_s << u"\u65E5 fail\u0301"_s << false;
    QTest::newRow("locale with encoding") << u"i"_s << u"tr_TR.UTF-8"_s << u"\u0130"_s << true;
    // UTF-16 is screened eight units at a time before it is converted: places in later
    // blocks and in the tail, and the characters beyond ASCII that fold into the needle.
    const QString ascii40 = QString(40, u'x');
    QTest::newRow("kelvin sign after blocks") << u"k"_s << u"en_US"_s << (ascii40 + u"\u212A"_s) << true;
    QTest::newRow("ligature after blocks") << u"file"_s << u"en_US"_s << (ascii40 + u"\uFB01le"_s) << true;
    // Fourteen units come before the word, so it takes up places 14 to 21 and crosses from the
    // block ending at 15 into the next.
    QTest::newRow("word across two blocks")
        << u"watchdog"_s << u"en_US"_s << (u"0123456789abc WatchDog fired"_s + ascii40) << true;
    QTest::newRow("word in the tail") << u"watchdog"_s << u"en_US"_s << (ascii40 + u"WATCHDOG"_s) << true;
    QTest::newRow("mixed text without the word")
        << u"watchdog"_s << u"en_US"_s << (u"\u043E\u0448\u0438\u0431\u043A\u0430 watch dog "_s + ascii40)
        << false;
    QTest::newRow("sharp s after blocks") << u"ss"_s << u"de_DE"_s << (ascii40 + u"\u00DF"_s) << true;
    QTest::newRow("lone surrogate reads as a replacement")
        << u"\uFFFD"_s << u"en_US"_s << (ascii40 + QChar(0xD800) + u"x"_s) << true;
    QTest::newRow("word at the start of a long line")
        << u"watchdog"_s << u"en_US"_s << (u"Watchdog "_s + ascii40) << true;
    // The haystack has 56 units, seven full blocks. The word starts at 47, the last place of the
    // sixth block, and runs through most of the seventh.
    QTest::newRow("word in the last overlapping block")
        << u"watchdog"_s << u"en_US"_s << (ascii40 + u"xxxxxxxwatchdog."_s) << true;
    // Each candidate has the word's beginning but not its final g, so the screen is tempted
    // repeatedly and the full comparison must refuse each time.
    QTest::newRow("near miss in every block")
        << u"watchdog"_s << u"en_US"_s << QString(9, u'w').append(u"atchdo watchdo_ watchdoh"_s) << false;
    QTest::newRow("dotted I after blocks tr") << u"i"_s << u"tr_TR"_s << (ascii40 + u"\u0130"_s) << true;
}

void TestText::containment()
{
    QFETCH(QString, needle);
    QFETCH(QString, locale);
    QFETCH(QString, haystack);
    QFETCH(bool, expected);
    const ContainmentMatcher matcher(needle, locale);
    QCOMPARE(matcher.containedIn(QStringView(haystack)), expected);
    // The quick screen never rules out a text that holds the needle.
    if (expected)
        QVERIFY(!matcher.ruledOutIn(haystack));
    // Listing the matches and asking whether there is one must give the same answer.
    QCOMPARE(!matcher.matchesIn(haystack).empty(), expected);
    // A lone surrogate has no UTF-8 form (toUtf8 writes "?" for it).
    if (!haystack.isValidUtf16())
        return;
    const std::string utf8 = utf8Of(haystack);
    QCOMPARE(matcher.containedIn(std::string_view(utf8)), expected);
}

void TestText::containmentAgreesAcrossEncodings_data()
{
    // The ASCII screens and the exact character-by-character path must agree; a
    // long haystack makes the eight-byte screening walk several blocks and a tail.
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("haystack");
    QTest::addColumn<bool>("expected");
    const QString filler = u"abcdefghijklmnopqrstuvwxyz0123456789"_s;
    QTest::newRow("late ascii") << u"Zz9"_s << (filler + filler + u"ZZ9"_s) << true;
    QTest::newRow("late mixed") << u"Zz9"_s << (filler + u"\u00E9"_s + filler + u"zz9"_s) << true;
    // The Kelvin sign is a producer: a character beyond ASCII that folds into an ASCII letter. It
    // is not part of a match here, but it may send the search another way, which must still find
    // the word at the end.
    QTest::newRow("late with producer") << u"Zz9"_s << (filler + u"\u212A"_s + filler + u"zZ9"_s) << true;
    QTest::newRow("near miss everywhere") << u"abcX"_s << (filler + u"\u00E9"_s + filler) << false;
    // Each place starts like the needle, but there is no b in the text.
    QTest::newRow("candidate in every block") << u"aab"_s << QString(77, u'a') << false;
    // The match is the last of 20 bytes, behind two full blocks of eight and inside the tail of
    // four.
    QTest::newRow("single byte needle in tail") << u"q"_s << (QString(19, u'x') + u"Q"_s) << true;
}

void TestText::containmentAgreesAcrossEncodings()
{
    QFETCH(QString, needle);
    QFETCH(QString, haystack);
    QFETCH(bool, expected);
    // None of the needles contains an i, so Turkic folding must not change a result.
    for (const QString& locale : {u"en_US"_s, u"tr_TR"_s}) {
        const ContainmentMatcher matcher(needle, locale);
        const std::string utf8 = utf8Of(haystack);
        QCOMPARE(matcher.containedIn(std::string_view(utf8)), expected);
    }
}

void TestText::containmentToleratesIllFormedUtf8()
{
    const ContainmentMatcher ascii(u"ok"_s, u"en_US"_s);
    const ContainmentMatcher accented(u"\u00E9t\u00E9"_s, u"en_US"_s);
    const std::string bad = "\xFF\xFE OK \xC3";
    // Bad bytes around the word do not hide it, as the spaces beside them keep it a match of whole
    // characters.
    QVERIFY(ascii.containedIn(std::string_view(bad)));
    // The text ends in 0xC3, the first byte of é in UTF-8. On its own it must not be taken for the
    // letter.
    QVERIFY(!accented.containedIn(std::string_view(bad)));
    // A whole match followed by a sequence cut short: the stray bytes must not be joined to the
    // last é and spoil the match.
    const std::string badAccented = "\xC3\xA9t\xC3\xA9\xE2\x82";
    QVERIFY(accented.containedIn(std::string_view(badAccented)));
}

// With triples a row tries 8421 haystacks, and without them 421; the padded rows, whose texts are
// longer, use the smaller set.
void TestText::containmentAgreesWithCharacterByCharacterFolding_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("turkic");
    QTest::addColumn<QString>("padding");
    QTest::addColumn<bool>("triples");
    // Padding moves the places into the sixteen-byte screening blocks.
    const QString padding(20, u'-');
    QTest::newRow("en short") << u"en_US"_s << false << QString() << true;
    QTest::newRow("en padded") << u"en_US"_s << false << padding << false;
    QTest::newRow("tr short") << u"tr_TR"_s << true << QString() << true;
    QTest::newRow("tr padded") << u"tr_TR"_s << true << padding << false;
}

void TestText::containmentAgreesWithCharacterByCharacterFolding()
{
    QFETCH(QString, locale);
    QFETCH(bool, turkic);
    QFETCH(QString, padding);
    QFETCH(bool, triples);
    // Pieces that fold, compose, join or split in every way the fast paths must respect.
    const QStringList pieces{
        u"a"_s,          u"E"_s,           u"\u00E9"_s, u"e\u0301"_s, u"\u00DF"_s, u"S"_s,
        u"\u212A"_s,     u"\uFB01"_s,      u"I"_s,      u"\u0130"_s,  u"\u0131"_s, u"\r"_s,
        u"\n"_s,         u"\u0301"_s,      u"\u0600"_s, u"\u041E"_s,  u"\u03C2"_s, (u"\U0001F468\u200D"_s),
        u"\U0001F1E9"_s, u"\u1112\u1161"_s};
    // The needles "-a" and "s-" join a piece to the padding, so they can only be found in the
    // padded rows, where they test the places at which filler and piece meet.
    const QStringList needles{u"e"_s,          u"E\u0301"_s, u"ss"_s,      u"\u00DF"_s,  u"k"_s,
                              u"FI"_s,         u"i"_s,       u"\u0131"_s,  u"i\u0307"_s, u"\r\n"_s,
                              u"\n"_s,         u"\u043E"_s,  u"\u03C3"_s,  u"ae"_s,      u"a\u00E9"_s,
                              u"\U0001F468"_s, u"\u1112"_s,  u"\u0600a"_s, u"-a"_s,      u"s-"_s};
    // Starts with the empty haystack; single pieces, pairs and, where asked for, triples are added
    // to it.
    QStringList haystacks{QString()};
    for (const QString& a : pieces) {
        haystacks.append(a);
        for (const QString& b : pieces) {
            haystacks.append(a + b);
            for (qsizetype c = 0; triples && c < pieces.size(); ++c)
                haystacks.append(a + b + pieces.at(c));
        }
    }
    for (const QString& needle : needles) {
        const ContainmentMatcher matcher(needle, locale);
        for (const QString& core : std::as_const(haystacks)) {
            // Padding goes on both sides, so a match is tried with text before it as well as after
            // it.
            const QString haystack = padding + core + padding;
            // The reference knows nothing of screens or blocks and takes the Turkic choice from
            // the row, not from the locale name as the matcher does.
            const bool expected = referenceContains(needle, haystack, turkic);
            // Compared by hand so that a failure can name the needle and the haystack in escaped
            // form; a bare true against false would not show which of the thousands failed.
            if (matcher.containedIn(std::string_view(utf8Of(haystack))) != expected) {
                QFAIL(qPrintable(
                    u"needle \"%1\" in \"%2\": expected %3"_s.arg(escaped(needle), escaped(haystack))
                        .arg(expected)));
            }
        }
    }
}

// The needles differ in what a screen can hold on to: several letters, just one, none that is
// rare, signs without case, or more than sixteen bytes, as in the last with its 26.
void TestText::containmentScreensEveryPlace_data()
{
    QTest::addColumn<QString>("needle");
    QTest::newRow("letters") << u"timeout"_s;
    QTest::newRow("one letter") << u"k"_s;
    QTest::newRow("typed in capitals") << u"KeRnel"_s;
    QTest::newRow("digits and signs") << u"x=10"_s;
    QTest::newRow("one byte repeated") << u"zzzz"_s;
    // A k before or after the rarest letter: a Kelvin sign there lies outside the screened
    // bytes, at the haystack's start or end.
    QTest::newRow("k before the rarest") << u"kitz"_s;
    QTest::newRow("k after the rarest") << u"jack"_s;
    QTest::newRow("longer than a block") << u"com.apple.networkextension"_s;
}

void TestText::containmentScreensEveryPlace()
{
    QFETCH(QString, needle);
    const ContainmentMatcher matcher(needle, u"en_US"_s);
    // The needle as a haystack may spell it: other capitals, and a Kelvin sign for k.
    QString respelled;
    for (qsizetype i = 0; i < needle.size(); ++i)
        respelled += i % 2 == 0 ? needle.at(i).toUpper() : needle.at(i).toLower();
    QString kelvin = needle;
    // A needle without a k stays as it is, and the check below then expects an ordinary match.
    kelvin.replace(QChar(u'k'), QChar(u'\u212A'), Qt::CaseInsensitive);
    // The first haystack the matcher gets wrong, if any.
    QString wrong;
    // Keeps the first mistake and skips the search from then on, so the message shows the shortest
    // haystack that fails and not the last.
    const auto check = [&](const QString& haystack, bool expected) {
        if (wrong.isEmpty() && matcher.containedIn(std::string_view(utf8Of(haystack))) != expected)
            wrong = u"needle \"%1\" in \"%2\": expected %3"_s.arg(escaped(needle), escaped(haystack))
                        .arg(expected);
    };
    // Every length around the screening blocks, the match and a non-ASCII character at
    // every place, so that each start and each byte is seen by one of the ways through.
    for (qsizetype size = 0; size <= needle.size() + 40 && wrong.isEmpty(); ++size) {
        const QString filler(size, u'#');
        // No needle contains #, so filler alone must not match, whatever its length.
        check(filler, false);
        for (qsizetype at = 0; at + needle.size() <= size; ++at) {
            // The needle is laid over the filler and the length stays the same, so a given place
            // lies at the same distance from the haystack's end in each variant.
            check(QString(filler).replace(at, needle.size(), respelled), true);
            // One character off is no match, whichever it is.
            for (qsizetype off = 0; off < needle.size(); ++off)
                check(QString(filler).replace(at, needle.size(), QString(respelled).replace(off, 1, u'#')),
                      false);
            const QString spelledWithKelvin = QString(filler).replace(at, needle.size(), kelvin);
            // The reference decides, since the Kelvin spelling is a proper match here and must not
            // be lost to a screen that looks for ASCII bytes.
            check(spelledWithKelvin, referenceContains(needle, spelledWithKelvin, false));
        }
        for (qsizetype at = 0; at < size; ++at) {
            for (const QChar other : {QChar(u'\u00E9'), QChar(u'\u212A')}) {
                const QString marked = QString(filler).replace(at, 1, other);
                // For most needles neither character makes a match, but the Kelvin sign alone is
                // one for the needle k, so the expected answer is worked out and not fixed to
                // false.
                check(marked, referenceContains(needle, marked, false));
            }
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// The needles are chosen for the different things a search can look for: ASCII letters, letters
// that other characters fold into, an ASCII run inside a longer word, and single characters with
// no ASCII at all.
void TestText::placesToLookPassOnlyRuledOutLines_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("locale");
    QTest::newRow("ascii word") << u"watchdog"_s << u"en_US"_s;
    QTest::newRow("letter with a producer") << u"k"_s << u"en_US"_s;
    QTest::newRow("letters of a ligature") << u"fi"_s << u"en_US"_s;
    QTest::newRow("producers with five high bytes") << u"com.apple.networkextension"_s << u"en_US"_s;
    QTest::newRow("turkic i") << u"i"_s << u"tr_TR"_s;
    QTest::newRow("ascii run of a word beyond ascii") << u"\u00FCber"_s << u"en_US"_s;
    QTest::newRow("one character beyond ascii") << u"\u043E"_s << u"en_US"_s;
    QTest::newRow("one latin-1 character") << u"\u00E6"_s << u"en_US"_s;
    QTest::newRow("screened by no quick test") << u"\u00FC"_s << u"en_US"_s;
    QTest::newRow("dotless i, found from I") << u"\u0131"_s << u"tr_TR"_s;
    QTest::newRow("emoji") << u"\U0001F600"_s << u"en_US"_s;
    QTest::newRow("replacement, found from lone surrogates") << u"\uFFFD"_s << u"en_US"_s;
    QTest::newRow("combining mark") << u"\u0301"_s << u"en_US"_s;
}

// Searches one long text from either end and notes the line of each place it stops at. Both lists
// must equal the lines that ruledOutIn does not rule out: a line too few could lose a match, and
// one too many means the two screens differ.
void TestText::placesToLookPassOnlyRuledOutLines()
{
    QFETCH(QString, needle);
    QFETCH(QString, locale);
    const ContainmentMatcher matcher(needle, locale);
    const QStringList lines = screenedLines(needle);
    const QString text = lines.join(u'\n') + u'\n';
    // Where each line begins, with one more entry for the end of the text. That last entry lets
    // the forward search step past the final line without a special case.
    std::vector<qsizetype> starts{0};
    for (const QString& line : lines)
        starts.push_back(starts.back() + line.size() + 1);
    const auto lineOf = [&starts](qsizetype offset) {
        return static_cast<qsizetype>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin())
               - 1;
    };
    // The lines the per-line screen lets through: a search through many at once must stop
    // at each of them and at no other.
    QList<qsizetype> expected;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!matcher.ruledOutIn(lines.at(i)))
            expected.append(i);
    }
    QList<qsizetype> forward;
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype place = matcher.firstPlaceToLook(QStringView(text).sliced(from));
        if (place < 0)
            break;
        // The place counts from the start of the slice, so from is added to get an offset in the
        // whole text.
        forward.append(lineOf(from + place));
        // Goes on at the next line, so a line with several places is noted once, as the list of
        // expected lines has it.
        from = starts[static_cast<std::size_t>(forward.back() + 1)];
    }
    QCOMPARE(forward, expected);
    QList<qsizetype> backward;
    for (qsizetype to = text.size(); to > 0;) {
        const qsizetype place = matcher.lastPlaceToLook(QStringView(text).first(to));
        if (place < 0)
            break;
        // The search looks at a beginning of the text, so its offsets need no shift. Lines turn up
        // last to first and are put in front, which leaves the list in rising order.
        backward.prepend(lineOf(place));
        // Cutting at the found line's start removes that line and makes sure that each round gets
        // shorter.
        to = starts[static_cast<std::size_t>(backward.front())];
    }
    QCOMPARE(backward, expected);
}

void TestText::placeToLookIsFoundAtEveryPlace_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("piece"); // the one place to look in a long line
    QTest::newRow("the word") << u"watchdog"_s << u"WatchDog"_s;
    // This character folds to st, which is not the word but holds its t. The search cannot rule it
    // out and has to stop there although the line is no match.
    QTest::newRow("a ligature that folds into the word's t") << u"watchdog"_s << u"\uFB05"_s;
    QTest::newRow("kelvin sign") << u"k"_s << u"\u212A"_s;
    QTest::newRow("one character beyond ascii") << u"\u043E"_s << u"\u041E"_s;
    QTest::newRow("emoji") << u"\U0001F600"_s << u"\U0001F600"_s;
}

// There is one place to look in each line, so the searches from the front and from the back must
// return the same offset, the very start of the piece.
void TestText::placeToLookIsFoundAtEveryPlace()
{
    QFETCH(QString, needle);
    QFETCH(QString, piece);
    const ContainmentMatcher matcher(needle, u"en_US"_s);
    // A line longer than two of the stretches the screen looks at between its looks for
    // producers, with a character beyond ASCII that is none, and the piece at each place
    // near the line's ends and near where the stretches meet, counted from either end.
    const qsizetype other = 2100; // in a middle stretch whichever end they are counted from
    const QString filler = QString(4200, u'#').replace(other, 1, u"\u00E9"_s);
    std::vector<qsizetype> places;
    // The middles of the four windows are 0, 2048, 2152 and 4200, each reaching 24 places down and
    // 23 up. The inner two are 2048 units from the start and from the end.
    for (const qsizetype around : {qsizetype(0), qsizetype(2048), filler.size() - 2048, filler.size()}) {
        for (qsizetype at = around - 24; at < around + 24; ++at) {
            // The piece must fit into the line and must not cover the é at 2100. The inner
            // windows, 2024 to 2071 and 2128 to 2175, stay clear of it now; the condition matters
            // if the numbers change.
            if (at >= 0 && at + piece.size() <= filler.size() && (at > other || at + piece.size() <= other))
                places.push_back(at);
        }
    }
    QString wrong;
    for (const qsizetype at : places) {
        const QString line = QString(filler).replace(at, piece.size(), piece);
        const qsizetype first = matcher.firstPlaceToLook(line);
        const qsizetype last = matcher.lastPlaceToLook(line);
        // Only the first wrong place is kept, together with both answers, which shows the
        // direction that missed it.
        if (wrong.isEmpty() && (first != at || last != at))
            wrong = u"piece at %1: first %2, last %3"_s.arg(at).arg(first).arg(last);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Without a piece there is nothing to stop at, not even at the é, and both directions answer
    // -1.
    QCOMPARE(matcher.firstPlaceToLook(filler), -1);
    QCOMPARE(matcher.lastPlaceToLook(filler), -1);
}

// Runs without a display, and the .moc brings in the meta-object code for the class defined above.
QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
