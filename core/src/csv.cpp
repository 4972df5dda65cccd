#include "core/csv.h"

#include "core/entry_selection.h"
#include "core/field_set.h"
#include "csv_page_warmer.h"
#include "grapheme_walk.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lumora {

namespace {

constexpr qsizetype kTimestampSplitLength = 29;
constexpr qsizetype kOffsetPosition = 26;
constexpr std::string_view kSplit = "\",\"";

std::size_t codePoints(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Appends `text` with every double quote doubled; a quote is one byte in UTF-8, so a
// combining mark after it changes nothing here.
void appendDoublingQuotes(std::string& out, std::string_view text)
{
    std::size_t start = 0;
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', start)) {
        out.append(text.substr(start, quote + 1 - start));
        out.push_back('"');
        start = quote + 1;
    }
    out.append(text.substr(start));
}

void appendTimestamp(std::string& out, std::string_view text)
{
    const bool byBytes = eachByteIsACharacter(text);
    const bool split =
        byBytes ? text.size() >= kTimestampSplitLength : graphemeTotal(text) >= kTimestampSplitLength;
    if (!split) {
        appendDoublingQuotes(out, text);
        return;
    }
    const std::size_t offsetAt = byBytes ? kOffsetPosition : graphemePrefix(text, kOffsetPosition).bytes;
    // The timestamp's own quotes are doubled; the inserted separators are meant as quotes.
    const auto appendPart = [&out](std::string_view part) {
        std::size_t start = 0;
        for (std::size_t space = part.find(' '); space != std::string_view::npos;
             space = part.find(' ', start)) {
            appendDoublingQuotes(out, part.substr(start, space - start));
            out.append(kSplit);
            start = space + 1;
        }
        appendDoublingQuotes(out, part.substr(start));
    };
    appendPart(text.substr(0, offsetAt));
    out.append(kSplit);
    appendPart(text.substr(offsetAt));
}

void appendMessage(std::string& out, std::string_view text)
{
    const std::size_t begin = out.size();
    appendDoublingQuotes(out, text);
    std::string_view doubled(out.data() + begin, out.size() - begin);
    // A line feed is a character of its own that only a carriage return before it joins,
    // so a text with one holds a single character only when it is "\n" or "\r\n".
    if (doubled.find('\n') != std::string_view::npos && doubled != "\n" && doubled != "\r\n")
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end(), '\n', ' ');
    doubled = std::string_view(out.data() + begin, out.size() - begin);
    // No more code points than the limit means no more characters either.
    if (codePoints(doubled) <= static_cast<std::size_t>(kCsvMessageLimit))
        return;
    std::string_view kept = doubled.substr(0, graphemePrefix(doubled, kCsvMessageLimit).bytes);
    // Quotes come in adjacent pairs, so an odd count means the cut fell inside one.
    if (std::count(kept.begin(), kept.end(), '"') % 2 != 0)
        kept = doubled.substr(0, graphemePrefix(doubled, kCsvMessageLimit - 1).bytes);
    out.resize(begin + kept.size());
}

void appendColumn(std::string& out, const FieldSpec& column, const FieldValue& value,
                  NumberTextBuffer& buffer)
{
    const std::string_view text = fieldTextUtf8(value, column.kind, buffer);
    // Text columns are quoted; so is text found in a number column, which could hold a
    // comma or a quote. Numbers, null markers and empty values stay bare.
    const bool quoted = column.kind == FieldKind::Text
                        || (column.kind == FieldKind::Number && value.type == FieldValue::Type::Text);
    if (!quoted) {
        out.append(text);
        return;
    }
    out.push_back('"');
    if (column.field == CatalogueField::timestamp)
        appendTimestamp(out, text);
    else if (column.field == CatalogueField::eventMessage)
        appendMessage(out, text);
    else
        appendDoublingQuotes(out, text);
    out.push_back('"');
}

} // namespace

