/*
 * Exercises the main window through its controls, menu actions and keys, with a scripted log
 * command and an in-memory settings store behind it. A slot usually prepares the store or the
 * command's output, opens a window through shell_, acts on it and then reads the outlets, the
 * window's state and the store. Menu actions go to the window in front, so tests that depend on
 * this activate their window first. Rendering can finish after the action returns, which is why
 * many results are awaited instead of compared at once.
 */
#include "shell_fixture.h"

#include <app/copiable_date_picker.h>
#include <app/list_combo_box.h>
#include <app/period_stepper.h>
#include <app/progress_spinner.h>

#include <platform/dates.h>
#include <platform/notification_center.h>
#include <platform/pasteboard.h>
#include <platform/system_info.h>
#include <results_view/results_view.h>
#include <settings/settings_keys.h>
#include <vocabulary/notifications.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;
using namespace lumora::testing;

// Lets a test table hold the list as a column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(lumora::NamedSpecList)

namespace {

QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A title that isn't in the View menu reads as unchecked.
bool isChecked(ShellFixture& shell, const QString& title)
{
    const QAction* item = shell.menus().item(u"View"_s, title);
    return item && item->isChecked();
}

// The text the results view currently holds, without its styling.
QString shownText(const ViewController& controller)
{
    return controller.outlets().theResText->styledText().text();
}

} // namespace

// The main window as a person uses it: what it loads, the display toggles and the cap,
// paste and copy, the text size, the View menu over two windows and the settings it saves.
class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void everyControlHasAnAccessibleName();
    void cleanup();
    void firstRunInstallsTheDefaults();
    void storedValuesAreRead_data();
    void storedValuesAreRead();
    void togglesAndCapRerender();
    void fetchTogglesOnlyFlip();
    void pasteSetsTheBaseDate_data();
    void pasteSetsTheBaseDate();
    void pasteIntoThePredicateBoxPastesText();
    void copyFromTheDatePicker();
    void fontSizeStaysWithinItsBounds();
    void viewMenuFollowsTheWindowInFront();
    void customsChangedReloadsTheLists_data();
    void customsChangedReloadsTheLists();
    void saveDefaultsWritesTheWindowState();
    void periodFieldAndStepper();
    void selectAllAndCopyKeepEmojiAndMarks();
    void conversionShowsCsvUntilTheNextRendering();
    void spentPatternBudgetIsShown();
    void olderSystemHasNoSignposts();

private:
    std::unique_ptr<ShellFixture> shell_;
};

void MainWindowTest::init()
{
    // A new shell for each test brings a new settings store, so a first window meets no stored
    // values unless the test writes some.
    shell_ = std::make_unique<ShellFixture>();
}

void MainWindowTest::cleanup()
{
    shell_.reset();
}

