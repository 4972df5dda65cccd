#include "archive/statistics_analysis.h"

#include "archive/journal_bundle.h"
#include "archive/sorting.h"

#include "platform/file_system.h"
#include "platform/memory_release.h"
#include "platform/text.h"

#include <QChar>
#include <QThreadPool>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <latch>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace lumora {

namespace {

constexpr std::size_t kMinimumRecordLines = 11;
constexpr std::size_t kMaximumReadLines = 25;
constexpr std::size_t kFirstProcessLine = 5;
// Ranges parsed at once, as many as there are cores up to this: the analysis is a burst of a
// few milliseconds, in which each core added takes its share of the ranges.
constexpr unsigned kMaximumThreads = 12;

// Only analyses use it: their work never waits behind other jobs.
class AnalysisThreads : public QThreadPool {
public:
    AnalysisThreads() { setMaxThreadCount(static_cast<int>(kMaximumThreads)); }
};
Q_GLOBAL_STATIC(AnalysisThreads, analysisThreads)
// Ranges: enough of them for the threads to share a few large files evenly, each small
// enough to stay in a core's cache while it is parsed.
constexpr qint64 kRangeBytes = kStatisticsRangeBytes;
// The files of a folder open at once.
constexpr std::size_t kFilesAtOnce = 128;
// Read beyond a range's end for the record that runs over it, and each further read.
constexpr std::size_t kReadBytes = 64 * 1024;
// Set bytes after those read, which a piece may be read past.
constexpr std::size_t kReadSlack = 128;
// A thread's first buffer: a range and its reads beyond, the slack making it 2 MiB, which
// the system may give as one large page.
constexpr std::size_t kReaderBytes = 2 * 1024 * 1024 - kReadSlack;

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

// Whether any of the eight bytes may begin a line break: one below 0x0E (LF, VT, FF and CR
// among them) or one above ASCII. Exact: without a byte below 0x0E nothing borrows, and a
// byte then shows its top bit after the subtraction only when it had it before.
bool mayHoldBreak(const char* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return (((word - kOnes * 0x0E) | word) & kHighs) != 0;
}

RecordLines firstLines(std::string_view text, std::size_t maxLines = kMaximumReadLines)
{
    RecordLines result;
    std::size_t start = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixty-four bytes at a time, each that may begin a line break marked: one below 0x0E
    // or, as a signed byte, one above ASCII.
    const __m128i below = _mm_set1_epi8(0x0E);
    while (at + 64 <= text.size()) {
        std::uint64_t marks = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + 16 * i));
            marks |= static_cast<std::uint64_t>(
                         static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, below))))
                     << (16 * i);
        }
        while (marks != 0) {
            const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(marks));
            marks &= marks - 1;
            if (i < start)
                continue; // inside the break before
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80)
                result.ascii = false;
            std::size_t length = 0;
            if (!kBreakLeads[c] || (length = breakLength(text, i)) == 0)
                continue;
            result.lines[result.count++] = text.substr(start, i - start);
            start = i + length;
            if (result.count == maxLines)
                return result;
        }
        at = std::max(at + 64, start);
    }
    at = std::max(at, start);
