/*
 * Checks searching in a StyledText: one step from an offset with findFrom(), the matches of a
 * single line with TextFinder::matchesInLine(), and the list of all starts with countMatches(). Qt
 * Test runs the slots one by one, and those with a table take their rows from the _data slot of
 * the same name. Queries come from plain() or pattern(), TextFinder::prepare() turns them into a
 * finder, and offsets and lengths count UTF-16 units. The last two tests hold searches over many
 * lines against a line-by-line search or a known place.
 */
#include "core/text_find.h"

#include <QTest>

using namespace lumora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Makes FindDirection known to Qt's meta-type system for the direction column of steps_data(). The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(lumora::FindDirection)

namespace {

// The whole text goes in as one run of one colour; its line feeds make the lines, and the tests
// use offsets in the string as offsets in the result.
StyledText styled(const QString& text)
{
    StyledText styledText;
    styledText.append(text, TextColor::Standard);
    return styledText;
}

// The time limits and the pattern switch keep FindQuery's defaults.
FindQuery plain(const QString& text, const QString& locale = u"en_US"_s)
{
    FindQuery query;
    query.text = text;
    query.localeName = locale;
    return query;
}

// Takes no locale, so a pattern query always carries plain()'s en_US.
FindQuery pattern(const QString& text)
{
    FindQuery query = plain(text);
    query.pattern = true;
    return query;
}

} // namespace

// Finding in the shown text: steps forward and back, wrapping, caseless by the locale,
// patterns with their time limits, and the count behind "3 of 1,204".
class TestTextFind : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a table with its test by the suffix _data, so both names have to change
    // together.
    void steps_data();
    void steps();
    void matchesInLine_data();
    void matchesInLine();
    void badPatternFindsNothingAndSaysWhy();
    void runawayPatternTimesOut();
    void countsEveryMatchInOrder();
    void stoppedCountSaysSo();
    void manyLinesAgreeWithEachLineAlone_data();
    void manyLinesAgreeWithEachLineAlone();
    void findsTheOneMatchAtEveryDistance();
};

