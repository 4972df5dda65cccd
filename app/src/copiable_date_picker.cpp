#include "app/copiable_date_picker.h"

#include <platform/dates.h>
#include <platform/pasteboard.h>

#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace lumora {

copiableDatePicker::copiableDatePicker(QWidget* parent) : QDateTimeEdit(parent)
{
    setDisplayFormat(u"yyyy-MM-dd HH:mm:ss"_s);
    setCalendarPopup(true);
    setTimeSpec(Qt::LocalTime);
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { exact_ = false; });
}

double copiableDatePicker::referenceSeconds() const
{
    if (exact_)
        return exactSeconds_;
    return platform::referenceFromDateTime(dateTime()).value_or(0.0);
}

void copiableDatePicker::setReferenceSeconds(double seconds)
{
    const QDateTime moment = platform::dateTimeFromReference(seconds);
    if (!moment.isValid())
        return;
    setDateTime(moment.toLocalTime());
    // Set after the change signal, which marks user edits as inexact; a date outside the
    // picker's range was clamped and is no longer the one given.
    exactSeconds_ = seconds;
    exact_ = dateTime() == moment;
}

ActionHandler copiableDatePicker::handlerFor(MenuAction action)
{
    static const ActionMap<copiableDatePicker> map{{actions::copy, &copiableDatePicker::copy},
                                                   {actions::selectAll, &QAbstractSpinBox::selectAll}};
    return map.bind(this, action);
}

void copiableDatePicker::copy()
{
    platform::clearPasteboard();
    platform::setPasteboardText(platform::PasteboardDateText::write(referenceSeconds()));
}

bool copiableDatePicker::event(QEvent* event)
{
    // The editor would take the copy and paste shortcuts for its selected digits.
    if (event->type() == QEvent::ShortcutOverride
        && (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)
            || static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))) {
        event->accept();
        return true;
    }
    return QDateTimeEdit::event(event);
}

void copiableDatePicker::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        Q_EMIT pasteRequested();
        event->accept();
        return;
    }
    QDateTimeEdit::keyPressEvent(event);
}

} // namespace lumora
