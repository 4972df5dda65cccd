/*
 * Checks how a parsed log becomes styled text: which columns a style string yields, how pieces are
 * cut and coloured, which entries appear, and what the counts and flags of the result say. Apart
 * from the case without a log, a test builds a JSON array in memory, parses it with logOf, fills a
 * RenderSettings and compares the RenderResult with literal expectations or with a second
 * rendering. Table-driven tests take their rows from the function of the same name ending in
 * _data. The tests share constants and helpers but no changing state, so their order does not
 * matter.
 */
#include "core/renderer.h"

#include <QTest>

#include <atomic>
#include <vector>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

// 31 characters: 10 for the date, a space, 15 for the time and 5 for the offset. The h and d rows
// and the size sums in refusesWhatCannotBeHeld_data depend on these widths.
const QByteArray kTimestamp = "2021-04-07 18:22:06.123456+0100";

// Callers hold the returned pointer in a local while they pass log.get() to the renderer, which
// keeps the log alive for the call.
std::shared_ptr<const ParsedLog> logOf(const QByteArray& json)
{
    auto log = ParsedLog::parse(json);
    // qFatal ends the whole test program, so a broken fixture cannot pass as a rendering result
    // and callers need no null check.
    if (!log)
        qFatal("fixture is no JSON array: %s", json.constData());
    return log;
}

// Index -1 is what makes the renderer take the style from the combo text; the "typed" row of
// choosesTheStyleString_data pins that rule.
RenderSettings typedStyle(const QString& style, int osVersion = 17)
{
    RenderSettings settings;
    settings.osVersion = osVersion;
    settings.styleIndex = -1;
    settings.styleComboText = style;
    return settings;
}

// One letter per UTF-16 unit: s standard, r red, g green, b blue.
QString colourCodes(const StyledText& text)
{
    // The result is as long as the text in UTF-16 units, so a surrogate pair yields two letters. A
    // colour outside the four cases would add no letter, and the shorter string would fail the
    // comparison.
    QString codes;
    for (qsizetype i = 0; i < text.text().size(); ++i) {
        switch (text.colorAt(Utf16Offset{i})) {
        case TextColor::Standard:
            codes += u's';
            break;
        case TextColor::Red:
            codes += u'r';
            break;
        case TextColor::Green:
            codes += u'g';
            break;
        case TextColor::Blue:
            codes += u'b';
            break;
        }
    }
    return codes;
}

QString repeated(QChar c, qsizetype n)
{
    return QString(n, c);
}

} // namespace

// The renderer: style letters on real entries, colours, counters, the style choice.
class TestRenderer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds the rows by name: it calls the slot with the suffix _data first, then the
    // plain slot once for each row. Renaming one of a pair without the other breaks the link.
    void rendersStyledLines_data();
    void rendersStyledLines();
    void cutsCountUserPerceivedCharacters_data();
    void cutsCountUserPerceivedCharacters();
    void choosesTheStyleString_data();
    void choosesTheStyleString();
    void countsEntries_data();
    void countsEntries();
    void withoutDocumentRendersNothing();
    void coversEverythingWithOneFont();
    void rendersEveryEntryInOrder();
    void rendersWhatArrivesAndTheNewest_data();
    void rendersWhatArrivesAndTheNewest();
    void handsOverFirstLinesAndStops_data();
    void handsOverFirstLinesAndStops();
    void refusesWhatCannotBeHeld_data();
    void refusesWhatCannotBeHeld();
};

