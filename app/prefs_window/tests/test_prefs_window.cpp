/*
 * Tests the preferences window from the outside, with key presses and clicks, against a settings
 * store in memory and scripted alerts. Around each test, init installs the default lists and
 * counts change notices, and cleanup takes everything down again. A test that needs other settings
 * writes them to the store before calling open(), because the window reads them while loading. It
 * then drives the controls through pick, type and click, and compares the widgets, the
 * controller's lists, the store and the notice count.
 */
#include "prefs_window/prefs_window.h"

#include <platform/log_command.h>
#include <platform/memory_settings_store.h>
#include <platform/notification_center.h>
#include <platform/scripted_dialogs.h>
#include <platform/system_info.h>
#include <settings/default_lists.h>
#include <settings/defaults_installation.h>
#include <settings/reading_rules.h>
#include <settings/settings_keys.h>
#include <vocabulary/notifications.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace lumora;

Q_DECLARE_METATYPE(NamedSpecList)

namespace {

QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// What a pop-up should show: the names in order, then "New…" at the index equal to the list's
// size.
QStringList withNewItem(const NamedSpecList& list)
{
    QStringList items;
    for (const NamedSpec& entry : list)
        items << entry.name;
    return items << u"New…"_s;
}

} // namespace

// The preferences window as a user drives it: the keyboard picks pop-up items and types
// into the focused field, buttons are clicked, alerts answered through the dialogs.
class PrefsWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init and cleanup around every test function, and around every row of a
    // data-driven one, so no state passes from one row to the next.
    void init();
    void cleanup();

    void loadShowsTheStore();
    void choosingFillsTheFields_data();
    void choosingFillsTheFields();
    void newThenAddAppendsAndSelects();
    void removeAtTheFirstAndLastIndex();
    void duplicateNameIsAppended();
    void changeReplacesTheSelectedEntry();
    void emptyImportedListHoldsOnlyNewItem();
    void resetAsksFirst();
    void resetKeepsTheIndexes();
    void closeWritesTheLimit_data();
    void closeWritesTheLimit();
    void closeWithoutAChangeStillWritesAndPosts();
    void editsAreWrittenOnlyAtClose();
    void escapeCloses();
    void logSourceIsWrittenAtClose();
    void registersItsIdentifier();

private:
    PrefsViewController& open();
    // Picks item `index` of `popup` with the keyboard, as a user would.
    void pick(QComboBox* popup, int index);
    // Replaces the text of `field` by typing `text` into it.
    void type(QLineEdit* field, const QString& text);
    void click(QPushButton* button);
    QPushButton* button(const QString& name);

    // Does not own the store: init hands that over to the platform layer and keeps this pointer
    // for seeding and checking.
    platform::MemorySettingsStore* store_ = nullptr;
    std::unique_ptr<platform::ScopedScriptedDialogs> dialogs_;
    std::unique_ptr<PrefsViewController> controller_;
    // Number of kCustomsChanged notices since init; a close or a confirmed reset should add
    // exactly one.
    int notices_ = 0;
    std::unique_ptr<QObject> observer_;
};

void PrefsWindowTest::init()
{
    // Fixed at the version used for the defaults below, so that a reset in the window, which asks
    // for the system version, gives the same style list.
    platform::setOsVersionForTesting(17);
    auto store = std::make_unique<platform::MemorySettingsStore>();
    // Taken before the move, which leaves the local pointer empty.
    store_ = store.get();
    platform::setSettingsStore(std::move(store));
    installDefaults(*store_, 17);
    // Installing the defaults writes to the store as well. With the log emptied, what it holds
    // later was written by the window or the test.
    store_->clearWriteLog();
    dialogs_ = std::make_unique<platform::ScopedScriptedDialogs>();
    observer_ = std::make_unique<QObject>();
    notices_ = 0;
    platform::NotificationCenter::instance().addObserver(kCustomsChanged, observer_.get(),
                                                         [this] { ++notices_; });
}

void PrefsWindowTest::cleanup()
{
    // The controller goes first, since its destructor destroys the window and the store and
    // dialogs should still be in place for that.
    controller_.reset();
    observer_.reset();
    dialogs_.reset();
    platform::setSettingsStore(nullptr);
    store_ = nullptr;
    platform::setOsVersionForTesting(0);
}

