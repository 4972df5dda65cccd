/*
 * Checks how the custom lists of the three kinds, predicate, filter and style, are loaded from a
 * settings store, written back, and how a selection survives a change of list. Qt Test calls the
 * slot whose name ends in _data first, then runs the slot of the same name once per row of that
 * table. The loading test fills a fresh MemorySettingsStore for every row and compares the list,
 * the names and the index that come back. An index of -1 means that nothing is selected.
 */
#include "settings/default_lists.h"
#include "settings/list_loading.h"
#include "settings/settings_keys.h"

#include "platform/memory_settings_store.h"
#include "platform/notification_center.h"
#include <vocabulary/notifications.h>

#include <QTest>

using namespace lumora;
using namespace lumora::platform;
using namespace Qt::StringLiterals;

// The tables below hold lists as cells, and Qt Test fetches a cell by its meta-type.
Q_DECLARE_METATYPE(NamedSpecList)

class TestListLoading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choosesTheSelection_data();
    void choosesTheSelection();
    void loadsAList_data();
    void loadsAList();
    void namesTheKeysOfEachKind();
    void writesTheListsWithoutNotice();
    void keepsTheUsersChoiceOnReload_data();
    void keepsTheUsersChoiceOnReload();
};

// A valid index runs from 0 to count - 1. With entries present, an index past the end gives 0 for
// every kind, while a negative one gives 0 for a predicate but -1 for a filter or a style. With no
// entries the answer is -1 for every kind.
void TestListLoading::choosesTheSelection_data()
{
    QTest::addColumn<CustomListKind>("kind");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<int>("selected");
    // Seven entries have the indexes 0 to 6, so 6 is the last that stays; 7, tested below, is the
    // first that falls back to 0.
    QTest::newRow("predicate in range") << CustomListKind::Predicate << qint64(6) << qsizetype(7) << 6;
    QTest::newRow("predicate -1 selects the first")
        << CustomListKind::Predicate << qint64(-1) << qsizetype(7) << 0;
    QTest::newRow("predicate past the end") << CustomListKind::Predicate << qint64(7) << qsizetype(7) << 0;
    QTest::newRow("filter in range") << CustomListKind::Filter << qint64(9) << qsizetype(10) << 9;
    QTest::newRow("filter -1 selects nothing") << CustomListKind::Filter << qint64(-1) << qsizetype(10) << -1;
    QTest::newRow("filter past the end") << CustomListKind::Filter << qint64(10) << qsizetype(10) << 0;
    QTest::newRow("style 99 of 6") << CustomListKind::Style << qint64(99) << qsizetype(6) << 0;
    // Negative values other than -1 also come out as exactly -1, so callers have one value to test
    // for.
    QTest::newRow("style -5 selects nothing") << CustomListKind::Style << qint64(-5) << qsizetype(6) << -1;
    // 2 to the power of 40 does not fit a 32-bit int; it must be handled as any other index past
    // the end.
    QTest::newRow("style far beyond int") << CustomListKind::Style << (qint64(1) << 40) << qsizetype(6) << 0;
    // The usual fallback of 0 would point at an entry that does not exist here.
    QTest::newRow("empty predicate list") << CustomListKind::Predicate << qint64(0) << qsizetype(0) << -1;
    QTest::newRow("empty filter list") << CustomListKind::Filter << qint64(0) << qsizetype(0) << -1;
    QTest::newRow("empty style list, -1") << CustomListKind::Style << qint64(-1) << qsizetype(0) << -1;
}

void TestListLoading::choosesTheSelection()
{
    QFETCH(CustomListKind, kind);
    QFETCH(qint64, stored);
    QFETCH(qsizetype, count);
    QFETCH(int, selected);
    QCOMPARE(selectionForStoredIndex(kind, stored, count), selected);
}

// An invalid QVariant in a cell means that the key is not written at all, which differs from
// storing an empty list or the index -1.
void TestListLoading::loadsAList_data()
{
    QTest::addColumn<CustomListKind>("kind");
    QTest::addColumn<QVariant>("storedList");
    QTest::addColumn<QVariant>("storedIndex");
    QTest::addColumn<NamedSpecList>("expectedList");
    QTest::addColumn<int>("expectedSelection");
    const NamedSpecList mine{{u"none"_s, QString()}, {u"mine"_s, u"x"_s}, {u"yours"_s, u"y"_s}};
    const QVariant stored = variantFromNamedSpecList(mine);
    QTest::newRow("stored list and index")
        << CustomListKind::Filter << stored << QVariant(qint64(2)) << mine << 2;
    // An absent index gives the first entry, whereas a stored -1 would leave a style unselected.
    QTest::newRow("no index stored selects the first")
        << CustomListKind::Style << stored << QVariant() << mine << 0;
    QTest::newRow("no list stored keeps the window's")
        << CustomListKind::Predicate << QVariant() << QVariant(qint64(0)) << initialCustomList() << 0;
    // A string cannot be read as a list, so the list passed in as fallback stays, and the stored
    // index 3 comes out as 0.
    QTest::newRow("damaged list keeps the window's")
        << CustomListKind::Style << QVariant(u"garbage"_s) << QVariant(qint64(3)) << initialCustomList() << 0;
    // An empty list that is really stored counts as the user's list: it replaces the fallback, and
    // the stored index 0 becomes -1 because there is nothing to select.
    QTest::newRow("imported empty list") << CustomListKind::Filter << variantFromNamedSpecList({})
                                         << QVariant(qint64(0)) << NamedSpecList{} << -1;
}