void TestRenderer::rendersStyledLines_data()
{
    // The values in a row must follow the order of these columns, and QFETCH must ask for the same
    // name and type.
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("colours"); // empty: all standard

    // Holds the awkward values on purpose: a source that is present but null, a process ID of 0, a
    // negative thread ID, escaped quotes, and a trace ID of 2^64 - 1, which no signed 64-bit
    // integer can hold.
    const QByteArray basic =
        "{\"timestamp\":\"" + kTimestamp
        + R"(","subsystem":"com.apple.x","eventMessage":"hello","processID":0,"threadID":-5,)"
          R"("messageType":"Default","source":null,"processImagePath":"/usr/libexec/foo",)"
          R"("traceID":18446744073709551615,"signpostName":"Render \"Main\"",)"
          R"("timezoneName":"Europe/London"})";
    const QString stamp = QString::fromLatin1(kTimestamp);

    // Tokens of the style are columns: a field number, then letters. A piece is followed by a
    // space, the last one too, so the line ends in a space and a line feed.
    QTest::newRow("0h 4 10") << u"0h 4 10"_s << 17 << basic << u"18:22:06.123456 com.apple.x hello \n"_s
                             << QString();
    // With d the date and time stay and the offset goes; with h the date goes as well.
    QTest::newRow("0d") << u"0d"_s << 17 << basic << u"2021-04-07 18:22:06.123456 \n"_s << QString();
    QTest::newRow("0hd: h wins") << u"0hd"_s << 17 << basic << u"18:22:06.123456 \n"_s << QString();
    QTest::newRow("0: full timestamp") << u"0"_s << 17 << basic << stamp + u" \n"_s << QString();
    // The outer runs of spaces each leave an empty token at their end, and the inner run merely
    // separates. That gives "", "0h", "4", "", and an empty token renders as field 0, hence the
    // full timestamp at both ends.
    QTest::newRow("spaces collapse to four columns")
        << u"  0h   4  "_s << 17 << basic << stamp + u" 18:22:06.123456 com.apple.x "_s + stamp + u" \n"_s
        << QString();
    // A token without a usable number falls back to field 0. The same holds for the empty style,
    // which is one empty token, and for a negative number.
    QTest::newRow("x") << u"x"_s << 17 << basic << stamp + u" \n"_s << QString();
    QTest::newRow("empty style") << QString() << 17 << basic << stamp + u" \n"_s << QString();
    QTest::newRow("-3") << u"-3"_s << 17 << basic << stamp + u" \n"_s << QString();
    // A number past the last field is clamped to the last one, here source. JSON null renders as
    // the word "null", while an absent key gives an empty piece. The colour covers the piece and
    // its space, 4 + 1 units, but not the line feed.
    QTest::newRow("99r: source present") << u"99r"_s << 17 << basic << u"null \n"_s << u"rrrrrs"_s;
    QTest::newRow("99r: source absent")
        << u"99r"_s << 17 << QByteArray(R"({"eventMessage":"m"})") << u" \n"_s << u"rs"_s;
    // The field list depends on the system version: the same number 21 means source at 13 and
    // signpostName at 14, and at 12 the list is shorter still.
    QTest::newRow("13: 21 is source") << u"21"_s << 13 << basic << u"null \n"_s << QString();
    QTest::newRow("14: 21 is signpostName") << u"21"_s << 14 << basic << u"Render \"Main\" \n"_s << QString();
    QTest::newRow("12: 16 clamps to timezoneName")
        << u"16"_s << 12 << basic << u"Europe/London \n"_s << QString();
    QTest::newRow("11f") << u"11f"_s << 17 << basic << u"foo \n"_s << QString();
    // The path has 16 characters, too few for t to cut. It still comes out whole, so t shuts out f
    // even when t itself changes nothing.
    QTest::newRow("11tf: t wins") << u"11tf"_s << 17 << basic << u"/usr/libexec/foo \n"_s << QString();
    QTest::newRow("15f") << u"15f"_s << 17 << basic << u"London \n"_s << QString();
    // f keeps what follows the last slash, which is nothing here; the column's space remains.
    QTest::newRow("f on text ending in slash")
        << u"10f"_s << 17 << QByteArray(R"({"eventMessage":"a/b/"})") << u" \n"_s << QString();
    QTest::newRow("f without slash") << u"10f"_s << 17 << basic << u"hello \n"_s << QString();
    // With several colour letters red wins: 11 characters and the space make 12 red units.
    QTest::newRow("4rgb: red") << u"4rgb"_s << 17 << basic << u"com.apple.x \n"_s << u"rrrrrrrrrrrrs"_s;
    // The timestamp has 31 characters, over the limit at which t cuts other fields, yet it stays
    // whole.
    QTest::newRow("0t and 10h change nothing")
        << u"0t 10h"_s << 17 << basic << stamp + u" hello \n"_s << QString();
    QTest::newRow("absent key: empty piece")
        << u"4 10"_s << 17 << QByteArray(R"({"eventMessage":"hi"})") << u" hi \n"_s << QString();
    QTest::newRow("numbers: zero, negative, above int64")
        << u"9 6 7"_s << 17 << basic << u"0 -5 18446744073709551615 \n"_s << QString();
    // Units per run: 15 + 1 red for the time, 7 + 1 green, then 2 + 1 and 1 + 1 blue as one
    // stretch of 5, 11 + 1 red, and 5 + 1 plus the line feed standard.
    QTest::newRow("default style colours")
        << u"0hr 2g 6b 9b 4r 10"_s << 17 << basic << u"18:22:06.123456 Default -5 0 com.apple.x hello \n"_s
        << repeated(u'r', 16) + repeated(u'g', 8) + repeated(u'b', 5) + repeated(u'r', 12)
               + repeated(u's', 7);
    // A line feed inside a message belongs to the piece and takes its colour; the one that ends
    // the entry stays standard.
    QTest::newRow("message with line feed stays whole")
        << u"10b"_s << 17 << QByteArray(R"({"eventMessage":"a\nb"})") << u"a\nb \n"_s << u"bbbbs"_s;
    // An element that is no object still gets its line, with an empty piece for both columns, so
    // only the two spaces remain.
    QTest::newRow("non-object element: empty pieces")
        << u"0 10"_s << 17 << QByteArray("42") << u"  \n"_s << QString();
    // h takes what stands after the date and accepts fewer than 15 characters.
    QTest::newRow("short timestamp under h")
        << u"0h"_s << 17 << QByteArray(R"({"timestamp":"2021-04-07 18:22"})") << u"18:22 \n"_s << QString();
}