void TestTextFind::steps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isPattern");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<FindDirection>("direction");
    QTest::addColumn<qsizetype>("start"); // -1: nothing found
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("wrapped");

    // The rows count on these offsets: Beta at 6, beta at 17, BETA at 22, delta at 27, line feeds
    // at 10, 21 and 32, and a size of 33.
    const QString log = u"alpha Beta\ngamma beta\nBETA delta\n"_s;
    const auto F = FindDirection::Forward;
    const auto B = FindDirection::Backward;
    QTest::newRow("first from the top")
        << log << false << u"beta"_s << qsizetype(0) << F << qsizetype(6) << qsizetype(4) << false;
    // Forward includes a match that starts exactly at the offset, so a caller that wants the next
    // one has to start beyond 6.
    QTest::newRow("at a match finds it")
        << log << false << u"beta"_s << qsizetype(6) << F << qsizetype(6) << qsizetype(4) << false;
    QTest::newRow("next line") << log << false << u"beta"_s << qsizetype(10) << F << qsizetype(17)
                               << qsizetype(4) << false;
    QTest::newRow("upper case") << log << false << u"beta"_s << qsizetype(21) << F << qsizetype(22)
                                << qsizetype(4) << false;
    QTest::newRow("past the last wraps")
        << log << false << u"beta"_s << qsizetype(26) << F << qsizetype(6) << qsizetype(4) << true;
    QTest::newRow("backward from the end")
        << log << false << u"beta"_s << qsizetype(33) << B << qsizetype(22) << qsizetype(4) << false;
    QTest::newRow("backward in a line")
        << log << false << u"beta"_s << qsizetype(21) << B << qsizetype(17) << qsizetype(4) << false;
    // Backward leaves out a match that starts at the offset: from 6 the one at 6 does not count,
    // and the search wraps to the last, at 22.
    QTest::newRow("before the first wraps")
        << log << false << u"beta"_s << qsizetype(6) << B << qsizetype(22) << qsizetype(4) << true;
    // The search starts at the line feed after foo, so the only match is found again from the top,
    // and that counts as wrapped.
    QTest::newRow("one match wraps onto itself")
        << u"x\nfoo\ny"_s << false << u"foo"_s << qsizetype(5) << F << qsizetype(2) << qsizetype(3) << true;
    // Offset 9 lies inside the second foo, which starts at 8. After wrapping, the starting line
    // has to be searched again from its beginning, or the match at 0 would be missed.
    QTest::newRow("earlier in the starting line after wrapping")
        << u"foo bar foo"_s << false << u"foo"_s << qsizetype(9) << F << qsizetype(0) << qsizetype(3) << true;
    QTest::newRow("absent") << log << false << u"omega"_s << qsizetype(0) << F << qsizetype(-1)
                            << qsizetype(0) << false;
    QTest::newRow("empty needle") << log << false << QString() << qsizetype(0) << F << qsizetype(-1)
                                  << qsizetype(0) << false;
    QTest::newRow("empty text") << QString() << false << u"a"_s << qsizetype(0) << F << qsizetype(-1)
                                << qsizetype(0) << false;
    // The needle stands in the text at 1, but lines are searched separately, so a needle with a
    // line feed finds nothing.
    QTest::newRow("never across lines")
        << u"ab\ncd"_s << false << u"b\nc"_s << qsizetype(0) << F << qsizetype(-1) << qsizetype(0) << false;
    // An offset past the end is allowed and acts like the end: nothing follows it, so the search
    // wraps to 0.
    QTest::newRow("offset beyond the text")
        << log << false << u"alpha"_s << qsizetype(9999) << F << qsizetype(0) << qsizetype(5) << true;
    QTest::newRow("pattern") << log << true << u"d[a-z]+a"_s << qsizetype(0) << F << qsizetype(27)
                             << qsizetype(5) << false;
    // Unlike plain text, a pattern passes over Beta at 6 and beta at 17 and takes only BETA at 22.
    QTest::newRow("pattern is case-sensitive")
        << log << true << u"BETA"_s << qsizetype(0) << F << qsizetype(22) << qsizetype(4) << false;
    // y* matches the empty text at 0 already; the first match with a length is the y at 5.
    QTest::newRow("empty pattern matches are skipped")
        << u"abc\nxyz"_s << true << u"y*"_s << qsizetype(0) << F << qsizetype(5) << qsizetype(1) << false;
}

void TestTextFind::steps()
{
    QFETCH(QString, text);
    QFETCH(bool, isPattern);
    QFETCH(QString, needle);
    QFETCH(qsizetype, from);
    QFETCH(FindDirection, direction);
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, length);
    QFETCH(bool, wrapped);

    const TextFinder finder = TextFinder::prepare(isPattern ? pattern(needle) : plain(needle));
    const FindStep step = findFrom(styled(text), finder, Utf16Offset{from}, direction);
    // For a row that expects nothing, the length and wrapped columns are not compared.
    if (start < 0) {
        QVERIFY(!step.match);
        return;
    }
    // QVERIFY leaves the test when it fails, so the lines below only read a match that exists.
    QVERIFY(step.match);
    QCOMPARE(step.match->start.value, start);
    QCOMPARE(step.match->length, length);
    QCOMPARE(step.wrapped, wrapped);
}

