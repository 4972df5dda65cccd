#pragma once

#include <vocabulary/reference_seconds.h>

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace lumora::platform {

// Dates are double seconds since 2001-01-01 00:00:00 UTC (see ReferenceSeconds).

double referenceSecondsFromUnix(double unixSeconds);
double unixSecondsFromReference(double referenceSeconds);
// An invalid QDateTime for a non-finite value; millisecond precision.
QDateTime dateTimeFromReference(double referenceSeconds);
// No value for an invalid QDateTime.
std::optional<double> referenceFromDateTime(const QDateTime& dateTime);
double currentReferenceSeconds();

// The system's time zone as it is now (re-read on every call), to tell when something
// formatted in the system's zone is out of date.
QString currentSystemTimeZoneId();

// Formats and strictly parses dates with a fixed Unicode pattern under "en_US_POSIX".
// Its const members may be called from several threads.
class DateFormatter {
public:
    // An empty `timeZoneId` takes the system's time zone as it is at construction, so a
    // formatter made after the user changed the zone follows the change.
    explicit DateFormatter(const QString& pattern, const QString& timeZoneId = {});
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    // False for a pattern ICU refuses or a time zone it does not know; such a formatter
    // formats nothing and parses nothing.
    bool isValid() const;
    QString pattern() const;
    QString timeZoneId() const;

    // Empty for a non-finite date or an invalid formatter.
    QString format(double secondsSinceReference) const;
    // The whole text must match the pattern; no value otherwise.
    std::optional<double> parse(QStringView text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Emulates a user who forced a 12-hour clock on the system, as a formatter then shows it
// even for a 24-hour pattern: formatters made while it is on turn "H" into "h" and add the
// "a" marker. For the tests of the clock check.
void setTwelveHourClockForTesting(bool forced);

// A date on the pasteboard: seconds since the reference date as the shortest decimal
// text that reads back to the same double, always with a fractional part.
struct PasteboardDateText {
    // Empty for a non-finite value, which is no date.
    static QString write(double secondsSinceReference);
    // The whole text must be a C-locale decimal number (no white space, no "nan", no
    // "inf", no hexadecimal); no value otherwise.
    static std::optional<double> read(QStringView text);
};

} // namespace lumora::platform
