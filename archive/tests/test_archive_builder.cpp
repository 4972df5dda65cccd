/*
 * Lays out small log stores in a temporary folder, runs the archive builder on them and checks the
 * bundle, the text written and the result of run(). makeStore() makes the source, build() runs one
 * job in place, and tree() and readInfo() turn the bundle into values that can be compared. The
 * tests that stop a build hand the builder a flag, which StoppingOutput raises from inside the
 * builder's own output, so the stop falls at a chosen step. The background tests go through
 * startArchiveBuild() instead and depend on the main thread's event loop to deliver the callbacks.
 */
#include "archive/archive_build_job.h"
#include "archive/archive_builder.h"

#include "archive_test_support.h"

#include "platform/property_list.h"
#include "platform/system_info.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <utility>

using namespace Qt::StringLiterals;
using lumora::ArchiveBuilder;
using lumora::TextOutput;
using lumora::platform::PropertyListDict;
using lumora::platform::PropertyListValue;

namespace {

// Version is the key that must not reach Info.plist, while TTL and Comment must. The nested
// dictionary with an integer and the plain string let infoPlistKeysAndTypes() see that types and
// nesting survive the copy.
const QByteArray kVersionPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>Version</key>\n\t<integer>2</integer>\n"
    "\t<key>TTL</key>\n\t<dict>\n\t\t<key>Default</key>\n\t\t<integer>14</integer>\n\t</dict>\n"
    "\t<key>Comment</key>\n\t<string>kept</string>\n"
    "</dict>\n</plist>\n";

// Written only to files outside a store, so finding these bytes in a regular file of a bundle
// proves that a link was followed.
const QByteArray kSecret = "the contents of a file outside the store";

// A store as the log daemon keeps one: uuidtext beside diagnostics with its five folders,
// the live file, two statistics files, version.plist, and a folder of another tool.
bool makeStore(const QString& root, bool withVersion = true)
{
    // mkpath() makes the parents too, so uuidtext and diagnostics need no entries of their own.
    // OtherTool is there to be left out: layoutOfABuild() expects no trace of it.
    const QStringList folders{u"uuidtext/0A"_s,          u"uuidtext/F4"_s,
                              u"diagnostics/Persist"_s,  u"diagnostics/Special"_s,
                              u"diagnostics/Signpost"_s, u"diagnostics/HighVolume"_s,
                              u"diagnostics/timesync"_s, u"diagnostics/OtherTool"_s};
    for (const QString& folder : folders)
        if (!QDir().mkpath(root + u'/' + folder))
            return false;
    // The contents differ between the log files so that a copy can be told from its neighbours;
    // contentTimesAndPermissionsKept() looks for "persist one". Only the names and bytes matter
    // here, as none of these is a real log file.
    QList<std::pair<QString, QByteArray>> files{
        {u"uuidtext/0A/6D4EED7F0D58425C05EA091A0CA3BE"_s, "LMRUUIDT\n/usr/libexec/a\n"},
        {u"uuidtext/F4/655B62B50900C5CF6CC942563B1DAC"_s, "LMRUUIDT\n/usr/libexec/b\n"},
        {u"diagnostics/Persist/0000000000000001.tracev3"_s, "persist one"},
        {u"diagnostics/Persist/0000000000000002.tracev3"_s, "persist two"},
        {u"diagnostics/Special/0000000000000001.tracev3"_s, "special"},
        {u"diagnostics/Signpost/0000000000000001.tracev3"_s, "signpost"},
        {u"diagnostics/HighVolume/0000000000000001.tracev3"_s, "high volume"},
        {u"diagnostics/timesync/0000000000000001.timesync"_s, "LMRTSYNC\n"},
        {u"diagnostics/OtherTool/state"_s, "not copied"},
        {u"diagnostics/logdata.LiveData.tracev3"_s, "live"},
        {u"diagnostics/logdata.statistics.0.txt"_s, "--- !logd statistics record\n"},
        {u"diagnostics/logdata.statistics.1.txt"_s, "--- !logd statistics record\n"},
    };
    // Left out for noVersionPlist(), which needs a store that is complete except for this file.
    if (withVersion)
        files.append({u"diagnostics/version.plist"_s, kVersionPlist});
    for (const auto& [path, content] : files)
        if (!lumora::test::writeFile(root + u'/' + path, content))
            return false;
    return true;
}

// Every item under `folder`, relative, sorted; links marked "-> target".
QStringList tree(const QString& folder)
{
    QStringList items;
    // System is needed for dangling links, which Qt otherwise leaves out, and Hidden for dot
    // files. Without FollowSymlinks the iterator lists a linked folder but does not go into it, so
    // a link that leads back up cannot make the walk endless.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString item = QDir(folder).relativeFilePath(path);
        // The link test comes first because isDir() looks through a link: a link to a folder would
        // otherwise be listed as a folder, with a slash.
        if (info.isSymLink())
            item += u" -> "_s + info.symLinkTarget();
        else if (info.isDir())
            item += u'/';
        items.append(item);
    }
    // The iterator gives no fixed order, so two lists can be compared only after sorting.
    items.sort();
    return items;
}

