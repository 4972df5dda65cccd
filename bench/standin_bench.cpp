// The stand-in `log` command's speed and memory: emitting JSON against the application's
// parse of that same output, and peak memory over ten times as many entries.

#include "bench_support.h"
#include "core/parsed_log.h"

#include <loggen/generator.h>
#include <loggen/store_writer.h>
#include <logstore/time_text.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Builds two generated stores in a scratch directory, one with ten times the entries of the other,
// and runs the `log` command over them as a child process. The child's wall time is set against
// `cat` copying the same output, against the application's parse of that output, and against the
// command's own unfiltered time once predicates are added. Its peak memory is compared between the
// two stores. The order matters: the stores come first, then the timed runs, then one run that
// leaves the JSON file which `cat` and the parse both read. A run that fails or a parse that gives
// the wrong number of entries turns the exit status to 1.
extern char** environ;

using namespace Qt::StringLiterals;
using namespace lumora;
namespace fs = std::filesystem;

namespace {

// One run of the command: whether it succeeded, its time and peak memory.
struct ChildRun {
    // True only for a normal exit with status 0; it stays false when the spawn fails or a signal
    // ends the child.
    bool ok = false;
    double seconds = 0;
    std::uint64_t peakBytes = 0;
};

// Runs `log show --style json` over the store at `root`, its output into `outputPath`.
ChildRun runShow(const std::string& logPath, const std::string& root, const std::string& outputPath,
                 const std::vector<std::string>& extra = {})
{
    // The child must see exactly one value for this variable, so the new one goes in here and the
    // loop below drops an inherited one. The compared prefix is 22 characters including the equals
    // sign, so a variable whose name merely begins the same way is kept. `substr` clamps, so
    // shorter entries are harmless.
    const std::string variable = std::string("LUMORA_LOG_STORE_ROOT=") + root;
    std::vector<std::string> envStrings{variable};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 22) != "LUMORA_LOG_STORE_ROOT=")
            envStrings.emplace_back(*e);
    // These are pointers into the strings of `envStrings`, so that vector must not grow or change
    // from here until the spawn.
    std::vector<char*> env;
    for (std::string& s : envStrings)
        env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> argStrings{logPath,  "show",    "--style",   "json",
                                        "--info", "--debug", "--signpost"};
    // The extra arguments go in before any pointer is taken, since growing the vector could move
    // the strings.
    argStrings.insert(argStrings.end(), extra.begin(), extra.end());
    std::vector<char*> args;
    for (std::string& s : argStrings)
        args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating matters because the same path may be written again, and a shorter output would
    // otherwise keep the tail of the longer one.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun result;
    pid_t pid = 0;
    // The clock starts before the spawn and is read after the child is reaped, so process start
    // and exit are part of the figure.
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, logPath.c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // `posix_spawn` returns the error number itself. The result still holds its defaults here, so
    // the caller sees a failed run.
    if (spawned != 0)
        return result;
    int status = 0;
    rusage usage{};
    // `wait4` rather than `waitpid`, because it also gives the resource usage of this one child. A
    // signal can interrupt the wait, which is then taken up again.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Linux reports `ru_maxrss` in kilobytes, hence the factor: 2048 becomes 2097152 bytes.
    result.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return result;
}