#endif
    while (result.count < maxLines) {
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
bool isAsciiBytes(std::string_view content)
{
    const char* const data = content.data();
    const std::size_t size = content.size();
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

// Copies `n` bytes that lie before `out` in the same block in whole 16-byte words; the
// words past the `n` bytes may overlap what is being written, which only ever changes
// bytes past the copy, which the next piece overwrites.
inline char* copyFromBefore(char* out, const char* from, std::size_t n)
{
    for (std::size_t i = 0; i < n; i += 16) {
        char word[16];
        std::memcpy(word, from + i, 16);
        std::memcpy(out + i, word, 16);
    }
    return out + n;
}

// A process line's values (see formatLines).
struct LinePieces {
    std::string_view size;
    std::string_view percent;
    std::string_view process;
};

// The values of a process line; false for a line of fewer than three pieces.
inline bool linePieces(std::string_view line, bool ascii, LinePieces& pieces)
{
    const std::size_t firstComma = findComma(line, 0);
    if (firstComma == std::string_view::npos)
        return false;
    const std::size_t secondComma = findComma(line, firstComma + 1);
    if (secondComma == std::string_view::npos)
        return false;
    const std::size_t thirdComma = findComma(line, secondComma + 1);
    const std::string_view sizePiece = line.substr(0, firstComma);
    const std::string_view percentPiece = line.substr(firstComma + 1, secondComma - firstComma - 1);
    const std::string_view processPiece =
        line.substr(secondComma + 1, thirdComma == std::string_view::npos ? std::string_view::npos
                                                                          : thirdComma - secondComma - 1);
    pieces.size = trimmed(dropFirst(sizePiece, 8, ascii));
    pieces.percent = trimmed(percentPiece);
    pieces.process = dropLast(processPiece, 2, ascii);
    if (const std::size_t slash = pieces.process.rfind('/'); slash != std::string_view::npos)
        pieces.process.remove_prefix(slash + 1);
    return true;
}

// Writes one process line's text: in report form (no prefix) "\t" size " " percent " "
// process "\n", in CSV prefix "," size "," percent "," process "\n". The prefix is copied
// from its first copy in the block, noted in `prefixCopy`, in whole words.
inline char* writeLine(char* out, const LinePieces& pieces, std::string_view prefix, const char*& prefixCopy,
                       const char* sourceEnd)
{
    const char separator = prefix.empty() ? ' ' : ',';
    if (prefix.empty()) {
        *out++ = '\t';
    } else {
        if (prefixCopy) {
            out = copyFromBefore(out, prefixCopy, prefix.size());
        } else {
            prefixCopy = out;
            out = copyPiece(out, prefix);
        }
        *out++ = ',';
    }
    out = copyWide(out, pieces.size, sourceEnd);
    *out++ = separator;
    out = copyWide(out, pieces.percent, sourceEnd);
    *out++ = separator;
    out = copyWide(out, pieces.process, sourceEnd);
    *out++ = '\n';
    return out;
}

#if defined(__SSE2__)
// A bit for each byte of a window of 64 or 128 bytes, the first the lowest.
template<typename Mask>
constexpr std::size_t kMaskBits = sizeof(Mask) * 8;

template<typename Mask>
inline std::size_t lowestBit(Mask mask)
{
    if constexpr (kMaskBits<Mask> == 64) {
        return static_cast<std::size_t>(std::countr_zero(mask));
    } else {
        const auto low = static_cast<std::uint64_t>(mask);
        return low != 0
                   ? static_cast<std::size_t>(std::countr_zero(low))
                   : 64 + static_cast<std::size_t>(std::countr_zero(static_cast<std::uint64_t>(mask >> 64)));
    }
}

template<typename Mask>
inline std::size_t highestBit(Mask mask)
{
    if constexpr (kMaskBits<Mask> == 64) {
        return static_cast<std::size_t>(63 - std::countl_zero(mask));
    } else {
        const auto high = static_cast<std::uint64_t>(mask >> 64);
        return high != 0 ? 127 - static_cast<std::size_t>(std::countl_zero(high))
                         : 63 - static_cast<std::size_t>(std::countl_zero(static_cast<std::uint64_t>(mask)));
    }
}

// The bits of positions [from, to).
template<typename Mask>
inline Mask bitsBetween(std::size_t from, std::size_t to)
{
    const auto below = [](std::size_t n) { return n >= kMaskBits<Mask> ? ~Mask(0) : (Mask(1) << n) - 1; };
    return below(to) & ~below(from);
}

// linePieces for a line of ASCII that fits in the window, given as the 16-byte words
// read from the line's start: the commas, blanks and slashes of the whole line are marked, one bit a
// byte, and every piece is found from the marks without a loop over bytes. In ASCII the
// line's only white space is blanks and tabs, as the other white space ends a line.
template<typename Mask>
inline bool asciiLinePieces(std::string_view line, const __m128i* words, LinePieces& pieces)
{
    constexpr int kWords = static_cast<int>(kMaskBits<Mask> / 16);
    const char* const at = line.data();
    const std::size_t n = line.size();
    const auto marks = [words](char first, char second) {
        const __m128i one = _mm_set1_epi8(first);
        const __m128i other = _mm_set1_epi8(second);
        Mask result = 0;
        for (int i = 0; i < kWords; ++i) {
            const __m128i equal =
                _mm_or_si128(_mm_cmpeq_epi8(words[i], one), _mm_cmpeq_epi8(words[i], other));
            result |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(equal))) << (16 * i);
        }
        return result;
    };
    Mask commas = marks(',', ',') & bitsBetween<Mask>(0, n);
    if (commas == 0 || (commas & (commas - 1)) == 0)
        return false;
    const std::size_t firstComma = lowestBit(commas);
    commas &= commas - 1;
    const std::size_t secondComma = lowestBit(commas);
    commas &= commas - 1;
    const std::size_t thirdComma = commas != 0 ? lowestBit(commas) : n;
    const Mask blanks = marks(' ', '\t');
    const auto trimmedBetween = [&](std::size_t from, std::size_t to) {
        const Mask solid = ~blanks & bitsBetween<Mask>(from, to);
        if (from >= to || solid == 0)
            return std::string_view();
        const std::size_t first = lowestBit(solid);
        return std::string_view(at + first, highestBit(solid) + 1 - first);
    };
    pieces.size = firstComma > 8 ? trimmedBetween(8, firstComma) : std::string_view();
    pieces.percent = trimmedBetween(firstComma + 1, secondComma);
    if (thirdComma - secondComma - 1 <= 2) {
        pieces.process = std::string_view();
    } else {
        std::size_t from = secondComma + 1;
        const std::size_t to = thirdComma - 2;
        if (const Mask slashes = marks('/', '/') & bitsBetween<Mask>(from, to); slashes != 0)
            from = highestBit(slashes) + 1;
        pieces.process = std::string_view(at + from, to - from);
    }
    return true;
}
#endif

