// Chart series and saving: the per-entry stage against the bare timestamp reading of the
// same entries, the binning against a pass that only counts, and saving as plain text
// and RTF against writing the text's UTF-8 bytes to a file; each in the same run.

#include "bench_support.h"
#include "core/log_timestamp.h"
#include "core/parsed_log.h"
#include "core/rtf_writer.h"
#include "document/chart_series.h"
#include "document/document.h"
#include "document/document_saving.h"
#include "platform/dates.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

std::atomic<std::uint64_t> sink{0};

constexpr double kStart = 639500000.0; // 2021-04-07 14:53:20 UTC

const char* const kSubsystems[] = {
    "com.apple.TimeMachine", "com.apple.sharing",  "com.apple.bluetooth", "com.apple.WiFiManager",
    "com.apple.xpc",         "com.apple.cloudkit", "com.apple.dock",      "",
    "com.apple.securityd",   "com.apple.logd"};

// Entries spread over one hour, with the fields the series reads and a message.
QByteArray generateLog(int entries)
{
    QByteArray json;
    json.reserve(qsizetype(entries) * 160 + 2);
    json += '[';
    std::uint64_t state = 20261218;
    for (int i = 0; i < entries; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double at = kStart + 3600.0 * double(i) / double(entries);
        const QDateTime when = platform::dateTimeFromReference(at).toUTC();
        json += i ? ",{\"timestamp\":\"" : "{\"timestamp\":\"";
        json += when.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s).toLatin1();
        json += QByteArray::number(int(state >> 54) % 1000).rightJustified(3, '0');
        json += "+0000\",\"subsystem\":\"";
        json += kSubsystems[(state >> 33) % 10];
        json += "\",\"processID\":";
        json += QByteArray::number((state >> 40) % 50 == 0 ? 0 : 100 + (state >> 20) % 900);
        json += ",\"eventMessage\":\"message of the entry\"}";
    }
    json += ']';
    return json;
}

// A log's text as the renderer makes it: coloured columns, one line per entry.
StyledText generateText(int lines)
{
    StyledText text;
    for (int i = 0; i < lines; ++i) {
        text.append(u"2021-04-07 18:22:06.123456+0100 "_s, TextColor::Red);
        text.append(u"com.apple.TimeMachine "_s, TextColor::Green);
        text.append(u"Backup of \u00e9l\u00e9ments {12} started after 4 retries\n"_s, TextColor::Standard);
    }
    return text;
}

class BenchSource : public SaveSource {
public:
    explicit BenchSource(StyledText text) : text_(std::move(text)) {}
    const StyledText& savedText() const override { return text_; }
    QString savedFetchTime() const override { return u"2021-04-07 18:22:10"_s; }
    QStringList savedCommand() const override { return {u"show"_s, u"--style"_s, u"json"_s}; }
    void appendToSavedText(const QString& added) override { text_.appendInFont(added, FontRole::Default); }
    RtfStyle rtfStyle() const override { return RtfStyle{}; }

private:
    StyledText text_;
};

void benchEntryStage(const ParsedLog& log, int runs)
{
    const double ours = bench::medianSeconds(runs, [&] {
        const std::optional<EntrySeries> series =
            buildEntrySeriesOf(log, ReferenceSeconds{kStart}, ReferenceSeconds{kStart + 3600.0});
        sink += std::uint64_t(series->logTimes.size());
    });
    const double baseline = bench::medianSeconds(runs, [&] {
        double total = 0.0;
        for (qsizetype i = 0; i < log.size(); ++i)
            total +=
                readLogTimestamp(log.at(EntryIndex{i}).value(CatalogueField::timestamp).text).value_or(0.0);
        sink += std::uint64_t(total);
    });
    bench::printRow(u"per-entry stage vs timestamp reading"_s, ours, baseline, 1.5);
}