// What a screen reader announces: each control by its own name, every button (the
// stepper's arrows included). Qt on Linux names a combo box by its text and tells its
// label through a relation, so the boxes are checked for both.
void MainWindowTest::everyControlHasAnAccessibleName()
{
    ViewController& window = shell_->openWindow();
    const MainWindowOutlets& o = window.outlets();
    // Asks the accessibility interface, as a screen reader would, instead of the widget's
    // property. A widget without an interface gives an empty name and fails the comparison.
    const auto nameOf = [](QWidget* widget) {
        QAccessibleInterface* const accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    // Collects the names of the widgets that label this one, following the accessibility relation
    // from the box back to its label.
    const auto labelsOf = [](QWidget* widget) {
        QStringList labels;
        QAccessibleInterface* const accessible = QAccessible::queryAccessibleInterface(widget);
        for (const auto& [label, relation] : accessible->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        return labels;
    };
    const std::pair<QWidget*, QString> expected[] = {
        {o.textTimePeriod, u"Period"_s},
        {o.textBaseDate, u"Base date"_s},
        {o.nowButton, u"Now"_s},
        {o.getLogButton, u"Get Log"_s},
        {o.stopButton, u"Stop"_s},
        {o.theResText, u"Log entries"_s},
        {o.periodStep, u"Period stepper"_s},
        {o.entryCount, u"Entries fetched"_s},
        {o.lineCount, u"Lines shown"_s},
    };
    for (const auto& [widget, name] : expected)
        QCOMPARE(nameOf(widget), name);
    const std::pair<QComboBox*, QString> boxes[] = {
        {o.comboPredicate, u"Predicate"_s},
        {o.comboFilter, u"Filter"_s},
        {o.comboStyle, u"Style"_s},
    };
    for (const auto& [box, name] : boxes) {
        QCOMPARE(box->accessibleName(), name);
        // Exactly one label is expected, so a box tied to two labels fails as well.
        QCOMPARE(labelsOf(box), QStringList{name});
    }
    QCOMPARE(o.popupTimeUnits->accessibleName(), u"Period unit"_s);
    // The search goes through all levels, so it also finds buttons inside composite controls.
    const QList<QAbstractButton*> buttons = window.window()->findChildren<QAbstractButton*>();
    // Guards the loop below, which would pass without checking anything if the search found no
    // buttons.
    QVERIFY(buttons.size() >= 8);
    for (QAbstractButton* button : buttons) {
        // The menu bar's overflow arrow is Qt's own and never takes the focus.
        if (qobject_cast<QMenuBar*>(button->parentWidget()))
            continue;
        // A button without a name can't be identified by one, so the message gives its parent's
        // class and its tooltip.
        QVERIFY2(!nameOf(button).isEmpty(),
                 qPrintable(QString::fromLatin1(button->parentWidget()->metaObject()->className()) + u' '
                            + button->toolTip()));
    }
}

void MainWindowTest::firstRunInstallsTheDefaults()
{
    ViewController& window = shell_->openWindow();
    const MainWindowOutlets& o = window.outlets();
    // The counts are those of the lists installed when nothing is stored, so adding a default
    // entry means changing them here.
    QCOMPARE(o.comboPredicate->count(), 7);
    QCOMPARE(o.comboFilter->count(), 10);
    QCOMPARE(o.comboStyle->count(), 6);
    // Item 0 is "none", so a new window starts without a predicate.
    QCOMPARE(o.comboPredicate->indexOfSelectedItem(), 0);
    QCOMPARE(window.thePredicateStr, u"none"_s);
    QCOMPARE(window.theStyleStr, u"none"_s);
    QCOMPARE(itemsOf(o.popupTimeUnits), (QStringList{u"sec"_s, u"min"_s, u"hour"_s, u"day"_s}));
    QCOMPARE(o.textTimePeriod->text(), u"-20"_s);
    QCOMPARE(o.entryCount->text(), u"0 logs"_s);
    QCOMPARE(o.lineCount->text(), u"0 lines"_s);
    QCOMPARE(o.fileSourceIndicator->text(), QString());
    QVERIFY(o.progressSpinner->isHidden());
    QCOMPARE(window.window()->windowTitle(), u"Lumora"_s);
    // Opening the window writes the default cap into the store; it is not merely assumed when
    // reading.
    QCOMPARE(shell_->store().readInteger(keys::kLogLimit), qint64(999));
    QCOMPARE(window.state.fontSize, 12.0);

    // The View menu must mirror the default display and fetch settings. Signposts are fetched but
    // not shown, so showing them later needs no new fetch.
    const struct {
        QString title;
        bool on;
    } states[] = {{u"Limit entries shown"_s, true}, {u"Show log entries"_s, true},
                  {u"Show Signposts"_s, false},     {u"Show Activities"_s, false},
                  {u"Get info messages"_s, true},   {u"Get Signposts"_s, true},
                  {u"Get Debug"_s, false}};
    for (const auto& state : states)
        QVERIFY2(isChecked(*shell_, state.title) == state.on, qPrintable(state.title));
}

// A row changes one stored value, and the other columns expect what the defaults give.
void MainWindowTest::storedValuesAreRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<int>("predicate");
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("period");

    // Stored -1 means different things: for the predicate it falls back to the first item, while
    // for the filter it stands for a text that is no list item.
    QTest::newRow("predicate -1 selects the first")
        << keys::kPopupPredicate << qint64(-1) << 0 << 0 << 0 << u"-20"_s;
    QTest::newRow("filter -1 selects none") << keys::kPopupFilter << qint64(-1) << 0 << -1 << 0 << u"-20"_s;
    // The default style list has six items, so 99 is out of range and falls back to 0.
    QTest::newRow("style 99 selects the first") << keys::kPopupStyle << qint64(99) << 0 << 0 << 0 << u"-20"_s;
    QTest::newRow("style 3 selects it") << keys::kPopupStyle << qint64(3) << 0 << 0 << 3 << u"-20"_s;
    // A period of 0 counts as not set and gives the default.
    QTest::newRow("period 0 shows -20") << keys::kTimePeriod << qint64(0) << 0 << 0 << 0 << u"-20"_s;
    // A value past the stepper's range is cut to its limit: 5000 becomes 1000.
    QTest::newRow("period beyond the stepper")
        << keys::kTimePeriod << qint64(5000) << 0 << 0 << 0 << u"1000"_s;
    QTest::newRow("period stored") << keys::kTimePeriod << qint64(-7) << 0 << 0 << 0 << u"-7"_s;
}

void MainWindowTest::storedValuesAreRead()
{
    QFETCH(QString, key);
    QFETCH(qint64, stored);
    QFETCH(int, predicate);
    QFETCH(int, filter);
    QFETCH(int, style);
    QFETCH(QString, period);
    // A first window installs the defaults; the second reads what is stored then.
    shell_->openWindow().window()->close();
    // Written after the first window has closed, so that installing the defaults can't overwrite
    // it.
    shell_->store().writeInteger(key, stored);
    // Below the smallest size of 4. The expected result is the default 12, so a stored size out of
    // range is replaced, not raised to the nearest bound.
    shell_->store().writeReal(keys::kFontSize, 2.0);
    ViewController& window = shell_->openWindow();
    const MainWindowOutlets& o = window.outlets();
    QCOMPARE(o.comboPredicate->indexOfSelectedItem(), predicate);
    QCOMPARE(o.comboFilter->indexOfSelectedItem(), filter);
    QCOMPARE(o.comboStyle->indexOfSelectedItem(), style);
    QCOMPARE(o.textTimePeriod->text(), period);
    // The state has to agree with the field, so a corrected period is not merely displayed.
    QCOMPARE(window.state.timePeriod, period.toLongLong());
    QCOMPARE(window.state.fontSize, 12.0);
    if (filter < 0) {
        // No filter selected: the box keeps the text it started with.
        QCOMPARE(o.comboFilter->text(), u"none"_s);
        QCOMPARE(window.theFilterStr, u"none"_s);
    }
}

void MainWindowTest::togglesAndCapRerender()
{
    ViewController& window = shell_->openWindow();
    QByteArray json = entriesJson(1500);
    // Cuts the closing bracket so that one more entry can be appended to the array: 1500 log
    // entries and one activity make 1501.
    json.chop(1);
    json +=
        ',' + entryJson(u"2021-04-07 18:22:07.000000+0100"_s, u"activityCreateEvent"_s, u"activity"_s) + ']';
    shell_->fakeLog().setOutput(u"default"_s, json);
    QVERIFY(ShellFixture::getLogAndWait(window));
    const MainWindowOutlets& o = window.outlets();
    // A cap of 999 lets 1000 entries pass.
    QCOMPARE(o.lineCount->text(), u"1000"_s);
    // The brackets go with a list cut by the cap: 1501 entries were fetched and 1000 are shown.
    // They go away once the cap is off.
    QCOMPARE(o.entryCount->text(), u"(1501)"_s);

    shell_->menus().dispatch(actions::setLimit);
    // Without the cap the 1500 log entries appear, but not the activity, which is still switched
    // off.
    QTRY_COMPARE(o.lineCount->text(), u"1500"_s);
    QCOMPARE(o.entryCount->text(), u"1501"_s);
    QVERIFY(!isChecked(*shell_, u"Limit entries shown"_s));

    shell_->menus().dispatch(actions::setShowActivities);
    QTRY_COMPARE(o.lineCount->text(), u"1501"_s);
    // The activity has the latest timestamp, so it is the last line.
    QVERIFY(shownText(window).endsWith(u"activity \n"_s));
    QVERIFY(isChecked(*shell_, u"Show Activities"_s));

    shell_->menus().dispatch(actions::setShowLogEntries);
    // With log entries off, the activity is the one line left.
    QTRY_COMPARE(o.lineCount->text(), u"1"_s);

    // A typed filter re-renders through the filter box's action.
    shell_->menus().dispatch(actions::setShowLogEntries);
    // The box passes the focus on to its editor, so the keys below are sent to whichever widget
    // has it.
    o.comboFilter->setFocus();
    o.comboFilter->lineEdit()->selectAll();
    // Matches without regard to case and anywhere in the text: message 149 and messages 1490 to
    // 1499 make 11 lines.
    QTest::keyClicks(QApplication::focusWidget(), u"MESSAGE 149"_s);
    // Typing alone doesn't apply the filter; Return triggers the box's action.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(o.lineCount->text(), u"11"_s);
}

void MainWindowTest::fetchTogglesOnlyFlip()
{
    ViewController& window = shell_->openWindow();
    // Forgets the writes made while the window opened, so the last check sees those of the toggles
    // alone.
    shell_->store().clearWriteLog();
    shell_->menus().dispatch(actions::setFetchDebug);
    shell_->menus().dispatch(actions::setFetchInfo);
    // Both flags are the reverse of their defaults. They matter to the next fetch, so nothing is
    // stored until the defaults are saved.
    QVERIFY(window.state.fetched.fetchDebug);
    QVERIFY(!window.state.fetched.fetchInfo);
    QVERIFY(isChecked(*shell_, u"Get Debug"_s));
    QVERIFY(!isChecked(*shell_, u"Get info messages"_s));
    QVERIFY(shell_->store().writeLog().isEmpty());
}

// Text is taken only when the whole of it is a finite decimal number of seconds. Rows with `taken`
// false leave `seconds` unused, as the date must then stay as it was.
void MainWindowTest::pasteSetsTheBaseDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<double>("seconds");

    QTest::newRow("half a second") << u"639500000.5"_s << true << 639500000.5;
    // The seconds count from the start of 2001, so earlier dates are negative.
    QTest::newRow("before 2001") << u"-1000.25"_s << true << -1000.25;
    QTest::newRow("leading space") << u" 639500000"_s << false << 0.0;
    QTest::newRow("trailing letters") << u"12abc"_s << false << 0.0;
    // This row and the next two are forms that C number parsing accepts, so they show that the
    // window is stricter than that.
    QTest::newRow("nan") << u"nan"_s << false << 0.0;
    QTest::newRow("inf") << u"inf"_s << false << 0.0;
    QTest::newRow("hexadecimal float") << u"0x1.8p1"_s << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
}