// What a build wrote and what run() returned. The two are checked apart, because ran can be true
// although steps failed: missingSourceReportsEveryStep() gets true together with a text full of
// errors.
struct Build {
    QString output;
    bool ran = false;
};

// Runs the whole build on the calling thread without a stop flag, so the output is complete when
// this returns. Failures are in the output even when progress is false.
Build build(const QString& source, const QString& destination, bool progress)
{
    TextOutput output;
    ArchiveBuilder builder(source, destination, progress, output);
    const bool ran = builder.run();
    return {output.text(), ran};
}

// A missing, unreadable or non-dictionary Info.plist gives an empty dictionary, so the caller's
// comparison of keys or values fails instead of the read itself.
PropertyListDict readInfo(const QString& bundle)
{
    const std::optional<PropertyListValue> info =
        lumora::platform::readPropertyListFile(bundle + u"/Info.plist"_s);
    return info && info->isDict() ? info->toDict() : PropertyListDict();
}

} // namespace

// Qt Test runs the slots in the order of their declaration, with init() before and cleanup() after
// each one, and once for each row where a slot has a _data partner.
class ArchiveBuilderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(dir_.isValid()); }
    // Runs after a failed test as well, so the version that olderSystemValues() sets cannot leak
    // into the tests that come after it.
    void cleanup() { lumora::platform::setOsVersionForTesting(0); }
    void layoutOfABuild();
    void infoPlistKeysAndTypes();
    void twoBuildsHaveDifferentUuids();
    void olderSystemValues();
    void noVersionPlist();
    void progressLines();
    void linksAreCopiedAsLinks();
    void linkedStoreFoldersAreNotFollowed();
    void existingDestinationIsLeftUnchanged();
    void missingSourceReportsEveryStep();
    void destinationInsideTheSourceIsRefused();
    void contentTimesAndPermissionsKept();
    void stopEndsTheBuild();
    void stoppedPartWayLeavesNoBundle_data();
    void stoppedPartWayLeavesNoBundle();
    void stoppedBuildLeavesWhatExistedBefore();
    void backgroundBuildPostsEachPieceInOrder();
    void backgroundBuildForAGoneWindowPostsNothing();

private:
    // Lives as long as the test object, not for one test: stores and bundles stay on disk until
    // the run ends, and init() only checks that the folder could be made.
    QTemporaryDir dir_;
};

void ArchiveBuilderTest::layoutOfABuild()
{
    const QString store = dir_.filePath(u"layout-store"_s);
    QVERIFY(makeStore(store));
    const QString bundle = dir_.filePath(u"layout.logarchive"_s);
    const Build done = build(store, bundle, false);
    QVERIFY(done.ran);
    // Without progress lines and without failures the builder itself writes nothing.
    QCOMPARE(done.output, QString());
    // The whole tree is compared, so an item too many fails as well as a missing one. The contents
    // of uuidtext land at the top of the bundle, the live file stays beside them, and the
    // statistics files and version.plist move to Extra. Sorting goes by character code, which puts
    // "Special/" before "logdata" and "timesync/".
    QCOMPARE(tree(bundle), QStringList({
                               u"0A/"_s,
                               u"0A/6D4EED7F0D58425C05EA091A0CA3BE"_s,
                               u"Extra/"_s,
                               u"Extra/logdata.statistics.0.txt"_s,
                               u"Extra/logdata.statistics.1.txt"_s,
                               u"Extra/version.plist"_s,
                               u"F4/"_s,
                               u"F4/655B62B50900C5CF6CC942563B1DAC"_s,
                               u"HighVolume/"_s,
                               u"HighVolume/0000000000000001.tracev3"_s,
                               u"Info.plist"_s,
                               u"Persist/"_s,
                               u"Persist/0000000000000001.tracev3"_s,
                               u"Persist/0000000000000002.tracev3"_s,
                               u"Signpost/"_s,
                               u"Signpost/0000000000000001.tracev3"_s,
                               u"Special/"_s,
                               u"Special/0000000000000001.tracev3"_s,
                               u"logdata.LiveData.tracev3"_s,
                               u"timesync/"_s,
                               u"timesync/0000000000000001.timesync"_s,
                           }));
}

