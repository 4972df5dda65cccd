// lumora-loggen: writes a realistic log store or logarchive, or feeds a store live.
#include "loggen/generator.h"
#include "loggen/store_writer.h"

#include <logstore/collect_command.h>
#include <logstore/journal.h>
#include <logstore/store.h>
#include <logstore/time_text.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace lumora;
namespace fs = std::filesystem;

namespace {

// The conventional EX_USAGE status for a wrong command line, kept apart from 1 for work that
// failed.
constexpr int kUsage = 64;
constexpr int kFailure = 1;
constexpr std::int64_t kDayMicros = 86400 * logstore::kMicrosPerSecond;

// The type the language allows a signal handler to write. volatile makes the feed loop read it
// afresh on each check.
volatile std::sig_atomic_t stopRequested = 0;

// Does nothing but set the flag, since little else may be done inside a signal handler. runFeed
// notices it and finishes in the normal flow.
void requestStop(int)
{
    stopRequested = 1;
}

// Returns the status it was given, so a caller can report and leave with one "return fail(...)".
int fail(int status, const std::string& message)
{
    std::fprintf(stderr, "lumora-loggen: %s\n", message.c_str());
    return status;
}

std::string usage()
{
    return "usage: lumora-loggen store [--root DIR] [--entries N] [--span DURATION] [--end DATE|now] [--seed "
           "S] "
           "[--append]\n"
           "       lumora-loggen archive --output PATH.logarchive [--entries N] [--span DURATION] [--end "
           "DATE|now] "
           "[--seed S]\n"
           "       lumora-loggen feed [--root DIR] [--rate N] [--seed S]\n"
           "       lumora-loggen journal --output PATH|- [--entries N] [--span DURATION] [--end DATE|now] "
           "[--seed S]\n"
           "DURATION: N[s|m|h|d]; DATE: \"yyyy-MM-dd HH:mm:ss\", \"yyyy-MM-dd\", \"yyyy-MM-dd "
           "HH:mm:ss+zzzz\" or @unixtime\n";
}

// The generator's command-line options.
struct Options {
    // The defaults are worked out when the object is created, so without --end the end is the
    // moment the command started. 10000 entries over a day come to one every 8.64 seconds.
    std::string root = logstore::storeRoot();
    std::string output;
    std::uint64_t entries = 10000;
    std::int64_t spanSeconds = 86400;
    std::int64_t endMicros = logstore::currentTimeMicros();
    std::uint64_t seed = 1;
    std::uint64_t rate = 5;
    bool append = false;
};

// Accepts digits only and requires the whole text to be used. Empty text, a sign, "12x" and a
// number too large for 64 bits all give nullopt.
std::optional<std::uint64_t> wholeNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Reads the options a command allows; a message on failure.
std::optional<std::string> parseOptions(const std::vector<std::string_view>& args,
                                        const std::vector<std::string_view>& allowed, Options& options)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = args[i];
        // Each command passes its own list, so an option that is valid elsewhere, such as --append
        // with feed, is refused here as unknown.
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return "unknown option " + std::string(name);
        // The only option without a value; it has to be handled before the next argument is
        // consumed.
        if (name == "--append") {
            options.append = true;
            continue;
        }
        if (i + 1 >= args.size())
            return "the option " + std::string(name) + " needs a value";
        // Taken as the value whatever it looks like, even if it starts with two hyphens. When an
        // option is given twice, the later one wins.
        const std::string_view value = args[++i];
        std::string error;
        if (name == "--root" || name == "--output") {
            if (value.empty())
                return "the option " + std::string(name) + " needs a path";
            (name == "--root" ? options.root : options.output) = std::string(value);
        } else if (name == "--entries" || name == "--seed" || name == "--rate") {
            const auto number = wholeNumber(value);
            // Entries are limited to a thousand million and the rate to 100000, while a seed may
            // be any 64-bit number. Zero is accepted for all three.
            if (!number || (name == "--entries" && *number > 1'000'000'000ull)
                || (name == "--rate" && *number > 100000))
                return "cannot read " + std::string(name) + " \"" + std::string(value) + "\"";
            (name == "--entries" ? options.entries
             : name == "--seed"  ? options.seed
                                 : options.rate) = *number;
        } else if (name == "--span") {
            const auto seconds = logstore::parseDuration(value, error);
            if (!seconds)
                return error;
            options.spanSeconds = *seconds;
        } else if (name == "--end") {
            if (value == "now") {
                options.endMicros = logstore::currentTimeMicros();
            } else {
                const auto moment = logstore::parseDateArgument(value, error);
                if (!moment)
                    return error;
                options.endMicros = *moment;
            }
        }
    }
    // No message means success. After a failure the options may be partly filled in, and the
    // callers do not use them.
    return std::nullopt;
}