PrefsViewController& PrefsWindowTest::open()
{
    controller_ = std::make_unique<PrefsViewController>();
    controller_->showWindow();
    QWidget* window = controller_->window();
    QApplication::setActiveWindow(window);
    // The result is not checked here. If the window did not become active, the focus comparisons
    // in pick and type report it.
    [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(window);
    return *controller_;
}

// Home goes to the first item and each Down moves one further, and each key that moves the
// selection sends activated. Going from 0 to 5 therefore also chooses entries 1 to 4 on the way,
// and picking the item already at 0 sends nothing.
void PrefsWindowTest::pick(QComboBox* popup, int index)
{
    popup->setFocus();
    QCOMPARE(QApplication::focusWidget(), popup);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // A failed comparison returns from this helper only; the calling test is marked as failed but
    // runs on.
    QCOMPARE(popup->currentIndex(), index);
}

// Works for an empty text too: Delete clears the selected text and no further keys are sent.
void PrefsWindowTest::type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QTest::keyClicks(QApplication::focusWidget(), text);
    QCOMPARE(field->text(), text);
}

void PrefsWindowTest::click(QPushButton* button)
{
    // button() gives null for an unknown name, which is caught here before the mouse event is
    // sent.
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Finds a button by object name, which for the list buttons is the prefix plus the caption, as in
// "buttonPredAdd".
QPushButton* PrefsWindowTest::button(const QString& name)
{
    return controller_->window()->findChild<QPushButton*>(name);
}

void PrefsWindowTest::loadShowsTheStore()
{
    // Each value differs from the default or tests a limit. Style index 3 lies within the list and
    // is kept, while filter index 99 lies past the end and is shown as 0.
    store_->writeInteger(keys::kLogLimit, 50);
    store_->writeBool(keys::kReplaceOnImportButton, false);
    store_->writeInteger(keys::kPopupStyle, 3);
    store_->writeInteger(keys::kPopupFilter, 99);
    PrefsViewController& prefs = open();
    const PrefsOutlets& o = prefs.outlets();
    QCOMPARE(prefs.window()->windowTitle(), u"Lumora Preferences"_s);
    // The limit as stored: a main window would read 50 as 999.
    QCOMPARE(o.theLogLimitText->text(), u"50"_s);
    QVERIFY(!o.checkboxReplaceOnImport->isChecked());
    QVERIFY(!prefs.theReplaceOnImport);
    QCOMPARE(itemsOf(o.popupPredList), withNewItem(defaultPredicateList()));
    QCOMPARE(itemsOf(o.popupFilterList), withNewItem(defaultFilterList()));
    QCOMPARE(itemsOf(o.popupStyleList), withNewItem(defaultStyleList(17)));
    QCOMPARE(o.popupStyleList->currentIndex(), 3);
    QCOMPARE(prefs.theStyleStr(), u"regular"_s);
    QCOMPARE(o.popupFilterList->currentIndex(), 0);
    QCOMPARE(prefs.theFilterSel(), 0);
    QCOMPARE(itemsOf(o.popupPredList).last(), prefs.theNewPred);
    // The title ends in the single ellipsis character, not in three full stops.
    QCOMPARE(prefs.theNewPred.back(), QChar(0x2026));
    // The fields are filled by choosing, not by loading.
    QVERIFY(o.textPredName->text().isEmpty());
    QVERIFY(o.textStyleStyle->text().isEmpty());
}

void PrefsWindowTest::choosingFillsTheFields_data()
{
    QTest::addColumn<int>("list"); // 0 predicates, 1 filters, 2 styles
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("kernel") << 0 << 5 << u"kernel"_s << u"processID = 0"_s;
    QTest::newRow("a long predicate") << 0 << 2 << u"TimeMachineFull"_s << defaultPredicateList().at(2).value;
    // The "New…" rows use the index just past the defaults: 7 for seven predicates, 10 for ten
    // filters and 6 for six styles. Changing a default list means changing these numbers.
    QTest::newRow("predicate New…") << 0 << 7 << u"untitled"_s << u"enter predicate here"_s;
    QTest::newRow("filter boot:") << 1 << 8 << u"boot:"_s << u"boot:"_s;
    QTest::newRow("filter New…") << 1 << 10 << u"untitled"_s << u"enter filter here"_s;
    QTest::newRow("starters+") << 2 << 5 << u"starters+"_s << u"0 2g 6 9 4b 3 11fr 13fg 10"_s;
    QTest::newRow("style New…") << 2 << 6 << u"untitled"_s << u"enter style here"_s;
}

void PrefsWindowTest::choosingFillsTheFields()
{
    QFETCH(int, list);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, value);
    PrefsViewController& prefs = open();
    const PrefsOutlets& o = prefs.outlets();
    QComboBox* const popups[] = {o.popupPredList, o.popupFilterList, o.popupStyleList};
    QLineEdit* const names[] = {o.textPredName, o.textFilterName, o.textStyleName};
    QLineEdit* const values[] = {o.textPredPred, o.textFilterFilter, o.textStyleStyle};
    // The row's list number selects the same position in all three arrays, so their order has to
    // agree.
    pick(popups[list], index);
    QCOMPARE(names[list]->text(), name);
    QCOMPARE(values[list]->text(), value);
    QCOMPARE(values[list]->cursorPosition(), 0);
    // Choosing the first entry afterwards changes neither field.
    pick(popups[list], 0);
    QCOMPARE(names[list]->text(), name);
    QCOMPARE(values[list]->text(), value);
}