void ArchiveBuilderTest::infoPlistKeysAndTypes()
{
    const QString store = dir_.filePath(u"info-store"_s);
    QVERIFY(makeStore(store));
    const QString bundle = dir_.filePath(u"info.logarchive"_s);
    QVERIFY(build(store, bundle, false).ran);
    QFile file(bundle + u"/Info.plist"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must be an XML property list; readInfo() below checks only the values and would not
    // show which form they were stored in.
    QVERIFY(file.readAll().startsWith("<?xml"));
    const PropertyListDict info = readInfo(bundle);
    // Comparing the full key list catches an unexpected key, which looking up single values would
    // miss.
    QCOMPARE(info.keys(), QStringList({u"EndTimeRef"_s, u"LiveMetadata"_s, u"OSArchiveVersion"_s,
                                       u"OSLoggingSupportProject"_s, u"OSLoggingSupportVersion"_s,
                                       u"PersistMetadata"_s, u"SpecialMetadata"_s}));
    const PropertyListValue& t = info.value(u"EndTimeRef"_s);
    QVERIFY(t.isDict());
    QCOMPARE(t.toDict().keys(), QStringList({u"ContinuousTime"_s, u"UUID"_s}));
    QVERIFY(t.value(u"ContinuousTime"_s).isInteger());
    // Read as unsigned, since the value is a count of time that is not expected to be negative;
    // zero would mean that no time was taken.
    QVERIFY(t.value(u"ContinuousTime"_s).toUnsignedInteger() > 0);
    static const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    QVERIFY2(uuid.match(t.value(u"UUID"_s).toString()).hasMatch(), qPrintable(t.value(u"UUID"_s).toString()));
    // One time reference serves the whole archive: the oldest time of the live, persist and
    // special parts must equal EndTimeRef, UUID included. A builder that made a fresh reference
    // for each part would fail here.
    for (const QString& key : {u"LiveMetadata"_s, u"PersistMetadata"_s}) {
        QCOMPARE(info.value(key).toDict().keys(), QStringList({u"OldestTimeRef"_s}));
        QCOMPARE(info.value(key).value(u"OldestTimeRef"_s), t);
    }
    const PropertyListValue& special = info.value(u"SpecialMetadata"_s);
    QCOMPARE(special.toDict().keys(), QStringList({u"OldestTimeRef"_s, u"TTL"_s}));
    QCOMPARE(special.value(u"OldestTimeRef"_s), t);
    // version.plist without its "Version".
    QCOMPARE(special.value(u"TTL"_s),
             PropertyListValue(PropertyListDict{{u"TTL"_s, PropertyListDict{{u"Default"_s, 14}}},
                                                {u"Comment"_s, u"kept"_s}}));
    QVERIFY(info.value(u"OSArchiveVersion"_s).isInteger());
    QCOMPARE(info.value(u"OSArchiveVersion"_s).toInteger(), 4);
    QCOMPARE(info.value(u"OSLoggingSupportProject"_s).toString(), u"libtrace-1147.80.3"_s);
    // The type is checked apart from the value because the number must be stored as a real. It is
    // the start of the project's version: 1147.80.3 gives 1147.8, as 518.70.1 gives 518.7 in
    // olderSystemValues().
    QVERIFY(info.value(u"OSLoggingSupportVersion"_s).isReal());
    QCOMPARE(info.value(u"OSLoggingSupportVersion"_s).toReal(), 1147.8);
}

void ArchiveBuilderTest::twoBuildsHaveDifferentUuids()
{
    const QString store = dir_.filePath(u"twice-store"_s);
    QVERIFY(makeStore(store));
    QVERIFY(build(store, dir_.filePath(u"first.logarchive"_s), false).ran);
    QVERIFY(build(store, dir_.filePath(u"second.logarchive"_s), false).ran);
    const PropertyListValue first = readInfo(dir_.filePath(u"first.logarchive"_s)).value(u"EndTimeRef"_s);
    const PropertyListValue second = readInfo(dir_.filePath(u"second.logarchive"_s)).value(u"EndTimeRef"_s);
    // Without this check an empty first UUID would still differ from the second and pass the next
    // line.
    QVERIFY(!first.value(u"UUID"_s).toString().isEmpty());
    QVERIFY(first.value(u"UUID"_s).toString() != second.value(u"UUID"_s).toString());
    // Equal times are allowed, as two quick builds may read the same clock value; only going
    // backwards is wrong.
    QVERIFY(first.value(u"ContinuousTime"_s).toUnsignedInteger()
            <= second.value(u"ContinuousTime"_s).toUnsignedInteger());
}

void ArchiveBuilderTest::olderSystemValues()
{
    lumora::platform::setOsVersionForTesting(14);
    // Calls the dictionary function directly with a made-up time reference and an empty version
    // dictionary, so only the last argument decides the values: 14 >= 15 is false, which selects
    // the older set.
    const PropertyListDict info =
        lumora::archiveInfoDictionary({7, u"X"_s}, PropertyListDict{}, lumora::platform::osVersion() >= 15);
    QCOMPARE(info.value(u"OSArchiveVersion"_s).toInteger(), 3);
    QCOMPARE(info.value(u"OSLoggingSupportProject"_s).toString(), u"libtrace-518.70.1"_s);
    QCOMPARE(info.value(u"OSLoggingSupportVersion"_s).toReal(), 518.7);
    // And through a whole build.
    const QString store = dir_.filePath(u"old-store"_s);
    // The version set above is still in force, so this shows that the builder itself asks for the
    // system version and does not only pass on what a caller gives it.
    QVERIFY(makeStore(store));
    QVERIFY(build(store, dir_.filePath(u"old.logarchive"_s), false).ran);
    QCOMPARE(readInfo(dir_.filePath(u"old.logarchive"_s)).value(u"OSArchiveVersion"_s).toInteger(), 3);
}

void ArchiveBuilderTest::noVersionPlist()
{
    const QString store = dir_.filePath(u"noversion-store"_s);
    QVERIFY(makeStore(store, false));
    const QString bundle = dir_.filePath(u"noversion.logarchive"_s);
    const Build done = build(store, bundle, true);
    // The leading line break pins the message to the start of a line, and the text after it shows
    // that a missing version.plist does not stop the build: the export dictionary follows at once.
    QVERIFY(done.output.contains(u"\ntheImportDict is empty or missing.\nbuilding export dictionary\n"_s));
    QCOMPARE(readInfo(bundle).value(u"SpecialMetadata"_s).value(u"TTL"_s),
             PropertyListValue(PropertyListDict{}));
}

// The lines in the order of the steps; the names listed from diagnostics come in the file
// system's order, so that part is compared as a set.
void ArchiveBuilderTest::progressLines()
{
    const QString store = dir_.filePath(u"progress-store"_s);
    QVERIFY(makeStore(store));
    const QString bundle = dir_.filePath(u"progress.logarchive"_s);
    const Build done = build(store, bundle, true);
    QVERIFY(done.ran);
    QStringList lines = done.output.split(u'\n');
    // Every progress line ends with a line break, so the split leaves one empty string at the end.
    // Taking it off checks that break and keeps the counts below right.
    QCOMPARE(lines.takeLast(), QString());
    const QString s = store;
    const QString d = bundle;
    const QStringList head{
        u"copying from "_s + s + u"/uuidtext to "_s + d,
        u"copying from "_s + s + u"/diagnostics/Persist to "_s + d + u"/Persist"_s,
        u"copying from "_s + s + u"/diagnostics/Special to "_s + d + u"/Special"_s,
        u"copying from "_s + s + u"/diagnostics/Signpost to "_s + d + u"/Signpost"_s,
        u"copying from "_s + s + u"/diagnostics/HighVolume to "_s + d + u"/HighVolume"_s,
        u"copying from "_s + s + u"/diagnostics/timesync to "_s + d + u"/timesync"_s,
        u"creating folder at "_s + d + u"/Extra"_s,
        u"getting contents of folder at "_s + s + u"/diagnostics"_s,
    };
    // These lines also show where each file goes: the live file to the top of the bundle, the
    // others to Extra. They are written in alphabetical order only for reading, as both lists are
    // sorted before the comparison.
    QStringList files{
        u"copying from "_s + s + u"/diagnostics/logdata.LiveData.tracev3 to "_s + d
            + u"/logdata.LiveData.tracev3"_s,
        u"copying from "_s + s + u"/diagnostics/logdata.statistics.0.txt to "_s + d
            + u"/Extra/logdata.statistics.0.txt"_s,
        u"copying from "_s + s + u"/diagnostics/logdata.statistics.1.txt to "_s + d
            + u"/Extra/logdata.statistics.1.txt"_s,
        u"copying from "_s + s + u"/diagnostics/version.plist to "_s + d + u"/Extra/version.plist"_s,
    };
    const QStringList tail{
        u"opening property list at "_s + d + u"/Extra/version.plist"_s,
        u"building export dictionary"_s,
        u"writing export dictionary to "_s + d + u"/Info.plist"_s,
    };
    QCOMPARE(lines.mid(0, head.size()), head);
    // mid() gives a shorter list when there are too few lines, so a missing line fails the
    // comparison instead of reading past the end.
    QStringList middle = lines.mid(head.size(), files.size());
    middle.sort();
    files.sort();
    QCOMPARE(middle, files);
    // Taken without a length, so that any line after the expected last one fails the test.
    QCOMPARE(lines.mid(head.size() + files.size()), tail);
}

// A link in a store, whether to a file outside it or in it, arrives as the same link: the
// archive never holds the bytes of a file from elsewhere on the machine.
void ArchiveBuilderTest::linksAreCopiedAsLinks()
{
    const QString secret = dir_.filePath(u"secret.txt"_s);
    QVERIFY(lumora::test::writeFile(secret, kSecret));
    const QString store = dir_.filePath(u"links-store"_s);
    QVERIFY(makeStore(store));
    // Four kinds of link follow: to a file from inside a copied folder, to a file from the top of
    // diagnostics, a relative one that climbs out of the store, and one to a folder. The relative
    // one starts in uuidtext/F4, so three steps up reach the temporary folder that holds
    // secret.txt.
    QVERIFY(QFile::link(secret, store + u"/diagnostics/Persist/0000000000000009.tracev3"_s));
    QVERIFY(QFile::link(secret, store + u"/diagnostics/leak.txt"_s));
    QVERIFY(QFile::link(u"../../.."_s, store + u"/uuidtext/F4/up"_s));
    // This folder holds both the store and the bundle, so a copy that followed the link would run
    // into itself.
    QVERIFY(QFile::link(dir_.path(), store + u"/diagnostics/linked-folder"_s));
    const QString bundle = dir_.filePath(u"links.logarchive"_s);
    const Build done = build(store, bundle, false);
    QVERIFY2(done.output.isEmpty(), qPrintable(done.output));
    QCOMPARE(QFile::symLinkTarget(bundle + u"/Persist/0000000000000009.tracev3"_s), secret);
    QCOMPARE(QFileInfo(bundle + u"/Extra/leak.txt"_s).isSymLink(), true);
    QCOMPARE(QFileInfo(bundle + u"/F4/up"_s).isSymLink(), true);
    QCOMPARE(QFileInfo(bundle + u"/Extra/linked-folder"_s).isSymLink(), true);
    QDirIterator it(bundle, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Opening a link would read the secret through it and fail the test for a link that was
        // copied correctly; only regular files must be free of it.
        if (QFileInfo(path).isSymLink())
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(kSecret), qPrintable(path));
    }
}

