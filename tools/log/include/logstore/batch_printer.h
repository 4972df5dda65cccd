#pragma once

#include "logstore/entry_stream.h"
#include "logstore/log_entry.h"
#include "logstore/output_style.h"
#include "logstore/predicate.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumora::logstore {

// Prints entries as EntryPrinter does, byte for byte, but formats runs of them on several
// threads and writes the finished runs in order, in large blocks. The reading thread only
// copies each entry and its texts and counts it; or, for an entry read from a store, holds
// what keeps its record valid and leaves the decoding to the formatting thread.
class BatchPrinter {
public:
    BatchPrinter(Style style, int fd);
    ~BatchPrinter();
    BatchPrinter(const BatchPrinter&) = delete;
    BatchPrinter& operator=(const BatchPrinter&) = delete;

    // Text before the listing (the default style's predicate line).
    void prefix(std::string_view text);
    void begin();
    // With `owners`, the texts are not copied: they must stay valid while the owners are held
    // (the stream that gave the entry outlives this printer).
    void write(const EntryView& entry, const TextOwners* owners = nullptr);
    void end();
    // Writes everything still pending (a listing stopped early has no end()); false when the output could not be written.
    bool flush();
    bool failed();

    // Before the first write(): keeps only the entries `predicate` matches, tested on the
    // formatting threads, each with a copy of its own. When the tests spend more than
    // `secondsPer100k` seconds for each 100,000 entries (as PredicateBudget counts) the listing
    // stops after the entries tested before, in order: budgetSpent(). False when the text
    // is not a predicate.
    bool filter(const std::string& predicate, double secondsPer100k);
    // Formats and writes every entry given so far; budgetSpent() is then final.
    void finishRuns() { writePending(); }
    bool budgetSpent() const { return stop_.load(std::memory_order_relaxed); }
    std::uint64_t evaluated() const { return evaluated_.load(std::memory_order_relaxed); }

    // Entries of a run, and the bytes of texts it holds before it is handed out.
    static constexpr std::size_t kRunEntries = 2048;
    static constexpr std::size_t kRunTextBytes = 1u << 20;

private:
    // A run of copied entries and, once formatted, its text.
    struct Run {
        std::uint64_t first = 0; // the index of its first entry in the listing
        std::vector<EntryView> entries;
        std::vector<EntryRecord> records; // a run holds either entries or records
        std::unique_ptr<char[]> texts;
        std::size_t textCapacity = 0;
        std::size_t textUsed = 0;
        std::vector<std::shared_ptr<const void>> owners; // of texts not copied
        OutputSink output{OutputSink::kInMemory};        // its memory kept from run to run
        bool done = false;
        // Of a filtered run: what it printed, and whether the budget stopped it part-way.
        std::uint64_t printed = 0;
        Summary summary;
        bool cut = false;
    };
    class Tests;
    std::string_view keep(Run& run, std::string_view text);
    std::unique_ptr<Run> newRun(std::size_t textBytes);
    void submit();
    void writePending();
    void writeOldest();
    void format(Run& run, EntryPrinter& printer, Predicate* predicate);
    void writeRun(Run& run);
    void work();
    void startWorkers();

    Style style_;
    OutputSink sink_;
    EntryPrinter printer_; // begin() and end(), and the counts the default style ends with
    std::unique_ptr<Run> filling_;
    std::uint64_t written_ = 0;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable runDone_;
    std::deque<std::unique_ptr<Run>> inFlight_; // in listing order
    std::vector<std::unique_ptr<Run>> spare_;   // written, to be filled again
    std::deque<Run*> queue_;                    // not yet taken by a worker
    std::vector<std::thread> workers_;
    bool stopping_ = false;

    std::string predicateText_;            // empty: no filter
    std::unique_ptr<Predicate> predicate_; // the reading thread's, for a short listing
    double budgetPer100k_ = 0;
    std::atomic<std::int64_t> spentNanos_{0};
    std::atomic<std::uint64_t> evaluated_{0};
    std::atomic<bool> stop_{false};
    std::uint64_t printed_ = 0; // by a filtered listing, in the runs written
    bool discarding_ = false;   // behind a run the budget cut short
};

} // namespace lumora::logstore
