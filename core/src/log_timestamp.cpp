/*
 * Converts a timestamp such as "2024-03-01 12:00:00.000000+0100" to seconds since the start of
 * 2001 in UTC. Both overloads share read(), which checks length, separators and ranges before it
 * computes, and returns no value on any failure. The length check comes first because the later
 * reads use fixed positions.
 */
#include "core/log_timestamp.h"

#include "platform/civil_date.h"

#include <array>
#include <cstdint>

namespace lumora {

namespace {

using platform::daysFromCivil;
using platform::daysInMonth;

constexpr std::size_t kLength = 31;

constexpr std::int64_t kReferenceDay = daysFromCivil(2001, 1, 1);

// Reads `count` decimal digits at `at`; -1 when any is no digit.
template<typename Char>
int digits(const Char* text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // A non-ASCII byte in a signed char widens to a huge value, so it fails the digit test
        // too.
        const auto c = static_cast<char32_t>(text[i]);
        if (c < U'0' || c > U'9')
            return -1;
        value = value * 10 + static_cast<int>(c - U'0');
    }
    return value;
}

template<typename Char>
std::optional<double> read(const Char* text, std::size_t size)
{
    if (size != kLength)
        return std::nullopt;
    constexpr std::array<std::pair<std::size_t, char>, 6> separators{
        {{4, '-'}, {7, '-'}, {10, ' '}, {13, ':'}, {16, ':'}, {19, '.'}}};
    for (const auto& [at, expected] : separators) {
        if (static_cast<char32_t>(text[at]) != static_cast<char32_t>(expected))
            return std::nullopt;
    }
    const auto sign = static_cast<char32_t>(text[26]);
    if (sign != U'+' && sign != U'-')
        return std::nullopt;

    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    const int micros = digits(text, 20, 6);
    const int offsetHours = digits(text, 27, 2);
    const int offsetMinutes = digits(text, 29, 2);
    // The lower bounds also catch the -1 from digits(), and daysInMonth() is reached only with a
    // month from 1 to 12.
    if (year < 0 || micros < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    // A leap second written as 60 is refused.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    // The limit is inclusive: +1800 passes, +1801 does not.
    if (offsetHours < 0 || offsetMinutes < 0 || offsetMinutes > 59
        || offsetHours * 60 + offsetMinutes > 18 * 60)
        return std::nullopt;

    // Local time at +0100 is ahead of UTC, so the offset is subtracted below: 12:00 becomes 11:00.
    const std::int64_t offsetSeconds = (sign == U'-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    const std::int64_t days = daysFromCivil(year, month, day) - kReferenceDay;
    // For 2001-01-02 00:00:01.500000+0100 this is 86400 + 1 - 3600 = 82801, and the result is
    // 82801.5. Earlier dates give negative seconds, to which the fraction is still added.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return static_cast<double>(seconds) + micros / 1e6;
}

} // namespace

std::optional<double> readLogTimestamp(std::string_view text)
{
    return read(text.data(), text.size());
}

std::optional<double> readLogTimestamp(QStringView text)
{
    return read(text.utf16(), static_cast<std::size_t>(text.size()));
}

} // namespace lumora
