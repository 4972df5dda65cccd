/*
 * Checks when the default settings are installed, what is written, in which order, and when the
 * change notice is posted. Most of the tests work on a memory store whose write log shows the keys
 * in the order they were written. The last one sends the defaults through a real settings file and
 * reads them back as a window would. The style list decides whether an installation is needed, so
 * several tests prepare that key alone.
 */
#include "settings/default_lists.h"
#include "settings/defaults_installation.h"
#include "settings/settings_keys.h"
#include "settings/window_settings.h"

#include "platform/memory_settings_store.h"
#include "platform/notification_center.h"
#include <vocabulary/notifications.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using namespace lumora::platform;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NamedSpecList)

namespace {

// Gives the expected write order: 15 keys, or 17 with the two signpost keys, which stand in the
// middle and not at the end. The names are spelled out instead of taken from the key constants, so
// a changed constant makes the tests fail. That includes the small b in replaceOnImportbutton.
QStringList installationOrder(bool withSignposts)
{
    QStringList order{u"timePeriod"_s, u"popupTimeUnits"_s, u"popupPredicate"_s, u"popupFilter"_s,
                      u"popupStyle"_s, u"limitEntries"_s,   u"showLogEntries"_s};
    if (withSignposts)
        order << u"showSignposts"_s;
    order << u"fetchInfo"_s;
    if (withSignposts)
        order << u"fetchSignposts"_s;
    order << u"dontShowGraphView"_s << u"fetchDebug"_s << u"replaceOnImportbutton"_s << u"specPredList"_s
          << u"specFiltList"_s << u"specStyleList"_s << u"logLimit"_s;
    return order;
}

} // namespace

class TestDefaultsInstallation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void installsEverythingOnAnEmptyStore_data();
    void installsEverythingOnAnEmptyStore();
    void detectsTheFirstRun_data();
    void detectsTheFirstRun();
    void anEmptiedStyleListReinstallsEverything();
    void leavesSizesAndUpdateKeysAlone();
    void notifiesAfterEverythingIsWritten();
    void installedDefaultsReadBackFromTheSettingsFile();
};

void TestDefaultsInstallation::initTestCase()
{
    // Qt Test runs this before the first test function. Test mode moves the standard locations to
    // separate directories, which has to happen before the file test creates its store.
    QStandardPaths::setTestModeEnabled(true);
}

void TestDefaultsInstallation::installsEverythingOnAnEmptyStore_data()
{
    QTest::addColumn<int>("osVersion");
    QTest::addColumn<bool>("withSignposts");
    QTest::addColumn<QString>("starters");
    QTest::newRow("10.12") << 12 << false << u"0hr 1 2 3 4b 5 6 7 8 9 10g 11 12 13 14 15"_s;
    QTest::newRow("10.13") << 13 << true << u"0hr 1 2 3 4b 5 6 7 8 9 10g 11 12 13 14 15 16"_s;
    QTest::newRow("later") << 17 << true << u"0hr 1 2 3 4b 5 6 7 8 9 10g 11 12 13 14 15 16"_s;
}

void TestDefaultsInstallation::installsEverythingOnAnEmptyStore()
{
    QFETCH(int, osVersion);
    QFETCH(bool, withSignposts);
    QFETCH(QString, starters);
    MemorySettingsStore store;
    QVERIFY(needsDefaults(store));
    const InstalledDefaults installed = installDefaults(store, osVersion);

    // Comparing the complete log catches a missing key, an additional one and a changed order
    // alike.
    QCOMPARE(store.writeLog(), installationOrder(withSignposts));
    QCOMPARE(store.readNamedSpecList(keys::kSpecPredList)->size(), 7);
    QCOMPARE(store.readNamedSpecList(keys::kSpecFiltList)->size(), 10);
    const NamedSpecList styles = *store.readNamedSpecList(keys::kSpecStyleList);
    QCOMPARE(styles.size(), 6);
    // Index 4 is the starters entry, the one style that depends on the system version.
    QCOMPARE(styles.at(4).value, starters);
    QCOMPARE(store.readInteger(keys::kLogLimit), 999);
    QCOMPARE(store.readInteger(keys::kTimePeriod), -20);
    for (const QString& key :
         {keys::kPopupTimeUnits, keys::kPopupPredicate, keys::kPopupFilter, keys::kPopupStyle}) {
        // Presence is checked apart from the value, so the test asks for a stored zero whatever
        // readInteger gives for a missing key.
        QVERIFY(store.contains(key));
        QCOMPARE(store.readInteger(key), 0);
    }
    // The raw values are compared here, so nothing that readBool does while reading can hide what
    // was stored.
    QCOMPARE(store.rawValue(keys::kLimitEntries), QVariant(true));
    QCOMPARE(store.rawValue(keys::kShowLogEntries), QVariant(true));
    QCOMPARE(store.rawValue(keys::kFetchInfo), QVariant(true));
    QCOMPARE(store.rawValue(keys::kFetchDebug), QVariant(false));
    QCOMPARE(store.rawValue(keys::kDontShowGraphView), QVariant(false));
    QCOMPARE(store.rawValue(keys::kReplaceOnImportButton), QVariant(true));
    // On version 12 both signpost keys must be absent, which is not the same as being stored as
    // false.
    QCOMPARE(store.contains(keys::kShowSignposts), withSignposts);
    QCOMPARE(store.contains(keys::kFetchSignposts), withSignposts);
    if (withSignposts) {
        QCOMPARE(store.rawValue(keys::kShowSignposts), QVariant(false));
        QCOMPARE(store.rawValue(keys::kFetchSignposts), QVariant(true));
    }
    QVERIFY(!needsDefaults(store));

    // The returned lists must equal the stored ones, since a caller may fill its editors from the
    // result without reading the store again.
    QCOMPARE(installed.predicates, defaultPredicateList());
    QCOMPARE(installed.filters, defaultFilterList());
    QCOMPARE(installed.styles, styles);
    QVERIFY(installed.replaceOnImport);
    QCOMPARE(installed.logLimit, 999);
}