void MainWindowTest::pasteSetsTheBaseDate()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(double, seconds);
    ViewController& window = shell_->openWindow();
    // The menu sends paste to the active window, so without this the action could miss the one
    // under test.
    QVERIFY(ShellFixture::activate(window));
    // Differs from the pasted values in the table, so an accepted paste and a refused one can be
    // told apart.
    const double before = 600000000.0;
    window.outlets().textBaseDate->setReferenceSeconds(before);
    // The results view takes no paste, so the window sets its base date.
    window.outlets().theResText->setFocus();
    platform::setPasteboardText(text);
    QVERIFY(shell_->menus().dispatch(actions::paste));
    QCOMPARE(window.outlets().textBaseDate->referenceSeconds(), taken ? seconds : before);

    // The paste key in the base-date field does the same, as the keyboard sends it.
    window.outlets().textBaseDate->setReferenceSeconds(before);
    window.outlets().textBaseDate->setFocus();
    // The focus can arrive late, and sending a key to no widget would fail.
    QTRY_VERIFY(QApplication::focusWidget());
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
    QCOMPARE(window.outlets().textBaseDate->referenceSeconds(), taken ? seconds : before);
}

// The text is a valid number of seconds on purpose: with the cursor in a text field it must still
// arrive as text and leave the base date alone.
void MainWindowTest::pasteIntoThePredicateBoxPastesText()
{
    ViewController& window = shell_->openWindow();
    QVERIFY(ShellFixture::activate(window));
    const double before = 600000000.0;
    window.outlets().textBaseDate->setReferenceSeconds(before);
    QLineEdit* predicate = window.outlets().comboPredicate->lineEdit();
    predicate->setFocus();
    // The paste replaces the selection, so the box ends up with exactly the pasted text instead of
    // having it added to "none".
    predicate->selectAll();
    platform::setPasteboardText(u"639500000.5"_s);
    QVERIFY(shell_->menus().dispatch(actions::paste));
    QCOMPARE(predicate->text(), u"639500000.5"_s);
    QCOMPARE(window.outlets().textBaseDate->referenceSeconds(), before);
}