void PrefsWindowTest::newThenAddAppendsAndSelects()
{
    PrefsViewController& prefs = open();
    const PrefsOutlets& o = prefs.outlets();
    // Index 7 is "New…", which fills in the placeholder texts. Add turns them into entry 7, so the
    // list grows from 7 to 8 and "New…" moves on to index 8, the ninth item.
    pick(o.popupPredList, 7);
    click(button(u"buttonPredAdd"_s));
    QCOMPARE(prefs.specPredList().size(), 8);
    QCOMPARE(prefs.specPredList().last(), (NamedSpec{u"untitled"_s, u"enter predicate here"_s}));
    QCOMPARE(o.popupPredList->count(), 9);
    QCOMPARE(o.popupPredList->currentIndex(), 7);
    QCOMPARE(o.popupPredList->currentText(), u"untitled"_s);
    QCOMPARE(o.popupPredList->itemText(8), u"New…"_s);
}

void PrefsWindowTest::removeAtTheFirstAndLastIndex()
{
    PrefsViewController& prefs = open();
    const PrefsOutlets& o = prefs.outlets();
    // Moving away first makes the return to 0 a real change, so that the pop-up sends activated
    // for it. Remove at index 0 then leaves the list whole.
    pick(o.popupFilterList, 3);
    pick(o.popupFilterList, 0);
    click(button(u"buttonFilterRemove"_s));
    QCOMPARE(prefs.specFiltList(), defaultFilterList());

    // Index 9 is the last of ten filters. After its removal the selection falls back to 8, the new
    // last entry, and the fields follow it.
    pick(o.popupFilterList, 9);
    click(button(u"buttonFilterRemove"_s));
    NamedSpecList expected = defaultFilterList();
    expected.removeLast();
    QCOMPARE(prefs.specFiltList(), expected);
    QCOMPARE(o.popupFilterList->currentIndex(), 8);
    QCOMPARE(o.popupFilterList->currentText(), u"boot:"_s);
    QCOMPARE(o.textFilterName->text(), u"boot:"_s);
    QCOMPARE(o.textFilterFilter->text(), u"boot:"_s);
    QCOMPARE(itemsOf(o.popupFilterList), withNewItem(expected));
}

void PrefsWindowTest::duplicateNameIsAppended()
{
    PrefsViewController& prefs = open();
    const PrefsOutlets& o = prefs.outlets();
    pick(o.popupStyleList, 1);
    // Only the value is typed; the name is still "basic" from the pick. Add therefore makes a
    // seventh style with a name that entry 1 already has.
    type(o.textStyleStyle, u"0 1 2"_s);
    click(button(u"buttonStyleAdd"_s));
    QCOMPARE(prefs.specStyleList().size(), 7);
    QCOMPARE(prefs.specStyleList().last(), (NamedSpec{u"basic"_s, u"0 1 2"_s}));
    QCOMPARE(prefs.specStyleList().at(1), (NamedSpec{u"basic"_s, u"0h 5r 10"_s}));
    // Entry 1 stays selected and the fields show it again.
    QCOMPARE(o.popupStyleList->currentIndex(), 1);
    QCOMPARE(o.textStyleStyle->text(), u"0h 5r 10"_s);
}

void PrefsWindowTest::changeReplacesTheSelectedEntry()
{
    PrefsViewController& prefs = open();
    const PrefsOutlets& o = prefs.outlets();
    pick(o.popupPredList, 3);
    type(o.textPredName, u"errors & faults"_s);
    type(o.textPredPred, u"messageType == fault"_s);
    click(button(u"buttonPredChange"_s));
    QCOMPARE(prefs.specPredList().at(3), (NamedSpec{u"errors & faults"_s, u"messageType == fault"_s}));
    // The pop-up shows the new name because edit rebuilds it whenever the list has changed.
    QCOMPARE(o.popupPredList->itemText(3), u"errors & faults"_s);
    QCOMPARE(prefs.thePredicateStr(), u"errors & faults"_s);
    // An empty value makes Change do nothing.
    type(o.textPredPred, QString());
    click(button(u"buttonPredChange"_s));
    QCOMPARE(prefs.specPredList().at(3).value, u"messageType == fault"_s);
}