void TestRenderer::rendersStyledLines()
{
    QFETCH(QString, style);
    QFETCH(int, osVersion);
    QFETCH(QByteArray, entry);
    QFETCH(QString, line);
    QFETCH(QString, colours);
    const auto log = logOf("[" + entry + "]");
    const RenderResult result = renderLogText(log.get(), typedStyle(style, osVersion));
    QCOMPARE(result.text.text(), line);
    QCOMPARE(colourCodes(result.text), colours.isEmpty() ? repeated(u's', line.size()) : colours);
}

// Both cuts act on texts of more than 20 characters: t keeps the first 21, T drops the last 20. So
// 30 characters become 21 or 10, 21 become 21 or 1, and 20 stay as they are.
void TestRenderer::cutsCountUserPerceivedCharacters_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("piece");
    const QString thirty = u"abcdefghijklmnopqrstuvwxyz0123"_s;
    const QString twenty = thirty.left(20);
    QTest::newRow("10t: 30 keeps 21") << u"10t"_s << thirty << thirty.left(21);
    QTest::newRow("10T: 30 keeps 10") << u"10T"_s << thirty << thirty.left(10);
    QTest::newRow("10t: 20 unchanged") << u"10t"_s << twenty << twenty;
    QTest::newRow("10T: 20 unchanged") << u"10T"_s << twenty << twenty;
    QTest::newRow("10T: 21 keeps 1") << u"10T"_s << thirty.left(21) << u"a"_s;

    // 25 characters, each an "e" with a combining acute accent (two UTF-16 units).
    QString accented;
    for (int i = 0; i < 25; ++i)
        accented += u"e\u0301"_s;
    // 21 characters of two units each are 42 units; T keeps 25 - 20 = 5 characters, or 10 units.
    // Counting units instead would cut at other places and could part a letter from its accent.
    QTest::newRow("10t: combining marks") << u"10t"_s << accented << accented.left(42);
    QTest::newRow("10T: combining marks") << u"10T"_s << accented << accented.left(10);
    // 22 emoji, one a family joined by zero-width joiners.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    QString emoji = family;
    for (int i = 0; i < 21; ++i)
        emoji += u"\U0001F600"_s;
    // The family is one character of 8 units, so t keeps it and 20 more emoji of 2 units each. T
    // keeps 22 - 20 = 2 characters.
    QTest::newRow("10t: emoji") << u"10t"_s << emoji << family + emoji.mid(family.size(), 40);
    QTest::newRow("10T: emoji") << u"10T"_s << emoji << family + u"\U0001F600"_s;
    // "\r\n" is one character, so 21 characters here are 22 units.
    const QString withCrLf = u"ab\r\n"_s + thirty.left(18);
    // The three added letters make 24 characters, and t cuts back to the first 21. Without them T
    // leaves 21 - 20 = 1.
    QTest::newRow("10t: CRLF is one") << u"10t"_s << withCrLf + u"xyz"_s << withCrLf;
    QTest::newRow("10T: CRLF is one") << u"10T"_s << withCrLf << u"a"_s;
    // A slash followed by U+0338 forms one character that differs from a plain slash, so the last
    // separator is the first character of the text.
    QTest::newRow("11f: slash with combining mark is no slash")
        << u"10f"_s << u"/x/\u0338y"_s << u"x/\u0338y"_s;
    QTest::newRow("11f: non-ASCII file name")
        << u"10f"_s << u"/Bibliothek/Gr\u00fc\u00dfe"_s << u"Gr\u00fc\u00dfe"_s;
}

