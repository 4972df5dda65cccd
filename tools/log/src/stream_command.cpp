/*
 * Turns the arguments of a live stream into options and then prints matching entries from the
 * journal or the store until told to stop. Both sources run through one loop, which differs for
 * them only in how new entries are fetched and whether a descriptor can wake it. Each pass
 * fetches, filters by type and level, applies the predicate within its time budget, prints,
 * flushes and then waits. A stop request or a reader that goes away ends the stream with success,
 * while failures give a status and an error text.
 */
#include "logstore/stream_command.h"

#include "logstore/journal.h"
#include "logstore/store_follower.h"
#include "logstore/time_text.h"

#include <cerrno>
#include <charconv>
#include <poll.h>

namespace lumora::logstore {

Parsed<StreamOptions> parseStreamArguments(const std::vector<std::string_view>& args, const std::string& root)
{
    Parsed<StreamOptions> result;
    StreamOptions options;
    options.root = root;
    // Every rejection goes through here, so a failed parse carries a message and the usage status
    // but no options, which are moved into the result only at the very end.
    const auto fail = [&](std::string message) {
        result.error = std::move(message);
        result.status = kStatusUsage;
        return result;
    };
    bool predicateGiven = false;
    bool typeGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.size() < 3 || arg.substr(0, 2) != "--")
            return fail("unknown option " + std::string(arg) + " (log stream reads only the live store)");
        const auto equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const bool hasInline = equals != std::string_view::npos;
        std::string_view value;
        // Accepts both "--style=json" and "--style json". In the second form it advances the
        // loop's own index, so the value is not read again as an option; it is taken even if it
        // starts with dashes.
        const auto takeValue = [&]() {
            if (hasInline) {
                value = arg.substr(equals + 1);
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        if (name == "--source") {
            // A live source's name after it, as `log show` takes it; else the real flag.
            const std::string_view next = hasInline             ? arg.substr(equals + 1)
                                          : i + 1 < args.size() ? args[i + 1]
                                                                : std::string_view{};
            // The following argument is consumed only if it names a live source. Otherwise it
            // stays in place and is parsed as an option of its own on the next turn, while
            // --source counts as a plain flag.
            if (const auto live = liveSourceNamed(next)) {
                options.liveSource = *live;
                if (!hasInline)
                    ++i;
            } else if (hasInline) {
                return fail("unknown live source \"" + std::string(next) + "\" (use journal or store)");
            } else {
                options.source = true;
            }
            continue;
        }
        if (name == "--signpost") {
            if (hasInline)
                return fail("the option --signpost takes no value");
            options.signpost = true;
            continue;
        }
        if (name != "--predicate" && name != "--style" && name != "--level" && name != "--type"
            && name != "--predicate-budget")
            return fail("unknown option " + std::string(name));
        if (!takeValue())
            return fail("the option " + std::string(name) + " needs a value");
        if (name == "--predicate") {
            if (predicateGiven)
                return fail("the option --predicate is given twice");
            predicateGiven = true;
            options.predicateText = std::string(value);
        } else if (name == "--style") {
            const auto style = styleNamed(value);
            if (!style)
                return fail("unknown style \"" + std::string(value)
                            + "\" (use default, json, ndjson or compact)");
            options.style = *style;
        } else if (name == "--level") {
            if (value == "default")
                options.level = MessageType::Default;
            else if (value == "info")
                options.level = MessageType::Info;
            else if (value == "debug")
                options.level = MessageType::Debug;
            else
                return fail("unknown level \"" + std::string(value) + "\" (use default, info or debug)");
        } else if (name == "--type") {
            // The first --type clears all three switches and later ones only add, so "--type log
            // --type trace" shows those two and leaves activities out.
            if (!typeGiven)
                options.activity = options.log = options.trace = false;
            typeGiven = true;
            if (value == "activity")
                options.activity = true;
            else if (value == "log")
                options.log = true;
            else if (value == "trace")
                options.trace = true;
            else
                return fail("unknown type \"" + std::string(value) + "\" (use activity, log or trace)");
        } else {
            double seconds = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The whole text must be a number, so "5s" fails because the parse ends before the
            // "s". Writing the lower bound as !(seconds > 0) also turns away NaN, which would pass
            // a test for seconds <= 0.
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !(seconds > 0)
                || seconds > 86400)
                return fail("cannot read the predicate budget \"" + std::string(value)
                            + "\" (seconds for each 100,000 entries, more than 0 and at most 86400)");
            options.predicateBudget = seconds;
        }
    }
    // Compiled after the loop, so a mistake in any other option is reported before one in the
    // predicate. An empty predicate that was given is still parsed, since the flag and not the
    // text decides.
    if (predicateGiven) {
        auto compiled = Predicate::parse(options.predicateText);
        if (auto* failure = std::get_if<PredicateError>(&compiled))
            return fail(failure->describe(options.predicateText));
        options.predicate = std::make_shared<const Predicate>(std::move(std::get<Predicate>(compiled)));
    }
    result.options = std::move(options);
    return result;
}

