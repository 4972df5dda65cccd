/*
 * Drives the editor behind the three custom lists (predicates, filters and styles) and the
 * functions that reset the preferences or write them on closing. An editor holds a list, a
 * selected index, a current name and two text fields, and its pop-up shows the list followed by a
 * New… item. Most editing cases are short scripts of user steps, after which the complete state is
 * compared. The other tests pass editors and a memory store through load, reset or close, then
 * check the stored values, the order of writes and the number of notices.
 */
#include "settings/default_lists.h"
#include "settings/list_editor.h"
#include "settings/settings_keys.h"

#include "platform/memory_settings_store.h"
#include "platform/notification_center.h"
#include <vocabulary/notifications.h>

#include <QTest>

using namespace lumora;
using namespace lumora::platform;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NamedSpecList)
Q_DECLARE_METATYPE(CustomListKind)

namespace {

// Runs a little script of what a user does in the window: "choose 5", "name x",
// "value y", "add", "change", "remove" ("name" and "value" alone empty the field).
void play(CustomListEditor& editor, const QStringList& steps)
{
    // An unknown verb fails the test, but QFAIL returns only from this function, so the calling
    // test still goes on to its comparisons.
    for (const QString& step : steps) {
        const QString verb = step.section(u' ', 0, 0);
        // Everything after the first space is kept, further spaces included: "value pid == 1"
        // gives the verb "value" and the rest "pid == 1".
        const QString rest = step.section(u' ', 1);
        if (verb == u"choose")
            editor.choose(rest.toInt());
        else if (verb == u"name")
            editor.nameField = rest;
        else if (verb == u"value")
            editor.valueField = rest;
        else if (verb == u"add")
            editor.add();
        else if (verb == u"change")
            editor.change();
        else if (verb == u"remove")
            editor.remove();
        else
            QFAIL(qPrintable(u"unknown step "_s + step));
    }
}

// The list is taken by value here and in the two helpers below, so the defaults shared by the data
// rows stay as they are.
NamedSpecList withEntry(NamedSpecList list, qsizetype at, const NamedSpec& entry)
{
    list.insert(at, entry);
    return list;
}

NamedSpecList withoutEntry(NamedSpecList list, qsizetype at)
{
    list.removeAt(at);
    return list;
}

NamedSpecList replaced(NamedSpecList list, qsizetype at, const NamedSpec& entry)
{
    list[at] = entry;
    return list;
}

// Counts the "Customs-Changed" posts while it lives.
class NoticeCounter {
public:
    NoticeCounter()
    {
        // The callback holds this, so the counter must stay where it was built. Its QObject member
        // sees to that, as it makes the class impossible to copy.
        NotificationCenter::instance().addObserver(kCustomsChanged, &context_, [this] { ++count; });
    }
    int count = 0;

private:
    QObject context_;
};

} // namespace

class TestListEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editsThePredicateList_data();
    void editsThePredicateList();
    void newItemTextsOfEachList_data();
    void newItemTextsOfEachList();
    void popupEndsWithNewItem();
    void loadsTheStoredListAndSelection_data();
    void loadsTheStoredListAndSelection();
    void emptyImportedListHoldsOnlyNewItem();
    void resetKeepsThePopupsIndexes_data();
    void resetKeepsThePopupsIndexes();
    void resetWritesWhatInstallationWrites();
    void parsesTheLogLimit_data();
    void parsesTheLogLimit();
    void closeWritesAndPosts_data();
    void closeWritesAndPosts();
};

