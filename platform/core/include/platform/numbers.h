#pragma once

#include <QString>

namespace lumora::platform {

// `value` with at most `maxSignificantDigits` significant digits in the locale
// `localeName` (an ICU name such as "de_DE"; empty: the user's locale), without grouping
// and with the locale's decimal separator: 37.41666 with 4 digits is "37.42" in en_US and
// "37,42" in de_DE. Empty when the value can't be formatted (not finite, ICU failed).
QString formatSignificantDigits(double value, int maxSignificantDigits, const QString& localeName = {});

} // namespace lumora::platform
