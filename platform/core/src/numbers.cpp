/*
 * Turns a double into text with a limited number of significant digits by the decimal rules of a
 * named ICU locale, or of the current one when the name is empty; each failure comes back as a
 * null string.
 */
#include "platform/numbers.h"

#include "platform/text.h"

#include <unicode/unum.h>

#include <cmath>
#include <memory>

namespace lumora::platform {

namespace {

struct NumberFormatCloser {
    void operator()(UNumberFormat* format) const { unum_close(format); }
};

} // namespace

QString formatSignificantDigits(double value, int maxSignificantDigits, const QString& localeName)
{
    if (!std::isfinite(value) || maxSignificantDigits < 1)
        return {};
    const QByteArray locale = (localeName.isEmpty() ? currentLocaleName() : localeName).toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UNumberFormat, NumberFormatCloser> format(
        unum_open(UNUM_DECIMAL, nullptr, 0, locale.constData(), nullptr, &status));
    if (U_FAILURE(status) || !format)
        return {};
    // With grouping off and at most 2 digits, 1234.5 becomes 1200 in an English locale, with no
    // separator.
    unum_setAttribute(format.get(), UNUM_GROUPING_USED, 0);
    unum_setAttribute(format.get(), UNUM_SIGNIFICANT_DIGITS_USED, 1);
    unum_setAttribute(format.get(), UNUM_MIN_SIGNIFICANT_DIGITS, 1);
    unum_setAttribute(format.get(), UNUM_MAX_SIGNIFICANT_DIGITS, maxSignificantDigits);
    UChar buffer[128];
    const int32_t length = unum_formatDouble(format.get(), value, buffer, 128, nullptr, &status);
    // Exactly 128 units leave no room for a terminator but are still whole, since the string is
    // built from the length.
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return {};
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

} // namespace lumora::platform
