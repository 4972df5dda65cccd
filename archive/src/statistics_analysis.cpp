#include "archive/statistics_analysis.h"

#include "archive/sorting.h"

#include "platform/file_system.h"
#include "platform/text.h"

#include <QChar>

#include <algorithm>
#include <array>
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
struct RecordLines {
    std::array<std::string_view, kMaximumReadLines> lines;
    std::size_t count = 0;
};

RecordLines firstLines(std::string_view text)
{
    RecordLines result;
    std::size_t start = 0;
    std::size_t at = 0;
    while (result.count < kMaximumReadLines) {
        std::size_t length = 0;
        while (at < text.size()) {
            if (kBreakLeads[static_cast<unsigned char>(text[at])] && (length = breakLength(text, at)) != 0)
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

std::string_view dropFirst(std::string_view text, qsizetype n)
{
    if (isAscii(text))
        return text.size() <= static_cast<std::size_t>(n) ? std::string_view() : text.substr(n);
    return platform::graphemeSlice(text, n, static_cast<qsizetype>(text.size()));
}

std::string_view dropLast(std::string_view text, qsizetype n)
{
    if (isAscii(text))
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
    QString blocks;
    blocks.reserve(length);
    for (const QString* text : texts)
        blocks += *text;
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
    // Files are read and parsed a few at a time on threads of their own, each into an
    // analysis of its own, and taken in listing order: the names, texts, replacements and
    // error descriptions come out as one file after another would give them.
    const auto threads =
        static_cast<qsizetype>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaximumThreads));
    for (qsizetype first = 0; first < paths.size(); first += threads) {
        const qsizetype count = std::min(threads, paths.size() - first);
        std::vector<TextOutput> outputs(static_cast<std::size_t>(count));
        std::vector<StatisticsAnalysis> parts;
        parts.reserve(static_cast<std::size_t>(count));
        for (qsizetype i = 0; i < count; ++i) {
            parts.emplace_back(form_, outputs[static_cast<std::size_t>(i)]);
            // A part keeps its records in order rather than in a table of its own: the
            // table is filled once, here, with the last record of a name winning.
            parts.back().keepRecords_ = true;
        }
        std::vector<std::future<void>> running;
        for (qsizetype i = 1; i < count; ++i)
            running.push_back(std::async(std::launch::async, [&parts, &paths, first, i] {
                parts[static_cast<std::size_t>(i)].analyseStatisticsFile(paths[first + i]);
            }));
        parts.front().analyseStatisticsFile(paths[first]);
        for (std::future<void>& part : running)
            part.wait();
        for (qsizetype i = 0; i < count; ++i) {
            StatisticsAnalysis& part = parts[static_cast<std::size_t>(i)];
            if (!outputs[static_cast<std::size_t>(i)].text().isEmpty())
                output_.appendOutputString(outputs[static_cast<std::size_t>(i)].text());
            theFileArray.append(part.theFileArray);
            for (auto& [name, text] : part.records_)
                theStatsDict.insert(name, std::move(text));
            skipped_ += part.skipped_;
        }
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
    if (keepRecords_)
        records_.reserve(records_.size() + content.size() / 1024);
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
    if (!timeValue || !totalSize || characterCount(*timeValue) < 5 || isOverflowingNumber(*totalSize)) {
        ++skipped_;
        return;
    }
    const std::string_view recordTime = dropLast(*timeValue, 5);
    std::string head;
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
    const QString name = QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size()));
    theFileArray.append(name);
    formatProcessLines(std::span(lines.data() + kFirstProcessLine, read.count - kFirstProcessLine), name,
                       head);
}

void StatisticsAnalysis::formatProcessLines(std::span<const std::string_view> lines, const QString& fileName,
                                            std::string_view headingOrPrefix)
{
    const bool report = form_ == AnalysisForm::Report;
    text_.clear();
    if (report)
        text_.append(headingOrPrefix);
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
        const std::string_view size = trimmed(dropFirst(sizePiece, 8));
        const std::string_view percent = trimmed(percentPiece);
        std::string_view process = dropLast(processPiece, 2);
        if (const std::size_t slash = process.rfind('/'); slash != std::string_view::npos)
            process.remove_prefix(slash + 1);
        if (report)
            appendPieces(text_, {"\t", size, " ", percent, " ", process, "\n"});
        else
            appendPieces(text_, {headingOrPrefix, ",", size, ",", percent, ",", process, "\n"});
    }
    QString text = QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size()));
    if (keepRecords_)
        records_.emplace_back(fileName, std::move(text));
    else
        theStatsDict.insert(fileName, std::move(text));
}

} // namespace lumora
