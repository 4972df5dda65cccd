/*
 * Drives three widgets through their setters and through simulated keys, then compares what they
 * report. A test with a matching _data function runs once per row and builds a fresh widget each
 * time, so no row inherits a value from the one before. The pasteboard is the exception, being
 * shared by the date picker tests: each puts other text there first, so that a leftover from an
 * earlier row cannot pass for a new copy.
 */
#include <app/copiable_date_picker.h>
#include <app/list_combo_box.h>
#include <app/period_stepper.h>

#include <platform/pasteboard.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;

// The main window's own controls: the combo box that knows typed text, the stepper and
// the date picker that copies its date.
class WidgetsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void comboBoxTracksTypedText();
    void comboBoxSelection_data();
    void comboBoxSelection();
    void stepperStaysInItsRange_data();
    void stepperStaysInItsRange();
    void datePickerKeepsExactSeconds_data();
    void datePickerKeepsExactSeconds();
    void datePickerCopyShortcut();
};

void WidgetsTest::comboBoxTracksTypedText()
{
    ListComboBox box;
    box.replaceItems({u"none"_s, u"error"_s});
    box.selectItem(1);
    QCOMPARE(box.indexOfSelectedItem(), 1);
    QCOMPARE(box.text(), u"error"_s);
    // The spies start after selectItem(1), so they count only what the keys below cause.
    QSignalSpy actions(&box, &ListComboBox::actionTriggered);
    QSignalSpy returns(&box, &ListComboBox::returnPressed);
    // Keys go where a keyboard sends them: to the widget that holds the focus.
    box.show();
    QApplication::setActiveWindow(&box);
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    QTRY_VERIFY(QApplication::focusWidget());
    // With "error" selected, the typed keys replace it; otherwise "own" would be added to the old
    // text.
    box.lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), u"own"_s);
    QCOMPARE(box.indexOfSelectedItem(), -1);
    QCOMPARE(box.text(), u"own"_s);
    QCOMPARE(actions.count(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(returns.count(), 1);
    QCOMPARE(actions.count(), 1);
    // The keypad's Enter is a key code of its own and has to count as a return too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(returns.count(), 2);
    QCOMPARE(box.indexOfSelectedItem(), -1);
    // Return must not add the typed text to the items, as an editable QComboBox does by default.
    QCOMPARE(box.count(), 2);
}

void WidgetsTest::comboBoxSelection_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("text");
    QTest::newRow("an item") << 2 << 2 << u"c"_s;
    QTest::newRow("none keeps the text") << -1 << -1 << u"kept"_s;
    // Three items give the indexes 0 to 2, so 7 selects nothing and reads back as -1.
    QTest::newRow("beyond the items keeps the text") << 7 << -1 << u"kept"_s;
}

void WidgetsTest::comboBoxSelection()
{
    QFETCH(int, index);
    QFETCH(int, selected);
    QFETCH(QString, text);
    ListComboBox box;
    box.setText(u"kept"_s);
    box.replaceItems({u"a"_s, u"b"_s, u"c"_s});
    QCOMPARE(box.text(), u"kept"_s);
    QCOMPARE(box.indexOfSelectedItem(), -1);
    box.selectItem(index);
    QCOMPARE(box.indexOfSelectedItem(), selected);
    QCOMPARE(box.text(), text);
}

void WidgetsTest::stepperStaysInItsRange_data()
{
    QTest::addColumn<qint64>("set");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("signals");
    QTest::newRow("inside") << qint64(-20) << 3 << -17 << 3;
    QTest::newRow("down") << qint64(-20) << -2 << -22 << 2;
    // 5000 is clamped to 1000 when set; the step up then has nowhere to go, so it emits nothing.
    QTest::newRow("clamped high") << qint64(5000) << 1 << 1000 << 0;
    QTest::newRow("clamped low") << qint64(-5000) << -1 << -1000 << 0;
}

void WidgetsTest::stepperStaysInItsRange()
{
    QFETCH(qint64, set);
    QFETCH(int, steps);
    QFETCH(int, value);
    QFETCH(int, signals);
    PeriodStepper stepper;
    stepper.setRange(-1000, 1000);
    // Cut to 32 bits, this maximum would be -1, so reading 1000 shows that the clamp sees the
    // whole 64-bit value.
    stepper.setValue(std::numeric_limits<qint64>::max());
    QCOMPARE(stepper.value(), 1000);
    stepper.setValue(set);
    QSignalSpy stepped(&stepper, &PeriodStepper::stepped);
    // The sign of steps gives the direction and its size the number of calls: -2 steps down twice,
    // from -20 to -22.
    for (int i = 0; i < std::abs(steps); ++i)
        steps > 0 ? stepper.stepUp() : stepper.stepDown();
    QCOMPARE(stepper.value(), value);
    QCOMPARE(stepped.count(), signals);
}

void WidgetsTest::datePickerKeepsExactSeconds_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("copied");
    // Seconds count from the start of 2001: 7305 days of 86400 seconds make 631152000. A whole
    // number still copies with its ".0".
    QTest::newRow("2021 new year") << 631152000.0 << u"631152000.0"_s;
    QTest::newRow("half a second later") << 631152000.5 << u"631152000.5"_s;
    // Finer than the milliseconds a QDateTime holds, so this value cannot be recovered from the
    // picker's date alone.
    QTest::newRow("microseconds") << 631152000.123456 << u"631152000.123456"_s;
    QTest::newRow("before 2001") << -86400.0 << u"-86400.0"_s;
}

void WidgetsTest::datePickerKeepsExactSeconds()
{
    QFETCH(double, seconds);
    QFETCH(QString, copied);
    copiableDatePicker picker;
    picker.setReferenceSeconds(seconds);
    // QCOMPARE allows doubles a relative difference of about 1e-12, here some 0.0006 seconds; the
    // microseconds are checked by the copied text below.
    QCOMPARE(picker.referenceSeconds(), seconds);
    platform::setPasteboardText(u"something else"_s);
    picker.copy();
    QCOMPARE(platform::pasteboardText().value_or(QString()), copied);
}

void WidgetsTest::datePickerCopyShortcut()
{
    copiableDatePicker picker;
    picker.setReferenceSeconds(631152000.5);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    platform::setPasteboardText(u"something else"_s);
    QTest::keySequence(&picker, QKeySequence::Copy);
    QCOMPARE(platform::pasteboardText().value_or(QString()), u"631152000.5"_s);
    // An edit by the user ends the exact value: the picker's own date counts from then on.
    picker.setDateTime(picker.dateTime().addSecs(1));
    // The half second fits in QDateTime's milliseconds and survives the edit: 631152000.5 plus 1
    // gives 631152001.5.
    QCOMPARE(picker.referenceSeconds(), 631152001.5);
}

QTEST_MAIN(WidgetsTest)
#include "test_widgets.moc"
