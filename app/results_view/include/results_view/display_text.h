#pragma once

#include <QString>
#include <QStringView>

namespace lumora {

// What the results view draws in place of characters that could hide or disguise text.
// Each stands for exactly one UTF-16 unit, so a position in the drawn line is the same
// position in the model's line; the model, a copy and a save keep the originals.
//  - C0 controls other than tab (U+0000-U+001F) become their Control Pictures symbol
//    (U+2400 + code), DEL (U+007F) becomes U+2421;
//  - the line separator U+2028 becomes U+2424 (symbol for newline);
//  - bidirectional formatting controls (U+061C, U+200E, U+200F, U+202A-U+202E,
//    U+2066-U+2069) become U+2B1A (dotted square), so none of them reorders the line.
char16_t displayedUnit(char16_t unit);
// True when displayedUnit() replaces the unit.
bool isSubstitutedForDisplay(char16_t unit);
bool isBidiControl(char16_t unit);
// The line with every substitution made; the same length as `line`.
QString displayedText(QStringView line);

inline constexpr char16_t kBidiControlMark = u'\u2B1A';

} // namespace lumora