// Blocks of about this size hold the records' texts; one record longer than that gets a
// block of its own.
constexpr std::size_t kBlockBytes = 4 * 1024 * 1024;
// Records longer than this go the general way, which reserves room only for the lines read.
constexpr std::size_t kLongestQuickRecord = 16 * 1024;
// The largest block of names.
constexpr std::size_t kNameBlockBytes = 256 * 1024;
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
    taken_.clear();
    namesAscii_ = true;
    ascending_ = true;
    ownBlocks_ = {};
    skipped_ = 0;
    const QString extra = archivePath + QStringLiteral("/Extra");
    // Not the missing folder's error: the journal has no such files to give.
    if (isJournalBundle(archivePath) && !platform::isFolder(extra)) {
        output_.appendOutputString(journalBundleMessage());
        return;
    }
    gatherFolder(extra);
    sortAndWrite();
    if (skipped_ > 0)
        output_.appendOutputString(skippedMessage(skipped_));
}

bool StatisticsAnalysis::writeInOrderOfRuns(OutputText& blocks)
{
    // The usual archive: each file names its rotated files in ascending order, without
    // repeats, and the files cover ranges of names that do not overlap. The output is then
    // the parts in the order of their first names, each as it was read; names are compared
    // only at the parts' ends, since the names lie far apart in memory.
    if (!records_.empty() || !namesAscii_)
        return false;
    std::vector<const Taken*> runs;
    std::size_t records = 0;
    for (const Taken& part : taken_) {
        if (!part.ascending)
            return false;
        if (!part.records.empty())
            runs.push_back(&part);
        records += part.records.size();
    }
    std::stable_sort(runs.begin(), runs.end(), [](const Taken* a, const Taken* b) {
        return a->records.front().name < b->records.front().name;
    });
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (!(runs[i - 1]->records.back().name < runs[i]->records.front().name))
            return false;
    }
    theFileArray.reserve(records);
    decltype(theStatsDict.entries_) entries;
    entries.reserve(records);
    for (const Taken* run : runs) {
        for (const Record& record : run->records) {
            theFileArray.push_back(record.name);
            blocks.appendKept(record.text);
            entries.push_back({record.name, record.text});
        }
    }
    theStatsDict.entries_ = std::move(entries);
    theStatsDict.settled_ = true;
    return true;
}

