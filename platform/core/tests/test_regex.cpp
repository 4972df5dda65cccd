/*
 * Checks RegexPattern: compile() gives a pattern or an error, findIn() tells whether it occurs in
 * a text within a time limit, and matchesIn() lists the places until a deadline. The search tests
 * put the same text through the UTF-8 and the UTF-16 form of findIn and expect one answer.
 * Patterns that backtrack without end show that time limits hold, and further tests cover copies
 * used from two threads and broken UTF-8.
 */
#include "platform/regex.h"

#include <QTest>

#include <string>
#include <thread>

using namespace Qt::StringLiterals;
using lumora::platform::MatchOutcome;
using lumora::platform::RegexPattern;
using lumora::platform::TextMatch;

// Lets MatchOutcome be used as a test column. The macro specialises a Qt template, so it has to
// stand outside any namespace.
Q_DECLARE_METATYPE(lumora::platform::MatchOutcome)

namespace {

// For searches whose result must not depend on time: long enough for a slow machine, yet a hanging
// search still ends.
constexpr std::chrono::milliseconds kGenerous{5000};
constexpr std::chrono::milliseconds kShort{20};

// Catastrophic backtracking: every split of the run of a's is tried before failing.
const QString kHostilePattern = u"(a+)+$"_s;
// The last character is what makes the search expensive. Without it, $ would hold after the first
// greedy run and the pattern would match at once.
const std::string kHostileText = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!";

} // namespace

class TestRegex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsAnywhere_data();
    void findsAnywhere();
    void rejectsBadPatterns_data();
    void rejectsBadPatterns();
    void hostilePatternTimesOut_data();
    void hostilePatternTimesOut();
    void copiesAreIndependent();
    void illFormedUtf8BecomesReplacementCharacters();
    void listsEveryMatch_data();
    void listsEveryMatch();
    void listingStopsAtTheDeadline();
};

void TestRegex::findsAnywhere_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("literal inside") << u"err(or)?s?"_s << u"3 errors found"_s << true;
    QTest::newRow("case-sensitive") << u"err(or)?s?"_s << u"ERRORS"_s << false;
    QTest::newRow("anchored start") << u"^boot"_s << u"reboot"_s << false;
    QTest::newRow("anchored end") << u"done$"_s << u"all done"_s << true;
    QTest::newRow("empty match counts") << u"x*"_s << u"abc"_s << true;
    QTest::newRow("empty text") << u"a"_s << QString() << false;
    QTest::newRow("empty match in empty text") << u"^$"_s << QString() << true;
    QTest::newRow("icu property") << u"\\p{Lu}{3}"_s << u"abc D\u00C9F"_s << true;
    // The character is one code point but two UTF-16 units and four UTF-8 bytes. With both anchors
    // set, the row fails if the dot takes only a part of it.
    QTest::newRow("dot takes a whole code point") << u"^.$"_s << u"\U0001F600"_s << true;
    QTest::newRow("cyrillic word") << u"\u043E\u0448\u0438\u0431\u043A\u0430"_s
                                   << u"\u0441\u0431\u043E\u0439: \u043E\u0448\u0438\u0431\u043A\u0430"_s
                                   << true;
    QTest::newRow("inline case flag") << u"(?i)error"_s << u"ERROR"_s << true;
}

void TestRegex::findsAnywhere()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    const std::optional<RegexPattern> compiled = RegexPattern::compile(pattern);
    QVERIFY(compiled.has_value());
    QCOMPARE(compiled->pattern(), pattern);
    const MatchOutcome outcome = expected ? MatchOutcome::Match : MatchOutcome::NoMatch;
    // A named string, because string_view does not own its bytes and the view made below needs
    // them to stay alive.
    const std::string utf8 = text.toUtf8().toStdString();
    QCOMPARE(compiled->findIn(std::string_view(utf8), kGenerous), outcome);
    QCOMPARE(compiled->findIn(QStringView(text), kGenerous), outcome);
}

void TestRegex::rejectsBadPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("lone star") << u"*"_s;
    QTest::newRow("star before text") << u"*err(or)?"_s;
    QTest::newRow("open group") << u"("_s;
    QTest::newRow("open class") << u"[a-"_s;
    QTest::newRow("bad property") << u"\\p{NoSuchThing}"_s;
    // An empty pattern counts as an error and is not taken as one that matches everywhere.
    QTest::newRow("empty") << QString();
}

void TestRegex::rejectsBadPatterns()
{
    QFETCH(QString, pattern);
    QString error;
    QVERIFY(!RegexPattern::compile(pattern, &error).has_value());
    QVERIFY(!error.isEmpty());
    // The error argument may be left out, and a bad pattern must then fail in the same way.
    QVERIFY(!RegexPattern::compile(pattern).has_value());
}