void benchBinning(const ParsedLog& log, int runs)
{
    const EntrySeries series =
        *buildEntrySeriesOf(log, ReferenceSeconds{kStart}, ReferenceSeconds{kStart + 3600.0});
    const SubsystemIndex index = indexSubsystems(series);
    // As the document keeps it: the dates of the bars are made once for a period and count.
    BarDateLines labels;
    double countingAll = 0.0;
    for (const qint64 selection : {qint64(0), qint64(3)}) {
        const double ours = bench::medianSeconds(runs, [&] {
            const Bars bars = computeBarsOf(series.logTimes, index.logSSystIndexes, selection, 200,
                                            ReferenceSeconds{kStart}, ReferenceSeconds{kStart + 3600.0},
                                            labels, series.timesAscend);
            sink += std::uint64_t(bars.logSSystCount);
        });
        // Times not known to be in order: every block of entries is looked at.
        const double unordered = bench::medianSeconds(runs, [&] {
            const Bars bars =
                computeBarsOf(series.logTimes, index.logSSystIndexes, selection, 200,
                              ReferenceSeconds{kStart}, ReferenceSeconds{kStart + 3600.0}, labels, false);
            sink += std::uint64_t(bars.logSSystCount);
        });
        const double baseline = bench::medianSeconds(runs, [&] {
            qint64 counted = 0;
            if (selection == 0) {
                for (const double time : series.logTimes)
                    counted += time >= 0.0;
            } else {
                for (const qint64 each : index.logSSystIndexes)
                    counted += each == selection - 1;
            }
            sink += std::uint64_t(counted);
        });
        if (selection == 0)
            countingAll = baseline;
        bench::printRow(selection == 0 ? u"computeBars, 200 bars, All vs counting"_s
                                       : u"computeBars, 200 bars, one subsystem vs counting"_s,
                        ours, baseline, 2.0);
        std::printf("  computeBars itself: %.2f ms (a repaint's budget is 16 ms); times in order: %s\n",
                    ours * 1000.0, series.timesAscend ? "yes" : "no");
        bench::printRow(u"  the same, times not known to be in order"_s, unordered, baseline, 2.0);
    }
    // Another bar count or period: the 200 dates are formatted again on every run.
    bool shifted = false;
    const double remade = bench::medianSeconds(runs, [&] {
        shifted = !shifted;
        const Bars bars =
            computeBarsOf(series.logTimes, index.logSSystIndexes, 0, 200, ReferenceSeconds{kStart},
                          ReferenceSeconds{kStart + (shifted ? 3600.5 : 3600.0)}, labels, series.timesAscend);
        sink += std::uint64_t(bars.logSSystCount);
    });
    bench::printRow(u"computeBars, 200 new dates, All vs counting"_s, remade, countingAll, 2.0);
    const double making = bench::medianSeconds(runs, [&] {
        const platform::DateFormatter made(kBarLabelPattern);
        sink += std::uint64_t(made.isValid());
    });
    const platform::DateFormatter formatter(kBarLabelPattern);
    const double formatting = bench::medianSeconds(runs, [&] {
        for (int bar = 0; bar < 200; ++bar)
            sink += std::uint64_t(formatter.format(kStart + bar).size());
    });
    std::printf("  making the label formatter: %.3f ms (once per document and zone); 200 dates: %.3f ms\n",
                making * 1000.0, formatting * 1000.0);
}

// Takes every byte and keeps none: what a writer costs without the file system.
class Discard : public QIODevice {
public:
    Discard() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char* /*data*/, qint64 /*size*/) override { return -1; }
    qint64 writeData(const char* /*data*/, qint64 size) override { return size; }
};

// A document whose main window shows `text`, saved as the Save menu item saves it.
class BenchDocument : public Document {
public:
    explicit BenchDocument(StyledText text) : source_(std::move(text)) {}

protected:
    SaveSource* saveSource() override { return &source_; }

private:
    BenchSource source_;
};

// Each run starts with nothing left to write from the runs before, which the system
// would otherwise be writing out meanwhile (the machine is shared: everything is synced).
void settle()
{
    ::sync();
}

// The window's text is its own, as the view's is (nothing else shares it): an RTF save
// appends its header in place, once per save, as a user's saves do.
double timeSave(int lines, const QString& type, const QString& path, int runs)
{
    BenchDocument document(generateText(lines));
    return bench::medianSeconds(runs, settle, [&] {
        if (const std::optional<DocumentError> error = document.saveToFile(path, type))
            std::printf("save failed: %s\n", qPrintable(error->description));
    });
}

