/*
 * Drives the export and import of the named lists and the preferences window as a user would, with
 * queued answers in place of the file panels. A panel's answer has to be queued before the action
 * that asks for it. Outcomes are then read from up to three places that must agree: the
 * controller's lists, the items of its combo boxes, and the settings store, whose write log also
 * shows writes that change no value. A new fixture with one open, active window is made before a
 * test runs and dropped after it, while the temporary folder lasts for the whole run.
 */
#include "shell_fixture.h"

#include <app/list_combo_box.h>
#include <platform/notification_center.h>
#include <prefs_window/prefs_window.h>
#include <settings/default_lists.h>
#include <settings/list_loading.h>
#include <settings/list_transfer.h>
#include <settings/settings_keys.h>
#include <window/menu_action.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumora;
using namespace lumora::testing;

namespace {

// Gives the texts in display order, so a comparison with namesOf also catches a wrong order or a
// doubled item.
QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Every key's stored value, to tell that nothing at all was written.
QMap<QString, QVariant> snapshot(const platform::MemorySettingsStore& store)
{
    // Sorted by key, so two snapshots compare equal whatever order keys() gives, and a key added
    // or removed makes them differ.
    QMap<QString, QVariant> values;
    for (const QString& key : store.keys())
        values.insert(key, store.rawValue(key));
    return values;
}

// A failed check in here marks the test as failed but returns from this helper alone, so the
// caller carries on. Truncating matters because the malformed import rows reuse one path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Puts the XML property list header and root element around a fragment, so a test row spells out
// just the part it is about.
QByteArray plist(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

} // namespace

// The lists' export and import from a main window, and the preferences window opened from
// the menu, whose close reloads every main window.
class PrefsShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init and cleanup around a test function once per data row, so rows do not
    // share a fixture.
    void init();
    void cleanup();

    void itemsAreOn();
    void exportThenImportGivesTheSameLists();
    void mergeKeepsPresentNames();
    void replaceWithAnEmptyStyleListReinstallsDefaultsLater();
    void malformedImportChangesNothing_data();
    void malformedImportChangesNothing();
    void emptyDictionaryImportsNothingSilently();
    void cancelledPanelsDoNothing();
    void failedExportSaysSo();
    void preferencesOpenWithTheirKey();
    void closingPreferencesReloadsMainWindows();
    void preferencesClosedAfterAnImportWin();

private:
    std::unique_ptr<ShellFixture> shell_;
    ViewController* window_ = nullptr;
    // Made once with the test object, so files stay behind from one test to the next; the tests
    // therefore use different file names.
    QTemporaryDir dir_;
};

void PrefsShellTest::init()
{
    shell_ = std::make_unique<ShellFixture>();
    window_ = &shell_->openWindow();
    // Menu actions go to the active window first, so the dispatches below depend on this.
    QVERIFY(ShellFixture::activate(*window_));
}

void PrefsShellTest::cleanup()
{
    // Dropped before the fixture, so it is not left pointing at a window that went with it.
    window_ = nullptr;
    shell_.reset();
}

void PrefsShellTest::itemsAreOn()
{
    for (const MenuAction action : {actions::exportPrefs, actions::importPrefs, actions::openPrefs}) {
        QAction* item = shell_->menus().action(action);
        QVERIFY(item);
        QVERIFY(item->isEnabled());
    }
    // Lookup by title and lookup by action must lead to the same QAction.
    QCOMPARE(shell_->menus().item(u"File"_s, u"Export Lists…"_s),
             shell_->menus().action(actions::exportPrefs));
}