void StatisticsAnalysis::flattenTaken()
{
    std::size_t records = records_.size();
    for (const Taken& part : taken_)
        records += part.records.size();
    records_.reserve(records);
    for (const Taken& part : taken_)
        records_.insert(records_.end(), part.records.begin(), part.records.end());
    taken_.clear();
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

void StatisticsAnalysis::writeSorted(OutputText& blocks)
{
    flattenTaken();
    theFileArray.reserve(records_.size());
    if (namesAscii_) {
        // Byte order is the order asked for; the names of equal runs stand together, the last
        // one read at the end of its run, and that one's text is shown for all of them.
        const std::vector<std::uint32_t> order = sortedOrder();
        const bool sorted = order.empty();
        const auto at = [&](std::size_t i) -> const Record& { return records_[sorted ? i : order[i]]; };
        decltype(theStatsDict.entries_) winners;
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
        decltype(theFileArray) sorted;
        sorted.reserve(order.size());
        for (const std::uint32_t i : order)
            sorted.push_back(theFileArray[i]);
        theFileArray = std::move(sorted);
        for (const std::string_view name : theFileArray) {
            if (const std::optional<std::string_view> text = theStatsDict.find(name))
                blocks.appendKept(*text);
        }
    }
}

void StatisticsAnalysis::sortAndWrite()
{
    // The blocks go out in one piece: nothing can look at the output between them, and one
    // append costs the view one update instead of one per record.
    OutputText blocks;
    for (const TextBlock& block : ownBlocks_.list)
        blocks.keep(block);
    theFileArray.clear();
    if (!writeInOrderOfRuns(blocks))
        writeSorted(blocks);
    if (!blocks.isEmpty())
        output_.appendOutputText(blocks);
}

// What a thread reads its ranges into: the bytes of the range being read from its start,
// with kReadSlack bytes after them that are set and may be read past a piece.
struct StatisticsAnalysis::Reader {
    std::shared_ptr<char[]> buffer;
    std::size_t capacity = 0; // bytes, the slack left out
};

void StatisticsAnalysis::gatherFolder(const QString& folderPath)
{
    const platform::FolderListing listing = platform::listFolder(folderPath, false);
    if (!listing.ok) {
        output_.appendOutputString(listing.error);
        return;
    }
    std::vector<QString> paths;
    for (const platform::FolderEntry& entry : listing.entries) {
        QString path = folderPath + u'/' + entry.name;
        if (hasTxtExtension(path))
            paths.push_back(std::move(path));
    }
    // A batch's files are all open at once: a folder of thousands stays within the
    // process's open files.
    for (std::size_t from = 0; from < paths.size(); from += kFilesAtOnce)
        gatherFiles(std::span(paths).subspan(from, std::min(kFilesAtOnce, paths.size() - from)));
}

void StatisticsAnalysis::gatherFiles(std::span<const QString> paths)
{
    // Each file is opened here, in listing order, and cut into ranges that a few threads
    // read and parse as they come free, each range into a part of its own; the parts are
    // then taken in order, so the names, texts, replacements and error descriptions come
    // out as one file after another would give them, on any number of cores.
    struct File {
        QString path;
        std::optional<platform::ReadableFile> file;
        QString error;
        std::size_t firstRange = 0;
        std::size_t ranges = 0;
    };
    struct Range {
        std::size_t file;
        qint64 begin;
        qint64 end;
    };
    std::vector<File> files;
    std::vector<Range> ranges;
    qint64 total = 0;
    for (const QString& path : paths) {
        File& file = files.emplace_back();
        file.path = path;
        file.file = platform::ReadableFile::open(file.path, &file.error);
        if (!file.file)
            continue;
        const qint64 size = file.file->size();
        total += size;
        file.firstRange = ranges.size();
        for (qint64 begin = 0;; begin += kRangeBytes) {
            const bool last = size - begin <= kRangeBytes;
            ranges.push_back({files.size() - 1, begin, last ? -1 : begin + kRangeBytes});
            if (last)
                break;
        }
        file.ranges = ranges.size() - file.firstRange;
    }

    const std::size_t count = ranges.size();
    const std::size_t threads =
        std::min<std::size_t>(count, std::clamp(std::thread::hardware_concurrency(), 1u, kMaximumThreads));
    // Parts write nothing: what goes wrong in one comes back in its readError_ or nonAscii_.
    TextOutput unwritten;
    std::vector<StatisticsAnalysis> parts;
    parts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        parts.emplace_back(form_, unwritten);
        parts.back().part_ = true;
    }
    std::vector<Blocks> threadBlocks(threads);
    for (Blocks& blocks : threadBlocks)
        blocks.expected = static_cast<std::size_t>(total) / std::max<std::size_t>(threads, 1);
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t thread) {
        // Kept while the pool keeps the thread, so that the next analysis finds its buffer
        // with its pages already given; one grown for a long record is let go.
        thread_local Reader reader;
        for (std::size_t i = next++; i < count; i = next++) {
            const Range& range = ranges[i];
            parts[i].sharedBlocks_ = &threadBlocks[thread];
            parts[i].analyseRange(*files[range.file].file, range.begin, range.end, reader);
            if (reader.capacity > kReaderBytes)
                reader = Reader();
        }
    };
    // All on the pool's threads, which stay a while, so that an analysis does not wait for
    // new ones; shared, as a thread may still be in count_down when the wait returns.
    const auto done = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(threads));
    for (std::size_t i = 0; i < threads; ++i) {
        analysisThreads()->start([&work, done, i] {
            work(i);
            done->count_down();
        });
    }
    done->wait();
    for (Blocks& blocks : threadBlocks)
        adoptBlocks(blocks.list);
    for (const File& file : files) {
        if (!file.file) {
            output_.appendOutputString(file.error);
            continue;
        }
        const auto first = parts.begin() + static_cast<std::ptrdiff_t>(file.firstRange);
        const auto last = first + static_cast<std::ptrdiff_t>(file.ranges);
        if (std::any_of(first, last, [](const StatisticsAnalysis& part) { return part.nonAscii_; })) {
            // Rare: the whole file is checked as UTF-8 and parsed as one piece.
            TextOutput output;
            StatisticsAnalysis whole(form_, output);
            whole.part_ = true;
            whole.analyseStatisticsFile(file.path);
            if (!output.output().isEmpty())
                output_.appendOutputText(output.output());
            adoptBlocks(whole.ownBlocks_.list);
            takeIn(whole);
            continue;
        }
        if (const auto failed = std::find_if(
                first, last, [](const StatisticsAnalysis& part) { return !part.readError_.isEmpty(); });
            failed != last) {
            output_.appendOutputString(failed->readError_);
            continue;
        }
        for (auto part = first; part != last; ++part)
            takeIn(*part);
    }
}

