/*
 * Converts between calendar dates and day counts in constexpr integer arithmetic, so the
 * assertions at the end run at compile time. Both directions count years from March, which puts
 * the leap day last, and split them into 400-year eras of 146097 days. They must share the shift
 * 719468 to stay inverses.
 */
#pragma once

#include <QtGlobal>

#include <cstdint>

namespace lumora::platform {

// A proleptic Gregorian calendar date.
struct CivilDate {
    std::int64_t year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
};

constexpr bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` is 1..12.
constexpr int daysInMonth(std::int64_t year, int month)
{
    Q_ASSERT(month >= 1 && month <= 12);
    constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

// Days since 1970-01-01 of a date (Howard Hinnant's days-from-civil), for any year.
constexpr std::int64_t daysFromCivil(std::int64_t year, int month, int day)
{
    // January and February close the previous year: 1970-01-01 becomes year 1969, dayOfYear 306.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted to round down: -1 gives era
    // -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The date `days` after 1970-01-01 (negative: before it).
constexpr CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out leap days before dividing; without the last term, day 146096 would give year 400
    // instead of 399.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2001, 1, 1) == 11323);
static_assert(civilFromDays(-1).year == 1969 && civilFromDays(-1).month == 12 && civilFromDays(-1).day == 31);

} // namespace lumora::platform