void appendCsvRow(std::string& row, const LogEntry& entry, int osVersion)
{
    const FieldSet columns = csvColumnsFor(osVersion);
    NumberTextBuffer buffer;
    bool first = true;
    for (const FieldSpec& column : columns.fields()) {
        if (!first)
            row.push_back(',');
        first = false;
        appendColumn(row, column, entry.value(column.field), buffer);
    }
    row.push_back('\n');
}

namespace {

constexpr qsizetype kSampleEntries = 64;

// Appends UTF-8 rows to the text. Once the first rows tell how much room the whole text
// takes, it is reserved, and its pages are mapped ahead of the writing.
class CsvTextWriter {
public:
    CsvTextWriter(StyledText& text, qsizetype entries) : text_(text), entries_(entries) {}

    void reserveFromSample(std::size_t sampleBytes)
    {
        // Below this the helper thread costs more than the faults it saves.
        constexpr std::size_t kWarmedBytes = std::size_t(4) << 20;
        const auto perEntry = static_cast<qsizetype>(sampleBytes) / kSampleEntries + 1;
        text_.reserve(text_.text().size() + perEntry * entries_ + perEntry * entries_ / 4, 1);
        const auto room = static_cast<std::size_t>(text_.text().capacity()) * sizeof(QChar);
        if (room >= kWarmedBytes) {
            warmed_ = text_.text().constData();
            warmer_.start(warmed_, room);
        }
    }

    void append(std::string_view rows)
    {
        text_.appendUtf8(rows, TextColor::Standard);
        // A text that outgrew its room has moved; the helper must not follow the old one.
        if (text_.text().constData() != warmed_)
            warmer_.stop();
        else
            warmer_.written(static_cast<std::size_t>(text_.text().size()) * sizeof(QChar));
    }

