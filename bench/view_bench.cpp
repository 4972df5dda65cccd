// Results view: a paint costs one screenful whatever the length of the log. Each figure
// for 1,000,000 lines is set against the same figure for 1,000 lines, measured in the
// same run; the styled text is built before any timing starts.

#include "bench_support.h"
#include "results_view/results_view.h"

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

std::atomic<long long> allocations{0};

} // namespace

// Counts every allocation of the process, so that a paint's share can be read off.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Lines shaped like the renderer's: a coloured time, type, two ids, a subsystem, a message.
StyledText makeLog(qsizetype lines)
{
    StyledText text;
    text.reserve(lines * 96, lines * 6);
    for (qsizetype i = 0; i < lines; ++i) {
        const QString id = QString::number(i);
        text.append(u"18:22:06.123456 "_s, TextColor::Red);
        text.append(u"Default "_s, TextColor::Green);
        text.append(id + u' ', TextColor::Blue);
        text.append(u"4021 "_s, TextColor::Blue);
        text.append(u"com.apple.example "_s, TextColor::Red);
        text.append(u"message number "_s + id + u" with some ordinary text after it \n"_s,
                    TextColor::Standard);
    }
    return text;
}

// Median seconds of `runs` timings of `work`, each after an untimed `setup`.
template<typename Setup, typename Work>
double medianOf(int runs, Setup setup, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        setup();
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Figures {
    double coldPaint = 0;
    double jumpToEnd = 0;
    double warmPaint = 0;
    double restyle = 0;
    long long allocationsPerColdPaint = 0;
};

Figures measure(qsizetype lines, int runs)
{
    ResultsView view;
    view.resize(1000, 800);
    view.show();
    view.setStyledText(makeLog(lines));
    const LineIndex last{lines - 1};
    const double size = view.styledText().fontSize();

    const auto paint = [&view] { (void)view.viewport()->grab(); };
    paint();

    Figures figures;
    // restyleFont drops every laid-out line, so the grab lays out a whole screen afresh.
    figures.coldPaint = medianOf(
        runs, [&] { view.restyleFont(size); }, paint);
    figures.jumpToEnd = medianOf(
        runs,
        [&] {
            view.scrollToLine(LineIndex{0});
            paint();
        },
        [&] {
            view.scrollToLine(last);
            paint();
        });
    figures.warmPaint = medianOf(
        runs, [] {}, paint);
    figures.restyle = medianOf(
        runs, [] {},
        [&] {
            view.restyleFont(size);
            paint();
        });

    std::vector<long long> counts;
    for (int i = 0; i < runs; ++i) {
        view.restyleFont(size);
        const long long before = allocations.load();
        paint();
        counts.push_back(allocations.load() - before);
    }
    std::sort(counts.begin(), counts.end());
    figures.allocationsPerColdPaint = counts[counts.size() / 2];
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool small = bench::smallRun(argc, argv);
    const int runs = small ? 5 : 21;

    const Figures few = measure(1000, runs);
    const Figures many = measure(1000000, runs);

    std::printf("results view, 1,000,000 lines against 1,000 lines (%d runs each)\n", runs);
    bench::printHeader();
    bench::printRow(u"cold paint of a screen"_s, many.coldPaint, few.coldPaint, 1.5);
    bench::printRow(u"jump to the last line and paint"_s, many.jumpToEnd, few.jumpToEnd, 1.5);
    bench::printRow(u"repaint of laid-out lines"_s, many.warmPaint, few.warmPaint, 1.5);
    bench::printRow(u"restyleFont and paint"_s, many.restyle, few.restyle, 1.5);
    std::printf("allocations per cold paint: %lld with 1,000,000 lines, %lld with 1,000 (ratio %.2f, limit "
                "1.50 %s)\n",
                many.allocationsPerColdPaint, few.allocationsPerColdPaint,
                few.allocationsPerColdPaint > 0
                    ? double(many.allocationsPerColdPaint) / double(few.allocationsPerColdPaint)
                    : 0.0,
                many.allocationsPerColdPaint <= few.allocationsPerColdPaint * 3 / 2 ? "ok" : "OVER");
    return 0;
}