void MainWindowTest::copyFromTheDatePicker()
{
    ViewController& first = shell_->openWindow();
    QVERIFY(ShellFixture::activate(first));
    // Equals 7305 days of 86400 seconds, twenty years with five leap days, so it is the start of
    // 2021 in UTC.
    first.outlets().textBaseDate->setReferenceSeconds(631152000.0);
    first.outlets().textBaseDate->setFocus();
    QVERIFY(shell_->menus().dispatch(actions::copy));
    // Copy writes the plain seconds with a decimal point, a form that paste accepts, so a date can
    // travel between windows.
    QCOMPARE(platform::pasteboardText().value_or(QString()), u"631152000.0"_s);

    // The same date arrives in another window.
    ViewController& second = shell_->openWindow();
    QVERIFY(ShellFixture::activate(second));
    // Takes the focus away from the date field, so the paste reaches the window's own handling.
    second.outlets().theResText->setFocus();
    QVERIFY(shell_->menus().dispatch(actions::paste));
    QCOMPARE(second.outlets().textBaseDate->referenceSeconds(), 631152000.0);
}

void MainWindowTest::fontSizeStaysWithinItsBounds()
{
    ViewController& window = shell_->openWindow();
    // More steps than it takes to get from 12 to the upper bound, so the later ones have to stop
    // at 24.
    for (int i = 0; i < 20; ++i)
        window.incFontSize();
    QCOMPARE(window.state.fontSize, 24.0);
    QCOMPARE(shell_->store().readReal(keys::kFontSize), 24.0);
    // The rendered text has to follow the size at once, not just the state and the store.
    QCOMPARE(window.outlets().theResText->styledText().fontSize(), 24.0);
    shell_->store().clearWriteLog();
    window.incFontSize();
    QCOMPARE(window.state.fontSize, 24.0);
    // At the bound the size stays the same but is stored again, in a single write.
    QCOMPARE(shell_->store().writeLog(), QStringList{keys::kFontSize});
    for (int i = 0; i < 30; ++i)
        window.decFontSize();
    QCOMPARE(window.state.fontSize, 4.0);
    QCOMPARE(shell_->store().readReal(keys::kFontSize), 4.0);
}

