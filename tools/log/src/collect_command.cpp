/*
 * Builds the bundle of `log collect` from a store's files or from the journal, after reading the
 * command's options. A store's trace files are rewritten entry by entry to keep only the time
 * range, while its other files are copied whole; journal entries go into one export file. Both
 * builders refuse a destination that exists, create the folder themselves and remove it again when
 * a later step fails. Damaged or unreadable trace files cost a warning, not the whole collection.
 * Info.plist is written last, because it takes values from a file copied into the bundle before
 * it.
 */
#include "logstore/collect_command.h"

#include <platform/property_list.h>
#include <platform/system_info.h>

#include <QString>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace lumora::logstore {

namespace fs = std::filesystem;

// Takes "--last=5m" as well as "--last 5m". An option given twice keeps its last value, and the
// first problem found ends the parsing with kStatusUsage.
Parsed<CollectOptions> parseCollectArguments(const std::vector<std::string_view>& args,
                                             std::int64_t nowMicros)
{
    Parsed<CollectOptions> result;
    CollectOptions options;
    std::optional<std::int64_t> start, end, last;
    std::string error;
    const auto fail = [&](std::string message) {
        result.error = std::move(message);
        result.status = kStatusUsage;
        return result;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const auto equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        std::string_view value;
        // The name is checked before a value is looked for, so an unknown option at the end is
        // reported as unknown and not as lacking a value.
        if (name != "--output" && name != "--last" && name != "--start" && name != "--end"
            && name != "--source")
            return fail("unknown option " + std::string(arg) + " for collect");
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is consumed as it stands, even when it begins with dashes.
            value = args[++i];
        } else {
            return fail("the option " + std::string(name) + " needs a value");
        }
        if (name == "--output") {
            if (value.empty())
                return fail("the option --output needs a path");
            options.output = std::string(value);
        } else if (name == "--source") {
            const auto chosen = liveSourceNamed(value);
            if (!chosen)
                return fail("unknown source \"" + std::string(value) + "\" (use journal or store)");
            options.liveSource = *chosen;
        } else if (name == "--last") {
            last = parseDuration(value, error);
            if (!last)
                return fail(error);
        } else {
            const auto moment = parseDateArgument(value, error);
            if (!moment)
                return fail(error);
            (name == "--start" ? start : end) = *moment;
        }
    }
    if (options.output.empty())
        return fail("collect needs --output PATH");
    if (last && start)
        return fail("--last and --start cannot be combined");
    // With `--last 5m` the range starts 300 s, or 300,000,000 microseconds, before nowMicros.
    // --last may be joined with --end; a bound that is not given keeps the open default of
    // TimeRange.
    if (last)
        options.range.start = nowMicros - *last * kMicrosPerSecond;
    if (start)
        options.range.start = *start;
    if (end)
        options.range.end = *end;
    result.options = std::move(options);
    return result;
}

bool mayCollect(const QList<qint64>& groupIds, const QStringList& groupNames)
{
    return platform::isAdministrator(groupIds, groupNames);
}

std::string_view notAdministratorMessage()
{
    return "log collect: only an administrator may collect the log (root, or a member of group 80, "
           "sudo, wheel, admin or adm)";
}

