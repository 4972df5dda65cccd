// Get Log from the press to the first painted lines, against the sum of its stages
// measured alone; the results view's cost against the log's length; a re-render after a
// style change against the bare renderer; and Get Log beside lnav indexing the same
// entries. Every figure is a ratio to a baseline of the same run, medians of several runs.
#include "bench_support.h"

#include <app/app_delegate.h>
#include <app/application_menus.h>
#include <app/copiable_date_picker.h>
#include <app/document_controller.h>
#include <app/list_combo_box.h>
#include <app/progress_spinner.h>
#include <app/view_controller.h>

#include <core/renderer.h>
#include <document/document.h>
#include <platform/dates.h>
#include <platform/log_command.h>
#include <platform/memory_settings_store.h>
#include <platform/process_runner.h>
#include <results_view/results_view.h>
#include <retrieval/fetch_job.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>

extern char** environ;

using namespace Qt::StringLiterals;
using namespace lumora;

// Every allocation of the program is counted, so that the view's paints can show they
// allocate the same with a million lines as with a thousand. A sanitizer build keeps its
// own allocator.
#if !defined(__SANITIZE_ADDRESS__)
namespace {
std::atomic<std::uint64_t> allocations{0};
constexpr bool kCountsAllocations = true;
} // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
#else
namespace {
std::atomic<std::uint64_t> allocations{0};
constexpr bool kCountsAllocations = false;
} // namespace
#endif

namespace {

constexpr int kRuns = 3;
// Paints take a millisecond or two: more runs steady their median.
constexpr int kPaintRuns = 21;

QString binDir()
{
    const QByteArray fromEnv = qgetenv("LUMORA_BIN_DIR");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"../bin"_s);
}

bool generateStore(const QString& root, qint64 entries)
{
    const platform::ProcessResult result =
        platform::runProcess(binDir() + u"/lumora-loggen"_s,
                             {u"store"_s, u"--root"_s, root, u"--entries"_s, QString::number(entries),
                              u"--span"_s, u"1d"_s, u"--end"_s, u"now"_s, u"--seed"_s, u"7"_s});
    return result.started && result.status == 0;
}

// Counts the paints of the viewport that show text.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(ResultsView& view) : view_(view) { view.viewport()->installEventFilter(this); }
    bool paintedText() const { return painted_; }
    void reset() { painted_ = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == view_.viewport() && event->type() == QEvent::Paint && view_.lineCount() > 0)
            painted_ = true;
        return false;
    }

private:
    ResultsView& view_;
    bool painted_ = false;
};

