#include "archive/statistics_analysis.h"

#include "archive/journal_bundle.h"
#include "archive/sorting.h"

#include "platform/file_system.h"
#include "platform/text.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace lumora {

namespace {

constexpr std::size_t kMinimumRecordLines = 11;
constexpr std::size_t kMaximumReadLines = 25;
constexpr std::size_t kFirstProcessLine = 5;
// Statistics files parsed at once, as many as there are cores up to this.
constexpr unsigned kMaximumThreads = 4;

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes that may begin a line break: LF, VT, FF and CR end a line on their own, and so do
// NEL (C2 85), LS (E2 80 A8) and PS (E2 80 A9) in UTF-8 (so CR LF makes an empty line).
constexpr std::array<bool, 256> kBreakLeads = [] {
    std::array<bool, 256> leads{};
    for (int c = 0x0A; c <= 0x0D; ++c)
        leads[c] = true;
    leads[0xC2] = true;
    leads[0xE2] = true;
    return leads;
}();

// The length of the line break at `at` (a byte of kBreakLeads), or 0.
std::size_t breakLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    if (c < 0x80)
        return 1;
    if (c == 0xC2)
        return at + 1 < text.size() && byte(at + 1) == 0x85 ? 2 : 0;
    return at + 2 < text.size() && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9) ? 3
                                                                                                          : 0;
}

// The record's first lines, at most kMaximumReadLines; `count` says how many there are.
// `ascii` says whether the lines read hold only ASCII, where a byte is a character.
struct RecordLines {
    std::array<std::string_view, kMaximumReadLines> lines;
    std::size_t count = 0;
    bool ascii = true;
};

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any byte of `word` is zero (exact: a borrow only spills above a zero byte).
constexpr bool hasZeroByte(std::uint64_t word)
{
    return ((word - kOnes) & ~word & kHighs) != 0;
}

// Whether any of the eight bytes may begin a line break: one below 0x0E (LF, VT, FF and CR
// among them) or one above ASCII. Exact: without a byte below 0x0E nothing borrows, and a
// byte then shows its top bit after the subtraction only when it had it before.
bool mayHoldBreak(const char* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return (((word - kOnes * 0x0E) | word) & kHighs) != 0;
}

RecordLines firstLines(std::string_view text)
{
    RecordLines result;
    std::size_t start = 0;
    std::size_t at = 0;
    while (result.count < kMaximumReadLines) {
        std::size_t length = 0;
        while (at < text.size()) {
            // Eight plain bytes at a time; most of a line is skipped here.
            while (at + 8 <= text.size() && !mayHoldBreak(text.data() + at))
                at += 8;
            if (at == text.size())
                break;
            const auto c = static_cast<unsigned char>(text[at]);
            if (c >= 0x80)
                result.ascii = false;
            if (kBreakLeads[c] && (length = breakLength(text, at)) != 0)
                break;
            ++at;
        }
        if (at == text.size()) {
            result.lines[result.count++] = text.substr(start);
            break;
        }
        result.lines[result.count++] = text.substr(start, at - start);
        at += length;
        start = at;
    }
    return result;
}

// The text after the first ": " up to the next ": " or the end; no value without one.
std::optional<std::string_view> fieldValue(std::string_view line)
{
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = line.substr(colon + 2);
    return rest.substr(0, rest.find(": "));
}

// Characters are user-perceived ones; in ASCII without line breaks each byte is one.
qsizetype characterCount(std::string_view text)
{
    return isAscii(text) ? static_cast<qsizetype>(text.size()) : platform::graphemeCount(text);
}

inline std::string_view dropFirst(std::string_view text, qsizetype n, bool ascii)
{
    if (ascii || isAscii(text))
        return text.size() <= static_cast<std::size_t>(n) ? std::string_view() : text.substr(n);
    return platform::graphemeSlice(text, n, static_cast<qsizetype>(text.size()));
}

