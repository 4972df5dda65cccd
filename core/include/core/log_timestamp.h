#pragma once

#include <QStringView>

#include <optional>
#include <string_view>

namespace lumora {

// Reads a timestamp as the `log` command prints it, "2021-04-07 18:22:06.123456+0100"
// (date, time of day with six fractional digits, UTC offset as a sign and four digits;
// exactly 31 characters), and gives its seconds since 2001-01-01 00:00:00 UTC with the
// microseconds kept. Anything else gives nothing: another layout, a month 13, an hour
// 24, a minute or second beyond 59, a day the month lacks (2019-02-29), an offset
// beyond 18 hours or with minutes beyond 59.
std::optional<double> readLogTimestamp(std::string_view text);
std::optional<double> readLogTimestamp(QStringView text);

} // namespace lumora
