#pragma once

#include <window/menu_action.h>

#include <QDateTimeEdit>

namespace lumora {

// The base-date picker. Copy puts its date on the pasteboard as a pasteboard date text,
// the form the main window's paste reads back, instead of the selected digits.
class copiableDatePicker : public QDateTimeEdit, public ActionResponder {
    Q_OBJECT
public:
    explicit copiableDatePicker(QWidget* parent = nullptr);

    // Seconds since 2001-01-01 00:00:00 UTC, exact as last set unless the user edited since.
    double referenceSeconds() const;
    void setReferenceSeconds(double seconds);

    // Copy and Select All; Paste and Cut go on to the window, whose paste sets the date.
    [[nodiscard]] ActionHandler handlerFor(MenuAction action) override;

public Q_SLOTS:
    void copy();

Q_SIGNALS:
    // The paste key with the picker focused: the window reads a pasted date, as the Edit
    // menu's Paste does, instead of the editor pasting text among its digits.
    void pasteRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double exactSeconds_ = 0.0;
    bool exact_ = false;
};

} // namespace lumora
