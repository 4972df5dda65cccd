#include "core/csv.h"

#include "core/entry_selection.h"
#include "core/field_set.h"
#include "grapheme_walk.h"

#include <algorithm>

namespace lumora {

namespace {

constexpr qsizetype kTimestampSplitLength = 29;
constexpr qsizetype kOffsetPosition = 26;
constexpr std::string_view kSplit = "\",\"";

// ASCII without CR: each byte is one character.
bool countsByBytes(std::string_view utf8)
{
    unsigned char any = 0;
    bool carriageReturn = false;
    for (const char c : utf8) {
        any |= static_cast<unsigned char>(c);
        carriageReturn |= c == '\r';
    }
    return any < 0x80 && !carriageReturn;
}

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
    const bool byBytes = countsByBytes(text);
    const bool split = byBytes ? text.size() >= kTimestampSplitLength
                               : graphemeTotal(text) >= kTimestampSplitLength;
    if (!split) {
        appendDoublingQuotes(out, text);
        return;
    }
    const std::size_t offsetAt = byBytes ? kOffsetPosition : graphemePrefix(text, kOffsetPosition).bytes;
    // The timestamp's own quotes are doubled; the inserted separators are meant as quotes.
    const auto appendPart = [&out](std::string_view part) {
        std::size_t start = 0;
        for (std::size_t space = part.find(' '); space != std::string_view::npos; space = part.find(' ', start)) {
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

void appendColumn(std::string& out, const FieldSpec& column, const FieldValue& value, NumberTextBuffer& buffer)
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

std::optional<StyledText> csvConversionText(const ParsedLog* log, const CsvSettings& settings)
{
    if (!log || log->size() == 0)
        return std::nullopt;
    StyledText text;
    text.setFontSize(settings.fontSize);
    text.append(csvHeaderFor(settings.osVersion), TextColor::Standard);
    std::string rows;
    constexpr std::size_t kChunkBytes = 1 << 20;
    constexpr qsizetype kSampleEntries = 64;
    rows.reserve(kChunkBytes + 4096);
    for (qsizetype i = 0; i < log->size(); ++i) {
        const LogEntry entry = log->at(EntryIndex{i});
        if (!passesKindTest(entry, settings.showLogEntries, settings.showSignposts, settings.showActivities))
            continue;
        appendCsvRow(rows, entry, settings.osVersion);
        // The first rows tell how much room the whole text will take.
        if (i + 1 == kSampleEntries) {
            const auto perEntry = static_cast<qsizetype>(rows.size()) / kSampleEntries + 1;
            text.reserve(text.text().size() + perEntry * log->size() + perEntry * log->size() / 4, 1);
        }
        if (rows.size() >= kChunkBytes) {
            text.appendUtf8(rows, TextColor::Standard);
            rows.clear();
        }
    }
    text.appendUtf8(rows, TextColor::Standard);
    text.squeezeIfOversized();
    text.setFontRoleEverywhere(FontRole::Monospaced);
    return text;
}

} // namespace lumora