// The same seed gives the same boot UUID, so repeated runs with one seed appear as one boot. The
// arithmetic on the seed is unsigned and may wrap, and it starts a different stream from the
// generator's.
std::string bootUUIDFor(std::uint64_t seed)
{
    loggen::Random random(seed * 31 + 7);
    char text[40];
    const std::uint64_t a = random.next(), b = random.next();
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

loggen::StoreWriter::Options writerOptions(const Options& options)
{
    loggen::StoreWriter::Options w;
    w.bootUUID = bootUUIDFor(options.seed);
    // Small stores still get a few rotated Persist files, so statistics have something to tell.
    w.rotateBytes = std::clamp<std::uint64_t>(options.entries * 40, 16u << 10, 8u << 20);
    // An eighth of the entries, kept between 100 and 20000; 10000 entries give 1250.
    w.memoryRolloverEntries = std::clamp<std::uint64_t>(options.entries / 8, 100, 20000);
    return w;
}

// Opens the store, records the images and fills the time span with entries; used by both the store
// and archive commands. On failure it returns false with the reason in error.
bool writeStore(const std::string& root, const Options& options, bool append, std::string& error)
{
    auto store = loggen::StoreWriter::open(root, writerOptions(options), append, error);
    if (!store)
        return false;
    const std::int64_t span = options.spanSeconds * logstore::kMicrosPerSecond;
    std::int64_t start = options.endMicros - span;
    if (append && store->newestTimeMicros() > options.endMicros) {
        // Entries older than the store's newest would break the time order of its files.
        error = "the store already holds entries after --end; nothing was added";
        return false;
    }
    // Starts no earlier than the newest entry. If the span covers 24 hours but the store's newest
    // entry is 3 hours before the end, all new entries go into those 3 hours.
    if (append)
        start = std::max(start, store->newestTimeMicros());
    // Boot lies an hour before the first entry, so the timestamps counted from boot start well
    // above 0.
    loggen::EntryGenerator generator(options.seed, start - 3600 * logstore::kMicrosPerSecond);
    if (!store->recordImages(generator.images())) {
        error = store->lastError();
        return false;
    }
    return loggen::generateEntries(*store, generator, options.entries, start, options.endMicros, options.seed,
                                   error);
}

int runStore(const std::vector<std::string_view>& args)
{
    Options options;
    if (const auto error =
            parseOptions(args, {"--root", "--entries", "--span", "--end", "--seed", "--append"}, options))
        return fail(kUsage, *error);
    std::string error;
    if (!writeStore(options.root, options, options.append, error))
        return fail(kFailure, error);
    return 0;
}

int runArchive(const std::vector<std::string_view>& args)
{
    Options options;
    if (const auto error =
            parseOptions(args, {"--output", "--entries", "--span", "--end", "--seed"}, options))
        return fail(kUsage, *error);
    if (options.output.empty())
        return fail(kUsage, "archive needs --output PATH.logarchive");
    std::error_code ec;
    // symlink_status does not follow links, so a link that points nowhere also counts as existing
    // and is left alone.
    if (fs::exists(fs::symlink_status(options.output, ec)))
        return fail(kFailure, options.output + " already exists; it is not overwritten");
    // The store is built beside the bundle, so the copy stays on one file system.
    fs::path parent = fs::path(options.output).parent_path();
    // A bare file name has an empty parent path, which stands for the current folder.
    if (parent.empty())
        parent = ".";
    // mkdtemp replaces the six X in place, so afterwards this string is the folder's real name.
    std::string scratch = (parent / ".lumora-loggen-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return fail(kFailure,
                    "cannot create a scratch folder in " + parent.string() + ": " + std::strerror(errno));
    std::string error;
    std::vector<std::string> warnings;
    int status = writeStore(scratch, options, false, error) ? 0 : kFailure;
    // The bundle is built only from a store that was written completely.
    if (status == 0 && logstore::buildLogarchive(scratch, options.output, {}, error, warnings) != 0)
        status = kFailure;
    // Runs after success and failure alike, so the scratch folder does not stay behind. An error
    // in removing it is ignored and does not change the result.
    fs::remove_all(scratch, ec);
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "lumora-loggen: warning: %s\n", warning.c_str());
    return status == 0 ? 0 : fail(status, error);
}

