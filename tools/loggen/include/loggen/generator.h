#pragma once

#include "loggen/store_writer.h"

#include <logstore/log_entry.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumora::loggen {

// splitmix64: small, fast, and the same sequence on every platform for a seed.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [0, bound).
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : next() % bound; }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }

private:
    std::uint64_t state_;
};

// Makes realistic entries: dozens of processes and subsystems of a Mac, kernel entries
// with process ID 0, all message types and many event types, awkward messages now and then.
class EntryGenerator {
public:
    EntryGenerator(std::uint64_t seed, std::int64_t bootMicros);
    ~EntryGenerator();
    EntryGenerator(const EntryGenerator&) = delete;
    EntryGenerator& operator=(const EntryGenerator&) = delete;

    // One entry at the given moment; its texts stay valid until the next call.
    const logstore::EntryView& make(std::int64_t timeMicros);
    std::vector<ImageRecord> images() const;

    struct Catalogue;

private:
    Random random_;
    std::int64_t bootMicros_;
    std::unique_ptr<Catalogue> catalogue_;
    std::string zone_;
    std::string message_;
    std::string format_;
    logstore::EntryView entry_;
    std::uint64_t nextActivity_ = 0x1000;
};

// Writes `count` entries spread over [end - span, end] into `store`.
bool generateEntries(StoreWriter& store, EntryGenerator& generator, std::uint64_t count,
                     std::int64_t startMicros, std::int64_t endMicros, std::uint64_t seed,
                     std::string& error);

} // namespace lumora::loggen
