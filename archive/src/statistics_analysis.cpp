#include "archive/statistics_analysis.h"

#include "archive/sorting.h"

#include "platform/file_system.h"
#include "platform/text.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <thread>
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

// Whether any of the eight bytes may begin a line break (LF, VT, FF, CR, or non-ASCII).
bool mayHoldBreak(const char* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return (word & kHighs) != 0 || hasZeroByte(word ^ (kOnes * 0x0A)) || hasZeroByte(word ^ (kOnes * 0x0B))
           || hasZeroByte(word ^ (kOnes * 0x0C)) || hasZeroByte(word ^ (kOnes * 0x0D));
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

std::string_view dropFirst(std::string_view text, qsizetype n, bool ascii)
{
    if (ascii || isAscii(text))
        return text.size() <= static_cast<std::size_t>(n) ? std::string_view() : text.substr(n);
    return platform::graphemeSlice(text, n, static_cast<qsizetype>(text.size()));
}

std::string_view dropLast(std::string_view text, qsizetype n, bool ascii)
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

std::string_view trimmed(std::string_view text)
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

// memmem rather than string_view::find, which stops at every "-" of every process line.
std::size_t findSeparator(std::string_view content, std::size_t from)
{
    const void* found = ::memmem(content.data() + from, content.size() - from,
                                 kStatisticsRecordSeparator.data(), kStatisticsRecordSeparator.size());
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - content.data())
                 : std::string_view::npos;
}

bool hasTxtExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash + 1 && QStringView(path).mid(dot + 1) == QLatin1StringView("txt");
}

void appendPieces(std::string& text, std::initializer_list<std::string_view> pieces)
{
    for (const std::string_view piece : pieces)
        text.append(piece);
}

// Runs work(begin, end) over [0, count) in a few equal shares, one per thread; most of what
// it costs is writing fresh memory, which several cores do faster than one.
template<typename Work>
void inShares(std::size_t count, const Work& work)
{
    const std::size_t shares =
        std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaximumThreads),
                              std::max<std::size_t>(1, count / 1024));
    std::vector<std::future<void>> running;
    for (std::size_t share = 1; share < shares; ++share)
        running.push_back(std::async(std::launch::async, [&work, count, shares, share] {
            work(count * share / shares, count * (share + 1) / shares);
        }));
    work(0, count / shares);
    for (std::future<void>& share : running)
        share.wait();
}

} // namespace

QString StatisticsAnalysis::skippedMessage(qsizetype count)
{
    return count == 1 ? QStringLiteral("Skipped 1 File Rotate record that could not be read.\n")
                      : QStringLiteral("Skipped %1 File Rotate records that could not be read.\n").arg(count);
}

void StatisticsAnalysis::analyseArchive(const QString& archivePath)
{
    output_.setOutputString(form_ == AnalysisForm::Report
                                ? QStringLiteral("Analysis of ") + archivePath + QStringLiteral(" :\n")
                                : kStatisticsCsvHeader);
    theFileArray.clear();
    theStatsDict.clear();
    skipped_ = 0;
    analyseStatisticsFolder(archivePath + QStringLiteral("/Extra"));
    sortNormalised(theFileArray);
    // The blocks go out in one piece: nothing can look at the output between them, and one
    // append costs the view one update instead of one per record.
    std::vector<const QString*> texts;
    texts.reserve(static_cast<std::size_t>(theFileArray.size()));
    qsizetype length = 0;
    for (const QString& name : std::as_const(theFileArray)) {
        const auto found = theStatsDict.constFind(name);
        if (found == theStatsDict.cend())
            continue;
        texts.push_back(&*found);
        length += found->size();
    }
    QString blocks(length, Qt::Uninitialized);
    std::vector<qsizetype> offsets(texts.size());
    for (std::size_t i = 1; i < texts.size(); ++i)
        offsets[i] = offsets[i - 1] + texts[i - 1]->size();
    QChar* const out = blocks.data();
    inShares(texts.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            std::copy(texts[i]->cbegin(), texts[i]->cend(), out + offsets[i]);
    });
    if (!blocks.isEmpty())
        output_.appendOutputString(blocks);
    if (skipped_ > 0)
        output_.appendOutputString(skippedMessage(skipped_));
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
    // that keeps its texts as UTF-8 in one buffer; the parts are then taken in listing
    // order, so the names, texts, replacements and error descriptions come out as one file
    // after another would give them, and only the last text of a name becomes a QString.
    const auto count = static_cast<std::size_t>(paths.size());
    std::vector<TextOutput> outputs(count);
    std::vector<StatisticsAnalysis> parts;
    parts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        parts.emplace_back(form_, outputs[i]);
        parts.back().keepRecords_ = true;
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

    // The last record of each name, as (part, record).
    QHash<QString, std::pair<const StatisticsAnalysis*, const KeptRecord*>> last;
    std::size_t records = 0;
    for (const StatisticsAnalysis& part : parts)
        records += part.records_.size();
    last.reserve(static_cast<qsizetype>(records));
    theFileArray.reserve(theFileArray.size() + static_cast<qsizetype>(records));
    for (std::size_t i = 0; i < count; ++i) {
        const StatisticsAnalysis& part = parts[i];
        if (!outputs[i].text().isEmpty())
            output_.appendOutputString(outputs[i].text());
        skipped_ += part.skipped_;
        for (const KeptRecord& record : part.records_) {
            QString name = part.keptText(record.nameOffset, record.nameLength, record.ascii);
            last.insert(name, {&part, &record});
            theFileArray.append(std::move(name));
        }
    }
    std::vector<std::pair<const QString*, const std::pair<const StatisticsAnalysis*, const KeptRecord*>*>>
        winners;
    winners.reserve(static_cast<std::size_t>(last.size()));
    for (auto found = last.cbegin(); found != last.cend(); ++found)
        winners.emplace_back(&found.key(), &found.value());
    std::vector<QString> texts(winners.size());
    inShares(winners.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const auto& [part, record] = *winners[i].second;
            texts[i] = part->keptText(record->textOffset, record->textLength, record->ascii);
        }
    });
    theStatsDict.reserve(theStatsDict.size() + last.size());
    for (std::size_t i = 0; i < winners.size(); ++i)
        theStatsDict.insert(*winners[i].first, std::move(texts[i]));
}

