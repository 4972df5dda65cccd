/*
 * Follows a growing store and gives out the entries written after it was opened, merged by time
 * from several series of trace files. Opening places each series at the end of its newest file.
 * From then on the caller calls refresh() to pick up new records and newer files, then next()
 * until it returns null. Each series keeps at most one entry read ahead, and the merge compares
 * these.
 */
#include "logstore/store_follower.h"

#include "logstore/store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace lumora::logstore {

namespace fs = std::filesystem;

std::unique_ptr<StoreFollower> StoreFollower::open(const std::string& root, std::string& error)
{
    // The same checks and messages as a listing of the live store.
    const auto files = traceFilesOf(Source{Source::Kind::Live, root}, error);
    if (!files)
        return nullptr;
    std::unique_ptr<StoreFollower> follower(new StoreFollower);
    follower->diagnostics_ = (fs::path(root) / "diagnostics").string();
    follower->bootUUID_ = bootUUIDOf(Source{Source::Kind::Live, root});
    for (const char* folder : kTraceFolders)
        follower->series_.push_back(Series{folder, {}, nullptr, nullptr});
    follower->series_.push_back(Series{{}, {}, nullptr, nullptr});
    for (Series& series : follower->series_) {
        std::string newest;
        // Walks to the last file without opening the earlier ones, with path as the cursor that
        // nextFileOf() compares against. Clearing it afterwards lets a series that has no file yet
        // start with the first that appears.
        for (std::string next = follower->nextFileOf(series); !next.empty();) {
            newest = next;
            series.path = next;
            next = follower->nextFileOf(series);
        }
        series.path.clear();
        if (newest.empty() || !follower->openFile(series, newest))
            continue;
        // What is there already was written before the stream began.
        series.reader->skipBefore(INT64_MAX);
        while (series.reader->next()) {
        }
        series.reader->skipBefore(INT64_MIN);
    }
    return follower;
}

std::string StoreFollower::nextFileOf(const Series& series) const
{
    if (series.folder.empty()) {
        const std::string live = (fs::path(diagnostics_) / kLiveDataName).string();
        std::error_code ec;
        return series.path.empty() && fs::is_regular_file(live, ec) ? live : std::string();
    }
    // Names are zero-padded sequence numbers, so name order is the series' order.
    std::string best;
    std::error_code ec;
    const fs::path folder = fs::path(diagnostics_) / series.folder;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".tracev3")
            continue;
        const std::string path = it->path().string();
        // Keeps the smallest path above the current one: with 05 reached and 04, 06 and 07
        // present, the answer is 06. An unreadable folder gives an empty string, like one without
        // a newer file.
        if (path > series.path && (best.empty() || path < best))
            best = path;
    }
    return best;
}

bool StoreFollower::openFile(Series& series, const std::string& path)
{
    if (series.reader)
        describeSkips(*series.reader, true, warnings_);
    series.reader.reset();
    // Set even if opening then fails, so that nextFileOf() moves past the unreadable file instead
    // of giving it again.
    series.path = path;
    std::string error;
    series.reader = TraceReader::open(path, error);
    if (!series.reader) {
        warnings_.push_back(skippedFileWarning(path, error));
        return false;
    }
    series.reader->setBootUUID(bootUUID_);
    return true;
}

void StoreFollower::advance(Series& series)
{
    series.entry = series.reader ? series.reader->next() : nullptr;
}

void StoreFollower::refresh()
{
    if (pending_) {
        advance(*pending_);
        pending_ = nullptr;
    }
    for (Series& series : series_) {
        // An entry still waiting here must be given out first; reading on would replace it and
        // lose it.
        if (series.entry)
            continue;
        if (series.reader) {
            series.reader->resume();
            advance(series);
        }
        // A newer file means this one is finished: the writer made it only after its
        // last record here, so one more read after seeing it finds the last of them.
        while (!series.entry) {
            const std::string next = nextFileOf(series);
            if (next.empty())
                break;
            if (series.reader) {
                series.reader->resume();
                advance(series);
                if (series.entry)
                    break;
            }
            if (openFile(series, next))
                advance(series);
        }
    }
}

const EntryView* StoreFollower::next()
{
    // The series of the last returned entry is read further only now, so the caller must be done
    // with that pointer before calling next() or refresh() again.
    if (pending_) {
        advance(*pending_);
        pending_ = nullptr;
    }
    Series* oldest = nullptr;
    // Of waiting times 300, 100 and 200, the 100 goes first; on a tie the earlier series wins.
    // Only entries already read are compared, so a late one with an older time can follow newer
    // ones.
    for (Series& series : series_)
        if (series.entry && (!oldest || series.entry->timeMicros < oldest->entry->timeMicros))
            oldest = &series;
    if (!oldest)
        return nullptr;
    pending_ = oldest;
    return oldest->entry;
}

std::vector<std::string> StoreFollower::warnings() const
{
    std::vector<std::string> all = warnings_;
    for (const Series& series : series_)
        if (series.reader)
            describeSkips(*series.reader, false, all);
    return all;
}

} // namespace lumora::logstore