// A store whose folders are links: none is entered, and the bundle itself is never a link.
void ArchiveBuilderTest::linkedStoreFoldersAreNotFollowed()
{
    // A complete store, so that following either link would have something to copy and the test
    // would notice.
    const QString elsewhere = dir_.filePath(u"elsewhere"_s);
    QVERIFY(makeStore(elsewhere));
    const QString store = dir_.filePath(u"linked-store"_s);
    QVERIFY(QDir().mkpath(store));
    QVERIFY(QFile::link(elsewhere + u"/uuidtext"_s, store + u"/uuidtext"_s));
    QVERIFY(QFile::link(elsewhere + u"/diagnostics"_s, store + u"/diagnostics"_s));
    const QString bundle = dir_.filePath(u"linked.logarchive"_s);
    const Build done = build(store, bundle, false);
    QVERIFY2(done.output.contains(u"/uuidtext\u201D is a symbolic link, which is not followed."_s),
             qPrintable(done.output));
    QVERIFY2(done.output.contains(u"/diagnostics\u201D is a symbolic link, which is not followed."_s),
             qPrintable(done.output));
    // Both checks are needed: exists() looks through a link and is false for a dangling one, so on
    // its own it would miss a link left at the bundle's path.
    QVERIFY(!QFileInfo(bundle).isSymLink());
    QVERIFY(!QFileInfo::exists(bundle));
    QVERIFY(done.output.endsWith(u"Couldn't save exported file."_s));
    // Had the uuidtext link been copied as the bundle, Info.plist would have been written through
    // it into the other store.
    QVERIFY(!QFileInfo::exists(elsewhere + u"/uuidtext/Info.plist"_s));
}

