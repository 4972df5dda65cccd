/*
 * A pair of arrow buttons that holds a whole number within a range. User steps emit stepped() when
 * they change the value; setValue and setRange change it silently, so ViewController can set it
 * without hearing an echo.
 */
#include "app/period_stepper.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

QToolButton* makeArrow(Qt::ArrowType arrow, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // The keyboard focus stays on the stepper itself, whose keyPressEvent handles Up and Down.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setFixedWidth(18);
    return button;
}

} // namespace

PeriodStepper::PeriodStepper(QWidget* parent)
    : QWidget(parent),
      up_(makeArrow(Qt::UpArrow, u"One more unit"_s, this)),
      down_(makeArrow(Qt::DownArrow, u"One unit less"_s, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    setFocusPolicy(Qt::TabFocus);
    connect(up_, &QToolButton::clicked, this, &PeriodStepper::stepUp);
    connect(down_, &QToolButton::clicked, this, &PeriodStepper::stepDown);
    updateButtons();
}

void PeriodStepper::setValue(qint64 value)
{
    value_ = static_cast<int>(std::clamp<qint64>(value, minimum_, maximum_));
    updateButtons();
}

// Swapped bounds are put in order, and the value is clamped again: 5 becomes 10 when the range
// changes to 10 to 20.
void PeriodStepper::setRange(int minimum, int maximum)
{
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    setValue(value_);
}

QSize PeriodStepper::sizeHint() const
{
    return {18, 24};
}

void PeriodStepper::stepBy(int steps)
{
    const int before = value_;
    // The sum is made in 64 bits so that it cannot overflow before it is clamped. At a maximum of
    // 1000 a step up leaves 1000, and no signal is sent.
    setValue(qint64(value_) + steps);
    if (value_ != before)
        Q_EMIT stepped();
}

void PeriodStepper::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        stepUp();
    else if (event->key() == Qt::Key_Down)
        stepDown();
    else
        QWidget::keyPressEvent(event);
}

void PeriodStepper::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta != 0)
        stepBy(delta > 0 ? 1 : -1);
    // Accepted even at a limit, so the wheel does not move something behind the stepper.
    event->accept();
}

void PeriodStepper::updateButtons()
{
    up_->setEnabled(value_ < maximum_);
    down_->setEnabled(value_ > minimum_);
}

} // namespace lumora