inline std::string_view dropLast(std::string_view text, qsizetype n, bool ascii)
{
    if (ascii || isAscii(text))
        return text.size() <= static_cast<std::size_t>(n) ? std::string_view()
                                                          : text.substr(0, text.size() - n);
    return platform::graphemeDropRight(text, n);
}

// Decodes the code point that starts at `at` (valid UTF-8) and gives its length.
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& length)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
    };
    const char32_t lead = byte(at);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
        value = (value << 6) | (byte(at + i) & 0x3F);
    return value;
}

// White space and line breaks at both ends, as Unicode counts them.
bool isAsciiSpace(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The ends past the ASCII ones, decoded.
std::string_view trimmedBeyondAscii(std::string_view text);

inline std::string_view trimmed(std::string_view text)
{
    // ASCII ends are settled on their bytes; only a non-ASCII end is decoded.
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.empty()
        || (static_cast<unsigned char>(text.front()) < 0x80
            && static_cast<unsigned char>(text.back()) < 0x80))
        return text;
    return trimmedBeyondAscii(text);
}

std::string_view trimmedBeyondAscii(std::string_view text)
{
    while (!text.empty()) {
        std::size_t length = 0;
        if (!QChar::isSpace(codePointAt(text, 0, length)))
            break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t length = 0;
        if (!QChar::isSpace(codePointAt(text, start, length)))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// A size of decimal digits that no 64-bit counter holds cannot be a true total.
bool isOverflowingNumber(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::uint64_t value = 0;
    return std::from_chars(text.data(), text.data() + text.size(), value).ec
           == std::errc::result_out_of_range;
}

// The separator's "!" is rare in statistics (process lines hold none): memchr finds it far
// faster than a search for the whole separator, which stops at every "-" of every process
// line, or memmem, which checks many false candidates.
constexpr std::size_t kSeparatorMark = 4;
static_assert(kStatisticsRecordSeparator[kSeparatorMark] == '!');

std::size_t findSeparator(std::string_view content, std::size_t from)
{
    const std::size_t size = kStatisticsRecordSeparator.size();
    std::size_t at = from;
    while (at + size <= content.size()) {
        const void* mark =
            std::memchr(content.data() + at + kSeparatorMark, '!', content.size() - at - size + 1);
        if (!mark)
            break;
        const auto candidate =
            static_cast<std::size_t>(static_cast<const char*>(mark) - content.data()) - kSeparatorMark;
        if (std::memcmp(content.data() + candidate, kStatisticsRecordSeparator.data(), size) == 0)
            return candidate;
        at = candidate + 1;
    }
    return std::string_view::npos;
}

// Statistics are ASCII: a pass that only looks at the top bits of whole words settles
// them in a fraction of what a UTF-8 validation takes.
bool isAsciiContent(const QByteArray& content)
{
    const char* const data = content.constData();
    const auto size = static_cast<std::size_t>(content.size());
    std::uint64_t highs = 0;
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        std::uint64_t words[4];
        std::memcpy(words, data + i, sizeof words);
        highs |= words[0] | words[1] | words[2] | words[3];
    }
    for (; i < size; ++i)
        highs |= static_cast<unsigned char>(data[i]);
    return (highs & kHighs) == 0;
}

bool hasTxtExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash + 1 && QStringView(path).mid(dot + 1) == QLatin1StringView("txt");
}

// Copies a piece to `out`; the short ones, nearly all of them, without a call, in two
// overlapping words that stay inside both the piece and its copy.
inline char* copyPiece(char* out, std::string_view piece)
{
    const char* const from = piece.data();
    const std::size_t n = piece.size();
    if (n >= 8 && n <= 16) {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = from[i];
    } else {
        std::memcpy(out, from, n);
    }
    return out + n;
}

// Copies a piece of the file being read in whole 16-byte words where the file has that
// many bytes from the piece on (nearly always), with no branch on the piece's size; up to
// 15 bytes past the copy are written too, which the next piece or the block's slack takes.
inline char* copyWide(char* out, std::string_view piece, const char* sourceEnd)
{
    const std::size_t n = piece.size();
    if (!sourceEnd || static_cast<std::size_t>(sourceEnd - piece.data()) < ((n + 15) & ~std::size_t(15)))
        return copyPiece(out, piece);
    for (std::size_t i = 0; i < n; i += 16)
        std::memcpy(out + i, piece.data() + i, 16);
    return out + n;
}

