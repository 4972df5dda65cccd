/*
 * Turns log entries into text in one of four styles and sends it to a descriptor or gathers it in
 * memory. A printer is used in the order begin(), write() for each entry, end(), because the JSON
 * array's brackets and commas and the default style's closing totals depend on it. The text
 * gathers in an OutputSink, which writes it out when room runs short and remembers a failed write
 * until flush() reports it. Both JSON styles share one emitter, with the key texts as a template
 * argument, and take repeated strings from caches of escaped values.
 */
#include "logstore/output_style.h"

#include "logstore/trace_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace lumora::logstore {

// The match is exact, case included; any other name gives no style, and the caller has to deal
// with that.
std::optional<Style> styleNamed(std::string_view name)
{
    if (name == "default")
        return Style::Default;
    if (name == "json")
        return Style::Json;
    if (name == "ndjson")
        return Style::Ndjson;
    if (name == "compact")
        return Style::Compact;
    return std::nullopt;
}

OutputSink::OutputSink(int fd)
    : fd_(fd),
      data_(std::make_unique_for_overwrite<char[]>(kCapacity)),
      capacity_(kCapacity)
{}

OutputSink::~OutputSink()
{
    // The result is lost here, so a caller that must know whether all was written has to call
    // flush() itself first.
    flush();
}