    void finish() { warmer_.stop(); }

private:
    StyledText& text_;
    qsizetype entries_;
    PageWarmer warmer_;
    const QChar* warmed_ = nullptr;
};

void appendRowsInOrder(const ParsedLog& log, const CsvSettings& settings, CsvTextWriter& writer)
{
    constexpr std::size_t kChunkBytes = 1 << 20;
    std::string rows;
    rows.reserve(kChunkBytes + 4096);
    for (qsizetype i = 0; i < log.size(); ++i) {
        const LogEntry entry = log.at(EntryIndex{i});
        if (!passesKindTest(entry, settings.shown))
            continue;
        appendCsvRow(rows, entry, settings.osVersion);
        if (i + 1 == kSampleEntries)
            writer.reserveFromSample(rows.size());
        if (rows.size() >= kChunkBytes) {
            writer.append(rows);
            rows.clear();
        }
    }
    writer.append(rows);
}

// Entries per block of rows built on a helper thread.
constexpr qsizetype kBlockEntries = 256;

std::size_t rowThreadsFor(qsizetype entries)
{
    // The appending thread is the bottleneck beyond a few builders.
    constexpr std::size_t kMaxBuilders = 3;
    const std::size_t available = std::thread::hardware_concurrency();
    const auto blocks = static_cast<std::size_t>((entries + kBlockEntries - 1) / kBlockEntries);
    if (available < 2 || blocks < 2)
        return 0;
    return std::min({kMaxBuilders, available - 1, blocks});
}

// Helper threads build the rows of consecutive blocks of entries while this thread appends
// the finished blocks in order, as the one-thread loop would. A few blocks at most wait
// to be appended, so the rows never take much memory.
void appendRowsBuiltAside(const ParsedLog& log, const CsvSettings& settings, CsvTextWriter& writer,
                          std::size_t builders)
{
    constexpr std::size_t kGone = std::numeric_limits<std::size_t>::max();
    struct Block {
        std::string rows;
        std::optional<std::size_t> sampleBytes; // the rows' size after the sample entries
        std::atomic<std::size_t> filled{0};     // the block's number plus one once built
    };
    const qsizetype entries = log.size();
    const auto blocks = static_cast<std::size_t>((entries + kBlockEntries - 1) / kBlockEntries);
    const std::size_t ring = 2 * builders + 2;
    std::vector<Block> slots(ring);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> appended{0}; // kGone when the appending thread stopped
    std::mutex errorMutex;
    std::exception_ptr error;

    const auto build = [&] {
        for (std::size_t b = next++; b < blocks; b = next++) {
            // Its slot is free once the block `ring` before it has been appended.
            for (std::size_t done = appended.load(); done != kGone && b >= done + ring;
                 done = appended.load())
                appended.wait(done);
            if (appended.load() == kGone)
                return;
            Block& slot = slots[b % ring];
            try {
                slot.rows.clear();
                slot.sampleBytes.reset();
                const qsizetype first = static_cast<qsizetype>(b) * kBlockEntries;
                const qsizetype last = std::min(entries, first + kBlockEntries);
                for (qsizetype i = first; i < last; ++i) {
                    const LogEntry entry = log.at(EntryIndex{i});
                    if (!passesKindTest(entry, settings.shown))
                        continue;
                    appendCsvRow(slot.rows, entry, settings.osVersion);
                    if (i + 1 == kSampleEntries)
                        slot.sampleBytes = slot.rows.size();
                }
            } catch (...) {
                const std::lock_guard lock(errorMutex);
                if (!error)
                    error = std::current_exception();
                slot.filled.store(kGone);
                slot.filled.notify_all();
                return;
            }
            slot.filled.store(b + 1);
            slot.filled.notify_all();
        }
    };

    std::vector<std::jthread> threads;
    threads.reserve(builders);
    for (std::size_t i = 0; i < builders; ++i) {
        try {
            threads.emplace_back(build);
        } catch (const std::system_error&) {
            break;
        }
    }
    // Releases the builders however this thread leaves, before the threads are joined.
    struct Release {
        std::atomic<std::size_t>& appended;
        ~Release()
        {
            appended.store(kGone);
            appended.notify_all();
        }
    } release{appended};
    if (threads.empty()) {
        appendRowsInOrder(log, settings, writer);
        return;
    }
    for (std::size_t b = 0; b < blocks; ++b) {
        Block& slot = slots[b % ring];
        for (std::size_t filled = slot.filled.load(); filled != b + 1 && filled != kGone;
             filled = slot.filled.load())
            slot.filled.wait(filled);
        if (slot.filled.load() == kGone)
            break;
        if (b == 0 && slot.sampleBytes)
            writer.reserveFromSample(*slot.sampleBytes);
        writer.append(slot.rows);
        appended.store(b + 1);
        appended.notify_all();
    }
    if (const std::lock_guard lock(errorMutex); error)
        std::rethrow_exception(error);
}

} // namespace

namespace {

StyledText csvText(const ParsedLog& log, const CsvSettings& settings, bool withHeader)
{
    StyledText text;
    text.setFontSize(settings.fontSize);
    if (withHeader)
        text.append(csvHeaderFor(settings.osVersion), TextColor::Standard);
    {
        CsvTextWriter writer(text, log.size());
        if (const std::size_t builders = rowThreadsFor(log.size()))
            appendRowsBuiltAside(log, settings, writer, builders);
        else
            appendRowsInOrder(log, settings, writer);
        writer.finish();
    }
    text.squeezeIfOversized();
    text.setFontRoleEverywhere(FontRole::Monospaced);
    return text;
}

} // namespace

std::optional<StyledText> csvConversionText(const ParsedLog* log, const CsvSettings& settings)
{
    if (!log || log->size() == 0)
        return std::nullopt;
    return csvText(*log, settings, true);
}

StyledText csvRowsText(const ParsedLog& log, const CsvSettings& settings)
{
    return csvText(log, settings, false);
}

} // namespace lumora