// Runs the event loop until `done`, asleep between events, not spinning the main thread:
// a light timer looks again every millisecond, in case the last event handled made it
// true, so a measure is late by a millisecond at most.
bool waitFor(const std::function<bool()>& done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.exit(0);
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    look.start();
    limit.start(600'000);
    return loop.exec() == 0;
}

// One main window on a throwaway settings store, the stand-in `log` over `storeRoot`.
class Bench {
public:
    Bench()
    {
        platform::setSettingsStore(std::make_unique<platform::MemorySettingsStore>());
        platform::setLogCommandPathForTesting(binDir() + u"/log"_s);
        menus_ = std::make_unique<ApplicationMenus>();
        documents_ = std::make_unique<DocumentController>();
        delegate_ = std::make_unique<AppDelegate>(*menus_, *documents_);
        // The start-up checks are launch_bench's to measure; here an alert of theirs would
        // wait for a person and hold the whole run.
        delegate_->setStartupChecks({});
        delegate_->applicationDidFinishLaunching();
        // The chart series are not part of this application yet: nothing to wait for.
        window_ = documents_->newDocument()->mainWindowController();
        window_->window()->resize(1400, 900);
        watch_ = std::make_unique<PaintWatch>(*window_->outlets().theResText);
        // Two days before now, every kind fetched, and no cap on the entries shown.
        const MainWindowOutlets& o = window_->outlets();
        o.popupTimeUnits->setCurrentIndex(3);
        o.textTimePeriod->setText(u"-2"_s);
        window_->setLimit();
        window_->state.shown.showActivities = window_->state.shown.showSignposts = true;
    }
    ~Bench()
    {
        watch_.reset();
        documents_->closeAll();
        delegate_.reset();
        documents_.reset();
        menus_.reset();
        platform::setLogCommandPathForTesting(QString());
        platform::setSettingsStore(nullptr);
    }

    ViewController& window() { return *window_; }

    // Seconds from the press of Get Log to the first paint of its lines, pressed in an idle
    // window, as a person presses it: the previous Get Log's whole rendering, chart series
    // and freeing have ended, so they do not compete with this one for the cores.
    double getLog()
    {
        waitUntilIdle();
        window_->outlets().textBaseDate->setReferenceSeconds(platform::currentReferenceSeconds());
        window_->outlets().theResText->setStyledText({});
        QCoreApplication::processEvents();
        watch_->reset();
        QElapsedTimer clock;
        clock.start();
        window_->getLogButton();
        if (!waitFor([this] { return watch_->paintedText(); }))
            std::fprintf(stderr, "Get Log never painted its lines\n");
        return clock.nsecsElapsed() / 1e9;
    }

    // Seconds from a style change to the first paint of the re-rendered lines.
    double restyle(const QString& style)
    {
        ListComboBox* box = window_->outlets().comboStyle;
        box->setText(style);
        box->selectItem(-1);
        QCoreApplication::processEvents();
        watch_->reset();
        QElapsedTimer clock;
        clock.start();
        window_->setStyleCombo();
        waitFor([this] { return watch_->paintedText() && window_->outlets().progressSpinner->isHidden(); });
        return clock.nsecsElapsed() / 1e9;
    }

    void waitUntilIdle()
    {
        const ProgressSpinner* spinner = window_->outlets().progressSpinner;
        const Document* document = window_->document();
        waitFor([&] { return spinner->isHidden() && (!document || !document->isBuildingEntrySeries()); });
        window_->processingQueue.waitForDone();
        if (Document* owner = window_->document())
            owner->processingQueue.waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    RenderSettings renderSettings(const QString& style) const
    {
        RenderSettings settings;
        settings.osVersion = window_->osVersion;
        settings.styleIndex = -1;
        settings.styleComboText = style;
        settings.styleItemCount = window_->outlets().comboStyle->count();
        settings.specStyleList = window_->specStyleList;
        settings.fontSize = window_->state.fontSize;
        settings.selection.filterIndex = 0;
        settings.selection.specFiltList = window_->specFiltList;
        settings.selection.shown.limitEntries = false;
        settings.selection.shown.showLogEntries = true;
        settings.selection.shown.showSignposts = true;
        settings.selection.shown.showActivities = true;
        return settings;
    }

private:
    std::unique_ptr<ApplicationMenus> menus_;
    std::unique_ptr<DocumentController> documents_;
    std::unique_ptr<AppDelegate> delegate_;
    ViewController* window_ = nullptr;
    std::unique_ptr<PaintWatch> watch_;
};

double median(const std::function<double()>& run, int runs = kRuns)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(run());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A program and its arguments as posix_spawn takes them; argv points into bytes.
struct SpawnArguments {
    std::vector<QByteArray> bytes;
    std::vector<char*> argv;

    SpawnArguments(const QString& program, const QStringList& arguments)
    {
        bytes.push_back(QFile::encodeName(program));
        for (const QString& argument : arguments)
            bytes.push_back(argument.toLocal8Bit());
        for (QByteArray& argument : bytes)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
    }
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;
};

// The median time of `program`'s output over the channel a fetch reads, read and dropped.
double droppedSeconds(const QString& program, const QStringList& arguments)
{
    return bench::medianSeconds(kRuns, [&] {
        platform::ProcessOptions dropping;
        dropping.outputReceiver = [](const char*, std::size_t) {};
        (void)platform::runProcess(program, arguments, dropping);
    });
}

// The output of `program` through a pipe at its largest unprivileged size, read a mebibyte
// at a time and dropped: what a fetch read before it took a socket.
void pipedAndDropped(const QString& program, const QStringList& arguments)
{
    SpawnArguments spawn(program, arguments);
    std::vector<char*>& argv = spawn.argv;
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed == 0) {
        std::vector<char> buffer(std::size_t(1) << 20);
        while (::read(fds[0], buffer.data(), buffer.size()) > 0) {
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    ::close(fds[0]);
}

void pipelineAgainstStages(Bench& bench, qint64 entries)
{
    bench.getLog(); // warms the caches and fixes the argument list
    // Each baseline, like each Get Log, runs on a machine the window leaves alone.
    bench.waitUntilIdle();
    const QStringList arguments = bench.window().theFullCmdStr;
    const QString log = platform::logCommandPath();

    const double writing = bench::medianSeconds(kRuns, [&] {
        const platform::ProcessResult written = platform::runProcess(
            u"/bin/sh"_s, QStringList{u"-c"_s, u"exec \"$0\" \"$@\" > /dev/null"_s, log} + arguments);
        Q_ASSERT(written.started);
        Q_UNUSED(written);
    });
    // The bytes as the fetch reads them, with the reader's padding spare, parsed in place.
    QByteArray output;
    const double reading = bench::medianSeconds(kRuns, [&] {
        output.clear();
        output = platform::runProcess(log, arguments).output;
    });
    std::shared_ptr<const ParsedLog> parsed;
    const double parsing = median([&] {
        parsed.reset(); // freeing the last run's entries is no part of a parse
        // The fetch hands its only copy over; a shared one would be copied by the parse
        // (it writes into the bytes). So the copy, with the reader's padding, is made first.
        QByteArray handed;
        handed.reserve(output.capacity());
        handed.append(output);
        QElapsedTimer clock;
        clock.start();
        parsed = ParsedLog::parse(std::move(handed));
        return clock.nsecsElapsed() / 1e9;
    });
    const RenderSettings settings = bench.renderSettings(u"0h 4 10"_s);
    const double rendering =
        bench::medianSeconds(kRuns, [&] { static_cast<void>(renderLogText(parsed.get(), settings)); });
    const double pipeline = median([&] { return bench.getLog(); });

    std::printf("# %lld entries in the store, %lld fetched, %.0f MB of JSON\n", qlonglong(entries),
                qlonglong(parsed ? parsed->size() : 0), output.size() / 1e6);
    bench::printRow(u"stand-in writing JSON to /dev/null"_s, writing, writing, 1.0);
    bench::printRow(u"parse"_s, parsing, parsing, 1.0);
    bench::printRow(u"renderLogText, cap off"_s, rendering, rendering, 1.0);
    bench::printRow(u"Get Log to first paint vs sum of stages"_s, pipeline, writing + parsing + rendering,
                    1.3);
    bench::printRow(u"Get Log to first paint vs stand-in to /dev/null"_s, pipeline, writing, 1.1);
    // The floor a fetch stands on: the same output over the channel a fetch reads (a local
    // socket on Linux), read and dropped.
    bench.waitUntilIdle();
    const double piped = droppedSeconds(log, arguments);
    bench::printRow(u"Get Log to first paint vs output read and dropped"_s, pipeline, piped, 1.1);
    // The fetch alone (read and parsed while it arrives, on the calling thread and its
    // parse threads), without the window.
    FetchOptions fetchOptions;
    fetchOptions.program = log;
    const double fetching = bench::medianSeconds(kRuns, [&] { (void)runFetch(arguments, fetchOptions); });
    bench::printRow(u"fetch (runFetch) vs output read and dropped"_s, fetching, piped, 1.1);
    std::printf("# for reference: the output read whole into memory: %.4f s, %.2fx the writing to "
                "/dev/null\n",
                reading, writing > 0 ? reading / writing : 0.0);
    const double throughPipe = bench::medianSeconds(kRuns, [&] { pipedAndDropped(log, arguments); });
    std::printf("# for reference: the same output through a pipe of 1 MiB, read and dropped: %.4f s, "
                "%.2fx the writing to /dev/null, %.2fx the channel a fetch reads\n",
                throughPipe, writing > 0 ? throughPipe / writing : 0.0,
                piped > 0 ? throughPipe / piped : 0.0);

    const QString style = u"0hr 2g 6b 9b 4r 10"_s;
    const RenderSettings restyled = bench.renderSettings(style);
    const double bare =
        bench::medianSeconds(kRuns, [&] { static_cast<void>(renderLogText(parsed.get(), restyled)); });
    const double rerender = median([&] {
        const double seconds = bench.restyle(style);
        bench.restyle(u"0h 4 10"_s);
        return seconds;
    });
    bench::printRow(u"re-render after a style change vs bare render"_s, rerender, bare, 1.3);
}

StyledText linesOfText(qsizetype lines)
{
    StyledText text;
    const QString line = u"18:22:06.123456 com.apple.example a message of ordinary length for a line "_s;
    text.reserve((line.size() + 1) * lines, 2 * lines);
    for (qsizetype i = 0; i < lines; ++i) {
        text.append(QStringView(line).first(16), TextColor::Red);
        text.append(QStringView(line).sliced(16), TextColor::Standard);
        text.append(u"\n", TextColor::Standard);
    }
    return text;
}

void viewAgainstLength(qsizetype shortLines, qsizetype longLines)
{
    ResultsView view;
    view.resize(1400, 900);
    view.show();
    QCoreApplication::processEvents();
    // Replacing a model of a million lines leaves the processor's caches cold, which the
    // first paint then pays for: both sizes start from caches flushed alike.
    std::vector<char> flush(std::size_t(256) << 20);
    const auto flushCaches = [&flush] { std::fill(flush.begin(), flush.end(), char(flush.back() + 1)); };
    // The two sizes take turns, so that a drift of the machine meets both alike.
    const auto firstPaints = [&] {
        const StyledText shortText = linesOfText(shortLines);
        const StyledText longText = linesOfText(longLines);
        std::vector<double> shortTimes;
        std::vector<double> longTimes;
        for (int run = 0; run < kPaintRuns; ++run) {
            for (const auto& [text, times] :
                 {std::pair{&shortText, &shortTimes}, std::pair{&longText, &longTimes}}) {
                view.setStyledText(*text);
                flushCaches();
                QElapsedTimer clock;
                clock.start();
                view.viewport()->repaint();
                times->push_back(clock.nsecsElapsed() / 1e9);
            }
        }
        std::sort(shortTimes.begin(), shortTimes.end());
        std::sort(longTimes.begin(), longTimes.end());
        return std::pair{shortTimes[shortTimes.size() / 2], longTimes[longTimes.size() / 2]};
    };
    const auto jumpToEnd = [&](qsizetype lines) {
        view.setStyledText(linesOfText(lines));
        view.viewport()->repaint();
        return median(
            [&] {
                view.scrollToLine(LineIndex{0});
                view.viewport()->repaint();
                QElapsedTimer clock;
                clock.start();
                view.scrollToLine(LineIndex{lines - 1});
                view.viewport()->repaint();
                return clock.nsecsElapsed() / 1e9;
            },
            kPaintRuns);
    };
    // A paint of the same screen again: what is left of the first paint once the caches
    // no longer hold the previous model.
    const auto repaint = [&](qsizetype lines) {
        view.setStyledText(linesOfText(lines));
        view.viewport()->repaint();
        return median(
            [&] {
                view.restyleFont(view.styledText().fontSize());
                QElapsedTimer clock;
                clock.start();
                view.viewport()->repaint();
                return clock.nsecsElapsed() / 1e9;
            },
            kPaintRuns);
    };
    const auto paintAllocations = [&](qsizetype lines) {
        view.setStyledText(linesOfText(lines));
        const std::uint64_t before = allocations.load();
        view.viewport()->repaint();
        return allocations.load() - before;
    };
    const std::uint64_t allocShort = paintAllocations(shortLines);
    const std::uint64_t allocLong = paintAllocations(longLines);
    const auto [paintShort, paintLong] = firstPaints();
    const double againShort = repaint(shortLines);
    const double againLong = repaint(longLines);
    const double endShort = jumpToEnd(shortLines);
    const double endLong = jumpToEnd(longLines);
    std::printf("# results view: %lld lines against %lld\n", qlonglong(longLines), qlonglong(shortLines));
    if (kCountsAllocations)
        std::printf("# allocations in a first paint: %llu against %llu\n",
                    static_cast<unsigned long long>(allocLong), static_cast<unsigned long long>(allocShort));
    bench::printRow(u"view first paint, long vs short log"_s, paintLong, paintShort, 1.5);
    bench::printRow(u"view jump to the end, long vs short log"_s, endLong, endShort, 1.5);
    bench::printRow(u"view relayout and paint, long vs short log"_s, againLong, againShort, 1.5);
}

bool installLnavFormat(const QString& home)
{
    const QString folder = home + u"/.lnav/formats/installed"_s;
    if (!QDir().mkpath(folder))
        return false;
    QFile format(folder + u"/lumora_log.json"_s);
    if (!format.open(QIODevice::WriteOnly))
        return false;
    format.write(R"({
  "lumora_log": {
    "title": "Lumora log entries",
    "description": "Entries of the log command as NDJSON.",
    "json": true,
    "file-pattern": "\\.ndjson$",
    "timestamp-field": "timestamp",
    "timestamp-format": ["%Y-%m-%d %H:%M:%S.%f%z"],
    "body-field": "eventMessage",
    "level-field": "messageType",
    "level": {"error": "Error", "fatal": "Fault", "info": "Info", "debug": "Debug"}
  }
}
)");
    return true;
}

void besideLnav(Bench& bench, const QString& folder, qint64 entries)
{
    const QString lnav = QStandardPaths::findExecutable(u"lnav"_s);
    if (lnav.isEmpty()) {
        std::printf("# lnav is not installed: no comparison\n");
        return;
    }
    const QString home = folder + u"/lnav-home"_s;
    const QString ndjson = folder + u"/entries.ndjson"_s;
    if (!installLnavFormat(home)) {
        std::printf("# no lnav format could be written into %s\n", qPrintable(home));
        return;
    }
    QStringList arguments = bench.window().theFullCmdStr;
    const qsizetype style = arguments.indexOf(u"--style"_s);
    if (style >= 0 && style + 1 < arguments.size())
        arguments[style + 1] = u"ndjson"_s;
    const platform::ProcessResult dumped =
        platform::runProcess(u"/bin/sh"_s, QStringList{u"-c"_s, u"exec \"$0\" \"$@\" > '"_s + ndjson + u"'"_s,
                                                       platform::logCommandPath()}
                                               + arguments);
    if (!dumped.started || dumped.status != 0) {
        std::printf("# the stand-in could not write the NDJSON for lnav (status %d)\n", dumped.status);
        return;
    }

    const QStringList jsonArguments = bench.window().theFullCmdStr;
    bench.waitUntilIdle();
    const double writing = bench::medianSeconds(kRuns, [&] {
        const platform::ProcessResult written =
            platform::runProcess(u"/bin/sh"_s, QStringList{u"-c"_s, u"exec \"$0\" \"$@\" > /dev/null"_s,
                                                           platform::logCommandPath()}
                                                   + jsonArguments);
        Q_UNUSED(written);
    });
    qputenv("HOME", home.toLocal8Bit());
    QByteArray counted;
    const double indexing = bench::medianSeconds(kRuns, [&] {
        counted =
            platform::runProcess(lnav, {u"-n"_s, u"-c"_s, u";SELECT count(*) AS n FROM lumora_log"_s, ndjson})
                .output;
    });
    const double getLog = median([&] { return bench.getLog(); });
    const auto* document = bench.window().document();
    std::printf("# %lld entries in the store, %lld fetched; lnav counted: %s\n", qlonglong(entries),
                qlonglong(document ? document->theJSONDictionaries->size() : 0),
                QString::fromUtf8(counted).simplified().toUtf8().constData());
    bench::printRow(u"Get Log to first paint vs lnav indexing NDJSON"_s, getLog, indexing, 0.15);
    bench::printRow(u"Get Log to first paint vs stand-in to /dev/null"_s, getLog, writing, 1.2);
    bench.waitUntilIdle();
    const double dropped = droppedSeconds(platform::logCommandPath(), jsonArguments);
    std::printf("# for reference: the same output over the channel a fetch reads, read and dropped: %.4f s, "
                "%.2fx the writing to /dev/null; Get Log %.2fx that\n",
                dropped, writing > 0 ? dropped / writing : 0.0, dropped > 0 ? getLog / dropped : 0.0);
}

// A field of /proc/self/status, in bytes.
std::uint64_t statusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::strlen(field))) * 1024;
    }
    return 0;
}