void TestListEditor::editsThePredicateList_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<NamedSpecList>("list");
    QTest::addColumn<int>("selection");
    QTest::addColumn<QString>("currentName");
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<QString>("valueField");

    // The seven defaults take the indexes 0 to 6. In the scripts below, 7 is therefore the New…
    // item and 8 lies beyond the pop-up.
    const NamedSpecList defaults = defaultPredicateList();
    const QString kernel = u"processID = 0"_s;
    const QString error = uR"(eventMessage CONTAINS[c] "error")"_s;
    const QString untitledValue = u"enter predicate here"_s;

    QTest::newRow("choosing kernel fills the fields")
        << QStringList{u"choose 5"_s} << defaults << 5 << u"kernel"_s << u"kernel"_s << kernel;
    // Only the selection moves to 0. The name and both fields still show kernel, so index and
    // fields may disagree from here on.
    QTest::newRow("choosing none leaves the fields")
        << QStringList{u"choose 5"_s, u"choose 0"_s} << defaults << 0 << u"kernel"_s << u"kernel"_s << kernel;
    // The texts are real field contents and not placeholders, which is why Add can follow at once
    // in the next row.
    QTest::newRow("New… fills real texts")
        << QStringList{u"choose 7"_s} << defaults << 7 << u"untitled"_s << u"untitled"_s << untitledValue;
    // The entry lands at index 7, where New… stood, and New… moves on to 8. The selection keeps
    // its number and so now points at the new entry.
    QTest::newRow("New… then Add appends and selects it")
        << QStringList{u"choose 7"_s, u"add"_s} << withEntry(defaults, 7, {u"untitled"_s, untitledValue}) << 7
        << u"untitled"_s << u"untitled"_s << untitledValue;
    // The new entry goes to index 7 while the selection stays at 3, and the fields are filled
    // again from entry 3. They show error afterwards, not the text just typed.
    QTest::newRow("Add from an entry keeps that entry selected")
        << QStringList{u"choose 3"_s, u"name mine"_s, u"value pid == 1"_s, u"add"_s}
        << withEntry(defaults, 7, {u"mine"_s, u"pid == 1"_s}) << 3 << u"error"_s << u"error"_s << error;
    // Names need not be unique: a second error is appended with the value other, and entry 3 keeps
    // its own value.
    QTest::newRow("a duplicate name is appended")
        << QStringList{u"choose 3"_s, u"value other"_s, u"add"_s}
        << withEntry(defaults, 7, {u"error"_s, u"other"_s}) << 3 << u"error"_s << u"error"_s << error;
    // The list and the selection stay, but the current name still takes over the text of the name
    // field, here mine instead of error.
    QTest::newRow("Add without a value does nothing")
        << QStringList{u"choose 3"_s, u"name mine"_s, u"value"_s, u"add"_s} << defaults << 3 << u"mine"_s
        << u"mine"_s << QString();
    QTest::newRow("Add without a name does nothing") << QStringList{u"choose 3"_s, u"name"_s, u"add"_s}
                                                     << defaults << 3 << QString() << QString() << error;
    QTest::newRow("Change replaces the selected entry")
        << QStringList{u"choose 4"_s, u"name eq"_s, u"value a == b"_s, u"change"_s}
        << replaced(defaults, 4, {u"eq"_s, u"a == b"_s}) << 4 << u"eq"_s << u"eq"_s << u"a == b"_s;
    // The entry at index 0 cannot be changed. The typed x still becomes the current name, as with
    // a refused Add.
    QTest::newRow("Change on the first entry does nothing")
        << QStringList{u"choose 5"_s, u"choose 0"_s, u"name x"_s, u"change"_s} << defaults << 0 << u"x"_s
        << u"x"_s << kernel;
    QTest::newRow("Change on New… does nothing") << QStringList{u"choose 7"_s, u"change"_s} << defaults << 7
                                                 << u"untitled"_s << u"untitled"_s << untitledValue;
    // The fields still show TimeMachineFull from the earlier choice, but the index counts: it is
    // 0, so nothing is removed.
    QTest::newRow("Remove at the first index does nothing")
        << QStringList{u"choose 2"_s, u"choose 0"_s, u"remove"_s} << defaults << 0 << u"TimeMachineFull"_s
        << u"TimeMachineFull"_s << defaults.at(2).value;
    // Six entries remain after index 6 is gone, so the selection drops to 5 and the fields take
    // over kernel.
    QTest::newRow("Remove at the last index selects the new last")
        << QStringList{u"choose 6"_s, u"remove"_s} << withoutEntry(defaults, 6) << 5 << u"kernel"_s
        << u"kernel"_s << kernel;
    // The index alone picks the entry, although the name field says kernel. Once entry 2 is gone,
    // error moves up from 3 to 2, and the unchanged selection shows it.
    QTest::newRow("Remove takes the selected entry whatever the fields hold")
        << QStringList{u"choose 2"_s, u"name kernel"_s, u"value x"_s, u"remove"_s}
        << withoutEntry(defaults, 2) << 2 << u"error"_s << u"error"_s << error;
    // Remove needs a value in the field even though it does not use the text to find the entry.
    QTest::newRow("Remove with an empty value field does nothing")
        << QStringList{u"choose 2"_s, u"value"_s, u"remove"_s} << defaults << 2 << u"TimeMachineFull"_s
        << u"TimeMachineFull"_s << QString();
    QTest::newRow("Remove on New… does nothing") << QStringList{u"choose 7"_s, u"remove"_s} << defaults << 7
                                                 << u"untitled"_s << u"untitled"_s << untitledValue;
    // Valid choices run from 0 to 7, New… included. Both 8 and -1 leave the earlier choice of 5
    // with its fields untouched.
    QTest::newRow("an item beyond the pop-up is ignored")
        << QStringList{u"choose 5"_s, u"choose 8"_s, u"choose -1"_s} << defaults << 5 << u"kernel"_s
        << u"kernel"_s << kernel;
}