void PrefsWindowTest::emptyImportedListHoldsOnlyNewItem()
{
    // With no entries, "New…" stands at index 0, so here choosing 0 means a new entry, whereas in
    // a filled list it means the first one.
    store_->writeNamedSpecList(keys::kSpecStyleList, {});
    PrefsViewController& prefs = open();
    QCOMPARE(itemsOf(prefs.outlets().popupStyleList), QStringList{u"New…"_s});
    // The keyboard cannot pick the item already shown; a click on it is the popup's action.
    Q_EMIT prefs.outlets().popupStyleList->activated(0);
    QCOMPARE(prefs.outlets().textStyleStyle->text(), u"enter style here"_s);
    click(button(u"buttonStyleAdd"_s));
    QCOMPARE(itemsOf(prefs.outlets().popupStyleList), (QStringList{u"untitled"_s, u"New…"_s}));
}

void PrefsWindowTest::resetAsksFirst()
{
    PrefsViewController& prefs = open();
    // Makes an edit that is not yet stored, so that the end of the test can show that Cancel keeps
    // it: eight predicates, not the default seven.
    pick(prefs.outlets().popupPredList, 7);
    click(button(u"buttonPredAdd"_s));
    store_->clearWriteLog();
    (*dialogs_)->queueAlertAnswer(1); // Cancel
    // The alert is answered while the click is being handled, so its answer has to be queued
    // beforehand.
    click(prefs.outlets().buttonResetAllPrefs);
    QCOMPARE((*dialogs_)->alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = (*dialogs_)->alertsAsked().front();
    QCOMPARE(alert.buttons, (QStringList{u"Reset"_s, u"Cancel"_s}));
    QVERIFY(alert.informativeText.contains(u"predicates, filters and styles"_s));
    QVERIFY(store_->writeLog().isEmpty());
    QCOMPARE(notices_, 0);
    QCOMPARE(prefs.specPredList().size(), 8);
}

void PrefsWindowTest::resetKeepsTheIndexes()
{
    store_->writeInteger(keys::kLogLimit, 50);
    store_->writeBool(keys::kReplaceOnImportButton, false);
    // The font size is not among the settings that are reset; the last check expects it to be
    // still 18.
    store_->writeReal(keys::kFontSize, 18.0);
    PrefsViewController& prefs = open();
    const PrefsOutlets& o = prefs.outlets();
    pick(o.popupStyleList, 5);
    type(o.textStyleName, u"mine"_s);
    click(button(u"buttonStyleAdd"_s));
    // Typed but never stored. The reset has to replace it in the field as well, or closing the
    // window would write it.
    type(o.theLogLimitText, u"12345"_s);
    (*dialogs_)->queueAlertAnswer(0); // Reset
    click(o.buttonResetAllPrefs);

    QCOMPARE(notices_, 1);
    QCOMPARE(prefs.specStyleList(), defaultStyleList(17));
    // Six default styles end at index 5, so a selection beyond that comes down to "starters+".
    QCOMPARE(o.popupStyleList->currentIndex(), 5);
    QCOMPARE(o.popupStyleList->currentText(), u"starters+"_s);
    QCOMPARE(o.textStyleName->text(), u"starters+"_s);
    QVERIFY(o.checkboxReplaceOnImport->isChecked());
    QCOMPARE(o.theLogLimitText->text(), u"999"_s);
    QCOMPARE(store_->readInteger(keys::kLogLimit), 999);
    QCOMPARE(store_->readBool(keys::kReplaceOnImportButton), true);
    QCOMPARE(store_->readNamedSpecList(keys::kSpecStyleList), std::optional(defaultStyleList(17)));
    QCOMPARE(store_->readReal(keys::kFontSize), 18.0);
}

void PrefsWindowTest::closeWritesTheLimit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("stored");
    QTest::newRow("50") << u"50"_s << qint64(50);
    // Text that is not a number is stored as the default limit, and a grouping comma, as in the
    // next row, is accepted.
    QTest::newRow("abc") << u"abc"_s << qint64(999);
    QTest::newRow("grouped") << u"2,500"_s << qint64(2500);
}

