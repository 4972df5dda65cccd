#pragma once

#include "logstore/output_style.h"
#include "logstore/predicate.h"
#include "logstore/store.h"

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

// The options of `log show`, read and checked.
struct ShowOptions {
    Source source;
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

// Whether the kind switches let an entry through.
bool passesKindSwitches(const ShowOptions& options, const EntryView& entry);

// Streams the selected entries to `outFd`; returns the status, with `error` set on failure.
// What was skipped in damaged files goes to `warnings`, one line each. A predicate that
// spends more than its budget stops the listing with kStatusTempFail.
int runShow(const ShowOptions& options, int outFd, std::string& error, std::vector<std::string>& warnings);

// The usage text.
std::string usageText();

} // namespace lumora::logstore
