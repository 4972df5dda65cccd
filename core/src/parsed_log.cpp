#include "core/parsed_log.h"

#include "parsed_log_impl.h"

#include <platform/memory_release.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lumora {

namespace {

using Document = simdjson::dom::document;

constexpr std::uint64_t kPayloadMask = 0x00FFFFFFFFFFFFFFull;
// Entries are parsed in runs of about this many bytes: the parser's working memory stays
// small and warm, and each run's document is kept compacted.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

char typeAt(const std::uint64_t* tape, std::size_t index)
{
    return static_cast<char>(tape[index] >> 56);
}

// The index of the tape word after the value that starts at `index`.
std::size_t afterValue(const std::uint64_t* tape, std::size_t index)
{
    switch (typeAt(tape, index)) {
    case '[':
    case '{':
        return static_cast<std::uint32_t>(tape[index]);
    case 'l':
    case 'u':
    case 'd':
        return index + 2;
    default:
        return index + 1;
    }
}

std::string_view stringIn(const std::uint8_t* strings, std::uint64_t word)
{
    const auto offset = static_cast<std::size_t>(word & kPayloadMask);
    std::uint32_t length = 0;
    std::memcpy(&length, strings + offset, sizeof length);
    return {reinterpret_cast<const char*>(strings + offset + sizeof length), length};
}

std::string_view stringAt(const Document& document, std::size_t index)
{
    return stringIn(document.string_buf.get(), document.tape[index]);
}

FieldValue valueAt(const Document& document, std::size_t index)
{
    const std::uint64_t* tape = document.tape.get();
    FieldValue value;
    switch (typeAt(tape, index)) {
    case '"':
        value.type = FieldValue::Type::Text;
        value.text = stringAt(document, index);
        break;
    case 'l':
        value.type = FieldValue::Type::Integer;
        std::memcpy(&value.integer, &tape[index + 1], sizeof value.integer);
        break;
    case 'u':
        value.type = FieldValue::Type::Unsigned;
        std::memcpy(&value.unsignedInteger, &tape[index + 1], sizeof value.unsignedInteger);
        break;
    case 'd':
        value.type = FieldValue::Type::Real;
        std::memcpy(&value.real, &tape[index + 1], sizeof value.real);
        break;
    case 'n':
        value.type = FieldValue::Type::Null;
        break;
    case 't':
    case 'f':
        value.type = FieldValue::Type::Boolean;
        value.boolean = typeAt(tape, index) == 't';
        break;
    default:
        value.type = FieldValue::Type::Other;
        break;
    }
    return value;
}

FieldValue recordValue(const ParsedLog::Impl::Chunk& chunk, const ParsedLog::Impl::Location& location,
                       std::size_t field)
{
    const ParsedLog::Impl::Shape& shape = chunk.shapes[location.row & ~ParsedLog::Impl::kRecordRow];
    const char type = shape.type[field];
    const std::uint8_t* at = chunk.records.data() + location.tape + shape.offset[field];
    FieldValue value;
    switch (type) {
    case '"': {
        std::uint32_t offset = 0;
        std::memcpy(&offset, at, sizeof offset);
        value.type = FieldValue::Type::Text;
        value.text = stringIn(chunk.document.string_buf.get(), offset);
        break;
    }
    case 'l':
        value.type = FieldValue::Type::Integer;
        std::memcpy(&value.integer, at, sizeof value.integer);
        break;
    case 'u':
        value.type = FieldValue::Type::Unsigned;
        std::memcpy(&value.unsignedInteger, at, sizeof value.unsignedInteger);
        break;
    case 'd':
        value.type = FieldValue::Type::Real;
        std::memcpy(&value.real, at, sizeof value.real);
        break;
    case 'n':
        value.type = FieldValue::Type::Null;
        break;
    case 't':
    case 'f':
        value.type = FieldValue::Type::Boolean;
        value.boolean = type == 't';
        break;
    default:
        break;
    }
    return value;
}

// Finds `key` in the object at `objectIndex` by walking its members; the last of
// duplicate keys wins, as it would in a dictionary built in order.
std::optional<std::size_t> scanObject(const Document& document, std::size_t objectIndex, std::string_view key)
{
    const std::uint64_t* tape = document.tape.get();
    std::optional<std::size_t> found;
    std::size_t index = objectIndex + 1;
    while (typeAt(tape, index) == '"') {
        const std::size_t valueIndex = index + 1;
        if (stringAt(document, index) == key)
            found = valueIndex;
        index = afterValue(tape, valueIndex);
    }
    return found;
}

std::uint64_t load8(const char* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Equality of two texts of the same length, inline for the catalogue's short keys.
bool sameBytes(const char* a, const char* b, std::size_t n)
{
    if (n >= 8 && n <= 24) {
        const std::size_t middle = n > 16 ? 8 : n - 8;
        return load8(a) == load8(b) && load8(a + middle) == load8(b + middle)
               && load8(a + n - 8) == load8(b + n - 8);
    }
    return std::memcmp(a, b, n) == 0;
}

// Maps the keys of consecutive objects to catalogue fields. The command prints its keys
// in one order, so the field seen at the same member position last time is tried first.
class KeyMatcher {
public:
    std::optional<CatalogueField> match(std::size_t position, std::string_view key)
    {
        if (position < guesses_.size()) {
            const auto guess = guesses_[position];
            if (guess != kNoGuess && kCatalogueKeys[guess].size() == key.size()
                && sameBytes(kCatalogueKeys[guess].data(), key.data(), key.size()))
                return static_cast<CatalogueField>(guess);
        } else if (position < kMaxRemembered) {
            guesses_.resize(position + 1, kNoGuess);
        }
        const auto field = catalogueFieldOfKey(key);
        if (position < guesses_.size())
            guesses_[position] = field ? static_cast<std::uint8_t>(*field) : kNoGuess;
        return field;
    }

private:
    static constexpr std::uint8_t kNoGuess = 0xFF;
    static constexpr std::size_t kMaxRemembered = 64;
    std::vector<std::uint8_t> guesses_;
};

using Impl = ParsedLog::Impl;
using SlotRow = std::array<std::uint16_t, kCatalogueFieldCount>;

using detail::KeptRun;

// An object with at least one member: its first word after the brace is a key.
bool hasMembers(const std::uint64_t* tape, std::size_t index)
{
    return typeAt(tape, index) == '{' && typeAt(tape, index + 1) == '"';
}

// Copies one parsed document into a kept one of exactly the size it needs, indexing its
// entries on the way. Only objects with members keep their words: an empty object or an
// element that is no object has nothing to look up, so a log of tiny entries stays small.
// The catalogue's keys, repeated in every entry, are stored once.
class Compactor {
public:
    KeptRun keep(const Document& parsed)
    {
        KeptRun run;
        const std::uint64_t* source = parsed.tape.get();
        const std::size_t arrayEnd = static_cast<std::uint32_t>(source[1]) - 1;
        sourceStrings_ = parsed.string_buf.get();
        // The kept strings never take more than the parsed ones plus the key table.
        const std::size_t bound = usedStringBytes(parsed) + keyTableBytes();
        const std::unique_ptr<std::uint8_t[]> strings(new std::uint8_t[bound]);
        strings_ = strings.get();
        written_ = 0;
        writeKeyTable();
        startInterning();
        records_.clear();
        recordBytes_.clear();
        shapes_ = &run.shapes;

        // Records are written at once; objects that keep tape words are copied after,
        // once their number of words is known.
        std::size_t words = Impl::kFirstEntryWord;
        for (std::size_t index = 2; index < arrayEnd;) {
            const std::size_t next = afterValue(source, index);
            if (!hasMembers(source, index)) {
                const std::uint32_t kind =
                    typeAt(source, index) == '{' ? Impl::kEmptyObject : Impl::kNoObject;
                run.entries.push_back(Impl::Location{0, kind, 0});
            } else if (const std::optional<Impl::Location> record = keepRecord(source, index)) {
                run.entries.push_back(*record);
            } else {
                run.entries.push_back(Impl::Location{0, static_cast<std::uint32_t>(index), kTapeToCopy});
                words += next - index;
            }
            index = next;
        }

        Document& kept = run.document;
        kept.tape.reset(new std::uint64_t[words]);
        tape_ = kept.tape.get();
        std::fill_n(tape_, Impl::kFirstEntryWord, 0);
        lastRow_.reset();
        std::size_t at = Impl::kFirstEntryWord;
        for (Impl::Location& location : run.entries) {
            if (location.row != kTapeToCopy)
                continue;
            const std::size_t index = location.tape;
            const std::size_t next = afterValue(source, index);
            std::memcpy(tape_ + at, source + index, (next - index) * sizeof(std::uint64_t));
            relocate(at, at + (next - index), index - at);
            SlotRow row{};
            keepObject(at, row.data());
            location = Impl::Location{0, static_cast<std::uint32_t>(at), rowOf(row, run.slots)};
            at += next - index;
        }
        // Exactly what is used is kept: repeated texts leave most of the bound unwritten.
        kept.string_buf.reset(new std::uint8_t[written_]);
        std::memcpy(kept.string_buf.get(), strings_, written_);
        strings_ = nullptr;
        run.records.assign(records_.begin(), records_.end());
        run.heldBytes = words * sizeof(std::uint64_t) + written_ + run.records.size()
                        + run.shapes.size() * sizeof(Impl::Shape);
        return run;
    }

private:
    // Moves the container words of a copied value `shift` words back, where it now is.
    void relocate(std::size_t from, std::size_t to, std::size_t shift)
    {
        if (shift == 0)
            return;
        constexpr std::uint64_t kLow = 0xFFFFFFFFull;
        for (std::size_t index = from; index < to;) {
            const char type = typeAt(tape_, index);
            if (type == '{' || type == '[' || type == '}' || type == ']')
                tape_[index] = (tape_[index] & ~kLow) | ((tape_[index] & kLow) - shift);
            index += (type == 'l' || type == 'u' || type == 'd') ? 2 : 1;
        }
    }

    // The run's row for `row`, 1-based: 0 when it holds no catalogue key, the previous
    // entry's when they are equal, else a new one.
    std::uint32_t rowOf(const SlotRow& row, std::vector<std::uint16_t>& slots)
    {
        if (std::all_of(row.begin(), row.end(), [](std::uint16_t slot) { return slot == 0; }))
            return 0;
        if (lastRow_ && std::equal(row.begin(), row.end(), slots.end() - kCatalogueFieldCount))
            return *lastRow_;
        slots.insert(slots.end(), row.begin(), row.end());
        lastRow_ = static_cast<std::uint32_t>(slots.size() / kCatalogueFieldCount);
        return *lastRow_;
    }

    // Strings are written in tape order, so the last one on the tape ends the used part.
    // A number's second word can look like a string word, so strings are told only
    // walking forward from a value's start: the last entry first, which nearly always
    // holds a string, else all of them.
    static std::size_t usedStringBytes(const Document& parsed)
    {
        const std::uint64_t* tape = parsed.tape.get();
        const std::size_t arrayEnd = static_cast<std::uint32_t>(tape[1]) - 1;
        std::size_t lastEntry = 2;
        for (std::size_t index = 2; index < arrayEnd; index = afterValue(tape, index))
            lastEntry = index;
        std::optional<std::size_t> last = lastStringIn(tape, lastEntry, arrayEnd);
        if (!last)
            last = lastStringIn(tape, 2, lastEntry);
        if (!last)
            return 0;
        const std::string_view text = stringAt(parsed, *last);
        return static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(text.data()) + text.size() + 1
                                        - parsed.string_buf.get());
    }

    static std::optional<std::size_t> lastStringIn(const std::uint64_t* tape, std::size_t from,
                                                   std::size_t to)
    {
        std::optional<std::size_t> last;
        for (std::size_t index = from; index < to;) {
            const char type = typeAt(tape, index);
            if (type == '"')
                last = index;
            index += (type == 'l' || type == 'u' || type == 'd') ? 2 : 1;
        }
        return last;
    }

    static std::size_t keyTableBytes()
    {
        std::size_t bytes = 0;
        for (const std::string_view key : kCatalogueKeys)
            bytes += sizeof(std::uint32_t) + key.size() + 1;
        return bytes;
    }

    void writeKeyTable()
    {
        for (std::size_t i = 0; i < kCatalogueFieldCount; ++i)
            keyOffsets_[i] = append(kCatalogueKeys[i]);
    }

    std::uint64_t append(std::string_view text)
    {
        const std::size_t offset = written_;
        const auto length = static_cast<std::uint32_t>(text.size());
        std::uint8_t* out = strings_ + offset;
        std::memcpy(out, &length, sizeof length);
        std::memcpy(out + sizeof length, text.data(), text.size());
        out[sizeof length + text.size()] = 0;
        written_ += sizeof length + text.size() + 1;
        return offset;
    }

    void pointAt(std::size_t index, std::uint64_t offset)
    {
        tape_[index] = (tape_[index] & ~kPayloadMask) | offset;
    }

    void keepString(std::size_t index) { pointAt(index, append(stringIn(sourceStrings_, tape_[index]))); }

    // Every string between two tape positions (the inside of a nested value).
    void keepStringsIn(std::size_t from, std::size_t to)
    {
        for (std::size_t index = from; index < to;) {
            const char type = typeAt(tape_, index);
            if (type == '"')
                keepString(index);
            index += (type == 'l' || type == 'u' || type == 'd') ? 2 : 1;
        }
    }

    void keepObject(std::size_t objectIndex, std::uint16_t* slots)
    {
        std::size_t index = objectIndex + 1;
        std::size_t position = 0;
        while (typeAt(tape_, index) == '"') {
            const std::size_t valueIndex = index + 1;
            const std::string_view key = stringIn(sourceStrings_, tape_[index]);
            if (const auto field = matcher_.match(position, key)) {
                pointAt(index, keyOffsets_[static_cast<std::size_t>(*field)]);
                const std::size_t distance = valueIndex - objectIndex;
                slots[static_cast<std::size_t>(*field)] =
                    distance < Impl::kFarSlot ? static_cast<std::uint16_t>(distance) : Impl::kFarSlot;
            } else {
                keepString(index);
            }
            const std::size_t next = afterValue(tape_, valueIndex);
            keepStringsIn(valueIndex, next);
            index = next;
            ++position;
        }
    }

    // An object kept as a record: nothing when a key is outside the catalogue or comes
    // twice, or a value is an array or object.
    std::optional<Impl::Location> keepRecord(const std::uint64_t* source, std::size_t objectIndex)
    {
        std::array<std::pair<std::uint8_t, std::uint32_t>, kCatalogueFieldCount> members{};
        std::size_t count = 0;
        std::uint32_t seen = 0;
        std::array<char, kCatalogueFieldCount> types{};
        for (std::size_t index = objectIndex + 1; typeAt(source, index) == '"';) {
            const std::size_t valueIndex = index + 1;
            const char type = typeAt(source, valueIndex);
            if (type == '{' || type == '[' || count == kCatalogueFieldCount)
                return std::nullopt;
            const auto field = matcher_.match(count, stringIn(sourceStrings_, source[index]));
            if (!field)
                return std::nullopt;
            const auto f = static_cast<std::size_t>(*field);
            if ((seen & (1u << f)) != 0)
                return std::nullopt;
            seen |= 1u << f;
            types[f] = type;
            members[count++] = {static_cast<std::uint8_t>(f), static_cast<std::uint32_t>(valueIndex)};
            index = afterValue(source, valueIndex);
        }
        const std::uint32_t shapeIndex = shapeOf(types);
        const Impl::Shape& shape = (*shapes_)[shapeIndex];
        const std::size_t start = records_.size();
        records_.resize(start + recordBytes_[shapeIndex]);
        std::uint8_t* record = records_.data() + start;
        for (std::size_t i = 0; i < count; ++i) {
            const auto [f, valueIndex] = members[i];
            std::uint8_t* out = record + shape.offset[f];
            switch (shape.type[f]) {
            case '"': {
                const std::uint32_t offset = intern(f, stringIn(sourceStrings_, source[valueIndex]));
                std::memcpy(out, &offset, sizeof offset);
                break;
            }
            case 'l':
            case 'u':
            case 'd':
                std::memcpy(out, &source[valueIndex + 1], sizeof(std::uint64_t));
                break;
            default:
                break;
            }
        }
        return Impl::Location{0, static_cast<std::uint32_t>(start), Impl::kRecordRow | shapeIndex};
    }

    // The run's shape for these field types: the last one used, an earlier one, or a new one.
    std::uint32_t shapeOf(const std::array<char, kCatalogueFieldCount>& types)
    {
        std::vector<Impl::Shape>& shapes = *shapes_;
        if (lastShape_ < shapes.size() && shapes[lastShape_].type == types)
            return lastShape_;
        for (std::uint32_t i = 0; i < shapes.size(); ++i) {
            if (shapes[i].type == types)
                return lastShape_ = i;
        }
        Impl::Shape shape{};
        shape.type = types;
        std::uint16_t bytes = 0;
        for (std::size_t f = 0; f < kCatalogueFieldCount; ++f) {
            shape.offset[f] = bytes;
            if (types[f] == '"')
                bytes += sizeof(std::uint32_t);
            else if (types[f] == 'l' || types[f] == 'u' || types[f] == 'd')
                bytes += sizeof(std::uint64_t);
        }
        shapes.push_back(shape);
        recordBytes_.push_back(bytes);
        return lastShape_ = static_cast<std::uint32_t>(shapes.size() - 1);
    }

    static std::uint64_t hashOf(std::string_view text)
    {
        std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
        std::size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            hash = (hash ^ load8(text.data() + at)) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, text.data() + at, text.size() - at);
        hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
        return hash ^ (hash >> 29);
    }

