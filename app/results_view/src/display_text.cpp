/*
 * Maps single UTF-16 units to the marks the view draws for them; displayedText applies that
 * mapping to a whole line.
 */
#include "results_view/display_text.h"

namespace lumora {

bool isBidiControl(char16_t unit)
{
    return unit == u'\u061C' || unit == u'\u200E' || unit == u'\u200F'
           || (unit >= u'\u202A' && unit <= u'\u202E') || (unit >= u'\u2066' && unit <= u'\u2069');
}

char16_t displayedUnit(char16_t unit)
{
    // The symbol's code is the control's code added to U+2400: escape, U+001B, becomes U+241B.
    if (unit < 0x20 && unit != u'\t')
        return static_cast<char16_t>(0x2400 + unit);
    if (unit == 0x7F)
        return u'\u2421';
    if (unit == u'\u2028')
        return u'\u2424';
    if (isBidiControl(unit))
        return kBidiControlMark;
    return unit;
}

bool isSubstitutedForDisplay(char16_t unit)
{
    return displayedUnit(unit) != unit;
}

QString displayedText(QStringView line)
{
    // One unit goes out for each that comes in.
    QString shown(line.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(shown.data());
    for (const QChar c : line)
        *out++ = displayedUnit(c.unicode());
    return shown;
}

} // namespace lumora
