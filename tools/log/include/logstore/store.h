#pragma once

#include "logstore/entry_stream.h"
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

// The boot UUID the source's newest timesync file names ("LMRTSYNC\n" + UUID), or
// empty (a single trace file, a store without one). The stand-in's stores hold one boot.
std::string bootUUIDOf(const Source& source);

// The time of the newest entry in the files (each folder's series ends with its newest
// file), or nothing when they hold none. Files that cannot be read are passed over.
std::optional<std::int64_t> newestEntryTime(const std::vector<std::string>& files);

// A closed interval of time, microseconds since 1970.
struct TimeRange {
    std::int64_t start = INT64_MIN;
    std::int64_t end = INT64_MAX;
    bool contains(std::int64_t t) const { return t >= start && t <= end; }
};

// `a - b` held to the range of 64 bits (a damaged time must not wrap around).
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b);

// One warning line per thing a reader skipped in its file, "PATH: skipped ...". The
// unfinished tail of a file is told only when `tailIsDamage` (a closed file of a series;
// in the newest one it is a record still being written).
void describeSkips(const TraceReader& reader, bool tailIsDamage, std::vector<std::string>& warnings);
// "PATH: skipped the whole file (why)" for a file that cannot be opened as ours.
std::string skippedFileWarning(const std::string& path, const std::string& openError);

// The entries of several trace files merged in time order, limited to a range. Files in
// one folder follow one another in time (a rotated series), so they are read one after
// the other and memory stays the same however many there are. Every file is read to
// its end, whatever its neighbours' times say, so that an entry with a damaged time
// costs nothing but itself; files that are not ours and damaged bytes are passed over
// and told in warnings().
class MergedEntries : public EntryStream {
public:
    // Fails, with `error`, only when no file at all can be opened and some could not.
    static std::unique_ptr<MergedEntries> open(const std::vector<std::string>& files, TimeRange range,
                                               std::string& error, std::string bootUUID = {});
    // The next entry in time order; valid until the next call.
    const EntryView* next() override;
    // What was skipped so far, one line each (see describeSkips).
    const std::vector<std::string>& warnings() const override { return warnings_; }
    // Its boot UUID lives as long as this stream.
    const TextOwners* textOwners() const override;
    void decodeOnlyKinds() override;

private:
    MergedEntries() = default;
    // One folder's series of files and its current entry.
    struct Head {
        std::vector<std::string> files; // the folder's series, oldest first
        std::size_t nextFile = 0;
        std::unique_ptr<TraceReader> reader;
        const EntryView* entry = nullptr;
    };
    void closeReader(Head& head);
    void openNextFile(Head& head);
    void advance(Head& head);
    std::vector<std::string> warnings_;
    std::string firstOpenError_;
    std::size_t opened_ = 0;
    std::vector<Head> heads_;
    std::size_t pending_ = SIZE_MAX; // the head handed out last, advanced on the next call
    TimeRange range_;
    std::string bootUUID_;
    bool onlyKinds_ = false;
};

} // namespace lumora::logstore
