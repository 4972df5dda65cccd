#include "app/list_combo_box.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace lumora {

ListComboBox::ListComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    // Completing a typed text into an item's name would change what the user typed.
    setCompleter(nullptr);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { typed_ = true; });
    // Return is this box's own: the combo box would otherwise turn a typed text that
    // equals an item's name into a selection of that item.
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, [this](int) {
        typed_ = false;
        Q_EMIT actionTriggered();
    });
}

bool ListComboBox::isReturn(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

void ListComboBox::commitTypedText()
{
    Q_EMIT returnPressed();
    Q_EMIT actionTriggered();
}

bool ListComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress
        && isReturn(*static_cast<QKeyEvent*>(event))) {
        commitTypedText();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void ListComboBox::keyPressEvent(QKeyEvent* event)
{
    // The box forwards its keys to the line edit without passing the line edit's event
    // filter, so Return is taken here too.
    if (isReturn(*event) && !view()->isVisible()) {
        commitTypedText();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

int ListComboBox::indexOfSelectedItem() const
{
    return typed_ ? -1 : currentIndex();
}

void ListComboBox::selectItem(int index)
{
    if (index < 0 || index >= count()) {
        const QString kept = text();
        const QSignalBlocker blocker(this);
        setCurrentIndex(-1);
        setText(kept);
        typed_ = true;
        return;
    }
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
    setText(itemText(index));
    typed_ = false;
}

void ListComboBox::replaceItems(const QStringList& names)
{
    const QString kept = text();
    {
        const QSignalBlocker blocker(this);
        clear();
        addItems(names);
        setCurrentIndex(-1);
    }
    setText(kept);
    typed_ = true;
}

QString ListComboBox::text() const
{
    return lineEdit()->text();
}

void ListComboBox::setText(const QString& text)
{
    lineEdit()->setText(text);
}

} // namespace lumora