void benchSaving(int lines, int runs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"saved"_s);
    const QByteArray bytes = generateText(lines).text().toUtf8();
    const double baseline = bench::medianSeconds(runs, settle, [&] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::printf("write failed\n");
    });
    // The same bytes as a save writes them: a temporary file, synced to the disk, renamed.
    const double atomic = bench::medianSeconds(runs, settle, [&] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            std::printf("write failed\n");
    });
    const double plain = timeSave(lines, kPlainTextType, path, runs);
    const double rtf = timeSave(lines, kRichTextType, path, runs);
    bench::printRow(u"save as plain text vs writing its bytes"_s, plain, baseline, 1.5);
    bench::printRow(u"save as RTF vs writing its bytes"_s, rtf, baseline, 3.0);
    std::printf("  writing its bytes synced and renamed (QSaveFile): %.3f s, %.2fx the plain write\n", atomic,
                atomic / baseline);
    bench::printRow(u"  plain text vs its bytes synced and renamed"_s, plain, atomic, 1.5);
    bench::printRow(u"  RTF vs its bytes synced and renamed"_s, rtf, atomic, 3.0);
    const StyledText text = generateText(lines);
    const double encoding = bench::medianSeconds(runs, [&] {
        Discard nowhere;
        sink += std::uint64_t(writeUtf8(text.text(), nowhere));
    });
    const double making = bench::medianSeconds(runs, [&] {
        Discard nowhere;
        sink += std::uint64_t(writeRtf(text, RtfStyle{}, nowhere));
    });
    std::printf("  of which making the bytes, nothing written: UTF-8 %.3f s, RTF %.3f s\n", encoding, making);
}

// VmHWM, which /proc/self/clear_refs starts again (getrusage's peak it does not).
std::uint64_t peakSinceClearBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

std::uint64_t currentResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

// In a process of its own, so that the peak belongs to the save alone.
int measureSaveChild(int lines, const char* type)
{
    StyledText text = generateText(lines);
    const auto bytes = std::uint64_t(text.text().toUtf8().size());
    QTemporaryDir dir;
    // The window's text is its own, as the view's is: the header is appended in place.
    BenchDocument document(std::move(text));
    // The peak so far belongs to making the text: start it again from here (Linux).
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = currentResidentBytes();
    if (document.saveToFile(dir.filePath(u"saved"_s), QString::fromLatin1(type)))
        return 1;
    std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(peakSinceClearBytes()));
    return 0;
}

void benchSaveMemory(const char* program, int lines)
{
    for (const QString& type : {kPlainTextType, kRichTextType}) {
        QProcess child;
        child.start(QString::fromLocal8Bit(program), {u"--save-child"_s, QString::number(lines), type});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::printf("memory measurement failed\n");
            return;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 3)
            return;
        const double bytes = figures[0].toDouble();
        const double before = figures[1].toDouble();
        const double peak = figures[2].toDouble();
        // The text itself (UTF-16, twice its UTF-8 bytes here) is resident before the save.
        std::printf("  %s: peak %.1f MiB, %.1f MiB above the text held, UTF-8 bytes %.1f MiB: ratio %.3f\n",
                    qPrintable(type), peak / 1048576.0, (peak - before) / 1048576.0, bytes / 1048576.0,
                    (peak - before) / bytes);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--save-child") == 0)
        return measureSaveChild(std::atoi(argv[2]), argv[3]);
    const bool small = bench::smallRun(argc, argv);
    // "--only entries|bars|saving|memory": that stage alone at 1,000,000 entries, for a profiler.
    const char* only = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    const auto runs = [only](const char* stage) { return !only || std::strcmp(only, stage) == 0; };
    std::vector<int> sizes = small ? std::vector<int>{20000} : std::vector<int>{100000, 1000000};
    if (only)
        sizes = {1000000};
    for (const int entries : sizes) {
        const int repeats = entries >= 1000000 ? 5 : 9;
        std::printf("\n%d entries\n", entries);
        bench::printHeader();
        if (runs("entries") || runs("bars")) {
            const QByteArray json = generateLog(entries);
            const auto log = ParsedLog::parse(json);
            if (!log || log->size() != entries) {
                std::printf("generated JSON did not parse\n");
                return 1;
            }
            if (runs("entries"))
                benchEntryStage(*log, repeats);
            if (runs("bars"))
                benchBinning(*log, repeats);
        }
        if (runs("saving"))
            benchSaving(entries, repeats);
        if (runs("memory"))
            benchSaveMemory(argv[0], entries);
    }
    return 0;
}
