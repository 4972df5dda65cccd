// Core speed and memory: parsing the command's JSON, rendering, CSV conversion and the
// timestamp reader, each against a baseline measured in the same run on the same data.

#include "bench_support.h"
#include "core/csv.h"
#include "core/field_set.h"
#include "core/log_timestamp.h"
#include "core/parsed_log.h"
#include "core/renderer.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringDecoder>

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// Shared by the timed render and the memory child through benchRenderSettings, so both measure the
// same styling work.
constexpr auto kBenchStyle = "0hr 2g 6b 9b 4r 10";

// Deterministic on every platform (splitmix64), unlike the standard distributions.
class Random {
public:
    // An equal seed gives an equal sequence. generateLog relies on this: the memory child rebuilds
    // the same JSON from the entry count alone, so its figures belong to the data the parent
    // timed.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        // Only this addition changes the state; the two lines below it mix a copy. Overflow wraps
        // modulo 2^64, which is defined for unsigned types, and because the step is odd the state
        // passes through all 2^64 values before it repeats.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Both ends are included: between(0, 19) takes next() % 20 and gives 0 to 19. Needs low <=
    // high, since high - low + 1 must not be zero when it becomes the divisor.
    int between(int low, int high) { return low + static_cast<int>(next() % std::uint64_t(high - low + 1)); }

private:
    // Every draw advances this, so the generated data depends on the order and number of calls.
    // Adding or removing one draw changes all values after it.
    std::uint64_t state_;
};

// Words as they appear in the JSON text: escapes written as the command writes them.
const std::vector<std::string_view> kWords{"kernel",
                                           "Timeout",
                                           "connection",
                                           "failed",
                                           "retrying",
                                           "com.apple.xpc",
                                           "launchd",
                                           "error",
                                           "0x7f3a",
                                           "session",
                                           "started",
                                           "for",
                                           "user",
                                           "501",
                                           "the",
                                           "with",
                                           "code",
                                           "=",
                                           "{",
                                           "}",
                                           "network",
                                           "interface",
                                           "en0",
                                           "changed",
                                           "state",
                                           "to",
                                           "active",
                                           "request",
                                           "completed",
                                           "in",
                                           "12ms",
                                           "\\/System\\/Library\\/Frameworks",
                                           "WARNING",
                                           "sandbox",
                                           "deny",
                                           "file-read-data",
                                           "\\\"quoted\\\"",
                                           "caf\xC3\xA9",
                                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                           "Gr\xC3\xBC\xC3\x9F"
                                           "e",
                                           "\xF0\x9F\x98\x80",
                                           "\\n",
                                           "e\xCC\x81t\xC3\xA9",
                                           "path:\\/private\\/var\\/db"};

const std::vector<std::string_view> kSubsystems{
    "com.apple.xpc",      "com.apple.network", "com.apple.runningboard", "com.apple.WindowServer", "",
    "com.apple.Bluetooth"};
const std::vector<std::string_view> kCategories{"connection", "general", "process", "default", "state"};
// The C++ text \\/ puts the two characters \/ into the JSON, which a parser must turn back into a
// single slash. These paths therefore exercise unescaping in a field other than the message.
const std::vector<std::string_view> kProcesses{
    "\\/usr\\/libexec\\/runningboardd", "\\/usr\\/sbin\\/bluetoothd",
    "\\/System\\/Library\\/CoreServices\\/loginwindow.app\\/Contents\\/MacOS\\/loginwindow",
    "\\/usr\\/libexec\\/trustd"};
const std::vector<std::string_view> kTypes{"Default", "Info", "Debug", "Error", "Fault"};

// Writes the value as plain decimal over the whole unsigned 64-bit range. It never passes through
// a double, so numbers above 2^53 keep all their digits.
void appendNumber(QByteArray& out, std::uint64_t value)
{
    out += QByteArray::number(static_cast<qulonglong>(value));
}

// The day is 7 plus the whole days passed and does not carry into the next month, so the offset
// must stay below 24 days. For example, 90061000005 microseconds are 90061 seconds, or one day and
// 3661 seconds, written as 2021-04-08 01:01:01.000005+0100. A million entries at 20000
// microseconds apiece reach 20000 seconds at most, so the benchmark's own sizes stay within the
// first day.
void appendTimestamp(QByteArray& out, qint64 micros)
{
    // 2021-04-07 00:00:00 local, +0100, moving forward by the given microseconds.
    const qint64 seconds = micros / 1000000;
    // The finished text has 31 characters and a terminator, so 40 bytes leave some room.
    char text[40];
    std::snprintf(text, sizeof text, "2021-04-%02lld %02lld:%02lld:%02lld.%06lld+0100", 7 + seconds / 86400,
                  seconds / 3600 % 24, seconds / 60 % 60, seconds % 60, micros % 1000000);
    out += text;
}