bool passesStreamSwitches(const StreamOptions& options, const EntryView& entry)
{
    switch (entry.eventType) {
    case EventType::Signpost:
        // Signposts count as a kind of log entry: they need their own switch and are also hidden
        // when --type leaves logs out.
        if (!options.signpost || !options.log)
            return false;
        break;
    case EventType::Log:
        if (!options.log)
            return false;
        break;
    case EventType::ActivityCreate:
    case EventType::ActivityTransition:
    case EventType::UserAction:
        if (!options.activity)
            return false;
        break;
    case EventType::Trace:
        if (!options.trace)
            return false;
        break;
    case EventType::Loss:
    case EventType::State:
    case EventType::Timesync:
        // Of none of the three types: only a stream that asks for no type shows them.
        if (!(options.activity && options.log && options.trace))
            return false;
        break;
    }
    // Applies to whatever event types got through the switch above. Level info admits Info
    // entries, debug admits Info and Debug, and message types other than these two pass at every
    // level.
    if (entry.messageType == MessageType::Info)
        return options.level == MessageType::Info || options.level == MessageType::Debug;
    if (entry.messageType == MessageType::Debug)
        return options.level == MessageType::Debug;
    return true;
}

namespace {

// Whether the reading end of a pipe or socket `fd` is gone.
bool readerGone(int fd)
{
    // No events are asked for because poll reports errors and hang-ups regardless; the zero
    // timeout makes this a check that never waits.
    pollfd item{fd, 0, 0};
    return ::poll(&item, 1, 0) == 1 && (item.revents & (POLLERR | POLLHUP)) != 0;
}

// Prints what `entries` gives as it comes, until stopped, until its reader goes away or
// until a failure. `takeNew()` makes the entries that came since readable; `wakeFd`, where
// not -1, wakes the loop as they come, which otherwise looks again after the interval.
template<class Entries, class TakeNew>
int printWhileItComes(const StreamOptions& options, Entries& entries, TakeNew takeNew, int wakeFd,
                      const char* waitedOn, int outFd, int stopFd, std::string& error)
{
    OutputSink sink(outFd);
    EntryPrinter printer(options.style, sink);
    if (options.style == Style::Default && !options.predicateText.empty())
        sink.append("Filtering the log data using \"" + options.predicateText + "\"\n");
    printer.begin();
    PredicateBudget budget(options.predicateBudget);
    int status = kStatusOk;
    bool stopped = false;
    bool gone = false;
    while (!stopped && !gone && status == kStatusOk) {
        takeNew();
        while (const EntryView* entry = entries.next()) {
            if (!passesStreamSwitches(options, *entry))
                continue;
            if (options.predicate) {
                const bool matched = budget.matches(*options.predicate, *entry);
                // Tested before the match result, so the entry that used up the budget is not
                // printed even if it matched. The break leaves only the inner loop, so entries
                // accepted before it are still flushed below.
                if (budget.spent()) {
                    error = budgetSpentMessage(options.predicateBudget, budget.evaluated());
                    status = kStatusTempFail;
                    break;
                }
                if (!matched)
                    continue;
            }
            printer.write(*entry);
        }
        // Flushing once per pass shows entries as they arrive instead of when a buffer fills. A
        // failed flush is an error only if the reader is still there.
        if (!sink.flush()) {
            gone = readerGone(outFd);
            if (!gone) {
                error = "cannot write the output";
                status = kStatusIoError;
            }
            break;
        }
        // The output is watched with no events, just to notice its reader leaving while no entries
        // come. The wake descriptor's result is not looked at: it merely cuts the wait short, as
        // every pass fetches new entries anyway.
        pollfd items[3] = {{stopFd, POLLIN, 0}, {outFd, 0, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(items, wakeFd >= 0 ? 3 : 2, kStreamPollMillis);
        if (ready < 0 && errno != EINTR) {
            error = std::string("cannot wait for the ") + waitedOn;
            status = kStatusIoError;
        }
        // Either data on the stop descriptor or the closing of its other end stops the stream.
        // After an interrupted poll ready is negative, so the stale revents are ignored and the
        // loop goes round again.
        stopped = ready > 0 && (items[0].revents & (POLLIN | POLLHUP)) != 0;
        gone = ready > 0 && (items[1].revents & (POLLERR | POLLHUP)) != 0;
    }
    if (gone)
        return kStatusOk;
    // The printer's closing output is written only after a normal stop, not after a failure, and
    // needs a flush of its own because the loop has already done its last one.
    if (status == kStatusOk) {
        printer.end();
        if (!sink.flush()) {
            if (readerGone(outFd))
                return kStatusOk;
            error = "cannot write the output";
            return kStatusIoError;
        }
    }
    return status;
}

} // namespace

int runJournalStream(const StreamOptions& options, int outFd, int stopFd, std::string& error,
                     std::vector<std::string>& warnings)
{
    // What the journal held before the stream began is never shown, as with the store.
    TimeRange range;
    // Taken before the journal is opened, so entries that arrive during the opening still fall
    // within the range.
    range.start = currentTimeMicros();
    auto entries = JournalEntries::open(liveJournal(), range, error);
    if (!entries)
        return kStatusNoInput;
    // sd_journal_wait's descriptor; a journal without one (an error) is looked at again
    // after the interval.
    const int status = printWhileItComes(
        options, *entries, [&] { entries->takeNewEntries(); }, entries->waitDescriptor(), "journal", outFd,
        stopFd, error);
    // Copied only after the loop, so that problems met while streaming are included as well as
    // those from opening.
    warnings = entries->warnings();
    return status;
}

int runStream(const StreamOptions& options, int outFd, int stopFd, std::string& error,
              std::vector<std::string>& warnings)
{
    auto follower = StoreFollower::open(options.root, error);
    if (!follower)
        return kStatusNoInput;
    // The store offers no descriptor to wait on, so new entries are noticed when the poll interval
    // runs out.
    const int status = printWhileItComes(
        options, *follower, [&] { follower->refresh(); }, -1, "store", outFd, stopFd, error);
    warnings = follower->warnings();
    return status;
}

} // namespace lumora::logstore