void StatisticsAnalysis::adoptBlocks(std::vector<TextBlock>& blocks)
{
    for (TextBlock& block : blocks) {
        theStatsDict.keep(block);
        ownBlocks_.list.push_back(std::move(block));
    }
}

void StatisticsAnalysis::takeIn(StatisticsAnalysis& part)
{
    skipped_ += part.skipped_;
    namesAscii_ = namesAscii_ && part.namesAscii_;
    taken_.push_back({std::move(part.records_), part.ascending_});
}

void StatisticsAnalysis::analyseRange(const platform::ReadableFile& file, qint64 begin, qint64 end,
                                      Reader& reader)
{
    const std::size_t separatorSize = kStatisticsRecordSeparator.size();
    // Where the range ends, counted from its start.
    const std::size_t ownEnd =
        end < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(end - begin);
    std::size_t filled = 0;
    std::size_t checked = 0; // bytes of the range found to be ASCII
    bool atEnd = false;
    const auto data = [&] { return reader.buffer.get(); };
    // Reads on, the buffer grown when full; false at the file's end or on a failure.
    const auto readMore = [&] {
        if (atEnd || nonAscii_)
            return false;
        // The rest of the range and a little more at once; then a little at a time.
        std::size_t wanted = kReadBytes;
        if (filled < ownEnd) {
            const qint64 left = file.size() - begin - static_cast<qint64>(filled);
            wanted += std::min(ownEnd - filled, static_cast<std::size_t>(std::max<qint64>(left, 0)));
        }
        if (reader.capacity - filled < wanted) {
            const std::size_t capacity = std::max({reader.capacity * 2, filled + wanted, kReaderBytes});
            std::shared_ptr<char[]> grown = platform::allocateTextBlock(capacity + kReadSlack);
            if (filled > 0)
                std::memcpy(grown.get(), data(), filled);
            reader.buffer = std::move(grown);
            reader.capacity = capacity;
        }
        const std::size_t want = std::min(reader.capacity - filled, wanted);
        const qint64 got = file.readAt(begin + static_cast<qint64>(filled), data() + filled,
                                       static_cast<qint64>(want), &readError_);
        if (got <= 0) {
            atEnd = true;
            return false;
        }
        filled += static_cast<std::size_t>(got);
        std::memset(data() + filled, 0, kReadSlack);
        // The bytes up to the range's end are this range's to check; those after it, the next one's.
        const std::size_t checkEnd = std::min(filled, ownEnd);
        if (checkEnd > checked) {
            nonAscii_ = !isAsciiBytes(std::string_view(data() + checked, checkEnd - checked));
            checked = checkEnd;
        }
        return !nonAscii_;
    };
    // The first separator that starts at or after `from` and before `limit`, read on as far as it takes.
    const auto findFrom = [&](std::size_t from, std::size_t limit) {
        std::size_t searched = from;
        for (;;) {
            const std::size_t found = findSeparator(std::string_view(data(), filled), searched);
            if (found != std::string_view::npos)
                return found < limit ? found : std::string_view::npos;
            if (filled + 1 >= separatorSize)
                searched = std::max(searched, filled + 1 - separatorSize);
            if (searched >= limit || !readMore())
                return std::string_view::npos;
        }
    };
    if (!readMore())
        return;
    std::size_t start = 0;
    if (begin > 0) {
        const std::size_t first = findFrom(0, ownEnd);
        if (first == std::string_view::npos)
            return;
        start = first + separatorSize;
    }
    for (;;) {
        const std::size_t next = findFrom(start, std::numeric_limits<std::size_t>::max());
        if (nonAscii_ || !readError_.isEmpty())
            return;
        sourceEnd_ = data() + filled + kReadSlack;
        const std::size_t stop = next == std::string_view::npos ? filled : next;
        analyseRecord(std::string_view(data() + start, stop - start));
        sourceEnd_ = nullptr;
        if (next == std::string_view::npos || next >= ownEnd)
            return;
        start = next + separatorSize;
    }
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
    if (!isAsciiBytes(std::string_view(content->constData(), static_cast<std::size_t>(content->size())))
        && !QByteArrayView(*content).isValidUtf8()) {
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
        blocks().expected = content.size() - start;
        const std::size_t next = findSeparator(content, start);
        const std::string_view piece =
            content.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        analyseRecord(piece);
        if (next == std::string_view::npos)
            break;
        start = next + kStatisticsRecordSeparator.size();
    }
    sourceEnd_ = nullptr;
}