// Makes space for `n` more bytes. With a descriptor, writing out the buffer is often enough;
// memory output has nowhere to drain to and grows. Growing moves the buffer, so pointers reserved
// earlier no longer hold.
void OutputSink::makeRoom(std::size_t n)
{
    if (fd_ != kInMemory) {
        drain();
        if (capacity_ >= n)
            return;
    }
    // At least doubling keeps repeated growth cheap, and the second term covers one large request:
    // capacity 64 with 60 used and 100 wanted gives 160, not 128.
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

void OutputSink::drain()
{
    if (fd_ == kInMemory)
        return;
    // After one failed write the rest is thrown away instead of tried again, so the output has no
    // hole with later text after it. The size is still reset, which lets callers go on without
    // checking each append.
    if (!failed_ && size_ > 0 && !writeAll(fd_, data_.get(), size_))
        failed_ = true;
    size_ = 0;
}

void OutputSink::writeBlock(std::string_view block)
{
    // What is buffered goes out first, or the block would overtake text appended before it. The
    // block itself is written straight from the caller's memory without a copy.
    drain();
    if (!failed_ && !block.empty() && !writeAll(fd_, block.data(), block.size()))
        failed_ = true;
}

bool OutputSink::flush()
{
    drain();
    // A failure stays set, so this tells of the whole output so far and not just of the last
    // drain.
    return !failed_;
}

void Summary::count(const EntryView& e)
{
    // Entries that are not log messages are counted by event type and return before the second
    // switch, so an activity's message type does not add to the log totals. Signposts, states and
    // the other kinds are not counted.
    switch (e.eventType) {
    case EventType::ActivityCreate:
        ++activityCreates;
        return;
    case EventType::ActivityTransition:
        ++activityTransitions;
        return;
    case EventType::UserAction:
        ++userActions;
        return;
    case EventType::Log:
        break;
    default:
        return;
    }
    switch (e.messageType) {
    case MessageType::Default:
        ++defaults;
        break;
    case MessageType::Info:
        ++infos;
        break;
    case MessageType::Debug:
        ++debugs;
        break;
    case MessageType::Error:
        ++errors;
        break;
    case MessageType::Fault:
        ++faults;
        break;
    }
}

void Summary::add(const Summary& o)
{
    // A counter added to Summary needs a line here as well, or it is lost when summaries are
    // joined.
    defaults += o.defaults;
    infos += o.infos;
    debugs += o.debugs;
    errors += o.errors;
    faults += o.faults;
    activityCreates += o.activityCreates;
    activityTransitions += o.activityTransitions;
    userActions += o.userActions;
}

namespace {

// What each byte becomes inside a JSON string: 0 itself, 1 a short escape, 2 \u00XX.
constexpr std::array<std::uint8_t, 256> makeEscapeTable()
{
    std::array<std::uint8_t, 256> table{};
    // The order matters: all control characters are marked 2 first, then those with a short form
    // are changed to 1. Bytes from 0x80 up stay 0, so users of the table must test for them
    // separately.
    for (int c = 0; c < 0x20; ++c)
        table[c] = 2;
    for (const unsigned char c : {'\b', '\f', '\n', '\r', '\t', '"', '\\', '/'})
        table[c] = 1;
    return table;
}
constexpr auto kEscape = makeEscapeTable();

char shortEscape(unsigned char c)
{
    switch (c) {
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    default:
        // A quote, a backslash and a slash stand for themselves after the backslash.
        return static_cast<char>(c);
    }
}

// Invalid UTF-8 would make the whole array unreadable to a strict parser, so it is
// replaced by U+FFFD; returns the length of the valid sequence at `at`, or 0.
std::size_t validUtf8Length(const unsigned char* s, std::size_t remaining)
{
    const unsigned char c = s[0];
    std::size_t n = 0;
    std::uint32_t min = 0;
    // The first byte gives the length and the smallest code point that needs it. C0 and C1 could
    // only begin overlong forms, F5 and above lie past U+10FFFF, and 80 to BF cannot begin a
    // sequence, so these all return 0.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop, so that a sequence cut off at the end of the text is not read past
    // it.
    if (n > remaining)
        return 0;
    // The shift leaves the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    std::uint32_t cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms, numbers past the last code point and surrogates: ED A0 80 is well
    // formed bit by bit but means U+D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The columns are as wide as writeDefault() pads them: 11 for the thread, then 12, 21, 7 and 5. A
// change in one place needs the same change in the other.
constexpr std::string_view kDefaultHeader =
    "Timestamp                       Thread     Type        Activity             PID    TTL  \n";
constexpr std::string_view kCompactHeader = "Timestamp               Ty Process[PID:TID]\n";

std::string_view defaultTypeColumn(const EntryView& e)
{
    switch (e.eventType) {
    case EventType::Log:
        return messageTypeName(e.messageType);
    case EventType::ActivityCreate:
        return "Activity";
    case EventType::ActivityTransition:
        return "Transition";
    case EventType::UserAction:
        return "UserAction";
    case EventType::Signpost:
        return "Signpost";
    case EventType::State:
        return "State";
    case EventType::Loss:
        return "Loss";
    case EventType::Trace:
        return "Trace";
    case EventType::Timesync:
        return "Timesync";
    }
    // Reached only by a value outside the named event types.
    return "Default";
}

std::string_view compactTypeColumn(const EntryView& e)
{
    switch (e.eventType) {
    case EventType::Log:
        return messageTypeCompactCode(e.messageType);
    case EventType::ActivityCreate:
        return "A";
    case EventType::Signpost:
        return "S";
    default:
        // Every other kind, from transitions to time syncs, shares this code.
        return "Df";
    }
}

} // namespace

namespace {

// Where the first byte that a JSON string cannot hold as it is (a control character, '"',
// '\\', '/', or any byte of a multi-byte sequence) lies in the eight bytes of `word`, or 8.
// Bytes are tested together: a flag can be wrong only above a true one, so the lowest holds.
int firstSpecialByte(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    // Sets the high bit of a byte that is zero. XOR with a repeated character makes its matches
    // zero, so the same test finds quotes, backslashes and slashes.
    const auto zeroAt = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    // Subtracting 0x20 from each byte borrows into the high bit where the byte is smaller, which
    // marks control characters; `~word` keeps bytes from 0x80 up out of that test, and the last
    // term adds them.
    const std::uint64_t flags = ((word - kOnes * 0x20) & ~word & kHigh) | zeroAt(word ^ (kOnes * '"'))
                                | zeroAt(word ^ (kOnes * '\\')) | zeroAt(word ^ (kOnes * '/'))
                                | (word & kHigh);
    if (flags == 0)
        return 8;
    // On a little-endian machine the first byte in memory is the lowest of the word, so the lowest
    // flag is the first hit: a flag at bit 23 gives 23 / 8 = 2.
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(flags) / 8;
    else
        return std::countl_zero(flags) / 8;
}

// Appends `text` as a JSON string to `out` (anything with append(string_view) and append(char)).
template<typename Out>
void escapeJsonString(Out& out, std::string_view text)
{
    out.append('"');
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Start of the text not yet written. Bytes that need no change only move `i`, and the stretch
    // from `run` to `i` goes out in one append when an escape interrupts it.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < n) {
        // Most text needs no escaping: pass over it eight bytes at a time.
        while (i + 8 <= n) {
            // memcpy reads the word at any alignment. The loop condition keeps it inside the text,
            // and the last one to seven bytes are tested singly below.
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            const int at = firstSpecialByte(word);
            i += static_cast<std::size_t>(at);
            if (at < 8)
                break;
        }
        if (i >= n)
            break;
        const unsigned char c = s[i];
        if (c < 0x80 && kEscape[c] == 0) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A valid sequence is stepped over whole and stays in the pending stretch.
            const std::size_t len = validUtf8Length(s + i, n - i);
            if (len > 0) {
                i += len;
                continue;
            }
        }
        out.append(text.substr(run, i - run));
        // An invalid byte is replaced alone and the scan goes on at the next one, so two stray
        // bytes become two U+FFFD.
        if (c >= 0x80) {
            out.append("\xEF\xBF\xBD");
        } else if (kEscape[c] == 1) {
            const char escaped[2] = {'\\', shortEscape(c)};
            out.append(std::string_view(escaped, 2));
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(std::string_view(escaped, 6));
        }
        ++i;
        run = i;
    }
    out.append(text.substr(run));
    out.append('"');
}

// A std::string as escapeJsonString's output.
struct StringOut {
    std::string& text;
    void append(std::string_view part) { text.append(part); }
    void append(char c) { text.push_back(c); }
};

} // namespace