void MainWindowTest::viewMenuFollowsTheWindowInFront()
{
    ViewController& first = shell_->openWindow();
    ViewController& second = shell_->openWindow();
    QVERIFY(ShellFixture::activate(first));
    // Changes the window in front alone; the menu is shared, but the state belongs to each window.
    QVERIFY(shell_->menus().dispatch(actions::setShowActivities));
    QVERIFY(first.state.shown.showActivities);
    QVERIFY(!second.state.shown.showActivities);
    QVERIFY(isChecked(*shell_, u"Show Activities"_s));

    QVERIFY(ShellFixture::activate(second));
    // Bringing the other window forward has to set the check mark anew from that window's state.
    QVERIFY(!isChecked(*shell_, u"Show Activities"_s));
    QVERIFY(ShellFixture::activate(first));
    QVERIFY(isChecked(*shell_, u"Show Activities"_s));
}

void MainWindowTest::customsChangedReloadsTheLists_data()
{
    QTest::addColumn<int>("chosen"); // -1: a text typed by hand
    QTest::addColumn<NamedSpecList>("stored");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("text");
    // Against the default list, where kernel is item 5, this one has it at item 2, so keeping the
    // choice means finding it by name and not by index.
    const NamedSpecList moved{{u"none"_s, QString()}, {u"mine"_s, u"x"_s}, {u"kernel"_s, u"processID = 0"_s}};
    // Lacks kernel, so a window that had it chosen must fall back to the stored index.
    const NamedSpecList gone{{u"none"_s, QString()}, {u"mine"_s, u"x"_s}};
    QTest::newRow("a typed text stays") << -1 << gone << -1 << u"typed by hand"_s;
    QTest::newRow("a chosen item that moved stays chosen") << 5 << moved << 2 << u"kernel"_s;
    QTest::newRow("a chosen item that is gone: the stored one") << 5 << gone << 1 << u"mine"_s;
}

