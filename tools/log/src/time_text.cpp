/*
 * Converts between microseconds since 1970 and the text people read and type: it formats times in
 * the local zone, parses date and duration arguments, and names the zone. Formatting finds the
 * zone's offset, adds it to the UTC seconds and splits the sum into calendar fields, while parsing
 * goes the other way. The formatter caches the last offset it looked up, so formatting a time can
 * change its state. The write functions fill fixed-width buffers supplied by the caller and add no
 * terminating zero.
 */
#include "logstore/time_text.h"

#include "platform/civil_date.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace lumora::logstore {

namespace {

using platform::civilFromDays;
using platform::daysFromCivil;
using platform::daysInMonth;

constexpr std::int64_t kBucketSeconds = 900;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // Rounds down where C++ division rounds toward zero, which keeps remainders non-negative for
    // times before 1970. Second -1 gives day -1 and second of day 86399, that is 23:59:59 on the
    // day before.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int localOffsetAt(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // A moment the C library cannot convert is treated as UTC.
    if (!localtime_r(&t, &local))
        return 0;
    return static_cast<int>(local.tm_gmtoff);
}

// Fills exactly count places from the right, padding with zeros: 7 in two places gives "07". The
// value must not be negative, and digits that do not fit on the left are dropped.
void writeDigits(char* out, std::int64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Writes "yyyy-MM-dd HH:mm:ss" (19 characters) of a local second count.
void writeLocalDateTime(std::int64_t localSeconds, char* out)
{
    // Four-digit years only: earlier and later moments are held at the ends.
    static const std::int64_t kFirst = daysFromCivil(0, 1, 1) * 86400;
    static const std::int64_t kLast = daysFromCivil(9999, 12, 31) * 86400 + 86399;
    localSeconds = std::clamp(localSeconds, kFirst, kLast);
    const std::int64_t days = floorDiv(localSeconds, 86400);
    const std::int64_t secondOfDay = localSeconds - days * 86400;
    const platform::CivilDate date = civilFromDays(days);
    writeDigits(out, date.year, 4);
    out[4] = '-';
    writeDigits(out + 5, date.month, 2);
    out[7] = '-';
    writeDigits(out + 8, date.day, 2);
    out[10] = ' ';
    writeDigits(out + 11, secondOfDay / 3600, 2);
    out[13] = ':';
    writeDigits(out + 14, secondOfDay / 60 % 60, 2);
    out[16] = ':';
    writeDigits(out + 17, secondOfDay % 60, 2);
}

void writeOffset(int offset, char* out)
{
    out[0] = offset < 0 ? '-' : '+';
    // Works in whole minutes with the sign taken off first: -12600 seconds become 210 minutes and
    // print as "-0330". Odd seconds in an offset are lost.
    const int magnitude = (offset < 0 ? -offset : offset) / 60;
    writeDigits(out + 1, magnitude / 60, 2);
    writeDigits(out + 3, magnitude % 60, 2);
}

bool isDigits(std::string_view s)
{
    // Empty text is refused, so callers need no separate check for a missing number.
    if (s.empty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int toInt(std::string_view s)
{
    int value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

// A calendar date and time of day, as written.
struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

std::optional<CivilTime> parseCivil(std::string_view date, std::string_view time)
{
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !isDigits(date.substr(0, 4))
        || !isDigits(date.substr(5, 2)) || !isDigits(date.substr(8, 2)))
        return std::nullopt;
    CivilTime c;
    c.year = toInt(date.substr(0, 4));
    c.month = toInt(date.substr(5, 2));
    c.day = toInt(date.substr(8, 2));
    // The day is checked against its month here because mktime would accept February 30 and
    // quietly turn it into a day in March.
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > daysInMonth(c.year, c.month))
        return std::nullopt;
    // A date without a time means midnight, as the fields start at zero.
    if (time.empty())
        return c;
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || !isDigits(time.substr(0, 2))
        || !isDigits(time.substr(3, 2)) || !isDigits(time.substr(6, 2)))
        return std::nullopt;
    c.hour = toInt(time.substr(0, 2));
    c.minute = toInt(time.substr(3, 2));
    c.second = toInt(time.substr(6, 2));
    if (c.hour > 23 || c.minute > 59 || c.second > 59)
        return std::nullopt;
    return c;
}

std::int64_t civilSeconds(const CivilTime& c)
{
    return daysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

std::optional<std::int64_t> localCivilToUtcSeconds(const CivilTime& c)
{
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // Leaves it to the library to find out whether summer time applies at that date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) {
        // -1 is also one second before 1970; tell the two apart by round trip.
        const std::int64_t guess = civilSeconds(c) - localOffsetAt(-1);
        if (guess != -1)
            return std::nullopt;
    }
    return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> parseUnixTime(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // Digits are required on both sides of a point, so "1." and ".5" fail. Twelve digits of
    // seconds still fit in 64 bits once multiplied into microseconds.
    if (!isDigits(whole) || whole.size() > 12 || (point != std::string_view::npos && !isDigits(fraction)))
        return std::nullopt;
    std::int64_t seconds = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
    std::int64_t micros = 0;
    // Reads the fraction as exactly six digits, filling up with zeros and ignoring the rest: "1.5"
    // gives 500000. The sign is applied to the whole sum afterwards, so "-1.5" becomes -1500000.
    for (std::size_t i = 0; i < 6; ++i)
        micros = micros * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    const std::int64_t total = seconds * kMicrosPerSecond + micros;
    return negative ? -total : total;
}

} // namespace

// Saves a zone lookup for most times that lie close together. Second 1000 falls in bucket 1, which
// covers 900 to 1799. If the offset is the same at both ends it serves the whole bucket; if it
// changes in between, each second is looked up by itself.
int LocalTimeFormatter::offsetSeconds(std::int64_t unixSeconds)
{
    const std::int64_t bucket = floorDiv(unixSeconds, kBucketSeconds);
    if (bucket != cachedBucket_) {
        cachedBucket_ = bucket;
        cachedOffset_ = localOffsetAt(bucket * kBucketSeconds);
        cachedUniform_ = cachedOffset_ == localOffsetAt(bucket * kBucketSeconds + kBucketSeconds - 1);
    }
    return cachedUniform_ ? cachedOffset_ : localOffsetAt(unixSeconds);
}

// Times from a damaged file can be anything; beyond these the arithmetic would overflow.
std::int64_t clampedMicros(std::int64_t micros)
{
    constexpr std::int64_t kLimit = 9'000'000'000'000'000'000;
    return std::clamp(micros, -kLimit, kLimit);
}

// Writes 31 characters: 19 for date and time, a point with six digits, and five for the offset.
// Because the seconds are rounded down, -1 microsecond becomes second -1 with the fraction 999999.
void LocalTimeFormatter::writeFull(std::int64_t micros, char* out)
{
    micros = clampedMicros(micros);
    const std::int64_t seconds = floorDiv(micros, kMicrosPerSecond);
    const int offset = offsetSeconds(seconds);
    writeLocalDateTime(seconds + offset, out);
    out[19] = '.';
    writeDigits(out + 20, micros - seconds * kMicrosPerSecond, 6);
    writeOffset(offset, out + 26);
}

void LocalTimeFormatter::writeCompact(std::int64_t micros, char* out)
{
    micros = clampedMicros(micros);
    const std::int64_t seconds = floorDiv(micros, kMicrosPerSecond);
    writeLocalDateTime(seconds + offsetSeconds(seconds), out);
    out[19] = '.';
    // Cuts to milliseconds without rounding, so 999999 microseconds print as 999 and never carry
    // into the seconds already written. The text is 23 characters long.
    writeDigits(out + 20, (micros - seconds * kMicrosPerSecond) / 1000, 3);
}

void LocalTimeFormatter::writeSeconds(std::int64_t unixSeconds, char* out)
{
    const int offset = offsetSeconds(unixSeconds);
    writeLocalDateTime(unixSeconds + offset, out);
    writeOffset(offset, out + 19);
}

std::optional<std::int64_t> parseDateArgument(std::string_view text, std::string& error)
{
    const auto fail = [&]() -> std::optional<std::int64_t> {
        error = "cannot read the date \"" + std::string(text)
                + "\" (expected yyyy-MM-dd HH:mm:ss, yyyy-MM-dd, yyyy-MM-dd HH:mm:ss+zzzz or @unixtime)";
        return std::nullopt;
    };
    // Handled before the length tests, since "@" with nine digits is also ten characters long. The
    // value is already in microseconds and needs no zone.
    if (!text.empty() && text.front() == '@') {
        const auto micros = parseUnixTime(text.substr(1));
        return micros ? micros : fail();
    }
    if (text.size() == 10) {
        const auto civil = parseCivil(text, {});
        if (!civil)
            return fail();
        const auto utc = localCivilToUtcSeconds(*civil);
        return utc ? std::optional(*utc * kMicrosPerSecond) : fail();
    }
    // Guarantees that the fixed positions cut out below exist; whatever follows the 19th character
    // must be a zone.
    if (text.size() < 19 || text[10] != ' ')
        return fail();
    const auto civil = parseCivil(text.substr(0, 10), text.substr(11, 8));
    if (!civil)
        return fail();
    const std::string_view zone = text.substr(19);
    if (zone.empty()) {
        const auto utc = localCivilToUtcSeconds(*civil);
        return utc ? std::optional(*utc * kMicrosPerSecond) : fail();
    }
    if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-') || !isDigits(zone.substr(1)))
        return fail();
    const int hours = toInt(zone.substr(1, 2));
    const int minutes = toInt(zone.substr(3, 2));
    if (hours > 23 || minutes > 59)
        return fail();
    // The offset is subtracted to reach UTC: 12:00:00+0200 has an offset of 7200 seconds and means
    // 10:00:00 UTC.
    const int offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return (civilSeconds(*civil) - offset) * kMicrosPerSecond;
}

std::optional<std::int64_t> parseDuration(std::string_view text, std::string& error)
{
    std::int64_t unit = 1;
    std::string_view digits = text;
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            unit = 1;
            digits.remove_suffix(1);
            break;
        case 'm':
            unit = 60;
            digits.remove_suffix(1);
            break;
        case 'h':
            unit = 3600;
            digits.remove_suffix(1);
            break;
        case 'd':
            unit = 86400;
            digits.remove_suffix(1);
            break;
        default:
            break;
        }
    }
    // The limit keeps the span, in microseconds, within 64 bits.
    constexpr std::int64_t kMaxSeconds = 9'000'000'000'000;
    std::int64_t value = 0;
    if (isDigits(digits) && digits.size() <= 13)
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Dividing the limit avoids a product that could overflow: for days it comes to 104166666, so
    // one day more is refused. A unit letter alone leaves no digits and fails too. The result is
    // in seconds, so "2h" gives 7200 and a plain "90" stays 90.
    if (!isDigits(digits) || digits.size() > 13 || value > kMaxSeconds / unit) {
        error = "cannot read the time span \"" + std::string(text) + "\" (expected N[s|m|h|d])";
        return std::nullopt;
    }
    return value * unit;
}

std::int64_t currentTimeMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::string localZoneName()
{
    std::string zone;
    // A TZ setting that is not empty wins over the system's link, and its optional leading colon
    // is dropped.
    if (const char* tz = std::getenv("TZ"); tz && *tz)
        zone = tz[0] == ':' ? tz + 1 : tz;
    if (zone.empty()) {
        std::error_code ec;
        // If the link cannot be read the path comes back empty, which ends as UTC below.
        zone = std::filesystem::read_symlink("/etc/localtime", ec).string();
    }
    // Cuts everything through the nine characters of "zoneinfo/", so
    // "/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin".
    if (const auto at = zone.find("zoneinfo/"); at != std::string::npos)
        zone.erase(0, at + 9);
    // A zone given as a rule ("CET-1CEST") or a path that is not the database's.
    if (zone.empty() || zone.front() == '/' || zone.find_first_of(",<>") != std::string::npos)
        zone = "UTC";
    return zone;
}

} // namespace lumora::logstore
