#pragma once

#include <logstore/log_entry.h>
#include <logstore/time_text.h>
#include <logstore/trace_file.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumora::loggen {

// One executable image of the store: its UUID (upper-case, with hyphens) and path.
struct ImageRecord {
    std::string uuid;
    std::string path;
};

// Plays the log daemon's part: routes entries to the store's files, rotates the Persist
// series, and keeps the statistics files, version.plist, timesync and uuidtext.
class StoreWriter {
public:
    // Sizes at which files rotate and memory statistics are written; the boot.
    struct Options {
        std::uint64_t rotateBytes = 8u << 20;
        std::uint64_t memoryRolloverEntries = 20000;
        std::string bootUUID;
    };

    // A fresh store under `root`. Refuses a store that already holds trace files unless
    // `append` is set, in which case the existing files are continued. The writer holds an
    // exclusive lock on the store's diagnostics folder while it lives; a second writer is
    // refused with a message.
    static std::unique_ptr<StoreWriter> open(const std::string& root, const Options& options, bool append,
                                             std::string& error);
    ~StoreWriter();

    bool write(const logstore::EntryView& entry);
    // Pushes everything written so far into the files, whole records only.
    bool flush();
    // Makes sure each image has its uuidtext file.
    bool recordImages(const std::vector<ImageRecord>& images);

    // The newest entry in the store, or INT64_MIN when it holds none.
    std::int64_t newestTimeMicros() const;
    const std::string& lastError() const { return error_; }

private:
    // One folder's current file and what its next rotation record will tell.
    struct Series {
        std::string folder; // "Persist", ... or "" for the live file
        std::unique_ptr<logstore::TraceWriter> writer;
        std::uint64_t number = 0;
        std::map<std::string, std::uint64_t> bytesByProcess;
        std::int64_t lastTime = INT64_MIN;
    };
    StoreWriter() = default;
    bool lockStore(std::string& error);
    bool openSeries(Series& series, bool append);
    bool rotate(Series& series);
    Series& seriesFor(const logstore::EntryView& entry);
    bool appendStatistics(const std::string& record, std::int64_t timeMicros);
    std::string processLines(const std::map<std::string, std::uint64_t>& bytesByProcess,
                             std::uint64_t total) const;
    std::string fileName(std::uint64_t number) const;

    logstore::FileDescriptor lock_;
    std::string root_;
    std::string diagnostics_;
    Options options_;
    std::vector<Series> series_; // Persist, Special, Signpost, HighVolume, live
    std::uint64_t statisticsRecords_ = 0;
    std::uint64_t statisticsFile_ = 0;
    std::uint64_t liveEntriesSinceRollover_ = 0;
    std::map<std::string, std::uint64_t> liveBytesByProcess_;
    logstore::LocalTimeFormatter clock_;
    // Files this writer made that hold no entries (version.plist, timesync, uuidtext):
    // dated by the first entry written, once there is one.
    std::vector<std::string> undatedFiles_;
    std::int64_t firstTime_ = INT64_MIN;
    std::string error_;
};

} // namespace lumora::loggen