void ArchiveBuilderTest::existingDestinationIsLeftUnchanged()
{
    const QString store = dir_.filePath(u"existing-store"_s);
    QVERIFY(makeStore(store));
    const QString bundle = dir_.filePath(u"existing.logarchive"_s);
    QVERIFY(QDir().mkpath(bundle + u"/Persist"_s));
    QVERIFY(lumora::test::writeFile(bundle + u"/Persist/0000000000000001.tracev3"_s, "older build"));
    QVERIFY(lumora::test::writeFile(bundle + u"/Info.plist"_s, "older info"));
    // The names and the time are taken before the first run and compared after both, so a change
    // made by either run shows.
    const QStringList before = tree(bundle);
    const QDateTime modified = QFileInfo(bundle + u"/Info.plist"_s).lastModified();
    for (const bool progress : {false, true}) {
        const Build done = build(store, bundle, progress);
        QVERIFY(!done.ran);
        // The message is the entire output even with progress on, so the refusal comes before the
        // first step is announced.
        QCOMPARE(done.output, ArchiveBuilder::destinationExistsMessage(bundle));
        QCOMPARE(tree(bundle), before);
        QFile info(bundle + u"/Info.plist"_s);
        QVERIFY(info.open(QIODevice::ReadOnly));
        QCOMPARE(info.readAll(), QByteArray("older info"));
        QCOMPARE(QFileInfo(bundle + u"/Info.plist"_s).lastModified(), modified);
    }
    // A dangling link in its place is an existing item too.
    const QString link = dir_.filePath(u"dangling.logarchive"_s);
    // exists() is false for such a link, so a check by that alone would let the build start and
    // create "nowhere" through it.
    QVERIFY(QFile::link(dir_.filePath(u"nowhere"_s), link));
    QVERIFY(!build(store, link, false).ran);
    QVERIFY(!QFileInfo::exists(dir_.filePath(u"nowhere"_s)));
}

