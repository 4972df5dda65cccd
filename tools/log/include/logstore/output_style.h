#pragma once

#include "logstore/log_entry.h"
#include "logstore/time_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::logstore {

enum class Style { Default, Json, Ndjson, Compact };
std::optional<Style> styleNamed(std::string_view name);

// A buffer in front of a file descriptor; output goes out in large writes.
class OutputSink {
public:
    explicit OutputSink(int fd);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void append(std::string_view text)
    {
        if (buffer_.size() + text.size() > kCapacity)
            drain();
        buffer_.append(text);
    }
    void append(char c)
    {
        if (buffer_.size() + 1 > kCapacity)
            drain();
        buffer_.push_back(c);
    }
    // Room for `n` bytes written directly; commit() them afterwards.
    char* reserve(std::size_t n);
    void commit(std::size_t n) { buffer_.resize(used_ + n); }
    bool flush();
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t kCapacity = 1u << 20;
    void drain();
    int fd_;
    std::string buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

// Counts by kind for the default style's closing summary.
struct Summary {
    std::uint64_t defaults = 0, infos = 0, debugs = 0, errors = 0, faults = 0;
    std::uint64_t activityCreates = 0, activityTransitions = 0, userActions = 0;
    void count(const EntryView& entry);
};

// Writes entries in one style: begin(), then write() per entry, then end().
class EntryPrinter {
public:
    EntryPrinter(Style style, OutputSink& sink) : style_(style), sink_(sink) {}
    void begin();
    void write(const EntryView& entry);
    void end();

    // JSON text of a string, with "/" written as "\/" as the real command does.
    static void appendJsonString(OutputSink& sink, std::string_view text);

private:
    void writeJson(const EntryView& e);
    void writeDefault(const EntryView& e);
    void writeCompact(const EntryView& e);
    void appendNumber(std::uint64_t value);
    void appendSigned(std::int64_t value);
    void appendPadded(std::string_view text, std::size_t width);
    void appendProcessDetail(const EntryView& e);

    Style style_;
    OutputSink& sink_;
    LocalTimeFormatter clock_;
    Summary summary_;
    std::uint64_t written_ = 0;
};

} // namespace lumora::logstore