void TestListEditor::editsThePredicateList()
{
    QFETCH(QStringList, steps);
    QFETCH(NamedSpecList, list);
    QFETCH(int, selection);
    QFETCH(QString, currentName);
    QFETCH(QString, nameField);
    QFETCH(QString, valueField);

    CustomListEditor editor(CustomListKind::Predicate);
    editor.list = defaultPredicateList();
    play(editor, steps);
    QCOMPARE(editor.list, list);
    QCOMPARE(editor.selection, selection);
    QCOMPARE(editor.currentName, currentName);
    QCOMPARE(editor.nameField, nameField);
    QCOMPARE(editor.valueField, valueField);
    // After every script the pop-up must have one item more than the list, which is New….
    QCOMPARE(editor.popupItems().size(), editor.list.size() + 1);
}

void TestListEditor::newItemTextsOfEachList_data()
{
    QTest::addColumn<CustomListKind>("kind");
    QTest::addColumn<NamedSpecList>("list");
    QTest::addColumn<QString>("valueText");
    QTest::newRow("predicates") << CustomListKind::Predicate << defaultPredicateList()
                                << u"enter predicate here"_s;
    QTest::newRow("filters") << CustomListKind::Filter << defaultFilterList() << u"enter filter here"_s;
    QTest::newRow("styles") << CustomListKind::Style << defaultStyleList(17) << u"enter style here"_s;
}

void TestListEditor::newItemTextsOfEachList()
{
    QFETCH(CustomListKind, kind);
    QFETCH(NamedSpecList, list);
    QFETCH(QString, valueText);
    CustomListEditor editor(kind);
    editor.list = list;
    // The size of the list is the index of New…: 7 for the predicates, 10 for the filters and 6
    // for the styles.
    editor.choose(static_cast<int>(list.size()));
    editor.add();
    QCOMPARE(editor.list.size(), list.size() + 1);
    QCOMPARE(editor.list.last(), (NamedSpec{u"untitled"_s, valueText}));
    // The old size is also the index of the appended entry, so the selection has not moved.
    QCOMPARE(editor.selection, list.size());
}

void TestListEditor::popupEndsWithNewItem()
{
    CustomListEditor editor(CustomListKind::Filter);
    // An editor that has loaded nothing already holds the one entry none, so its pop-up has two
    // items.
    QCOMPARE(editor.popupItems(), (QStringList{u"none"_s, u"New…"_s}));
    // Three letters and the single character U+2026 make four; three separate dots would make six.
    QCOMPARE(editor.popupItems().last().size(), 4);
    QCOMPARE(editor.popupItems().last().back(), QChar(0x2026));
    QCOMPARE(editor.currentName, u"none"_s);
}