// Room past a record's text for copyWide's overrun.
constexpr std::size_t kCopySlack = 16;

// Copies pieces to `out`, which has room for them all.
inline char* put(char* out, std::initializer_list<std::string_view> pieces)
{
    for (const std::string_view piece : pieces)
        out = copyPiece(out, piece);
    return out;
}

// The first comma in `text` from `from`; lines are short, so eight bytes at a time without
// a call. The lowest marked byte of the zero-byte test is exact (only bytes above a zero
// one can be marked falsely), and the first byte of a word is its lowest in little-endian
// order.
inline std::size_t findComma(std::string_view text, std::size_t from)
{
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, sizeof word);
            word ^= kOnes * static_cast<unsigned char>(',');
            const std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
            if (zeros != 0)
                return i + static_cast<std::size_t>(std::countr_zero(zeros) / 8);
        }
    }
    for (; i < text.size(); ++i) {
        if (text[i] == ',')
            return i;
    }
    return std::string_view::npos;
}

// Blocks of about this size hold the records' texts; one record longer than that gets a
// block of its own.
constexpr std::size_t kBlockBytes = 1024 * 1024;
// The smallest block, for the few records of a small file.
constexpr std::size_t kSmallestBlockBytes = 4096;

} // namespace

void StatsDict::insert(std::string_view name, std::string_view text)
{
    entries_.push_back({name, text});
    settled_ = entries_.size() <= 1;
}

void StatsDict::settle() const
{
    if (settled_)
        return;
    const auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    // Stable, so that of equal names the one inserted last comes last and is kept.
    if (!std::is_sorted(entries_.begin(), entries_.end(), byName))
        std::stable_sort(entries_.begin(), entries_.end(), byName);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i + 1 < entries_.size() && entries_[i + 1].name == entries_[i].name)
            continue;
        entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
    settled_ = true;
}

std::span<const StatsDict::Entry> StatsDict::entries() const
{
    settle();
    return entries_;
}

std::optional<std::string_view> StatsDict::find(std::string_view name) const
{
    settle();
    const auto found =
        std::lower_bound(entries_.begin(), entries_.end(), name,
                         [](const Entry& entry, std::string_view n) { return entry.name < n; });
    if (found == entries_.end() || found->name != name)
        return std::nullopt;
    return found->text;
}

QString StatsDict::value(QStringView name) const
{
    const QByteArray utf8 = name.toUtf8();
    const std::optional<std::string_view> text =
        find(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

bool StatsDict::contains(QStringView name) const
{
    const QByteArray utf8 = name.toUtf8();
    return find(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))).has_value();
}

qsizetype StatsDict::size() const
{
    return static_cast<qsizetype>(entries().size());
}

void StatsDict::clear()
{
    entries_.clear();
    settled_ = true;
    blocks_.clear();
}

bool operator==(const StatsDict& a, const StatsDict& b)
{
    const std::span<const StatsDict::Entry> left = a.entries();
    const std::span<const StatsDict::Entry> right = b.entries();
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const StatsDict::Entry& x, const StatsDict::Entry& y) {
                          return x.name == y.name && x.text == y.text;
                      });
}

QString StatisticsAnalysis::skippedMessage(qsizetype count)
{
    return count == 1 ? QStringLiteral("Skipped 1 File Rotate record that could not be read.\n")
                      : QStringLiteral("Skipped %1 File Rotate records that could not be read.\n").arg(count);
}

QString StatisticsAnalysis::journalBundleMessage()
{
    return QStringLiteral("This logarchive holds entries of the systemd journal, which keeps no statistics "
                          "files: there is nothing to analyse.\n");
}

