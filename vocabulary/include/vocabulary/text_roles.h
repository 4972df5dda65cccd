#pragma once

#include <cstdint>

namespace lumora {

// The four colours the renderer knows; the window maps them to the platform's shades.
enum class TextColor : std::uint8_t { Standard, Red, Green, Blue };

// Monospaced is the log's font; Default is the system font (headers added on save).
enum class FontRole : std::uint8_t { Monospaced, Default };

} // namespace lumora
