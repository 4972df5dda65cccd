#pragma once

#include "logstore/log_entry.h"
#include "logstore/trace_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumora::logstore {

// The entries a writer appends to a live store from the moment this was opened, as the
// log daemon hands them to `log stream`. Each folder's series is followed at its newest
// file; what the files held at opening is passed over, a file that appears later (a
// rotation, a folder's first file) is read from its start. Readers take no lock.
class StoreFollower {
public:
    // Fails, with `error`, when `root` holds no readable store.
    static std::unique_ptr<StoreFollower> open(const std::string& root, std::string& error);

    // Looks once at every series for records and files written since the last look.
    void refresh();
    // The next entry the last refresh() found, the oldest of the series' next ones; null
    // when they are used up. Valid until the next call.
    const EntryView* next();
    // What was skipped in damaged files so far, one line each (see describeSkips).
    std::vector<std::string> warnings() const;

private:
    StoreFollower() = default;
    // One folder's series (or the live-data file alone) and where it is read.
    struct Series {
        std::string folder; // empty for the live-data file
        std::string path;   // the file being read, empty before the first
        std::unique_ptr<TraceReader> reader;
        const EntryView* entry = nullptr;
    };
    // The series' file after `path` in name order, or empty.
    std::string nextFileOf(const Series& series) const;
    bool openFile(Series& series, const std::string& path);
    void advance(Series& series);

    std::string diagnostics_;
    std::string bootUUID_;
    std::vector<Series> series_;
    std::vector<std::string> warnings_;
    Series* pending_ = nullptr; // handed out last, advanced on the next call
};

} // namespace lumora::logstore