QStringList StatisticsAnalysis::fileNames() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(theFileArray.size()));
    for (const std::string_view name : theFileArray)
        names.append(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    return names;
}

void StatisticsAnalysis::analyseArchive(const QString& archivePath)
{
    output_.setOutputString(form_ == AnalysisForm::Report
                                ? QStringLiteral("Analysis of ") + archivePath + QStringLiteral(" :\n")
                                : kStatisticsCsvHeader);
    theFileArray.clear();
    theStatsDict.clear();
    records_.clear();
    runs_.clear();
    namesAscii_ = true;
    ascending_ = true;
    blocks_.clear();
    free_ = nullptr;
    left_ = 0;
    skipped_ = 0;
    const QString extra = archivePath + QStringLiteral("/Extra");
    // Not the missing folder's error: the journal has no such files to give.
    if (isJournalBundle(archivePath) && !platform::isFolder(extra)) {
        output_.appendOutputString(journalBundleMessage());
        return;
    }
    analyseStatisticsFolder(extra);
    sortAndWrite();
    if (skipped_ > 0)
        output_.appendOutputString(skippedMessage(skipped_));
}

bool StatisticsAnalysis::writeInOrderOfRuns(OutputText& blocks)
{
    // The usual archive: each file names its rotated files in ascending order, without
    // repeats, and the files cover ranges of names that do not overlap. The output is then
    // the files in the order of their first names, each as it was read; names are compared
    // only at the files' ends, since the names lie far apart in memory.
    std::size_t covered = 0;
    for (const Run& run : runs_) {
        if (!run.ascending)
            return false;
        covered += run.end - run.begin;
    }
    if (covered != records_.size() || !namesAscii_)
        return false;
    std::vector<const Run*> runs;
    for (const Run& run : runs_) {
        if (run.end > run.begin)
            runs.push_back(&run);
    }
    std::stable_sort(runs.begin(), runs.end(), [this](const Run* a, const Run* b) {
        return records_[a->begin].name < records_[b->begin].name;
    });
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (!(records_[runs[i - 1]->end - 1].name < records_[runs[i]->begin].name))
            return false;
    }
    std::vector<StatsDict::Entry> entries;
    entries.reserve(records_.size());
    for (const Run* run : runs) {
        for (std::size_t i = run->begin; i < run->end; ++i) {
            const Record& record = records_[i];
            theFileArray.push_back(record.name);
            blocks.appendKept(record.text);
            entries.push_back({record.name, record.text});
        }
    }
    theStatsDict.entries_ = std::move(entries);
    theStatsDict.settled_ = true;
    return true;
}

std::vector<std::uint32_t> StatisticsAnalysis::sortedOrder() const
{
    // Each file names its rotated files in order, and the files are listed in any order:
    // the records are a few ascending runs, merged pairwise (stably, so of equal names the
    // one read first stays first) in far fewer steps than a sort takes.
    const auto before = [this](std::uint32_t a, std::uint32_t b) {
        return records_[a].name < records_[b].name;
    };
    std::vector<std::size_t> runs{0};
    for (std::size_t i = 1; i < records_.size(); ++i) {
        if (records_[i].name < records_[i - 1].name)
            runs.push_back(i);
    }
    if (runs.size() == 1)
        return {};
    runs.push_back(records_.size());
    std::vector<std::uint32_t> order(records_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::vector<std::uint32_t> merged(order.size());
    while (runs.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
            const std::size_t end = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
            std::merge(order.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                       order.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                       order.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                       order.begin() + static_cast<std::ptrdiff_t>(end),
                       merged.begin() + static_cast<std::ptrdiff_t>(runs[r]), before);
            next.push_back(end);
        }
        order.swap(merged);
        runs = std::move(next);
    }
    return order;
}

