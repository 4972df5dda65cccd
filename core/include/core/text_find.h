#pragma once

#include "core/styled_text.h"
#include "platform/regex.h"
#include "platform/text.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

namespace lumora {

// What the user looks for in the shown text: plain text, caseless by the locale's rules
// (the filter's containment), or an ICU pattern under the filter's time limits.
struct FindQuery {
    QString text;
    bool pattern = false;
    QString localeName; // empty: the user's current locale
    std::chrono::milliseconds perLineLimit{50};
    // Monotonic time one search or one count may spend on a pattern in all.
    std::chrono::milliseconds patternBudget{3000};
};

// A found place in StyledText::text().
struct FindMatch {
    Utf16Offset start;
    qsizetype length = 0;
    Utf16Offset end() const { return Utf16Offset{start.value + length}; }
    friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

// A compiled query. Copies are independent, so a copy may search on another thread.
class TextFinder {
public:
    // An empty text finds nothing; a pattern that does not compile finds nothing and
    // says why in error().
    static TextFinder prepare(const FindQuery& query);

    bool findsAnything() const { return containment_.has_value() || pattern_.has_value(); }
    const QString& error() const { return error_; }
    const FindQuery& query() const { return query_; }

    // The matches in one line (UTF-16 offsets in the line). A pattern stops at the
    // earlier of the line's limit and `deadline`; `timedOut` is then set.
    std::vector<platform::TextMatch> matchesInLine(QStringView line,
                                                   platform::RegexPattern::Clock::time_point deadline,
                                                   bool* timedOut = nullptr) const;

    // For a search through many lines by a finder that screensLines(): where in `lines` the
    // first (or the last) line that may hold a match lies, as an offset into it; -1 when no
    // line of it can.
    qsizetype firstPlaceToLook(QStringView lines) const;
    qsizetype lastPlaceToLook(QStringView lines) const;
    bool screensLines() const { return containment_.has_value(); }

private:
    FindQuery query_;
    std::optional<platform::ContainmentMatcher> containment_;
    std::optional<platform::RegexPattern> pattern_;
    QString error_;
};

enum class FindDirection { Forward, Backward };

struct FindStep {
    std::optional<FindMatch> match;
    bool wrapped = false;  // the search passed the end (or the start) and went on from the other
    bool timedOut = false; // a pattern ran out of time; the search ended without a match
};

// The next match starting at or after `from` (Forward), or the last one starting before
// `from` (Backward), going round the text once. Matches never span lines.
FindStep findFrom(const StyledText& text, const TextFinder& finder, Utf16Offset from,
                  FindDirection direction);

// Every match's start in order, for "3 of 1,204". Stops early when `stop` is set.
struct FindCount {
    std::vector<qsizetype> starts;
    bool timedOut = false;
    bool stopped = false;
};
FindCount countMatches(const StyledText& text, const TextFinder& finder, const std::atomic<bool>& stop);

// The 1-based place of the match at `start` among `starts`; 0 when it is not there.
qsizetype matchOrdinal(const std::vector<qsizetype>& starts, Utf16Offset start);

} // namespace lumora