std::string_view EscapedValues::escaped(std::string_view text)
{
    // A few words of the text pick the slot (the same value is copied to new places as it
    // is handed between threads, so its address says nothing); the comparison makes a
    // clash cost only a miss.
    const std::size_t n = text.size();
    // The length goes into the key first. From eight bytes up, just three words are mixed in, at
    // the start, middle and end: offsets 0, 6 and 12 for 20 bytes. At exactly eight bytes all
    // three are the same word. Shorter texts are hashed byte by byte.
    std::uint64_t key = n * 0x9E3779B97F4A7C15ull;
    if (n >= 8) {
        for (const std::size_t at : {std::size_t{0}, n / 2 - 4, n - 8}) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            key = (key ^ word) * 0xFF51AFD7ED558CCDull;
        }
    } else {
        for (const char c : text)
            key = (key ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    }
    // The slots are made at first use, so a printer that escapes nothing through this cache does
    // not pay for them.
    if (slots_.empty())
        slots_.resize(kSlots);
    Slot& slot = slots_[(key ^ (key >> 29)) % kSlots];
    // `filled` tells an unused slot from one that holds an empty text. On a miss the old value is
    // overwritten.
    if (!slot.filled || slot.text != text) {
        slot.text.assign(text);
        slot.escaped.clear();
        StringOut out{slot.escaped};
        escapeJsonString(out, text);
        slot.filled = true;
    }
    // The view points into the slot and holds only until another text lands there, so it must be
    // copied out before the next call.
    return slot.escaped;
}

std::string_view EscapedValues::escaped(std::uint64_t table, std::uint32_t id, std::string_view text)
{
    // Here the table and id stand for the text, which is not compared: the same pair must mean the
    // same text for as long as this cache lives, or an old value is returned.
    const std::uint64_t key = (table * 0x9E3779B97F4A7C15ull) ^ (id * 0xFF51AFD7ED558CCDull);
    if (keyed_.empty())
        keyed_.resize(kKeyedSlots);
    KeyedSlot& slot = keyed_[(key ^ (key >> 31)) % kKeyedSlots];
    if (slot.table != table || slot.id != id) {
        slot.escaped.clear();
        StringOut out{slot.escaped};
        escapeJsonString(out, text);
        slot.table = table;
        slot.id = id;
    }
    return slot.escaped;
}