// Each step reports its own failure, with no line break; the plan stops at Extra, and the
// property list cannot be written into a bundle that was never made.
void ArchiveBuilderTest::missingSourceReportsEveryStep()
{
    const QString store = dir_.filePath(u"empty-store"_s);
    QVERIFY(QDir().mkpath(store));
    const QString bundle = dir_.filePath(u"missing.logarchive"_s);
    const Build done = build(store, bundle, false);
    // True although nothing was copied: failed steps are reported, but only a refusal or a stop
    // makes run() false.
    QVERIFY(done.ran);
    QVERIFY(!done.output.contains(u'\n'));
    // The copies of uuidtext and of the five diagnostics folders make six, and the creation of
    // Extra, whose parent does not exist, makes seven.
    QCOMPARE(done.output.count(u"No such file or directory"_s), 7);
    QVERIFY(
        done.output.contains(u"The folder \u201C"_s + bundle + u"/Extra\u201D couldn\u2019t be created"_s));
    QVERIFY(done.output.endsWith(u"Couldn't save exported file."_s));
    QVERIFY(!QFileInfo::exists(bundle));
}

void ArchiveBuilderTest::destinationInsideTheSourceIsRefused()
{
    const QString store = dir_.filePath(u"inside-store"_s);
    QVERIFY(makeStore(store));
    const QStringList before = tree(store);
    // One path is at the top of the store, one deep in it, and one holds "..", which leads to
    // uuidtext/inside.logarchive. The expected message repeats the path as it was given, not a
    // cleaned one.
    for (const QString& inside :
         {store + u"/inside.logarchive"_s, store + u"/diagnostics/Persist/inside.logarchive"_s,
          store + u"/uuidtext/0A/../inside.logarchive"_s}) {
        const Build done = build(store, inside, true);
        QVERIFY(!done.ran);
        QCOMPARE(done.output, ArchiveBuilder::destinationInsideSourceMessage(inside));
        QCOMPARE(tree(store), before);
    }
    // Beside the store, even with a name that begins like it, is fine.
    QVERIFY(build(store, store + u"-beside.logarchive"_s, false).ran);
}

