/*
 * Turns a style string, tokens parted by spaces, into the columns of a rendered line.
 * parseStyleSpec() splits the string, and columnOf() has leadingInteger() read the number at a
 * token's front as its field, then cutOf() and colorOf() look for letters anywhere in the token.
 * No token is rejected: without digits it reads as field 0, without a known letter as uncut and
 * Standard.
 */
#include "core/style_spec.h"

#include <limits>

namespace lumora {

namespace {

TextCut cutOf(QStringView token, FieldNumber field)
{
    // Field 0 has letters of its own: h wins over d, and t, T and f do nothing here.
    if (field.value == 0) {
        if (token.contains(u'h'))
            return TextCut::TimeOfDay;
        if (token.contains(u'd'))
            return TextCut::DateAndTime;
        return TextCut::None;
    }
    if (token.contains(u't'))
        return TextCut::First21;
    if (token.contains(u'T'))
        return TextCut::DropLast20;
    if (token.contains(u'f'))
        return TextCut::FileName;
    return TextCut::None;
}

TextColor colorOf(QStringView token)
{
    if (token.contains(u'r'))
        return TextColor::Red;
    if (token.contains(u'g'))
        return TextColor::Green;
    if (token.contains(u'b'))
        return TextColor::Blue;
    return TextColor::Standard;
}

StyleColumn columnOf(QStringView token, FieldNumber lastField)
{
    const qint64 number = leadingInteger(token);
    // Clamped before the cut is chosen, so "-3h" becomes field 0 and is cut by field 0's letters.
    const FieldNumber field{static_cast<int>(std::clamp<qint64>(number, 0, lastField.value))};
    return StyleColumn{field, token.toString(), cutOf(token, field), colorOf(token)};
}

} // namespace

qint64 leadingInteger(QStringView token)
{
    // The platform skips tabs and space separators here, not line breaks.
    qsizetype i = 0;
    while (i < token.size() && (token[i] == u'\t' || token[i].category() == QChar::Separator_Space))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) {
        negative = token[i] == u'-';
        ++i;
    }
    // Accumulated as a negative number, whose range includes the minimum.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    bool saturated = false;
    for (; i < token.size() && token[i] >= u'0' && token[i] <= u'9'; ++i) {
        const int digit = token[i].unicode() - u'0';
        // Tested before multiplying, so nothing overflows: -922337203685477580 still takes an 8,
        // which gives the minimum, but a 9 saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? kMin : std::numeric_limits<qint64>::max();
    if (negative)
        return value;
    // The minimum has no positive counterpart, so negating it would overflow.
    return value == kMin ? std::numeric_limits<qint64>::max() : -value;
}

StyleSpec parseStyleSpec(QStringView style, FieldNumber lastField)
{
    StyleSpec spec;
    qsizetype tokenStart = 0;
    qsizetype i = 0;
    while (true) {
        // A space at either end leaves an empty token, which still makes a column: " 4" gives
        // field 0, then field 4.
        if (i == style.size() || style[i] == u' ') {
            spec.columns.push_back(columnOf(style.mid(tokenStart, i - tokenStart), lastField));
            if (i == style.size())
                break;
            // A run of spaces is one separator.
            while (i < style.size() && style[i] == u' ')
                ++i;
            tokenStart = i;
            continue;
        }
        ++i;
    }
    return spec;
}

} // namespace lumora
