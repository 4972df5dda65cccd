#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumora::bench {

// True when the program was given --small (the size CI runs).
bool smallRun(int argc, char** argv);

// Median seconds of `runs` runs of `work`.
double medianSeconds(int runs, const std::function<void()>& work);
// The same with `prepare` run, untimed, before each run.
double medianSeconds(int runs, const std::function<void()>& prepare, const std::function<void()>& work);

// The process's peak resident memory so far, in bytes.
std::uint64_t peakResidentBytes();

// Prints a row of the benchmark's table: name, seconds, baseline seconds, ratio, limit.
void printHeader();
void printRow(const QString& name, double seconds, double baselineSeconds, double limit);

} // namespace lumora::bench