// Seconds `cat` takes to copy `path` into /dev/null, the median of `runs` (0 on failure).
double catSeconds(const std::string& path, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        std::vector<std::string> argStrings{"cat", path};
        std::vector<char*> args;
        for (std::string& s : argStrings)
            args.push_back(s.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const auto start = std::chrono::steady_clock::now();
        // The `p` variant looks `cat` up in PATH, and the child gets this process's environment
        // unchanged.
        const int spawned = posix_spawnp(&pid, "cat", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return 0;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 0;
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Needs at least one run. With three runs the index is 3 / 2 = 1, the middle of the sorted
    // times.
    return times[times.size() / 2];
}

// Fills a store at `root` with entries spread over the day that ends now. The seed is fixed, so
// the stores of one bench run differ in their number of entries and not in the seed.
bool makeStore(const std::string& root, std::uint64_t entries)
{
    loggen::StoreWriter::Options options;
    options.bootUUID = "00000000-0000-0000-0000-000000000001";
    std::string error;
    auto store = loggen::StoreWriter::open(root, options, false, error);
    if (!store) {
        std::fprintf(stderr, "standin_bench: %s\n", error.c_str());
        return false;
    }
    const std::int64_t end = logstore::currentTimeMicros();
    const std::int64_t start = end - 86400 * logstore::kMicrosPerSecond;
    loggen::EntryGenerator generator(42, start);
    // The generator's images are recorded before any entry is written, and a failure there skips
    // the entries.
    if (!store->recordImages(generator.images())
        || !loggen::generateEntries(*store, generator, entries, start, end, 42, error)) {
        std::fprintf(stderr, "standin_bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The median of `runs` runs of the command; false when one of them failed.
bool medianShow(const std::string& logPath, const std::string& root, const std::string& output, int runs,
                double& seconds, std::uint64_t& peak, const std::vector<std::string>& extra = {})
{
    std::vector<double> times;
    peak = 0;
    for (int i = 0; i < runs; ++i) {
        const ChildRun run = runShow(logPath, root, output, extra);
        if (!run.ok)
            return false;
        times.push_back(run.seconds);
        // Time is a median but memory is the highest of all runs: peaks of 40, 42 and 41 MB give
        // 42. On a failed run `seconds` is left as the caller set it.
        peak = std::max(peak, run.peakBytes);
    }
    std::sort(times.begin(), times.end());
    seconds = times[times.size() / 2];
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool small = bench::smallRun(argc, argv);
    const std::uint64_t entries = small ? 50'000 : 1'000'000;
    const std::uint64_t fewer = entries / 10;
    // Found from the executable's real path, not the current directory: /b/bench/standin_bench
    // leads to /b/bin/log.
    const fs::path logPath = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "log";
    if (!fs::exists(logPath)) {
        std::fprintf(stderr, "standin_bench: no log command at %s\n", logPath.c_str());
        return 1;
    }
    std::string scratch = (fs::temp_directory_path() / "standin-bench-XXXXXX").string();
    // `mkdtemp` replaces the six X in place, so the string must be writable and the paths below
    // can only be built afterwards.
    if (!mkdtemp(scratch.data()))
        return 1;
    const std::string bigStore = scratch + "/big";
    const std::string smallStore = scratch + "/small";
    const std::string output = scratch + "/show.json";
    int status = 0;
    if (makeStore(bigStore, entries) && makeStore(smallStore, fewer)) {
        bench::printHeader();
        double emitSeconds = 0;
        std::uint64_t bigPeak = 0;
        double fewerSeconds = 0;
        std::uint64_t fewerPeak = 0;
        // The timed runs write to /dev/null to keep the disk out of the figures. The last run,
        // whose time is ignored, leaves the JSON on disk.
        const bool shown = medianShow(logPath, bigStore, "/dev/null", 3, emitSeconds, bigPeak)
                           && medianShow(logPath, smallStore, "/dev/null", 3, fewerSeconds, fewerPeak)
                           && runShow(logPath, bigStore, output).ok;
        // The floor of the pipe: copying the same bytes from the page cache, in the same minutes.
        const double catTime = shown ? catSeconds(output, 3) : 0;
        QFile file(QString::fromStdString(output));
        if (shown && catTime > 0 && file.open(QIODevice::ReadOnly)) {
            // The whole output is held in memory, so the file can go at once and reading it is not
            // part of the parse time.
            const QByteArray json = file.readAll();
            file.close();
            fs::remove(output);
            std::size_t parsedEntries = 0;
            const double parseSeconds = bench::medianSeconds(3, [&] {
                const auto parsed = ParsedLog::parse(json);
                parsedEntries = parsed ? static_cast<std::size_t>(parsed->size()) : 0;
            });
            // The parse time is a fair baseline only if every entry was parsed. A parse that
            // yields nothing counts as 0 entries and ends up here too.
            if (parsedEntries != entries) {
                std::fprintf(stderr, "standin_bench: the parse gave %zu entries, not %llu\n", parsedEntries,
                             static_cast<unsigned long long>(entries));
                status = 1;
            }
            const QString count = QString::number(entries);
            bench::printRow(u"log show json, "_s + count + u" entries, vs parse"_s, emitSeconds, parseSeconds,
                            1.0);
            bench::printRow(u"log show json, "_s + count + u" entries, vs cat of its output"_s, emitSeconds,
                            catTime, 1.5);
            // Memory rows: megabytes in the seconds columns, the smaller store as baseline.
            bench::printRow(u"log show peak MB, "_s + count + u" vs "_s + QString::number(fewer),
                            bigPeak / 1048576.0, fewerPeak / 1048576.0, 1.5);
            // The application's longest default predicate, against the unfiltered run.
            double filteredSeconds = 0;
            // Filled because `medianShow` demands it; only the time of the filtered runs is
            // printed.
            std::uint64_t filteredPeak = 0;
            const std::vector<std::string> predicate{
                "--predicate",
                "subsystem == \"com.apple.TimeMachine\" || eventMessage CONTAINS[c] \"backup\" || "
                "eventMessage CONTAINS[c] \"Time Machine\" || eventMessage CONTAINS[c] \"TimeMachine\""};
            if (medianShow(logPath, bigStore, "/dev/null", 3, filteredSeconds, filteredPeak, predicate))
                bench::printRow(u"log show json, TimeMachineFull predicate"_s, filteredSeconds, emitSeconds,
                                1.5);
            else
                status = 1;
            // The worst case for the filter: every entry evaluated, a text scanned, and every
            // entry still printed, so the output is the unfiltered run's.
            const std::vector<std::string> passing{
                "--predicate", "processID >= 0 AND NOT eventMessage CONTAINS[c] \"no such text\""};
            double passingSeconds = 0;
            std::uint64_t passingPeak = 0;
            if (medianShow(logPath, bigStore, "/dev/null", 3, passingSeconds, passingPeak, passing))
                bench::printRow(u"log show json, a predicate every entry passes"_s, passingSeconds,
                                emitSeconds, 1.5);
            else
                status = 1;
            // Megabytes here are 1048576 bytes but gigabytes are 1e9: 500,000,000 bytes emitted in
            // 0.25 s print as 476.8 MB and 2.00 GB/s.
            std::printf("# JSON output: %.1f MB for %llu entries; emit %.2f GB/s (limit at least 1), "
                        "cat %.2f GB/s\n",
                        json.size() / 1048576.0, static_cast<unsigned long long>(entries),
                        json.size() / 1e9 / emitSeconds, json.size() / 1e9 / catTime);
        } else {
            std::fprintf(stderr, "standin_bench: log show failed\n");
            status = 1;
        }
    } else {
        status = 1;
    }
    std::error_code ec;
    // The overload with an error code does not throw on a filesystem error, so a failed cleanup
    // leaves the exit status as it was.
    fs::remove_all(scratch, ec);
    return status;
}
