#pragma once

#include <QWidget>

class QToolButton;

namespace lumora {

// A stepper: two small arrow buttons that step an integer within a range.
class PeriodStepper : public QWidget {
    Q_OBJECT
public:
    explicit PeriodStepper(QWidget* parent = nullptr);

    int value() const { return value_; }
    // Clamps to the range; emits nothing (only the user's steps are actions).
    void setValue(qint64 value);
    void setRange(int minimum, int maximum);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

    void stepUp() { stepBy(1); }
    void stepDown() { stepBy(-1); }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user stepped the value (the stepper's action).
    void stepped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void stepBy(int steps);
    void updateButtons();

    QToolButton* up_;
    QToolButton* down_;
    int value_ = 0;
    int minimum_ = -1000;
    int maximum_ = 1000;
};

} // namespace lumora