void TestListEditor::loadsTheStoredListAndSelection_data()
{
    QTest::addColumn<CustomListKind>("kind");
    QTest::addColumn<QVariant>("storedList");
    QTest::addColumn<QVariant>("storedIndex");
    QTest::addColumn<NamedSpecList>("list");
    QTest::addColumn<int>("selection");
    QTest::addColumn<QString>("currentName");

    const NamedSpecList mine{{u"none"_s, QString()}, {u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}};
    const QVariant stored = variantFromNamedSpecList(mine);
    QTest::newRow("stored index") << CustomListKind::Style << stored << QVariant(qint64(2)) << mine << 2
                                  << u"b"_s;
    // The list has the indexes 0 to 2. Index 3 is the place of New…, which is not restored as a
    // selection.
    QTest::newRow("index at the length gives the first")
        << CustomListKind::Filter << stored << QVariant(qint64(3)) << mine << 0 << u"none"_s;
    // Unlike the main window's filter box, the pop-ups have no "no selection".
    QTest::newRow("negative index gives the first")
        << CustomListKind::Filter << stored << QVariant(qint64(-1)) << mine << 0 << u"none"_s;
    // The window's copy has a single entry, so the stored index 4 does not fit it and the
    // selection falls back to 0.
    QTest::newRow("no stored list keeps the window's copy")
        << CustomListKind::Predicate << QVariant() << QVariant(qint64(4)) << initialCustomList() << 0
        << u"none"_s;
}

void TestListEditor::loadsTheStoredListAndSelection()
{
    QFETCH(CustomListKind, kind);
    QFETCH(QVariant, storedList);
    QFETCH(QVariant, storedIndex);
    QFETCH(NamedSpecList, list);
    QFETCH(int, selection);
    QFETCH(QString, currentName);

    MemorySettingsStore store;
    if (storedList.isValid())
        store.setRawValue(listKey(kind), storedList);
    store.setRawValue(selectionKey(kind), storedIndex);
    CustomListEditor editor(kind);
    // Set before loading to show that load changes the list, the selection and the current name
    // but leaves the text fields alone.
    editor.nameField = u"from the layout"_s;
    editor.load(store);
    QCOMPARE(editor.list, list);
    QCOMPARE(editor.selection, selection);
    QCOMPARE(editor.currentName, currentName);
    QCOMPARE(editor.nameField, u"from the layout"_s);
}

void TestListEditor::emptyImportedListHoldsOnlyNewItem()
{
    MemorySettingsStore store;
    // A stored empty list is taken over as it is, unlike a missing one, which leaves the editor
    // its initial entry.
    store.writeNamedSpecList(keys::kSpecStyleList, {});
    CustomListEditor editor(CustomListKind::Style);
    editor.load(store);
    QCOMPARE(editor.popupItems(), QStringList{u"New…"_s});
    // The selection points at no entry here, so Change and Remove must both return without
    // touching the list.
    editor.change();
    editor.remove();
    QVERIFY(editor.list.isEmpty());
    // In an empty list index 0 is New…, so choosing it fills the fields instead of leaving them as
    // none would.
    editor.choose(0);
    QCOMPARE(editor.valueField, u"enter style here"_s);
    editor.add();
    QCOMPARE(editor.list, (NamedSpecList{{u"untitled"_s, u"enter style here"_s}}));
    QCOMPARE(editor.selection, 0);
    QCOMPARE(editor.popupItems(), (QStringList{u"untitled"_s, u"New…"_s}));
}

void TestListEditor::resetKeepsThePopupsIndexes_data()
{
    QTest::addColumn<int>("styleCount");
    QTest::addColumn<int>("styleSelection");
    QTest::addColumn<int>("expectedSelection");
    QTest::addColumn<QString>("expectedName");
    QTest::newRow("index 5 of the defaults") << 6 << 5 << 5 << u"starters+"_s;
    // The defaults have only the indexes 0 to 5, so 8 is brought down to the last one; an index
    // that fits, like 2 in the next row, is kept.
    QTest::newRow("index 8 of a longer list") << 10 << 8 << 5 << u"starters+"_s;
    QTest::newRow("index 2") << 10 << 2 << 2 << u"basic+"_s;
}