    void startInterning()
    {
        lastShape_ = std::numeric_limits<std::uint32_t>::max();
        interning_.fill(FieldInterning{});
        table_.assign(kFirstTableSlots, Slot{});
        tableUsed_ = 0;
    }

    // The offset of `text` among the run's strings, written once for a field whose texts
    // repeat (paths, identifiers, subsystems); a field whose texts hardly ever repeat in
    // the run (times, messages) stops being looked up.
    std::uint32_t intern(std::size_t field, std::string_view text)
    {
        FieldInterning& stats = interning_[field];
        if (stats.off)
            return static_cast<std::uint32_t>(append(text));
        ++stats.tries;
        if (stats.tries == kInterningTrial && stats.hits * 8 < stats.tries)
            stats.off = true;
        const std::uint64_t hash = hashOf(text);
        const auto check = static_cast<std::uint32_t>(hash >> 32);
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = table_[i];
            if (slot.offset == Slot::kEmpty) {
                slot = Slot{static_cast<std::uint32_t>(append(text)), check};
                const std::uint32_t offset = slot.offset;
                if (++tableUsed_ * 2 > table_.size())
                    growTable();
                return offset;
            }
            if (slot.check == check && stringIn(strings_, slot.offset) == text) {
                ++stats.hits;
                return slot.offset;
            }
        }
    }

    void growTable()
    {
        std::vector<Slot> old(table_.size() * 2, Slot{});
        old.swap(table_);
        const std::size_t mask = table_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.offset == Slot::kEmpty)
                continue;
            std::size_t i = hashOf(stringIn(strings_, slot.offset)) & mask;
            while (table_[i].offset != Slot::kEmpty)
                i = (i + 1) & mask;
            table_[i] = slot;
        }
    }

    struct Slot {
        static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
        std::uint32_t offset = kEmpty;
        std::uint32_t check = 0;
    };
    struct FieldInterning {
        std::uint32_t tries = 0;
        std::uint32_t hits = 0;
        bool off = false;
    };
    static constexpr std::uint32_t kTapeToCopy = 0x7FFFFFFFu;
    static constexpr std::size_t kFirstTableSlots = 4096;
    static constexpr std::uint32_t kInterningTrial = 512;

    std::vector<Impl::Shape>* shapes_ = nullptr;
    std::vector<std::uint16_t> recordBytes_;
    std::uint32_t lastShape_ = 0;
    std::vector<std::uint8_t> records_;
    std::array<FieldInterning, kCatalogueFieldCount> interning_{};
    std::vector<Slot> table_;
    std::size_t tableUsed_ = 0;
    KeyMatcher matcher_;
    std::optional<std::uint32_t> lastRow_;
    std::uint64_t* tape_ = nullptr;
    const std::uint8_t* sourceStrings_ = nullptr;
    std::uint8_t* strings_ = nullptr;
    std::size_t written_ = 0;
    std::array<std::uint64_t, kCatalogueFieldCount> keyOffsets_{};
};

