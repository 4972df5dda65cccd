#pragma once

#include "core/catalogue_field.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace lumora {

// An entry number in a ParsedLog.
struct EntryIndex {
    qsizetype value = 0;
    friend auto operator<=>(EntryIndex, EntryIndex) = default;
};

// One JSON value of an entry as the renderer needs it. Integers keep all 64 bits: a
// value above INT64_MAX is Unsigned; only numbers with a fraction or exponent are Real.
// An integer beyond 64 bits or a real beyond a double is kept as its text (Text, as written).
struct FieldValue {
    enum class Type : std::uint8_t { Absent, Null, Text, Integer, Unsigned, Real, Boolean, Other };
    Type type = Type::Absent;
    std::string_view text; // UTF-8, valid while the ParsedLog lives
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0.0;
    bool boolean = false;
};

class ParsedLog;

// A read-only view of one element of a ParsedLog; valid while the log lives.
// An element that is no JSON object is kept as an entry without keys.
class LogEntry {
public:
    FieldValue value(std::string_view key) const;
    // The fast path for the catalogue's keys: no key comparison at all.
    FieldValue value(CatalogueField field) const;
    bool has(std::string_view key) const { return value(key).type != FieldValue::Type::Absent; }
    bool has(CatalogueField field) const { return value(field).type != FieldValue::Type::Absent; }
    bool isObject() const;
    EntryIndex index() const { return index_; }

private:
    friend class ParsedLog;
    LogEntry(const ParsedLog* log, EntryIndex index) : log_(log), index_(index) {}
    const ParsedLog* log_;
    EntryIndex index_;
};

// One fetch's parsed JSON. Immutable and shared between threads by reference count
// (std::shared_ptr<const ParsedLog>), so a background job never outlives its entries.
class ParsedLog {
public:
    // The JSON reader handles no document of 4 GiB or more.
    static constexpr std::size_t maxParseBytes = 0xFFFFFFFFu;

    enum class ParseError : std::uint8_t {
        None,
        NotJson,     // empty output, invalid JSON, invalid UTF-8
        NotArray,    // valid JSON whose top level is no array (an object, a fragment "3")
        TooLarge,    // at or above the size limit: never parsed, never silently dropped
        OutOfMemory, // the entries could not be held; nothing of them is kept
    };
    struct ParseOutcome {
        std::shared_ptr<const ParsedLog> log; // null unless error is None
        ParseError error = ParseError::None;
    };

    // Parses the `log` command's output. Returns null when it is no JSON array
    // (empty output, invalid JSON, a fragment, an object at the top level) or too large.
    // The parse reads the bytes in place when they have the reader's padding spare
    // (runProcess output has); the entries copy what they need, so `output` is dropped.
    static std::shared_ptr<const ParsedLog> parse(QByteArray output);
    // As parse(), saying why there is no log. `limitBytes` above maxParseBytes is lowered to it.
    // Memory running out is an outcome too (OutOfMemory), never an exception.
    static ParseOutcome parseChecked(QByteArray output, std::size_t limitBytes = maxParseBytes);
    static std::shared_ptr<const ParsedLog> empty();

    // A new snapshot: `older`'s entries followed by `newer`'s, as one parse of both
    // arrays' elements in turn would give them. Both logs stay valid and unchanged (their
    // readers on other threads see no difference); the snapshot shares their parsed runs,
    // so nothing is parsed or copied again but the index of the newer entries (12 bytes
    // each, plus at most 4,096 of the older ones) and a pointer per run of about a
    // mebibyte. The cost follows `newer`'s size, not the older log's, so a log that grows
    // by arrivals stays cheap at any length. Null counts as empty.
    static std::shared_ptr<const ParsedLog> joined(const std::shared_ptr<const ParsedLog>& older,
                                                   const std::shared_ptr<const ParsedLog>& newer);

    qsizetype size() const;
    LogEntry at(EntryIndex index) const { return LogEntry(this, index); }
    // Bytes held, for the memory benchmark.
    std::size_t memoryBytes() const;

    ~ParsedLog();
    ParsedLog(const ParsedLog&) = delete;
    ParsedLog& operator=(const ParsedLog&) = delete;

    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    friend class ParsedLogStream;
    ParsedLog();
    static ParseOutcome parseOrThrow(QByteArray output, std::size_t limitBytes);
    std::unique_ptr<Impl> impl_;
};

} // namespace lumora