void TestRenderer::cutsCountUserPerceivedCharacters()
{
    QFETCH(QString, style);
    QFETCH(QString, message);
    QFETCH(QString, piece);
    // Only carriage returns and line feeds are escaped, because raw ones are not allowed in a JSON
    // string. A row with a quote or a backslash would need escaping added here.
    const QByteArray json = "[{\"eventMessage\":\""
                            + message.toUtf8().replace("\r", "\\r").replace("\n", "\\n")
                            + "\",\"timestamp\":\"2021-04-07 18:22:06.123456+0100\"}]";
    const auto log = logOf(json);
    QCOMPARE(renderLogText(log.get(), typedStyle(style)).text.text(), piece + u" \n"_s);
}

void TestRenderer::choosesTheStyleString_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("rendered");
    QTest::newRow("typed") << -1 << 2 << u"10 4"_s << u"10 4"_s << u"m s \n"_s;
    // The one-letter timestamp has nothing left under h, and fields 2, 6 and 9 are absent, so four
    // empty pieces give the four leading spaces.
    QTest::newRow("first item") << 0 << 2 << u"ignored"_s << u"0hr 2g 6b 9b 4r 10"_s << u"    s m \n"_s;
    QTest::newRow("second item") << 1 << 2 << QString() << u"10"_s << u"m \n"_s;
    // An index that picks no style yields an empty string, which renders as field 0. The index is
    // held against both limits: 2 fails the item count of 2 here, and the two-entry list in the
    // next row, where the count is 5.
    QTest::newRow("beyond the items") << 2 << 2 << QString() << QString() << u"t \n"_s;
    QTest::newRow("item beyond the list") << 2 << 5 << QString() << QString() << u"t \n"_s;
    // Only -1 stands for typed text; -2 ignores what was typed.
    QTest::newRow("negative index") << -2 << 2 << u"10"_s << QString() << u"t \n"_s;
}

void TestRenderer::choosesTheStyleString()
{
    QFETCH(int, index);
    QFETCH(int, items);
    QFETCH(QString, typed);
    QFETCH(QString, style);
    QFETCH(QString, rendered);
    RenderSettings settings;
    settings.styleIndex = index;
    settings.styleItemCount = items;
    settings.styleComboText = typed;
    settings.specStyleList = {{u"Default"_s, u"0hr 2g 6b 9b 4r 10"_s}, {u"Message"_s, u"10"_s}};
    QCOMPARE(chosenStyleString(settings), style);
    const auto log = logOf(R"([{"eventMessage":"m","subsystem":"s","timestamp":"t"}])");
    QCOMPARE(renderLogText(log.get(), settings).text.text(), rendered);
}

void TestRenderer::countsEntries_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("limitEntries");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("lines");
    // Parentheses show that the cap is on, not that it took effect: 3 entries give "(3)". The
    // number is the full count even when fewer lines are rendered, as with 1005 entries and 1000
    // lines.
    QTest::newRow("none, cap on") << 0 << true << u"(0)"_s << 0;
    QTest::newRow("none, cap off") << 0 << false << u"0"_s << 0;
    QTest::newRow("few, cap on") << 3 << true << u"(3)"_s << 3;
    QTest::newRow("beyond the cap") << 1005 << true << u"(1005)"_s << 1000;
    QTest::newRow("beyond the cap, cap off") << 1005 << false << u"1005"_s << 1005;
}

