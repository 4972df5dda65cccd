/*
 * Writes log entries into an on-disk store of tracev3 files, together with the version, timesync,
 * uuidtext and statistics files that go with them. StoreWriter::open() lays out the folders, takes
 * the store's lock and opens one writer per series; write() then routes each entry to a series,
 * starting a new file when a numbered one is full. Per-process byte counts gathered on the way
 * become the text of the statistics records. Files are dated by entry times instead of the wall
 * clock, so flush() both pushes data out and sets those dates. Methods returning false leave the
 * reason in error_ or the error argument.
 */
#include "loggen/store_writer.h"

#include <logstore/store.h>

#include <platform/property_list.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace lumora::loggen {

namespace fs = std::filesystem;
using logstore::EntryView;
using logstore::EventType;
using logstore::MessageType;

namespace {

// These values index series_, so their order must match the folders array in open(), which fills
// it.
enum SeriesIndex : std::size_t { kPersist, kSpecial, kSignpost, kHighVolume, kLive };

// Whole numbers written as 16 hexadecimal digits, as the store names its files.
std::optional<std::uint64_t> numberOfFileName(const std::string& name)
{
    // 16 digits plus the 8 characters of ".tracev3"; any other name in the folder is passed over
    // by openSeries().
    if (name.size() != 16 + 8 || name.substr(16) != ".tracev3")
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const char c = name[i];
        // Only lowercase digits count, the form fileName() writes: "000000000000001f.tracev3"
        // gives 1 * 16 + 15 = 31.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// A listing that fails counts as holding no files, and its message is dropped.
bool storeHoldsTraceFiles(const fs::path& diagnostics)
{
    std::string ignored;
    const auto files =
        logstore::traceFilesOf({logstore::Source::Kind::Live, diagnostics.parent_path().string()}, ignored);
    return files && !files->empty();
}

// An existing file is left untouched and counts as success, which lets an appending run pass over
// what an earlier run wrote. O_EXCL makes the open fail if the file appears after the check, so
// content is never written over another's.
bool writeFileOnce(const fs::path& path, const std::string& content, std::string& error,
                   std::vector<std::string>& made)
{
    std::error_code ec;
    if (fs::exists(path, ec))
        return true;
    // Only files created here are noted, so flush() never changes the date of one that was already
    // there.
    made.push_back(path.string());
    logstore::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.valid() || !logstore::writeAll(fd.get(), content.data(), content.size())) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// Follows the same rule as writeFileOnce(), which can't serve here because the property list
// writer produces the file itself.
bool writeVersionPlist(const fs::path& diagnostics, std::string& error, std::vector<std::string>& made)
{
    const fs::path path = diagnostics / "version.plist";
    std::error_code ec;
    if (fs::exists(path, ec))
        return true;
    made.push_back(path.string());
    using platform::PropertyListDict;
    using platform::PropertyListValue;
    const PropertyListDict version{
        {QStringLiteral("Version"), PropertyListValue(4)}, {QStringLiteral("Default"), PropertyListValue(14)},
        {QStringLiteral("Info"), PropertyListValue(3)},    {QStringLiteral("Debug"), PropertyListValue(1)},
        {QStringLiteral("Error"), PropertyListValue(30)},  {QStringLiteral("Fault"), PropertyListValue(30)},
    };
    QString failure;
    if (!platform::writePropertyListFile(QString::fromStdString(path.string()), version, &failure)) {
        error = "cannot write " + path.string() + ": " + failure.toStdString();
        return false;
    }
    return true;
}

// A timesync file of our own: magic, the boot UUID, then the boot moment.
bool writeTimesync(const fs::path& diagnostics, const std::string& bootUUID, std::string& error,
                   std::vector<std::string>& made)
{
    const fs::path folder = diagnostics / "timesync";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // Any entry in the folder is enough to skip the write, so appending under another boot UUID
    // adds no second file.
    if (!ec && it != fs::directory_iterator())
        return true;
    std::string content = "LMRTSYNC\n" + bootUUID + "\n";
    return writeFileOnce(folder / "0000000000000001.timesync", content, error, made);
}

} // namespace

// The order of steps matters: the folders come first because the lock is taken on the diagnostics
// directory, and the check for existing trace files comes before openSeries(), which creates such
// files itself. On failure the half-built store is destroyed, which runs flush() on whatever
// series exist by then.
std::unique_ptr<StoreWriter> StoreWriter::open(const std::string& root, const Options& options, bool append,
                                               std::string& error)
{
    std::unique_ptr<StoreWriter> store(new StoreWriter);
    store->root_ = root;
    store->options_ = options;
    const fs::path diagnostics = fs::path(root) / "diagnostics";
    store->diagnostics_ = diagnostics.string();
    std::error_code ec;
    // Folders that already exist are no error, so this also serves a store being appended to. The
    // live series has no folder of its own.
    for (const char* folder : {"Persist", "Special", "Signpost", "HighVolume", "timesync"}) {
        fs::create_directories(diagnostics / folder, ec);
        if (ec) {
            error = "cannot create " + (diagnostics / folder).string() + ": " + ec.message();
            return nullptr;
        }
    }
    if (!store->lockStore(error))
        return nullptr;
    if (!append && storeHoldsTraceFiles(diagnostics)) {
        error = "the store at " + diagnostics.string()
                + " already holds tracev3 files; give --append to add to it";
        return nullptr;
    }
    fs::create_directories(fs::path(root) / "uuidtext", ec);
    if (ec) {
        error = "cannot create " + (fs::path(root) / "uuidtext").string() + ": " + ec.message();
        return nullptr;
    }
    if (!writeVersionPlist(diagnostics, error, store->undatedFiles_)
        || !writeTimesync(diagnostics, options.bootUUID, error, store->undatedFiles_))
        return nullptr;
    // Continue the numbering of the statistics files.
    for (const auto& item : fs::directory_iterator(diagnostics, ec)) {
        const std::string name = item.path().filename().string();
        unsigned long number = 0;
        // A result of 1 means the number was read: "logdata.statistics.3.txt" gives 3. The highest
        // one found is continued, not the one after it.
        if (std::sscanf(name.c_str(), "logdata.statistics.%lu.txt", &number) == 1)
            store->statisticsFile_ = std::max<std::uint64_t>(store->statisticsFile_, number);
    }
    store->series_.resize(5);
    // The empty name marks the live series, a single file directly under diagnostics that is never
    // rotated.
    const char* folders[] = {"Persist", "Special", "Signpost", "HighVolume", ""};
    for (std::size_t i = 0; i < store->series_.size(); ++i) {
        store->series_[i].folder = folders[i];
        if (!store->openSeries(store->series_[i], append)) {
            error = store->error_;
            return nullptr;
        }
    }
    return store;
}

// Takes an exclusive flock without waiting, so a second writer fails at once. The lock lasts as
// long as the descriptor in lock_ stays open, which is why it is a member.
bool StoreWriter::lockStore(std::string& error)
{
    // Two writers interleaving records would tear each other's files; readers take no lock.
    lock_ = logstore::FileDescriptor(::open(diagnostics_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (lock_.valid() && ::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        error = "another writer (lumora-loggen store or feed) is writing the store at " + diagnostics_
                + "; only one may write it at a time";
    else
        error = "cannot lock the store at " + diagnostics_ + ": " + std::strerror(errno);
    return false;
}

StoreWriter::~StoreWriter()
{
    // The result is lost here, so a caller that must know whether the data was written calls
    // flush() itself first.
    flush();
}

std::string StoreWriter::fileName(std::uint64_t number) const
{
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.tracev3", static_cast<unsigned long long>(number));
    return name;
}

// The live series reopens its one file when appending and otherwise creates it. A numbered series
// reopens its highest file when appending, or else creates the next number: a folder ending at 5
// gets file 6, an empty one file 1.
bool StoreWriter::openSeries(Series& series, bool append)
{
    if (series.folder.empty()) {
        const std::string path = (fs::path(diagnostics_) / logstore::kLiveDataName).string();
        std::error_code ec;
        series.writer = fs::exists(path, ec) && append ? logstore::TraceWriter::openForAppend(path, error_)
                                                       : logstore::TraceWriter::create(path, error_);
        return series.writer != nullptr;
    }
    const fs::path folder = fs::path(diagnostics_) / series.folder;
    std::uint64_t highest = 0;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec))
        if (const auto number = numberOfFileName(item.path().filename().string()))
            highest = std::max(highest, *number);
    // Numbering starts at 1, so 0 stands for a folder without numbered files.
    if (append && highest > 0) {
        series.number = highest;
        series.writer = logstore::TraceWriter::openForAppend((folder / fileName(highest)).string(), error_);
        // Without this, a flush() before any new entry would date the reopened file by firstTime_
        // or not at all, and not by its own newest entry.
        if (series.writer)
            series.lastTime = series.writer->newestTimeMicros();
        return series.writer != nullptr;
    }
    series.number = highest + 1;
    series.writer = logstore::TraceWriter::create((folder / fileName(series.number)).string(), error_);
    return series.writer != nullptr;
}

// The event type is tested before the message type, so a signpost goes to the Signpost series even
// if its message type is Error. Whatever matches no test ends up in Persist.
StoreWriter::Series& StoreWriter::seriesFor(const EntryView& e)
{
    if (e.eventType == EventType::Signpost)
        return series_[kSignpost];
    if (e.eventType == EventType::State || e.eventType == EventType::Loss)
        return series_[kHighVolume];
    if (e.messageType == MessageType::Info || e.messageType == MessageType::Debug)
        return series_[kLive];
    if (e.messageType == MessageType::Error || e.messageType == MessageType::Fault)
        return series_[kSpecial];
    return series_[kPersist];
}

// Lists at most the 20 largest processes, each with its share of total: 750 of 1000 bytes prints
// 75.0. A total of 0 prints 0.0 and avoids the division.
std::string StoreWriter::processLines(const std::map<std::string, std::uint64_t>& bytesByProcess,
                                      std::uint64_t total) const
{
    std::vector<std::pair<std::uint64_t, std::string>> ranked;
    for (const auto& [process, bytes] : bytesByProcess)
        ranked.emplace_back(bytes, process);
    // Equal counts fall back to the process name, because std::sort does not keep the order of
    // equal elements and the output would otherwise be unspecified.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::string lines;
    for (std::size_t i = 0; i < ranked.size() && i < 20; ++i) {
        char line[512];
        const double percent =
            total > 0 ? 100.0 * static_cast<double>(ranked[i].first) / static_cast<double>(total) : 0.0;
        std::snprintf(line, sizeof line, "    - [ %10llu, %5.1f, %s ]\n",
                      static_cast<unsigned long long>(ranked[i].first), percent, ranked[i].second.c_str());
        lines += line;
    }
    return lines;
}

// The count is tested before it is raised, so after 64 records the next one opens the new file. It
// counts this writer's records, not those already in a continued file.
bool StoreWriter::appendStatistics(const std::string& record, std::int64_t timeMicros)
{
    // A new statistics file every 64 records, as the daemon starts new ones over time.
    if (statisticsRecords_ > 0 && statisticsRecords_ % 64 == 0)
        ++statisticsFile_;
    ++statisticsRecords_;
    const std::string path =
        (fs::path(diagnostics_) / ("logdata.statistics." + std::to_string(statisticsFile_) + ".txt"))
            .string();
    logstore::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    const std::string text = "--- !logd statistics record\n" + record;
    if (!fd.valid() || !logstore::writeAll(fd.get(), text.data(), text.size())) {
        error_ = "cannot write " + path;
        return false;
    }
    // Writing moves the file's time to the present, so the date is set again after every record.
    logstore::setFileTime(path, timeMicros);
    return true;
}

// Closes the series' current file and starts the next number; only Persist leaves a statistics
// record of it. The flush comes first, since data written later would undo the date set below.
bool StoreWriter::rotate(Series& series)
{
    if (!series.writer->flush()) {
        error_ = series.writer->lastError();
        return false;
    }
    const std::uint64_t total = series.writer->fileSize();
    if (series.folder == "Persist") {
        char time[logstore::LocalTimeFormatter::kSecondsLength + 1] = {};
        clock_.writeSeconds(series.lastTime / logstore::kMicrosPerSecond, time);
        const std::string record = "type  : File Rotate\nfile  : Persist/" + fileName(series.number)
                                   + "\ntime  : " + time + "\ntotal : " + std::to_string(total)
                                   + "\nprocs :\n" + processLines(series.bytesByProcess, total);
        if (!appendStatistics(record, series.lastTime))
            return false;
    }
    // A rotated file is dated by its last entry, as the daemon's closed files are.
    logstore::setFileTime(series.writer->path(), series.lastTime);
    series.bytesByProcess.clear();
    // Raised only now, because the record above names the file being closed.
    ++series.number;
    series.writer = logstore::TraceWriter::create(
        (fs::path(diagnostics_) / series.folder / fileName(series.number)).string(), error_);
    return series.writer != nullptr;
}

bool StoreWriter::write(const EntryView& e)
{
    Series& series = seriesFor(e);
    // The size is tested before the append, so a file may pass rotateBytes by its last entry, and
    // the entry that finds it full opens the new file.
    if (!series.folder.empty() && series.writer->fileSize() >= options_.rotateBytes && !rotate(series))
        return false;
    if (!series.writer->append(e)) {
        error_ = series.writer->lastError();
        return false;
    }
    // An entry counts as 133 plus its message size, so a message of 67 counts 200. Rotation sets
    // these counts against the real file size, so its shares need not add up to 100.
    const std::uint64_t bytes = 133 + e.eventMessage.size();
    series.bytesByProcess[std::string(e.processImagePath)] += bytes;
    series.lastTime = e.timeMicros;
    if (firstTime_ == INT64_MIN)
        firstTime_ = e.timeMicros;
    if (series.folder.empty()) {
        liveBytesByProcess_[std::string(e.processImagePath)] += bytes;
        // With a limit of 1000, the 1000th live entry writes the record and restarts the count.
        // Only the counters are cleared; the entries stay in the live file. Here total is the sum
        // of the counts, so the shares are of that sum.
        if (++liveEntriesSinceRollover_ >= options_.memoryRolloverEntries) {
            std::uint64_t total = 0;
            for (const auto& [process, b] : liveBytesByProcess_)
                total += b;
            char time[logstore::LocalTimeFormatter::kSecondsLength + 1] = {};
            clock_.writeSeconds(e.timeMicros / logstore::kMicrosPerSecond, time);
            const std::string record = std::string("type  : Memory Rollover\nbuffer: LiveData\ntime  : ")
                                       + time + "\ntotal : " + std::to_string(total) + "\nprocs :\n"
                                       + processLines(liveBytesByProcess_, total);
            liveEntriesSinceRollover_ = 0;
            liveBytesByProcess_.clear();
            if (!appendStatistics(record, e.timeMicros))
                return false;
        }
    }
    return true;
}

// Stops at the first series that fails, leaving later ones unflushed and undated. Each file is
// dated after its flush, as the writing itself would change the time.
bool StoreWriter::flush()
{
    for (Series& series : series_) {
        // The writer can be null when open() gave up partway and the destructor calls this.
        if (series.writer && !series.writer->flush()) {
            error_ = series.writer->lastError();
            return false;
        }
        // A file still without entries is dated like the store's other first files.
        const std::int64_t dated = series.lastTime != INT64_MIN ? series.lastTime : firstTime_;
        if (series.writer && dated != INT64_MIN)
            logstore::setFileTime(series.writer->path(), dated);
    }
    // Until the first entry arrives there is no date to give, so the paths are kept for a later
    // flush(). Clearing them means each file is dated once.
    if (firstTime_ != INT64_MIN) {
        for (const std::string& path : undatedFiles_)
            logstore::setFileTime(path, firstTime_);
        undatedFiles_.clear();
    }
    return true;
}

// Files each image path under its UUID without dashes: the first two characters name the folder,
// the other 30 the file, so one starting "3F2A" goes to folder 3F in a file starting "2A". An
// image already recorded is kept as it is.
bool StoreWriter::recordImages(const std::vector<ImageRecord>& images)
{
    for (const ImageRecord& image : images) {
        std::string hex;
        for (const char c : image.uuid)
            if (c != '-')
                hex.push_back(c);
        // An image without a full 32-character UUID is skipped and does not fail the call.
        if (hex.size() != 32)
            continue;
        const fs::path folder = fs::path(root_) / "uuidtext" / hex.substr(0, 2);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec
            || !writeFileOnce(folder / hex.substr(2), "LMRUUIDT\n" + image.path + "\n", error_,
                              undatedFiles_)) {
            if (error_.empty())
                error_ = "cannot create " + folder.string();
            return false;
        }
    }
    return true;
}

// Asks the writers and not lastTime, which openSeries() leaves unset for a reopened live file.
// Without any open writer the result is INT64_MIN.
std::int64_t StoreWriter::newestTimeMicros() const
{
    std::int64_t newest = INT64_MIN;
    for (const Series& series : series_)
        if (series.writer)
            newest = std::max(newest, series.writer->newestTimeMicros());
    return newest;
}

} // namespace lumora::loggen