void TestTextFind::matchesInLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QList<qsizetype>>("startsAndLengths");

    // The search goes on at the end of a match, so aa at 1 is not reported.
    QTest::newRow("every place, not overlapping")
        << u"aaaa"_s << u"aa"_s << u"en_US"_s << QList<qsizetype>{0, 2, 2, 2};
    QTest::newRow("caseless") << u"Error ERROR error"_s << u"error"_s << u"en_US"_s
                              << QList<qsizetype>{0, 5, 6, 5, 12, 5};
    // A match can differ in length from its needle: the seven letters of STRASSE cover the six
    // units of the line.
    QTest::newRow("sharp s matches ss")
        << u"Straße"_s << u"STRASSE"_s << u"de_DE"_s << QList<qsizetype>{0, 6};
    // Folding turns the sharp s into ss, but half of a character is no match; only the S at 0
    // remains.
    QTest::newRow("no s inside sharp s") << u"Straße"_s << u"s"_s << u"de_DE"_s << QList<qsizetype>{0, 1};
    // The first word ends in e and a combining accent, which together are another character, so
    // only the word at 6 matches.
    QTest::newRow("no e before a combining mark")
        << u"cafe\u0301 cafe"_s << u"cafe"_s << u"en_US"_s << QList<qsizetype>{6, 4};
    // The same word takes 4 units with the composed letter and 5 with the combining accent, and
    // each match reports its own length.
    QTest::newRow("composed and decomposed are equal")
        << u"caf\u00e9 cafe\u0301"_s << u"CAF\u00c9"_s << u"en_US"_s << QList<qsizetype>{0, 4, 5, 5};
    QTest::newRow("Turkish dotless I")
        << u"KIŞ kış"_s << u"kış"_s << u"tr_TR"_s << QList<qsizetype>{0, 3, 4, 3};
    QTest::newRow("English I is i") << u"KIŞ kış"_s << u"kiş"_s << u"en_US"_s << QList<qsizetype>{0, 3};
    // Each emoji takes two units: the first ok starts at 2 + 1 = 3 and the second at 9.
    QTest::newRow("offsets after a surrogate pair")
        << u"\U0001F600 ok \U0001F600 OK"_s << u"ok"_s << u"en_US"_s << QList<qsizetype>{3, 2, 9, 2};
    QTest::newRow("emoji needle") << u"a \U0001F600 b"_s << u"\U0001F600"_s << u"en_US"_s
                                  << QList<qsizetype>{2, 2};
}

void TestTextFind::matchesInLine()
{
    QFETCH(QString, line);
    QFETCH(QString, needle);
    QFETCH(QString, locale);
    QFETCH(QList<qsizetype>, startsAndLengths);

    const TextFinder finder = TextFinder::prepare(plain(needle, locale));
    QList<qsizetype> found;
    // The moment passed leaves no time to spare, and these plain needles must be found in full
    // even so.
    for (const platform::TextMatch& match : finder.matchesInLine(line, platform::RegexPattern::Clock::now()))
        found << match.start << match.length;
    QCOMPARE(found, startsAndLengths);
}

void TestTextFind::badPatternFindsNothingAndSaysWhy()
{
    // The text searched below is the pattern itself, so falling back to a plain search would show
    // up as a match at 0.
    const TextFinder finder = TextFinder::prepare(pattern(u"(unclosed"_s));
    QVERIFY(!finder.findsAnything());
    QVERIFY(!finder.error().isEmpty());
    QVERIFY(!findFrom(styled(u"(unclosed"_s), finder, Utf16Offset{0}, FindDirection::Forward).match);
}

void TestTextFind::runawayPatternTimesOut()
{
    // The nested repeats let a run of a be split in countless ways, and each fails because a b
    // stands before the line's end.
    FindQuery query = pattern(u"(a+)+$"_s);
    // Fifty lines at 5 ms each would take 250 ms, well over the 40 ms for the whole search, so
    // both limits come into play.
    query.perLineLimit = std::chrono::milliseconds(5);
    query.patternBudget = std::chrono::milliseconds(40);
    QString text;
    for (int i = 0; i < 50; ++i)
        text += QString(4000, u'a') + u"b\n"_s;
    const StyledText styledText = styled(text);
    const TextFinder finder = TextFinder::prepare(query);
    const FindStep step = findFrom(styledText, finder, Utf16Offset{0}, FindDirection::Forward);
    QVERIFY(!step.match);
    QVERIFY(step.timedOut);
    const std::atomic<bool> stop{false};
    const FindCount count = countMatches(styledText, finder, stop);
    QVERIFY(count.timedOut);
    QVERIFY(count.starts.empty());
}