void TestRenderer::countsEntries()
{
    QFETCH(int, entries);
    QFETCH(bool, limitEntries);
    QFETCH(QString, count);
    QFETCH(int, lines);
    QByteArray json = "[";
    for (int i = 0; i < entries; ++i)
        json += (i ? ",{" : "{") + QByteArray(R"("eventType":"logEvent","eventMessage":"m)")
                + QByteArray::number(i) + "\"}";
    json += "]";
    const auto log = logOf(json);
    RenderSettings settings = typedStyle(u"10"_s);
    settings.selection.shown.limitEntries = limitEntries;
    const RenderResult result = renderLogText(log.get(), settings);
    QCOMPARE(result.entryCountText, count);
    QVERIFY(result.entryCountChanged);
    // The messages hold no line feeds, so paragraphs equal rendered entries. The closing line feed
    // of the last entry adds no further paragraph.
    QCOMPARE(result.text.paragraphCount(), lines);
    QCOMPARE(entryCountText(entries, limitEntries), count);
}

void TestRenderer::withoutDocumentRendersNothing()
{
    RenderSettings settings = typedStyle(u"10"_s);
    settings.fontSize = 15.0;
    const RenderResult result = renderLogText(nullptr, settings);
    QVERIFY(result.text.text().isEmpty());
    // Without a log the count is left unchanged, which differs from an empty log, where
    // countsEntries expects a changed count of "0" or "(0)".
    QVERIFY(!result.entryCountChanged);
    QVERIFY(result.entryCountText.isEmpty());
    QCOMPARE(result.text.fontSize(), 15.0);
    // QCOMPARE returns from the test when it fails, so front() below is reached only when a run
    // exists. Even empty text carries its font.
    QCOMPARE(result.text.fontRuns().size(), std::size_t(1));
    QCOMPARE(result.text.fontRuns().front().role, FontRole::Monospaced);
}

void TestRenderer::coversEverythingWithOneFont()
{
    const auto log = logOf(R"([{"eventMessage":"a","subsystem":"s"},{"eventMessage":"b"}])");
    RenderSettings settings = typedStyle(u"4r 10g"_s);
    settings.fontSize = 9.5;
    const RenderResult result = renderLogText(log.get(), settings);
    QCOMPARE(result.text.text(), u"s a \n b \n"_s);
    // By pieces: "s " rr, "a " gg, line feed s; then the absent subsystem leaves a red space, "b "
    // gg, line feed s.
    QCOMPARE(colourCodes(result.text), u"rrggsrggs"_s);
    QCOMPARE(result.text.fontSize(), 9.5);
    QCOMPARE(result.text.fontRuns().size(), std::size_t(1));
    QCOMPARE(result.text.fontRoleAt(Utf16Offset{result.text.text().size() - 1}), FontRole::Monospaced);
}

void TestRenderer::rendersEveryEntryInOrder()
{
    QByteArray json = "[";
    QString expected;
    for (int i = 0; i < 300; ++i) {
        // The process ID runs in steps of 7 and the message in steps of 1, so swapped columns or
        // entries out of order show up in the comparison.
        json += (i ? ",{" : "{") + QByteArray("\"processID\":") + QByteArray::number(i * 7)
                + ",\"eventMessage\":\"caf\\u00e9 " + QByteArray::number(i) + "\"}";
        expected += QString::number(i * 7) + u" caf\u00e9 "_s + QString::number(i) + u" \n"_s;
    }
    json += "]";
    const auto log = logOf(json);
    RenderSettings settings = typedStyle(u"9 10"_s);
    settings.selection.shown.limitEntries = false;
    QCOMPARE(renderLogText(log.get(), settings).text.text(), expected);
}

void TestRenderer::handsOverFirstLinesAndStops_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("firstEntries");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("first lines, then the rest") << 50 << 8 << false;
    // Exactly as many entries as asked for still brings one hand-over; one fewer brings none.
    QTest::newRow("the first lines are all") << 8 << 8 << false;
    QTest::newRow("too few for first lines") << 7 << 8 << false;
    QTest::newRow("none asked for") << 50 << 0 << false;
    QTest::newRow("stopped before it began") << 50 << 8 << true;
}

