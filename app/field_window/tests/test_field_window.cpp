/*
 * Checks the log-fields window through its controller: which lines it lists for an OS version
 * index, how high it becomes, and that separate calls give separate windows. The data-driven tests
 * set the version override before they build a controller, so the window is made and shown under
 * that version. The lines are read both from theKeys and from the text box, and the two have to
 * agree.
 */
#include "field_window/field_window.h"

#include "platform/system_info.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using namespace lumora;

// The log-fields window: its lines and height for each OS version index.
class FieldWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this after each test function and each data row, even when a failed check
    // returned early, so a version set by one row does not carry into the next.
    void cleanup() { platform::setOsVersionForTesting(0); }

    void showsTheFieldListOfTheSystem_data();
    void showsTheFieldListOfTheSystem();
    void growsOnceByTheHeightRule_data();
    void growsOnceByTheHeightRule();
    void everyCallMakesANewWindow();
};

void FieldWindowTest::showsTheFieldListOfTheSystem_data()
{
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<QString>("line21");

    // An empty line21 marks a list too short to have that line: 16 fields end at 15.
    QTest::newRow("10.12: 16 fields") << 12 << 16 << u"15 timezoneName"_s << QString();
    QTest::newRow("10.13: 22 fields, 21 is source")
        << 13 << 22 << u"21 source (null)"_s << u"21 source (null)"_s;
    QTest::newRow("10.14: 26 fields") << 14 << 26 << u"25 source (null)"_s << u"21 signpostName"_s;
    QTest::newRow("10.15: 26 fields") << 15 << 26 << u"25 source (null)"_s << u"21 signpostName"_s;
    QTest::newRow("11: 26 fields") << 16 << 26 << u"25 source (null)"_s << u"21 signpostName"_s;
    QTest::newRow("12 and later: 26 fields") << 17 << 26 << u"25 source (null)"_s << u"21 signpostName"_s;
}

void FieldWindowTest::showsTheFieldListOfTheSystem()
{
    QFETCH(int, osVersion);
    QFETCH(int, lineCount);
    QFETCH(QString, lastLine);
    QFETCH(QString, line21);
    platform::setOsVersionForTesting(osVersion);

    FieldWindowController controller;
    controller.showWindow();
    const FieldViewController& view = controller.viewController();

    QCOMPARE(view.osVersion, osVersion);
    // The count comes first because a failed QCOMPARE leaves the function, so the at() calls below
    // do not index past a short list.
    QCOMPARE(view.theKeys.size(), lineCount);
    QCOMPARE(view.theKeys.first(), u"0 timestamp"_s);
    QCOMPARE(view.theKeys.at(1), u"1 machTimestamp no."_s);
    QCOMPARE(view.theKeys.at(15), u"15 timezoneName"_s);
    QCOMPARE(view.theKeys.last(), lastLine);
    if (!line21.isEmpty())
        QCOMPARE(view.theKeys.at(21), line21);

    QVERIFY(view.FieldTextbox);
    const QString shown = view.FieldTextbox->toPlainText();
    QCOMPARE(shown, view.theKeys.join(u'\n'));
    // A trailing line break would add an empty block, and the text would no longer have one block
    // for each key.
    QVERIFY(!shown.endsWith(u'\n'));
    QVERIFY(view.FieldTextbox->isReadOnly());
    QVERIFY(view.FieldTextbox->textInteractionFlags() & Qt::TextSelectableByMouse);
    // QFontInfo describes the font actually found on this system; QFont would only repeat what was
    // requested.
    QVERIFY(QFontInfo(view.FieldTextbox->font()).fixedPitch());
    QCOMPARE(controller.window()->windowTitle(), u"Log Fields"_s);
}

void FieldWindowTest::growsOnceByTheHeightRule_data()
{
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<int>("extraHeight");

    // The growth does not follow the number of fields: 14 and 15 both list 26, yet only 14 gets
    // the extra 170.
    QTest::newRow("10.12: layout height") << 12 << 0;
    QTest::newRow("10.13: 100 taller") << 13 << 100;
    QTest::newRow("10.14: 170 taller") << 14 << 170;
    QTest::newRow("10.15: layout height") << 15 << 0;
    QTest::newRow("11: layout height") << 16 << 0;
    QTest::newRow("12 and later: layout height") << 17 << 0;
}

void FieldWindowTest::growsOnceByTheHeightRule()
{
    QFETCH(int, osVersion);
    QFETCH(int, extraHeight);
    platform::setOsVersionForTesting(osVersion);
    QCOMPARE(fieldWindowExtraHeight(osVersion), extraHeight);

    FieldWindowController controller;
    QWidget* window = controller.window();
    window->move(40, 60);
    // Making the window does not grow it; the growth belongs to showWindow().
    QCOMPARE(window->size(), kFieldWindowStoryboardSize);

    controller.showWindow();
    // At least the rule's height, and tall enough that every line shows in this system's
    // font: no line waits behind a scroll bar.
    QVERIFY(window->height() >= kFieldWindowStoryboardSize.height() + extraHeight);
    QCOMPARE(window->width(), kFieldWindowStoryboardSize.width());
    QCOMPARE(window->pos(), QPoint(40, 60));
    QPlainTextEdit* text = controller.viewController().FieldTextbox;
    // The scroll bar's range may settle only once events have run, hence the retrying comparison.
    // A maximum of 0 means that nothing is left to scroll.
    QTRY_COMPARE(text->verticalScrollBar()->maximum(), 0);
    QCOMPARE(text->document()->blockCount(), controller.viewController().theKeys.size());
    // The final height depends on the font, so the later showings are compared with this measured
    // size and not with a constant.
    const QSize expected = window->size();

    // Shown again: no further growth.
    window->hide();
    controller.showWindow();
    QCOMPARE(window->size(), expected);
    QCOMPARE(window->pos(), QPoint(40, 60));

    // Closed, the window is gone; showing the controller again makes a new one, which
    // grows from the layout height like the first.
    QPointer<QWidget> closed = window;
    window->close();
    // A deferred deletion normally waits for the event loop; sending these events carries it out
    // now, so the guarded pointer can be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(closed.isNull());
    controller.showWindow();
    QVERIFY(controller.window() != nullptr);
    QCOMPARE(controller.window()->size(), expected);
    QCOMPARE(controller.viewController().FieldTextbox->toPlainText(),
             controller.viewController().theKeys.join(u'\n'));
}

void FieldWindowTest::everyCallMakesANewWindow()
{
    const std::unique_ptr<WindowController> first = makeFieldWindowController();
    const std::unique_ptr<WindowController> second = makeFieldWindowController();
    first->showWindow();
    second->showWindow();
    QVERIFY(first->window() != second->window());
    QVERIFY(first->window()->isVisible());
    QVERIFY(second->window()->isVisible());
    QVERIFY(qobject_cast<FieldWindowController*>(first.get()));
}

QTEST_MAIN(FieldWindowTest)
#include "test_field_window.moc"
