#pragma once

#include <QComboBox>
#include <QStringList>

namespace lumora {

// An editable combo box that, like a platform combo box, knows when the user has typed a
// text of their own: its selected index is then -1 while the items stay.
class ListComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ListComboBox(QWidget* parent = nullptr);

    // The selected item's index; -1 when no item is selected (typed text).
    int indexOfSelectedItem() const;
    // Selects item `index`, showing its text; -1 selects nothing and keeps the text.
    void selectItem(int index);
    // Replaces every item by `names`; nothing is selected afterwards, the text stays.
    void replaceItems(const QStringList& names);
    // The text in the box.
    QString text() const;
    void setText(const QString& text);

Q_SIGNALS:
    // The user chose an item or committed a typed text (the combo box's action).
    void actionTriggered();
    // Return was pressed in the box, before its action.
    void returnPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Return with the focus on the box itself, where a keyboard's keys arrive.
    void keyPressEvent(QKeyEvent* event) override;

private:
    static bool isReturn(const QKeyEvent& key);
    void commitTypedText();

    bool typed_ = false;
};

} // namespace lumora
