// Follow into a window that already holds a large log: the cost of one arrival of 1,000
// entries against parsing and rendering those 1,000 alone, and the share of the main
// thread's time that Follow takes while the feeder writes 1,000 entries a second.
#include "bench_support.h"

#include <app/app_delegate.h>
#include <app/application_menus.h>
#include <app/copiable_date_picker.h>
#include <app/document_controller.h>
#include <app/list_combo_box.h>
#include <app/view_controller.h>

#include <core/renderer.h>
#include <document/document.h>
#include <platform/dates.h>
#include <platform/log_command.h>
#include <platform/memory_settings_store.h>
#include <platform/process_runner.h>
#include <results_view/results_view.h>
#include <retrieval/stream_job.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

constexpr int kRuns = 15;

QString binDir()
{
    const QByteArray fromEnv = qgetenv("LUMORA_BIN_DIR");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"../bin"_s);
}

bool generateStore(const QString& root, qint64 entries, int seed)
{
    const platform::ProcessResult result = platform::runProcess(
        binDir() + u"/lumora-loggen"_s,
        {u"store"_s, u"--root"_s, root, u"--entries"_s, QString::number(entries), u"--span"_s, u"1d"_s,
         u"--end"_s, u"now"_s, u"--seed"_s, QString::number(seed)});
    return result.started && result.status == 0;
}

