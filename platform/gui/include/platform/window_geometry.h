#pragma once

#include <QRect>

class QWidget;

namespace lumora::platform {

// `frame` moved, then shrunk where it must, to lie inside `available` (a screen's area
// without panels): a window is never bigger than its screen, whatever the scale.
[[nodiscard]] QRect fittedInto(const QRect& frame, const QRect& available);

// Fits the window's frame into the available area of its screen, lowering its minimum
// size first where that alone would not fit.
void fitWindowToScreen(QWidget& window);

} // namespace lumora::platform