void TestDefaultsInstallation::detectsTheFirstRun_data()
{
    QTest::addColumn<QVariant>("storedStyles");
    QTest::addColumn<bool>("needed");
    // An invalid QVariant stands for a key that was never set; the test function then skips the
    // write.
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("empty list") << QVariant(QVariantList{}) << true;
    QTest::newRow("one style") << QVariant(QVariantList{QStringList{u"mine"_s, u"0 1"_s}}) << false;
    // A damaged value is read as far as it is sound; it never resets every other setting.
    QTest::newRow("damaged: a text") << QVariant(u"0h 4 10"_s) << false;
    QTest::newRow("damaged: a number") << QVariant(7) << false;
    QTest::newRow("damaged: a dictionary") << QVariant(QVariantMap{{u"none"_s, u""_s}}) << false;
    QTest::newRow("damaged: a list of texts") << QVariant(QStringList{u"none"_s, u"0h"_s}) << false;
    // Neither element is a name with a value, yet the list itself has two elements, so it does not
    // count as empty and no installation is asked for.
    QTest::newRow("damaged: no entry of two strings")
        << QVariant(QVariantList{QStringList{u"only a name"_s}, QVariant(3)}) << false;
}

void TestDefaultsInstallation::detectsTheFirstRun()
{
    QFETCH(QVariant, storedStyles);
    QFETCH(bool, needed);
    MemorySettingsStore store;
    if (storedStyles.isValid())
        store.setRawValue(keys::kSpecStyleList, storedStyles);
    QCOMPARE(needsDefaults(store), needed);
}

void TestDefaultsInstallation::anEmptiedStyleListReinstallsEverything()
{
    MemorySettingsStore store;
    installDefaults(store, 17);
    store.writeInteger(keys::kTimePeriod, 5);
    store.writeInteger(keys::kPopupPredicate, 3);
    store.writeInteger(keys::kPopupFilter, 2);
    store.writeInteger(keys::kPopupStyle, 4);
    store.writeBool(keys::kFetchDebug, true);
    store.writeNamedSpecList(keys::kSpecPredList, {{u"none"_s, QString()}, {u"mine"_s, u"x"_s}});
    // This write alone makes an installation necessary again. The reinstallation then overwrites
    // the user's other settings too: the period goes from 5 back to -20, and the predicate named
    // mine disappears.
    store.writeNamedSpecList(keys::kSpecStyleList, {});
    QVERIFY(needsDefaults(store));

    installDefaults(store, 17);
    QCOMPARE(store.readInteger(keys::kTimePeriod), -20);
    QCOMPARE(store.readInteger(keys::kPopupPredicate), 0);
    QCOMPARE(store.readInteger(keys::kPopupFilter), 0);
    QCOMPARE(store.readInteger(keys::kPopupStyle), 0);
    QCOMPARE(store.readBool(keys::kFetchDebug), false);
    QCOMPARE(*store.readNamedSpecList(keys::kSpecPredList), defaultPredicateList());
    QCOMPARE(store.readNamedSpecList(keys::kSpecStyleList)->size(), 6);
}