void MainWindowTest::customsChangedReloadsTheLists()
{
    QFETCH(int, chosen);
    QFETCH(NamedSpecList, stored);
    QFETCH(int, selected);
    QFETCH(QString, text);
    ViewController& window = shell_->openWindow();
    QVERIFY(ShellFixture::activate(window));
    // The predicate box stands for the lists here; its text and thePredicateStr have to change
    // together.
    ListComboBox* box = window.outlets().comboPredicate;
    if (chosen < 0) {
        box->lineEdit()->setFocus();
        // Selecting first makes the typed text replace the old one. The result matches no item, so
        // the selected index becomes -1.
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
        QTest::keyClicks(QApplication::focusWidget(), u"typed by hand"_s);
    } else {
        box->setFocus();
        // Home goes to item 0, so the following Down keys count from a known place: five of them
        // reach item 5.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        for (int i = 0; i < chosen; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(box->indexOfSelectedItem(), chosen);
    }

    shell_->store().writeNamedSpecList(keys::kSpecPredList, stored);
    // Must matter only when the chosen item is gone: the moved kernel is expected at 2, and just
    // the last row ends at 1.
    shell_->store().writeInteger(keys::kPopupPredicate, 1);
    // The window must ignore this, as its cap is still 999 at the end; the notification reloads
    // the lists and not the other settings.
    shell_->store().writeInteger(keys::kLogLimit, 50);
    // The new values have to be stored before this call, because the window reads them while it is
    // being notified. The results are checked right after it, without waiting.
    platform::NotificationCenter::instance().post(kCustomsChanged);

    QStringList names;
    for (const NamedSpec& entry : stored)
        names << entry.name;
    QCOMPARE(itemsOf(box), names);
    QCOMPARE(box->indexOfSelectedItem(), selected);
    QCOMPARE(box->text(), text);
    QCOMPARE(window.thePredicateStr, text);
    QCOMPARE(window.state.shown.logCap, qint64(999));
}

void MainWindowTest::saveDefaultsWritesTheWindowState()
{
    ViewController& window = shell_->openWindow();
    const MainWindowOutlets& o = window.outlets();
    o.textTimePeriod->setText(u"-45"_s);
    // Setting the text from code doesn't trigger the field's action, so it is called here as if
    // the entry had been confirmed.
    window.textSetPeriod();
    o.popupTimeUnits->setCurrentIndex(2);
    o.comboStyle->selectItem(3);
    QLineEdit* filter = o.comboFilter->lineEdit();
    filter->selectAll();
    // A typed text is no list item, which is what the stored filter index of -1 records.
    QTest::keyClicks(filter, u"own"_s);
    window.setShowSignposts();
    window.setFetchDebug();
    // Drops the writes of the opening window, so the log shows what saving alone writes.
    shell_->store().clearWriteLog();
    shell_->menus().dispatch(actions::doSaveDefaults);

    platform::MemorySettingsStore& store = shell_->store();
    QCOMPARE(store.readInteger(keys::kTimePeriod), qint64(-45));
    QCOMPARE(store.readInteger(keys::kPopupTimeUnits), qint64(2));
    // Never changed in this test; item 0 is still chosen.
    QCOMPARE(store.readInteger(keys::kPopupPredicate), qint64(0));
    QCOMPARE(store.readInteger(keys::kPopupFilter), qint64(-1));
    QCOMPARE(store.readInteger(keys::kPopupStyle), qint64(3));
    QVERIFY(store.readBool(keys::kShowSignposts));
    QVERIFY(store.readBool(keys::kFetchDebug));
    // Saving covers the window's choices. The lists belong to their own editor and the text size
    // is stored as it changes, so neither is written here.
    QVERIFY(!store.writeLog().contains(keys::kSpecPredList));
    QVERIFY(!store.writeLog().contains(keys::kFontSize));
}

