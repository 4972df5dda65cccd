/*
 * Finds the trace files of a live store, a logarchive or a single path and merges them into one
 * stream of entries. traceFilesOf delivers the sorted paths, and MergedEntries::open groups them
 * by folder into heads that each read their files one after another. next() returns the oldest
 * entry among the heads and moves that head on only at the following call, so the entry stays
 * usable in between. Reading a folder as a series relies on its file names sorting in order of
 * time. Damaged places and files that cannot be opened become warnings, not an end of the stream.
 */
#include "logstore/store.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace lumora::logstore {

namespace fs = std::filesystem;

std::string storeRoot()
{
    const char* value = std::getenv(kStoreRootVariable);
    // A variable that is set but empty falls back to the default, like one that is not set.
    return value && *value ? std::string(value) : std::string(kDefaultStoreRoot);
}

namespace {

bool isTraceFileName(const fs::path& path)
{
    return path.extension() == ".tracev3";
}

// Adds the trace files directly inside `folder`; a missing folder adds nothing.
bool addTraceFiles(const fs::path& folder, std::vector<std::string>& files, std::string& error)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return true;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        error = "cannot read " + folder.string() + ": " + ec.message();
        return false;
    }
    for (const auto& item : it) {
        std::error_code itemError;
        // The name is tested first, which spares other files the status check. An item whose
        // status cannot be read is left out without failing the folder.
        if (isTraceFileName(item.path()) && item.is_regular_file(itemError))
            files.push_back(item.path().string());
    }
    return true;
}

// An empty list is a valid result and means a layout without trace files; nullopt means a folder
// exists but could not be read.
std::optional<std::vector<std::string>> filesOfLayout(const fs::path& base, const fs::path& traceParent,
                                                      std::string& error)
{
    std::vector<std::string> files;
    for (const char* folder : kTraceFolders)
        if (!addTraceFiles(traceParent / folder, files, error))
            return std::nullopt;
    std::error_code ec;
    const fs::path live = base / kLiveDataName;
    if (fs::is_regular_file(live, ec))
        files.push_back(live.string());
    // Sorting whole paths puts the files of one folder next to each other and in name order.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::optional<std::vector<std::string>> traceFilesOf(const Source& source, std::string& error)
{
    std::error_code ec;
    switch (source.kind) {
    case Source::Kind::File: {
        const auto kind = identifyTraceFile(source.path);
        if (kind == TraceFileKind::Ours)
            return std::vector<std::string>{source.path};
        // Any other kind of file is refused; it is opened for the message this leaves in error.
        std::unique_ptr<TraceReader> probe = TraceReader::open(source.path, error);
        return std::nullopt;
    }
    case Source::Kind::Archive: {
        if (!fs::exists(source.path, ec)) {
            error = "no such logarchive: " + source.path;
            return std::nullopt;
        }
        if (!fs::is_directory(source.path, ec)) {
            error = source.path + " is not a logarchive (not a folder)";
            return std::nullopt;
        }
        // Tried before the Info.plist test so that a folder without read permission gets its own
        // message.
        fs::directory_iterator probe(source.path, ec);
        if (ec) {
            error = "cannot read the logarchive " + source.path + ": " + ec.message();
            return std::nullopt;
        }
        // Every logarchive carries its Info.plist; any other folder is not one.
        if (!fs::is_regular_file(fs::path(source.path) / "Info.plist", ec)) {
            error = source.path + " is not a logarchive (it holds no Info.plist)";
            return std::nullopt;
        }
        return filesOfLayout(source.path, source.path, error);
    }
    case Source::Kind::Live: {
        const fs::path diagnostics = fs::path(source.path) / "diagnostics";
        if (!fs::is_directory(diagnostics, ec)) {
            error = "no log store at " + diagnostics.string();
            return std::nullopt;
        }
        fs::directory_iterator probe(diagnostics, ec);
        if (ec) {
            error = "cannot read the log store at " + diagnostics.string() + ": " + ec.message();
            return std::nullopt;
        }
        return filesOfLayout(diagnostics, diagnostics, error);
    }
    }
    return std::nullopt;
}

// Clamps instead of overflowing. Subtracting a positive b can only fall below the range, so
// INT64_MIN - 1 stays INT64_MIN; a negative b can only exceed it, so INT64_MAX - (-1) stays
// INT64_MAX.
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result))
        return result;
    return b > 0 ? INT64_MIN : INT64_MAX;
}

