/*
 * Checks that a settings store gives back what was written, gives neutral values for absent keys
 * and copes with stored data of the wrong shape. initTestCase first moves Qt's standard folders to
 * a test location, which the tests on native files depend on. File tests take a fresh application
 * name and mostly go through readBackFromCopy, which writes with one store and reads a copy of its
 * file with another. The memory store is held to the same rules for absent keys and badly shaped
 * lists. The last test puts a FIFO where a settings file belongs and expects opening to return.
 */
#include "platform/memory_settings_store.h"
#include "platform/settings_store.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

using namespace lumora;
using namespace lumora::platform;
using namespace Qt::StringLiterals;

// Allows these types as test columns, and must stand at global scope. The optional needs its own
// line because absent and empty lists are different results.
Q_DECLARE_METATYPE(NamedSpecList)
Q_DECLARE_METATYPE(std::optional<NamedSpecList>)

namespace {

const QString kOrganization = u"LumoraProjectTest"_s;
const QString kApplication = u"LumoraSettingsStoreTest"_s;

// Writes through `write` into a fresh native store, then reads it through `read` from a
// copy of its file, so that nothing comes from QSettings' in-process cache.
template<typename Read>
void readBackFromCopy(const QTemporaryDir& dir, const QString& application,
                      const std::function<void(NativeSettingsStore&)>& write, Read read)
{
    // Declared outside the block so that the path outlives the writing store, which is destroyed
    // before the copy is opened.
    QString copy;
    {
        NativeSettingsStore store(kOrganization, application);
        write(store);
        // Forces the values out to the file. Copying before this could give a file without them.
        store.sync();
        // Keeps the suffix of the original at the end, as in LumoraSettingsStoreTest3.copy.conf
        // for a .conf file.
        copy = dir.filePath(application + u".copy"_s + QFileInfo(store.fileName()).suffix().prepend(u'.'));
        // QFile::copy does not overwrite, so a file left under this name would make it fail.
        QFile::remove(copy);
        // On failure this returns from the helper only, not from the test that called it. The same
        // holds for checks inside `read`, so callers have nothing after the call that relies on
        // it.
        QVERIFY(QFile::copy(store.fileName(), copy));
    }
    const std::unique_ptr<NativeSettingsStore> reread = NativeSettingsStore::onFile(copy);
    read(*reread);
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writesUnderTheTestLocation();
    void absentKeysReadNeutral_data();
    void absentKeysReadNeutral();
    void scalarsRoundTripThroughTheFile();
    void listsRoundTripThroughTheFile_data();
    void listsRoundTripThroughTheFile();
    void wronglyShapedListsFollowTheRule_data();
    void wronglyShapedListsFollowTheRule();
    void removeForgetsAKey();
    void applicationStoreCanBeReplaced();
    void memoryStoreRecordsWritesInOrder();
    void noRegularFileIsNeverOpened_data();
    void noRegularFileIsNeverOpened();

private:
    QTemporaryDir dir_;
    int applicationCounter_ = 0;
    // Counts up before use, so the names in one run end in 1, 2, 3 and so on, and no test or table
    // row reads keys that another one stored.
    QString freshApplicationName() { return kApplication + QString::number(++applicationCounter_); }
};

void TestSettingsStore::initTestCase()
{
    // Before the first QSettings, which fixes its folders for the process.
    QStandardPaths::setTestModeEnabled(true);
    // When a check in initTestCase fails, Qt Test runs none of the tests, so the others may take
    // the folder as given.
    QVERIFY(dir_.isValid());
}

void TestSettingsStore::writesUnderTheTestLocation()
{
    const QString testLocation = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Makes sure the test mode is in force before a file is written, so that the user's own
    // settings stay untouched.
    QVERIFY(testLocation.contains(u"qttest"_s));
    NativeSettingsStore store(kOrganization, freshApplicationName());
    store.writeInteger(u"probe"_s, 1);
    store.sync();
    // The slash keeps a folder whose name merely begins like the test location from passing.
    QVERIFY2(store.fileName().startsWith(testLocation + u'/'), qPrintable(store.fileName()));
    QVERIFY(QFile::exists(store.fileName()));
    QFile::remove(store.fileName());
}

void TestSettingsStore::absentKeysReadNeutral_data()
{
    QTest::addColumn<bool>("native");
    QTest::newRow("native store") << true;
    QTest::newRow("memory store") << false;
}

void TestSettingsStore::absentKeysReadNeutral()
{
    QFETCH(bool, native);
    std::unique_ptr<SettingsStore> store;
    if (native)
        store = std::make_unique<NativeSettingsStore>(kOrganization, freshApplicationName());
    else
        store = std::make_unique<MemorySettingsStore>();
    QVERIFY(!store->contains(u"missing"_s));
    QCOMPARE(store->readInteger(u"missing"_s), 0);
    QCOMPARE(store->readBool(u"missing"_s), false);
    QCOMPARE(store->readReal(u"missing"_s), 0.0);
    // An absent list reads as no value, while a stored empty list reads as an empty one. Callers
    // can tell the two apart.
    QVERIFY(!store->readNamedSpecList(u"missing"_s).has_value());
}

void TestSettingsStore::scalarsRoundTripThroughTheFile()
{
    readBackFromCopy(
        dir_, freshApplicationName(),
        [](NativeSettingsStore& store) {
            store.writeInteger(u"negative"_s, -20);
            // 2^40 does not fit in 32 bits, so a store that went through int would lose it.
            store.writeInteger(u"large"_s, 1LL << 40);
            store.writeBool(u"yes"_s, true);
            store.writeBool(u"no"_s, false);
            // At this size a 32-bit float moves in steps of 64, and text with six significant
            // digits would read 639513000, so the value shows up both kinds of loss.
            store.writeReal(u"fraction"_s, 639512526.1234567);
            store.writeReal(u"tiny"_s, 0.5);
        },
        [](const NativeSettingsStore& store) {
            QCOMPARE(store.readInteger(u"negative"_s), -20);
            QCOMPARE(store.readInteger(u"large"_s), 1LL << 40);
            QCOMPARE(store.readBool(u"yes"_s), true);
            // False is also what an absent key gives, so only contains() proves that the value was
            // stored.
            QVERIFY(store.contains(u"no"_s));
            QCOMPARE(store.readBool(u"no"_s), false);
            QCOMPARE(store.readReal(u"fraction"_s), 639512526.1234567);
            QCOMPARE(store.readReal(u"tiny"_s), 0.5);
        });
}

void TestSettingsStore::listsRoundTripThroughTheFile_data()
{
    QTest::addColumn<NamedSpecList>("list");
    QTest::newRow("empty") << NamedSpecList{};
    QTest::newRow("one entry, empty value") << NamedSpecList{{u"none"_s, QString()}};
    // The repeated entry is intended: the list keeps duplicates and their order, unlike a map from
    // name to value.
    QTest::newRow("several") << NamedSpecList{
        {u"none"_s, u"0h 4 10"_s}, {u"basic"_s, u"0h 5r 10"_s}, {u"basic"_s, u"0h 5r 10"_s}};
    QTest::newRow("quotes, commas, brackets") << NamedSpecList{
        {u"TimeMachine, full"_s, uR"(subsystem == "a" || eventMessage CONTAINS[c] "b, c")"_s},
        {u"="_s, u"==="_s}};
    // QSettings marks special values in its text format with a leading @. Texts that start that
    // way must come back as plain text, and so must a lone backslash.
    QTest::newRow("texts that look like stored markers")
        << NamedSpecList{{u"@Invalid()"_s, u"@Variant(x)"_s}, {u"@"_s, u"\\"_s}};
    QTest::newRow("unicode and line breaks")
        << NamedSpecList{{u"Grüße 🙂"_s, u"line one\nline two\ttab"_s}, {u""_s, u""_s}};
}

void TestSettingsStore::listsRoundTripThroughTheFile()
{
    QFETCH(NamedSpecList, list);
    readBackFromCopy(
        dir_, freshApplicationName(),
        [&](NativeSettingsStore& store) { store.writeNamedSpecList(u"specPredList"_s, list); },
        [&](const NativeSettingsStore& store) {
            const std::optional<NamedSpecList> read = store.readNamedSpecList(u"specPredList"_s);
            QVERIFY(read.has_value());
            QCOMPARE(*read, list);
        });
}

// Two levels of tolerance. A stored value that is no list gives no result, while a list gives a
// result that leaves out the entries of the wrong shape, even if none remain.
void TestSettingsStore::wronglyShapedListsFollowTheRule_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<std::optional<NamedSpecList>>("expected");
    QTest::newRow("a text is no list") << QVariant(u"specs"_s) << std::optional<NamedSpecList>();
    QTest::newRow("a number is no list") << QVariant(5) << std::optional<NamedSpecList>();
    QTest::newRow("a dictionary is no list")
        << QVariant(QVariantMap{{u"none"_s, u""_s}}) << std::optional<NamedSpecList>();
    QTest::newRow("a list of texts has no entries")
        << QVariant(QStringList{u"none"_s, u"x"_s, u"y"_s}) << std::optional<NamedSpecList>(NamedSpecList{});
    // An entry counts only as a list of exactly two strings, held as a QStringList or a
    // QVariantList. Of these seven, the first and the fifth qualify. The sixth has two parts, but
    // the number 5 is not turned into text.
    const QVariantList mixed{
        QVariant(QStringList{u"kept"_s, u"value"_s}),
        QVariant(QStringList{u"one string"_s}),
        QVariant(QStringList{u"a"_s, u"b"_s, u"c"_s}),
        QVariant(u"bare text"_s),
        QVariant(QVariantList{u"also kept"_s, u"v"_s}),
        QVariant(QVariantList{u"number"_s, 5}),
        QVariant(),
    };
    QTest::newRow("bad entries are skipped")
        << QVariant(mixed)
        << std::optional<NamedSpecList>(NamedSpecList{{u"kept"_s, u"value"_s}, {u"also kept"_s, u"v"_s}});
}

