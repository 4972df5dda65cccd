// A filter or style change at a million entries as the user waits for it: the time to the
// first painted screen of the new text and the longest the event loop went without
// turning, against the budgets of 100 ms and 50 ms, and the time to the whole text
// against the bare renderer. A real main window, headless (offscreen), on the stand-in's
// output of a generated store. Medians of several runs.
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
#include <platform/text.h>
#include <results_view/results_view.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

constexpr int kRuns = 5;
constexpr double kFirstScreenBudget = 0.100;
constexpr double kGapBudget = 0.050;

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

// Runs the event loop until `done`, looked at every millisecond.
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

// What one change cost the user.
struct ChangeTimes {
    double firstScreen = 0; // the change to the first paint of the new text
    double longestGap = 0;  // the longest stretch without a turn of the event loop
    double whole = 0;       // the change to the whole text and its line count
};

// Watches the viewport for its first paint after the text changed.
class FirstPaint : public QObject {
public:
    FirstPaint(ResultsView& view, const QElapsedTimer& clock) : view_(view), clock_(clock)
    {
        view.viewport()->installEventFilter(this);
        connect(&view, &ResultsView::textChanged, this, [this] { changed_ = true; });
    }
    double seconds() const { return seconds_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Timed as the paint begins: drawing a screen takes a millisecond or two.
        if (watched == view_.viewport() && event->type() == QEvent::Paint && changed_ && seconds_ < 0)
            seconds_ = clock_.nsecsElapsed() / 1e9;
        return false;
    }

private:
    ResultsView& view_;
    const QElapsedTimer& clock_;
    bool changed_ = false;
    double seconds_ = -1;
};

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
        window_->state.shown.limitEntries = false;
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

    bool getLog()
    {
        window_->outlets().textBaseDate->setReferenceSeconds(platform::currentReferenceSeconds());
        window_->getLogButton();
        return waitFor([this] { return window_->outlets().progressSpinner->isHidden(); }) && !isBusy();
    }

    // One change, made from inside the event loop as a click would make it.
    ChangeTimes change(const std::function<void()>& make)
    {
        ChangeTimes times;
        QElapsedTimer clock;
        QElapsedTimer sinceTurn;
        FirstPaint paint(*window_->outlets().theResText, clock);
        QTimer turns;
        turns.setTimerType(Qt::PreciseTimer);
        turns.setInterval(1);
        QObject::connect(&turns, &QTimer::timeout, &turns, [&] {
            times.longestGap = std::max(times.longestGap, sinceTurn.nsecsElapsed() / 1e9);
            sinceTurn.restart();
        });
        QTimer::singleShot(0, window_, [&] {
            clock.start();
            sinceTurn.start();
            turns.start();
            make();
        });
        waitFor([&] { return clock.isValid() && !isBusy() && paint.seconds() >= 0; });
        times.whole = clock.nsecsElapsed() / 1e9;
        // The last stretch, up to the whole text's arrival, counts too.
        times.longestGap = std::max(times.longestGap, sinceTurn.nsecsElapsed() / 1e9);
        times.firstScreen = paint.seconds();
        turns.stop();
        return times;
    }

    void typeFilter(const QString& text)
    {
        ListComboBox* box = window_->outlets().comboFilter;
        // An empty typed filter would admit nothing; none is the list's first item.
        if (text.isEmpty()) {
            box->selectItem(0);
        } else {
            box->setText(text);
            box->selectItem(-1);
        }
        window_->setFilterCombo();
    }

    void typeStyle(const QString& text)
    {
        ListComboBox* box = window_->outlets().comboStyle;
        box->setText(text);
        box->selectItem(-1);
        window_->setStyleCombo();
    }

    // The settings the window renders with, after `filter` and `style`.
    RenderSettings settings(const QString& filter, const QString& style) const
    {
        RenderSettings settings;
        settings.osVersion = window_->osVersion;
        settings.styleIndex = -1;
        settings.styleComboText = style;
        settings.styleItemCount = window_->outlets().comboStyle->count();
        settings.specStyleList = window_->specStyleList;
        settings.fontSize = window_->state.fontSize;
        settings.selection.filterIndex = filter.isEmpty() ? 0 : -1;
        settings.selection.filterComboText = filter;
        settings.selection.specFiltList = window_->specFiltList;
        settings.selection.shown.limitEntries = false;
        settings.selection.shown.showLogEntries = window_->state.shown.showLogEntries;
        settings.selection.shown.showSignposts = true;
        settings.selection.shown.showActivities = true;
        settings.selection.localeName = platform::currentLocaleName();
        return settings;
    }

