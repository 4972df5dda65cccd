#pragma once

#include "logstore/log_entry.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumora::logstore {

// "LMRTRACE": the first eight bytes of a trace file of ours.
inline constexpr std::string_view kTraceMagic = "LMRTRACE";
inline constexpr std::uint32_t kTraceVersion = 1;
inline constexpr std::size_t kTraceHeaderSize = 32;
// Larger records are taken as damage, never allocated.
inline constexpr std::uint32_t kMaxRecordPayload = 16u << 20;

enum class TraceFileKind { Ours, Apple, Unknown, Missing, Unreadable, NotAFile };
TraceFileKind identifyTraceFile(const std::string& path);

// An open file descriptor that closes itself.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Writes all of `data` to `fd`, retrying short writes; false on an error.
bool writeAll(int fd, const char* data, std::size_t size);

// Appends entries to a trace file of ours, in whole records.
class TraceWriter {
public:
    // A new file (refuses to replace an existing one).
    static std::unique_ptr<TraceWriter> create(const std::string& path, std::string& error);
    // An existing file: its strings are loaded and a torn tail is cut off first.
    static std::unique_ptr<TraceWriter> openForAppend(const std::string& path, std::string& error);
    ~TraceWriter();

    // Buffered; whole records reach the file on flush() or when the buffer is full.
    bool append(const EntryView& entry);
    bool flush();

    std::uint64_t fileSize() const { return written_ + buffer_.size(); }
    std::int64_t newestTimeMicros() const { return newest_; }
    std::uint64_t entryCount() const { return entries_; }
    const std::string& path() const { return path_; }
    const std::string& lastError() const { return error_; }

private:
    TraceWriter() = default;
    std::uint32_t stringId(std::string_view text);
    void beginRecord(std::uint8_t kind);
    void endRecord(std::size_t start);

    std::string path_;
    FileDescriptor fd_;
    std::string buffer_;
    std::unordered_map<std::string, std::uint32_t> strings_;
    std::uint64_t written_ = 0;
    std::uint64_t entries_ = 0;
    std::int64_t newest_ = INT64_MIN;
    std::string error_;
};

// Streams the entries of one trace file of ours. A record cut short at the end (a
// writer busy at the same moment) ends the stream silently; damage ends it and is told.
class TraceReader {
public:
    static std::unique_ptr<TraceReader> open(const std::string& path, std::string& error);

    // The next entry, or null at the end. Its texts stay valid until the next call.
    const EntryView* next();
    // Entries before this moment are passed over without being decoded.
    void skipBefore(std::int64_t micros) { skipBefore_ = micros; }

    bool damaged() const { return damaged_; }
    const std::string& damage() const { return damage_; }
    const std::string& path() const { return path_; }
    // Offset just after the last whole record read so far.
    std::uint64_t goodOffset() const { return goodOffset_; }
    std::int64_t newestTimeMicros() const { return newest_; }
    const std::vector<std::string_view>& strings() const { return table_; }

private:
    TraceReader() = default;
    bool fill(std::size_t wanted);
    // Consumes the rest of the file; true when it holds only zero bytes.
    bool restIsZero();
    bool decodeString(const char* payload, std::uint32_t size);
    bool decodeEntry(const char* payload, std::uint32_t size);
    void markDamaged(std::string what);

    std::string path_;
    FileDescriptor fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool damaged_ = false;
    std::string damage_;
    std::uint64_t consumed_ = 0; // file offset of buffer_[0]
    std::uint64_t goodOffset_ = kTraceHeaderSize;
    std::int64_t skipBefore_ = INT64_MIN;
    std::int64_t newest_ = INT64_MIN;
    std::deque<std::string> storage_;
    std::vector<std::string_view> table_;
    EntryView current_;
};

} // namespace lumora::logstore