void StatisticsAnalysis::analyseRecord(std::string_view record)
{
    if (record.starts_with(kFileRotatePrefix))
        parseRotationRecord(record);
}

char* StatisticsAnalysis::newBlock(std::size_t bytes)
{
    std::shared_ptr<char[]> block = platform::allocateTextBlock(bytes);
    char* const start = block.get();
    if (!part_)
        theStatsDict.keep(block);
    blocks().list.push_back(std::move(block));
    return start;
}

char* StatisticsAnalysis::room(std::size_t bytes)
{
    Blocks& blocks = this->blocks();
    if (bytes > blocks.left) {
        const std::size_t size =
            std::max(bytes, std::clamp(blocks.expected, kSmallestBlockBytes, kBlockBytes));
        blocks.free = newBlock(size);
        blocks.left = size;
    }
    return blocks.free;
}

char* StatisticsAnalysis::nameRoom(std::size_t bytes)
{
    Blocks& blocks = this->blocks();
    if (bytes > blocks.nameLeft) {
        // Names take a few percent of what their records make.
        const std::size_t size =
            std::max(bytes, std::clamp(blocks.expected / 16, kSmallestBlockBytes, kNameBlockBytes));
        blocks.nameFree = newBlock(size);
        blocks.nameLeft = size;
    }
    return blocks.nameFree;
}