void TestSettingsStore::wronglyShapedListsFollowTheRule()
{
    QFETCH(QVariant, stored);
    QFETCH(std::optional<NamedSpecList>, expected);

    MemorySettingsStore memory;
    memory.setRawValue(u"specFiltList"_s, stored);
    QCOMPARE(memory.readNamedSpecList(u"specFiltList"_s), expected);

    const QString application = freshApplicationName();
    {
        // Writes with plain QSettings, because the store's own writer takes only well-formed
        // lists. The block ends before the store opens the same file, and the QSettings destructor
        // writes out what is pending.
        QSettings raw(QSettings::NativeFormat, QSettings::UserScope, kOrganization, application);
        raw.setValue(u"specFiltList"_s, stored);
    }
    readBackFromCopy(
        dir_, application, [](NativeSettingsStore&) {},
        [&](const NativeSettingsStore& store) {
            QCOMPARE(store.readNamedSpecList(u"specFiltList"_s), expected);
        });
}

void TestSettingsStore::removeForgetsAKey()
{
    NativeSettingsStore store(kOrganization, freshApplicationName());
    store.writeNamedSpecList(u"specStyleList"_s, {{u"a"_s, u"b"_s}});
    // Without this check, the test would pass even if the write had done nothing.
    QVERIFY(store.contains(u"specStyleList"_s));
    store.remove(u"specStyleList"_s);
    QVERIFY(!store.contains(u"specStyleList"_s));
    QVERIFY(!store.readNamedSpecList(u"specStyleList"_s).has_value());
}