// The journal's PRIORITY for a message type, the inverse of the stand-in's mapping.
const char* priorityFor(logstore::MessageType type)
{
    switch (type) {
    case logstore::MessageType::Fault:
        return "2";
    case logstore::MessageType::Error:
        return "3";
    case logstore::MessageType::Info:
        return "6";
    case logstore::MessageType::Debug:
        return "7";
    // Leaves the switch for the 5 below. Events other than log entries are Default too, so
    // signposts and activities also get PRIORITY 5.
    case logstore::MessageType::Default:
        break;
    }
    return "5";
}

// The generator's entries as journald would have written them, in the journal's export
// form, for systemd-journal-remote to turn into journal files (tests, benchmarks, demos).
int runJournal(const std::vector<std::string_view>& args)
{
    Options options;
    if (const auto error =
            parseOptions(args, {"--output", "--entries", "--span", "--end", "--seed"}, options))
        return fail(kUsage, *error);
    if (options.output.empty())
        return fail(kUsage, "journal needs --output PATH (or - for standard output)");
    std::FILE* out = stdout;
    if (options.output != "-") {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(options.output, ec)))
            return fail(kFailure, options.output + " already exists; it is not overwritten");
        // The x makes fopen fail if the file exists, which covers a file created after the check
        // above.
        out = std::fopen(options.output.c_str(), "wbx");
        if (!out)
            return fail(kFailure, "cannot create " + options.output + ": " + std::strerror(errno));
    }
    const std::int64_t span = options.spanSeconds * logstore::kMicrosPerSecond;
    const std::int64_t start = options.endMicros - span;
    const std::int64_t boot = start - 3600 * logstore::kMicrosPerSecond;
    loggen::EntryGenerator generator(options.seed, boot);
    // Journal boot ids are 32 lower-case hexadecimal digits, so the hyphens go and the letters are
    // lowered.
    std::string bootId = bootUUIDFor(options.seed);
    std::erase(bootId, '-');
    std::transform(bootId.begin(), bootId.end(), bootId.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    const std::string machineId = "6c756d6f72612d64656d6f2d686f7374";
    std::string text;
    // Used only for spacing the times. The loop runs on options.entries, so 0 entries still write
    // nothing.
    const std::uint64_t count = std::max<std::uint64_t>(options.entries, 1);
    bool written = true;
    for (std::uint64_t i = 0; i < options.entries && written; ++i) {
        // Evenly spaced, unlike generateEntries: the first entry falls on the start and the last
        // on the end. 5 entries over 10 seconds come at 0, 2.5, 5, 7.5 and 10. A single entry goes
        // to the end, as count - 1 would divide by zero.
        const std::int64_t t =
            count == 1 ? options.endMicros
                       : start + static_cast<std::int64_t>(static_cast<long double>(span) * i / (count - 1));
        // Refers to the generator's own entry, so all its fields are put into the text before the
        // next round.
        const logstore::EntryView& e = generator.make(t);
        const std::string name(logstore::lastPathComponent(e.processImagePath));
        const std::string pid = std::to_string(e.processID);
        logstore::appendExportField(text, "__REALTIME_TIMESTAMP", std::to_string(t));
        // Microseconds since boot. The first entry is an hour in, so it gets 3600000000.
        logstore::appendExportField(text, "__MONOTONIC_TIMESTAMP",
                                    std::to_string(std::max<std::int64_t>(0, t - boot)));
        logstore::appendExportField(text, "_BOOT_ID", bootId);
        logstore::appendExportField(text, "PRIORITY", priorityFor(e.messageType));
        logstore::appendExportField(text, "SYSLOG_FACILITY", "3");
        logstore::appendExportField(text, "SYSLOG_IDENTIFIER", name);
        logstore::appendExportField(text, "_PID", pid);
        // Generated thread ids can slightly exceed 4194303; the remainder brings those back below
        // the limit.
        logstore::appendExportField(text, "TID", std::to_string(e.threadID % 4194304));
        logstore::appendExportField(text, "_UID", e.processID == 0 ? "0" : "1000");
        logstore::appendExportField(text, "_GID", e.processID == 0 ? "0" : "1000");
        // Linux keeps 15 characters of a command name, so diskarbitrationd becomes
        // diskarbitration.
        logstore::appendExportField(text, "_COMM", name.substr(0, 15));
        logstore::appendExportField(text, "_EXE", e.processImagePath);
        logstore::appendExportField(text, "_CMDLINE", std::string(e.processImagePath) + " --daemon");
        logstore::appendExportField(text, "_CAP_EFFECTIVE", "1ffffffffff");
        logstore::appendExportField(text, "_SYSTEMD_CGROUP", "/system.slice/" + name + ".service");
        logstore::appendExportField(text, "_SYSTEMD_UNIT", name + ".service");
        logstore::appendExportField(text, "_SYSTEMD_SLICE", "system.slice");
        logstore::appendExportField(text, "_TRANSPORT", e.processID == 0 ? "kernel" : "journal");
        logstore::appendExportField(text, "_MACHINE_ID", machineId);
        logstore::appendExportField(text, "_HOSTNAME", "lumora-demo");
        logstore::appendExportField(text, "MESSAGE", e.eventMessage);
        // An empty line ends an entry in the export format. Without it the fields of two entries
        // would run together.
        text += '\n';
        // Written in blocks of about 1 MiB; the second condition sends out what remains after the
        // last entry.
        if (text.size() > (1u << 20) || i + 1 == options.entries) {
            written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
            text.clear();
        }
    }
    // The flush comes first in the expression so that it runs even after a failed write. The close
    // below follows the same order, which keeps the file from staying open.
    written = std::fflush(out) == 0 && written;
    if (out != stdout)
        written = std::fclose(out) == 0 && written;
    return written ? 0 : fail(kFailure, "cannot write " + options.output);
}

