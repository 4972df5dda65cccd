/*
 * Turns a parsed log into one coloured text by cutting each entry's fields to a column style and
 * appending one line per admitted entry. The style and field set are resolved once into columns,
 * room is reserved from a sample, and then a single loop asks the selection about each entry in
 * log order. That loop also watches for a stop request, a size limit and the moment to hand out an
 * early copy of the first lines. A separate backward walk finds where a capped rendering of the
 * newest entries has to start, and its result can be passed in as the first entry.
 */
#include "core/renderer.h"

#include "grapheme_walk.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace lumora {

namespace {

// Both ends are pulled into the text, so a short value gives a short or empty piece where substr
// alone would throw. With 11 to 26, a 15-byte value yields its last 4 bytes and a 5-byte value
// yields nothing. `from` is limited first because std::clamp needs its lower bound not above its
// upper one.
std::string_view bytes(std::string_view text, std::size_t from, std::size_t to)
{
    from = std::min(from, text.size());
    to = std::clamp(to, from, text.size());
    return text.substr(from, to - from);
}

std::string_view afterLastSlash(std::string_view utf8, bool byBytes)
{
    std::size_t slash = utf8.rfind('/');
    // A slash with a combining mark after it is another character: look further left.
    while (!byBytes && slash != std::string_view::npos && graphemePrefix(utf8.substr(slash), 1).bytes != 1) {
        // A slash at index 0 ends the search by hand: 0 - 1 would wrap to npos, rfind would start
        // again from the end, and the loop would never finish.
        slash = slash == 0 ? std::string_view::npos : utf8.rfind('/', slash - 1);
    }
    return slash == std::string_view::npos ? utf8 : utf8.substr(slash + 1);
}

struct PreparedColumn {
    FieldSpec field;
    TextCut cut;
    TextColor color;
};

std::vector<PreparedColumn> prepareColumns(const StyleSpec& spec, const FieldSet& set)
{
    std::vector<PreparedColumn> columns;
    columns.reserve(spec.columns.size());
    for (const StyleColumn& column : spec.columns)
        columns.push_back(PreparedColumn{set.at(column.field), column.cut, column.color});
    return columns;
}

// Bytes a sample of entries takes under these columns, for reserving the output.
qsizetype estimatedUnitsPerEntry(const ParsedLog& log, const std::vector<PreparedColumn>& columns)
{
    constexpr qsizetype kSample = 64;
    const qsizetype sample = std::min(log.size(), kSample);
    if (sample == 0)
        return 0;
    qsizetype total = 0;
    NumberTextBuffer buffer;
    for (qsizetype i = 0; i < sample; ++i) {
        const LogEntry entry = log.at(EntryIndex{i});
        for (const PreparedColumn& column : columns) {
            const std::string_view text =
                fieldTextUtf8(entry.value(column.field.field), column.field.kind, buffer);
            // The added 1 is the space after each column; the 1 added per entry below is the line
            // feed. Bytes are never fewer than the UTF-16 units they become, so non-ASCII text
            // makes the estimate too high, not too low.
            total += static_cast<qsizetype>(cutFieldText(text, column.cut).size()) + 1;
        }
        total += 1;
    }
    // Adding 1 makes up for the division rounding down: 3 sampled entries taking 100 bytes give 33
    // + 1 = 34.
    return total / sample + 1;
}

// At most the color runs of one line: a run starts only where the colour changes.
qsizetype runsPerLine(const std::vector<PreparedColumn>& columns)
{
    qsizetype runs = 1;
    std::optional<TextColor> previous;
    for (const PreparedColumn& column : columns) {
        if (previous && *previous != column.color)
            ++runs;
        previous = column.color;
    }
    // The line feed is always Standard, so a last column in another colour costs one more run.
    // Colours A, A, B with B not Standard give 1 + 1 + 1 = 3.
    return previous && *previous != TextColor::Standard ? runs + 1 : runs;
}

// Reserves what a sample suggests, never beyond what the rendering may hold: room that
// is never written costs no memory, a growth copies. A reservation that cannot be had is
// no failure; the text grows as it needs.
void reserveOutput(StyledText& text, const ParsedLog& log, const std::vector<PreparedColumn>& columns,
                   const SelectionSettings& selection, qsizetype maxUnits, qsizetype first)
{
    qsizetype expected = log.size() - first;
    if (selection.shown.limitEntries && selection.shown.logCap >= 0 && selection.shown.logCap < expected)
        expected = selection.shown.logCap + 1;
    const qsizetype perEntry = estimatedUnitsPerEntry(log, columns);
    // A negative maximum counts as zero. With a limit of 1000 and 100 per entry, 4 entries reserve
    // 500, a quarter more than estimated, while 11 exceed 1000 / 100 and take the whole limit.
    const qsizetype limit = std::max<qsizetype>(maxUnits, 0);
    // Divides before it multiplies: a long style times many entries overflows.
    const qsizetype units =
        perEntry > 0 && expected > limit / perEntry ? limit : std::min(limit, perEntry * expected * 5 / 4);
    // Runs are few beside the text; beyond this many they grow as they need.
    constexpr qsizetype kMaxReservedRuns = qsizetype(1) << 22;
    const qsizetype runs = std::min({runsPerLine(columns) * expected, units, kMaxReservedRuns});
    try {
        text.reserve(units, runs);
    } catch (const std::bad_alloc&) {
        text.reserve(0, 0);
    }
}

// One line: each column's piece and its space, then the line feed, appended at once.
// `pieces` and `buffers` are kept by the caller so that no entry allocates.
void renderEntry(StyledText& text, const LogEntry& entry, const std::vector<PreparedColumn>& columns,
                 std::vector<Utf8Piece>& pieces, std::vector<NumberTextBuffer>& buffers)
{
    // Written without bounds checks: `pieces` must hold two slots per column plus one, and
    // `buffers` one per column. The pieces are views, possibly into those buffers, so nothing may
    // overwrite a buffer before the append.
    Utf8Piece* piece = pieces.data();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const PreparedColumn& column = columns[i];
        const std::string_view raw =
            fieldTextUtf8(entry.value(column.field.field), column.field.kind, buffers[i]);
        *piece++ = Utf8Piece{cutFieldText(raw, column.cut), column.color};
        *piece++ = Utf8Piece{" ", column.color};
    }
    *piece++ = Utf8Piece{"\n", TextColor::Standard};
    text.appendUtf8Pieces(std::span<const Utf8Piece>(pieces.data(), piece));
}

} // namespace

