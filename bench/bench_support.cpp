/*
 * Times work by its median over several runs and prints it beside a baseline. Both medianSeconds
 * forms end in the one with a preparation step; callers hand two medians to printRow, which sets
 * their ratio against a limit. No state is kept between calls.
 */
#include "bench_support.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lumora::bench {

bool smallRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0)
            return true;
    }
    return false;
}

double medianSeconds(int runs, const std::function<void()>& work)
{
    return medianSeconds(
        runs, [] {}, work);
}

double medianSeconds(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    // Needs at least one run. Five runs give index 2, the middle; four also give index 2, the
    // slower of the middle two.
    return times[times.size() / 2];
}

std::uint64_t peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

void printHeader()
{
    std::printf("%-44s %10s %10s %7s %7s %s\n", "measure", "seconds", "baseline", "ratio", "limit", "");
}

void printRow(const QString& name, double seconds, double baselineSeconds, double limit)
{
    // A zero baseline gives ratio 0 instead of a division by zero.
    const double ratio = baselineSeconds > 0 ? seconds / baselineSeconds : 0.0;
    std::printf("%-44s %10.4f %10.4f %7.2f %7.2f %s\n", name.toUtf8().constData(), seconds, baselineSeconds,
                ratio, limit, ratio <= limit ? "ok" : "OVER");
    std::fflush(stdout);
}

} // namespace lumora::bench
