#pragma once

#include "logstore/log_entry.h"
#include "logstore/trace_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::logstore {

// The environment variable naming the folder that holds "diagnostics" and "uuidtext".
inline constexpr const char* kStoreRootVariable = "LUMORA_LOG_STORE_ROOT";
inline constexpr const char* kDefaultStoreRoot = "/var/db";

// LUMORA_LOG_STORE_ROOT when set and not empty, else "/var/db".
std::string storeRoot();

// The folders of a store that hold trace files, and the live file's name.
inline constexpr const char* kTraceFolders[] = {"Persist", "Special", "Signpost", "HighVolume"};
inline constexpr const char* kLiveDataName = "logdata.LiveData.tracev3";

// Where entries come from.
struct Source {
    enum class Kind { Live, Archive, File };
    Kind kind = Kind::Live;
    std::string path; // the store root, the bundle or the file
};

// The trace files of a source, in no particular order; a missing or unreadable source
// gives nothing and `error`. A live store or bundle without any trace file is fine.
std::optional<std::vector<std::string>> traceFilesOf(const Source& source, std::string& error);

// The time of the newest entry in the files (each folder's series ends with its newest
// file), or nothing when they hold none; `error` is set when a file cannot be read.
std::optional<std::int64_t> newestEntryTime(const std::vector<std::string>& files, std::string& error);

// A closed interval of time, microseconds since 1970.
struct TimeRange {
    std::int64_t start = INT64_MIN;
    std::int64_t end = INT64_MAX;
    bool contains(std::int64_t t) const { return t >= start && t <= end; }
};

// The entries of several trace files merged in time order, limited to a range. Files in
// one folder follow one another in time (a rotated series), so they are read one after
// the other and memory stays the same however many there are.
class MergedEntries {
public:
    // Opens every file; the first that fails ends construction with `error`.
    static std::unique_ptr<MergedEntries> open(const std::vector<std::string>& files, TimeRange range,
                                               std::string& error);
    // The next entry in time order; valid until the next call.
    const EntryView* next();
    // Damage met in any file so far (the rest of that file is left out).
    const std::vector<std::string>& damages() const { return damages_; }
    // A file of the series that could not be opened once reading had begun.
    const std::string& error() const { return error_; }

private:
    MergedEntries() = default;
    // One folder's series of files and its current entry.
    struct Head {
        std::vector<std::string> files; // the folder's series, oldest first
        std::size_t nextFile = 0;
        std::unique_ptr<TraceReader> reader;
        const EntryView* entry = nullptr;
        std::size_t order = 0;
    };
    bool openNextFile(Head& head, std::string& error);
    bool advance(Head& head, std::string& error);
    bool later(std::size_t a, std::size_t b) const;
    std::vector<std::string> damages_;
    std::string error_;
    std::vector<Head> heads_;
    std::vector<std::size_t> heap_;  // indices into heads_, a min-heap by time
    std::size_t pending_ = SIZE_MAX; // the head handed out last, advanced on the next call
    TimeRange range_;
};

} // namespace lumora::logstore