void EntryPrinter::appendSigned(std::int64_t value)
{
    // Twenty characters hold the longest value, -9223372036854775808.
    char* out = sink_->reserve(20);
    const auto result = std::to_chars(out, out + 20, value);
    sink_->commit(static_cast<std::size_t>(result.ptr - out));
}

void EntryPrinter::appendPadded(std::string_view text, std::size_t width)
{
    // A text longer than `width` is not cut; it pushes the later columns right, and no space
    // follows it.
    sink_->append(text);
    for (std::size_t i = text.size(); i < width; ++i)
        sink_->append(' ');
}

void EntryPrinter::begin()
{
    switch (style_) {
    case Style::Json:
        sink_->append('[');
        break;
    case Style::Default:
        sink_->append(kDefaultHeader);
        break;
    case Style::Compact:
        sink_->append(kCompactHeader);
        break;
    case Style::Ndjson:
        break;
    }
}

void EntryPrinter::write(const EntryView& e, const TextIds* ids)
{
    switch (style_) {
    case Style::Json:
        // The comma goes before each entry but the first, since the printer cannot know which one
        // is the last. `written_` must therefore be raised after the entry is out.
        if (written_ > 0)
            sink_->append(',');
        writeJson(e, ids);
        break;
    case Style::Ndjson:
        writeJson(e, ids);
        sink_->append('\n');
        break;
    case Style::Default:
        writeDefault(e);
        break;
    case Style::Compact:
        writeCompact(e);
        break;
    }
    ++written_;
    if (style_ == Style::Default)
        summary_.count(e);
}

void EntryPrinter::end()
{
    switch (style_) {
    case Style::Json:
        // With no entries the closing bracket directly follows the opening one, giving "[]".
        sink_->append(written_ > 0 ? "\n]\n" : "]\n");
        break;
    case Style::Default: {
        std::string text = "--------------------------------------------------------------------------------"
                           "------------------------------------\n";
        text += "Log - Default: " + std::to_string(summary_.defaults) + ", Info: "
                + std::to_string(summary_.infos) + ", Debug: " + std::to_string(summary_.debugs) + ", Error: "
                + std::to_string(summary_.errors) + ", Fault: " + std::to_string(summary_.faults) + "\n";
        text += "Activity - Create: " + std::to_string(summary_.activityCreates)
                + ", Transition: " + std::to_string(summary_.activityTransitions)
                + ", Actions: " + std::to_string(summary_.userActions) + "\n";
        sink_->append(text);
        break;
    }
    case Style::Ndjson:
    case Style::Compact:
        break;
    }
}

namespace {

// The key texts of both JSON layouts: pretty (as the real command prints) and one-line.
struct JsonKeys {
    // The initializers below fill these by position, so the order must match LUMORA_JSON_KEYS
    // exactly; a swap would still compile and print values under the wrong keys.
    std::string_view open, machTimestamp, messageType, category, subsystem, processUniqueID, threadID,
        traceID, senderProgramCounter, processID, eventMessage, processImagePath, processImageUUID,
        senderImagePath, senderImageUUID, timezoneName, eventType, activityIdentifier,
        parentActivityIdentifier, creatorActivityID, signpostID, signpostName, signpostType, signpostScope,
        formatString, close;
};

// The key text carries the comma, the line break and the separator, so the emitter only has to
// append the key and then its value. The timestamp comes first in `open` and needs no comma.
#define LUMORA_PRETTY_KEY(name) ",\n  \"" #name "\" : "
#define LUMORA_LINE_KEY(name) ",\"" #name "\":"
#define LUMORA_JSON_KEYS(KEY)                                                                                \
    KEY(machTimestamp), KEY(messageType), KEY(category), KEY(subsystem), KEY(processUniqueID),               \
        KEY(threadID), KEY(traceID), KEY(senderProgramCounter), KEY(processID), KEY(eventMessage),           \
        KEY(processImagePath), KEY(processImageUUID), KEY(senderImagePath), KEY(senderImageUUID),            \
        KEY(timezoneName), KEY(eventType), KEY(activityIdentifier), KEY(parentActivityIdentifier),           \
        KEY(creatorActivityID), KEY(signpostID), KEY(signpostName), KEY(signpostType), KEY(signpostScope),   \
        KEY(formatString)

constexpr JsonKeys kPrettyKeys{"{\n  \"timestamp\" : \"", LUMORA_JSON_KEYS(LUMORA_PRETTY_KEY),
                               ",\n  \"source\" : null\n}"};
constexpr JsonKeys kLineKeys{"{\"timestamp\":\"", LUMORA_JSON_KEYS(LUMORA_LINE_KEY), ",\"source\":null}"};

#undef LUMORA_JSON_KEYS
#undef LUMORA_LINE_KEY
#undef LUMORA_PRETTY_KEY

} // namespace