// Values go in through setRawValue, so that a row can also store something that is no list, which
// the typed writer could not produce.
void TestListLoading::loadsAList()
{
    QFETCH(CustomListKind, kind);
    QFETCH(QVariant, storedList);
    QFETCH(QVariant, storedIndex);
    QFETCH(NamedSpecList, expectedList);
    QFETCH(int, expectedSelection);
    MemorySettingsStore store;
    // When no predicate list is stored, the filter list is put there instead. A loader that mixed
    // up the keys would then return the filters and fail the comparison with the fallback.
    if (storedList.isValid())
        store.setRawValue(listKey(kind), storedList);
    else if (kind == CustomListKind::Predicate)
        store.writeNamedSpecList(keys::kSpecFiltList, defaultFilterList()); // another kind's list
    if (storedIndex.isValid())
        store.setRawValue(selectionKey(kind), storedIndex);
    const LoadedCustomList loaded = loadCustomList(store, kind, initialCustomList());
    QCOMPARE(loaded.list, expectedList);
    // The names must match the list entry for entry, since the selected index applies to both.
    QCOMPARE(loaded.names, namesOf(expectedList));
    QCOMPARE(loaded.selectedIndex, expectedSelection);
}

// The keys are spelled out as literals because settings already stored are found by these exact
// strings; changing a constant would orphan them.
void TestListLoading::namesTheKeysOfEachKind()
{
    QCOMPARE(listKey(CustomListKind::Predicate), u"specPredList"_s);
    QCOMPARE(listKey(CustomListKind::Filter), u"specFiltList"_s);
    QCOMPARE(listKey(CustomListKind::Style), u"specStyleList"_s);
    QCOMPARE(selectionKey(CustomListKind::Predicate), u"popupPredicate"_s);
    QCOMPARE(selectionKey(CustomListKind::Filter), u"popupFilter"_s);
    QCOMPARE(selectionKey(CustomListKind::Style), u"popupStyle"_s);
    // Order matters as much as the names: a selection is stored as an index, so a reordered list
    // would make it point at another style.
    QCOMPARE(namesOf(defaultStyleList(17)),
             (QStringList{u"none"_s, u"basic"_s, u"basic+"_s, u"regular"_s, u"starters"_s, u"starters+"_s}));
}

void TestListLoading::writesTheListsWithoutNotice()
{
    MemorySettingsStore store;
    QObject observer;
    int notifications = 0;
    // Counts every kCustomsChanged that arrives while the lists are written; the count has to stay
    // 0.
    NotificationCenter::instance().addObserver(kCustomsChanged, &observer, [&] { ++notifications; });
    const NamedSpecList predicates{{u"p"_s, u"1"_s}};
    const NamedSpecList filters{};
    const NamedSpecList styles{{u"s"_s, u"0 1"_s}, {u"t"_s, u"2"_s}};
    writeCustomLists(store, predicates, filters, styles);
    // The log holds the keys in the order of writing, so this fixes both the order and the absence
    // of any other write.
    QCOMPARE(store.writeLog(), (QStringList{u"specPredList"_s, u"specFiltList"_s, u"specStyleList"_s}));
    QCOMPARE(*store.readNamedSpecList(keys::kSpecPredList), predicates);
    // The empty list must read back as a list that is present and empty, because the dereference
    // needs a value.
    QCOMPARE(*store.readNamedSpecList(keys::kSpecFiltList), filters);
    QCOMPARE(*store.readNamedSpecList(keys::kSpecStyleList), styles);
    QCOMPARE(notifications, 0);
}

// The rules apply in this order: a shown index of -1 stays -1; a text still found at its old index
// keeps it; otherwise the first entry of that name is taken; if there is none, the stored
// selection is used.
void TestListLoading::keepsTheUsersChoiceOnReload_data()
{
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("selected");
    // The name "error" stands at 1 and 3, which separates keeping the place from searching for the
    // first match.
    const QStringList names{u"none"_s, u"error"_s, u"kernel"_s, u"error"_s};
    QTest::newRow("same place") << 2 << u"kernel"_s << names << 0 << 2;
    QTest::newRow("moved") << 1 << u"kernel"_s << names << 0 << 2;
    QTest::newRow("a second of the name keeps its place") << 3 << u"error"_s << names << 0 << 3;
    // Index 5 lies beyond the four names, so it has to be checked against the list before the name
    // there is compared; the search then finds "error" at 1.
    QTest::newRow("moved, first of the name") << 5 << u"error"_s << names << 0 << 1;
    QTest::newRow("gone: the stored selection") << 2 << u"apple"_s << names << 3 << 3;
    QTest::newRow("gone, stored none") << 2 << u"apple"_s << names << -1 << -1;
    QTest::newRow("typed text stays") << -1 << u"my own"_s << names << 2 << -1;
    // The index decides, not the text: "kernel" is in the list at 2, yet -1 marks it as typed.
    QTest::newRow("typed text equal to a name stays typed") << -1 << u"kernel"_s << names << 2 << -1;
    QTest::newRow("case counts") << 2 << u"Kernel"_s << names << 0 << 0;
    QTest::newRow("into an empty list") << 1 << u"error"_s << QStringList{} << -1 << -1;
}

void TestListLoading::keepsTheUsersChoiceOnReload()
{
    QFETCH(int, shownIndex);
    QFETCH(QString, shownText);
    QFETCH(QStringList, names);
    QFETCH(int, stored);
    QFETCH(int, selected);
    QCOMPARE(selectionAfterListChange(shownIndex, shownText, names, stored), selected);
}

// No window is needed, so the main function sets up a core application only. The moc file must be
// included here because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestListLoading)
#include "test_list_loading.moc"
