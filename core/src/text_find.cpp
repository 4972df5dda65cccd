/*
 * Searches a styled text line by line for a literal text or a regular expression. A query becomes
 * a TextFinder, which yields one line's matches at offsets relative to that line; findFrom and
 * countMatches add the line's start to place them in the whole text. Both fix one deadline before
 * their first line, so a slow pattern spends a shared budget. matchOrdinal looks up a start in a
 * list such as countMatches gathers.
 */
#include "core/text_find.h"

#include <algorithm>

namespace lumora {
namespace {

using Clock = platform::RegexPattern::Clock;

// Gives the nearer of the overall deadline and `limit` from now. With 20 ms left and a limit of 50
// ms the result is 20 ms away; a negative limit counts as zero.
Clock::time_point earlier(Clock::time_point a, std::chrono::milliseconds limit)
{
    const Clock::time_point b = Clock::now() + std::max(limit, std::chrono::milliseconds::zero());
    return std::min(a, b);
}

} // namespace

// At most one of containment_ and pattern_ gets set. An empty query or a pattern that does not
// compile leaves both unset, and matchesInLine then returns no matches.
TextFinder TextFinder::prepare(const FindQuery& query)
{
    TextFinder finder;
    finder.query_ = query;
    if (query.text.isEmpty())
        return finder;
    if (query.pattern) {
        QString error;
        finder.pattern_ = platform::RegexPattern::compile(query.text, &error);
        if (!finder.pattern_)
            finder.error_ = error;
        return finder;
    }
    finder.containment_.emplace(query.text, query.localeName.isEmpty() ? platform::currentLocaleName()
                                                                       : query.localeName);
    return finder;
}

// `timedOut` may be null; it is set but not cleared here, so the caller starts it at false.
// Literal search takes no notice of the deadline.
std::vector<platform::TextMatch> TextFinder::matchesInLine(QStringView line, Clock::time_point deadline,
                                                           bool* timedOut) const
{
    if (containment_)
        return containment_->matchesIn(line);
    std::vector<platform::TextMatch> matches;
    if (!pattern_)
        return matches;
    const platform::MatchOutcome outcome =
        pattern_->matchesIn(line, earlier(deadline, query_.perLineLimit), matches);
    if (outcome == platform::MatchOutcome::TimedOut && timedOut != nullptr)
        *timedOut = true;
    // An empty match shows nothing and cannot be stepped to; only what has length counts.
    std::erase_if(matches, [](const platform::TextMatch& match) { return match.length == 0; });
    return matches;
}

FindStep findFrom(const StyledText& text, const TextFinder& finder, Utf16Offset from, FindDirection direction)
{
    FindStep step;
    const qsizetype lines = text.paragraphCount();
    if (!finder.findsAnything() || lines == 0)
        return step;
    const Clock::time_point deadline = Clock::now() + finder.query().patternBudget;
    const Utf16Offset at{std::clamp<qsizetype>(from.value, 0, text.text().size())};
    const qsizetype first = text.lineAt(at).value;
    const bool forward = direction == FindDirection::Forward;
    // The starting line is looked at twice: its part on the near side of `from` first,
    // and its other part after going round.
    // The line steps by one and wraps by a comparison: a division for each of a million
    // lines would cost as much as looking at most of them.
    qsizetype index = first;
    for (qsizetype k = 0; k <= lines;
         ++k, index = forward ? (index + 1 == lines ? 0 : index + 1) : (index == 0 ? lines - 1 : index - 1)) {
        const LineIndex line{index};
        const qsizetype lineStart = text.lineStart(line).value;
        bool timedOut = false;
        const std::vector<platform::TextMatch> matches =
            finder.matchesInLine(text.lineText(line), deadline, &timedOut);
        const bool round = k > 0 && (forward ? index <= first : index >= first);
        const auto usable = [&](const platform::TextMatch& match) {
            const qsizetype start = lineStart + match.start;
            if (k == 0)
                return forward ? start >= at.value : start < at.value;
            if (k == lines)
                return forward ? start < at.value : start >= at.value;
            return true;
        };
        const auto pick = [&](const platform::TextMatch& match) {
            step.match = FindMatch{Utf16Offset{lineStart + match.start}, match.length};
            step.wrapped = round || k == lines;
        };
        if (forward) {
            const auto found = std::find_if(matches.begin(), matches.end(), usable);
            if (found != matches.end()) {
                pick(*found);
                return step;
            }
        } else {
            const auto found = std::find_if(matches.rbegin(), matches.rend(), usable);
            if (found != matches.rend()) {
                pick(*found);
                return step;
            }
        }
        // A line that runs into its own limit does not end the search; only a spent overall
        // deadline does, and a usable match on this line has been returned by then.
        if (timedOut && Clock::now() >= deadline) {
            step.timedOut = true;
            return step;
        }
    }
    return step;
}

// Stopping or running out of time keeps the starts gathered so far.
FindCount countMatches(const StyledText& text, const TextFinder& finder, const std::atomic<bool>& stop)
{
    FindCount count;
    if (!finder.findsAnything())
        return count;
    const Clock::time_point deadline = Clock::now() + finder.query().patternBudget;
    const qsizetype lines = text.paragraphCount();
    for (qsizetype i = 0; i < lines; ++i) {
        if (stop.load(std::memory_order_relaxed)) {
            count.stopped = true;
            return count;
        }
        const LineIndex line{i};
        const qsizetype lineStart = text.lineStart(line).value;
        for (const platform::TextMatch& match :
             finder.matchesInLine(text.lineText(line), deadline, &count.timedOut))
            count.starts.push_back(lineStart + match.start);
        if (count.timedOut && Clock::now() >= deadline)
            return count;
    }
    return count;
}

// Needs ascending starts. In {4, 9, 15} a start of 9 gives 2, while 10 is not in the list and
// gives 0.
qsizetype matchOrdinal(const std::vector<qsizetype>& starts, Utf16Offset start)
{
    const auto found = std::lower_bound(starts.begin(), starts.end(), start.value);
    if (found == starts.end() || *found != start.value)
        return 0;
    return (found - starts.begin()) + 1;
}

} // namespace lumora