void PrefsShellTest::exportThenImportGivesTheSameLists()
{
    const QString path = dir_.filePath(u"lists.plist"_s);
    shell_->dialogs().queueSavePanelAnswer(path);
    QVERIFY(shell_->menus().dispatch(actions::exportPrefs));
    const platform::SavePanelSpec& panel = shell_->dialogs().savePanelsAsked().back();
    QCOMPARE(panel.allowedFileTypes, QStringList{u"plist"_s});
    QVERIFY(panel.canCreateDirectories);
    QVERIFY(QFile::exists(path));

    // A choice in a box, so that the import's reload is seen to select the first item.
    window_->outlets().comboStyle->selectItem(3);
    // Cleared after the selection, so what the log holds at the end comes from the import alone.
    shell_->store().clearWriteLog();
    shell_->dialogs().queueOpenPanelAnswer(path);
    QVERIFY(shell_->menus().dispatch(actions::importPrefs));
    QVERIFY(shell_->dialogs().alertsAsked().empty());
    // The export was made from a newly opened window, so the lists that come back are the
    // defaults.
    QCOMPARE(window_->specPredList, defaultPredicateList());
    QCOMPARE(window_->specFiltList, defaultFilterList());
    QCOMPARE(window_->specStyleList, defaultStyleList(window_->osVersion));
    for (ListComboBox* box :
         {window_->outlets().comboPredicate, window_->outlets().comboFilter, window_->outlets().comboStyle}) {
        QCOMPARE(box->indexOfSelectedItem(), 0);
        QCOMPARE(box->text(), u"none"_s);
    }
    // One write per list, in this order, and no other setting touched, even though the values are
    // the same as before.
    QCOMPARE(shell_->store().writeLog(),
             (QStringList{keys::kSpecPredList, keys::kSpecFiltList, keys::kSpecStyleList}));
}

void PrefsShellTest::mergeKeepsPresentNames()
{
    // Written after the window has opened, and still picked up by the import: theReplaceOnImport
    // is false below. Without this write the import replaces the lists, as the empty style list
    // test shows.
    shell_->store().writeBool(keys::kReplaceOnImportButton, false);
    // One case per list. "new" comes twice and the first spec, "1", wins; "error" is already among
    // the default filters, so "other" is dropped; "mine" is unknown and goes after the six default
    // styles, which makes seven.
    const CustomLists file{
        {{u"new"_s, u"1"_s}, {u"new"_s, u"2"_s}}, {{u"error"_s, u"other"_s}}, {{u"mine"_s, u"0 1 2"_s}}};
    const QString path = dir_.filePath(u"merge.plist"_s);
    QVERIFY(writeExportFile(path, file));
    shell_->dialogs().queueOpenPanelAnswer(path);
    window_->importPrefs();
    QVERIFY(!window_->theReplaceOnImport);
    QCOMPARE(window_->specPredList, (defaultPredicateList() + NamedSpecList{{u"new"_s, u"1"_s}}));
    QCOMPARE(window_->specFiltList, defaultFilterList());
    QCOMPARE(window_->specStyleList.size(), 7);
    QCOMPARE(window_->specStyleList.last(), (NamedSpec{u"mine"_s, u"0 1 2"_s}));
    QCOMPARE(itemsOf(window_->outlets().comboStyle), namesOf(window_->specStyleList));
    QCOMPARE(shell_->store().readNamedSpecList(keys::kSpecStyleList),
             std::optional<NamedSpecList>(window_->specStyleList));
}

void PrefsShellTest::replaceWithAnEmptyStyleListReinstallsDefaultsLater()
{
    const QString path = dir_.filePath(u"no styles.plist"_s);
    QVERIFY(writeExportFile(path, {defaultPredicateList(), defaultFilterList(), {}}));
    // A value other than the default, so that -20 at the end shows the reinstall reaching beyond
    // the style list.
    shell_->store().writeInteger(keys::kTimePeriod, -45);
    shell_->dialogs().queueOpenPanelAnswer(path);
    window_->importPrefs();
    QVERIFY(window_->specStyleList.isEmpty());
    QCOMPARE(window_->outlets().comboStyle->count(), 0);
    // The store holds an empty list here, which is not the same as holding no value.
    QCOMPARE(shell_->store().readNamedSpecList(keys::kSpecStyleList), std::optional(NamedSpecList{}));
    // The next main window finds no style and installs every default again.
    ViewController& next = shell_->openWindow();
    QCOMPARE(next.specStyleList, defaultStyleList(next.osVersion));
    QCOMPARE(shell_->store().readInteger(keys::kTimePeriod), -20);
}

