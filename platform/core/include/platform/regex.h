#pragma once

#include "platform/text.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace lumora::platform {

// TimedOut: the engine gave up before deciding, because the time allowed ran out (or the
// backtracking stack limit was hit); callers treat it as no match and may count it.
enum class [[nodiscard]] MatchOutcome{Match, NoMatch, TimedOut};

// A regular expression in ICU syntax, default options (case-sensitive, unanchored).
// Matching is const but keeps ICU matcher state: use one object on one thread at a
// time; a copy is an independent clone for another thread.
class RegexPattern {
public:
    using Clock = std::chrono::steady_clock;

    // No value when the pattern does not compile; `error` then receives ICU's reason
    // and the offset in the pattern.
    static std::optional<RegexPattern> compile(QStringView pattern, QString* error = nullptr);

    // Whether the pattern matches anywhere in the text (an empty match counts). The limit
    // is monotonic time for this one search; ICU's engine checks it every few thousand
    // steps, so a short match never times out even under a tiny limit.
    MatchOutcome findIn(std::string_view utf8, std::chrono::milliseconds perMatchLimit) const;
    MatchOutcome findIn(QStringView text, std::chrono::milliseconds perMatchLimit) const;
    // The same with an absolute deadline.
    MatchOutcome findIn(std::string_view utf8, Clock::time_point deadline) const;
    MatchOutcome findIn(QStringView text, Clock::time_point deadline) const;

    // Every match, left to right (an empty match steps on by one character), appended to
    // `matches`, until the text ends or the deadline passes (then TimedOut, with the
    // matches found so far). Match when at least one was found.
    MatchOutcome matchesIn(QStringView text, Clock::time_point deadline,
                           std::vector<TextMatch>& matches) const;

    const QString& pattern() const;

    RegexPattern(const RegexPattern& other);
    RegexPattern& operator=(const RegexPattern& other);
    RegexPattern(RegexPattern&&) noexcept;
    RegexPattern& operator=(RegexPattern&&) noexcept;
    ~RegexPattern();

    struct Impl;

private:
    explicit RegexPattern(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace lumora::platform