void TestRenderer::handsOverFirstLinesAndStops()
{
    QFETCH(int, entries);
    QFETCH(int, firstEntries);
    QFETCH(bool, stopped);
    QByteArray json = "[";
    // Every third message contains a line feed, so entries and lines differ: the first 8 entries
    // span 11 lines. This tells a limit in entries from one in lines.
    for (int i = 0; i < entries; ++i)
        json += (i ? ",{" : "{") + QByteArray("\"eventMessage\":\"line ") + QByteArray::number(i)
                + (i % 3 == 0 ? "\\nmore" : "") + "\"}";
    const auto log = logOf(json + "]");
    RenderSettings settings = typedStyle(u"10r 9g"_s);
    settings.selection.shown.limitEntries = false;
    const RenderResult plain = renderLogText(log.get(), settings);

    // The watch holds a pointer to this flag and its callback a reference to the vector, so both
    // are declared before it and outlive the rendering.
    std::atomic<bool> stop{stopped};
    std::vector<RenderResult> handed;
    RenderWatch watch;
    watch.stop = &stop;
    watch.firstEntries = firstEntries;
    watch.firstLines = [&handed](RenderResult first) { handed.push_back(std::move(first)); };
    const RenderResult watched = renderLogText(log.get(), settings, watch);
    QCOMPARE(watched.stopped, stopped);
    // A stopped rendering promises no complete text, so there is nothing further to compare.
    if (stopped) {
        QVERIFY(handed.empty());
        return;
    }
    QCOMPARE(watched.text.text(), plain.text.text());
    QCOMPARE(watched.text.colorRuns(), plain.text.colorRuns());
    QCOMPARE(handed.size(), std::size_t(firstEntries > 0 && entries >= firstEntries ? 1 : 0));
    if (handed.empty())
        return;
    // The first lines are the whole text's start: the first entries, their colours, the counts.
    const RenderResult& first = handed.front();
    QVERIFY(plain.text.startsWith(first.text));
    // "line " occurs once in each message, so its count is the number of entries handed over.
    QCOMPARE(first.text.text().count(u"line "_s), firstEntries);
    QVERIFY(first.text.text().endsWith(u'\n'));
    // The early result already carries the count of the whole log, 50 in the first row, not the 8
    // entries it shows.
    QCOMPARE(first.entryCountText, plain.entryCountText);
    QCOMPARE(first.text.fontSize(), plain.text.fontSize());
}

void TestRenderer::rendersWhatArrivesAndTheNewest_data()
{
    // Ten entries m0..m9; m3 and m6 are signposts, which the display hides.
    QTest::addColumn<bool>("limitEntries");
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("arrivedFrom"); // the entries before it were rendered earlier
    QTest::addColumn<QString>("newest");  // what a rendering of the newest shows
    QTest::newRow("cap off") << false << 3 << 4 << u"m0 m1 m2 m4 m5 m7 m8 m9 "_s;
    // The newest entries are cap + 1 shown ones, and hidden ones do not count: a cap of 3 gives
    // m5, m7, m8 and m9, and a cap of 0 still gives m9.
    QTest::newRow("cap of 3, four shown as the cap counts") << true << 3 << 8 << u"m5 m7 m8 m9 "_s;
    QTest::newRow("cap across a hidden entry") << true << 4 << 9 << u"m4 m5 m7 m8 m9 "_s;
    QTest::newRow("cap beyond the entries") << true << 50 << 0 << u"m0 m1 m2 m4 m5 m7 m8 m9 "_s;
    QTest::newRow("cap of 0") << true << 0 << 10 << u"m9 "_s;
    QTest::newRow("more arrived than the cap shows") << true << 2 << 3 << u"m7 m8 m9 "_s;
}