// A JSON array laid out as `log show --style json` prints it: one object per entry,
// two-space indented members, " : " between key and value, all 26 catalogue keys.
QByteArray generateLog(int entries)
{
    // Created anew in each call with a fixed seed, so the result depends on the entry count and
    // not on earlier calls.
    Random random(20260418);
    QByteArray json;
    // An upper bound: untouched room costs no memory, and no growth copies the text.
    json.reserve(qsizetype(entries) * 2600 + 64);
    json += '[';
    qint64 micros = 0;
    for (int i = 0; i < entries; ++i) {
        // At least one microsecond is added per entry, so no two entries share a timestamp and the
        // log is in ascending time order.
        micros += random.between(1, 20000);
        // One value in twenty makes a signpost and one an activity; the other eighteen make
        // ordinary log events. The signpost fields further down test the same value, so they are
        // filled just where the event type says signpost.
        const int kind = random.between(0, 19);
        const char* eventType = kind == 0 ? "signpostEvent" : kind == 1 ? "activityCreateEvent" : "logEvent";
        // The closing brace written at the end of the previous pass stands right before this
        // comma. The first object gets no comma, which keeps the array valid for any count,
        // including zero.
        json += i ? ",{\n" : "{\n";
        json += "  \"traceID\" : ";
        // The sum lies between 2^53 and 2^53 + 2^62 - 1. That is beyond the range where a double
        // holds all integers exactly, yet still below 2^63, so it also fits a signed 64-bit
        // integer.
        appendNumber(json, (std::uint64_t(1) << 53) + random.next() % (std::uint64_t(1) << 62));
        json += ",\n  \"eventMessage\" : \"";
        const int length = random.between(20, 300);
        int written = 0;
        // Lengths are counted in bytes of the escaped JSON text, including the space after each
        // word, so the decoded message can be shorter. The last word may overshoot the target.
        // With a target of 20, "connection " (11) and "retrying " (9) reach it exactly and end the
        // loop.
        while (written < length) {
            const std::string_view word = kWords[random.next() % kWords.size()];
            json.append(word.data(), qsizetype(word.size()));
            json += ' ';
            written += int(word.size()) + 1;
        }
        json += "\",\n  \"eventType\" : \"";
        json += eventType;
        json += "\",\n  \"source\" : null,\n  \"formatString\" : \"%{public}s: %d\",\n  "
                "\"activityIdentifier\" : ";
        appendNumber(json, random.next() % 100000);
        json += ",\n  \"subsystem\" : \"";
        json += kSubsystems[random.next() % kSubsystems.size()];
        json += "\",\n  \"category\" : \"";
        json += kCategories[random.next() % kCategories.size()];
        json += "\",\n  \"threadID\" : ";
        appendNumber(json, 1000000 + random.next() % 9000000);
        json += ",\n  \"senderImageUUID\" : \"2C6D1A2E-6B1F-3C4B-9E3A-5A1B2C3D4E5F\",\n  "
                "\"processImagePath\" : \"";
        json += kProcesses[random.next() % kProcesses.size()];
        json += "\",\n  \"senderImagePath\" : \"\\/usr\\/lib\\/libxpc.dylib\",\n  \"timestamp\" : \"";
        appendTimestamp(json, micros);
        json += "\",\n  \"machTimestamp\" : ";
        // Grows by 24 for each microsecond, so it rises in step with the timestamp written just
        // before.
        appendNumber(json, 1000000000000ull + std::uint64_t(micros) * 24);
        json += ",\n  \"messageType\" : \"";
        json += kTypes[random.next() % kTypes.size()];
        json += "\",\n  \"processImageUUID\" : \"9A8B7C6D-5E4F-3A2B-1C0D-E9F8A7B6C5D4\",\n  \"processID\" : ";
        appendNumber(json, 1 + random.next() % 99999);
        json += ",\n  \"senderProgramCounter\" : ";
        appendNumber(json, random.next() % 1000000);
        json +=
            ",\n  \"parentActivityIdentifier\" : 0,\n  \"timezoneName\" : \"\",\n  \"creatorActivityID\" : 0";
        json += ",\n  \"signpostID\" : ";
        // The extra number is drawn just for signposts, so the kind of one entry also shifts the
        // random values of the entries after it.
        appendNumber(json, kind == 0 ? random.next() : 0);
        json += ",\n  \"signpostName\" : \"";
        json += kind == 0 ? "Render \\\"Main\\\"" : "";
        json += "\",\n  \"signpostType\" : \"";
        json += kind == 0 ? "begin" : "";
        json += "\",\n  \"signpostScope\" : \"";
        json += kind == 0 ? "process" : "";
        json += "\",\n  \"processUniqueID\" : ";
        appendNumber(json, 100 + random.next() % 1000);
        json += "\n}";
    }
    json += ']';
    return json;
}