bool StatisticsAnalysis::makeHead(std::span<const std::string_view> lines, bool ascii,
                                  std::string_view& fileName)
{
    // Line 1 is "file  : Persist/" and the name, up to a further "/".
    const std::string_view afterSlash = lines[1].substr(lines[1].find('/') + 1);
    fileName = afterSlash.substr(0, afterSlash.find('/'));
    const std::optional<std::string_view> timeValue = fieldValue(lines[2]);
    const std::optional<std::string_view> totalSize = fieldValue(lines[3]);
    // The time ends in a five-character zone ("+0100") that is left out.
    if (!timeValue || !totalSize
        || (ascii ? static_cast<qsizetype>(timeValue->size()) : characterCount(*timeValue)) < 5
        || isOverflowingNumber(*totalSize))
        return false;
    const std::string_view recordTime = dropLast(*timeValue, 5, ascii);
    std::string& head = head_;
    head.clear();
    if (form_ == AnalysisForm::Report) {
        for (const std::string_view piece : {fileName, std::string_view(" "), recordTime,
                                             std::string_view(" "), *totalSize, std::string_view(":\n")})
            head.append(piece);
    } else {
        const std::size_t blank = recordTime.find(' ');
        if (blank == std::string_view::npos)
            return false;
        const std::string_view date = recordTime.substr(0, blank);
        const std::string_view afterDate = recordTime.substr(blank + 1);
        const std::string_view time = afterDate.substr(0, afterDate.find(' '));
        for (const std::string_view piece : {date, std::string_view(","), time, std::string_view(","),
                                             *totalSize, std::string_view(","), fileName})
            head.append(piece);
    }
    return true;
}

void StatisticsAnalysis::parseRotationRecord(std::string_view record)
{
#if defined(__SSE2__)
    if (sourceEnd_ && parseAsciiRotationRecord(record))
        return;
#endif
    const RecordLines read = firstLines(record);
    if (read.count < kMinimumRecordLines)
        return;
    std::string_view fileName;
    if (!makeHead(read.lines, read.ascii, fileName)) {
        ++skipped_;
        return;
    }
    const std::span<const std::string_view> processLines(read.lines.data() + kFirstProcessLine,
                                                         read.count - kFirstProcessLine);
    formatLines(processLines, fileName, head_, read.ascii);
}