void TestRenderer::rendersWhatArrivesAndTheNewest()
{
    QFETCH(bool, limitEntries);
    QFETCH(int, cap);
    QFETCH(int, arrivedFrom);
    QFETCH(QString, newest);
    QByteArray json = "[";
    for (int i = 0; i < 10; ++i)
        json += (i ? ",{" : "{") + QByteArray("\"eventType\":")
                + (i == 3 || i == 6 ? "\"signpostEvent\"" : "\"logEvent\"") + ",\"eventMessage\":\"m"
                + QByteArray::number(i) + "\"}";
    json += "]";
    const auto log = logOf(json);
    RenderSettings settings = typedStyle(u"10"_s);
    // The cap must be off for these two renderings; the row's own cap is set only after them.
    settings.selection.shown.limitEntries = false;
    // What arrives renders as the end of the whole rendering.
    const QString whole = renderLogText(log.get(), settings).text.text();
    const QString arrived = renderLogTextFrom(log.get(), settings, EntryIndex{arrivedFrom}).text.text();
    QVERIFY(whole.endsWith(arrived));
    // One line for each arrived entry, less the signposts among them. From 4 on: 6 entries, m3
    // lies before, m6 is hidden, so 5 lines. From 10 on nothing arrived and the text is empty.
    QCOMPARE(arrived.count(u'\n'), std::max(0, 10 - arrivedFrom) - (arrivedFrom <= 3) - (arrivedFrom <= 6));

    settings.selection.shown.limitEntries = limitEntries;
    settings.selection.shown.logCap = cap;
    const EntryIndex first = firstOfNewestEntries(*log, settings.selection);
    QCOMPARE(QString(renderLogTextFrom(log.get(), settings, first).text.text()).remove(u'\n'), newest);
    // Marked, the rendering of the newest says where the arrived entries begin in it.
    RenderWatch watch;
    watch.markEntry = arrivedFrom;
    const RenderResult marked = renderLogTextFrom(log.get(), settings, first, watch);
    // When more arrived than the cap shows, the mark falls on the first rendered entry. In the
    // last row the newest begin at m7 although 3 was the first to arrive, so the offset is 0.
    const EntryIndex arrivedShown{std::max<qsizetype>(first.value, arrivedFrom)};
    // With nothing arrived the offset has to be the text's length, not -1, since sliced needs a
    // valid position and the expected rest is empty.
    QCOMPARE(marked.text.text().sliced(marked.markedOffset),
             renderLogTextFrom(log.get(), settings, arrivedShown).text.text());
    QCOMPARE(renderLogTextFrom(log.get(), settings, first).markedOffset, qsizetype(-1));
}

void TestRenderer::refusesWhatCannotBeHeld_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("limitEntries");
    QTest::addColumn<qsizetype>("maxUnits");
    QTest::addColumn<bool>("tooLarge");
    // "0 0 0 ...": the field's longest style, and a style from a damaged settings file.
    const QString longest = QString(u"0 "_s).repeated(16384).chopped(1);
    const QString megabyte = QString(u"0 "_s).repeated(1 << 19);
    QTest::newRow("longest style, no cap, many entries")
        << longest << 100000 << false << (qsizetype(1) << 24) << true;
    // The trailing space adds a column, so one line takes 524289 * 32 + 1 = 16777249 units,
    // already over the bound of 16777216; a cap on entries cannot help.
    QTest::newRow("1 MB style, cap on") << megabyte << 2000 << true << (qsizetype(1) << 24) << true;
    // 30 lines of 524289 units make 15728670, just under the bound; 32 would exceed it.
    QTest::newRow("longest style within the bound")
        << longest << 30 << false << (qsizetype(1) << 24) << false;
    // The absent message leaves a lone space, so a line has 34 units and the whole text 3.4
    // million.
    QTest::newRow("short style, many entries") << u"0 10"_s << 100000 << false << kMaxRenderedUnits << false;
}

void TestRenderer::refusesWhatCannotBeHeld()
{
    QFETCH(QString, style);
    QFETCH(int, entries);
    QFETCH(bool, limitEntries);
    QFETCH(qsizetype, maxUnits);
    QFETCH(bool, tooLarge);
    QByteArray json = "[";
    for (int i = 0; i < entries; ++i)
        json += (i ? ",{\"timestamp\":\"" : "{\"timestamp\":\"") + kTimestamp + "\"}";
    json += "]";
    const auto log = logOf(json);
    RenderSettings settings = typedStyle(style);
    settings.selection.shown.limitEntries = limitEntries;
    settings.selection.shown.logCap = kDefaultLogLimit;
    settings.maxTextUnits = maxUnits;
    const RenderResult result = renderLogText(log.get(), settings);
    QCOMPARE(result.tooLarge, tooLarge);
    // Text over the bound is dropped as a whole, not cut short, so an empty text and the flag go
    // together in these rows.
    QCOMPARE(result.text.text().isEmpty(), tooLarge);
    QVERIFY(result.text.text().size() <= maxUnits);
    QVERIFY(!renderTooLargeText().isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRenderer)
#include "test_renderer.moc"