RenderSettings benchRenderSettings()
{
    RenderSettings settings;
    settings.styleIndex = -1;
    settings.styleComboText = QString::fromLatin1(kBenchStyle);
    // With the entry limit off and signposts and activities shown, the rendering covers the whole
    // generated log, including the roughly one entry in ten that is not an ordinary log event.
    settings.selection.shown.limitEntries = false;
    settings.selection.shown.showSignposts = true;
    settings.selection.shown.showActivities = true;
    return settings;
}

std::uint64_t currentResidentBytes()
{
    // The first two fields of statm are the total and the resident size in pages. The first is
    // read just to get past it, and the second is converted at 4096 bytes per page. If the file
    // cannot be opened, both stay zero and the result is 0.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * 4096;
}

// The peak of this process image alone: after an exec, the rusage peak still holds the
// parent's, while VmHWM starts afresh.
std::uint64_t peakOfThisImage()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is six characters long, stoull skips the blanks after it and stops at the
        // unit, and the figure is in KiB. "VmHWM:    2048 kB" gives 2048 * 1024 = 2097152 bytes.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    // Reached when the status file does not exist or has no such line, as on systems without
    // /proc.
    return bench::peakResidentBytes();
}

// Results flow here so that the compiler cannot drop the work.
std::atomic<std::uint64_t> sink{0};

// Median seconds of `runs` parses, each of its own unshared copy of the bytes, as a fetch
// hands its output over. Making the copy is not timed; dropping it is, in both measures,
// and the parsed result outlives the timing.
template<typename Parse>
double medianParseSeconds(const QByteArray& json, int runs, Parse parse)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // Building from pointer and size copies the bytes. Copying the QByteArray itself would
        // share them, and the real copy could then happen later, inside the timed part.
        QByteArray own(json.constData(), json.size());
        // simdjson reads in blocks past the end of its input and is called below with reallocation
        // turned off, so the spare bytes must already be allocated here.
        own.reserve(json.size() + 64);
        const auto start = std::chrono::steady_clock::now();
        // The bytes are moved in, so the parse function owns them and no second copy is made. The
        // result lives until the end of the loop body, after the clock has been read.
        const auto kept = parse(std::move(own));
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Both parse functions return something that tests true on success: a log pointer in one
        // case, a bool in the other.
        sink += kept ? 1 : 0;
    }
    std::sort(times.begin(), times.end());
    // The middle element for an odd number of runs: index 2 of 5, or 4 of 9. Needs at least one
    // run, since an empty vector has no element to return.
    return times[times.size() / 2];
}

