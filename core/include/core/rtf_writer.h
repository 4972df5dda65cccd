#pragma once

#include "core/styled_text.h"

#include <QString>

#include <array>
#include <cstdint>

class QIODevice;

namespace lumora {

// An sRGB colour as the RTF colour table holds it.
struct RtfColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(RtfColor, RtfColor) = default;
};

// What the styled text leaves to the platform: the shades of its four colours, the
// families of its two fonts, and the size of the default font (the monospaced runs take
// the text's own font size).
struct RtfStyle {
    // Indexed by TextColor's value.
    std::array<RtfColor, 4> colors{};
    QString monospacedFamily = QStringLiteral("Menlo");
    QString defaultFamily = QStringLiteral("Helvetica");
    double defaultFontPoints = 12.0;
};

// Writes `text` as one RTF document to `out`, a buffer at a time, so that memory stays flat
// whatever the text's length. The colour table holds the colours the text uses, in the
// order of first use; the font table the monospaced font (\f0) and the default one (\f1).
// Returns false when a write to `out` fails.
[[nodiscard]] bool writeRtf(const StyledText& text, const RtfStyle& style, QIODevice& out);

} // namespace lumora
