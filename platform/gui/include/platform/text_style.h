#pragma once

#include <vocabulary/text_roles.h>

#include <QColor>
#include <QFont>
#include <QPalette>

namespace lumora::platform {

// The shade of `color` on `palette`: Standard is the palette's text colour; red, green and
// blue are chosen for the palette's lightness so that they stay readable on its base.
QColor textColor(TextColor color, const QPalette& palette);
// The same on the application's current palette.
QColor textColor(TextColor color);

// True when the palette draws text on a dark base (a dark appearance).
bool isDarkPalette(const QPalette& palette);

// The system's monospaced font at `points`. A size that is not a finite positive number
// gives the default 12 points; sizes above kMaxFontPoints are capped there.
QFont monospacedFont(double points);
// Monospaced for FontRole::Monospaced, the system's general font for FontRole::Default.
QFont fontForRole(FontRole role, double points);

inline constexpr double kDefaultFontPoints = 12.0;
inline constexpr double kMaxFontPoints = 512.0;

} // namespace lumora::platform