void TestListEditor::resetKeepsThePopupsIndexes()
{
    QFETCH(int, styleCount);
    QFETCH(int, styleSelection);
    QFETCH(int, expectedSelection);
    QFETCH(QString, expectedName);

    MemorySettingsStore store;
    CustomListEditor predicates(CustomListKind::Predicate);
    CustomListEditor filters(CustomListKind::Filter);
    CustomListEditor styles(CustomListKind::Style);
    styles.list = defaultStyleList(17);
    // Extends the six defaults to the wanted length. With ten entries, the indexes 6 to 9 are
    // extras that the reset drops.
    while (styles.list.size() < styleCount)
        styles.list.append({u"extra"_s, u"0"_s});
    styles.choose(styleSelection);
    predicates.choose(1); // "New…" of the one-entry initial list

    resetAllPreferences(store, 17, predicates, filters, styles);
    QCOMPARE(styles.list, defaultStyleList(17));
    QCOMPARE(styles.selection, expectedSelection);
    QCOMPARE(styles.currentName, expectedName);
    QCOMPARE(styles.nameField, expectedName);
    QCOMPARE(styles.valueField, defaultStyleList(17).at(expectedSelection).value);
    // Index 1 was New… before the reset. In the seven predicates now loaded the same number
    // belongs to a real entry, TimeMachineBasic.
    QCOMPARE(predicates.selection, 1);
    QCOMPARE(predicates.currentName, u"TimeMachineBasic"_s);
    QCOMPARE(filters.list, defaultFilterList());
    QCOMPARE(filters.selection, 0);
}

void TestListEditor::resetWritesWhatInstallationWrites()
{
    MemorySettingsStore installed;
    installDefaults(installed, 12);

    MemorySettingsStore reset;
    // Two of these values, the font size and the update switch, must survive the reset; the log
    // limit and the import switch must go back to their defaults.
    reset.writeReal(keys::kFontSize, 20.0);
    reset.writeBool(keys::kNoUpdateCheck, true);
    reset.writeInteger(keys::kLogLimit, 50);
    reset.writeBool(keys::kReplaceOnImportButton, false);
    reset.clearWriteLog();
    CustomListEditor predicates(CustomListKind::Predicate);
    CustomListEditor filters(CustomListKind::Filter);
    CustomListEditor styles(CustomListKind::Style);
    // Created only after installDefaults has run above, because that call posts the same notice
    // and would be counted too.
    NoticeCounter notices;
    const InstalledDefaults result = resetAllPreferences(reset, 12, predicates, filters, styles);

    QCOMPARE(notices.count, 1);
    QCOMPARE(reset.writeLog(), installed.writeLog());
    // Goes through the keys of the fresh installation, since the reset store also holds the two
    // settings that the reset leaves alone.
    for (const QString& key : installed.keys())
        QCOMPARE(reset.rawValue(key), installed.rawValue(key));
    QCOMPARE(reset.readReal(keys::kFontSize), 20.0);
    QCOMPARE(reset.readBool(keys::kNoUpdateCheck), true);
    QCOMPARE(reset.readInteger(keys::kLogLimit), 999);
    QVERIFY(result.replaceOnImport);
    QCOMPARE(styles.list, defaultStyleList(12));
}