void ArchiveBuilderTest::contentTimesAndPermissionsKept()
{
    const QString store = dir_.filePath(u"kept-store"_s);
    QVERIFY(makeStore(store));
    const QString file = store + u"/diagnostics/Persist/0000000000000001.tracev3"_s;
    const QDateTime past = QDateTime(QDate(2024, 4, 30), QTime(12, 0), Qt::UTC);
    QVERIFY(lumora::test::setModificationTime(file, past));
    // Without write permission on the source, the copy must still receive its bytes and end up
    // just as read-only.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
    const QString bundle = dir_.filePath(u"kept.logarchive"_s);
    const Build done = build(store, bundle, false);
    QVERIFY2(done.output.isEmpty(), qPrintable(done.output));
    const QFileInfo copy(bundle + u"/Persist/0000000000000001.tracev3"_s);
    QCOMPARE(copy.lastModified().toUTC(), past);
    // Qt also reports what the current user may do, which depends on who runs the test, so only
    // the owner and group bits are compared.
    QCOMPARE(copy.permissions()
                 & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup),
             QFile::ReadOwner | QFile::ReadGroup);
    QFile read(copy.filePath());
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), QByteArray("persist one"));
}

void ArchiveBuilderTest::stopEndsTheBuild()
{
    const QString store = dir_.filePath(u"stop-store"_s);
    QVERIFY(makeStore(store));
    const QString bundle = dir_.filePath(u"stopped.logarchive"_s);
    // Already set before run(), so the builder has to look at it before it makes the first folder.
    // It is const because the builder only reads it, and it must outlive the builder, which holds
    // its address.
    const std::atomic<bool> stop{true};
    TextOutput output;
    ArchiveBuilder builder(store, bundle, false, output, &stop);
    QVERIFY(!builder.run());
    QVERIFY(!QFileInfo::exists(bundle + u"/Info.plist"_s));
    QVERIFY(!QFileInfo::exists(bundle + u"/Persist"_s));
}

namespace {

// Sets the stop when a progress line beginning with `trigger` is written, so the build
// ends part way, just as a window closed at that moment ends it.
class StoppingOutput final : public lumora::ArchiveOutput {
public:
    StoppingOutput(QString trigger, std::atomic<bool>& stop) : trigger_(std::move(trigger)), stop_(stop) {}
    // Replacing the text counts like adding to it, so the trigger works whichever of the two the
    // builder calls.
    void setOutputString(const QString& text) override { appendOutputString(text); }
    void appendOutputString(const QString& text) override
    {
        if (text.startsWith(trigger_))
            stop_.store(true);
    }

private:
    QString trigger_;
    std::atomic<bool>& stop_;
};

} // namespace

// %1 stands for the store's path, which is known only once the row runs. Each trigger is the line
// that opens a step, so "after uuidtext" waits for the line about Persist, the next folder.
void ArchiveBuilderTest::stoppedPartWayLeavesNoBundle_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("before uuidtext") << u"copying from %1/uuidtext"_s;
    QTest::newRow("after uuidtext") << u"copying from %1/diagnostics/Persist"_s;
    QTest::newRow("after three folders") << u"copying from %1/diagnostics/Signpost"_s;
    QTest::newRow("before Extra") << u"creating folder at"_s;
    // Cut off after "logdata" because the file system decides which of these files comes first;
    // whichever it is, it matches.
    QTest::newRow("among the store files") << u"copying from %1/diagnostics/logdata"_s;
}

// A build that does not finish leaves nothing at the destination that looks like an
// archive, however far it got; the source is untouched.
void ArchiveBuilderTest::stoppedPartWayLeavesNoBundle()
{
    QFETCH(QString, trigger);
    // Each row gets a store of its own, with spaces replaced: "after uuidtext" gives
    // part-store-after-uuidtext.
    const QString store =
        dir_.filePath(u"part-store-%1"_s.arg(QLatin1StringView(QTest::currentDataTag())).replace(u' ', u'-'));
    QVERIFY(makeStore(store));
    // Links in the copy lead outside it; removing the copy must not follow them.
    const QString outside = store + u"-outside"_s;
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(lumora::test::writeFile(outside + u"/kept"_s, kSecret));
    // One link leads to a folder and one to a file, since a removal that follows links could empty
    // the first or delete the target of the second.
    QVERIFY(QFile::link(outside, store + u"/uuidtext/F4/outside"_s));
    QVERIFY(QFile::link(outside + u"/kept"_s, store + u"/uuidtext/0A/kept"_s));
    const QString bundle = store + u"-bundle.logarchive"_s;
    std::atomic<bool> stop{false};
    // arg() warns when there is no %1 to replace, so the trigger of "before Extra" is passed as it
    // is.
    StoppingOutput output(trigger.contains(u"%1"_s) ? trigger.arg(store) : trigger, stop);
    ArchiveBuilder builder(store, bundle, true, output, &stop);
    QVERIFY(!builder.run());
    // Proves that the trigger line was written. Without it the test would also pass when run()
    // returned false for another reason.
    QVERIFY(stop.load());
    QVERIFY2(!QFileInfo::exists(bundle) && !QFileInfo(bundle).isSymLink(), qPrintable(bundle));
    QVERIFY(QFileInfo::exists(store + u"/diagnostics/Persist/0000000000000001.tracev3"_s));
    QVERIFY(QFileInfo::exists(store + u"/uuidtext/0A/6D4EED7F0D58425C05EA091A0CA3BE"_s));
    QVERIFY(QFileInfo::exists(outside + u"/kept"_s));
}