void TestRegex::hostilePatternTimesOut_data()
{
    QTest::addColumn<qint64>("limitMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<MatchOutcome>("expected");
    const QString hostileText = QString::fromStdString(kHostileText);
    QTest::newRow("hostile text, short limit")
        << qint64(kShort.count()) << hostileText << MatchOutcome::TimedOut;
    // A limit below zero means that time is already up, not that there is no limit.
    QTest::newRow("hostile text, negative limit") << qint64(-5) << hostileText << MatchOutcome::TimedOut;
    // The engine looks at the clock only every few thousand steps: short work finishes.
    QTest::newRow("short text, no time at all") << qint64(0) << u"aaa"_s << MatchOutcome::Match;
    QTest::newRow("short text, no match") << qint64(0) << u"aaab"_s << MatchOutcome::NoMatch;
    // Such a limit turned into nanoseconds would overflow 64 bits, so adding it unchecked to the
    // present time could give a deadline in the past. The row expects an ordinary match.
    QTest::newRow("short text, endless limit")
        << qint64(std::chrono::milliseconds::max().count()) << u"aa"_s << MatchOutcome::Match;
}

void TestRegex::hostilePatternTimesOut()
{
    QFETCH(qint64, limitMs);
    QFETCH(QString, text);
    QFETCH(MatchOutcome, expected);
    const std::optional<RegexPattern> hostile = RegexPattern::compile(kHostilePattern);
    QVERIFY(hostile.has_value());
    const std::chrono::milliseconds limit(limitMs);
    // The temporary string lives until the end of the whole expression, so the view on it stays
    // valid while findIn runs.
    QCOMPARE(hostile->findIn(std::string_view(text.toStdString()), limit), expected);
    QCOMPARE(hostile->findIn(QStringView(text), limit), expected);
    // The same object goes on working after a timeout.
    QCOMPARE(hostile->findIn(std::string_view("xaa"), kGenerous), MatchOutcome::Match);
}

void TestRegex::copiesAreIndependent()
{
    const std::optional<RegexPattern> original = RegexPattern::compile(u"b+c"_s);
    QVERIFY(original.has_value());
    RegexPattern copy = *original;
    MatchOutcome inThread = MatchOutcome::NoMatch;
    // The thread holds references to both locals, so it must be joined before they go away. No
    // QCOMPARE or QVERIFY may stand between here and join(): a return in between would destroy a
    // running std::thread, which ends the program. That is why the result of the other search is
    // kept in `here` and compared later.
    std::thread worker([&copy, &inThread] { inThread = copy.findIn(std::string_view("abbbc"), kGenerous); });
    const MatchOutcome here = original->findIn(std::string_view("xbc"), kGenerous);
    worker.join();
    QCOMPARE(here, MatchOutcome::Match);
    QCOMPARE(inThread, MatchOutcome::Match);
    // Starts from a different pattern, so that the assignment has something to replace. The text
    // "bcc" has no z and matches only if the new pattern is in use.
    RegexPattern assigned = *RegexPattern::compile(u"z"_s);
    assigned = copy;
    QCOMPARE(assigned.pattern(), u"b+c"_s);
    QCOMPARE(assigned.findIn(std::string_view("bcc"), kGenerous), MatchOutcome::Match);
}

void TestRegex::illFormedUtf8BecomesReplacementCharacters()
{
    const std::optional<RegexPattern> replaced = RegexPattern::compile(u"a\\uFFFD\\uFFFDb$"_s);
    QVERIFY(replaced.has_value());
    // FF can't occur in UTF-8, and C3 opens a pair that b does not complete, so each becomes one
    // U+FFFD and b survives. The literal is split because b is a hex digit and would otherwise
    // join the escape \xC3.
    QCOMPARE(replaced->findIn(std::string_view("a\xFF\xC3"
                                               "b"),
                              kGenerous),
             MatchOutcome::Match);
    // Here C3 is followed by A9 and the two make a valid é, so no replacement character appears
    // and the pattern fails.
    QCOMPARE(replaced->findIn(std::string_view("a\xC3\xA9"
                                               "b"),
                              kGenerous),
             MatchOutcome::NoMatch);
}

// The expected list holds start and length by turns, counted in UTF-16 units. In "a1 b22 c333" the
// numbers stand at 1, 4 and 8 with lengths 1, 2 and 3. An empty match moves the search on by one,
// so x* in "ab" is found at 0, 1 and 2, the end included.
void TestRegex::listsEveryMatch_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("startsAndLengths");
    QTest::newRow("each in turn") << u"[0-9]+"_s << u"a1 b22 c333"_s << QList<qsizetype>{1, 1, 4, 2, 8, 3};
    QTest::newRow("none") << u"z"_s << u"abc"_s << QList<qsizetype>{};
    QTest::newRow("empty matches step on") << u"x*"_s << u"ab"_s << QList<qsizetype>{0, 0, 1, 0, 2, 0};
    QTest::newRow("after a surrogate pair") << u"ok"_s << u"\U0001F600ok"_s << QList<qsizetype>{2, 2};
    QTest::newRow("empty text") << u"a?"_s << QString() << QList<qsizetype>{0, 0};
}

void TestRegex::listsEveryMatch()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, startsAndLengths);
    const auto regex = RegexPattern::compile(pattern);
    QVERIFY(regex);
    std::vector<TextMatch> matches;
    const MatchOutcome outcome =
        regex->matchesIn(text, RegexPattern::Clock::now() + std::chrono::seconds(5), matches);
    QList<qsizetype> found;
    for (const TextMatch& match : matches)
        found << match.start << match.length;
    QCOMPARE(found, startsAndLengths);
    QCOMPARE(outcome, startsAndLengths.isEmpty() ? MatchOutcome::NoMatch : MatchOutcome::Match);
}

void TestRegex::listingStopsAtTheDeadline()
{
    const auto regex = RegexPattern::compile(u"(a+)+$"_s);
    QVERIFY(regex);
    std::vector<TextMatch> matches;
    // The final b means that $ can't hold after any run of a's. There is no match to find before
    // the deadline, so the list must be empty when time runs out.
    const QString text = QString(40000, u'a') + u"b"_s;
    QCOMPARE(regex->matchesIn(text, RegexPattern::Clock::now() + std::chrono::milliseconds(20), matches),
             MatchOutcome::TimedOut);
    QVERIFY(matches.empty());
}

QTEST_GUILESS_MAIN(TestRegex)
#include "test_regex.moc"
