/*
 * Keeps a window within its screen by limiting its size first and then its position.
 */
#include "platform/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace lumora::platform {

QRect fittedInto(const QRect& frame, const QRect& available)
{
    // An empty area gives nothing to fit into, so the frame stays unchanged.
    if (!available.isValid())
        return frame;
    const int width = std::min(frame.width(), available.width());
    const int height = std::min(frame.height(), available.height());
    // For x 1800 and width 400 on a screen from 0 to 1920 wide, the limit is 1520. Shrinking first
    // keeps that limit from falling below the left edge, as std::clamp requires.
    const int x = std::clamp(frame.x(), available.left(), available.left() + available.width() - width);
    const int y = std::clamp(frame.y(), available.top(), available.top() + available.height() - height);
    return {x, y, width, height};
}

void fitWindowToScreen(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame's decorations are the window manager's; leave them room where known.
    const QRect frame = window.frameGeometry();
    const QSize decorations = frame.size() - window.geometry().size();
    const QRect inner(available.topLeft(), available.size() - decorations);
    const QSize minimum = window.minimumSize().boundedTo(inner.size());
    // Lowered before setGeometry, which would otherwise enlarge the window back to its old
    // minimum.
    window.setMinimumSize(minimum);
    const QRect fitted = fittedInto(QRect(window.geometry().topLeft(), window.size()), inner);
    window.setGeometry(fitted);
}

} // namespace lumora::platform
