/*
 * Searches text with one compiled ICU regular expression under a time limit. A pattern is compiled
 * once into a heap-allocated Impl; the findIn overloads turn a duration into a deadline, bring the
 * text to UTF-16 and pass it to Impl::search, while matchesIn drives the matcher itself to collect
 * each match. The deadline is stored in Impl before the matcher starts, because ICU's callback
 * reads it from there. The const searches still change that shared Impl (matcher, deadline,
 * buffer), so one object must not search on two threads at once; a copy has its own Impl.
 */
#include "platform/regex.h"

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace lumora::platform {
namespace {

struct RegexCloser {
    void operator()(URegularExpression* regex) const { uregex_close(regex); }
};
using RegexHandle = std::unique_ptr<URegularExpression, RegexCloser>;

} // namespace

// One ICU matcher with its deadline and the UTF-16 copy of the text it searches.
struct RegexPattern::Impl {
    QString pattern;
    RegexHandle regex;
    Clock::time_point deadline;
    std::vector<UChar> utf16;

    // ICU calls this every engine time unit; false stops the match.
    static UBool U_CALLCONV onEngineTick(const void* context, int32_t /*steps*/)
    {
        return Clock::now() < static_cast<const Impl*>(context)->deadline;
    }

    // ICU keeps the raw address of this Impl as the callback context. It stays valid when a
    // RegexPattern moves, since only the owning pointer changes hands, but a cloned matcher needs
    // its own call here so that it reads its own deadline.
    bool installCallback()
    {
        UErrorCode status = U_ZERO_ERROR;
        uregex_setMatchCallback(regex.get(), &Impl::onEngineTick, this, &status);
        return U_SUCCESS(status);
    }

    MatchOutcome search(const UChar* text, int32_t length, Clock::time_point until)
    {
        // ICU refuses a null text pointer even with length 0, so a null view is replaced by this
        // empty buffer. An empty text is still searched, and a pattern such as "^$" can match it.
        static const UChar nothing[1] = {0};
        deadline = until;
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(regex.get(), text != nullptr ? text : nothing, length, &status);
        if (U_FAILURE(status))
            return MatchOutcome::NoMatch;
        // The matcher keeps pointing at the text afterwards but reads it only in a search,
        // and every search sets its own text first.
        const bool found = uregex_find(regex.get(), 0, &status);
        // These codes mean the engine gave up without an answer, so a stack overflow counts as
        // TimedOut too; NoMatch would claim that the whole text had been examined.
        if (status == U_REGEX_STOPPED_BY_CALLER || status == U_REGEX_TIME_OUT
            || status == U_REGEX_STACK_OVERFLOW)
            return MatchOutcome::TimedOut;
        if (U_FAILURE(status))
            return MatchOutcome::NoMatch;
        return found ? MatchOutcome::Match : MatchOutcome::NoMatch;
    }
};

std::optional<RegexPattern> RegexPattern::compile(QStringView pattern, QString* error)
{
    if (pattern.isEmpty() || pattern.size() > INT32_MAX) {
        if (error != nullptr)
            *error = pattern.isEmpty() ? QStringLiteral("The pattern is empty.")
                                       : QStringLiteral("The pattern is too long.");
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    RegexHandle regex(uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()),
                                  static_cast<int32_t>(pattern.size()), 0, &parseError, &status));
    if (U_FAILURE(status) || !regex) {
        if (error != nullptr) {
            *error = QStringLiteral("%1 at offset %2")
                         .arg(QString::fromLatin1(u_errorName(status)))
                         .arg(parseError.offset);
        }
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    // The view may not outlive this call, so the pattern text is copied; the copy constructor also
    // needs it when it has to compile afresh.
    impl->pattern = pattern.toString();
    impl->regex = std::move(regex);
    if (!impl->installCallback()) {
        if (error != nullptr)
            *error = QStringLiteral("The matcher's time limit could not be installed.");
        return std::nullopt;
    }
    return RegexPattern(std::move(impl));
}

RegexPattern::RegexPattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Copies the pattern and matcher but not the deadline or the UTF-16 buffer, which are set again by
// the searches that use them. If no matcher can be made, the regex stays null and the searches
// answer TimedOut.
RegexPattern::RegexPattern(const RegexPattern& other) : impl_(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    impl_->pattern = other.impl_->pattern;
    impl_->regex.reset(uregex_clone(other.impl_->regex.get(), &status));
    if (U_FAILURE(status) || !impl_->regex) {
        // A clone only fails when memory is short; compiling afresh is the same pattern.
        UParseError parseError{};
        status = U_ZERO_ERROR;
        impl_->regex.reset(uregex_open(reinterpret_cast<const UChar*>(impl_->pattern.utf16()),
                                       static_cast<int32_t>(impl_->pattern.size()), 0, &parseError, &status));
    }
    if (impl_->regex)
        impl_->installCallback();
}

RegexPattern& RegexPattern::operator=(const RegexPattern& other)
{
    // The copy is complete before the move assignment replaces the old Impl, so an exception while
    // copying leaves this object as it was.
    if (this != &other)
        *this = RegexPattern(other);
    return *this;
}

// A moved-from pattern has a null impl_, which the other methods dereference unchecked, so it may
// only be assigned to or destroyed.
RegexPattern::RegexPattern(RegexPattern&&) noexcept = default;
RegexPattern& RegexPattern::operator=(RegexPattern&&) noexcept = default;
RegexPattern::~RegexPattern() = default;

const QString& RegexPattern::pattern() const
{
    return impl_->pattern;
}

namespace {

// now + limit, without overflowing for absurd limits.
RegexPattern::Clock::time_point deadlineAfter(std::chrono::milliseconds limit)
{
    const RegexPattern::Clock::time_point now = RegexPattern::Clock::now();
    constexpr auto longest = std::chrono::hours(24 * 365);
    // A negative limit becomes zero, giving a deadline of now, and a huge one such as
    // milliseconds::max() becomes 8760 hours. Even with a zero limit a short search can finish,
    // because the deadline is checked only when ICU calls back.
    return now + std::clamp<std::chrono::milliseconds>(limit, std::chrono::milliseconds::zero(), longest);
}

} // namespace

MatchOutcome RegexPattern::findIn(std::string_view utf8, std::chrono::milliseconds perMatchLimit) const
{
    return findIn(utf8, deadlineAfter(perMatchLimit));
}

MatchOutcome RegexPattern::findIn(QStringView text, std::chrono::milliseconds perMatchLimit) const
{
    return findIn(text, deadlineAfter(perMatchLimit));
}

MatchOutcome RegexPattern::findIn(std::string_view utf8, Clock::time_point deadline) const
{
    // ICU's matcher runs its fast path on UTF-16; over a UTF-8 UText it is slower than
    // converting first (bench/filter_bench measures both).
    if (!impl_->regex || utf8.size() > INT32_MAX)
        return MatchOutcome::TimedOut;
    std::vector<UChar>& buffer = impl_->utf16;
    // A UTF-8 byte never yields more than one UTF-16 unit (a four-byte sequence gives two), so the
    // byte count is enough room, plus one for the terminator. The buffer is kept between calls to
    // reuse its memory.
    buffer.resize(utf8.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(buffer.data(), static_cast<int32_t>(buffer.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return MatchOutcome::NoMatch;
    return impl_->search(buffer.data(), length, deadline);
}

MatchOutcome RegexPattern::findIn(QStringView text, Clock::time_point deadline) const
{
    if (!impl_->regex || text.size() > INT32_MAX)
        return MatchOutcome::TimedOut;
    return impl_->search(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()),
                         deadline);
}

// Appends to matches without clearing it. On TimedOut, the matches found before the stop remain in
// the list. Offsets and lengths count UTF-16 units, as in QStringView.
MatchOutcome RegexPattern::matchesIn(QStringView text, Clock::time_point deadline,
                                     std::vector<TextMatch>& matches) const
{
    if (!impl_->regex || text.size() > INT32_MAX)
        return MatchOutcome::TimedOut;
    static const UChar nothing[1] = {0};
    URegularExpression* const regex = impl_->regex.get();
    impl_->deadline = deadline;
    UErrorCode status = U_ZERO_ERROR;
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    uregex_setText(regex, units != nullptr ? units : nothing, static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return MatchOutcome::NoMatch;
    // The caller's list may already hold entries, so the result depends on growth: 3 entries
    // before and 3 after means NoMatch.
    const std::size_t before = matches.size();
    bool found = uregex_find(regex, 0, &status);
    while (found && U_SUCCESS(status)) {
        const int32_t start = uregex_start(regex, 0, &status);
        const int32_t end = uregex_end(regex, 0, &status);
        if (U_FAILURE(status))
            break;
        matches.push_back(TextMatch{start, end - start});
        // uregex_findNext steps past an empty match by itself.
        found = uregex_findNext(regex, &status);
    }
    if (status == U_REGEX_STOPPED_BY_CALLER || status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW)
        return MatchOutcome::TimedOut;
    return matches.size() > before ? MatchOutcome::Match : MatchOutcome::NoMatch;
}

} // namespace lumora::platform