void TestSettingsStore::applicationStoreCanBeReplaced()
{
    auto memory = std::make_unique<MemorySettingsStore>();
    // Taken before the move, since `memory` is empty afterwards. The pointer serves to check
    // identity and is not used once the store is replaced again.
    SettingsStore* const installed = memory.get();
    setSettingsStore(std::move(memory));
    QCOMPARE(&settingsStore(), installed);
    settingsStore().writeInteger(u"logLimit"_s, 50);
    QCOMPARE(installed->readInteger(u"logLimit"_s), 50);

    // Null brings back the native store. It also keeps the memory store from staying installed for
    // later tests.
    setSettingsStore(nullptr);
    auto* native = dynamic_cast<NativeSettingsStore*>(&settingsStore());
    QVERIFY(native);
    QVERIFY(native->fileName().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
}

// The log gets one key per write, repeats included, so a appears twice. The value of a is the
// later 2.5, which shows that a key may change from integer to real.
void TestSettingsStore::memoryStoreRecordsWritesInOrder()
{
    MemorySettingsStore store;
    store.writeBool(u"b"_s, true);
    store.writeInteger(u"a"_s, 1);
    store.writeNamedSpecList(u"c"_s, {});
    store.writeReal(u"a"_s, 2.5);
    QCOMPARE(store.writeLog(), (QStringList{u"b"_s, u"a"_s, u"c"_s, u"a"_s}));
    QCOMPARE(store.readReal(u"a"_s), 2.5);
    QCOMPARE(store.readNamedSpecList(u"c"_s), std::optional<NamedSpecList>(NamedSpecList{}));
    store.clearWriteLog();
    QVERIFY(store.writeLog().isEmpty());
}

// QSettings reads the organization's file as a fallback to the application's, so a FIFO in either
// place can block the opening.
void TestSettingsStore::noRegularFileIsNeverOpened_data()
{
    QTest::addColumn<bool>("organizationFile");
    QTest::newRow("a FIFO as the application's file") << false;
    QTest::newRow("a FIFO as the organization's file") << true;
}

// Opening a FIFO for reading waits until someone opens it for writing. The store is therefore
// opened in a second thread with a time limit, and must then work without its file.
void TestSettingsStore::noRegularFileIsNeverOpened()
{
    QFETCH(bool, organizationFile);
    const QString organization = kOrganization + u"Fifo"_s + QString::number(++applicationCounter_);
    const QString application = freshApplicationName();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QVERIFY(QDir().mkpath(folder + u'/' + organization));
    const QString fifo = organizationFile ? folder + u'/' + organization + u".conf"_s
                                          : folder + u'/' + organization + u'/' + application + u".conf"_s;
    // mkfifo fails if the path exists, so anything left under this name has to go first.
    QFile::remove(fifo);
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Runs on any way out of the test, including a failed check. Being declared before `opening`
    // and `store`, it is destroyed after them, so the FIFO is removed once nothing uses it. rmdir
    // removes the folder only if it is empty.
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(fifo);
        QDir(folder).rmdir(organization);
    });

    // Must come before the opening. It also makes the warning a requirement, as Qt Test fails a
    // test whose announced message does not arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no regular file"_s));
    auto opening =
        std::async(std::launch::async, [&] { return openSettingsStore(organization, application); });
    if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Ends the blocked open, so that the failure is reported instead of hanging.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails at once when no reader waits, instead of blocking in
        // turn. With a waiting reader, opening and closing this end lets the reader go on.
        if (writer >= 0)
            ::close(writer);
        opening.wait();
        QFAIL("opening the store blocked on the FIFO");
    }
    const std::unique_ptr<SettingsStore> store = opening.get();
    QVERIFY(store);
    QVERIFY(!store->contains(u"logLimit"_s));
    // The store takes and returns values even after a sync, although it has no regular file behind
    // it.
    store->writeInteger(u"logLimit"_s, 50);
    store->sync();
    QCOMPARE(store->readInteger(u"logLimit"_s), 50);
    // The FIFO must still be there and still not be a regular file, so the sync has not put a new
    // file in its place.
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