QString StatisticsAnalysis::keptText(std::size_t offset, std::size_t length, bool ascii) const
{
    const char* const data = kept_.data() + offset;
    const auto size = static_cast<qsizetype>(length);
    return ascii ? QString::fromLatin1(data, size) : QString::fromUtf8(data, size);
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
    if (!QByteArrayView(*content).isValidUtf8()) {
        output_.appendOutputString(
            QStringLiteral("The file \u201C%1\u201D couldn\u2019t be read as UTF-8 text.")
                .arg(path.mid(path.lastIndexOf(u'/') + 1)));
        return;
    }
    analyseStatisticsText(std::string_view(content->constData(), static_cast<std::size_t>(content->size())));
}

void StatisticsAnalysis::analyseStatisticsText(std::string_view content)
{
    // Room for a record per kilobyte, about what a rotation record with its twenty
    // processes takes, so that the list is not moved again and again as it grows.
    if (keepRecords_) {
        records_.reserve(records_.size() + content.size() / 1024);
        // The texts are shorter than what they are made from; untouched room costs nothing.
        kept_.reserve(kept_.size() + content.size());
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t next = findSeparator(content, start);
        const std::string_view piece =
            content.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        if (piece.starts_with(kFileRotatePrefix))
            parseRotationRecord(piece);
        if (next == std::string_view::npos)
            break;
        start = next + kStatisticsRecordSeparator.size();
    }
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
        appendPieces(head, {fileName, " ", recordTime, " ", *totalSize, ":\n"});
    } else {
        const std::size_t blank = recordTime.find(' ');
        if (blank == std::string_view::npos) {
            ++skipped_;
            return;
        }
        const std::string_view date = recordTime.substr(0, blank);
        const std::string_view afterDate = recordTime.substr(blank + 1);
        const std::string_view time = afterDate.substr(0, afterDate.find(' '));
        appendPieces(head, {date, ",", time, ",", *totalSize, ",", fileName});
    }
    const std::span<const std::string_view> processLines(lines.data() + kFirstProcessLine,
                                                         read.count - kFirstProcessLine);
    if (keepRecords_) {
        KeptRecord record{kept_.size(), fileName.size(), 0, 0, read.ascii};
        kept_.append(fileName);
        record.textOffset = kept_.size();
        appendLines(kept_, processLines, head, read.ascii);
        record.textLength = kept_.size() - record.textOffset;
        records_.push_back(record);
        return;
    }
    const auto nameSize = static_cast<qsizetype>(fileName.size());
    const QString name = read.ascii ? QString::fromLatin1(fileName.data(), nameSize)
                                    : QString::fromUtf8(fileName.data(), nameSize);
    theFileArray.append(name);
    formatLines(processLines, name, head, read.ascii);
}

void StatisticsAnalysis::formatProcessLines(std::span<const std::string_view> lines, const QString& fileName,
                                            std::string_view headingOrPrefix)
{
    formatLines(lines, fileName, headingOrPrefix, false);
}

void StatisticsAnalysis::formatLines(std::span<const std::string_view> lines, const QString& fileName,
                                     std::string_view headingOrPrefix, bool ascii)
{
    text_.clear();
    appendLines(text_, lines, headingOrPrefix, ascii);
    const auto size = static_cast<qsizetype>(text_.size());
    theStatsDict.insert(fileName, ascii ? QString::fromLatin1(text_.data(), size)
                                        : QString::fromUtf8(text_.data(), size));
}

void StatisticsAnalysis::appendLines(std::string& text, std::span<const std::string_view> lines,
                                     std::string_view headingOrPrefix, bool ascii) const
{
    const bool report = form_ == AnalysisForm::Report;
    if (report)
        text.append(headingOrPrefix);
    for (const std::string_view line : lines) {
        const std::size_t firstComma = line.find(',');
        if (firstComma == std::string_view::npos)
            continue;
        const std::size_t secondComma = line.find(',', firstComma + 1);
        if (secondComma == std::string_view::npos)
            continue;
        const std::size_t thirdComma = line.find(',', secondComma + 1);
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
        if (report)
            appendPieces(text, {"\t", size, " ", percent, " ", process, "\n"});
        else
            appendPieces(text, {headingOrPrefix, ",", size, ",", percent, ",", process, "\n"});
    }
}

} // namespace lumora