namespace {

// Output into memory known to have room for everything written.
struct RawOut {
    // No bounds are checked here: the caller must have reserved enough for the whole entry, which
    // writeJsonWith() works out beforehand.
    char* at;
    void append(std::string_view part)
    {
        copyShortText(at, part.data(), part.size());
        at += part.size();
    }
    void append(char c) { *at++ = c; }
    char* room(std::size_t) { return at; }
    void advance(std::size_t n) { at += n; }
};

// Output through a sink, which makes room as it goes.
struct SinkOut {
    // Has the same members as RawOut, so emitJson() can be built for either; here room() reserves
    // space and advance() commits what was used.
    OutputSink& sink;
    void append(std::string_view part) { sink.append(part); }
    void append(char c) { sink.append(c); }
    char* room(std::size_t n) { return sink.reserve(n); }
    void advance(std::size_t n) { sink.commit(n); }
};

template<typename Out, typename Number>
void appendDecimal(Out& out, Number value)
{
    // Twenty characters fit both the largest unsigned 64-bit number, 18446744073709551615, and the
    // smallest signed one with its sign.
    char* at = out.room(20);
    out.advance(static_cast<std::size_t>(std::to_chars(at, at + 20, value).ptr - at));
}

// The positions of the table texts in TextIds.
enum TableText {
    // These index TextIds::of, so their order has to agree with the order in which that array is
    // filled.
    kSubsystem,
    kCategory,
    kProcessPath,
    kProcessUUID,
    kSenderPath,
    kSenderUUID,
    kSignpostName,
    kFormatString,
    kTimezoneName
};

// One body writes both layouts and both kinds of output, so the fields and their order cannot
// drift apart. The order of the calls below is the order of the keys in the output.
template<const JsonKeys& k, typename Out>
void emitJson(Out& out, const EntryView& e, const TextIds* ids, EscapedValues& escaped,
              LocalTimeFormatter& clock)
{
    const auto text = [&](std::string_view key, std::string_view value) {
        out.append(key);
        escapeJsonString(out, value);
    };
    // The names of kinds are fixed words that need no escaping.
    const auto name = [&](std::string_view key, std::string_view value) {
        out.append(key);
        out.append('"');
        out.append(value);
        out.append('"');
    };
    // Values that repeat from entry to entry (names, paths, UUIDs) are escaped once.
    const auto repeated = [&](std::string_view key, std::string_view value, TableText which) {
        // Long values bypass the caches and empty ones need none. For the rest, `ids` allows a
        // lookup by number; without it the text itself has to be hashed and compared.
        out.append(key);
        if (value.size() > EscapedValues::kLongest)
            escapeJsonString(out, value);
        else if (value.empty())
            out.append("\"\"");
        else if (ids)
            out.append(escaped.escaped(ids->table, ids->of[which], value));
        else
            out.append(escaped.escaped(value));
    };
    const auto number = [&](std::string_view key, std::uint64_t value) {
        out.append(key);
        appendDecimal(out, value);
    };
    out.append(k.open);
    // The timestamp is written in place. `open` ends with its opening quote, and the closing one
    // follows after the advance.
    clock.writeFull(e.timeMicros, out.room(LocalTimeFormatter::kFullLength));
    out.advance(LocalTimeFormatter::kFullLength);
    out.append('"');
    number(k.machTimestamp, e.machTimestamp);
    name(k.messageType, messageTypeName(e.messageType));
    repeated(k.category, e.category, kCategory);
    repeated(k.subsystem, e.subsystem, kSubsystem);
    number(k.processUniqueID, e.processUniqueID);
    number(k.threadID, e.threadID);
    number(k.traceID, e.traceID);
    number(k.senderProgramCounter, e.senderProgramCounter);
    out.append(k.processID);
    // Kept signed instead of going through `number`, where -1 would come out as
    // 18446744073709551615.
    appendDecimal(out, std::int64_t{e.processID});
    // The message is escaped afresh for each entry and not cached.
    text(k.eventMessage, e.eventMessage);
    repeated(k.processImagePath, e.processImagePath, kProcessPath);
    repeated(k.processImageUUID, e.processImageUUID, kProcessUUID);
    repeated(k.senderImagePath, e.senderImagePath, kSenderPath);
    repeated(k.senderImageUUID, e.senderImageUUID, kSenderUUID);
    repeated(k.timezoneName, e.timezoneName, kTimezoneName);
    name(k.eventType, eventTypeName(e.eventType));
    number(k.activityIdentifier, e.activityIdentifier);
    number(k.parentActivityIdentifier, e.parentActivityIdentifier);
    number(k.creatorActivityID, e.creatorActivityID);
    number(k.signpostID, e.signpostID);
    repeated(k.signpostName, e.signpostName, kSignpostName);
    name(k.signpostType, signpostTypeName(e.signpostType));
    name(k.signpostScope, signpostScopeName(e.signpostScope));
    repeated(k.formatString, e.formatString, kFormatString);
    out.append(k.close);
}

// The longest text a JSON string of `n` bytes can become: \u00XX for each byte, and quotes.
constexpr std::size_t escapedBound(std::size_t n)
{
    // Six bytes is the worst case for a byte; an invalid one grows only to the three of U+FFFD.
    // Ten bytes can thus take 62 with the quotes.
    return 6 * n + 2;
}

constexpr std::size_t keysLength(const JsonKeys& k)
{
    // Every key emitJson() writes has to be in this list: a missing one makes the reservation too
    // small for the unchecked output.
    std::size_t n = 0;
    for (const std::string_view key : {k.open,
                                       k.machTimestamp,
                                       k.messageType,
                                       k.category,
                                       k.subsystem,
                                       k.processUniqueID,
                                       k.threadID,
                                       k.traceID,
                                       k.senderProgramCounter,
                                       k.processID,
                                       k.eventMessage,
                                       k.processImagePath,
                                       k.processImageUUID,
                                       k.senderImagePath,
                                       k.senderImageUUID,
                                       k.timezoneName,
                                       k.eventType,
                                       k.activityIdentifier,
                                       k.parentActivityIdentifier,
                                       k.creatorActivityID,
                                       k.signpostID,
                                       k.signpostName,
                                       k.signpostType,
                                       k.signpostScope,
                                       k.formatString,
                                       k.close})
        n += key.size();
    return n;
}

// Entries whose bound is larger go through the sink's checks rather than one reservation.
constexpr std::size_t kDirectEntryLimit = 256u << 10;

} // namespace