// What was there before the build is never removed: a destination that already exists
// stops the build before it writes, and a stop then takes nothing away.
void ArchiveBuilderTest::stoppedBuildLeavesWhatExistedBefore()
{
    const QString store = dir_.filePath(u"kept-store"_s);
    QVERIFY(makeStore(store));
    const QString bundle = dir_.filePath(u"kept.logarchive"_s);
    QVERIFY(QDir().mkpath(bundle));
    QVERIFY(lumora::test::writeFile(bundle + u"/Info.plist"_s, "old"));
    std::atomic<bool> stop{false};
    // Any text starts with an empty string, so the first piece written, whatever it says, sets the
    // stop.
    StoppingOutput output(QString(), stop);
    ArchiveBuilder builder(store, bundle, true, output, &stop);
    QVERIFY(!builder.run());
    QVERIFY(QFileInfo::exists(bundle + u"/Info.plist"_s));
}

// Off the main thread: the same pieces as a build in place, each arriving on the main
// thread, then the end.
void ArchiveBuilderTest::backgroundBuildPostsEachPieceInOrder()
{
    const QString store = dir_.filePath(u"background-store"_s);
    QVERIFY(makeStore(store));
    QThreadPool pool;
    // Stands in for the window: it belongs to the main thread, and the callbacks must arrive
    // there.
    QObject context;
    QStringList pieces;
    bool finished = false;
    bool allOnMainThread = true;
    const QString bundle = dir_.filePath(u"background.logarchive"_s);
    lumora::startArchiveBuild(
        pool, store, bundle, true, &context,
        [&](const QString& piece) {
            allOnMainThread = allOnMainThread && QThread::currentThread() == qApp->thread();
            // A failed check here leaves only the lambda and not the test, but Qt Test still
            // records the failure.
            QVERIFY(!finished);
            pieces.append(piece);
        },
        [&] { finished = true; }, std::make_shared<std::atomic<bool>>(false));
    // Runs the event loop while it waits, which the posted callbacks need in order to be
    // delivered; a plain wait for the pool would leave them queued.
    QTRY_VERIFY(finished);
    QVERIFY(allOnMainThread);
    QVERIFY(QFileInfo::exists(bundle + u"/Info.plist"_s));
    // Eight lines up to the listing of diagnostics, four for its files and three for the property
    // list, as in progressLines(). Each piece is one whole line with its line break.
    QCOMPARE(pieces.size(), 15);
    QCOMPARE(pieces.front(), u"copying from "_s + store + u"/uuidtext to "_s + bundle + u'\n');
    QCOMPARE(pieces.back(), u"writing export dictionary to "_s + bundle + u"/Info.plist\n"_s);
}

void ArchiveBuilderTest::backgroundBuildForAGoneWindowPostsNothing()
{
    const QString store = dir_.filePath(u"gone-store"_s);
    QVERIFY(makeStore(store));
    QThreadPool pool;
    int calls = 0;
    // Held by a pointer so that it can be destroyed while the build may still be running.
    auto context = std::make_unique<QObject>();
    lumora::startArchiveBuild(
        pool, store, dir_.filePath(u"gone.logarchive"_s), true, context.get(),
        [&](const QString&) { ++calls; }, [&] { ++calls; }, std::make_shared<std::atomic<bool>>(false));
    // The order matters. The context goes before the event loop has run, so nothing has been
    // delivered yet; the wait lets the build post all it will post; and processEvents() would then
    // deliver whatever was still queued. A call that slipped through would be counted.
    context.reset();
    pool.waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
}

// Makes a QCoreApplication without a GUI, which the background tests need for qApp and the event
// loop. The .moc include has to follow the class because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(ArchiveBuilderTest)
#include "test_archive_builder.moc"
