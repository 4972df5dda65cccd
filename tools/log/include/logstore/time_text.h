#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::logstore {

inline constexpr std::int64_t kMicrosPerSecond = 1'000'000;

// Writes timestamps in the local time zone without a library call per entry: the UTC
// offset is looked up once per quarter hour (every offset change of the zone database
// falls on a quarter hour) and the calendar arithmetic is done here.
class LocalTimeFormatter {
public:
    static constexpr std::size_t kFullLength = 31;    // yyyy-MM-dd HH:mm:ss.SSSSSS+zzzz
    static constexpr std::size_t kCompactLength = 23; // yyyy-MM-dd HH:mm:ss.SSS

    void writeFull(std::int64_t micros, char* out);
    void writeCompact(std::int64_t micros, char* out);
    // "yyyy-MM-dd HH:mm:ss+zzzz", as the statistics records write their times.
    void writeSeconds(std::int64_t unixSeconds, char* out);
    static constexpr std::size_t kSecondsLength = 24;

    int offsetSeconds(std::int64_t unixSeconds);

private:
    std::int64_t cachedBucket_ = INT64_MIN;
    int cachedOffset_ = 0;
    bool cachedUniform_ = false;
};

// A moment as `log show` reads it: "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd" in local time,
// "yyyy-MM-dd HH:mm:ss+zzzz" (or -zzzz), "@unixtime" (fractions allowed).
// Returns microseconds since 1970 (UTC), or nothing with `error` set.
std::optional<std::int64_t> parseDateArgument(std::string_view text, std::string& error);

// A length of time: N, Ns, Nm, Nh or Nd (a bare number is seconds). Returns seconds.
std::optional<std::int64_t> parseDuration(std::string_view text, std::string& error);

// The current time, microseconds since 1970.
std::int64_t currentTimeMicros();

// The name of the local time zone as a machine records it in its entries: TZ, else the
// link /etc/localtime, else "UTC" (also for a zone given as a rule).
std::string localZoneName();

} // namespace lumora::logstore