void TestListEditor::parsesTheLogLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value"); // -1: no number
    QTest::newRow("50") << u"50"_s << qint64(50);
    QTest::newRow("abc") << u"abc"_s << qint64(-1);
    QTest::newRow("empty") << QString() << qint64(-1);
    QTest::newRow("white space around") << u"  2000 "_s << qint64(2000);
    // Commas are accepted only as proper thousands separators: one to three digits first, then
    // groups of exactly three. This is why 1,00 and 1000,000 and a trailing comma are refused
    // below.
    QTest::newRow("grouped") << u"1,000,000"_s << qint64(1000000);
    QTest::newRow("badly grouped") << u"1,00"_s << qint64(-1);
    QTest::newRow("first group too long") << u"1000,000"_s << qint64(-1);
    QTest::newRow("trailing comma") << u"1,"_s << qint64(-1);
    QTest::newRow("zero") << u"0"_s << qint64(0);
    QTest::newRow("negative") << u"-5"_s << qint64(-1);
    QTest::newRow("fraction") << u"12.5"_s << qint64(-1);
    QTest::newRow("number and text") << u"50 entries"_s << qint64(-1);
    // The largest signed 32-bit number is still accepted, and one more is refused even though the
    // result type is qint64.
    QTest::newRow("largest") << u"2147483647"_s << qint64(2147483647);
    QTest::newRow("beyond the range") << u"2147483648"_s << qint64(-1);
    // Too many digits for qint64 as well, so the parser has to refuse the text and must not let
    // the number wrap around.
    QTest::newRow("far beyond 64 bits") << u"99999999999999999999999"_s << qint64(-1);
    // These two characters write 50 in Arabic-Indic digits, but the parser does not take them as
    // digits.
    QTest::newRow("Arabic-Indic digits") << u"\u0665\u0660"_s << qint64(-1);
}

void TestListEditor::parsesTheLogLimit()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    const std::optional<qint64> parsed = parseLogLimitText(text);
    // A negative text is refused, so -1 can stand for "no number" without clashing with a parsed
    // value.
    QCOMPARE(parsed.value_or(-1), value);
}

void TestListEditor::closeWritesAndPosts_data()
{
    QTest::addColumn<QString>("limitText");
    QTest::addColumn<qint64>("storedLimit");
    QTest::newRow("50 is stored as it is") << u"50"_s << qint64(50);
    // A text that is no number is passed over when closing, so the installed 999 remains.
    QTest::newRow("abc leaves the stored limit") << u"abc"_s << qint64(999);
    QTest::newRow("unchanged text") << u"999"_s << qint64(999);
}

void TestListEditor::closeWritesAndPosts()
{
    QFETCH(QString, limitText);
    QFETCH(qint64, storedLimit);

    MemorySettingsStore store;
    installDefaults(store, 17);
    store.clearWriteLog();
    CustomListEditor predicates(CustomListKind::Predicate);
    CustomListEditor filters(CustomListKind::Filter);
    CustomListEditor styles(CustomListKind::Style);
    // Closing writes the lists the editors hold, so they must be loaded first. Otherwise the
    // one-entry initial lists would replace the stored ones.
    for (CustomListEditor* editor : {&predicates, &filters, &styles})
        editor->load(store);
    QCOMPARE(logLimitFieldText(store), u"999"_s);

    NoticeCounter notices;
    // The import switch is passed as false while the store holds true from the installation, so
    // the check below can tell that it was written.
    writePreferencesOnClose(store, predicates.list, filters.list, styles.list, false, limitText);
    QCOMPARE(notices.count, 1);
    QCOMPARE(store.readInteger(keys::kLogLimit), storedLimit);
    // Only the first four writes are compared, so the check holds for each row whatever happens to
    // the log limit after them.
    QCOMPARE(store.readBool(keys::kReplaceOnImportButton), false);
    // Nothing was changed, and still the lists are written again.
    QCOMPARE(store.writeLog().mid(0, 4), (QStringList{keys::kSpecPredList, keys::kSpecFiltList,
                                                      keys::kSpecStyleList, keys::kReplaceOnImportButton}));
    // Both sides are optionals, so a missing list fails the comparison instead of being
    // dereferenced.
    QCOMPARE(store.readNamedSpecList(keys::kSpecPredList), std::optional(defaultPredicateList()));
    QCOMPARE(store.readNamedSpecList(keys::kSpecStyleList), std::optional(defaultStyleList(17)));
}

QTEST_GUILESS_MAIN(TestListEditor)
#include "test_list_editor.moc"