void PrefsShellTest::malformedImportChangesNothing_data()
{
    // The second column is a fragment the alert's text has to contain, not the whole message.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");
    QTest::newRow("not a property list") << QByteArray("specPredList = none") << u"Line 1"_s;
    QTest::newRow("root not a dictionary") << plist("<array/>") << u"not a dictionary of lists"_s;
    QTest::newRow("a missing list") << plist(
        "<dict><key>specPredList</key><array/><key>specStyleList</key><array/></dict>")
                                    << u"lacks the list “specFiltList”"_s;
    // Entries are counted from 1 in the message, so the array's first element is entry 1. It is
    // refused because one string is not a name and a spec.
    QTest::newRow("an entry of one string")
        << plist("<dict><key>specPredList</key><array/><key>specStyleList</key><array/>"
                 "<key>specFiltList</key><array><array><string>a</string></array></array></dict>")
        << u"entry 1 of “specFiltList”"_s;
}

void PrefsShellTest::malformedImportChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    // The refusal has to come before either way of importing touches a list, so both are tried.
    for (const bool replace : {true, false}) {
        shell_->store().writeBool(keys::kReplaceOnImportButton, replace);
        const QString path = dir_.filePath(u"bad.plist"_s);
        writeFile(path, bytes);
        // Taken after the switch is written, so that write belongs to the starting state.
        const QMap<QString, QVariant> before = snapshot(shell_->store());
        const NamedSpecList predicates = window_->specPredList;
        const NamedSpecList filters = window_->specFiltList;
        const NamedSpecList styles = window_->specStyleList;
        const QStringList styleItems = itemsOf(window_->outlets().comboStyle);
        shell_->store().clearWriteLog();
        // Drops the alert of the first pass; otherwise the second pass would count two.
        shell_->dialogs().clearRecords();

        shell_->dialogs().queueOpenPanelAnswer(path);
        window_->importPrefs();
        QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
        const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
        QCOMPARE(alert.style, platform::AlertSpec::Style::Critical);
        QCOMPARE(alert.messageText, u"An error occurred in your last action:"_s);
        QVERIFY2(alert.informativeText.contains(says), qPrintable(alert.informativeText));
        QVERIFY(alert.informativeText.contains(u"“bad.plist”"_s));
        // The log would show a rewrite of an unchanged value, which the snapshot comparison
        // cannot.
        QVERIFY(shell_->store().writeLog().isEmpty());
        QCOMPARE(snapshot(shell_->store()), before);
        QCOMPARE(window_->specPredList, predicates);
        QCOMPARE(window_->specFiltList, filters);
        QCOMPARE(window_->specStyleList, styles);
        QCOMPARE(itemsOf(window_->outlets().comboStyle), styleItems);
    }
}

void PrefsShellTest::emptyDictionaryImportsNothingSilently()
{
    const QString path = dir_.filePath(u"empty.plist"_s);
    // A dictionary with none of the lists is accepted as nothing to import, while one that lacks
    // just some of them is an error.
    writeFile(path, plist("<dict/>"));
    shell_->store().clearWriteLog();
    shell_->dialogs().queueOpenPanelAnswer(path);
    window_->importPrefs();
    QVERIFY(shell_->dialogs().alertsAsked().empty());
    QVERIFY(shell_->store().writeLog().isEmpty());
}

void PrefsShellTest::cancelledPanelsDoNothing()
{
    shell_->store().clearWriteLog();
    // No path stands for a cancelled panel.
    shell_->dialogs().queueSavePanelAnswer(std::nullopt);
    window_->exportPrefs();
    shell_->dialogs().queueOpenPanelAnswer(std::nullopt);
    window_->importPrefs();
    QVERIFY(shell_->dialogs().alertsAsked().empty());
    QVERIFY(shell_->store().writeLog().isEmpty());
    // Proves that both panels were really asked; without it, actions that did nothing would pass
    // too.
    QVERIFY(shell_->dialogs().allAnswersUsed());
}

void PrefsShellTest::failedExportSaysSo()
{
    // The folders in this path do not exist, so the file cannot be created.
    shell_->dialogs().queueSavePanelAnswer(dir_.filePath(u"no/such/folder/lists.plist"_s));
    window_->exportPrefs();
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
    QCOMPARE(alert.messageText, u"An error occurred in your last action:"_s);
    QCOMPARE(alert.informativeText, u"Couldn't save exported file."_s);
}