// Runs the event loop, asleep between events, until `done` or ten minutes.
bool waitFor(const std::function<bool()>& done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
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

// CPU seconds the calling thread has used.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One main window on a throwaway settings store, the stand-in `log` over the bench's store.
class Bench {
public:
    Bench()
    {
        platform::setSettingsStore(std::make_unique<platform::MemorySettingsStore>());
        platform::setLogCommandPathForTesting(binDir() + u"/log"_s);
        menus_ = std::make_unique<ApplicationMenus>();
        documents_ = std::make_unique<DocumentController>();
        delegate_ = std::make_unique<AppDelegate>(*menus_, *documents_);
        delegate_->setStartupChecks({});
        delegate_->applicationDidFinishLaunching();
        window_ = documents_->newDocument()->mainWindowController();
        window_->window()->resize(1400, 900);
        const MainWindowOutlets& o = window_->outlets();
        o.popupTimeUnits->setCurrentIndex(3);
        o.textTimePeriod->setText(u"-2"_s);
        window_->setLimit();
        window_->state.shown.showActivities = window_->state.shown.showSignposts = true;
    }
    ~Bench()
    {
        documents_->closeAll();
        delegate_.reset();
        documents_.reset();
        menus_.reset();
        platform::setLogCommandPathForTesting(QString());
        platform::setSettingsStore(nullptr);
    }
    ViewController& window() { return *window_; }
    qsizetype entries() const { return window_->document()->theJSONDictionaries->size(); }

    bool getLog()
    {
        window_->outlets().textBaseDate->setReferenceSeconds(platform::currentReferenceSeconds());
        window_->getLogButton();
        return waitFor([this] {
            return !window_->isStreaming() && entries() > 0 && window_->outlets().theResText->lineCount() > 0;
        });
    }

private:
    std::unique_ptr<ApplicationMenus> menus_;
    std::unique_ptr<DocumentController> documents_;
    std::unique_ptr<AppDelegate> delegate_;
    ViewController* window_ = nullptr;
};

// The ndjson lines of `count` entries, as `log stream` prints them.
QByteArray streamLinesOf(const QString& folder, int count)
{
    const QString root = folder + u"/arrivals"_s;
    if (!generateStore(root, count, 21))
        return {};
    QProcess show;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LUMORA_LOG_STORE_ROOT"_s, root);
    show.setProcessEnvironment(env);
    show.start(binDir() + u"/log"_s,
               {u"show"_s, u"--style"_s, u"ndjson"_s, u"--info"_s, u"--debug"_s, u"--signpost"_s});
    show.waitForFinished(-1);
    return show.readAllStandardOutput();
}

// One arrival through the window against parsing and rendering it alone; both end with
// one paint of a view of the window's size at the end of its lines.
void arrivalAgainstItsEntriesAlone(Bench& bench, const QByteArray& lines)
{
    ViewController& window = bench.window();
    const RenderSettings alone = [&] {
        RenderSettings settings;
        settings.osVersion = window.osVersion;
        settings.styleIndex = window.outlets().comboStyle->indexOfSelectedItem();
        settings.styleItemCount = window.outlets().comboStyle->count();
        settings.styleComboText = window.outlets().comboStyle->text();
        settings.specStyleList = window.specStyleList;
        settings.selection.shown.limitEntries = false;
        settings.selection.shown.showLogEntries = true;
        settings.selection.shown.showSignposts = true;
        settings.selection.shown.showActivities = true;
        return settings;
    }();
    std::vector<double> arrivals, baselines, workerParts, mainParts;
    ResultsView aloneView;
    aloneView.resize(window.outlets().theResText->size());
    aloneView.restyleFont(window.state.fontSize);
    aloneView.show();
    qsizetype renderedUnits = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The worker's part (cutting lines, parsing) and the main thread's (joining,
        // rendering the new lines, appending them, counts, chart series).
        QElapsedTimer clock;
        clock.start();
        StreamLines cut;
        QByteArray array = cut.take(lines);
        array.reserve(array.size() + 64);
        std::shared_ptr<const ParsedLog> arrived = ParsedLog::parseChecked(std::move(array)).log;
        const double worker = clock.nsecsElapsed() / 1e9;
        const qsizetype before = bench.entries();
        // Whatever else waits is not the arrival's.
        QCoreApplication::processEvents();
        clock.restart();
        window.entriesArrived(arrived);
        // The posted step is taken at the next turn of the event loop; then one paint.
        while (bench.entries() != before + arrived->size())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        window.outlets().theResText->viewport()->repaint();
        const double mainThread = clock.nsecsElapsed() / 1e9;
        workerParts.push_back(worker);
        mainParts.push_back(mainThread);
        arrivals.push_back(worker + mainThread);

        QByteArray again = StreamLines().take(lines);
        QCoreApplication::processEvents();
        clock.restart();
        const auto parsed = ParsedLog::parse(std::move(again));
        RenderResult rendered = renderLogText(parsed.get(), alone);
        renderedUnits += rendered.text.text().size();
        // The same lines shown alone, at their end, painted once.
        aloneView.setStyledText(std::move(rendered.text));
        aloneView.scrollToEnd();
        aloneView.viewport()->repaint();
        baselines.push_back(clock.nsecsElapsed() / 1e9);
    }
    Q_UNUSED(renderedUnits);
    std::printf(
        "arrival: worker (lines, parse) %.4f s, main thread (join, render, append, counts, chart) %.4f s\n",
        median(workerParts), median(mainParts));
    bench::printRow(u"arrival of %1 into %2 entries"_s.arg(lines.count('\n')).arg(bench.entries()),
                    median(arrivals), median(baselines), 2.0);
}

// The main thread's CPU time against the wall clock while the feeder writes.
void mainThreadWhileFeeding(Bench& bench, const QString& root, int seconds)
{
    QProcess feeder;
    feeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    feeder.start(binDir() + u"/lumora-loggen"_s, {u"feed"_s, u"--root"_s, root, u"--rate"_s, u"1000"_s});
    feeder.waitForStarted(-1);
    // The feeder first fills the gap since the store's end; the measure starts after it.
    const qsizetype atStart = bench.entries();
    waitFor([&] { return bench.entries() > atStart; });
    const qsizetype before = bench.entries();
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const qsizetype arrived = bench.entries() - before;
    feeder.terminate();
    feeder.waitForFinished(-1);
    std::printf(
        "follow, feeder at 1,000/s for %.1f s: %lld entries arrived (%.0f/s), main thread busy %.2f%% "
        "(%.3f s of CPU), limit 5%% %s\n",
        elapsed, static_cast<long long>(arrived), arrived / elapsed, 100.0 * cpu / elapsed, cpu,
        cpu / elapsed <= 0.05 ? "ok" : "OVER");
    bench::printRow(u"main thread busy while following"_s, cpu, elapsed, 0.05);
}

} // namespace

int main(int argc, char** argv)
{
    const bool small = bench::smallRun(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const qint64 entries = small ? 20'000 : 1'000'000;
    const QString root = folder.filePath(u"store"_s);
    if (!generateStore(root, entries, 7)) {
        std::fprintf(stderr, "lumora-loggen could not build the store in %s\n", qPrintable(root));
        return 1;
    }
    const QByteArray lines = streamLinesOf(folder.path(), 1000);
    qputenv("LUMORA_LOG_STORE_ROOT", root.toLocal8Bit());
    platform::setLogStoreRootForTesting(root);
    bench::printHeader();
    Bench bench;
    if (!bench.getLog()) {
        std::fprintf(stderr, "Get Log never showed the entries\n");
        return 1;
    }
    bench.window().setFollow();
    if (!waitFor([&] { return bench.window().isStreaming(); }))
        return 1;
    arrivalAgainstItsEntriesAlone(bench, lines);
    mainThreadWhileFeeding(bench, root, small ? 5 : 20);
    return 0;
}