namespace {

// Control characters in a path would break the one-line form of a warning.
std::string printablePath(const std::string& path)
{
    std::string out = path;
    // Without the cast, bytes of UTF-8 text would be negative where char is signed, count as below
    // 0x20 and turn into '?'.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

} // namespace

std::string skippedFileWarning(const std::string& path, const std::string& openError)
{
    // The reader's messages name the file; the warning names it once, in front.
    std::string why = openError;
    // Cuts out the first mention of the path and then the spaces and colons left at either end:
    // "/a/x.tracev3: too short" becomes "too short".
    if (const auto at = why.find(path); at != std::string::npos) {
        why.erase(at, path.size());
        while (!why.empty() && (why.front() == ' ' || why.front() == ':'))
            why.erase(0, 1);
        while (!why.empty() && (why.back() == ' ' || why.back() == ':'))
            why.pop_back();
    }
    return printablePath(path) + ": skipped the whole file (" + why + ")";
}

// tailIsDamage tells whether an unfinished last record is worth a warning; the caller knows
// whether the file may still be growing.
void describeSkips(const TraceReader& reader, bool tailIsDamage, std::vector<std::string>& warnings)
{
    const std::string path = printablePath(reader.path());
    std::uint64_t toldBytes = 0;
    for (const SkippedBytes& skip : reader.skipped()) {
        // Sums the places listed one by one, so the closing warning can give the bytes of the
        // others. With 12 places of 1000 bytes in all, 10 of them listed with 400 bytes, it
        // reports 2 more places and 600 bytes.
        toldBytes += skip.bytes;
        const std::string what = skip.oneRecord ? "a record of " + std::to_string(skip.bytes) + " bytes"
                                                : std::to_string(skip.bytes) + " bytes";
        warnings.push_back(path + ": skipped " + what + " at offset " + std::to_string(skip.offset) + " ("
                           + skip.reason + ")");
    }
    if (reader.skipCount() > reader.skipped().size())
        warnings.push_back(path + ": skipped " + std::to_string(reader.skipCount() - reader.skipped().size())
                           + " more damaged places, " + std::to_string(reader.skippedBytes() - toldBytes)
                           + " bytes in all");
    if (tailIsDamage && reader.unfinishedTail() > 0)
        warnings.push_back(path + ": skipped the last " + std::to_string(reader.unfinishedTail())
                           + " bytes (a record cut short in a closed file)");
}

std::optional<std::int64_t> newestEntryTime(const std::vector<std::string>& files)
{
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    std::optional<std::int64_t> newest;
    // Per folder, from its newest file back to the first one that holds an entry.
    for (std::size_t end = sorted.size(); end > 0;) {
        // Working from the back, begin moves down to the first file of the same folder, so begin
        // to end covers one folder. The sorted copy above makes this possible.
        const fs::path folder = fs::path(sorted[end - 1]).parent_path();
        std::size_t begin = end;
        while (begin > 0 && fs::path(sorted[begin - 1]).parent_path() == folder)
            --begin;
        for (std::size_t i = end; i > begin; --i) {
            std::string ignored;
            auto reader = TraceReader::open(sorted[i - 1], ignored);
            if (!reader)
                continue;
            // With the lower bound at the far end the reader passes over the entries, and the
            // empty loop runs it to the end of the file. What counts is newestTimeMicros, where
            // INT64_MIN means that no entry was seen.
            reader->skipBefore(INT64_MAX);
            while (reader->next()) {
            }
            if (reader->newestTimeMicros() != INT64_MIN) {
                newest = std::max(newest.value_or(INT64_MIN), reader->newestTimeMicros());
                // Older files of this folder are not opened. The other folders are still searched,
                // since each can hold the newest entry.
                break;
            }
        }
        end = begin;
    }
    return newest;
}

// Reads the UUID from the last .timesync file in name order. Each failure gives an empty string,
// never an error.
std::string bootUUIDOf(const Source& source)
{
    if (source.kind == Source::Kind::File)
        return {};
    const fs::path folder = source.kind == Source::Kind::Live
                                ? fs::path(source.path) / "diagnostics" / "timesync"
                                : fs::path(source.path) / "timesync";
    std::error_code ec;
    std::vector<fs::path> files;
    // A missing folder sets ec and ends the loop at once, and increment(ec) reports a failure
    // there too instead of throwing.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".timesync")
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    if (files.empty())
        return {};
    // Large enough for what is checked below: 9 bytes of magic and 36 of UUID, 45 in all.
    std::string content(64, '\0');
    // Not blocking: a FIFO in the file's place would hold the open until a writer came.
    const FileDescriptor fd(::open(files.back().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // A failed open gives -1 like a failed read, so the length test below covers both.
    const ssize_t n = fd.valid() ? ::read(fd.get(), content.data(), content.size()) : -1;
    constexpr std::string_view kMagic = "LMRTSYNC\n";
    constexpr std::size_t kUUIDLength = 36;
    // The cast keeps the comparison signed; against an unsigned length, -1 would become a huge
    // number and pass.
    if (n < static_cast<ssize_t>(kMagic.size() + kUUIDLength)
        || content.compare(0, kMagic.size(), kMagic) != 0)
        return {};
    const std::string uuid = content.substr(kMagic.size(), kUUIDLength);
    // Checks the characters only, not where the dashes stand.
    const bool wellFormed = std::all_of(uuid.begin(), uuid.end(), [](char c) {
        return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
    return wellFormed ? uuid : std::string();
}

// Fails only if no file could be opened and at least one gave a message. An empty list of files
// gives a stream without entries.
std::unique_ptr<MergedEntries> MergedEntries::open(const std::vector<std::string>& files, TimeRange range,
                                                   std::string& error, std::string bootUUID)
{
    std::unique_ptr<MergedEntries> merged(new MergedEntries);
    // Range and boot UUID must be set before the first openNextFile, which passes them on to each
    // reader.
    merged->range_ = range;
    merged->bootUUID_ = std::move(bootUUID);
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& file : sorted) {
        const std::string folder = fs::path(file).parent_path().string();
        // Sorted paths keep a folder's files together, so a new head is needed only when the
        // folder differs from that of the last head.
        if (merged->heads_.empty() || fs::path(merged->heads_.back().files.front()).parent_path() != folder)
            merged->heads_.push_back(Head{});
        merged->heads_.back().files.push_back(file);
    }
    for (Head& head : merged->heads_) {
        merged->openNextFile(head);
        // Each head must hold its first entry before next() compares them.
        merged->advance(head);
    }
    // A source none of whose files is ours is refused, as a single foreign file is.
    if (merged->opened_ == 0 && !merged->firstOpenError_.empty()) {
        error = merged->firstOpenError_;
        return nullptr;
    }
    return merged;
}

// Must run before nextFile moves on. nextFile already points past the open file, so being below
// the size means a later file follows: with the second of three files open it is 2.
void MergedEntries::closeReader(Head& head)
{
    if (!head.reader)
        return;
    // Only the newest file of a series may still be written; elsewhere a torn end is damage.
    describeSkips(*head.reader, head.nextFile < head.files.size(), warnings_);
    head.reader.reset();
}

void MergedEntries::openNextFile(Head& head)
{
    closeReader(head);
    // Files that fail to open are passed over with a warning. When none is left, head.reader stays
    // null, which marks the head as finished.
    while (head.nextFile < head.files.size()) {
        const std::string& path = head.files[head.nextFile++];
        std::string error;
        head.reader = TraceReader::open(path, error);
        if (head.reader) {
            ++opened_;
            head.reader->skipBefore(range_.start);
            head.reader->skipAfter(range_.end);
            head.reader->setBootUUID(bootUUID_);
            if (onlyKinds_)
                head.reader->decodeOnlyKinds();
            return;
        }
        if (firstOpenError_.empty())
            firstOpenError_ = error;
        warnings_.push_back(skippedFileWarning(path, error));
    }
}

// Moves to the head's next entry, crossing into later files as needed. The old pointer is cleared
// first because it came from a reader that may be closed here; a null entry afterwards means the
// folder is used up.
void MergedEntries::advance(Head& head)
{
    head.entry = nullptr;
    while (head.reader) {
        head.entry = head.reader->next();
        if (head.entry)
            return;
        openNextFile(head);
    }
}

const EntryView* MergedEntries::next()
{
    // The head that gave the last entry is moved on only now, since moving it earlier could
    // invalidate what the caller still held. SIZE_MAX means that no head is waiting.
    if (pending_ != SIZE_MAX) {
        advance(heads_[pending_]);
        pending_ = SIZE_MAX;
    }
    // A store has a handful of folders: a scan of their times beats a heap's moves. On
    // equal times the earlier folder goes first.
    const EntryView* oldest = nullptr;
    for (std::size_t i = 0; i < heads_.size(); ++i) {
        const EntryView* entry = heads_[i].entry;
        if (entry && (!oldest || entry->timeMicros < oldest->timeMicros)) {
            oldest = entry;
            pending_ = i;
        }
    }
    return oldest;
}

// Switches the open readers and, through onlyKinds_, those opened later. The entry each head
// already holds was read before the switch.
void MergedEntries::decodeOnlyKinds()
{
    onlyKinds_ = true;
    for (Head& head : heads_)
        if (head.reader)
            head.reader->decodeOnlyKinds();
}

// Belongs to the entry last returned by next(). Null before the first call and after the end, when
// no head is pending.
const TextOwners* MergedEntries::textOwners() const
{
    if (pending_ == SIZE_MAX || !heads_[pending_].reader)
        return nullptr;
    return &heads_[pending_].reader->owners();
}

} // namespace lumora::logstore
