#include "document/chart_series.h"

#include "core/log_timestamp.h"
#include "platform/dates.h"
#include "platform/text.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

namespace lumora {

namespace {

constexpr qsizetype kCancelCheckInterval = 4096;

// Gives each distinct name a number in order of first appearance. JSON names are looked
// up by their UTF-8 bytes, which live as long as the log, so a repeated name costs no
// decoding and its characters are shared by every entry that has it.
struct Names {
    QStringList names; // in order of first appearance
    QHash<QString, qint32> numbers;

    // A subsystem may be spelt "[nil]" itself; either way one name keeps one number.
    qint32 add(const QString& name)
    {
        const auto found = numbers.constFind(name);
        if (found != numbers.constEnd())
            return *found;
        const auto number = static_cast<qint32>(names.size());
        numbers.insert(name, number);
        names.append(name);
        return number;
    }
};

class NameTable {
public:
    explicit NameTable(Names& names) : names_(names), slots_(kFirstSlots) {}

    // An open-addressing table of its own: a log holds few names, each met once per
    // entry, and the standard map's hashing and bucket lookup cost more than the rest of
    // an entry's reading.
    qint32 fromUtf8(std::string_view utf8)
    {
        const std::uint64_t hash = hashOf(utf8);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.number < 0)
                return insert(slot, hash, utf8);
            if (slot.hash == hash && slot.bytes == utf8)
                return slot.number;
        }
    }

    qint32 nil() { return fixed(nil_, kNilSubsystem); }
    qint32 kernel() { return fixed(kernel_, kKernelSubsystem); }

private:
    static constexpr std::size_t kFirstSlots = 64;

    struct Slot {
        std::uint64_t hash = 0;
        std::string_view bytes; // the first entry's, which live as long as the log
        qint32 number = -1;
    };

    // Eight bytes at a time, each step multiplied and turned, with the length mixed in.
    static std::uint64_t hashOf(std::string_view text)
    {
        constexpr std::uint64_t kFactor = 0x9E3779B97F4A7C15ull;
        std::uint64_t hash = text.size() * kFactor;
        const char* at = text.data();
        std::size_t left = text.size();
        for (; left >= 8; at += 8, left -= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, 8);
            hash = std::rotl((hash ^ word) * kFactor, 29);
        }
        if (left > 0) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, left);
            hash = std::rotl((hash ^ word) * kFactor, 29);
        }
        hash ^= hash >> 32;
        hash *= 0xFF51AFD7ED558CCDull;
        return hash ^ (hash >> 29);
    }

    qint32 insert(Slot& slot, std::uint64_t hash, std::string_view utf8)
    {
        const qint32 number = names_.add(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        slot = Slot{hash, utf8, number};
        if (++used_ * 2 > slots_.size())
            grow();
        return number;
    }

    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.number < 0)
                continue;
            std::size_t at = slot.hash & mask;
            while (slots_[at].number >= 0)
                at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    qint32 fixed(qint32& slot, const QString& name)
    {
        if (slot < 0)
            slot = names_.add(name);
        return slot;
    }

    Names& names_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    qint32 nil_ = -1;
    qint32 kernel_ = -1;
};

double entryTime(const LogEntry& entry, ReferenceSeconds startDate)
{
    const FieldValue stamp = entry.value(CatalogueField::timestamp);
    if (stamp.type != FieldValue::Type::Text)
        return 0.0;
    // Shorter texts are refused without parsing; the reader takes only the full layout.
    const std::optional<double> date = readLogTimestamp(stamp.text);
    if (!date)
        return 0.0;
    const double since = *date - startDate.value;
    return since < 0.0 ? 0.0 : since;
}

bool isKernel(const LogEntry& entry)
{
    const FieldValue pid = entry.value(CatalogueField::processID);
    switch (pid.type) {
    case FieldValue::Type::Integer:
        return pid.integer == 0;
    case FieldValue::Type::Real:
        return std::trunc(pid.real) == 0.0;
    default:
        return false;
    }
}

