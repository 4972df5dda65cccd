#pragma once

#include "logstore/entry_stream.h"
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
// Version 2 added the time to live to entries; version 1 files are still read and continued.
inline constexpr std::uint32_t kTraceVersion = 2;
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

// Sets a file's access and modification times to a moment (microseconds since 1970), as
// a file written at that moment would carry; false on an error. Linux has no call that
// sets a file's birth time: it stays the moment the file was made.
bool setFileTime(const std::string& path, std::int64_t micros);

// Writes all of `data` to `fd`, retrying short writes; false on an error.
bool writeAll(int fd, const char* data, std::size_t size);

// Appends entries to a trace file of ours, in whole records. The file is opened for
// appending only: bytes already in it are never rewritten or cut off.
class TraceWriter {
public:
    // A new file (refuses to replace an existing one).
    static std::unique_ptr<TraceWriter> create(const std::string& path, std::string& error);
    // An existing file. When it ends cleanly its string table is continued; after a torn
    // or damaged tail a new string table is begun behind it, so readers skip the bad
    // bytes and read on.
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
    std::uint32_t nextStringId_ = 0;
    std::uint32_t version_ = kTraceVersion;
    std::uint64_t written_ = 0;
    std::uint64_t entries_ = 0;
    std::int64_t newest_ = INT64_MIN;
    std::string error_;
};

// Bytes of a trace file a reader passed over, and why.
struct SkippedBytes {
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    std::string reason;
    bool oneRecord = false; // a whole, well-framed record whose content was unusable
};

// The entry a TraceReader gave, again from its record; on any thread while the owners are held.
void decodeEntryRecord(const EntryRecord& record, EntryView& entry, TextIds& ids);

// Streams the entries of one trace file of ours. Damage is passed over: the reader looks
// for the next whole record behind it and reads on, and every skipped run of bytes is
// told. A record cut short at the very end (a writer busy at the same moment) ends the
// stream and is told as the unfinished tail, which the caller reports or not.
class TraceReader {
public:
    static std::unique_ptr<TraceReader> open(const std::string& path, std::string& error);

    // The next entry, or null at the end. Its texts stay valid until the next call.
    const EntryView* next();
    // Entries outside [from, to] are passed over without being decoded.
    void skipBefore(std::int64_t micros) { skipBefore_ = micros; }
    void skipAfter(std::int64_t micros) { skipAfter_ = micros; }
    // Reads on past where the file ended: records a writer has appended since, and the
    // unfinished one it was writing, once whole. For a reader that follows a live file.
    void resume();
    // From now on entries have only their time and kinds filled in; the rest is in owners().record.
    void decodeOnlyKinds() { onlyKinds_ = true; }
    // Given to every entry (the text must outlive the reader).
    void setBootUUID(std::string_view uuid) { current_.bootUUID = uuid; }

    bool damaged() const { return !skipped_.empty(); }
    // What was skipped, in file order (at most kMaxSkipsKept; the rest only counted).
    const std::vector<SkippedBytes>& skipped() const { return skipped_; }
    std::uint64_t skipCount() const { return skipCount_; }
    std::uint64_t skippedBytes() const { return skippedBytes_; }
    // Bytes of a record left unfinished at the end of the file (0: the file ends cleanly).
    std::uint64_t unfinishedTail() const { return tail_; }
    // One line: the first damage, and how much more there was.
    std::string damageSummary() const;
    const std::string& path() const { return path_; }
    // Offset just after the last whole record read so far.
    std::uint64_t goodOffset() const { return goodOffset_; }
    // Whether the file, read to its end, ends with a whole record of ours.
    bool endsCleanly() const { return tail_ == 0 && !tailSkipped_; }
    std::int64_t newestTimeMicros() const { return newest_; }
    std::uint32_t version() const { return version_; }
    // The string table as it stands (missing strings are empty views flagged in `missing`).
    const std::vector<std::string_view>& strings() const { return table_; }
    bool stringMissing(std::size_t id) const { return id < missing_.size() && missing_[id]; }
    // What keeps the texts of the entry next() gave valid: the buffer it was read into is
    // never written again while someone else holds it, nor is its string table.
    const TextOwners& owners() const { return owners_; }

    static constexpr std::size_t kMaxSkipsKept = 16;

private:
    TraceReader() = default;

public:
    ~TraceReader();
    TraceReader(const TraceReader&) = delete;
    TraceReader& operator=(const TraceReader&) = delete;

private:
    bool fill(std::size_t wanted);
    // Whether a whole, well-framed record of a known kind starts at the read position.
    bool wholeFrameHere();
    // Passes over bad bytes from the current position to the next whole record; false
    // when none follows (the rest of the file is skipped).
    bool resync(std::string reason);
    bool decodeString(const char* payload, std::uint32_t size);
    bool decodeEntry(const char* payload, std::uint32_t size);
    void noteSkip(std::uint64_t offset, std::uint64_t bytes, std::string reason, bool oneRecord);
    std::uint64_t position() const { return consumed_ + begin_; }

    // Bytes read from the file; entries' messages are views into one.
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    struct Strings {
        std::deque<std::string> texts;
    };
    // The table by id, for readers on other threads: ids are only ever added behind the
    // ones they read, and a table that outgrows its array gets a new one.
    struct Views {
        std::shared_ptr<Strings> texts;
        std::unique_ptr<std::string_view[]> at;
        std::size_t capacity = 0;
    };
    std::shared_ptr<Views> newViews(std::size_t capacity);
    static std::shared_ptr<Chunk> freeChunk(std::size_t size);
    static void retire(std::shared_ptr<Chunk> chunk);

    std::string path_;
    FileDescriptor fd_;
    std::shared_ptr<Chunk> chunk_;
    char* buffer_ = nullptr; // chunk_'s bytes
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool readFailed_ = false;
    std::vector<SkippedBytes> skipped_;
    std::uint64_t skipCount_ = 0;
    std::uint64_t skippedBytes_ = 0;
    std::uint64_t tail_ = 0;
    bool tailSkipped_ = false;
    std::string recordProblem_;
    std::uint64_t consumed_ = 0; // file offset of buffer_[0]
    std::uint64_t goodOffset_ = kTraceHeaderSize;
    std::int64_t skipBefore_ = INT64_MIN;
    std::int64_t skipAfter_ = INT64_MAX;
    std::int64_t newest_ = INT64_MIN;
    std::uint32_t version_ = kTraceVersion;
    std::shared_ptr<Strings> strings_ = std::make_shared<Strings>();
    std::shared_ptr<Views> views_;
    std::vector<std::string_view> table_;
    std::vector<bool> missing_;
    EntryView current_;
    TextOwners owners_;
    bool onlyKinds_ = false;
    std::uint64_t tableNumber_ = 0;
};

} // namespace lumora::logstore