void PrefsShellTest::preferencesOpenWithTheirKey()
{
    // The shortcut has to work while a text field has the focus and could take the keys itself.
    window_->outlets().comboPredicate->lineEdit()->setFocus();
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QCOMPARE(shell_->delegate().myPrefsWindow.size(), std::size_t(1));
    auto* prefs = dynamic_cast<PrefsViewController*>(shell_->delegate().myPrefsWindow.front().get());
    QVERIFY(prefs);
    QCOMPARE(prefs->window()->windowTitle(), u"Lumora Preferences"_s);
    QVERIFY(prefs->window()->isVisible());
    QCOMPARE(shell_->menus().item(u"Edit"_s, u"Preferences…"_s), shell_->menus().action(actions::openPrefs));
    // Every opening makes a new window.
    QVERIFY(shell_->menus().dispatch(actions::openPrefs));
    QCOMPARE(shell_->delegate().myPrefsWindow.size(), std::size_t(2));
}

void PrefsShellTest::closingPreferencesReloadsMainWindows()
{
    ViewController& second = shell_->openWindow();
    QLineEdit* typed = second.outlets().comboFilter->lineEdit();
    typed->setFocus();
    // Typed key by key over the selected old text, so the box goes through the same path as a
    // user's edit.
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
    QTest::keyClicks(QApplication::focusWidget(), u"my own filter"_s);
    window_->outlets().comboStyle->selectItem(4);

    QVERIFY(shell_->menus().dispatch(actions::openPrefs));
    auto* prefs = dynamic_cast<PrefsViewController*>(shell_->delegate().myPrefsWindow.back().get());
    QVERIFY(prefs);
    // Remove "basic" (index 1): "starters" moves from 4 to 3.
    QComboBox* styles = prefs->outlets().popupStyleList;
    styles->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // it is sent by hand.
    Q_EMIT styles->activated(1);
    prefs->buttonStyleRemove();
    // The removal reaches the main windows through this close.
    prefs->window()->close();

    for (ViewController* each : {window_, &second}) {
        QCOMPARE(each->specStyleList.size(), 5);
        QCOMPARE(itemsOf(each->outlets().comboStyle), namesOf(prefs->specStyleList()));
    }
    // The selection follows the name, not the index: without that, index 4 would now be a
    // different style.
    QCOMPARE(window_->outlets().comboStyle->indexOfSelectedItem(), 3);
    QCOMPARE(window_->theStyleStr, u"starters"_s);
    // Typed text matches no item, so no index is selected and the reload must leave the text
    // alone.
    QCOMPARE(second.outlets().comboFilter->indexOfSelectedItem(), -1);
    QCOMPARE(second.outlets().comboFilter->text(), u"my own filter"_s);
    QCOMPARE(second.theFilterStr, u"my own filter"_s);
}

void PrefsShellTest::preferencesClosedAfterAnImportWin()
{
    // Opened before the import, so this window still holds the earlier lists.
    QVERIFY(shell_->menus().dispatch(actions::openPrefs));
    auto* prefs = dynamic_cast<PrefsViewController*>(shell_->delegate().myPrefsWindow.back().get());
    QVERIFY(prefs);
    const QString path = dir_.filePath(u"other.plist"_s);
    QVERIFY(writeExportFile(path, {{{u"p"_s, u"1"_s}}, {{u"f"_s, u"2"_s}}, {{u"s"_s, u"0"_s}}}));
    shell_->dialogs().queueOpenPanelAnswer(path);
    window_->importPrefs();
    const NamedSpecList imported{{u"s"_s, u"0"_s}};
    QCOMPARE(shell_->store().readNamedSpecList(keys::kSpecStyleList), std::optional(imported));
    // Closing writes the preferences window's own lists over the imported ones, and the main
    // window reloads those: the last writer wins.
    prefs->window()->close();
    QCOMPARE(shell_->store().readNamedSpecList(keys::kSpecStyleList),
             std::optional<NamedSpecList>(prefs->specStyleList()));
    QCOMPARE(window_->specStyleList, prefs->specStyleList());
}

QTEST_MAIN(PrefsShellTest)
#include "test_prefs.moc"
