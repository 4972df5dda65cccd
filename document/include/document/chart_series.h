#pragma once

#include "core/parsed_log.h"

#include <vocabulary/reference_seconds.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

namespace lumora {

namespace platform {
class DateFormatter;
}

inline const QString kNilSubsystem = QStringLiteral("[nil]");
inline const QString kKernelSubsystem = QStringLiteral("*kernel*");
// The bar labels' first two lines: local date, then local time to the millisecond.
inline const QString kBarLabelPattern = QStringLiteral("yyyy-MM-dd\nHH:mm:ss.SSS");

// The bar count's range and step, as the chart window moves it.
inline constexpr qint64 kDefaultBinCount = 50;
inline constexpr qint64 kMinBinCount = 10;
inline constexpr qint64 kMaxBinCount = 200;
inline constexpr qint64 kBinStep = 10;

// A bar number of a binning.
struct BinIndex {
    qsizetype value = 0;
    friend auto operator<=>(BinIndex, BinIndex) = default;
};

// Every entry's subsystem name, in entry order, as a number into the distinct names: a
// million entries of a handful of subsystems hold no string each.
class EntryNames {
public:
    EntryNames() = default;
    // `numbers` index `names`.
    EntryNames(std::vector<qint32> numbers, QStringList names)
        : numbers_(std::move(numbers)),
          names_(std::move(names))
    {}

    qsizetype size() const { return static_cast<qsizetype>(numbers_.size()); }
    bool isEmpty() const { return numbers_.empty(); }
    const QString& at(qsizetype entry) const { return names_.at(numbers_[static_cast<std::size_t>(entry)]); }
    QStringList toList() const;
    const std::vector<qint32>& numbers() const { return numbers_; }
    // Distinct, in order of first appearance.
    const QStringList& names() const { return names_; }
    // Appends `more`'s entries; its names new to these join the distinct names.
    void append(const EntryNames& more);

private:
    std::vector<qint32> numbers_;
    QStringList names_;
};

// What the per-entry stage reads of every entry: its time from the period's start and its
// subsystem name. Built in storage of its own off the main thread, handed over whole.
struct EntrySeries {
    // The period the times are measured in; the binning uses this one, not the document's
    // current period, which the next Get Log changes before its fetch.
    ReferenceSeconds startDate;
    ReferenceSeconds endDate;
    QList<double> logTimes; // seconds from startDate
    EntryNames logSubsys;
    QSet<QString> logSSystTypes;
    // Every time is at least the one before, as `log show` prints entries.
    bool timesAscend = false;
};

// The finishing step's sorted list and per-entry indexes into it.
struct SubsystemIndex {
    QStringList popSSystTypes;
    QList<qint64> logSSystIndexes;
};

// One binning's bars.
struct Bars {
    QList<qint64> logBarValue;
    QStringList logBarLabel;
    QList<ReferenceSeconds> logBarDate;
    qint64 logSSystCount = 0;
};

// The per-entry stage over `log`: times from `startDate` (never below 0; 0 for a missing
// or unreadable timestamp), names ("[nil]" for none or an empty one or an element that is
// no object; "*kernel*" for process 0). Returns nothing when `cancelled` becomes true.
std::optional<EntrySeries> buildEntrySeriesOf(const ParsedLog& log, ReferenceSeconds startDate,
                                              ReferenceSeconds endDate,
                                              const std::atomic<bool>* cancelled = nullptr);

// Sorts the names by code point after NFC and indexes every entry's name in that order.
SubsystemIndex indexSubsystems(const EntrySeries& series);

// Which bar an entry `time` seconds after the period's start falls in, of `count` bars
// `width` seconds wide: truncated toward zero and clamped to the bars, also when the
// width is zero or the time is no number.
BinIndex binOf(double time, double width, qint64 count);

// The first two lines of every bar's label, its start by kBarLabelPattern, kept for the
// period and bar count they were made for: choosing another subsystem formats no date
// again. An empty `timeZoneId` follows the system's zone, also when it changes.
class BarDateLines {
public:
    explicit BarDateLines(QString timeZoneId = {});
    ~BarDateLines();
    BarDateLines(const BarDateLines&) = delete;
    BarDateLines& operator=(const BarDateLines&) = delete;

    // Bar i starts at `startDate` plus the width added i times.
    const QStringList& linesFor(ReferenceSeconds startDate, double width, qsizetype count);

private:
    QString asked_;
    QString zone_;
    std::unique_ptr<platform::DateFormatter> formatter_;
    ReferenceSeconds start_;
    double width_ = 0.0;
    QStringList lines_;
};

// The binning: `selection` 0 counts every entry, k >= 1 only those whose index is k - 1.
// Labels: the bin's start from `dateLines`, a line feed, the count. `timesAscend` says
// that every time is at least the one before (as the per-entry stage found): each bar's
// entries are then found by halving instead of binning every entry.
Bars computeBarsOf(const QList<double>& logTimes, const QList<qint64>& logSSystIndexes, qint64 selection,
                   qint64 binCount, ReferenceSeconds startDate, ReferenceSeconds endDate,
                   BarDateLines& dateLines, bool timesAscend = false);

// The bar count after a step: ten more below 191, ten fewer from 20.
qint64 moreBins(qint64 count);
qint64 fewerBins(qint64 count);

// The first item of the chart window's subsystem pop-up, selection 0.
inline const QString kAllSubsystems = QStringLiteral("All");

// The name a chart window's title shows for a pop-up title: the part after its last "."
// ("com.apple.TimeMachine" gives "TimeMachine"), the whole title when it has none.
QString chartTitleName(const QString& popupTitle);
// U+1F4CA (bar chart), the name and the document's display name, a space between each.
QString chartWindowTitle(const QString& name, const QString& displayName);

// A query period in the main window's terms: a count of units (0 sec, 1 min, 2 hour, 3 day).
struct UnitPeriod {
    qint64 timePeriod = 1;
    int timeUnitIndex = 0;
    friend bool operator==(const UnitPeriod&, const UnitPeriod&) = default;
};
// The shortest forward period in the smallest unit that covers `seconds` within the
// period field's 1000 units (at least one second).
UnitPeriod periodCovering(double seconds);

} // namespace lumora
