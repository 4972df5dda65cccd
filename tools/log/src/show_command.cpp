/*
 * Turns the arguments of a log listing into options, opens the matching entries and prints them.
 * parseShowArguments fills a ShowOptions or reports an error with an exit status; openEntries then
 * chooses between a journal, an exported journal inside a logarchive and trace files. runShow
 * pulls entries from that stream, drops the kinds not asked for and hands the rest to a
 * BatchPrinter, which also tests the predicate. A --last on anything but the live source stays a
 * number of seconds until the stream is opened, because it counts back from the newest entry found
 * there.
 */
#include "logstore/show_command.h"

#include "logstore/batch_printer.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace lumora::logstore {

namespace {

// The arguments and the one being read.
struct ArgumentCursor {
    // A reference, so the argument list must outlive the cursor.
    const std::vector<std::string_view>& args;
    std::size_t index = 0;
};

// "--name value" or "--name=value".
std::optional<std::string_view> optionValue(ArgumentCursor& cursor, std::string_view name,
                                            std::string_view inlineValue, bool hasInline, std::string& error)
{
    // An inline value counts even when it is empty: "--style=" yields an empty text here, and the
    // caller decides whether to accept it.
    if (hasInline)
        return inlineValue;
    if (cursor.index + 1 >= cursor.args.size()) {
        error = "the option " + std::string(name) + " needs a value";
        return std::nullopt;
    }
    // Moving the shared cursor makes the caller's loop step over the value. The next argument is
    // taken whatever it looks like, so in "--predicate --info" the text "--info" becomes the
    // predicate.
    return cursor.args[++cursor.index];
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size is compared first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

// Matches exact names only. LiveSource::Automatic has no name, so it cannot be asked for on the
// command line.
std::optional<LiveSource> liveSourceNamed(std::string_view name)
{
    if (name == "journal")
        return LiveSource::Journal;
    if (name == "store")
        return LiveSource::Store;
    return std::nullopt;
}

bool defaultLiveSourceIsJournal()
{
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        // A variable set to an empty text counts as not set.
        return value && *value;
    };
    // Naming only a store root settles the choice without looking at the journal. With both
    // variables set, or neither, the journal wins if it holds readable entries.
    if (named(kStoreRootVariable) && !named(kJournalVariable))
        return false;
    return journalHoldsReadableEntries(liveJournal());
}

std::string usageText()
{
    return "usage: log show [--source journal|store] [--archive PATH | --file PATH | PATH] [--predicate "
           "TEXT]\n"
           "                [--style default|json|ndjson|compact] [--info] [--debug] [--signpost]\n"
           "                [--start DATE] [--end DATE] [--last N[s|m|h|d]] [--predicate-budget SECONDS]\n"
           "       log stream [--predicate TEXT] [--style default|json|ndjson|compact] [--level "
           "default|info|debug]\n"
           "                  [--type activity|log|trace]... [--signpost] [--source]\n"
           "       log collect [--source journal|store] --output PATH (--last N[s|m|h|d] | --start DATE) "
           "[--end DATE]\n"
           "PATH: a logarchive, a .tracev3 file, a journal file or a folder of journal files\n"
           "DATE: \"yyyy-MM-dd HH:mm:ss\", \"yyyy-MM-dd\", \"yyyy-MM-dd HH:mm:ss+zzzz\" or @unixtime\n";
}

// Reads all arguments first and checks combinations afterwards, so the order of the options does
// not matter. The caller passes the current time and the root of the live store. result.options is
// assigned only after the last check, so a failure carries just the message and kStatusUsage.
Parsed<ShowOptions> parseShowArguments(const std::vector<std::string_view>& args, std::int64_t nowMicros,
                                       const std::string& root)
{
    Parsed<ShowOptions> result;
    ShowOptions options;
    options.source = Source{Source::Kind::Live, root};
    bool sourceGiven = false;
    std::optional<std::int64_t> start, end, last;
    std::string error;
    const auto fail = [&](std::string message) {
        result.error = std::move(message);
        result.status = kStatusUsage;
        return result;
    };
    const auto setSource = [&](Source::Kind kind, std::string_view path) {
        // A second path is refused even if it equals the first. The live default set above does
        // not count as given, so one path can still replace it.
        if (sourceGiven)
            return false;
        options.source = Source{kind, std::string(path)};
        sourceGiven = true;
        return true;
    };
    bool predicateGiven = false;
    ArgumentCursor cursor{args};
    for (; cursor.index < args.size(); ++cursor.index) {
        const std::string_view arg = args[cursor.index];
        if (arg.size() < 2 || arg.substr(0, 2) != "--") {
            // An empty argument, a lone "-" and single-dash forms such as "-x" are refused;
            // anything else without "--" is taken as a path.
            if (arg.empty() || arg.front() == '-')
                return fail("unknown option " + std::string(arg));
            // Goes by the name alone: "a.tracev3" becomes a File, "logs" an Archive. A folder of
            // journal files therefore starts as an Archive and is told apart after the loop.
            const auto kind =
                endsWith(arg, ".tracev3") || endsWith(arg, ".journal") || endsWith(arg, ".journal~")
                    ? Source::Kind::File
                    : Source::Kind::Archive;
            if (!setSource(kind, arg))
                return fail("more than one source given (" + std::string(arg) + ")");
            continue;
        }
        const auto equals = arg.find('=');
        // Only the first '=' splits, so "--predicate=a=b" gives the name "--predicate" and the
        // value "a=b". Without a '=' the position is npos and substr keeps the whole argument.
        const std::string_view name = arg.substr(0, equals);
        const bool hasInline = equals != std::string_view::npos;
        const std::string_view inlineValue = hasInline ? arg.substr(equals + 1) : std::string_view{};
        const auto value = [&]() { return optionValue(cursor, name, inlineValue, hasInline, error); };
        const auto flag = [&](bool& target) {
            // Refuses "--info=no", which would otherwise switch the option on.
            if (hasInline)
                return false;
            target = true;
            return true;
        };
        if (name == "--info" || name == "--debug" || name == "--signpost") {
            bool& target = name == "--info"    ? options.info
                           : name == "--debug" ? options.debug
                                               : options.signpost;
            if (!flag(target))
                return fail("the option " + std::string(name) + " takes no value");
        } else if (name == "--archive" || name == "--file") {
            const auto path = value();
            if (!path)
                return fail(error);
            if (path->empty())
                return fail("the option " + std::string(name) + " needs a path");
            if (!setSource(name == "--archive" ? Source::Kind::Archive : Source::Kind::File, *path))
                return fail("more than one source given (" + std::string(name) + ")");
        } else if (name == "--source") {
            const auto text = value();
            if (!text)
                return fail(error);
            const auto chosen = liveSourceNamed(*text);
            if (!chosen)
                return fail("unknown source \"" + std::string(*text) + "\" (use journal or store)");
            options.liveSource = *chosen;
        } else if (name == "--predicate") {
            const auto text = value();
            if (!text)
                return fail(error);
            // Only the predicate and the source path are refused when repeated; a second --style,
            // --start or --last replaces the first.
            if (predicateGiven)
                return fail("the option --predicate is given twice");
            predicateGiven = true;
            options.predicateText = std::string(*text);
        } else if (name == "--style") {
            const auto text = value();
            if (!text)
                return fail(error);
            const auto style = styleNamed(*text);
            if (!style)
                return fail("unknown style \"" + std::string(*text)
                            + "\" (use default, json, ndjson or compact)");
            options.style = *style;
        } else if (name == "--start" || name == "--end") {
            const auto text = value();
            if (!text)
                return fail(error);
            const auto moment = parseDateArgument(*text, error);
            if (!moment)
                return fail(error);
            (name == "--start" ? start : end) = *moment;
        } else if (name == "--predicate-budget") {
            const auto text = value();
            if (!text)
                return fail(error);
            double seconds = 0;
            // This end is the place where number reading stopped and hides the outer end time
            // within the branch.
            const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
            // The whole text must be used up, so "10s" fails at the 's'. Writing !(seconds > 0)
            // instead of seconds <= 0 also turns away "nan", which from_chars accepts; "inf" fails
            // the upper bound.
            if (text->empty() || ec != std::errc() || end != text->data() + text->size() || !(seconds > 0)
                || seconds > 86400)
                return fail("cannot read the predicate budget \"" + std::string(*text)
                            + "\" (seconds for each 100,000 entries, more than 0 and at most 86400)");
            options.predicateBudget = seconds;
        } else if (name == "--last") {
            const auto text = value();
            if (!text)
                return fail(error);
            const auto seconds = parseDuration(*text, error);
            if (!seconds)
                return fail(error);
            last = *seconds;
        } else {
            return fail("unknown option " + std::string(name));
        }
    }
    // Both would set the start of the range. --end goes with either of them, as it sets the other
    // bound.
    if (last && start)
        return fail("--last and --start cannot be combined");
    if (options.liveSource != LiveSource::Automatic && sourceGiven)
        return fail("--source chooses the live source and cannot be combined with a file or a logarchive");
    // From here on a set journalFiles, not source.kind, marks a journal; openEntries looks at it
    // first.
    if (options.source.kind == Source::Kind::File && isJournalFile(options.source.path))
        options.journalFiles = JournalLocation{JournalLocation::Kind::File, options.source.path};
    else if (options.source.kind == Source::Kind::Archive) {
        std::error_code ec;
        const std::filesystem::path bundle(options.source.path);
        // A folder with an Info.plist stays a logarchive even if journal files lie in it. The
        // error_code overloads answer false for a path that cannot be examined instead of
        // throwing.
        if (std::filesystem::is_directory(bundle, ec) && !std::filesystem::exists(bundle / "Info.plist", ec)
            && isJournalFolder(options.source.path))
            options.journalFiles = JournalLocation{JournalLocation::Kind::Folder, options.source.path};
    }
    // For the live source "last" means before now, so the start is fixed here. An archive may be
    // days old, so its span is kept as lastSeconds for openEntries to count back from the newest
    // entry.
    if (last && options.source.kind == Source::Kind::Live)
        options.range.start = saturatingSubtract(nowMicros, *last * kMicrosPerSecond);
    else if (last)
        options.lastSeconds = *last;
    if (start)
        options.range.start = *start;
    if (end)
        options.range.end = *end;
    // Goes by predicateGiven and not by the text, so an explicit empty "--predicate=" is parsed
    // too.
    if (predicateGiven) {
        auto compiled = Predicate::parse(options.predicateText);
        if (auto* failure = std::get_if<PredicateError>(&compiled))
            return fail(failure->describe(options.predicateText));
        // Held through a shared pointer to const, so copies of the options share one parsed
        // predicate that none of them can change.
        options.predicate = std::make_shared<const Predicate>(std::move(std::get<Predicate>(compiled)));
    }
    result.options = std::move(options);
    return result;
}

// Adds up only the time spent inside the predicate, so slow reading or printing does not use up
// the budget. The steady clock keeps a change of the system time out of the sum.
bool PredicateBudget::matches(const Predicate& predicate, const EntryView& entry)
{
    const auto start = std::chrono::steady_clock::now();
    const bool matched = predicate.matches(entry);
    spent_ += std::chrono::steady_clock::now() - start;
    ++evaluated_;
    return matched;
}

bool PredicateBudget::exceeded(double secondsPer100k, double spentSeconds, std::uint64_t evaluated)
{
    // The 1.0 grants one full budget before any entry is counted, so a slow first entry does not
    // stop the listing. With 2 s per 100,000 entries the limit is 2 s at the start, 3 s after
    // 50,000 and 4 s after 100,000.
    return spentSeconds > secondsPer100k * (1.0 + static_cast<double>(evaluated) / 100000.0);
}

bool PredicateBudget::spent() const
{
    return exceeded(secondsPer100k_, std::chrono::duration<double>(spent_).count(), evaluated_);
}

// A signpost is judged by its event type alone, whatever its message type. Entries that are
// neither signposts nor of type Info or Debug pass without a switch.
bool passesKindSwitches(const ShowOptions& options, const EntryView& entry)
{
    if (entry.eventType == EventType::Signpost)
        return options.signpost;
    if (entry.messageType == MessageType::Info)
        return options.info;
    if (entry.messageType == MessageType::Debug)
        return options.debug;
    return true;
}

namespace {

std::string budgetText(double seconds)
{
    char text[32];
    // %g drops trailing zeros, so 2 is shown as "2" where std::to_string would give "2.000000".
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

} // namespace

std::string budgetSpentMessage(double secondsPer100k, std::uint64_t evaluated)
{
    return "the predicate used up its time budget (" + budgetText(secondsPer100k)
           + " s for each 100,000 entries, --predicate-budget) after " + std::to_string(evaluated)
           + " entries, and the listing was stopped; a MATCHES pattern that backtracks is the usual cause";
}

namespace {

// Replaces the start only if a span was asked for and a newest entry exists. A source without
// entries keeps its range as it was.
TimeRange countedBack(TimeRange range, std::optional<std::int64_t> lastSeconds,
                      std::optional<std::int64_t> newest)
{
    if (lastSeconds && newest)
        range.start = saturatingSubtract(*newest, *lastSeconds * kMicrosPerSecond);
    return range;
}

std::unique_ptr<EntryStream> openJournal(const JournalLocation& location, const ShowOptions& options,
                                         std::string& error, int& status)
{
    auto entries = JournalEntries::open(location, options.range, error);
    if (!entries) {
        // Set only on failure: a single file that cannot be opened counts as bad data, a folder or
        // the live journal as missing input.
        status = location.kind == JournalLocation::Kind::File ? kStatusDataError : kStatusNoInput;
        return nullptr;
    }
    // The newest time is known only once the journal is open, so the stream is opened with the
    // plain range and then restarted with the counted start.
    if (options.lastSeconds)
        entries->restart(countedBack(options.range, options.lastSeconds, entries->newestTime()));
    return entries;
}

} // namespace

// Returns null with error and status filled in when nothing can be opened; on success status is
// left alone. The order of the tests matters: journal files still carry the kind File or Archive
// and would otherwise be handled as trace files.
std::unique_ptr<EntryStream> openEntries(const ShowOptions& options, std::string& error, int& status)
{
    if (options.journalFiles)
        return openJournal(*options.journalFiles, options, error, status);
    // Automatic is resolved here rather than while parsing, so the journal is probed only when a
    // live listing is really opened.
    if (options.source.kind == Source::Kind::Live
        && (options.liveSource == LiveSource::Journal
            || (options.liveSource == LiveSource::Automatic && defaultLiveSourceIsJournal())))
        return openJournal(liveJournal(), options, error, status);
    if (options.source.kind == Source::Kind::Archive) {
        // A logarchive collected from the journal holds its entries in the export form.
        const std::string exported =
            (std::filesystem::path(options.source.path) / kJournalExportName).string();
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(options.source.path) / "Info.plist", ec)
            && std::filesystem::is_regular_file(exported, ec)) {
            auto probe = ExportEntries::open(exported, options.range, error);
            if (!probe) {
                status = kStatusNoInput;
                return nullptr;
            }
            // Without --last the probe already has the right range and is itself the stream.
            if (!options.lastSeconds)
                return probe;
            const auto newest = probe->newestTime();
            // The first reader is released before the export is opened again with the narrowed
            // range.
            probe.reset();
            auto entries =
                ExportEntries::open(exported, countedBack(options.range, options.lastSeconds, newest), error);
            if (!entries)
                status = kStatusNoInput;
            return entries;
        }
    }
    const auto files = traceFilesOf(options.source, error);
    if (!files) {
        status = kStatusNoInput;
        return nullptr;
    }
    // newestEntryTime has to read through files, so it runs only when --last needs it.
    const TimeRange range = countedBack(options.range, options.lastSeconds,
                                        options.lastSeconds ? newestEntryTime(*files) : std::nullopt);
    auto entries = MergedEntries::open(*files, range, error, bootUUIDOf(options.source));
    if (!entries)
        status = options.source.kind == Source::Kind::File ? kStatusDataError : kStatusNoInput;
    return entries;
}