// The result is a view into `utf8`, so it lasts only as long as the caller's text or number
// buffer. Positions count characters as a reader sees them; plain byte offsets are used where each
// byte is one character.
std::string_view cutFieldText(std::string_view utf8, TextCut cut)
{
    if (cut == TextCut::None || utf8.empty())
        return utf8;
    const bool byBytes = eachByteIsACharacter(utf8);
    switch (cut) {
    case TextCut::TimeOfDay:
        // Characters 11 to 25: "2024-01-02 10:20:30.123456+0000" becomes "10:20:30.123456".
        return byBytes ? bytes(utf8, 11, 26)
                       : bytes(utf8, graphemePrefix(utf8, 11).bytes, graphemePrefix(utf8, 26).bytes);
    case TextCut::DateAndTime:
        return byBytes ? bytes(utf8, 0, 26) : utf8.substr(0, graphemePrefix(utf8, 26).bytes);
    case TextCut::First21:
        return byBytes ? bytes(utf8, 0, 21) : utf8.substr(0, graphemePrefix(utf8, 21).bytes);
    case TextCut::DropLast20: {
        // Only values of 21 or more characters are shortened, so the cut never leaves an empty
        // field: 25 characters keep 5, 20 keep all 20.
        if (byBytes)
            return utf8.size() >= 21 ? utf8.substr(0, utf8.size() - 20) : utf8;
        const qsizetype total = graphemeTotal(utf8);
        return total >= 21 ? utf8.substr(0, graphemePrefix(utf8, total - 20).bytes) : utf8;
    }
    case TextCut::FileName:
        return afterLastSlash(utf8, byBytes);
    case TextCut::None:
        break;
    }
    return utf8;
}

QString renderTooLargeText()
{
    return QStringLiteral("The entries in this style take more text than Lumora can hold, so the "
                          "previous text was kept. Choose a shorter style, a filter or a lower entry limit.");
}

QString entryCountText(qsizetype entries, bool limitEntries)
{
    const QString number = QString::number(entries);
    return limitEntries ? u'(' + number + u')' : number;
}

QString chosenStyleString(const RenderSettings& settings)
{
    if (settings.styleIndex == -1)
        return settings.styleComboText;
    // An index the list does not hold (a list shorter than the combo box) reads as the
    // empty style too, rather than outside the list.
    if (settings.styleIndex >= 0 && settings.styleIndex < settings.styleItemCount
        && settings.styleIndex < settings.specStyleList.size())
        return settings.specStyleList.at(settings.styleIndex).value;
    return {};
}

RenderResult renderLogText(const ParsedLog* log, const RenderSettings& settings, const RenderWatch& watch)
{
    return renderLogTextFrom(log, settings, EntryIndex{0}, watch);
}