// Median seconds of `runs` calls of `work`; what it returns is dropped after the timing,
// as a window keeps a rendering or a conversion.
template<typename Work>
double medianSecondsKeeping(int runs, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Holding the result in a named variable delays its destruction until after the second
        // clock reading. A discarded return value would be destroyed at once and add its freeing
        // to the measured time.
        const auto kept = work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void benchParse(const QByteArray& json, int runs)
{
    const double ours =
        medianParseSeconds(json, runs, [](QByteArray bytes) { return ParsedLog::parse(std::move(bytes)); });
    // The untimed parse that follows makes the parser allocate its internal buffers, so the timed
    // runs reuse them. It reads the caller's array directly and relies on the spare capacity that
    // generateLog reserved as padding.
    simdjson::dom::parser parser;
    (void)parser.parse(reinterpret_cast<const std::uint8_t*>(json.constData()), std::size_t(json.size()),
                       false);
    const double baseline = medianParseSeconds(json, runs, [&parser](QByteArray bytes) {
        const auto root = parser.parse(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       std::size_t(bytes.size()), false);
        // Frees the input while the clock is still running. The DOM keeps its structure and
        // strings in the parser's own buffers, so root can still be asked for its error
        // afterwards.
        bytes = QByteArray();
        return !root.error();
    });
    bench::printRow(u"parse vs simdjson DOM, reused parser"_s, ours, baseline, 1.5);
}

void benchRender(const ParsedLog& log, int runs)
{
    const RenderSettings settings = benchRenderSettings();
    // Rendered once outside the timing to supply the baseline's input, so both sides produce the
    // same characters.
    const RenderResult reference = renderLogText(&log, settings);
    // The same characters as UTF-8 lines, decoded into one plain string line by line.
    std::vector<std::string> lines;
    lines.reserve(std::size_t(reference.text.paragraphCount()));
    // Counts UTF-16 units, the measure in which the baseline's QString reserves its space, whereas
    // the lines themselves are stored as UTF-8.
    qsizetype units = 0;
    for (qsizetype i = 0; i < reference.text.paragraphCount(); ++i) {
        lines.push_back(reference.text.lineTextWithBreak(LineIndex{i}).toString().toStdString());
        units += reference.text.lineTextWithBreak(LineIndex{i}).size();
    }
    const double ours = medianSecondsKeeping(runs, [&] { return renderLogText(&log, settings); });
    const double baseline = medianSecondsKeeping(runs, [&] {
        QString plain;
        plain.reserve(units);
        // Stateless decoding treats each line as complete, so nothing is carried over from one
        // line to the next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        for (const std::string& line : lines) {
            const qsizetype old = plain.size();
            // Makes room for one UTF-16 unit per UTF-8 byte, which is always enough: three-byte
            // characters become one unit and four-byte characters two. The decoder returns the end
            // of what it wrote, and the second resize trims the rest. "café" takes 5 bytes, gets 5
            // units of room and is cut to 4.
            plain.resize(old + qsizetype(line.size()));
            QChar* end = decoder.appendToBuffer(plain.data() + old,
                                                QByteArrayView(line.data(), qsizetype(line.size())));
            plain.resize(end - plain.constData());
        }
        return plain;
    });
    bench::printRow(u"render (cap off) vs plain string"_s, ours, baseline, 2.0);
}

void benchCsv(const ParsedLog& log, int runs)
{
    CsvSettings settings;
    // Signposts and activities are converted too, which matches the baseline's loop over every
    // entry of the log without testing its type.
    settings.shown.showSignposts = true;
    settings.shown.showActivities = true;
    const double ours = medianSecondsKeeping(runs, [&] { return csvConversionText(&log, settings); });
    // The same column values fetched the same way, every byte scanned for digits.
    const FieldSet columns = csvColumnsFor(settings.osVersion);
    const double baseline = bench::medianSeconds(runs, [&] {
        std::uint64_t digits = 0;
        // One buffer serves all fields. Each text is scanned to its end before the buffer is
        // passed on again.
        NumberTextBuffer buffer;
        for (qsizetype i = 0; i < log.size(); ++i) {
            const LogEntry entry = log.at(EntryIndex{i});
            for (const FieldSpec& column : columns.fields()) {
                for (const char c : fieldTextUtf8(entry.value(column.field), column.kind, buffer))
                    digits += (c >= '0' && c <= '9') ? 1 : 0;
            }
        }
        sink += digits;
    });
    bench::printRow(u"CSV conversion vs digit scan of its fields"_s, ours, baseline, 2.0);
}

void benchTimestamps(const ParsedLog& log, int runs)
{
    // Collected before the timing so that looking up the field is not measured. These are views
    // rather than copies, so the log must outlive both loops.
    std::vector<std::string_view> stamps;
    stamps.reserve(std::size_t(log.size()));
    for (qsizetype i = 0; i < log.size(); ++i)
        stamps.push_back(log.at(EntryIndex{i}).value(CatalogueField::timestamp).text);
    // Repeated so that one run lasts long enough to time.
    constexpr int kRounds = 20;
    // A timestamp that cannot be read adds 0 and is not reported; the sum just keeps the results
    // in use.
    const double ours = bench::medianSeconds(runs, [&] {
        double total = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (const std::string_view stamp : stamps)
                total += readLogTimestamp(stamp).value_or(0.0);
        }
        sink += std::uint64_t(total);
    });
    const double baseline = bench::medianSeconds(runs, [&] {
        std::uint64_t total = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (const std::string_view stamp : stamps) {
                // A stamp holds 24 digits, counting the zone offset, which is more than 64 bits
                // can hold. The value wraps, as unsigned arithmetic allows, and is never used as a
                // time. It must stay unsigned, because signed overflow would be undefined.
                std::uint64_t value = 0;
                for (const char c : stamp) {
                    if (c >= '0' && c <= '9')
                        value = value * 10 + std::uint64_t(c - '0');
                }
                total += value;
            }
        }
        sink += total;
    });
    bench::printRow(u"timestamp reader vs digit scan"_s, ours, baseline, 2.0);
}

