/*
 * Paints a ring of strokes that seems to turn: a timer advances step_, and each stroke fades with
 * its distance behind it.
 */
#include "app/progress_spinner.h"

#include <QPainter>

#include <algorithm>

namespace lumora {

namespace {
constexpr int kStrokes = 12;
}

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kStrokes;
        update();
    });
}

void ProgressSpinner::startAnimation()
{
    if (!timer_.isActive())
        timer_.start();
    update();
}

void ProgressSpinner::stopAnimation()
{
    timer_.stop();
    update();
}

void ProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < kStrokes; ++i) {
        // Adding kStrokes keeps the remainder from going negative. With step_ at 2, stroke 2 has
        // age 0 and is opaque, while stroke 3 has age 11 and an opacity of about 0.22.
        const int age = (step_ - i + kStrokes) % kStrokes;
        color.setAlphaF(isAnimating() ? 1.0 - age / double(kStrokes) * 0.85 : 0.3);
        painter.setPen(QPen(color, side / 10.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.45));
        // The origin is at the centre, so turning by 30 degrees lets the same line serve for each
        // stroke.
        painter.rotate(360.0 / kStrokes);
    }
}

} // namespace lumora