void MainWindowTest::periodFieldAndStepper()
{
    ViewController& window = shell_->openWindow();
    const MainWindowOutlets& o = window.outlets();
    // Text that is no number gives a period of -10, not the -20 a new window shows, and the field
    // keeps what was typed.
    o.textTimePeriod->setText(u"abc"_s);
    window.textSetPeriod();
    QCOMPARE(window.state.timePeriod, qint64(-10));
    QCOMPARE(o.periodStep->value(), -10);
    QCOMPARE(o.textTimePeriod->text(), u"abc"_s);

    // A step starts from the stepper's value, not from the text in the field: -10 becomes -9, and
    // the field is rewritten.
    o.periodStep->stepUp();
    QCOMPARE(window.state.timePeriod, qint64(-9));
    QCOMPARE(o.textTimePeriod->text(), u"-9"_s);

    o.textTimePeriod->setText(u"1000"_s);
    window.textSetPeriod();
    // 1000 is the stepper's upper limit, so a step from there changes nothing.
    o.periodStep->stepUp();
    QCOMPARE(window.state.timePeriod, qint64(1000));
}

void MainWindowTest::selectAllAndCopyKeepEmojiAndMarks()
{
    ViewController& window = shell_->openWindow();
    QVERIFY(ShellFixture::activate(window));
    // Mixes what text handling tends to damage: an e with a separate accent, two emoji joined by
    // U+200D, Hebrew letters and the direction override U+202E. They have to come through without
    // being composed, split or removed.
    const QString message =
        u"caf\u0065\u0301 \U0001F469\u200D\U0001F4BB \u05E9\u05DC\u05D5\u05DD \u202Eevil"_s;
    shell_->fakeLog().setOutput(
        u"default"_s, "[" + entryJson(u"2021-04-07 18:22:06.123456+0100"_s, u"logEvent"_s, message) + "]");
    QVERIFY(ShellFixture::getLogAndWait(window));
    // The form of a line without a style: the time with six decimals, two spaces, the message,
    // then a space and a line break.
    const QString expected = u"18:22:06.123456  "_s + message + u" \n"_s;
    QCOMPARE(shownText(window), expected);

    window.outlets().theResText->setFocus();
    QVERIFY(shell_->menus().dispatch(actions::selectAll));
    QVERIFY(shell_->menus().dispatch(actions::copy));
    // Compared with the expected text and not with the view, so the copy is checked against what
    // the log delivered.
    QCOMPARE(platform::pasteboardText().value_or(QString()), expected);
}

void MainWindowTest::conversionShowsCsvUntilTheNextRendering()
{
    ViewController& window = shell_->openWindow();
    // Without entries the conversion changes nothing.
    window.doConversion();
    QCOMPARE(shownText(window), QString());

    QByteArray json = entriesJson(1200);
    json.chop(1);
    // Signposts are hidden by default, so this entry is fetched and counted but must appear
    // neither in the list nor in the CSV.
    json += ',' + entryJson(u"2021-04-07 18:22:07.000000+0100"_s, u"signpostEvent"_s, u"hidden"_s) + ']';
    shell_->fakeLog().setOutput(u"default"_s, json);
    QVERIFY(ShellFixture::getLogAndWait(window));
    // The cap of 999 lets 1000 of the 1200 log entries through, which makes the uncapped CSV below
    // distinguishable.
    QCOMPARE(window.outlets().lineCount->text(), u"1000"_s);

    QVERIFY(shell_->menus().dispatch(actions::doConversion));
    const QString csv = shownText(window);
    QVERIFY(csv.startsWith(u"datestamp,timestamp,timecorr,machTimestamp,"_s));
    // No cap and no signposts while they are hidden: the header and 1200 rows.
    QCOMPARE(window.outlets().lineCount->text(), u"1201"_s);
    QCOMPARE(window.outlets().entryCount->text(), u"(1201)"_s);
    // The entry's timestamp is split into three quoted fields: date, time and zone offset.
    QVERIFY(csv.contains(u"\"2021-04-07\",\"18:22:06.123456\",\"+0100\""_s));
    QVERIFY(!csv.contains(u"hidden"_s));

    // Runs the box's action without choosing another style; the new rendering alone has to replace
    // the CSV and bring the cap back.
    window.setStyleCombo();
    QTRY_COMPARE(window.outlets().lineCount->text(), u"1000"_s);
    QVERIFY(shownText(window).startsWith(u"18:22:06.123456 "_s));
}

