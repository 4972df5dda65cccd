#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string_view>

namespace lumora {

// An entry number in a ParsedLog.
struct EntryIndex {
    qsizetype value = 0;
    friend auto operator<=>(EntryIndex, EntryIndex) = default;
};

// One JSON value of an entry as the renderer needs it.
struct FieldValue {
    enum class Type : std::uint8_t { Absent, Null, Text, Integer, Unsigned, Real, Boolean, Other };
    Type type = Type::Absent;
    std::string_view text;          // UTF-8, valid while the ParsedLog lives
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0.0;
    bool boolean = false;
};

class ParsedLog;

// A read-only view of one element of a ParsedLog; valid while the log lives.
class LogEntry {
public:
    FieldValue value(std::string_view key) const;
    bool has(std::string_view key) const { return value(key).type != FieldValue::Type::Absent; }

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
    // Parses the `log` command's output. Returns null when it is no JSON array
    // (empty output, invalid JSON, a fragment, an object at the top level).
    static std::shared_ptr<const ParsedLog> parse(QByteArray output);
    static std::shared_ptr<const ParsedLog> empty();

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
    ParsedLog();
    std::unique_ptr<Impl> impl_;
};

} // namespace lumora