namespace {

// Copies the entries of one trace file that fall within the range; no file when none do.
// `closed`: a rotated file of a series, whose unfinished tail is damage, not a writer at work.
bool filterTraceFile(const fs::path& from, const fs::path& to, TimeRange range, bool closed,
                     std::string& error, std::vector<std::string>& warnings)
{
    auto reader = TraceReader::open(from.string(), error);
    if (!reader) {
        // A file that cannot be opened is left out with a warning and counts as success. The error
        // is cleared so that it does not linger in a collection that goes on.
        warnings.push_back(skippedFileWarning(from.string(), error));
        error.clear();
        return true;
    }
    reader->skipBefore(range.start);
    reader->skipAfter(range.end);
    std::unique_ptr<TraceWriter> writer;
    while (const EntryView* entry = reader->next()) {
        // The target is made only at the first entry within the range, so a file with none leaves
        // nothing in the bundle.
        if (!writer) {
            writer = TraceWriter::create(to.string(), error);
            if (!writer)
                return false;
        }
        if (!writer->append(*entry)) {
            error = writer->lastError();
            return false;
        }
    }
    // Told after the loop, since the reader learns of damage and of an unfinished tail only as it
    // reads.
    describeSkips(*reader, closed, warnings);
    // append() only buffers, so a write error may first show here. The flush must also come before
    // the dating below, as a later write would change the file's time again.
    if (writer && !writer->flush()) {
        error = writer->lastError();
        return false;
    }
    // The copy is dated by its newest entry, as the file it was cut from would be.
    if (writer)
        setFileTime(writer->path(), writer->newestTimeMicros());
    return true;
}

// Copies keep their sources' dates (statistics files, uuidtext), as `cp -p` would.
void keepModificationTimes(const fs::path& from, const fs::path& to)
{
    // Errors in here are dropped: a copy that could not be dated is still a good copy. In a folder
    // only the regular files are dated, not the folders themselves.
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        for (auto it = fs::recursive_directory_iterator(from, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code itemError;
            // The path below the source is repeated below the target: from/a/b is matched with
            // to/a/b.
            const fs::path target = to / fs::relative(it->path(), from, itemError);
            if (!itemError && it->is_regular_file(itemError))
                fs::last_write_time(target, fs::last_write_time(it->path(), itemError), itemError);
        }
        return;
    }
    fs::last_write_time(to, fs::last_write_time(from, ec), ec);
}

bool copyItem(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    // Without an overwrite option, a file already at the target is an error and not replaced.
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) {
        error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
        return false;
    }
    keepModificationTimes(from, to);
    return true;
}

bool copyTraceFolder(const fs::path& from, const fs::path& to, TimeRange range, std::string& error,
                     std::vector<std::string>& warnings)
{
    std::error_code ec;
    // Made before the source is looked at, so the bundle gets the folder even when the store has
    // none. It must not exist yet.
    if (!fs::create_directory(to, ec)) {
        error = "cannot create " + to.string() + ": " + ec.message();
        return false;
    }
    if (!fs::is_directory(from, ec))
        return true;
    fs::directory_iterator it(from, ec);
    if (ec) {
        error = "cannot read " + from.string() + ": " + ec.message();
        return false;
    }
    // Gathered first because the newest file has to be known before any is filtered. Subfolders
    // are left out.
    std::vector<fs::path> items;
    for (const auto& item : it) {
        std::error_code itemError;
        if (item.is_regular_file(itemError))
            items.push_back(item.path());
    }
    // The series' newest file is the last by name; only it may still be written.
    fs::path newest;
    // Names are compared as text: of 0009.tracev3 and 0010.tracev3 the second is the newest, and
    // it alone is filtered with `closed` false.
    for (const fs::path& item : items)
        if (item.extension() == ".tracev3" && (newest.empty() || newest.filename() < item.filename()))
            newest = item;
    for (const fs::path& item : items) {
        const fs::path target = to / item.filename();
        // Files with another extension are copied whole, whatever the range.
        const bool ok = item.extension() == ".tracev3"
                            ? filterTraceFile(item, target, range, item != newest, error, warnings)
                            : copyItem(item, target, error);
        if (!ok)
            return false;
    }
    return true;
}

bool copyFolderContents(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    // A store without this folder is fine and adds nothing. Otherwise the folder's items, not the
    // folder itself, land in `to`.
    if (!fs::is_directory(from, ec))
        return true;
    fs::directory_iterator it(from, ec);
    if (ec) {
        error = "cannot read " + from.string() + ": " + ec.message();
        return false;
    }
    for (const auto& item : it)
        if (!copyItem(item.path(), to / item.path().filename(), error))
            return false;
    return true;
}