std::size_t skipSpace(const char* data, std::size_t at, std::size_t size)
{
    while (at < size && (data[at] == ' ' || data[at] == '\n' || data[at] == '\r' || data[at] == '\t'))
        ++at;
    return at;
}

// Where an element that ends at or after `from` ends: the position after its closing
// brace, when a comma and another object follow. The command's layout puts a top-level
// closing brace at the start of a line; the compact layout is tried next. A wrong guess
// only makes a run invalid, which the caller detects. The search keeps to a window.
std::optional<std::size_t> elementEnd(std::string_view json, std::size_t from)
{
    const std::string_view window = json.substr(0, std::min(json.size(), from + 4 * kChunkBytes));
    for (const std::string_view marker : {std::string_view("\n},"), std::string_view("},")}) {
        for (std::size_t at = window.find(marker, from); at != std::string_view::npos;
             at = window.find(marker, at + 1)) {
            const std::size_t brace = at + marker.size() - 2;
            const std::size_t next = skipSpace(json.data(), brace + 2, json.size());
            if (next < json.size() && json[next] == '{')
                return brace + 1;
        }
    }
    return std::nullopt;
}

// What parsing a run needs, kept per thread: a run is never much more than kChunkBytes,
// so this stays a few megabytes, and its pages stay mapped for the next run.
struct RunScratch {
    simdjson::dom::parser parser;
    Document parsed;
    std::vector<std::uint8_t> bytes;
};

