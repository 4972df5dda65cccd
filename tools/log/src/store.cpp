#include "logstore/store.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lumora::logstore {

namespace fs = std::filesystem;

std::string storeRoot()
{
    const char* value = std::getenv(kStoreRootVariable);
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
        if (isTraceFileName(item.path()) && item.is_regular_file(itemError))
            files.push_back(item.path().string());
    }
    return true;
}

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
        fs::directory_iterator probe(source.path, ec);
        if (ec) {
            error = "cannot read the logarchive " + source.path + ": " + ec.message();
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

namespace {

// The time of a file's first entry, or nothing when it holds none.
std::optional<std::int64_t> firstEntryTime(const std::string& file)
{
    std::string ignored;
    auto reader = TraceReader::open(file, ignored);
    if (!reader)
        return std::nullopt;
    const EntryView* entry = reader->next();
    return entry ? std::optional(entry->timeMicros) : std::nullopt;
}

} // namespace

std::optional<std::int64_t> newestEntryTime(const std::vector<std::string>& files, std::string& error)
{
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    std::optional<std::int64_t> newest;
    // Per folder, from its newest file back to the first one that holds an entry.
    for (std::size_t end = sorted.size(); end > 0;) {
        const fs::path folder = fs::path(sorted[end - 1]).parent_path();
        std::size_t begin = end;
        while (begin > 0 && fs::path(sorted[begin - 1]).parent_path() == folder)
            --begin;
        for (std::size_t i = end; i > begin; --i) {
            auto reader = TraceReader::open(sorted[i - 1], error);
            if (!reader)
                return std::nullopt;
            reader->skipBefore(INT64_MAX);
            while (reader->next()) {
            }
            if (reader->newestTimeMicros() != INT64_MIN) {
                newest = std::max(newest.value_or(INT64_MIN), reader->newestTimeMicros());
                break;
            }
        }
        end = begin;
    }
    return newest;
}

std::unique_ptr<MergedEntries> MergedEntries::open(const std::vector<std::string>& files, TimeRange range,
                                                   std::string& error)
{
    std::unique_ptr<MergedEntries> merged(new MergedEntries);
    merged->range_ = range;
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& file : sorted) {
        const std::string folder = fs::path(file).parent_path().string();
        if (merged->heads_.empty() || fs::path(merged->heads_.back().files.front()).parent_path() != folder)
            merged->heads_.push_back(Head{{}, 0, nullptr, nullptr, merged->heads_.size()});
        merged->heads_.back().files.push_back(file);
    }
    for (Head& head : merged->heads_) {
        // Files wholly before the range are passed over: the next one starts no later.
        while (head.nextFile + 1 < head.files.size()) {
            const auto nextStart = firstEntryTime(head.files[head.nextFile + 1]);
            if (!nextStart || *nextStart > range.start)
                break;
            ++head.nextFile;
        }
        if (!merged->openNextFile(head, error) || !merged->advance(head, error))
            return nullptr;
    }
    for (std::size_t i = 0; i < merged->heads_.size(); ++i)
        if (merged->heads_[i].entry)
            merged->heap_.push_back(i);
    std::make_heap(merged->heap_.begin(), merged->heap_.end(),
                   [m = merged.get()](std::size_t a, std::size_t b) { return m->later(a, b); });
    return merged;
}

bool MergedEntries::openNextFile(Head& head, std::string& error)
{
    if (head.reader && head.reader->damaged())
        damages_.push_back(head.reader->path() + ": " + head.reader->damage());
    head.reader.reset();
    if (head.nextFile >= head.files.size())
        return true;
    head.reader = TraceReader::open(head.files[head.nextFile++], error);
    if (!head.reader)
        return false;
    head.reader->skipBefore(range_.start);
    return true;
}

bool MergedEntries::advance(Head& head, std::string& error)
{
    head.entry = nullptr;
    while (head.reader) {
        head.entry = head.reader->next();
        if (head.entry) {
            // Each series is written in time order, so the first entry past the end closes it.
            if (head.entry->timeMicros > range_.end) {
                head.entry = nullptr;
                head.nextFile = head.files.size();
                return openNextFile(head, error);
            }
            return true;
        }
        if (!openNextFile(head, error))
            return false;
    }
    return true;
}

bool MergedEntries::later(std::size_t a, std::size_t b) const
{
    const EntryView* x = heads_[a].entry;
    const EntryView* y = heads_[b].entry;
    if (x->timeMicros != y->timeMicros)
        return x->timeMicros > y->timeMicros;
    return heads_[a].order > heads_[b].order;
}

const EntryView* MergedEntries::next()
{
    const auto later = [this](std::size_t a, std::size_t b) { return this->later(a, b); };
    if (pending_ != SIZE_MAX) {
        if (!advance(heads_[pending_], error_))
            heads_[pending_].entry = nullptr;
        if (heads_[pending_].entry) {
            heap_.push_back(pending_);
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
        pending_ = SIZE_MAX;
    }
    if (heap_.empty())
        return nullptr;
    std::pop_heap(heap_.begin(), heap_.end(), later);
    pending_ = heap_.back();
    heap_.pop_back();
    return heads_[pending_].entry;
}

} // namespace lumora::logstore