bool copyDiagnosticsFiles(const fs::path& diagnostics, const fs::path& bundle, TimeRange range,
                          std::string& error, std::vector<std::string>& warnings)
{
    const fs::path extra = bundle / "Extra";
    std::error_code ec;
    if (!fs::create_directory(extra, ec)) {
        error = "cannot create " + extra.string() + ": " + ec.message();
        return false;
    }
    fs::directory_iterator it(diagnostics, ec);
    if (ec) {
        error = "cannot read " + diagnostics.string() + ": " + ec.message();
        return false;
    }
    for (const auto& item : it) {
        std::error_code itemError;
        // buildInto() copies the trace folders and timesync by itself; other folders are not
        // collected.
        if (item.is_directory(itemError))
            continue;
        const fs::path name = item.path().filename();
        // The live file goes to the top of the bundle, cut to the range, and its unfinished tail
        // is no damage since a writer may be busy with it. The remaining files go whole into
        // Extra.
        const bool ok = name == kLiveDataName
                            ? filterTraceFile(item.path(), bundle / name, range, false, error, warnings)
                            : copyItem(item.path(), extra / name, error);
        if (!ok)
            return false;
    }
    return true;
}

// Declared ahead because buildJournalLogarchive() calls it from outside the unnamed namespace,
// which is reopened below for the definition.
bool writeInfoPlist(const fs::path& bundle, std::string& error);

} // namespace

int buildJournalLogarchive(const JournalLocation& journal, const std::string& destination, TimeRange range,
                           std::string& error, std::vector<std::string>& warnings)
{
    std::error_code ec;
    // symlink_status() does not follow links, so even a link that points nowhere counts as
    // existing.
    if (fs::exists(fs::symlink_status(destination, ec))) {
        error = destination + " already exists; it is not overwritten";
        return kStatusCannotCreate;
    }
    // Opened before the folder is created, so a journal that cannot be read leaves nothing to
    // remove.
    auto entries = JournalEntries::open(journal, range, error);
    if (!entries)
        return kStatusNoInput;
    if (!fs::create_directory(destination, ec)) {
        error = "cannot create " + destination + ": " + ec.message();
        return kStatusCannotCreate;
    }
    const fs::path bundle(destination);
    const std::string exportPath = (bundle / kJournalExportName).string();
    // The "x" makes fopen() fail when the file is already there.
    std::FILE* out = std::fopen(exportPath.c_str(), "wbx");
    bool ok = out != nullptr;
    std::string text;
    while (ok && entries->next()) {
        if (!entries->appendExport(text))
            warnings.push_back(destination + ": an entry's fields could not all be read; the rest was kept");
        // Written in pieces of about 1 MiB, so memory does not grow with the length of the
        // journal.
        if (text.size() >= (1u << 20)) {
            ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
            text.clear();
        }
    }
    if (ok && !text.empty())
        ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (out)
        ok = std::fclose(out) == 0 && ok;
    // Passed on before the result is checked, so the caller gets them on a failure too.
    for (const std::string& warning : entries->warnings())
        warnings.push_back(warning);
    if (!ok) {
        error = "cannot write " + exportPath + ": " + std::strerror(errno);
        fs::remove_all(destination, ec);
        return kStatusIoError;
    }
    if (!writeInfoPlist(bundle, error)) {
        fs::remove_all(destination, ec);
        return kStatusIoError;
    }
    return kStatusOk;
}

