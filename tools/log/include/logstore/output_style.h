#pragma once

#include "logstore/entry_stream.h"
#include "logstore/log_entry.h"
#include "logstore/time_text.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::logstore {

enum class Style { Default, Json, Ndjson, Compact };

// memcpy of a short text, without a call into the library: most texts of an entry are a
// few dozen bytes, and a call each costs more than the copying.
inline void copyShortText(char* to, const char* from, std::size_t n)
{
    const auto pair = [&]<std::size_t width>() {
        std::memcpy(to, from, width);
        std::memcpy(to + n - width, from + n - width, width);
    };
    if (n >= 64)
        std::memcpy(to, from, n);
    else if (n >= 32)
        pair.template operator()<32>();
    else if (n >= 16)
        pair.template operator()<16>();
    else if (n >= 8)
        pair.template operator()<8>();
    else if (n >= 4)
        pair.template operator()<4>();
    else
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
}
std::optional<Style> styleNamed(std::string_view name);

// A buffer in front of a file descriptor; output goes out in large writes. Without a
// file descriptor (kInMemory) the text only grows, to be read and cleared.
class OutputSink {
public:
    static constexpr int kInMemory = -1;
    explicit OutputSink(int fd);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void append(std::string_view text)
    {
        if (text.empty()) // an empty view may hold no pointer, which memcpy may not be given
            return;
        std::memcpy(reserve(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void append(char c)
    {
        *reserve(1) = c;
        ++size_;
    }
    // Room for `n` bytes written directly; commit() as many as were written afterwards.
    char* reserve(std::size_t n)
    {
        if (capacity_ - size_ < n)
            makeRoom(n);
        return data_.get() + size_;
    }
    void commit(std::size_t n) { size_ += n; }
    bool flush();
    bool failed() const { return failed_; }
    // What is buffered goes out, then `block` straight from where it is.
    void writeBlock(std::string_view block);
    // The text of an in-memory sink, and emptying it (its memory is kept).
    std::string_view text() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }

private:
    static constexpr std::size_t kCapacity = 1u << 20;
    void makeRoom(std::size_t n);
    void drain();
    int fd_;
    std::unique_ptr<char[]> data_; // not zeroed: only what was written is read
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool failed_ = false;
};

// Counts by kind for the default style's closing summary.
struct Summary {
    std::uint64_t defaults = 0, infos = 0, debugs = 0, errors = 0, faults = 0;
    std::uint64_t activityCreates = 0, activityTransitions = 0, userActions = 0;
    void count(const EntryView& entry);
    void add(const Summary& other);
};

// The JSON text, quotes included, of values that come back entry after entry: the texts
// of a string table, the names of kinds. A fixed number of slots, each overwritten on a miss.
class EscapedValues {
public:
    static constexpr std::size_t kLongest = 1024; // longer values are escaped each time
    std::string_view escaped(std::string_view text);
    // The same for the text that is entry `id` of string table `table` (TextIds): known by
    // its key, without reading it again.
    std::string_view escaped(std::uint64_t table, std::uint32_t id, std::string_view text);

private:
    static constexpr std::size_t kSlots = 4096;
    struct Slot {
        bool filled = false;
        std::string text;
        std::string escaped;
    };
    struct KeyedSlot {
        std::uint64_t table = 0; // 0: empty
        std::uint32_t id = 0;
        std::string escaped;
    };
    // Both made on first use: most printers (the default and compact styles, a stream's,
    // one that only writes a listing's ends) never escape a value.
    std::vector<Slot> slots_;
    // Each file has a table of its own: the same texts come under several keys.
    static constexpr std::size_t kKeyedSlots = 16384;
    std::vector<KeyedSlot> keyed_;
};

// Writes entries in one style: begin(), then write() per entry, then end().
class EntryPrinter {
public:
    EntryPrinter(Style style, OutputSink& sink) : style_(style), sink_(&sink) {}
    // Writes on into another sink, keeping what it learnt (escaped values, the time zone).
    void setSink(OutputSink& sink) { sink_ = &sink; }
    void begin();
    // With `ids`, the table texts' escaped forms are found by their keys.
    void write(const EntryView& entry, const TextIds* ids = nullptr);
    void end();
    // Counts an entry written elsewhere (by another printer) as if it were written here.
    void count(const EntryView& entry)
    {
        ++written_;
        if (style_ == Style::Default)
            summary_.count(entry);
    }
    // Counts entries written elsewhere by their number and kinds.
    void count(std::uint64_t entries, const Summary& summary)
    {
        written_ += entries;
        summary_.add(summary);
    }
    // Continues a listing of which `written` entries are already out.
    void startAt(std::uint64_t written) { written_ = written; }

private:
    void writeJson(const EntryView& e, const TextIds* ids);
    void writeDefault(const EntryView& e);
    void writeCompact(const EntryView& e);
    void appendSigned(std::int64_t value);
    void appendPadded(std::string_view text, std::size_t width);
    void appendProcessDetail(const EntryView& e);

    Style style_;
    template<const auto& keys>
    void writeJsonWith(const EntryView& e, const TextIds* ids);

    OutputSink* sink_;
    LocalTimeFormatter clock_;
    EscapedValues escaped_;
    Summary summary_;
    std::uint64_t written_ = 0;
};

} // namespace lumora::logstore