RunScratch& runScratch()
{
    thread_local RunScratch scratch;
    return scratch;
}

// A parser whose allocation failed keeps a capacity it does not hold, and the next text
// it reads would be written past its buffers: it is replaced before anything reuses it.
void replaceIfAllocationFailed(RunScratch& scratch, simdjson::error_code error)
{
    if (error == simdjson::MEMALLOC)
        scratch = RunScratch();
}

// A run of elements: from the bracket or comma before it to the comma after it, or to
// the text's end for the last run.
struct RunBounds {
    std::size_t start;
    std::size_t end;
};

// Splits the array between elements into runs of about kChunkBytes. Nothing when the text
// starts no array or no element end is found where one should be.
std::vector<RunBounds> splitIntoRuns(std::string_view json)
{
    const std::size_t open = skipSpace(json.data(), 0, json.size());
    if (open >= json.size() || json[open] != '[')
        return {};
    std::vector<RunBounds> runs;
    runs.reserve(json.size() / kChunkBytes + 1);
    for (std::size_t start = open;;) {
        if (json.size() - start <= kChunkBytes + kChunkBytes / 2) {
            runs.push_back({start, json.size()});
            return runs;
        }
        const std::optional<std::size_t> end = elementEnd(json, start + kChunkBytes);
        if (!end)
            return {};
        runs.push_back({start, *end});
        start = *end;
    }
}