namespace {

bool writeInfoPlist(const fs::path& bundle, std::string& error)
{
    using platform::PropertyListDict;
    using platform::PropertyListValue;
    // TTL takes each key of the bundle's Extra/version.plist except Version. It stays empty when
    // that file cannot be read, as in a journal bundle, which has no Extra folder.
    PropertyListDict ttl;
    const QString versionPath = QString::fromStdString((bundle / "Extra" / "version.plist").string());
    if (const auto version = platform::readPropertyListFile(versionPath); version && version->isDict()) {
        ttl = version->toDict();
        ttl.remove(QStringLiteral("Version"));
    }
    // One reference, with the current ticks and a newly made UUID, is used for every section
    // below.
    const PropertyListDict timeRef{
        {QStringLiteral("ContinuousTime"),
         PropertyListValue(static_cast<quint64>(platform::monotonicTicks()))},
        {QStringLiteral("UUID"),
         PropertyListValue(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())},
    };
    const platform::OsVersionTriple os = platform::operatingSystemVersion();
    // The minor number counts only for major 10: 10.14 gives archive version 3, while 10.15 and
    // 11.2 give 4.
    const bool modern = os.major > 10 || (os.major == 10 && os.minor >= 15);
    const PropertyListDict info{
        {QStringLiteral("EndTimeRef"), timeRef},
        {QStringLiteral("LiveMetadata"), PropertyListDict{{QStringLiteral("OldestTimeRef"), timeRef}}},
        {QStringLiteral("OSArchiveVersion"), PropertyListValue(modern ? 4 : 3)},
        {QStringLiteral("OSLoggingSupportProject"),
         PropertyListValue(modern ? QStringLiteral("libtrace-1147.80.3")
                                  : QStringLiteral("libtrace-518.70.1"))},
        {QStringLiteral("OSLoggingSupportVersion"), PropertyListValue(modern ? 1147.8 : 518.7)},
        {QStringLiteral("PersistMetadata"), PropertyListDict{{QStringLiteral("OldestTimeRef"), timeRef}}},
        {QStringLiteral("SpecialMetadata"),
         PropertyListDict{{QStringLiteral("OldestTimeRef"), timeRef}, {QStringLiteral("TTL"), ttl}}},
    };
    QString failure;
    if (!platform::writePropertyListFile(QString::fromStdString((bundle / "Info.plist").string()), info,
                                         &failure)) {
        error = "cannot write Info.plist: " + failure.toStdString();
        return false;
    }
    return true;
}

// Fills a bundle folder that exists and is still empty. The first failure ends it with the bundle
// half filled, and the caller removes it.
bool buildInto(const fs::path& root, const fs::path& bundle, TimeRange range, std::string& error,
               std::vector<std::string>& warnings)
{
    const fs::path diagnostics = root / "diagnostics";
    if (!copyFolderContents(root / "uuidtext", bundle, error))
        return false;
    for (const char* folder : kTraceFolders)
        if (!copyTraceFolder(diagnostics / folder, bundle / folder, range, error, warnings))
            return false;
    std::error_code ec;
    // timesync is copied whole, whatever the range; a store without it gives an empty folder.
    if (fs::is_directory(diagnostics / "timesync", ec)) {
        if (!copyItem(diagnostics / "timesync", bundle / "timesync", error))
            return false;
    } else if (!fs::create_directory(bundle / "timesync", ec)) {
        error = "cannot create " + (bundle / "timesync").string() + ": " + ec.message();
        return false;
    }
    // The order matters: writeInfoPlist() reads the version.plist that copyDiagnosticsFiles() puts
    // into Extra.
    return copyDiagnosticsFiles(diagnostics, bundle, range, error, warnings) && writeInfoPlist(bundle, error);
}

} // namespace

int buildLogarchive(const std::string& root, const std::string& destination, TimeRange range,
                    std::string& error, std::vector<std::string>& warnings)
{
    std::error_code ec;
    const fs::path diagnostics = fs::path(root) / "diagnostics";
    // The store is checked before anything is created, so a wrong root leaves no trace at the
    // destination.
    if (!fs::is_directory(diagnostics, ec)) {
        error = "no log store at " + diagnostics.string();
        return kStatusNoInput;
    }
    if (fs::exists(fs::symlink_status(destination, ec))) {
        error = destination + " already exists; it is not overwritten";
        return kStatusCannotCreate;
    }
    // Creates one level only, so the parent folder must exist.
    if (!fs::create_directory(destination, ec)) {
        error = "cannot create " + destination + ": " + ec.message();
        return kStatusCannotCreate;
    }
    if (!buildInto(root, destination, range, error, warnings)) {
        fs::remove_all(destination, ec);
        return kStatusIoError;
    }
    return kStatusOk;
}

} // namespace lumora::logstore