#if defined(__SSE2__)
bool StatisticsAnalysis::parseAsciiRotationRecord(std::string_view record)
{
    // The head's lines and where the process lines begin.
    const RecordLines read = firstLines(record, kFirstProcessLine + 1);
    if (read.count <= kFirstProcessLine)
        return true; // fewer than eleven lines: nothing to do
    std::string_view fileName;
    // The general way counts a record it cannot read only when it has eleven lines.
    if (!read.ascii || record.size() > kLongestQuickRecord || !makeHead(read.lines, true, fileName))
        return false;
    const bool report = form_ == AnalysisForm::Report;
    const std::string_view prefix = head_;
    std::size_t at = static_cast<std::size_t>(read.lines[kFirstProcessLine].data() - record.data());
    // Each line gives at most its own bytes and four, and in CSV the prefix.
    char* const textStart =
        room(record.size() - at + (kMaximumReadLines - kFirstProcessLine) * (4 + prefix.size())
             + prefix.size() + kCopySlack);
    char* out = textStart;
    if (report)
        out = put(out, {prefix});
    const char* prefixCopy = nullptr;
    const __m128i below = _mm_set1_epi8(0x0E);
    std::size_t count = kFirstProcessLine;
    // Each line's end is found among the same 128 bytes as its pieces; a line that is not
    // ASCII, or longer, and a record too near the end of what was read, go the general way.
    while (count < kMaximumReadLines) {
        if (at == record.size()) {
            ++count; // the empty line after the last line break
            break;
        }
        const char* const line = record.data() + at;
        if (sourceEnd_ - line < 128)
            return false;
        // The first 64 bytes, then, for a longer line, the next.
        __m128i words[8];
        const auto breaks = [&](int from) {
            std::uint64_t marks = 0;
            for (int i = 0; i < 4; ++i) {
                words[from + i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * (from + i)));
                marks |= static_cast<std::uint64_t>(
                             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(words[from + i], below))))
                         << (16 * i);
            }
            return marks;
        };
        const std::size_t left = record.size() - at;
        std::size_t end = std::string_view::npos;
        // The first line break marked from `base` on; false for a byte beyond ASCII before it.
        const auto findEnd = [&](std::uint64_t marks, std::size_t base) {
            marks &= bitsBetween<std::uint64_t>(0, std::min<std::size_t>(64, left - std::min(left, base)));
            for (; marks != 0; marks &= marks - 1) {
                const std::size_t i = base + lowestBit(marks);
                const auto c = static_cast<unsigned char>(line[i]);
                if (c >= 0x80)
                    return false;
                if (c >= 0x0A) {
                    end = i;
                    break;
                }
            }
            return true;
        };
        if (!findEnd(breaks(0), 0))
            return false;
        const bool wide = end == std::string_view::npos && left > 64;
        if (wide && !findEnd(breaks(4), 64))
            return false;
        if (end == std::string_view::npos) {
            if (left >= 128)
                return false;
            end = left; // the record's last line, without a break
        }
        const std::string_view text(line, end);
        LinePieces pieces;
        const bool taken = wide ? asciiLinePieces<unsigned __int128>(text, words, pieces)
                                : asciiLinePieces<std::uint64_t>(text, words, pieces);
        if (taken)
            out = writeLine(out, pieces, report ? std::string_view() : prefix, prefixCopy, sourceEnd_);
        ++count;
        if (at + end == record.size())
            break;
        at += end + 1;
    }
    if (count < kMinimumRecordLines)
        return true; // what was written is left to be written over
    keepRecord(fileName, textStart, out, true);
    return true;
}
#endif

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
    std::size_t bound = headingOrPrefix.size();
    for (const std::string_view line : lines)
        bound += line.size() + 4 + (report ? 0 : headingOrPrefix.size());
    char* const textStart = room(bound + kCopySlack);
    char* out = textStart;
    if (report)
        out = put(out, {headingOrPrefix});
    const char* prefix = nullptr;
    for (const std::string_view line : lines) {
        LinePieces pieces;
        if (!linePieces(line, ascii, pieces))
            continue;
        out = writeLine(out, pieces, report ? std::string_view() : headingOrPrefix, prefix, sourceEnd_);
    }
    keepRecord(fileName, textStart, out, ascii);
}

void StatisticsAnalysis::keepRecord(std::string_view fileName, char* textStart, char* textEnd, bool ascii)
{
    // The name is copied: the file it was read from is let go.
    char* const nameStart = nameRoom(fileName.size());
    put(nameStart, {fileName});
    const std::string_view name(nameStart, fileName.size());
    // Order and ASCII are noted while the name is at hand, not looked up again later.
    if (!records_.empty() && !(records_.back().name < name))
        ascending_ = false;
    if (!ascii && !isAscii(name))
        namesAscii_ = false;
    const std::string_view text(textStart, static_cast<std::size_t>(textEnd - textStart));
    Blocks& blocks = this->blocks();
    blocks.free += text.size();
    blocks.left -= text.size();
    blocks.nameFree += name.size();
    blocks.nameLeft -= name.size();
    records_.push_back({name, text});
    if (!part_) {
        theFileArray.push_back(name);
        theStatsDict.insert(name, text);
    }
}

} // namespace lumora