RenderResult renderLogTextFrom(const ParsedLog* log, const RenderSettings& settings, EntryIndex first,
                               const RenderWatch& watch)
{
    RenderResult result;
    result.text.setFontSize(settings.fontSize);
    const FieldSet set = fieldSetFor(settings.osVersion);
    const StyleSpec spec = parseStyleSpec(chosenStyleString(settings), set.lastNumber());
    auto selection = EntrySelection::prepare(settings.selection);
    if (log) {
        const qsizetype count = log->size();
        result.entryCountText = entryCountText(count, settings.selection.shown.limitEntries);
        result.entryCountChanged = true;
        try {
            const std::vector<PreparedColumn> columns = prepareColumns(spec, set);
            // A start beyond the log renders no entries, and a negative one begins at the first.
            const qsizetype from = std::clamp<qsizetype>(first.value, 0, count);
            reserveOutput(result.text, *log, columns, settings.selection, settings.maxTextUnits, from);
            std::vector<Utf8Piece> pieces(columns.size() * 2 + 1);
            // Every column may hold a number's digits at once, so each has its own buffer.
            std::vector<NumberTextBuffer> buffers(columns.size());
            qsizetype rendered = 0;
            for (qsizetype i = from; i < count; ++i) {
                // Noted before the entry is tested, so a marked entry that is filtered out still
                // gets the place where the next line will begin. A mark before the start gives
                // offset 0.
                if (watch.markEntry >= 0 && i == std::max(from, watch.markEntry))
                    result.markedOffset = result.text.text().size();
                if (selection.limitReached()) {
                    if (selection.capReached()) {
                        result.capStopped = true;
                        // Counts entry `i` too, and entries the selection might have refused:
                        // stopping at 40 of 100 leaves 60.
                        result.unreadEntries = count - i;
                    }
                    break;
                }
                // Relaxed order is enough, since only the flag itself is read and no other data
                // depends on it.
                if (watch.stop && watch.stop->load(std::memory_order_relaxed)) {
                    result.stopped = true;
                    break;
                }
                const LogEntry entry = log->at(EntryIndex{i});
                if (!selection.admits(entry))
                    continue;
                ++result.shownEntries;
                renderEntry(result.text, entry, columns, pieces, buffers);
                // Tested after the append, so the text may pass the maximum by one line before it
                // is discarded below.
                if (result.text.text().size() > settings.maxTextUnits) {
                    result.tooLarge = true;
                    break;
                }
                // Equality makes this happen at most once, and never for a count of zero or less
                // or when fewer entries are rendered.
                if (++rendered == watch.firstEntries && watch.firstLines) {
                    RenderResult first;
                    // A copy, because the loop goes on appending to `result.text`.
                    first.text = result.text.copied();
                    first.text.setFontRoleEverywhere(FontRole::Monospaced);
                    first.entryCountText = result.entryCountText;
                    first.entryCountChanged = result.entryCountChanged;
                    first.selectionStatus = selection.status();
                    watch.firstLines(std::move(first));
                }
            }
            // The loop ended before reaching the mark, so the mark falls at the end of the text.
            if (watch.markEntry >= 0 && result.markedOffset < 0)
                result.markedOffset = result.text.text().size();
            result.text.squeezeIfOversized();
        } catch (const std::bad_alloc&) {
            result.tooLarge = true;
        }
        if (result.tooLarge) {
            // Replacing the text also drops its font size, hence the second setting. The entry
            // count and status stay filled in.
            result.text = StyledText();
            result.text.setFontSize(settings.fontSize);
        }
    }
    result.selectionStatus = selection.status();
    result.passedEntries = selection.passedCount();
    result.text.setFontRoleEverywhere(FontRole::Monospaced);
    return result;
}

// Walks back from the end, counting entries that pass the kind test. With a cap of 2 and ten
// passing entries it counts 9, 8 and 7, stops at 6 and returns 7. Without a usable cap the whole
// log is taken.
EntryIndex firstOfNewestEntries(const ParsedLog& log, const SelectionSettings& settings)
{
    if (!settings.shown.limitEntries || settings.shown.logCap < 0)
        return EntryIndex{0};
    qint64 passed = 0;
    qsizetype i = log.size();
    while (i > 0) {
        const LogEntry entry = log.at(EntryIndex{i - 1});
        if (passesKindTest(entry, settings.shown)) {
            // A capped rendering shows one more than the cap, as limitReached() counts.
            if (passed > settings.shown.logCap)
                break;
            ++passed;
        }
        --i;
    }
    return EntryIndex{i};
}

} // namespace lumora