// Parses one run made an array of its own by brackets written over the separators
// around it. The last run keeps the text's closing bracket and is copied, since no
// spare bytes may follow the text.
bool parseRun(char* json, RunBounds run, bool last, RunScratch& scratch, Compactor& compactor, KeptRun& kept)
{
    json[run.start] = '[';
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(json + run.start);
    std::size_t length = run.end - run.start;
    if (!last) {
        json[run.end] = ']';
        ++length;
    } else {
        scratch.bytes.resize(std::max(scratch.bytes.size(), length + simdjson::SIMDJSON_PADDING));
        std::memcpy(scratch.bytes.data(), bytes, length);
        bytes = scratch.bytes.data();
    }
    const auto root = scratch.parser.parse_into_document(scratch.parsed, bytes, length, false);
    replaceIfAllocationFailed(scratch, root.error());
    if (root.error() || !root.value_unsafe().is_array())
        return false;
    kept = compactor.keep(scratch.parsed);
    return true;
}

// Threads for parsing `runs` runs: the fault-in of the kept copies, not only the parse,
// is shared out, and more than a few threads mostly wait on memory. Each thread holds a
// few megabytes of parser memory, so a small text gets fewer of them.
std::size_t threadsFor(std::size_t runs)
{
    constexpr std::size_t kMaxThreads = 4;
    constexpr std::size_t kRunsPerThread = 8;
    const std::size_t available = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
    return std::min({kMaxThreads, available, std::max<std::size_t>(runs / kRunsPerThread, 1)});
}