qint32 entryName(const LogEntry& entry, NameTable& names)
{
    if (isKernel(entry))
        return names.kernel();
    const FieldValue subsystem = entry.value(CatalogueField::subsystem);
    if (subsystem.type != FieldValue::Type::Text || subsystem.text.empty())
        return names.nil();
    return names.fromUtf8(subsystem.text);
}

} // namespace

namespace {

// Where one thread's share of the entries goes: slots of the series' own arrays.
struct Share {
    qsizetype begin = 0;
    qsizetype end = 0;
    double* times = nullptr;
    qint32* numbers = nullptr; // into this share's own names until merged
    Names names;
    bool ascending = true;
};

bool readShare(const ParsedLog& log, ReferenceSeconds startDate, const std::atomic<bool>* cancelled,
               Share& share)
{
    NameTable names(share.names);
    double previous = -std::numeric_limits<double>::infinity();
    bool ascending = true;
    for (qsizetype i = share.begin; i < share.end; ++i) {
        if (cancelled && (i - share.begin) % kCancelCheckInterval == 0
            && cancelled->load(std::memory_order_relaxed))
            return false;
        const LogEntry entry = log.at(EntryIndex{i});
        double time = 0.0;
        qint32 name = 0;
        if (entry.isObject()) {
            time = entryTime(entry, startDate);
            name = entryName(entry, names);
        } else {
            name = names.nil();
        }
        share.times[i] = time;
        share.numbers[i] = name;
        ascending &= previous <= time;
        previous = time;
    }
    share.ascending = ascending;
    return true;
}

// Below this many entries one thread is quicker than starting more.
constexpr qsizetype kEntriesPerThread = 65536;
constexpr std::size_t kMaxThreads = 4;

std::size_t threadsFor(qsizetype entries)
{
    const std::size_t available = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    const auto wanted = static_cast<std::size_t>(std::max<qsizetype>(entries / kEntriesPerThread, 1));
    return std::min({kMaxThreads, available, wanted});
}

} // namespace

std::optional<EntrySeries> buildEntrySeriesOf(const ParsedLog& log, ReferenceSeconds startDate,
                                              ReferenceSeconds endDate, const std::atomic<bool>* cancelled)
{
    EntrySeries series;
    series.startDate = startDate;
    series.endDate = endDate;
    const qsizetype count = log.size();
    series.logTimes.resize(count);
    std::vector<qint32> numbers(static_cast<std::size_t>(count));

    // Shares in entry order, each filling its own slots; which thread reads which share
    // changes nothing in the result.
    std::vector<Share> shares(threadsFor(count));
    const auto parts = static_cast<qsizetype>(shares.size());
    for (qsizetype part = 0; part < parts; ++part) {
        Share& share = shares[static_cast<std::size_t>(part)];
        share.begin = count * part / parts;
        share.end = count * (part + 1) / parts;
        share.times = series.logTimes.data();
        share.numbers = numbers.data();
    }
    std::vector<char> read(shares.size(), 0);
    {
        std::vector<std::jthread> helpers;
        for (std::size_t part = 1; part < shares.size(); ++part)
            helpers.emplace_back(
                [&, part] { read[part] = readShare(log, startDate, cancelled, shares[part]); });
        read[0] = readShare(log, startDate, cancelled, shares[0]);
    }
    if (std::find(read.begin(), read.end(), 0) != read.end())
        return std::nullopt;
    series.timesAscend =
        std::all_of(shares.begin(), shares.end(), [](const Share& share) { return share.ascending; });
    for (const Share& share : shares) {
        if (share.begin > 0 && share.begin < count)
            series.timesAscend =
                series.timesAscend && series.logTimes[share.begin - 1] <= series.logTimes[share.begin];
    }

    // One number per name across the shares, in order of first appearance overall.
    Names all;
    for (Share& share : shares) {
        std::vector<qint32> renumbered;
        renumbered.reserve(static_cast<std::size_t>(share.names.names.size()));
        bool same = true;
        for (const QString& name : share.names.names) {
            renumbered.push_back(all.add(name));
            same = same && renumbered.back() == static_cast<qint32>(renumbered.size() - 1);
        }
        if (same)
            continue;
        for (qsizetype i = share.begin; i < share.end; ++i)
            share.numbers[i] = renumbered[static_cast<std::size_t>(share.numbers[i])];
    }
    for (const QString& name : all.names)
        series.logSSystTypes.insert(name);
    series.logSubsys = EntryNames(std::move(numbers), std::move(all.names));
    return series;
}