void PrefsWindowTest::closeWritesTheLimit()
{
    QFETCH(QString, typed);
    QFETCH(qint64, stored);
    PrefsViewController& prefs = open();
    type(prefs.outlets().theLogLimitText, typed);
    // close() delivers the Close event before it returns, so the store can be checked right away.
    prefs.window()->close();
    QCOMPARE(store_->readInteger(keys::kLogLimit), stored);
    QCOMPARE(notices_, 1);
}

void PrefsWindowTest::closeWithoutAChangeStillWritesAndPosts()
{
    PrefsViewController& prefs = open();
    // A guarded pointer, because the window deletes itself on closing and a plain one would be
    // left dangling.
    QPointer<QWidget> window = prefs.window();
    QVERIFY(store_->writeLog().isEmpty());
    // The Close button, as a user would press it.
    QPushButton* close = nullptr;
    // Searched by caption, because the Close button is given no object name.
    for (QPushButton* each : window->findChildren<QPushButton*>()) {
        if (each->text() == u"Close")
            close = each;
    }
    click(close);
    // The deletion waits for the event loop, so the test has to keep it running until the pointer
    // is null.
    QTRY_VERIFY(window.isNull());
    QCOMPARE(notices_, 1);
    // The three lists are written first, in this order; later writes are not compared here.
    QCOMPARE(store_->writeLog().mid(0, 3),
             (QStringList{keys::kSpecPredList, keys::kSpecFiltList, keys::kSpecStyleList}));
    QCOMPARE(store_->readBool(keys::kReplaceOnImportButton), true);
}

void PrefsWindowTest::logSourceIsWrittenAtClose()
{
    store_->writeInteger(keys::kLogSource, static_cast<qint64>(LogSourceChoice::Store));
    platform::setLogCommandPathForTesting(u"/opt/lumora/log"_s, true);
    PrefsViewController& prefs = open();
    platform::setLogCommandPathForTesting(QString());
    QVERIFY(prefs.outlets().popupLogSource->isEnabled());
    const PrefsOutlets& o = prefs.outlets();
    QCOMPARE(o.popupLogSource->currentIndex(), static_cast<int>(LogSourceChoice::Store));
    pick(o.popupLogSource, static_cast<int>(LogSourceChoice::Journal));
    // Picking alone writes nothing: the store keeps the old choice until the window closes.
    QCOMPARE(readLogSourceChoice(*store_), LogSourceChoice::Store);
    prefs.window()->close();
    QCOMPARE(readLogSourceChoice(*store_), LogSourceChoice::Journal);
}

void PrefsWindowTest::editsAreWrittenOnlyAtClose()
{
    PrefsViewController& prefs = open();
    const PrefsOutlets& o = prefs.outlets();
    // Index 6 is the last of seven predicates, so six should be stored after the close, and still
    // all seven before it.
    pick(o.popupPredList, 6);
    click(button(u"buttonPredRemove"_s));
    o.checkboxReplaceOnImport->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!o.checkboxReplaceOnImport->isChecked());
    QCOMPARE(store_->readNamedSpecList(keys::kSpecPredList), std::optional(defaultPredicateList()));
    QCOMPARE(notices_, 0);
    prefs.window()->close();
    QCOMPARE(store_->readNamedSpecList(keys::kSpecPredList)->size(), 6);
    QCOMPARE(store_->readBool(keys::kReplaceOnImportButton), false);
    QCOMPARE(notices_, 1);
}

void PrefsWindowTest::escapeCloses()
{
    PrefsViewController& prefs = open();
    QPointer<QWidget> window = prefs.window();
    type(prefs.outlets().theLogLimitText, u"300"_s);
    // The key goes to the limit field, which has the focus after typing, so this also shows that
    // the shortcut works from inside a field and that 300 is written.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(window.isNull());
    QCOMPARE(store_->readInteger(keys::kLogLimit), 300);
    QCOMPARE(notices_, 1);
}

void PrefsWindowTest::registersItsIdentifier()
{
    Storyboard storyboard;
    QVERIFY(!storyboard.canInstantiate(kPrefsWindowController));
    registerPrefsWindow(storyboard);
    const std::unique_ptr<WindowController> made = storyboard.instantiateController(kPrefsWindowController);
    // The cast gives null for any other controller type, so this checks what was made and not just
    // that something was.
    QVERIFY(dynamic_cast<PrefsViewController*>(made.get()));
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the test class, with its Q_OBJECT macro, is declared in a source file.
QTEST_MAIN(PrefsWindowTest)
#include "test_prefs_window.moc"