void adoptAll(Impl& impl, std::vector<KeptRun>& runs)
{
    impl.chunks.reserve(impl.chunks.size() + runs.size());
    for (KeptRun& run : runs)
        detail::adopt(impl, run);
}

// Parses the array in runs of elements, on several threads when there are many runs.
// Neighbouring runs share the separator between them, a closing bracket for one and an
// opening one for the other, so the even runs are parsed first, then the odd ones.
// Returns false, with the separators put back, when any run is no valid array, so the
// caller parses the whole text instead: the runs are valid exactly when the whole array
// is and they split it between elements. Which thread takes which run changes nothing
// in the result.
bool parseInRuns(char* json, std::size_t size, ParsedLog::Impl& impl)
{
    const std::vector<RunBounds> runs = splitIntoRuns(std::string_view(json, size));
    if (runs.empty())
        return false;
    std::vector<KeptRun> kept(runs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    // Takes runs first, first + 2, first + 4, ...
    const auto work = [&](std::size_t first, RunScratch& scratch) {
        try {
            Compactor compactor;
            for (std::size_t i = first + 2 * next++; i < runs.size() && !failed; i = first + 2 * next++) {
                if (!parseRun(json, runs[i], i + 1 == runs.size(), scratch, compactor, kept[i]))
                    failed = true;
            }
        } catch (...) {
            const std::lock_guard lock(errorMutex);
            if (!error)
                error = std::current_exception();
            failed = true;
        }
    };
    // The helpers' parsers serve both halves.
    std::vector<RunScratch> helperScratch(threadsFor(runs.size()) - 1);
    for (const std::size_t first : {0, 1}) {
        next = 0;
        std::vector<std::jthread> helpers;
        helpers.reserve(helperScratch.size());
        for (RunScratch& scratch : helperScratch) {
            try {
                helpers.emplace_back(work, first, std::ref(scratch));
            } catch (const std::system_error&) {
                // The threads there are take the remaining runs.
                break;
            }
        }
        work(first, runScratch());
    }
    if (error || failed) {
        json[runs.front().start] = '[';
        for (const RunBounds& run : runs) {
            if (run.end < size)
                json[run.end] = ',';
        }
    }
    if (error)
        std::rethrow_exception(error);
    if (failed)
        return false;
    adoptAll(impl, kept);
    return true;
}

// Whether a real overflows a double, which fails the whole text on it as a long integer
// does. A real that only underflows reads as zero and is left alone.
bool realOverflows(const char* first, const char* last)
{
    double value = 0;
    if (std::from_chars(first, last, value).ec != std::errc::result_out_of_range)
        return false;
    long double wide = 0;
    if (std::from_chars(first, last, wide).ec == std::errc())
        return std::fabs(wide) > std::numeric_limits<double>::max();
    // Beyond even a long double: an underflow that far needs a negative exponent.
    const std::string_view number(first, static_cast<std::size_t>(last - first));
    const std::size_t exponent = number.find_first_of("eE");
    return exponent == std::string_view::npos || exponent + 1 >= number.size() || number[exponent + 1] != '-';
}

// The end of the number that starts at `at`, and whether the reader holds no such number
// (an integer beyond 64 bits, signed or not, or a real beyond a double), which fails the
// whole text on it.
std::pair<std::size_t, bool> scanNumber(std::string_view json, std::size_t at)
{
    const std::size_t start = at;
    bool integer = true;
    while (at < json.size()) {
        const char c = json[at];
        if (c == '.' || c == 'e' || c == 'E')
            integer = false;
        else if (!(c >= '0' && c <= '9') && c != '-' && c != '+')
            break;
        ++at;
    }
    const char* const first = json.data() + start;
    const char* const last = json.data() + at;
    if (!integer)
        return {at, realOverflows(first, last)};
    std::errc error{};
    if (*first == '-') {
        std::int64_t value = 0;
        error = std::from_chars(first, last, value).ec;
    } else {
        std::uint64_t value = 0;
        error = std::from_chars(first, last, value).ec;
    }
    return {at, error == std::errc::result_out_of_range};
}

// The text with every number the reader holds not (see scanNumber) made a string of its
// characters, so that it is kept as its text; nothing when there is none, and the reader's error was another.
std::optional<QByteArray> withLongIntegersQuoted(std::string_view json)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t at = 0; at < json.size();) {
        const char c = json[at];
        if (c == '"') {
            for (++at; at < json.size() && json[at] != '"'; ++at) {
                if (json[at] == '\\')
                    ++at;
            }
            ++at;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const auto [end, tooLong] = scanNumber(json, at);
            if (tooLong)
                spans.emplace_back(at, end);
            at = end;
        } else {
            ++at;
        }
    }
    if (spans.empty())
        return std::nullopt;
    QByteArray quoted;
    quoted.reserve(static_cast<qsizetype>(json.size() + 2 * spans.size() + simdjson::SIMDJSON_PADDING));
    std::size_t copied = 0;
    for (const auto& [start, end] : spans) {
        quoted.append(json.data() + copied, static_cast<qsizetype>(start - copied));
        quoted.append('"');
        quoted.append(json.data() + start, static_cast<qsizetype>(end - start));
        quoted.append('"');
        copied = end;
    }
    quoted.append(json.data() + copied, static_cast<qsizetype>(json.size() - copied));
    return quoted;
}

} // namespace