private:
    bool isBusy() const { return window_->isRendering() || window_->outlets().theResText->isPartial(); }

    std::unique_ptr<ApplicationMenus> menus_;
    std::unique_ptr<DocumentController> documents_;
    std::unique_ptr<AppDelegate> delegate_;
    ViewController* window_ = nullptr;
};

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A change and its way back, `kRuns` times; the figures of the change alone.
void measure(Bench& bench, const QString& label, const std::function<void()>& there,
             const std::function<void()>& back, const RenderSettings& thereSettings)
{
    std::vector<double> first;
    std::vector<double> gaps;
    std::vector<double> wholes;
    for (int run = 0; run < kRuns; ++run) {
        const ChangeTimes times = bench.change(there);
        first.push_back(times.firstScreen);
        gaps.push_back(times.longestGap);
        wholes.push_back(times.whole);
        bench.change(back);
    }
    const ParsedLog* log = bench.window().document()->theJSONDictionaries.get();
    // What the window used to do on its own thread, all of it frozen: render and count lines.
    const double bare = bench::medianSeconds(kRuns, [&] {
        RenderResult result = renderLogText(log, thereSettings);
        result.text.paragraphCount();
    });
    bench::printRow(label + u": first screen vs 100 ms"_s, medianOf(first), kFirstScreenBudget, 1.0);
    bench::printRow(label + u": longest event-loop gap vs 50 ms"_s, medianOf(gaps), kGapBudget, 1.0);
    bench::printRow(label + u": whole text vs bare render and line count"_s, medianOf(wholes), bare, 1.5);
    std::printf("# %s: longest gap of the %d runs %.4f s\n", qPrintable(label), kRuns,
                *std::max_element(gaps.begin(), gaps.end()));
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
    const qint64 entries = small ? 50'000 : 1'000'000;
    const QString root = folder.filePath(u"store"_s);
    if (!generateStore(root, entries)) {
        std::fprintf(stderr, "lumora-loggen could not build the store in %s\n", qPrintable(root));
        return 1;
    }
    qputenv("LUMORA_LOG_STORE_ROOT", root.toLocal8Bit());
    platform::setLogStoreRootForTesting(root);
    Bench bench;
    if (!bench.getLog()) {
        std::fprintf(stderr, "Get Log did not end\n");
        return 1;
    }
    const std::shared_ptr<const ParsedLog> log = bench.window().document()->theJSONDictionaries;
    bench::printHeader();
    std::printf("# %lld entries in the store, %lld fetched, cap off\n", qlonglong(entries),
                qlonglong(log ? log->size() : 0));
    const QString style = u"0h 4 10"_s;
    const QString richer = u"0hr 2g 6b 9b 4r 10"_s;
    bench.typeStyle(style);
    waitFor([&] { return !bench.window().isRendering(); });
    for (const QString& filter : {u"apple"_s, u"error"_s}) {
        measure(
            bench, u"filter \"%1\""_s.arg(filter), [&] { bench.typeFilter(filter); },
            [&] { bench.typeFilter(QString()); }, bench.settings(filter, style));
    }
    measure(
        bench, u"style change"_s, [&] { bench.typeStyle(richer); }, [&] { bench.typeStyle(style); },
        bench.settings(QString(), richer));
    return 0;
}