// The peak resident memory of `program` run to its end, from the kernel's account of it.
std::uint64_t peakOfCommand(const QString& program, const QStringList& arguments)
{
    SpawnArguments spawn(program, arguments);
    std::vector<char*>& argv = spawn.argv;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return 0;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 0;
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Peak memory with the entries shown against the JSON's size and lnav's peak with the same
// entries, and the resident memory after each of five Get Logs in a row. Run in a process
// of its own, so that the peak is the Get Log's alone.
void memoryBesideLnav(const QString& folder, qint64 entries)
{
    Bench bench;
    const std::uint64_t before = statusBytes("VmRSS:");
    bench.getLog();
    // The first lines are painted before the whole text is rendered: the peak with the
    // entries shown is the one once the window holds all of them.
    bench.waitUntilIdle();
    const std::uint64_t peak = statusBytes("VmHWM:");
    const QStringList arguments = bench.window().theFullCmdStr;
    std::uint64_t jsonBytes = 0;
    platform::ProcessOptions counting;
    counting.outputReceiver = [&jsonBytes](const char*, std::size_t size) { jsonBytes += size; };
    (void)platform::runProcess(platform::logCommandPath(), arguments, counting);
    std::vector<std::uint64_t> resident;
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            bench.getLog();
        // The previous entries are freed on a pool thread.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        resident.push_back(statusBytes("VmRSS:"));
    }
    std::printf("# %lld entries in the store, %lld shown, %.0f MB of JSON; resident before the first "
                "Get Log %.0f MB\n",
                qlonglong(entries), qlonglong(bench.window().document()->theJSONDictionaries->size()),
                jsonBytes / 1e6, before / 1e6);
    std::printf("# resident after each of five Get Logs (MB):");
    for (const std::uint64_t bytes : resident)
        std::printf(" %.0f", bytes / 1e6);
    std::printf("\n");
    // Rows of megabytes in the seconds columns.
    bench::printRow(u"peak MB, the entries shown, vs the JSON's size"_s, peak / 1e6, jsonBytes / 1e6, 0.8);
    bench::printRow(u"resident MB after five Get Logs vs after one"_s, resident.back() / 1e6,
                    resident.front() / 1e6, 1.1);

    const QString lnav = QStandardPaths::findExecutable(u"lnav"_s);
    const QString home = folder + u"/lnav-memory-home"_s;
    const QString ndjson = folder + u"/memory-entries.ndjson"_s;
    if (lnav.isEmpty() || !installLnavFormat(home)) {
        std::printf("# lnav is not installed: no comparison\n");
        return;
    }
    QStringList ndjsonArguments = arguments;
    const qsizetype style = ndjsonArguments.indexOf(u"--style"_s);
    if (style >= 0 && style + 1 < ndjsonArguments.size())
        ndjsonArguments[style + 1] = u"ndjson"_s;
    (void)platform::runProcess(
        u"/bin/sh"_s,
        QStringList{u"-c"_s, u"exec \"$0\" \"$@\" > '"_s + ndjson + u"'"_s, platform::logCommandPath()}
            + ndjsonArguments);
    qputenv("HOME", home.toLocal8Bit());
    const std::uint64_t lnavPeak =
        peakOfCommand(lnav, {u"-n"_s, u"-c"_s, u";SELECT count(*) AS n FROM lumora_log"_s, ndjson});
    QFile::remove(ndjson);
    bench::printRow(u"peak MB, the entries shown, vs lnav's peak"_s, peak / 1e6, lnavPeak / 1e6, 1.0);
}

} // namespace

