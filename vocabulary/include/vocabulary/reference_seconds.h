#pragma once

#include <QtGlobal>

#include <compare>

namespace lumora {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
inline constexpr qint64 kReferenceDateUnixWholeSeconds = 978307200;
inline constexpr double kReferenceDateUnixSeconds = static_cast<double>(kReferenceDateUnixWholeSeconds);

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of every date in Lumora.
struct ReferenceSeconds {
    double value = 0.0;

    static constexpr ReferenceSeconds fromUnix(double unixSeconds)
    {
        return ReferenceSeconds{unixSeconds - kReferenceDateUnixSeconds};
    }
    constexpr double unixSeconds() const { return value + kReferenceDateUnixSeconds; }

    friend auto operator<=>(ReferenceSeconds, ReferenceSeconds) = default;
};

} // namespace lumora