void TestTextFind::countsEveryMatchInOrder()
{
    // The second beta starts at 5. The third line starts at 15, after 10 and 5 units, so the beta
    // inside xbetax is at 16.
    const StyledText text = styled(u"Beta beta\nnone\nxbetax\n"_s);
    const TextFinder finder = TextFinder::prepare(plain(u"BETA"_s));
    const std::atomic<bool> stop{false};
    const FindCount count = countMatches(text, finder, stop);
    QCOMPARE(count.starts, (std::vector<qsizetype>{0, 5, 16}));
    QVERIFY(!count.timedOut);
    QVERIFY(!count.stopped);
    // Ordinals count from 1, and 0 means that no match starts at the offset: 6 lies inside the
    // match at 5 and gives 0.
    QCOMPARE(matchOrdinal(count.starts, Utf16Offset{5}), 2);
    QCOMPARE(matchOrdinal(count.starts, Utf16Offset{16}), 3);
    QCOMPARE(matchOrdinal(count.starts, Utf16Offset{6}), 0);
    QCOMPARE(matchOrdinal({}, Utf16Offset{0}), 0);
}

void TestTextFind::stoppedCountSaysSo()
{
    const TextFinder finder = TextFinder::prepare(plain(u"a"_s));
    // The flag is set before the count begins, so not even the first line's match may be recorded.
    const std::atomic<bool> stop{true};
    const FindCount count = countMatches(styled(u"a\na\n"_s), finder, stop);
    QVERIFY(count.stopped);
    QVERIFY(count.starts.empty());
}

void TestTextFind::manyLinesAgreeWithEachLineAlone_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("isPattern");
    QTest::addColumn<QString>("locale");
    QTest::newRow("ascii word") << u"watchdog"_s << false << u"en_US"_s;
    // The Kelvin sign U+212A among the pieces folds to k, so a search for the ASCII letters alone
    // would miss lines.
    QTest::newRow("letter with a producer") << u"k"_s << false << u"en_US"_s;
    QTest::newRow("turkic i") << u"i"_s << false << u"tr_TR"_s;
    QTest::newRow("word beyond ascii") << u"\u00FCberlauf"_s << false << u"en_US"_s;
    QTest::newRow("cyrillic letter") << u"\u043E"_s << false << u"en_US"_s;
    // Matches the WatchD of WatchDog; the pattern is case-sensitive, so the capitals in it matter.
    QTest::newRow("pattern") << u"W[a-z]+D"_s << true << u"en_US"_s;
}