void TestDefaultsInstallation::leavesSizesAndUpdateKeysAlone()
{
    MemorySettingsStore store;
    store.writeReal(keys::kFontSize, 2.0);
    store.writeReal(keys::kArchFontSize, 30.0);
    store.writeReal(keys::kFontSizeLogCheck, 9.0);
    store.writeBool(keys::kNoUpdateCheck, true);
    store.writeReal(keys::kDateLastUpdateCheck, 639500000.5);
    store.writeReal(keys::kUpdateCheckInt, 0.5);
    // Clears the record of the preparations above, which wrote these very keys and would otherwise
    // make the check of the log fail.
    store.clearWriteLog();
    writeDefaults(store, 17);
    for (const QString& key : {keys::kFontSize, keys::kArchFontSize, keys::kFontSizeLogCheck,
                               keys::kNoUpdateCheck, keys::kDateLastUpdateCheck, keys::kUpdateCheckInt})
        QVERIFY2(!store.writeLog().contains(key), qPrintable(key));
    QCOMPARE(store.readReal(keys::kFontSize), 2.0);
    QCOMPARE(store.readReal(keys::kUpdateCheckInt), 0.5);
}

void TestDefaultsInstallation::notifiesAfterEverythingIsWritten()
{
    MemorySettingsStore store;
    QObject observer;
    QStringList writtenWhenNotified;
    int notifications = 0;
    // The log is copied inside the callback, so it shows what had been written at the moment of
    // the notice. A notice posted too early would leave the last keys, such as logLimit, out of
    // the copy.
    NotificationCenter::instance().addObserver(kCustomsChanged, &observer, [&] {
        ++notifications;
        writtenWhenNotified = store.writeLog();
    });
    // Writing the defaults posts nothing by itself; the single notice belongs to installDefaults.
    writeDefaults(store, 17);
    QCOMPARE(notifications, 0);
    store.clearWriteLog();
    installDefaults(store, 17);
    QCOMPARE(notifications, 1);
    QCOMPARE(writtenWhenNotified, installationOrder(true));
}

void TestDefaultsInstallation::installedDefaultsReadBackFromTheSettingsFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString copy;
    {
        NativeSettingsStore store(u"LumoraProjectTest"_s, u"LumoraDefaultsTest"_s);
        // Stops the test before anything is written if the file does not lie under the location
        // that test mode has redirected.
        QVERIFY(store.fileName().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
        QVERIFY(needsDefaults(store));
        installDefaults(store, 17);
        // The file must hold all the settings before it is copied, so the store is synchronised
        // first.
        store.sync();
        // The copy keeps the suffix of the original. The original is removed afterwards, because
        // the next run again expects a store that needs its defaults.
        copy = dir.filePath(u"copy."_s + QFileInfo(store.fileName()).suffix());
        QVERIFY(QFile::copy(store.fileName(), copy));
        QFile::remove(store.fileName());
    }
    const std::unique_ptr<NativeSettingsStore> reread = NativeSettingsStore::onFile(copy);
    QVERIFY(!needsDefaults(*reread));
    QCOMPARE(*reread->readNamedSpecList(keys::kSpecPredList), defaultPredicateList());
    QCOMPARE(*reread->readNamedSpecList(keys::kSpecFiltList), defaultFilterList());
    QCOMPARE(*reread->readNamedSpecList(keys::kSpecStyleList), defaultStyleList(17));
    const MainWindowState state = readMainWindowState(*reread, 17);
    QCOMPARE(state.timePeriod, -20);
    QCOMPARE(state.timeUnitIndex, 0);
    QCOMPARE(state.shown.logCap, 999);
    // No font size is among the installed keys, so 12.0 comes from the reading rule for an absent
    // value.
    QCOMPARE(state.fontSize, 12.0);
    QVERIFY(state.shown.limitEntries);
    QVERIFY(state.shown.showLogEntries);
    QVERIFY(!state.shown.showSignposts);
    QVERIFY(state.fetched.fetchInfo);
    QVERIFY(state.fetched.fetchSignposts);
    QVERIFY(!state.fetched.fetchDebug);
    // A window that has read nothing starts as the installed defaults read back.
    QVERIFY(state == MainWindowState{});
    QVERIFY(reread->readBool(keys::kReplaceOnImportButton));
    // The switch is false, so its presence is checked as well: a false read back might not prove
    // that the key survived the trip through the file.
    QVERIFY(reread->contains(keys::kDontShowGraphView));
    QVERIFY(!reread->readBool(keys::kDontShowGraphView));
}

QTEST_GUILESS_MAIN(TestDefaultsInstallation)
#include "test_defaults_installation.moc"