void EntryNames::append(const EntryNames& more)
{
    std::vector<qint32> renumbered;
    renumbered.reserve(static_cast<std::size_t>(more.names_.size()));
    for (const QString& name : more.names_) {
        qsizetype at = names_.indexOf(name);
        if (at < 0) {
            names_.append(name);
            at = names_.size() - 1;
        }
        renumbered.push_back(static_cast<qint32>(at));
    }
    for (const qint32 number : more.numbers_)
        numbers_.push_back(renumbered[static_cast<std::size_t>(number)]);
}

QStringList EntryNames::toList() const
{
    QStringList list;
    list.reserve(size());
    for (const qint32 number : numbers_)
        list.append(names_.at(number));
    return list;
}

SubsystemIndex indexSubsystems(const EntrySeries& series)
{
    SubsystemIndex index;
    const QStringList& names = series.logSubsys.names();
    const qsizetype distinct = names.size();
    std::vector<qint32> order(static_cast<std::size_t>(distinct));
    std::iota(order.begin(), order.end(), 0);
    // Canonically equivalent spellings stay two names, in the order they were first seen.
    std::stable_sort(order.begin(), order.end(), [&names](qint32 a, qint32 b) {
        return platform::compareNfc(names.at(a), names.at(b)) < 0;
    });
    std::vector<qint64> rank(static_cast<std::size_t>(distinct));
    for (std::size_t position = 0; position < order.size(); ++position) {
        rank[static_cast<std::size_t>(order[position])] = static_cast<qint64>(position);
        index.popSSystTypes.append(names.at(order[position]));
    }
    index.logSSystIndexes.reserve(series.logSubsys.size());
    for (const qint32 number : series.logSubsys.numbers())
        index.logSSystIndexes.append(rank[static_cast<std::size_t>(number)]);
    return index;
}

BinIndex binOf(double time, double width, qint64 count)
{
    if (count <= 0)
        return BinIndex{0};
    const double quotient = std::trunc(time / width);
    // NaN (0 / 0) and anything below the first bar go to it; beyond the last to the last.
    if (!(quotient >= 0.0))
        return BinIndex{0};
    if (quotient >= static_cast<double>(count))
        return BinIndex{static_cast<qsizetype>(count - 1)};
    return BinIndex{static_cast<qsizetype>(quotient)};
}

namespace {

// Entries near a bin's edge, where a product by the reciprocal may land on the other side
// of the quotient, are binned by the quotient itself; so are those outside the bars.
// The product's error stays far below the margin while the quotient is below kFastBins.
constexpr double kEdgeMargin = 1e-9;
constexpr double kFastBins = 1e6;

// Consecutive entries mostly fall into the same bar: counting into four interleaved rows
// keeps one increment from waiting for the previous one.
constexpr qsizetype kLanes = 4;

class BinCounter {
public:
    BinCounter(double width, qint64 count)
        : width_(width),
          count_(count),
          scale_(1.0 / width),
          fastLimit_(std::min(static_cast<double>(count), kFastBins)),
          counts_(static_cast<std::size_t>(kLanes * count), 0)
    {}