template<const auto& keys>
void EntryPrinter::writeJsonWith(const EntryView& e, const TextIds* ids)
{
    // The names of kinds are short; ten numbers and a timestamp.
    constexpr std::size_t kFixed =
        keysLength(keys) + LocalTimeFormatter::kFullLength + 1 + 11 * 20 + 4 * escapedBound(32);
    // Adds the worst case of each text field to the fixed part. A field added to emitJson() must
    // be counted here or in `kFixed`, because RawOut relies on this bound.
    std::size_t bound = kFixed;
    for (const std::string_view value :
         {e.category, e.subsystem, e.eventMessage, e.processImagePath, e.processImageUUID, e.senderImagePath,
          e.senderImageUUID, e.timezoneName, e.signpostName, e.formatString})
        bound += escapedBound(value.size());
    if (bound <= kDirectEntryLimit) {
        // One reservation covers the entry, and only the bytes really written are committed, so
        // the generous bound leaves no gap in the output.
        RawOut out{sink_->reserve(bound)};
        const char* start = out.at;
        emitJson<keys>(out, e, ids, escaped_, clock_);
        sink_->commit(static_cast<std::size_t>(out.at - start));
    } else {
        // A message of 50,000 bytes alone has a bound of 300,002, over the limit of 262,144;
        // reserving that much could grow the buffer for text that is mostly far shorter.
        SinkOut out{*sink_};
        emitJson<keys>(out, e, ids, escaped_, clock_);
    }
}