namespace detail {

void adopt(Impl& impl, KeptRun& run)
{
    const auto chunkIndex = static_cast<std::uint32_t>(impl.chunks.size());
    auto chunk = std::make_shared<Impl::Chunk>();
    chunk->document = std::move(run.document);
    chunk->slots = std::move(run.slots);
    chunk->records = std::move(run.records);
    chunk->shapes = std::move(run.shapes);
    chunk->heldBytes = run.heldBytes + chunk->slots.size() * sizeof(std::uint16_t);
    impl.heldBytes += chunk->heldBytes;
    impl.chunks.push_back(std::move(chunk));
    for (Impl::Location location : run.entries) {
        if (Impl::holdsData(location))
            location.chunk = chunkIndex;
        impl.push(location);
    }
    run = KeptRun();
}

bool keepRun(const char* bytes, std::size_t length, KeptRun& kept)
{
    RunScratch& scratch = runScratch();
    auto root = scratch.parser.parse_into_document(
        scratch.parsed, reinterpret_cast<const std::uint8_t*>(bytes), length, false);
    std::optional<QByteArray> quoted;
    if (root.error() == simdjson::NUMBER_ERROR) {
        quoted = withLongIntegersQuoted({bytes, length});
        if (quoted) {
            root = scratch.parser.parse_into_document(
                scratch.parsed, reinterpret_cast<const std::uint8_t*>(quoted->constData()),
                static_cast<std::size_t>(quoted->size()), false);
        }
    }
    replaceIfAllocationFailed(scratch, root.error());
    if (root.error() == simdjson::MEMALLOC)
        throw std::bad_alloc();
    if (root.error() || !root.value_unsafe().is_array())
        return false;
    thread_local Compactor compactor;
    kept = compactor.keep(scratch.parsed);
    return true;
}

} // namespace detail

ParsedLog::ParsedLog() : impl_(std::make_unique<Impl>()) {}
ParsedLog::~ParsedLog()
{
    // A fetch's worth of entries freed here goes back to the system, so that Get Log after
    // Get Log stays at one log's size. Runs a later snapshot still shares are not freed.
    constexpr std::size_t kReturnedFrom = std::size_t(4) << 20;
    std::size_t freed = 0;
    for (const std::shared_ptr<const Impl::Chunk>& chunk : impl_->chunks) {
        if (chunk.use_count() == 1)
            freed += chunk->heldBytes;
    }
    impl_.reset();
    if (freed >= kReturnedFrom)
        platform::returnFreedMemory();
}

std::shared_ptr<const ParsedLog> ParsedLog::empty()
{
    static const std::shared_ptr<const ParsedLog> instance(new ParsedLog);
    return instance;
}

std::shared_ptr<const ParsedLog> ParsedLog::parse(QByteArray output)
{
    return parseChecked(std::move(output)).log;
}

ParsedLog::ParseOutcome ParsedLog::parseChecked(QByteArray output, std::size_t limitBytes)
{
    // Memory may run out anywhere in the parse; the caller's entries are none the worse.
    try {
        return parseOrThrow(std::move(output), limitBytes);
    } catch (const std::bad_alloc&) {
        return {nullptr, ParseError::OutOfMemory};
    }
}

