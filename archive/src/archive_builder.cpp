/*
 * Copies a log store into a new bundle and then describes it in an Info.plist. run() first turns
 * down a destination that exists or lies inside the source, then has buildArchive copy the parts,
 * and writeArchiveInfo comes last because it reads the version.plist that the copying put into
 * Extra. Errors from copying an item go to the output and the build carries on; a stop, a failure
 * to make Extra or an unreadable diagnostics folder ends the copying early.
 */
#include "archive/archive_builder.h"

#include "platform/file_system.h"
#include "platform/system_info.h"

#include <QFileInfo>
#include <QUuid>

#include <utility>

namespace lumora {

namespace {

using platform::PropertyListDict;
using platform::PropertyListValue;

// The one loose diagnostics file that goes to the top of the bundle instead of into Extra.
const QString kLiveDataName = QStringLiteral("logdata.LiveData.tracev3");
// Compared with platform::osVersion(): from 15 up the Info.plist gets archive version 4 and
// 1147.8, below that 3 and 518.7.
constexpr int kCatalinaVersionIndex = 15;

} // namespace

TimeReference makeTimeReference()
{
    // QUuid writes its hexadecimal digits in lower case, so toUpper is what gives the form
    // TimeReference promises.
    return {platform::monotonicTicks(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
}

PropertyListDict archiveInfoDictionary(const TimeReference& reference, const PropertyListDict& theImportDict,
                                       bool modernSystem)
{
    const PropertyListDict timeRef{
        {QStringLiteral("ContinuousTime"), PropertyListValue(static_cast<quint64>(reference.continuousTime))},
        {QStringLiteral("UUID"), PropertyListValue(reference.uuid)},
    };
    // A new dictionary for each call, so the "TTL" added to `special` does not show up in
    // LiveMetadata or PersistMetadata.
    const auto oldest = [&] { return PropertyListDict{{QStringLiteral("OldestTimeRef"), timeRef}}; };
    PropertyListDict special = oldest();
    special.insert(QStringLiteral("TTL"), theImportDict);
    return PropertyListDict{
        {QStringLiteral("EndTimeRef"), timeRef},
        {QStringLiteral("LiveMetadata"), oldest()},
        {QStringLiteral("OSArchiveVersion"), PropertyListValue(modernSystem ? 4 : 3)},
        {QStringLiteral("OSLoggingSupportProject"),
         PropertyListValue(modernSystem ? QStringLiteral("libtrace-1147.80.3")
                                        : QStringLiteral("libtrace-518.70.1"))},
        {QStringLiteral("OSLoggingSupportVersion"), PropertyListValue(modernSystem ? 1147.8 : 518.7)},
        {QStringLiteral("PersistMetadata"), oldest()},
        {QStringLiteral("SpecialMetadata"), std::move(special)},
    };
}

ArchiveBuilder::ArchiveBuilder(QString source, QString destination, bool progress, ArchiveOutput& output,
                               const std::atomic<bool>* stop)
    : source_(std::move(source)),
      destination_(std::move(destination)),
      progress_(progress),
      output_(output),
      stop_(stop)
{}

QString ArchiveBuilder::destinationExistsMessage(const QString& destination)
{
    return QStringLiteral("\u201C%1\u201D already exists; nothing was built and nothing in it was changed.\n")
        .arg(destination);
}

bool ArchiveBuilder::run()
{
    // This check has to come before any copying: buildArchive itself does not refuse an existing
    // destination.
    if (platform::fileAttributes(destination_)) {
        output_.appendOutputString(destinationExistsMessage(destination_));
        return false;
    }
    if (isInsideSource()) {
        output_.appendOutputString(destinationInsideSourceMessage(destination_));
        return false;
    }
    // The result is not used: a copy plan cut short by an error still gets its Info.plist, and
    // run() returns true. A stop is what the next check looks for.
    buildArchive();
    // The flag is read again here, so a stop set after the last copy still discards the bundle,
    // even though its copying was complete.
    if (stopped()) {
        // A stopped build leaves no half-built bundle that looks like an archive; only what
        // this build made goes, and it made the bundle only when it was absent at the start.
        if (createdBundle_)
            platform::removeTree(destination_);
        return false;
    }
    writeArchiveInfo();
    return true;
}

QString ArchiveBuilder::destinationInsideSourceMessage(const QString& destination)
{
    return QStringLiteral("\u201C%1\u201D is inside the folder it would be copied from; nothing was built.\n")
        .arg(destination);
}

// A bundle inside the store would be copied into itself, deeper at every step, until the
// disk or the open files ran out.
bool ArchiveBuilder::isInsideSource() const
{
    // canonicalFilePath resolves links, so a store reached through a link is still recognised. It
    // is empty for a path that does not exist, which is why the destination's parent is resolved
    // and not the destination, which is still to be made.
    const QString source = QFileInfo(source_).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(destination_).absolutePath()).canonicalFilePath();
    if (source.isEmpty() || parent.isEmpty())
        return false;
    // The added slash keeps a sibling from matching: with the source /a/store, the parent
    // /a/store/x is inside but /a/store2 is not. A source of "/" already ends in one and gets no
    // second.
    return parent == source || parent.startsWith(source.endsWith(u'/') ? source : source + u'/');
}

void ArchiveBuilder::progress(const QString& line)
{
    // Errors do not come through here; they go straight to the output and so appear with progress
    // off too.
    if (progress_)
        output_.appendOutputString(line);
}

bool ArchiveBuilder::copy(const QString& relativePath, const QString& to)
{
    progress(QStringLiteral("copying from ") + source_ + u'/' + relativePath + QStringLiteral(" to ") + to
             + u'\n');
    // The item is named relative to the source folder. Its errors are reported but do not make the
    // result false; false means the stop flag ended the copy.
    const platform::CopyOutcome outcome = platform::copyItemWithin(source_, relativePath, to, stop_);
    for (const QString& error : outcome.errors)
        output_.appendOutputString(error);
    return !outcome.stopped;
}

bool ArchiveBuilder::buildArchive()
{
    const QString uuidtext = QStringLiteral("uuidtext");
    // The bundle folder is made by this first copy; a link there would make the bundle a
    // link, and everything after it would be written wherever that points.
    if (platform::itemKindWithin(source_, uuidtext) == platform::ItemKind::SymbolicLink) {
        // The progress line is written here because copy() is not called in this branch.
        progress(QStringLiteral("copying from ") + source_ + u'/' + uuidtext + QStringLiteral(" to ")
                 + destination_ + u'\n');
        output_.appendOutputString(
            QStringLiteral("\u201C%1/%2\u201D is a symbolic link, which is not followed.")
                .arg(source_, uuidtext));
    } else {
        // Looked up just before the copy and again after it, so the flag is true only for a bundle
        // that appeared during this copy. It must be set before the early return below, or run()
        // would leave a partly copied bundle behind after a stop.
        const bool absent = !platform::fileAttributes(destination_);
        const bool copied = copy(uuidtext, destination_);
        createdBundle_ = absent && platform::fileAttributes(destination_);
        if (!copied)
            return false;
    }
    // These move up one level: diagnostics/Persist becomes Persist at the top of the bundle. A
    // folder that fails to copy does not end the loop.
    for (const QString& folder :
         {QStringLiteral("Persist"), QStringLiteral("Special"), QStringLiteral("Signpost"),
          QStringLiteral("HighVolume"), QStringLiteral("timesync")}) {
        if (!copy(QStringLiteral("diagnostics/") + folder, destination_ + u'/' + folder))
            return false;
    }
    const QString extra = destination_ + QStringLiteral("/Extra");
    progress(QStringLiteral("creating folder at ") + extra + u'\n');
    // Extra must exist before the loose files below are copied into it, so a failure here ends the
    // plan.
    if (const std::optional<QString> error = platform::createFolder(extra)) {
        output_.appendOutputString(*error);
        return false;
    }
    const QString diagnostics = QStringLiteral("diagnostics");
    progress(QStringLiteral("getting contents of folder at ") + source_ + u'/' + diagnostics + u'\n');
    const platform::FolderListing listing = platform::listFolderWithin(source_, diagnostics);
    if (!listing.ok) {
        output_.appendOutputString(listing.error);
        return false;
    }
    for (const platform::FolderEntry& entry : listing.entries) {
        const QString relative = diagnostics + u'/' + entry.name;
        // Subfolders are passed over: the five named above have had their turn, and any other is
        // left out of the bundle.
        if (platform::itemKindWithin(source_, relative) == platform::ItemKind::Folder)
            continue;
        // For example, diagnostics/version.plist goes to Extra/version.plist, where
        // writeArchiveInfo looks for it.
        const QString to =
            entry.name == kLiveDataName ? destination_ + u'/' + entry.name : extra + u'/' + entry.name;
        if (!copy(relative, to))
            return false;
    }
    return true;
}

void ArchiveBuilder::writeArchiveInfo()
{
    const QString versionPath = destination_ + QStringLiteral("/Extra/version.plist");
    progress(QStringLiteral("opening property list at ") + versionPath + u'\n');
    PropertyListDict theImportDict;
    // A file that is missing, unreadable or not a dictionary leaves theImportDict empty. The build
    // goes on, and "TTL" is then an empty dictionary.
    if (const std::optional<PropertyListValue> version = platform::readPropertyListFile(versionPath);
        version && version->isDict())
        theImportDict = version->toDict();
    if (theImportDict.isEmpty())
        progress(QStringLiteral("theImportDict is empty or missing.\n"));
    else
        theImportDict.remove(QStringLiteral("Version"));
    progress(QStringLiteral("building export dictionary\n"));
    // Taken after the copying, so the tick count in the bundle is from the end of the build and
    // not from its start.
    const TimeReference reference = makeTimeReference();
    const bool modernSystem = platform::osVersion() >= kCatalinaVersionIndex;
    const PropertyListDict info = archiveInfoDictionary(reference, theImportDict, modernSystem);
    const QString infoPath = destination_ + QStringLiteral("/Info.plist");
    progress(QStringLiteral("writing export dictionary to ") + infoPath + u'\n');
    // A failed write is reported but changes nothing in the result of run().
    if (!platform::writePropertyListFile(infoPath, info))
        output_.appendOutputString(QStringLiteral("Couldn't save exported file."));
}

} // namespace lumora