void EntryPrinter::writeJson(const EntryView& e, const TextIds* ids)
{
    if (style_ == Style::Ndjson)
        writeJsonWith<kLineKeys>(e, ids);
    else
        writeJsonWith<kPrettyKeys>(e, ids);
}

void EntryPrinter::appendProcessDetail(const EntryView& e)
{
    const std::string_view process = lastPathComponent(e.processImagePath);
    const std::string_view sender = lastPathComponent(e.senderImagePath);
    // The sender is shown only when its file name differs from the process's, so a program logging
    // from its own image is not named twice.
    if (!sender.empty() && sender != process) {
        sink_->append('(');
        sink_->append(sender);
        sink_->append(") ");
    }
    // The category appears only together with a subsystem.
    if (!e.subsystem.empty()) {
        sink_->append('[');
        sink_->append(e.subsystem);
        sink_->append(':');
        sink_->append(e.category);
        sink_->append("] ");
    }
    // The message goes out unescaped in these styles, so one with line breaks spans several lines.
    sink_->append(e.eventMessage);
    sink_->append('\n');
}

void EntryPrinter::writeDefault(const EntryView& e)
{
    // The extra byte is for the space after the timestamp, so both are committed together.
    char* stamp = sink_->reserve(LocalTimeFormatter::kFullLength + 1);
    clock_.writeFull(e.timeMicros, stamp);
    stamp[LocalTimeFormatter::kFullLength] = ' ';
    sink_->commit(LocalTimeFormatter::kFullLength + 1);
    // Large enough for "0x" and the 16 hex digits of a 64-bit number. The prefix is written once
    // and serves both the thread and the activity.
    char number[24];
    number[0] = '0';
    number[1] = 'x';
    auto end = std::to_chars(number + 2, number + sizeof number, e.threadID, 16).ptr;
    appendPadded(std::string_view(number, static_cast<std::size_t>(end - number)), 11);
    appendPadded(defaultTypeColumn(e), 12);
    end = std::to_chars(number + 2, number + sizeof number, e.activityIdentifier, 16).ptr;
    appendPadded(std::string_view(number, static_cast<std::size_t>(end - number)), 21);
    // The decimal numbers start at the front of the buffer and overwrite the "0x", so they have to
    // come after both hexadecimal columns.
    end = std::to_chars(number, number + sizeof number, e.processID).ptr;
    appendPadded(std::string_view(number, static_cast<std::size_t>(end - number)), 7);
    end = std::to_chars(number, number + sizeof number, e.ttlDays).ptr;
    appendPadded(std::string_view(number, static_cast<std::size_t>(end - number)), 5);
    sink_->append(lastPathComponent(e.processImagePath));
    sink_->append(": ");
    appendProcessDetail(e);
}

void EntryPrinter::writeCompact(const EntryView& e)
{
    char* stamp = sink_->reserve(LocalTimeFormatter::kCompactLength + 1);
    clock_.writeCompact(e.timeMicros, stamp);
    stamp[LocalTimeFormatter::kCompactLength] = ' ';
    sink_->commit(LocalTimeFormatter::kCompactLength + 1);
    appendPadded(compactTypeColumn(e), 3);
    sink_->append(lastPathComponent(e.processImagePath));
    sink_->append('[');
    appendSigned(e.processID);
    sink_->append(':');
    // Sixteen hex digits at most, without the "0x" of the default style: process 12 and thread 31
    // print as "[12:1f] " after the process name.
    char number[20];
    const auto end = std::to_chars(number, number + sizeof number, e.threadID, 16).ptr;
    sink_->append(std::string_view(number, static_cast<std::size_t>(end - number)));
    sink_->append("] ");
    appendProcessDetail(e);
}

} // namespace lumora::logstore