void StatisticsAnalysis::sortAndWrite()
{
    // The blocks go out in one piece: nothing can look at the output between them, and one
    // append costs the view one update instead of one per record.
    OutputText blocks;
    for (const TextBlock& block : blocks_)
        blocks.keep(block);
    theFileArray.clear();
    theFileArray.reserve(records_.size());
    if (writeInOrderOfRuns(blocks)) {
        // Done without touching a name beyond the runs' ends.
    } else if (namesAscii_) {
        // Byte order is the order asked for; the names of equal runs stand together, the last
        // one read at the end of its run, and that one's text is shown for all of them.
        const std::vector<std::uint32_t> order = sortedOrder();
        const bool sorted = order.empty();
        const auto at = [&](std::size_t i) -> const Record& { return records_[sorted ? i : order[i]]; };
        std::vector<StatsDict::Entry> winners;
        winners.reserve(records_.size());
        for (std::size_t i = 0; i < records_.size();) {
            std::size_t end = i + 1;
            while (end < records_.size() && at(end).name == at(i).name)
                ++end;
            const Record& last = at(end - 1);
            for (; i < end; ++i) {
                theFileArray.push_back(at(i).name);
                blocks.appendKept(last.text);
            }
            winners.push_back({last.name, last.text});
        }
        theStatsDict.entries_ = std::move(winners);
        theStatsDict.settled_ = true;
    } else {
        theStatsDict.entries_.clear();
        for (const Record& record : records_) {
            theStatsDict.insert(record.name, record.text);
            theFileArray.push_back(record.name);
        }
        std::vector<QString> names;
        names.reserve(theFileArray.size());
        for (const std::string_view name : theFileArray)
            names.push_back(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        std::vector<std::uint32_t> order(names.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&names](std::uint32_t a, std::uint32_t b) {
            return platform::compareNfc(names[a], names[b]) < 0;
        });
        std::vector<std::string_view> sorted;
        sorted.reserve(order.size());
        for (const std::uint32_t i : order)
            sorted.push_back(theFileArray[i]);
        theFileArray = std::move(sorted);
        for (const std::string_view name : theFileArray) {
            if (const std::optional<std::string_view> text = theStatsDict.find(name))
                blocks.appendKept(*text);
        }
    }
    if (!blocks.isEmpty())
        output_.appendOutputText(blocks);
}

void StatisticsAnalysis::analyseStatisticsFolder(const QString& folderPath)
{
    const platform::FolderListing listing = platform::listFolder(folderPath, false);
    if (!listing.ok) {
        output_.appendOutputString(listing.error);
        return;
    }
    QStringList paths;
    for (const platform::FolderEntry& entry : listing.entries) {
        const QString path = folderPath + u'/' + entry.name;
        if (hasTxtExtension(path))
            paths.append(path);
    }
    // Files are read and parsed on a few threads, each file into an analysis of its own
    // that writes its texts into blocks of its own; the parts are then taken in listing
    // order, so the names, texts, replacements and error descriptions come out as one file
    // after another would give them.
    const auto count = static_cast<std::size_t>(paths.size());
    std::vector<TextOutput> outputs(count);
    std::vector<StatisticsAnalysis> parts;
    parts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        parts.emplace_back(form_, outputs[i]);
        parts.back().part_ = true;
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            parts[i].analyseStatisticsFile(paths[static_cast<qsizetype>(i)]);
    };
    const std::size_t threads =
        std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, kMaximumThreads));
    std::vector<std::future<void>> running;
    for (std::size_t i = 1; i < threads; ++i)
        running.push_back(std::async(std::launch::async, work));
    work();
    for (std::future<void>& part : running)
        part.wait();

    std::size_t records = records_.size();
    for (const StatisticsAnalysis& part : parts)
        records += part.records_.size();
    records_.reserve(records);
    theFileArray.reserve(records);
    theStatsDict.reserve(records);
    for (std::size_t i = 0; i < count; ++i) {
        StatisticsAnalysis& part = parts[i];
        if (!outputs[i].output().isEmpty())
            output_.appendOutputText(outputs[i].output());
        skipped_ += part.skipped_;
        runs_.push_back({records_.size(), records_.size() + part.records_.size(), part.ascending_});
        namesAscii_ = namesAscii_ && part.namesAscii_;
        const auto base = static_cast<std::uint32_t>(blocks_.size());
        for (TextBlock& block : part.blocks_) {
            theStatsDict.keep(block);
            blocks_.push_back(std::move(block));
        }
        for (const Record& record : part.records_) {
            records_.push_back({record.name, record.text, record.block + base});
            theFileArray.push_back(record.name);
            theStatsDict.insert(record.name, record.text);
        }
    }
    // Later records of this analysis go into a block of their own.
    free_ = nullptr;
    left_ = 0;
}

