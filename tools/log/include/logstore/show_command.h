#pragma once

#include "logstore/journal.h"
#include "logstore/output_style.h"
#include "logstore/predicate.h"
#include "logstore/store.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::logstore {

// Exit statuses, after sysexits.h.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusUsage = 64;
inline constexpr int kStatusDataError = 65;
inline constexpr int kStatusNoInput = 66;
inline constexpr int kStatusCannotCreate = 73;
inline constexpr int kStatusIoError = 74;
inline constexpr int kStatusTempFail = 75;
inline constexpr int kStatusNoPermission = 77;

// The predicate's time budget by default: seconds for each 100,000 entries it is
// evaluated on, and at least that much in all.
inline constexpr double kDefaultPredicateBudget = 3.0;

// What the live source is: --source journal|store, or, without it, the journal when it
// holds entries this user may read, else the store (see defaultLiveSourceIsJournal).
enum class LiveSource { Automatic, Journal, Store };

// Reads "journal" or "store" for --source.
std::optional<LiveSource> liveSourceNamed(std::string_view name);

// Without --source: the journal when it holds entries this user may read, else the store;
// but a store named by LUMORA_LOG_STORE_ROOT with no journal named by LUMORA_LOG_JOURNAL is
// what a test or a script set up, and is read.
bool defaultLiveSourceIsJournal();

// The options of `log show`, read and checked.
struct ShowOptions {
    Source source;
    LiveSource liveSource = LiveSource::Automatic;
    // --file or --archive naming journal files or a folder of them.
    std::optional<JournalLocation> journalFiles;
    std::string predicateText;
    std::shared_ptr<const Predicate> predicate; // null: every entry
    Style style = Style::Default;
    bool info = false;
    bool debug = false;
    bool signpost = false;
    TimeRange range;
    // --last for an archive or a file counts back from its newest entry, as the real
    // command does; for the live store `range` already counts back from now.
    std::optional<std::int64_t> lastSeconds;
    // --predicate-budget: see kDefaultPredicateBudget.
    double predicateBudget = kDefaultPredicateBudget;
};

// A command's result before it runs: options, or a message and a status.
template<typename Options>
struct Parsed {
    std::optional<Options> options;
    std::string error;
    int status = kStatusOk;
};

// `args` excludes "show". `now` anchors --last; `root` is the live store's root.
Parsed<ShowOptions> parseShowArguments(const std::vector<std::string_view>& args, std::int64_t nowMicros,
                                       const std::string& root);

// Time spent in the predicate against what the listing has earned so far.
class PredicateBudget {
public:
    explicit PredicateBudget(double secondsPer100k) : secondsPer100k_(secondsPer100k) {}
    bool matches(const Predicate& predicate, const EntryView& entry);
    bool spent() const;
    std::uint64_t evaluated() const { return evaluated_; }
    // The rule: `spentSeconds` over `evaluated` entries exceeds `secondsPer100k` for each
    // 100,000 of them, and as much again for the first.
    static bool exceeded(double secondsPer100k, double spentSeconds, std::uint64_t evaluated);

private:
    double secondsPer100k_;
    std::chrono::steady_clock::duration spent_{};
    std::uint64_t evaluated_ = 0;
};
// The message of a listing stopped by its spent budget.
std::string budgetSpentMessage(double secondsPer100k, std::uint64_t evaluated);

// Whether the kind switches let an entry through.
bool passesKindSwitches(const ShowOptions& options, const EntryView& entry);

// The entries of the options' source within `range`; null with `error` and `status` set
// when it cannot be read. A live source chosen automatically is decided here.
std::unique_ptr<EntryStream> openEntries(const ShowOptions& options, std::string& error, int& status);

// Streams the selected entries to `outFd`; returns the status, with `error` set on failure.
// What was skipped in damaged files goes to `warnings`, one line each. A predicate that
// spends more than its budget stops the listing with kStatusTempFail.
int runShow(const ShowOptions& options, int outFd, std::string& error, std::vector<std::string>& warnings);

// The usage text.
std::string usageText();

} // namespace lumora::logstore
