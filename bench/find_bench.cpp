// Find next over the shown text against the containment filter over the same lines: the
// filter asks each entry's UTF-8 message whether it holds the text; find steps through
// the rendered lines (UTF-16) until one holds it. Here only the last line does, so both
// look at every line once.

#include "bench_support.h"
#include "core/styled_text.h"
#include "core/text_find.h"
#include "platform/text.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// Lines of 20 to 300 bytes from a fixed seed, the last one ending in `last`.
struct Lines {
    std::string utf8; // every line, each ended by a line feed
    // Each points into utf8 and leaves out the line feed. So utf8 must not change once these are
    // made, and a copy of the struct would still point into the string it was copied from.
    std::vector<std::string_view> views;
    StyledText shown;
};

// Makes the views and the styled text from one finished string, so that the filter and find see
// the same lines.
Lines makeLines(std::size_t count, bool nonAscii, std::string_view last)
{
    static const std::vector<std::string_view> asciiWords{"kernel",
                                                          "Timeout",
                                                          "connection",
                                                          "failed",
                                                          "retrying",
                                                          "com.apple.xpc",
                                                          "launchd",
                                                          "error",
                                                          "0x7f3a",
                                                          "session",
                                                          "started",
                                                          "for",
                                                          "user",
                                                          "501",
                                                          "the",
                                                          "with",
                                                          "code",
                                                          "=",
                                                          "{",
                                                          "}",
                                                          "network",
                                                          "interface",
                                                          "en0",
                                                          "changed",
                                                          "state",
                                                          "to",
                                                          "active",
                                                          "request",
                                                          "completed",
                                                          "in",
                                                          "12ms",
                                                          "WARNING",
                                                          "sandbox",
                                                          "deny",
                                                          "file-read-data",
                                                          "/System/Library/Frameworks"};
    // Words with two-, three- and four-byte sequences. One literal is split before its "e" because
    // a hex escape takes in every hex digit that follows it.
    static const std::vector<std::string_view> otherWords{"caf\xC3\xA9",
                                                          "\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0",
                                                          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                                          "na\xC3\xAFve",
                                                          "Gr\xC3\xB6\xC3\x9F"
                                                          "e",
                                                          "\xF0\x9F\x98\x80",
                                                          "M\xC3\xBCnchen",
                                                          "\xC3\xA9t\xC3\xA9"};
    // Seeded anew on each call, so the same arguments give the same lines with a given standard
    // library.
    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> length(20, 300);
    std::uniform_int_distribution<std::size_t> pickAscii(0, asciiWords.size() - 1);
    std::uniform_int_distribution<std::size_t> pickOther(0, otherWords.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    Lines lines;
    // Offsets and not views while the string grows: an append may move its buffer and leave
    // earlier views dangling.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = lines.utf8.size();
        const int target = length(random);
        int bytes = 0;
        // The target is the least a line gets, as the word that reaches it is kept whole: with a
        // target of 20, "connection " twice gives 11 and then 22 bytes, and the line stops there.
        while (bytes < target) {
            // About one word in five. Without nonAscii no percentage is drawn, so the ASCII text
            // is a different sequence of words, not the mixed one with some replaced.
            const bool other = nonAscii && percent(random) < 20;
            const std::string_view word =
                other ? otherWords[pickOther(random)] : asciiWords[pickAscii(random)];
            lines.utf8 += word;
            lines.utf8 += ' ';
            bytes += static_cast<int>(word.size()) + 1;
        }
        if (i + 1 == count)
            lines.utf8 += last;
        spans.emplace_back(start, lines.utf8.size() - start);
        lines.utf8 += '\n';
    }
    for (const auto& [start, size] : spans)
        lines.views.emplace_back(lines.utf8.data() + start, size);
    lines.shown.appendUtf8(lines.utf8, TextColor::Standard);
    return lines;
}

// A write to a volatile must take place, so the compiler can't drop the work whose result ends
// here.
volatile qsizetype sink = 0;

// The medians of `runs` timings of each, taken in turn, so that a machine whose load
// changes meanwhile weighs on both alike.
std::pair<double, double> alternating(int runs, const std::function<void()>& first,
                                      const std::function<void()>& second)
{
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(bench::medianSeconds(1, first));
        b.push_back(bench::medianSeconds(1, second));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // The middle of an odd count, such as index 4 of 9; an even count gives the upper of the two
    // middle values. There must be at least one run, since an empty vector has no element to read.
    return {a[a.size() / 2], b[b.size() / 2]};
}

// Prints a row only if find stopped in the last line, so the needle must be in that line and in no
// earlier one.
void benchFind(const QString& label, const Lines& lines, const QString& needle, int runs)
{
    // Matcher and finder are both prepared outside the timed functions, with the same needle and
    // locale, so the row compares the searching alone.
    const platform::ContainmentMatcher filter(needle, u"en_US"_s);
    FindQuery query;
    query.text = needle;
    query.localeName = u"en_US"_s;
    const TextFinder finder = TextFinder::prepare(query);
    (void)lines.shown.paragraphCount(); // the line index is built with the text, not per step

    FindStep step;
    const auto [baseline, found] = alternating(
        runs,
        [&] {
            // Counting has no early exit, so the filter visits every line whether or not one has
            // matched.
            qsizetype admitted = 0;
            for (const std::string_view line : lines.views)
                admitted += filter.containedIn(line) ? 1 : 0;
            sink = admitted;
        },
        [&] {
            // From offset 0 on every run, not from the last match, so each run walks the same
            // lines.
            step = findFrom(lines.shown, finder, Utf16Offset{0}, FindDirection::Forward);
            sink = step.match ? step.match->start.value : -1;
        });
    const qsizetype lastLine = lines.shown.lineStart(LineIndex{lines.shown.paragraphCount() - 1}).value;
    // With no match, a match before the last line or a wrap past the end, find covered a different
    // stretch from the filter, and the ratio would compare unlike work.
    if (!step.match || step.match->start.value < lastLine || step.wrapped) {
        std::printf("%s: find did not stop in the last line\n", label.toUtf8().constData());
        return;
    }
    bench::printRow(label, found, baseline, 1.5);
}

} // namespace

int main(int argc, char** argv)
{
    const bool small = bench::smallRun(argc, argv);
    const std::size_t size = small ? 100000 : 1000000;
    const int runs = small ? 5 : 9;
    const QString count = size >= 1000000 ? u"1M"_s : u"%1k"_s.arg(size / 1000);
    bench::printHeader();
    {
        // The text has a capital W and the needle a small one, so find has to ignore case to stop.
        // The block frees this text before the mixed one is built.
        const Lines ascii = makeLines(size, false, "kernel panic: Watchdog");
        benchFind(u"find next \"watchdog\", ASCII lines, %1"_s.arg(count), ascii, u"watchdog"_s, runs);
    }
    {
        // One last line serves both needles below. The literal is split because "b" is a hex digit
        // and would join the escape.
        const Lines mixed = makeLines(size, true,
                                      "kernel panic: Watchdog \xC3\x9C"
                                      "berlauf");
        benchFind(u"find next \"watchdog\", non-ASCII lines, %1"_s.arg(count), mixed, u"watchdog"_s, runs);
        // The needle starts with a small ü and the text has the capital, so here case has to be
        // ignored beyond ASCII too.
        benchFind(u"find next \"\u00FCberlauf\", non-ASCII lines, %1"_s.arg(count), mixed, u"\u00FCberlauf"_s,
                  runs);
    }
    return 0;
}
