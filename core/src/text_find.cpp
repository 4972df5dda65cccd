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

qsizetype TextFinder::firstPlaceToLook(QStringView lines) const
{
    Q_ASSERT(screensLines());
    return containment_->firstPlaceToLook(lines);
}

qsizetype TextFinder::lastPlaceToLook(QStringView lines) const
{
    Q_ASSERT(screensLines());
    return containment_->lastPlaceToLook(lines);
}

namespace {

// The first line of [from, to) that the finder's quick tests do not rule out (to when
// none), or the last (from - 1 when none): a million lines without the text are passed
// over in one screening of their units instead of one call per line.
qsizetype lineToLook(const StyledText& text, const TextFinder& finder, qsizetype from, qsizetype to,
                     bool forward)
{
    if (from >= to)
        return forward ? to : from - 1;
    if (!finder.screensLines())
        return forward ? from : to - 1;
    const qsizetype begin = text.lineStart(LineIndex{from}).value;
    const qsizetype end = text.lineStart(LineIndex{to}).value;
    const QStringView lines = QStringView(text.text()).mid(begin, end - begin);
    const qsizetype place = forward ? finder.firstPlaceToLook(lines) : finder.lastPlaceToLook(lines);
    if (place < 0)
        return forward ? to : from - 1;
    return text.lineAt(Utf16Offset{begin + place}).value;
}

} // namespace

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
    // Looks at line `index`, the `k`th from the first in the search's direction; true when
    // the search ends there. The starting line is looked at twice: its part on the near
    // side of `from` first (k == 0), and its other part after going round (k == lines).
    const auto look = [&](qsizetype index, qsizetype k) {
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
                return true;
            }
        } else {
            const auto found = std::find_if(matches.rbegin(), matches.rend(), usable);
            if (found != matches.rend()) {
                pick(*found);
                return true;
            }
        }
        if (timedOut && Clock::now() >= deadline) {
            step.timedOut = true;
            return true;
        }
        return false;
    };
    if (look(first, 0))
        return step;
    // The lines between, in the search's order: up to the end and on from the start (or
    // down to the start and on from the end); only those the screen lets through.
    const std::pair<qsizetype, qsizetype> stretches[] = {
        forward ? std::pair{first + 1, lines} : std::pair{qsizetype{0}, first},
        forward ? std::pair{qsizetype{0}, first} : std::pair{first + 1, lines}};
    for (const auto& [low, high] : stretches) {
        if (forward) {
            for (qsizetype index = lineToLook(text, finder, low, high, true); index < high;
                 index = lineToLook(text, finder, index + 1, high, true)) {
                if (look(index, index > first ? index - first : index + lines - first))
                    return step;
            }
        } else {
            for (qsizetype index = lineToLook(text, finder, low, high, false); index >= low;
                 index = lineToLook(text, finder, low, index, false)) {
                if (look(index, index < first ? first - index : first + lines - index))
                    return step;
            }
        }
    }
    look(first, lines);
    return step;
}

FindCount countMatches(const StyledText& text, const TextFinder& finder, const std::atomic<bool>& stop)
{
    FindCount count;
    if (!finder.findsAnything())
        return count;
    const Clock::time_point deadline = Clock::now() + finder.query().patternBudget;
    const qsizetype lines = text.paragraphCount();
    // Screened a stretch of lines at a time, so that a stop is seen between stretches.
    constexpr qsizetype kStretch = 4096;
    for (qsizetype i = 0; i < lines;) {
        if (stop.load(std::memory_order_relaxed)) {
            count.stopped = true;
            return count;
        }
        const qsizetype stretchEnd = std::min(lines, i + kStretch);
        i = lineToLook(text, finder, i, stretchEnd, true);
        if (i == stretchEnd)
            continue;
        const LineIndex line{i};
        const qsizetype lineStart = text.lineStart(line).value;
        for (const platform::TextMatch& match :
             finder.matchesInLine(text.lineText(line), deadline, &count.timedOut))
            count.starts.push_back(lineStart + match.start);
        if (count.timedOut && Clock::now() >= deadline)
            return count;
        ++i;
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