void StatisticsAnalysis::analyseStatisticsFile(const QString& path)
{
    if (!hasTxtExtension(path))
        return;
    QString error;
    const std::optional<QByteArray> content = platform::readRegularFile(path, &error);
    if (!content) {
        output_.appendOutputString(error);
        return;
    }
    if (!isAsciiContent(*content) && !QByteArrayView(*content).isValidUtf8()) {
        output_.appendOutputString(
            QStringLiteral("The file \u201C%1\u201D couldn\u2019t be read as UTF-8 text.")
                .arg(path.mid(path.lastIndexOf(u'/') + 1)));
        return;
    }
    analyseStatisticsText(std::string_view(content->constData(), static_cast<std::size_t>(content->size())));
}

void StatisticsAnalysis::analyseStatisticsText(std::string_view content)
{
    sourceEnd_ = content.data() + content.size();
    // Room for a record per kilobyte, about what a rotation record with its twenty
    // processes takes, so that the list is not moved again and again as it grows.
    records_.reserve(records_.size() + content.size() / 1024);
    std::size_t start = 0;
    for (;;) {
        // A new block is sized by what is left to read: the texts are never longer than
        // their records by much, and room never written costs nothing.
        expected_ = content.size() - start;
        const std::size_t next = findSeparator(content, start);
        const std::string_view piece =
            content.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        if (piece.starts_with(kFileRotatePrefix))
            parseRotationRecord(piece);
        if (next == std::string_view::npos)
            break;
        start = next + kStatisticsRecordSeparator.size();
    }
    sourceEnd_ = nullptr;
}

char* StatisticsAnalysis::room(std::size_t bytes)
{
    if (bytes > left_) {
        const std::size_t size = std::max(bytes, std::clamp(expected_, kSmallestBlockBytes, kBlockBytes));
        std::shared_ptr<char[]> block(new char[size]);
        free_ = block.get();
        left_ = size;
        if (!part_)
            theStatsDict.keep(block);
        blocks_.push_back(std::move(block));
    }
    return free_;
}

void StatisticsAnalysis::parseRotationRecord(std::string_view record)
{
    const RecordLines read = firstLines(record);
    if (read.count < kMinimumRecordLines)
        return;
    const auto& lines = read.lines;
    // Line 1 is "file  : Persist/" and the name, up to a further "/".
    const std::string_view afterSlash = lines[1].substr(lines[1].find('/') + 1);
    const std::string_view fileName = afterSlash.substr(0, afterSlash.find('/'));
    const std::optional<std::string_view> timeValue = fieldValue(lines[2]);
    const std::optional<std::string_view> totalSize = fieldValue(lines[3]);
    // The time ends in a five-character zone ("+0100") that is left out.
    if (!timeValue || !totalSize
        || (read.ascii ? static_cast<qsizetype>(timeValue->size()) : characterCount(*timeValue)) < 5
        || isOverflowingNumber(*totalSize)) {
        ++skipped_;
        return;
    }
    const std::string_view recordTime = dropLast(*timeValue, 5, read.ascii);
    std::string& head = head_;
    head.clear();
    if (form_ == AnalysisForm::Report) {
        for (const std::string_view piece : {fileName, std::string_view(" "), recordTime,
                                             std::string_view(" "), *totalSize, std::string_view(":\n")})
            head.append(piece);
    } else {
        const std::size_t blank = recordTime.find(' ');
        if (blank == std::string_view::npos) {
            ++skipped_;
            return;
        }
        const std::string_view date = recordTime.substr(0, blank);
        const std::string_view afterDate = recordTime.substr(blank + 1);
        const std::string_view time = afterDate.substr(0, afterDate.find(' '));
        for (const std::string_view piece : {date, std::string_view(","), time, std::string_view(","),
                                             *totalSize, std::string_view(","), fileName})
            head.append(piece);
    }
    const std::span<const std::string_view> processLines(lines.data() + kFirstProcessLine,
                                                         read.count - kFirstProcessLine);
    formatLines(processLines, fileName, head, read.ascii);
}