void TestTextFind::manyLinesAgreeWithEachLineAlone()
{
    QFETCH(QString, needle);
    QFETCH(bool, isPattern);
    QFETCH(QString, locale);
    // Find passes over the lines the screen rules out many at a time: every step and the
    // count must be what looking at each line alone gives. Lines of many lengths, most
    // without the text, some with it or with characters that fold into it.
    const QStringList pieces{u"WatchDog"_s, u"\u212A"_s, u"\u0130"_s,  u"I"_s,          u"\u00DCBERLAUF"_s,
                             u"\u041E"_s,   u"\uFB05"_s, u"e\u0301"_s, u"\U0001F600"_s, u"k"_s};
    QString text;
    for (qsizetype i = 0; i < 160; ++i) {
        // Every 17th line is long, the others have 0 to 60 dashes: i = 3 gives 111 % 61 = 50, i =
        // 34 gives 734.
        QString line = QString(i % 17 == 0 ? 700 + i : (i * 37) % 61, u'-');
        // Every third line gets the next of the ten pieces: i = 3 puts the Kelvin sign at 39 % 50
        // = 39. An empty line has no size to divide by, hence the 0.
        if (i % 3 == 0)
            line.insert(line.isEmpty() ? 0 : (i * 13) % line.size(), pieces.at((i / 3) % pieces.size()));
        text += line + (i % 5 == 0 ? u"\r\n"_s : u"\n"_s);
    }
    const StyledText styledText = styled(text);
    // The locale column has no effect on a pattern row.
    FindQuery query = isPattern ? pattern(needle) : plain(needle, locale);
    const TextFinder finder = TextFinder::prepare(query);
    std::vector<FindMatch> all;
    for (qsizetype i = 0; i < styledText.paragraphCount(); ++i) {
        const LineIndex line{i};
        for (const platform::TextMatch& match :
             finder.matchesInLine(styledText.lineText(line), platform::RegexPattern::Clock::now() + 1s))
            all.push_back(
                FindMatch{Utf16Offset{styledText.lineStart(line).value + match.start}, match.length});
    }
    // Without matches the comparisons would prove nothing, and all.front() and all.back() below
    // need at least one.
    QVERIFY(all.size() > 2);
    const std::atomic<bool> stop{false};
    std::vector<qsizetype> starts;
    for (const FindMatch& match : all)
        starts.push_back(match.start.value);
    QCOMPARE(countMatches(styledText, finder, stop).starts, starts);
    // From every line's start and from inside lines, both ways: the nearest match on that
    // side, or, wrapping, the one at the other end.
    QString wrong;
    // The index goes up to paragraphCount() itself, one further than the loop above, so
    // lineStart() has to accept it. The first wrong result ends the loop and is the one reported.
    for (qsizetype i = 0; i <= styledText.paragraphCount() && wrong.isEmpty(); ++i) {
        // In a line shorter than 3 units the offset falls into a later line; the expected values
        // go by offsets, so they still hold.
        for (const qsizetype inside : {0, 3}) {
            const qsizetype from = styledText.lineStart(LineIndex{i}).value + inside;
            // A plain scan gives the expected answer: at or after the offset going forward,
            // strictly before it going backward.
            const auto after = std::find_if(all.begin(), all.end(),
                                            [from](const FindMatch& m) { return m.start.value >= from; });
            const auto before = std::find_if(all.rbegin(), all.rend(),
                                             [from](const FindMatch& m) { return m.start.value < from; });
            const FindStep next = findFrom(styledText, finder, Utf16Offset{from}, FindDirection::Forward);
            const FindStep previous =
                findFrom(styledText, finder, Utf16Offset{from}, FindDirection::Backward);
            const bool nextRight = next.match == (after != all.end() ? *after : all.front())
                                   && next.wrapped == (after == all.end());
            const bool previousRight = previous.match == (before != all.rend() ? *before : all.back())
                                       && previous.wrapped == (before == all.rend());
            if (!nextRight || !previousRight)
                wrong = u"from %1: next at %2, previous at %3"_s.arg(from)
                            .arg(next.match ? next.match->start.value : -1)
                            .arg(previous.match ? previous.match->start.value : -1);
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestTextFind::findsTheOneMatchAtEveryDistance()
{
    // The line of a place found in many lines at once is looked up from the search's
    // start by growing steps: every distance, both ways.
    const TextFinder finder = TextFinder::prepare(plain(u"watchdog"_s));
    constexpr qsizetype kLines = 70;
    QString wrong;
    for (qsizetype target = 0; target < kLines && wrong.isEmpty(); ++target) {
        QString text;
        // Only the target line holds the word. The others have 0 to 8 dashes, so empty lines and
        // uneven line starts are part of the lookup.
        for (qsizetype i = 0; i < kLines; ++i)
            text += (i == target ? u"- WatchDog"_s : QString(i % 9, u'-')) + u"\n"_s;
        const StyledText styledText = styled(text);
        // The word follows a dash and a space. For target 3 the lines before take 1 + 2 + 3 units,
        // so the match is at 6 + 2 = 8.
        const qsizetype expected = styledText.lineStart(LineIndex{target}).value + 2;
        const FindStep next = findFrom(styledText, finder, Utf16Offset{0}, FindDirection::Forward);
        const FindStep previous =
            findFrom(styledText, finder, Utf16Offset{styledText.text().size()}, FindDirection::Backward);
        if (!next.match || next.match->start.value != expected || !previous.match
            || previous.match->start.value != expected)
            wrong = u"match in line %1: next at %2, previous at %3"_s.arg(target)
                        .arg(next.match ? next.match->start.value : -1)
                        .arg(previous.match ? previous.match->start.value : -1);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// A QCoreApplication is enough, as no window is used. The .moc file has to be included here
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestTextFind)
#include "test_text_find.moc"