    qsizetype bin(double time) const
    {
        const double quotient = time * scale_;
        if (quotient >= 0.0 && quotient < fastLimit_) {
            const auto whole = static_cast<qsizetype>(quotient);
            const double fraction = quotient - static_cast<double>(whole);
            if ((fraction > kEdgeMargin && fraction < 1.0 - kEdgeMargin) || time == 0.0)
                return whole;
        }
        return binOf(time, width_, count_).value;
    }

    void add(qsizetype entry, qsizetype bin, qint64 amount)
    {
        counts_[static_cast<std::size_t>((entry % kLanes) * count_ + bin)] += amount;
    }

    void sumInto(qint64* values) const
    {
        for (qsizetype lane = 0; lane < kLanes; ++lane) {
            for (qsizetype bin = 0; bin < count_; ++bin)
                values[bin] += counts_[static_cast<std::size_t>(lane * count_ + bin)];
        }
    }

private:
    double width_;
    qint64 count_;
    double scale_;
    double fastLimit_;
    std::vector<qint64> counts_;
};

} // namespace

BarDateLines::BarDateLines(QString timeZoneId) : asked_(std::move(timeZoneId)) {}

BarDateLines::~BarDateLines() = default;

const QStringList& BarDateLines::linesFor(ReferenceSeconds startDate, double width, qsizetype count)
{
    const QString zone = asked_.isEmpty() ? platform::currentSystemTimeZoneId() : asked_;
    if (!formatter_ || zone != zone_) {
        formatter_ = std::make_unique<platform::DateFormatter>(kBarLabelPattern, asked_);
        zone_ = zone;
        lines_.clear();
    }
    // Bit for bit, so that a width that is no number never matches and is made again.
    const bool same = lines_.size() == count
                      && std::bit_cast<quint64>(startDate.value) == std::bit_cast<quint64>(start_.value)
                      && std::bit_cast<quint64>(width) == std::bit_cast<quint64>(width_);
    if (same)
        return lines_;
    start_ = startDate;
    width_ = width;
    lines_.clear();
    lines_.reserve(count);
    double date = startDate.value;
    for (qsizetype i = 0; i < count; ++i) {
        lines_.append(formatter_->format(date));
        date += width;
    }
    return lines_;
}

namespace {

// Log entries come in time order: a block of them mostly lies within one bar. When the
// block's times never decrease and its first and last fall in the same bar, all of it
// does (binning never decreases with the time) and it is counted at once. The checks
// are loops over a fixed count that the compiler vectorises.
constexpr qsizetype kBlock = 32;

// True when times[0..kBlock) never decrease (a NaN breaks the order).
bool ordered(const double* times)
{
    bool broken = false;
    for (qsizetype j = 0; j + 1 < kBlock; ++j)
        broken |= !(times[j] <= times[j + 1]);
    return !broken;
}

// How many of indexes[0..count) are `wanted`; four sums, so that no comparison waits for
// the one before.
qint64 matchesIn(const qint64* indexes, qsizetype count, qint64 wanted)
{
    qint64 sums[4] = {0, 0, 0, 0};
    qsizetype j = 0;
    for (; j + 4 <= count; j += 4) {
        sums[0] += indexes[j] == wanted;
        sums[1] += indexes[j + 1] == wanted;
        sums[2] += indexes[j + 2] == wanted;
        sums[3] += indexes[j + 3] == wanted;
    }
    for (; j < count; ++j)
        sums[0] += indexes[j] == wanted;
    return sums[0] + sums[1] + sums[2] + sums[3];
}

} // namespace