// Run in a fresh process so that the peak belongs to this size alone.
int measureMemoryChild(int entries)
{
    // Read before any JSON exists, so that the parent can subtract what the process needs just to
    // be running.
    const std::uint64_t before = currentResidentBytes();
    QByteArray json = generateLog(entries);
    const auto jsonBytes = std::uint64_t(json.size());
    const std::uint64_t withJson = currentResidentBytes();
    // Moved rather than copied, so the parse receives the array itself and the peak does not
    // include a second copy made for the call.
    const auto log = ParsedLog::parse(std::move(json));
    const RenderResult result = renderLogText(log.get(), benchRenderSettings());
    sink += std::uint64_t(result.text.text().size());
    const std::uint64_t peak = peakOfThisImage();
    // The parent splits this line at the spaces and picks figures by position, so their order and
    // number must match benchMemory. Nothing else may be printed to standard output in this mode.
    std::printf("%llu %llu %llu %llu\n", static_cast<unsigned long long>(jsonBytes),
                static_cast<unsigned long long>(before), static_cast<unsigned long long>(withJson),
                static_cast<unsigned long long>(peak));
    return 0;
}

// Runs this same program again in its child mode and reads the figures from its output. A failed
// child costs this one row; the benchmark then goes on.
void benchMemory(const char* program, int entries)
{
    QProcess child;
    child.start(QString::fromLocal8Bit(program), {u"--memory-child"_s, QString::number(entries)});
    // Waits without a time limit, because large logs take long. The wait also returns false when
    // the program could not be started.
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::printf("memory measurement failed\n");
        return;
    }
    // Trimming removes the newline, which would otherwise stay attached to the last figure.
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 4)
        return;
    const double mib = 1024.0 * 1024.0;
    const double json = figures[0].toDouble() / mib;
    const double before = figures[1].toDouble() / mib;
    // With 50 MiB of JSON, 10 MiB resident at the start and a peak of 135 MiB, the row compares
    // 125 with 50, a ratio of 2.5.
    const double peak = figures[3].toDouble() / mib;
    // Printed in MiB in the seconds columns: peak above the start, against the JSON's size.
    bench::printRow(u"peak MiB parse+render (JSON included)"_s, peak - before, json, 2.5);
}

} // namespace

// For each size, one generated JSON text feeds the parse measure, and one log parsed from it feeds
// the render, CSV and timestamp measures. Child mode must be tested first, or the child would run
// the whole benchmark and start children of its own.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--memory-child") == 0)
        return measureMemoryChild(std::atoi(argv[2]));
    const bool small = bench::smallRun(argc, argv);
    const std::vector<int> sizes = small ? std::vector<int>{20000} : std::vector<int>{100000, 1000000};
    for (const int entries : sizes) {
        // Larger logs get fewer runs to limit the total time. All three counts are odd, so the
        // median is a run that was really measured.
        const int runs = entries >= 1000000 ? 3 : entries >= 100000 ? 5 : 9;
        const QByteArray json = generateLog(entries);
        std::printf("\n%d entries, %.1f MiB of JSON\n", entries, double(json.size()) / (1024.0 * 1024.0));
        bench::printHeader();
        benchParse(json, runs);
        const auto log = ParsedLog::parse(json);
        // A null log or a wrong entry count ends the program, because the later rows would then
        // describe less work than their heading claims.
        if (!log || log->size() != entries) {
            std::printf("generated JSON did not parse\n");
            return 1;
        }
        benchRender(*log, runs);
        benchCsv(*log, runs);
        benchTimestamps(*log, runs);
        // This process still holds the JSON and the log here, but the child has its own memory, so
        // they do not enter its figures.
        benchMemory(argv[0], entries);
    }
    return 0;
}
