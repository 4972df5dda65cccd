#pragma once

#include "logstore/output_style.h"
#include "logstore/predicate.h"
#include "logstore/show_command.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::logstore {

// The options of `log stream`, read and checked.
struct StreamOptions {
    std::string root; // the live store's root
    std::string predicateText;
    std::shared_ptr<const Predicate> predicate; // null: every entry
    Style style = Style::Default;
    // --level: Default shows default, error and fault entries, Info adds info, Debug both.
    MessageType level = MessageType::Default;
    // --type, given any number of times: which kinds of event pass; all when none is given.
    bool activity = true, log = true, trace = true;
    bool signpost = false;
    // --source alone: accepted as the real command takes it; the store keeps no symbols,
    // so "source" stays null. --source journal|store names the live source as for
    // `log show` (only the store can be followed).
    bool source = false;
    LiveSource liveSource = LiveSource::Automatic;
    double predicateBudget = kDefaultPredicateBudget;
};

// `args` excludes "stream"; `root` is the live store's root.
Parsed<StreamOptions> parseStreamArguments(const std::vector<std::string_view>& args,
                                           const std::string& root);

// Whether the level, type and signpost switches let an entry through.
bool passesStreamSwitches(const StreamOptions& options, const EntryView& entry);

// How often the store is looked at for new records, in milliseconds.
inline constexpr int kStreamPollMillis = 100;

// Writes to `outFd` each selected entry appended to the store from now on, until `stopFd`
// becomes readable (the signal handler's pipe), the reader of `outFd` goes away (status
// 0, nothing said: nobody is left to read it) or the output fails otherwise. A JSON
// listing is closed on a stop, so what was written is a whole document.
int runStream(const StreamOptions& options, int outFd, int stopFd, std::string& error,
              std::vector<std::string>& warnings);
// The same over the machine's journal (liveJournal()), from the moment it begins; it wakes
// on sd-journal's descriptor (sd_journal_wait's) as soon as entries arrive.
int runJournalStream(const StreamOptions& options, int outFd, int stopFd, std::string& error,
                     std::vector<std::string>& warnings);

} // namespace lumora::logstore