Bars computeBarsOf(const QList<double>& logTimes, const QList<qint64>& logSSystIndexes, qint64 selection,
                   qint64 binCount, ReferenceSeconds startDate, ReferenceSeconds endDate,
                   BarDateLines& dateLines, bool timesAscend)
{
    Bars bars;
    if (binCount <= 0)
        return bars;
    const auto n = static_cast<qsizetype>(binCount);
    bars.logBarValue.fill(0, n);
    bars.logBarDate.fill(startDate, n);
    const double width = std::abs(endDate.value - startDate.value) / static_cast<double>(binCount);

    qint64* const values = bars.logBarValue.data();
    const double* const times = logTimes.constData();
    const bool all = selection == 0;
    const qint64 wanted = selection - 1;
    const qint64* const indexes = logSSystIndexes.constData();
    const qsizetype entries = all ? logTimes.size() : std::min(logTimes.size(), logSSystIndexes.size());
    BinCounter counter(width, binCount);
    qint64 matched = 0;
    qsizetype i = 0;
    if (timesAscend) {
        // Each bar is one stretch of the entries, found by halving; binning never
        // decreases with the time.
        qsizetype begin = 0;
        for (qsizetype bar = 0; bar < n; ++bar) {
            const qsizetype end =
                bar + 1 == n
                    ? entries
                    : std::partition_point(times + begin, times + entries, [&counter, bar](double time) {
                          return counter.bin(time) <= bar;
                      }) - times;
            const qint64 inBar = all ? end - begin : matchesIn(indexes + begin, end - begin, wanted);
            values[bar] = inBar;
            matched += inBar;
            begin = end;
        }
        i = entries;
    }
    for (; i + kBlock <= entries; i += kBlock) {
        const qint64 inBlock = all ? kBlock : matchesIn(indexes + i, kBlock, wanted);
        if (inBlock == 0)
            continue;
        matched += inBlock;
        if (ordered(times + i)) {
            const qsizetype first = counter.bin(times[i]);
            if (first == counter.bin(times[i + kBlock - 1])) {
                counter.add(0, first, inBlock);
                continue;
            }
        }
        for (qsizetype j = i; j < i + kBlock; ++j) {
            if (all || indexes[j] == wanted)
                counter.add(j, counter.bin(times[j]), 1);
        }
    }
    for (; i < entries; ++i) {
        if (all || indexes[i] == wanted) {
            counter.add(i, counter.bin(times[i]), 1);
            ++matched;
        }
    }
    bars.logSSystCount = matched;
    counter.sumInto(values);

    const QStringList& dates = dateLines.linesFor(startDate, width, n);
    bars.logBarLabel.reserve(n);
    double date = startDate.value;
    for (qsizetype bar = 0; bar < n; ++bar) {
        bars.logBarLabel.append(dates.at(bar) + u'\n' + QString::number(values[bar]));
        bars.logBarDate[bar] = ReferenceSeconds{date};
        date += width;
    }
    return bars;
}

qint64 moreBins(qint64 count)
{
    return count >= kMaxBinCount - kBinStep + 1 ? count : count + kBinStep;
}

qint64 fewerBins(qint64 count)
{
    return count < 2 * kMinBinCount ? count : count - kBinStep;
}

QString chartTitleName(const QString& popupTitle)
{
    const qsizetype dot = popupTitle.lastIndexOf(u'.');
    return dot < 0 ? popupTitle : popupTitle.mid(dot + 1);
}

QString chartWindowTitle(const QString& name, const QString& displayName)
{
    return QStringLiteral("\U0001F4CA ") + name + u' ' + displayName;
}

UnitPeriod periodCovering(double seconds)
{
    constexpr double kUnitSeconds[] = {1.0, 60.0, 3600.0, 86400.0};
    constexpr double kMostUnits = 1000.0;
    if (!std::isfinite(seconds) || seconds < 1.0)
        return UnitPeriod{1, 0};
    for (int unit = 0; unit < 4; ++unit) {
        const double units = std::ceil(seconds / kUnitSeconds[unit]);
        if (units <= kMostUnits)
            return UnitPeriod{static_cast<qint64>(units), unit};
    }
    return UnitPeriod{static_cast<qint64>(kMostUnits), 3};
}

} // namespace lumora