ParsedLog::ParseOutcome ParsedLog::parseOrThrow(QByteArray output, std::size_t limitBytes)
{
    const auto size = static_cast<std::size_t>(output.size());
    if (size >= std::min(limitBytes, maxParseBytes) && size > 0)
        return {nullptr, ParseError::TooLarge};
    if (size == 0)
        return {nullptr, ParseError::NotJson};

    std::shared_ptr<ParsedLog> log(new ParsedLog);
    if (size > 2 * kChunkBytes && parseInRuns(output.data(), size, *log->impl_)) {
        output = QByteArray();
        return {std::move(log), ParseError::None};
    }

    // One document for the whole text: small outputs, other layouts, and every error.
    log->impl_ = std::make_unique<Impl>();
    // Reading in place needs the padding spare behind the bytes; reserving may move
    // them once, which is still cheaper than a padded copy beside the original.
    if (static_cast<std::size_t>(output.capacity()) < size + simdjson::SIMDJSON_PADDING)
        output.reserve(output.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    // Small outputs reuse the thread's warm parser; a large one in another layout gets
    // its own, so that its working memory is not kept afterwards.
    const bool small = size <= 2 * kChunkBytes;
    std::optional<simdjson::dom::parser> ownParser;
    std::optional<Document> ownDocument;
    if (!small) {
        ownParser.emplace();
        ownDocument.emplace();
    }
    Document& parsed = small ? runScratch().parsed : *ownDocument;
    {
        simdjson::dom::parser& parser = small ? runScratch().parser : *ownParser;
        const auto root = parser.parse_into_document(
            parsed, reinterpret_cast<const std::uint8_t*>(output.constData()), size, false);
        if (small)
            replaceIfAllocationFailed(runScratch(), root.error());
        if (root.error() == simdjson::CAPACITY)
            return {nullptr, ParseError::TooLarge};
        if (root.error() == simdjson::MEMALLOC)
            return {nullptr, ParseError::OutOfMemory};
        if (root.error() == simdjson::NUMBER_ERROR) {
            // Quoting leaves no number the reader cannot hold, so this reads the text once more at most.
            if (std::optional<QByteArray> quoted = withLongIntegersQuoted({output.constData(), size})) {
                output = QByteArray();
                return parseOrThrow(std::move(*quoted), limitBytes);
            }
        }
        if (root.error())
            return {nullptr, ParseError::NotJson};
        if (!root.value_unsafe().is_array())
            return {nullptr, ParseError::NotArray};
    }
    // The entries no longer need the command's bytes.
    output = QByteArray();
    std::vector<KeptRun> whole;
    whole.push_back(Compactor().keep(parsed));
    adoptAll(*log->impl_, whole);
    return {std::move(log), ParseError::None};
}

qsizetype ParsedLog::size() const
{
    return static_cast<qsizetype>(impl_->count);
}

std::size_t ParsedLog::memoryBytes() const
{
    return impl_->heldBytes + impl_->segments.size() * sizeof(Impl::Segment)
           + impl_->chunks.size() * sizeof(Impl::Chunk) + sizeof(Impl);
}

std::shared_ptr<const ParsedLog> ParsedLog::joined(const std::shared_ptr<const ParsedLog>& older,
                                                   const std::shared_ptr<const ParsedLog>& newer)
{
    if (!newer || newer->size() == 0)
        return older ? older : empty();
    if (!older || older->size() == 0)
        return newer;
    const Impl& first = older->impl();
    const Impl& then = newer->impl();
    std::shared_ptr<ParsedLog> log(new ParsedLog);
    Impl& impl = *log->impl_;
    impl.chunks = first.chunks;
    impl.chunks.insert(impl.chunks.end(), then.chunks.begin(), then.chunks.end());
    impl.heldBytes = first.heldBytes + then.heldBytes;
    // The older log's full segments are shared; a partial last one is copied, since
    // this log goes on writing into it.
    const std::size_t full = first.count >> Impl::kSegmentShift;
    impl.segments.reserve((first.count + then.count) / Impl::kSegmentSize + 1);
    impl.segments.assign(first.segments.begin(), first.segments.begin() + static_cast<std::ptrdiff_t>(full));
    impl.count = full << Impl::kSegmentShift;
    for (std::size_t i = impl.count; i < first.count; ++i)
        impl.push(first.entry(i));
    const auto chunkBase = static_cast<std::uint32_t>(first.chunks.size());
    for (std::size_t i = 0; i < then.count; ++i) {
        Impl::Location location = then.entry(i);
        if (Impl::holdsData(location))
            location.chunk += chunkBase;
        impl.push(location);
    }
    return log;
}

bool LogEntry::isObject() const
{
    if (index_.value < 0 || index_.value >= log_->size())
        return false;
    const Impl::Location location = log_->impl().entry(static_cast<std::size_t>(index_.value));
    return (location.row & Impl::kRecordRow) != 0 || location.tape != Impl::kNoObject;
}

FieldValue LogEntry::value(CatalogueField field) const
{
    if (index_.value < 0 || index_.value >= log_->size())
        return {};
    const auto& impl = log_->impl();
    const auto location = impl.entry(static_cast<std::size_t>(index_.value));
    if ((location.row & Impl::kRecordRow) != 0)
        return recordValue(*impl.chunks[location.chunk], location, static_cast<std::size_t>(field));
    if (location.row == 0)
        return {};
    const Impl::Chunk& chunk = *impl.chunks[location.chunk];
    const std::uint16_t slot =
        chunk.slots[(location.row - 1) * kCatalogueFieldCount + static_cast<std::size_t>(field)];
    if (slot == 0)
        return {};
    const Document& document = chunk.document;
    if (slot != Impl::kFarSlot)
        return valueAt(document, location.tape + slot);
    const auto found = scanObject(document, location.tape, catalogueKey(field));
    return found ? valueAt(document, *found) : FieldValue{};
}

FieldValue LogEntry::value(std::string_view key) const
{
    if (const auto field = catalogueFieldOfKey(key))
        return value(*field);
    if (index_.value < 0 || index_.value >= log_->size())
        return {};
    const auto& impl = log_->impl();
    const auto location = impl.entry(static_cast<std::size_t>(index_.value));
    // A record holds catalogue keys alone.
    if ((location.row & Impl::kRecordRow) != 0 || location.tape < Impl::kFirstEntryWord)
        return {};
    const Document& document = impl.chunks[location.chunk]->document;
    const auto found = scanObject(document, location.tape, key);
    return found ? valueAt(document, *found) : FieldValue{};
}

} // namespace lumora
