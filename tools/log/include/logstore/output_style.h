#pragma once

#include "logstore/log_entry.h"
#include "logstore/time_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::logstore {

enum class Style { Default, Json, Ndjson, Compact };
std::optional<Style> styleNamed(std::string_view name);

// A buffer in front of a file descriptor; output goes out in large writes. Without a
// file descriptor (kInMemory) the text only grows, to be taken.
class OutputSink {
public:
    static constexpr int kInMemory = -1;
    explicit OutputSink(int fd);
    // An in-memory sink that writes into `buffer` (emptied first, its capacity kept).
    OutputSink(int fd, std::string buffer);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void append(std::string_view text)
    {
        if (buffer_.size() + text.size() > kCapacity && fd_ != kInMemory)
            drain();
        buffer_.append(text);
    }
    void append(char c)
    {
        if (buffer_.size() + 1 > kCapacity && fd_ != kInMemory)
            drain();
        buffer_.push_back(c);
    }
    // Room for `n` bytes written directly; commit() them afterwards.
    char* reserve(std::size_t n);
    void commit(std::size_t n) { buffer_.resize(used_ + n); }
    bool flush();
    bool failed() const { return failed_; }
    // What is buffered goes out, then `block` straight from where it is.
    void writeBlock(std::string_view block);
    // The text of an in-memory sink; it is empty afterwards.
    std::string take();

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

// The JSON text, quotes included, of values that come back entry after entry: the texts
// of a string table, the names of kinds. A fixed number of slots, each overwritten on a miss.
class EscapedValues {
public:
    static constexpr std::size_t kLongest = 1024; // longer values are escaped each time
    std::string_view escaped(std::string_view text);

private:
    static constexpr std::size_t kSlots = 4096;
    struct Slot {
        bool filled = false;
        std::string text;
        std::string escaped;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

// Writes entries in one style: begin(), then write() per entry, then end().
class EntryPrinter {
public:
    EntryPrinter(Style style, OutputSink& sink) : style_(style), sink_(sink) {}
    void begin();
    void write(const EntryView& entry);
    void end();
    // Counts an entry written elsewhere (by another printer) as if it were written here.
    void count(const EntryView& entry)
    {
        ++written_;
        summary_.count(entry);
    }
    // Continues a listing of which `written` entries are already out.
    void startAt(std::uint64_t written) { written_ = written; }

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
    EscapedValues escaped_;
    Summary summary_;
    std::uint64_t written_ = 0;
};

} // namespace lumora::logstore