void MainWindowTest::spentPatternBudgetIsShown()
{
    ViewController& window = shell_->openWindow();
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(20));
    QVERIFY(ShellFixture::getLogAndWait(window));
    QCOMPARE(window.outlets().selectionStatus->text(), QString());

    // With no time at all for patterns the first match already spends the budget.
    window.patternBudget = std::chrono::milliseconds(0);
    QLineEdit* filter = window.outlets().comboFilter->lineEdit();
    window.outlets().comboFilter->setFocus();
    filter->selectAll();
    // The asterisk makes this a pattern, which is subject to the budget, unlike the plain text
    // typed further down.
    QTest::keyClicks(QApplication::focusWidget(), u"*message"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // A hidden spinner marks the end of the rendering; reading the status before that could catch
    // the old text.
    QTRY_VERIFY(window.outlets().progressSpinner->isHidden());
    QVERIFY(window.outlets().selectionStatus->text().contains(u"took too long"_s));
    // When the budget is spent, no partial result is shown.
    QCOMPARE(window.outlets().lineCount->text(), u"0"_s);

    // A containment filter has no budget to spend; the status line clears.
    filter->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), u"message 1"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The budget is still zero, yet the filter works: message 1 and messages 10 to 19 make 11
    // lines.
    QTRY_COMPARE(window.outlets().lineCount->text(), u"11"_s);
    QCOMPARE(window.outlets().selectionStatus->text(), QString());
}

void MainWindowTest::olderSystemHasNoSignposts()
{
    // Restores the version in its destructor, because a failed check returns from the slot early
    // and the override applies to the whole process.
    struct OsVersionOverride {
        explicit OsVersionOverride(int index) { platform::setOsVersionForTesting(index); }
        ~OsVersionOverride() { platform::setOsVersionForTesting(0); }
    } older(12);
    // Both settings are stored as on, so the checks below show that the older system overrules
    // them.
    shell_->store().writeBool(keys::kShowSignposts, true);
    shell_->store().writeBool(keys::kFetchSignposts, true);
    shell_->store().writeNamedSpecList(keys::kSpecStyleList, {{u"none"_s, u"0h 4 10"_s}});
    ViewController& window = shell_->openWindow();
    // The window takes the version when it is created, so the override has to be in place before
    // it opens.
    QCOMPARE(window.osVersion, 12);
    QVERIFY(!window.state.shown.showSignposts);
    QVERIFY(!window.state.fetched.fetchSignposts);
    for (const QString& title : {u"Show Signposts"_s, u"Get Signposts"_s}) {
        const QAction* item = shell_->menus().item(u"View"_s, title);
        // The items are hidden and also disabled, as a hidden action that is enabled could still
        // be triggered in other ways.
        QVERIFY(!item->isVisible());
        QVERIFY(!item->isEnabled());
    }
    shell_->fakeLog().setOutput(u"default"_s, "[]");
    QVERIFY(ShellFixture::getLogAndWait(window));
    // The fetch must follow the corrected state and not the stored setting, so the option is
    // missing from the actual command.
    QVERIFY(!shell_->fakeLog().receivedArguments(u"default"_s).contains(u"--signpost"_s));
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