// Returns the exit status and fills error for a failure. Warnings are handed over only if the
// listing got as far as reading.
int runShow(const ShowOptions& options, int outFd, std::string& error, std::vector<std::string>& warnings)
{
    int openStatus = kStatusOk;
    auto entries = openEntries(options, error, openStatus);
    if (!entries)
        return openStatus;
    BatchPrinter printer(options.style, outFd);
    // Only the default style gets this line; in the JSON styles it would not be valid output.
    if (options.style == Style::Default && !options.predicateText.empty())
        printer.prefix("Filtering the log data using \"" + options.predicateText + "\"\n");
    // The predicate is tested on the formatting threads, so only the kinds are read here.
    if (options.predicate && !printer.filter(options.predicateText, options.predicateBudget)) {
        error = "cannot read the predicate";
        return kStatusUsage;
    }
    entries->decodeOnlyKinds();
    printer.begin();
    while (const EntryView* entry = entries->next()) {
        // Tested before the entry is handed over, so dropped kinds cost no formatting and no
        // predicate time.
        if (!passesKindSwitches(options, *entry))
            continue;
        // textOwners refers to the entry just returned, so it must be asked before the next call
        // of next().
        printer.write(*entry, entries->textOwners());
        // Stops reading early once the output has failed or the budget is gone, instead of going
        // through the rest of the source.
        if (printer.failed() || printer.budgetSpent())
            break;
    }
    printer.finishRuns();
    int status = kStatusOk;
    // Asked again after finishRuns, so a budget that runs out only there is still reported.
    if (printer.budgetSpent()) {
        error = budgetSpentMessage(options.predicateBudget, printer.evaluated());
        status = kStatusTempFail;
    } else {
        printer.end();
    }
    // Taken after the loop because the merged stream adds warnings while it closes one file and
    // opens the next.
    warnings = entries->warnings();
    // flush stands first so that it runs even after a spent budget; in that case the budget's
    // message and status are kept.
    if (!printer.flush() && status == kStatusOk) {
        error = "cannot write the output";
        return kStatusIoError;
    }
    return status;
}

} // namespace lumora::logstore