int main(int argc, char** argv)
{
    const bool small = bench::smallRun(argc, argv);
    bool lnavOnly = false;
    bool memory = false;
    for (int i = 1; i < argc; ++i) {
        lnavOnly = lnavOnly || qstrcmp(argv[i], "--lnav") == 0;
        memory = memory || qstrcmp(argv[i], "--memory") == 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    bench::printHeader();

    if (memory) {
        const qint64 entries = small ? 50'000 : 1'000'000;
        const QString root = folder.filePath(u"store"_s);
        if (!generateStore(root, entries)) {
            std::fprintf(stderr, "lumora-loggen could not build the store in %s\n", qPrintable(root));
            return 1;
        }
        qputenv("LUMORA_LOG_STORE_ROOT", root.toLocal8Bit());
        platform::setLogStoreRootForTesting(root);
        memoryBesideLnav(folder.path(), entries);
        return 0;
    }
    if (!lnavOnly) {
        const qint64 entries = small ? 50'000 : 1'000'000;
        const QString root = folder.filePath(u"store"_s);
        if (!generateStore(root, entries)) {
            std::fprintf(stderr, "lumora-loggen could not build the store in %s\n", qPrintable(root));
            return 1;
        }
        qputenv("LUMORA_LOG_STORE_ROOT", root.toLocal8Bit());
        // The start-up checks look at the store's folders themselves, not through the command.
        platform::setLogStoreRootForTesting(root);
        Bench bench;
        pipelineAgainstStages(bench, entries);
        viewAgainstLength(1000, small ? 100'000 : 1'000'000);
    }

    const qint64 lnavEntries = small ? 20'000 : 200'000;
    const QString lnavRoot = folder.filePath(u"lnav-store"_s);
    if (!generateStore(lnavRoot, lnavEntries)) {
        std::fprintf(stderr, "lumora-loggen could not build the store in %s\n", qPrintable(lnavRoot));
        return 1;
    }
    qputenv("LUMORA_LOG_STORE_ROOT", lnavRoot.toLocal8Bit());
    platform::setLogStoreRootForTesting(lnavRoot);
    Bench bench;
    bench.getLog();
    besideLnav(bench, folder.path(), lnavEntries);
    return 0;
}