void StatisticsAnalysis::formatProcessLines(std::span<const std::string_view> lines,
                                            std::string_view fileName, std::string_view headingOrPrefix)
{
    // The lines may lie anywhere, not in the content being read.
    const char* const sourceEnd = std::exchange(sourceEnd_, nullptr);
    formatLines(lines, fileName, headingOrPrefix, false);
    sourceEnd_ = sourceEnd;
}

void StatisticsAnalysis::formatLines(std::span<const std::string_view> lines, std::string_view fileName,
                                     std::string_view headingOrPrefix, bool ascii)
{
    const bool report = form_ == AnalysisForm::Report;
    // Each line gives at most its own pieces and four characters, and in CSV the prefix.
    std::size_t bound = fileName.size() + headingOrPrefix.size();
    for (const std::string_view line : lines)
        bound += line.size() + 4 + (report ? 0 : headingOrPrefix.size());
    char* const start = room(bound + kCopySlack);
    // The name goes into the block too: the file it was read from is let go.
    char* out = put(start, {fileName});
    const std::string_view name(start, fileName.size());
    char* const textStart = out;
    if (report)
        out = put(out, {headingOrPrefix});
    for (const std::string_view line : lines) {
        const std::size_t firstComma = findComma(line, 0);
        if (firstComma == std::string_view::npos)
            continue;
        const std::size_t secondComma = findComma(line, firstComma + 1);
        if (secondComma == std::string_view::npos)
            continue;
        const std::size_t thirdComma = findComma(line, secondComma + 1);
        const std::string_view sizePiece = line.substr(0, firstComma);
        const std::string_view percentPiece = line.substr(firstComma + 1, secondComma - firstComma - 1);
        const std::string_view processPiece =
            line.substr(secondComma + 1, thirdComma == std::string_view::npos ? std::string_view::npos
                                                                              : thirdComma - secondComma - 1);
        const std::string_view size = trimmed(dropFirst(sizePiece, 8, ascii));
        const std::string_view percent = trimmed(percentPiece);
        std::string_view process = dropLast(processPiece, 2, ascii);
        if (const std::size_t slash = process.rfind('/'); slash != std::string_view::npos)
            process.remove_prefix(slash + 1);
        if (report) {
            *out++ = '\t';
            out = copyWide(out, size, sourceEnd_);
            *out++ = ' ';
            out = copyWide(out, percent, sourceEnd_);
            *out++ = ' ';
            out = copyWide(out, process, sourceEnd_);
            *out++ = '\n';
        } else {
            out = copyPiece(out, headingOrPrefix);
            *out++ = ',';
            out = copyWide(out, size, sourceEnd_);
            *out++ = ',';
            out = copyWide(out, percent, sourceEnd_);
            *out++ = ',';
            out = copyWide(out, process, sourceEnd_);
            *out++ = '\n';
        }
    }
    // Order and ASCII are noted while the name is at hand, not looked up again later.
    if (!records_.empty() && !(records_.back().name < name))
        ascending_ = false;
    if (!ascii && !isAscii(name))
        namesAscii_ = false;
    const std::string_view text(textStart, static_cast<std::size_t>(out - textStart));
    const auto written = static_cast<std::size_t>(out - start);
    free_ += written;
    left_ -= written;
    records_.push_back({name, text, static_cast<std::uint32_t>(blocks_.size() - 1)});
    if (!part_) {
        theFileArray.push_back(name);
        theStatsDict.insert(name, text);
    }
}

} // namespace lumora