// Waits until the given time, or returns at once if it has passed. It may return early after a
// signal, so the caller has to check the stop flag itself.
void sleepUntil(std::int64_t micros)
{
    const std::int64_t now = logstore::currentTimeMicros();
    if (micros <= now)
        return;
    timespec pause{};
    pause.tv_sec = static_cast<time_t>((micros - now) / logstore::kMicrosPerSecond);
    // The rest below a second, turned into nanoseconds: 2500000 microseconds become 2 seconds and
    // 500000000 nanoseconds.
    pause.tv_nsec = static_cast<long>((micros - now) % logstore::kMicrosPerSecond * 1000);
    // A signal cuts the pause short, which is what stopping needs.
    nanosleep(&pause, nullptr);
}

int runFeed(const std::vector<std::string_view>& args)
{
    Options options;
    if (const auto error = parseOptions(args, {"--root", "--rate", "--seed"}, options))
        return fail(kUsage, *error);
    struct sigaction action {};
    // Installed before the store is opened, so an early signal sets the flag instead of ending the
    // process during a write. Filling the gap does not check the flag; the loop after it does.
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    std::string error;
    // Not a number of entries to write: it only makes writerOptions choose its upper limits, 8 MiB
    // and 20000 entries, for a feed with no fixed end.
    options.entries = 1'000'000;
    auto store = loggen::StoreWriter::open(options.root, writerOptions(options), true, error);
    if (!store)
        return fail(kFailure, error);
    std::int64_t now = logstore::currentTimeMicros();
    const std::int64_t newest = store->newestTimeMicros();
    // INT64_MIN means the store has no entries, and a full day is filled. Otherwise the feed
    // continues one microsecond after the newest entry, but goes back a day at most.
    std::int64_t from = newest == INT64_MIN ? now - kDayMicros : std::max(newest + 1, now - kDayMicros);
    // The current time is mixed into the seed, so a restarted feed does not repeat the entries of
    // the previous run.
    loggen::EntryGenerator generator(options.seed ^ static_cast<std::uint64_t>(now), from);
    if (!store->recordImages(generator.images()))
        return fail(kFailure, store->lastError());
    // The gap since the newest entry is filled at a calmer pace than the live rate.
    if (from < now) {
        const auto gapSeconds = static_cast<std::uint64_t>((now - from) / logstore::kMicrosPerSecond);
        // At most two entries a second and at least one in all: a gap of 600 seconds at rate 5
        // gives 1200 entries, and a rate of 0 gives one.
        const std::uint64_t count =
            std::max<std::uint64_t>(1, gapSeconds * std::min<std::uint64_t>(options.rate, 2));
        if (!loggen::generateEntries(*store, generator, count, from, now, options.seed, error))
            return fail(kFailure, error);
    }
    std::int64_t previous = now;
    while (!stopRequested) {
        // Aims at one second after the last batch's end.
        sleepUntil(previous + logstore::kMicrosPerSecond);
        // Checked again because a signal may have cut the pause short; no further batch is written
        // then.
        if (stopRequested)
            break;
        now = logstore::currentTimeMicros();
        // A rate of 0 still writes one entry per batch. The count does not grow when a batch comes
        // late; its entries are spread over the longer interval.
        const std::uint64_t count = std::max<std::uint64_t>(1, options.rate);
        // Begins one microsecond after the last batch ended, so the intervals do not overlap. The
        // time is added to the seed to give each batch its own spacing.
        if (!loggen::generateEntries(*store, generator, count, previous + 1, now,
                                     options.seed + static_cast<std::uint64_t>(now), error))
            return fail(kFailure, error);
        previous = now;
    }
    // Each batch was already flushed by generateEntries; this also covers a feed stopped before
    // its first one.
    if (!store->flush())
        return fail(kFailure, store->lastError());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The views point into argv, which lasts as long as the program.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || args.front() == "--help" || args.front() == "help") {
        // Help that was asked for goes to standard output with status 0. A call without arguments
        // is an error, so the same text goes to standard error with status 64.
        std::fputs(usage().c_str(), args.empty() ? stderr : stdout);
        return args.empty() ? kUsage : 0;
    }
    const std::string_view command = args.front();
    // What remains are the options alone, as parseOptions expects.
    args.erase(args.begin());
    if (command == "store")
        return runStore(args);
    if (command == "archive")
        return runArchive(args);
    if (command == "feed")
        return runFeed(args);
    if (command == "journal")
        return runJournal(args);
    std::fputs(usage().c_str(), stderr);
    return fail(kUsage, "unknown command " + std::string(command));
}
