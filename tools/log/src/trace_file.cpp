/*
 * Writes and reads a log store: a fixed header, then framed records, each holding a numbered
 * string or an entry that names its strings by number. The writer gathers frames in a buffer, puts
 * a string's record ahead of the first entry that uses it, and flushes in large writes. The reader
 * pulls the file through a chunk, checks the frames, rebuilds the string table in file order and
 * hands out entries as views, with shared owners that keep chunk and strings alive after it moves
 * on. Damaged stretches are stepped over and counted instead of ending the read.
 */
#include "logstore/trace_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::logstore {

namespace {

// A frame ends with its payload size XORed with this key, so the trailer can be checked against
// the length at the front. A payload of 8 bytes ends in 8 ^ 0x4C4D5241 = 0x4C4D5249.
constexpr std::uint32_t kTrailerKey = 0x4C4D5241;
constexpr std::uint8_t kStringRecord = 1;
constexpr std::uint8_t kEntryRecord = 2;
// Stands for an empty string in an entry's id fields, so empty text takes no string record and no
// table slot.
constexpr std::uint32_t kNoString = 0xFFFFFFFFu;
// Kind 1 + time 8 + nine numbers 72 + process id 4 + four type codes 4 + nine string ids 36 = 125.
// Decoding relies on these offsets, so a new field has to go behind them and needs a new version.
constexpr std::size_t kEntryFixedSizeV1 = 125;
constexpr std::size_t kEntryFixedSize = 126; // and the time to live

std::size_t entryFixedSize(std::uint32_t version)
{
    return version >= 2 ? kEntryFixedSize : kEntryFixedSizeV1;
}
constexpr std::size_t kStringFieldCount = 9;
constexpr std::size_t kFlushThreshold = 1u << 20;
constexpr std::size_t kReadChunk = 256u << 10;
constexpr std::size_t kMaxRetiredChunks = 32;

// Copies the value's bytes as they lie in memory, which matches the file format because the
// assertion admits little-endian hosts alone.
template<typename T>
void put(std::string& out, T value)
{
    static_assert(std::endian::native == std::endian::little, "the trace encoding is little-endian");
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Goes through memcpy because fields follow one another without padding, so a value may start at
// an address not aligned for its type.
template<typename T>
T get(const char* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Tables are numbered across every reader, so that a cache keyed by number never mistakes
// a table that replaced another at the same address for it.
std::uint64_t newTableNumber()
{
    // Relaxed order is enough: the numbers have to be distinct, but they publish no other data.
    // The first table gets 1, so 0 is not handed out at the start.
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Reads errno, so it has to run before another call can overwrite the failure being reported.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this test, assigning a descriptor to itself would close it and then keep the closed
    // number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

// A single write() may take fewer bytes than asked, so the loop goes on from where it stopped and
// retries after a signal. On failure errno is still set for the caller, and part of the data may
// already be in the file.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool setFileTime(const std::string& path, std::int64_t micros)
{
    constexpr std::int64_t kPerSecond = 1'000'000;
    std::int64_t seconds = micros / kPerSecond;
    std::int64_t rest = micros % kPerSecond;
    // Division rounds toward zero, but tv_nsec may not be negative, so times before 1970 borrow a
    // second. For -1 microsecond, seconds 0 and rest -1 become seconds -1 and rest 999999.
    if (rest < 0) {
        rest += kPerSecond;
        --seconds;
    }
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = static_cast<long>(rest * 1000);
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

TraceFileKind identifyTraceFile(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TraceFileKind::Missing : TraceFileKind::Unreadable;
    // Tested before the open, because opening a FIFO for reading would block until a writer turned
    // up.
    if (!S_ISREG(info.st_mode))
        return TraceFileKind::NotAFile;
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return TraceFileKind::Unreadable;
    unsigned char head[8] = {};
    ssize_t got = 0;
    // Collects up to eight bytes across short reads. A file that ends earlier leaves got below 8,
    // matches neither signature and comes out as Unknown.
    while (got < 8) {
        const ssize_t n = ::read(fd.get(), head + got, static_cast<std::size_t>(8 - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return TraceFileKind::Unreadable;
        if (n == 0)
            break;
        got += n;
    }
    if (got == 8 && std::memcmp(head, kTraceMagic.data(), 8) == 0)
        return TraceFileKind::Ours;
    // Apple's files open with a header chunk: tag 0x1000, sub-tag 0x11, little-endian.
    static constexpr unsigned char kAppleHeader[8] = {0x00, 0x10, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00};
    if (got == 8 && std::memcmp(head, kAppleHeader, 8) == 0)
        return TraceFileKind::Apple;
    return TraceFileKind::Unknown;
}

std::unique_ptr<TraceWriter> TraceWriter::create(const std::string& path, std::string& error)
{
    // The header is written under a name no reader lists, and the file appears under its
    // own name only whole; link() refuses to replace a file that is already there.
    const std::string partial = path + ".partial";
    // O_TRUNC clears whatever an earlier, interrupted attempt left under the partial name.
    FileDescriptor fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        error = systemError("cannot create", partial);
        return nullptr;
    }
    std::string header(kTraceMagic);
    put<std::uint32_t>(header, kTraceVersion);
    put<std::uint32_t>(header, kTraceHeaderSize);
    header.resize(kTraceHeaderSize, '\0');
    const bool written = writeAll(fd.get(), header.data(), header.size());
    const bool linked = written && ::link(partial.c_str(), path.c_str()) == 0;
    // The message is built before unlink(), which could replace the errno left by the failed write
    // or link.
    if (!linked)
        error = systemError(written ? "cannot create" : "cannot write", path);
    ::unlink(partial.c_str());
    if (!linked)
        return nullptr;
    std::unique_ptr<TraceWriter> writer(new TraceWriter);
    writer->path_ = path;
    // The descriptor was opened under the partial name, but link() gave the same file its final
    // name, so later writes land in the file at path.
    writer->fd_ = std::move(fd);
    writer->written_ = kTraceHeaderSize;
    return writer;
}

std::unique_ptr<TraceWriter> TraceWriter::openForAppend(const std::string& path, std::string& error)
{
    std::unique_ptr<TraceWriter> writer(new TraceWriter);
    {
        // Reads the whole file once to recover what the writer needs to carry on: entry count,
        // newest time, version and string table. The inner scope closes the reader before the file
        // is opened for writing.
        auto reader = TraceReader::open(path, error);
        if (!reader)
            return nullptr;
        while (const EntryView* entry = reader->next()) {
            ++writer->entries_;
            writer->newest_ = std::max(writer->newest_, entry->timeMicros);
        }
        // An older file keeps its own version, so entries appended to it have the same layout as
        // those already there.
        writer->version_ = reader->version();
        // Behind a torn or damaged tail the table starts afresh (id 0), so that what
        // follows never depends on strings a reader may have lost.
        if (reader->endsCleanly()) {
            const auto& table = reader->strings();
            for (std::size_t i = 0; i < table.size(); ++i)
                if (!reader->stringMissing(i))
                    writer->strings_.emplace(std::string(table[i]), static_cast<std::uint32_t>(i));
            // Missing ids count too, since the table's size includes gaps. With ids 0, 1 and 4
            // known and 2 and 3 lost, the next string gets 5, which the reader accepts as in
            // sequence.
            writer->nextStringId_ = static_cast<std::uint32_t>(table.size());
        }
    }
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        error = systemError("cannot append to", path);
        return nullptr;
    }
    writer->written_ = static_cast<std::uint64_t>(info.st_size);
    writer->path_ = path;
    writer->fd_ = std::move(fd);
    return writer;
}

TraceWriter::~TraceWriter()
{
    flush();
}

// Writes a zero where the size belongs, to be filled in by endRecord(). Callers note
// buffer_.size() before this call and pass it on as start; an offset stays good when the buffer
// reallocates, where a pointer would not.
void TraceWriter::beginRecord(std::uint8_t kind)
{
    put<std::uint32_t>(buffer_, 0);
    buffer_.push_back(static_cast<char>(kind));
}

void TraceWriter::endRecord(std::size_t start)
{
    // The size counts the kind byte and what follows it, but neither the length field nor the
    // trailer. The text "abc" has a payload of 1 + 4 + 3 = 8 bytes and a frame of 16.
    const auto size = static_cast<std::uint32_t>(buffer_.size() - start - 4);
    std::memcpy(buffer_.data() + start, &size, 4);
    put<std::uint32_t>(buffer_, size ^ kTrailerKey);
}

// Returns the id for a text, and on first use also appends a complete string record to the buffer.
// It must therefore not be called between beginRecord() and endRecord() of another record.
std::uint32_t TraceWriter::stringId(std::string_view text)
{
    if (text.empty())
        return kNoString;
    const auto found = strings_.find(std::string(text));
    if (found != strings_.end())
        return found->second;
    const std::uint32_t id = nextStringId_++;
    strings_.emplace(std::string(text), id);
    const std::size_t start = buffer_.size();
    beginRecord(kStringRecord);
    put<std::uint32_t>(buffer_, id);
    buffer_.append(text);
    endRecord(start);
    return id;
}

bool TraceWriter::append(const EntryView& e)
{
    // All ids are fetched before the entry's frame begins: new strings write frames of their own,
    // which would otherwise land inside the entry. It also puts every string ahead of the entry
    // naming it, as the reader requires.
    const std::uint32_t ids[kStringFieldCount] = {
        stringId(e.subsystem),        stringId(e.category),        stringId(e.processImagePath),
        stringId(e.processImageUUID), stringId(e.senderImagePath), stringId(e.senderImageUUID),
        stringId(e.signpostName),     stringId(e.formatString),    stringId(e.timezoneName),
    };
    const std::size_t start = buffer_.size();
    beginRecord(kEntryRecord);
    put<std::int64_t>(buffer_, e.timeMicros);
    for (const std::uint64_t v :
         {e.machTimestamp, e.traceID, e.threadID, e.processUniqueID, e.senderProgramCounter,
          e.activityIdentifier, e.parentActivityIdentifier, e.creatorActivityID, e.signpostID})
        put<std::uint64_t>(buffer_, v);
    put<std::int32_t>(buffer_, e.processID);
    buffer_.push_back(static_cast<char>(e.messageType));
    buffer_.push_back(static_cast<char>(e.eventType));
    buffer_.push_back(static_cast<char>(e.signpostType));
    buffer_.push_back(static_cast<char>(e.signpostScope));
    for (const std::uint32_t id : ids)
        put<std::uint32_t>(buffer_, id);
    if (version_ >= 2)
        buffer_.push_back(static_cast<char>(e.ttlDays));
    // Cuts the message so that the payload stays within kMaxRecordPayload; the reader treats a
    // larger size as damage.
    const std::size_t maxMessage = kMaxRecordPayload - entryFixedSize(version_);
    buffer_.append(e.eventMessage.substr(0, maxMessage));
    endRecord(start);
    ++entries_;
    newest_ = std::max(newest_, e.timeMicros);
    // True may mean that the entry is still in memory: below 1 MiB nothing is written until a
    // later append, an explicit flush() or the destructor.
    return buffer_.size() < kFlushThreshold || flush();
}

bool TraceWriter::flush()
{
    if (buffer_.empty() || !fd_.valid())
        return true;
    if (!writeAll(fd_.get(), buffer_.data(), buffer_.size())) {
        error_ = systemError("cannot write", path_);
        return false;
    }
    written_ += buffer_.size();
    buffer_.clear();
    return true;
}

std::unique_ptr<TraceReader> TraceReader::open(const std::string& path, std::string& error)
{
    switch (identifyTraceFile(path)) {
    case TraceFileKind::Ours:
        break;
    case TraceFileKind::Apple:
        error = path + " is an Apple tracev3 file; this log command reads only its own store format";
        return nullptr;
    case TraceFileKind::Unknown:
        error = path + " is not a tracev3 file";
        return nullptr;
    case TraceFileKind::Missing:
        error = "no such file: " + path;
        return nullptr;
    case TraceFileKind::NotAFile:
        error = path + " is not a regular file";
        return nullptr;
    case TraceFileKind::Unreadable:
        error = systemError("cannot read", path);
        return nullptr;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        error = systemError("cannot read", path);
        return nullptr;
    }
    std::unique_ptr<TraceReader> reader(new TraceReader);
    reader->path_ = path;
    reader->fd_ = std::move(fd);
    reader->chunk_ = reader->freeChunk(kReadChunk);
    reader->buffer_ = reader->chunk_->bytes.get();
    reader->capacity_ = reader->chunk_->size;
    reader->views_ = reader->newViews(256);
    reader->tableNumber_ = newTableNumber();
    // The owners handed out with entries share the chunk and the string views. The reader's own
    // two references to the chunk are the baseline that fill() compares against.
    reader->owners_ = {reader->chunk_, reader->views_, {}};
    if (!reader->fill(kTraceHeaderSize)) {
        error = path + " ends inside its header";
        return nullptr;
    }
    // fill() has made the header contiguous in the buffer: eight bytes of magic, the version at 8
    // and the header size at 12.
    const std::uint32_t headerSize = get<std::uint32_t>(reader->buffer_ + 12);
    reader->version_ = get<std::uint32_t>(reader->buffer_ + 8);
    if (reader->version_ < 1 || reader->version_ > kTraceVersion || headerSize != kTraceHeaderSize) {
        error = path + " has a trace format version this command does not know";
        return nullptr;
    }
    reader->begin_ = kTraceHeaderSize;
    return reader;
}

namespace {

// Chunks that readers let go of, shared by all of them: one file's reader ends while runs
// still hold its chunks, and the next file's reader takes them up again rather than
// faulting in fresh memory.
struct ChunkPool {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> chunks;
};

ChunkPool& chunkPool()
{
    static ChunkPool pool;
    return pool;
}

} // namespace

// Returns a chunk of at least the given size, from the pool if one is free. Its bytes are
// uninitialised or left over from earlier use, so only what has been read into it may be looked
// at.
std::shared_ptr<TraceReader::Chunk> TraceReader::freeChunk(std::size_t size)
{
    {
        ChunkPool& pool = chunkPool();
        const std::lock_guard lock(pool.mutex);
        for (auto it = pool.chunks.begin(); it != pool.chunks.end(); ++it) {
            auto chunk = std::static_pointer_cast<Chunk>(*it);
            // Two references, the pool's and this local copy, mean that no entry holds the chunk
            // any more. A retired chunk that is still in use is passed over and looked at again on
            // a later call.
            if (it->use_count() == 2 && chunk->size >= size) {
                // The last holder let go on another thread: its reads come before our writes.
                std::atomic_thread_fence(std::memory_order_acquire);
                pool.chunks.erase(it);
                return chunk;
            }
        }
    }
    auto chunk = std::make_shared<Chunk>();
    chunk->bytes = std::make_unique_for_overwrite<char[]>(size);
    chunk->size = size;
    return chunk;
}

// Accepts chunks that entries may still be reading; freeChunk() waits for the count to drop before
// reuse. Oversized chunks are left out, so the pool keeps at most 32 chunks of 256 KiB, 8 MiB in
// all.
void TraceReader::retire(std::shared_ptr<Chunk> chunk)
{
    if (!chunk || chunk->size > kReadChunk)
        return;
    ChunkPool& pool = chunkPool();
    const std::lock_guard lock(pool.mutex);
    if (pool.chunks.size() < kMaxRetiredChunks)
        pool.chunks.push_back(std::move(chunk));
}

TraceReader::~TraceReader()
{
    // Drops the reader's second reference first, so that the chunk becomes reusable as soon as the
    // entries holding it are gone.
    owners_ = {};
    retire(std::move(chunk_));
}

// Makes at least wanted bytes available in one piece from begin_, or returns false at the end of
// the file or on a read error, leaving the unread bytes in place. It may move data or switch
// chunks, so pointers into buffer_ taken before the call no longer hold.
bool TraceReader::fill(std::size_t wanted)
{
    while (end_ - begin_ < wanted) {
        if (eof_)
            return false;
        const bool shared = chunk_.use_count() > 2; // more than chunk_ and owners_
        if (begin_ > 0 || capacity_ < wanted) {
            // Entries handed out may still be read from this chunk: the rest goes to another.
            if (shared || capacity_ < wanted) {
                // A large record gets half a chunk of extra room, so that its successors can be
                // read along with it: 300,000 wanted bytes give 300,000 + 131,072 = 431,072.
                std::shared_ptr<Chunk> next =
                    freeChunk(wanted <= kReadChunk ? kReadChunk : wanted + kReadChunk / 2);
                std::memcpy(next->bytes.get(), buffer_ + begin_, end_ - begin_);
                retire(std::move(chunk_));
                chunk_ = std::move(next);
                buffer_ = chunk_->bytes.get();
                capacity_ = chunk_->size;
                owners_.bytes = chunk_;
            } else {
                std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
            }
            // Keeps file offsets right while the data moves. With begin_ 200 and end_ 260, the 60
            // unread bytes go to the front, consumed_ grows by 200 and end_ becomes 60.
            consumed_ += begin_;
            end_ -= begin_;
            begin_ = 0;
        }
        // There is always room here: the buffer holds fewer than wanted bytes from index 0 and its
        // capacity is at least wanted. A result of 0 therefore means the end of the file, not a
        // full buffer.
        const ssize_t n = ::read(fd_.get(), buffer_ + end_, capacity_ - end_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            noteSkip(consumed_ + end_, 0, std::string("read error: ") + std::strerror(errno), false);
            tailSkipped_ = true;
            readFailed_ = true;
            eof_ = true;
            return false;
        }
        if (n == 0)
            eof_ = true;
        end_ += static_cast<std::size_t>(n);
    }
    return true;
}

// Counts and bytes cover every skip, while the details are kept for the first kMaxSkipsKept places
// alone, so a badly damaged file cannot make the list grow without limit.
void TraceReader::noteSkip(std::uint64_t offset, std::uint64_t bytes, std::string reason, bool oneRecord)
{
    ++skipCount_;
    skippedBytes_ += bytes;
    if (skipped_.size() < kMaxSkipsKept)
        skipped_.push_back({offset, bytes, std::move(reason), oneRecord});
}

// Describes the first skip and totals the rest. Skips of 16, 40 and 10 bytes, the first at offset
// 4096, give "skipped 16 bytes at offset 4096 (...) and 2 more places, 66 bytes in all".
std::string TraceReader::damageSummary() const
{
    if (skipped_.empty())
        return {};
    const SkippedBytes& first = skipped_.front();
    std::string text = "skipped " + std::to_string(first.bytes) + " bytes at offset "
                       + std::to_string(first.offset) + " (" + first.reason + ")";
    if (skipCount_ > 1)
        text += " and " + std::to_string(skipCount_ - 1) + " more places, " + std::to_string(skippedBytes_)
                + " bytes in all";
    return text;
}

// Tests for a frame at begin_ without consuming it. Size, kind and trailer must all fit, which
// makes it unlikely that stray bytes within damage pass for a record.
bool TraceReader::wholeFrameHere()
{
    if (!fill(5))
        return false;
    const std::uint32_t size = get<std::uint32_t>(buffer_ + begin_);
    const auto kind = static_cast<std::uint8_t>(buffer_[begin_ + 4]);
    if (size == 0 || size > kMaxRecordPayload || (kind != kStringRecord && kind != kEntryRecord))
        return false;
    if (!fill(std::size_t{size} + 8))
        return false;
    return get<std::uint32_t>(buffer_ + begin_ + 4 + size) == (size ^ kTrailerKey);
}

// Moves on byte by byte until a whole frame starts at begin_, and returns false if the file ends
// first. It measures by position(), not begin_, because the fills on the way may shift the buffer.
bool TraceReader::resync(std::string reason)
{
    const std::uint64_t start = position();
    bool allZero = true;
    for (;;) {
        if (begin_ >= end_ && !fill(1))
            break;
        allZero = allZero && buffer_[begin_] == 0;
        // Steps before testing, so the frame that was just rejected is not tried again and each
        // round makes progress.
        ++begin_;
        if (wholeFrameHere()) {
            noteSkip(start, position() - start, allZero ? "zero bytes" : std::move(reason), false);
            return true;
        }
    }
    // Nothing whole follows. Zeros there are what a crash leaves at the end of a file.
    tailSkipped_ = true;
    if (!allZero)
        noteSkip(start, position() - start, std::move(reason), false);
    return false;
}

// Lets next() carry on after it returned null, for a file that is still growing. An unfinished
// record was left unread at begin_, so the next fill adds the bytes that complete it.
void TraceReader::resume()
{
    // After a read error nothing more is read from this file.
    if (readFailed_)
        return;
    eof_ = false;
    tail_ = 0;
    tailSkipped_ = false;
}

// Returns the next entry within the time bounds, or null at the end. String records are absorbed
// into the table on the way. The result points to current_, which the following call overwrites.
const EntryView* TraceReader::next()
{
    for (;;) {
        if (!fill(4)) {
            // Fewer than four bytes: a length still being written, or zeros.
            bool zero = true;
            for (std::size_t i = begin_; i < end_; ++i)
                zero = zero && buffer_[i] == 0;
            if (zero)
                tailSkipped_ = end_ > begin_;
            else
                tail_ = end_ - begin_;
            return nullptr;
        }
        const std::uint32_t size = get<std::uint32_t>(buffer_ + begin_);
        if (size == 0 || size > kMaxRecordPayload) {
            if (!resync("a record of impossible size"))
                return nullptr;
            continue;
        }
        if (!fill(std::size_t{size} + 8)) {
            // The whole file is in the buffer now. With no whole record behind this one it
            // is a record being written (or torn at the very end); otherwise it is damage.
            const std::size_t frame = begin_;
            // The search below is a trial: if it finds no whole record, everything it counted is
            // put back, so that an unfinished last record is not reported as damage.
            const std::uint64_t skipsBefore = skipCount_;
            const std::size_t keptBefore = skipped_.size();
            const std::uint64_t bytesBefore = skippedBytes_;
            if (resync("a record cut short"))
                continue;
            // The saved index still points at the same byte, since fill() moves nothing once the
            // end of the file has been reached.
            begin_ = frame;
            skipCount_ = skipsBefore;
            skipped_.resize(keptBefore);
            skippedBytes_ = bytesBefore;
            tailSkipped_ = false;
            tail_ = end_ - begin_;
            return nullptr;
        }
        // Taken after the last fill() for this record, which may have moved the buffer.
        const char* body = buffer_ + begin_ + 4;
        if (get<std::uint32_t>(body + size) != (size ^ kTrailerKey)) {
            if (!resync("a record without its trailer"))
                return nullptr;
            continue;
        }
        const std::uint64_t recordOffset = position();
        // The trailer has confirmed where the record ends, so it is consumed before decoding. If
        // the contents prove unusable, just this record is skipped and no search is needed.
        begin_ += std::size_t{size} + 8;
        goodOffset_ = position();
        const auto kind = static_cast<std::uint8_t>(body[0]);
        bool usable = false;
        bool produced = false;
        if (kind == kStringRecord) {
            usable = decodeString(body, size);
        } else if (kind == kEntryRecord) {
            usable = decodeEntry(body, size);
            // An entry outside the bounds is usable but not produced: it is passed over without
            // being counted as damage.
            produced = usable && current_.timeMicros >= skipBefore_ && current_.timeMicros <= skipAfter_;
        } else {
            recordProblem_ = "a record of unknown kind";
        }
        if (!usable)
            noteSkip(recordOffset, std::uint64_t{size} + 8, recordProblem_, true);
        if (produced)
            return &current_;
    }
}

// Adds one string to the table. An id below the table's size is refused unless it is 0, and the
// limit on gaps keeps a damaged id from forcing a huge resize.
bool TraceReader::decodeString(const char* body, std::uint32_t size)
{
    // A gap in the ids follows strings lost to damage; id 0 begins a new table.
    constexpr std::size_t kMaxGap = 1u << 16;
    const std::uint32_t id = size >= 5 ? get<std::uint32_t>(body + 1) : 0;
    if (size < 5 || (id != 0 && (id < table_.size() || id - table_.size() > kMaxGap))) {
        recordProblem_ = "a string record out of sequence";
        return false;
    }
    if (id == 0) {
        // Entries handed out may still read the old table: more than views_ and owners_
        // hold the views, or more than strings_ and views_ the texts.
        table_.clear();
        missing_.clear();
        tableNumber_ = newTableNumber();
        if (views_.use_count() > 2 || strings_.use_count() > 2) {
            // The new text store has to be in place before newViews() runs, because the views take
            // a share of strings_ to keep their texts alive.
            strings_ = std::make_shared<Strings>();
            views_ = newViews(256);
            owners_.strings = views_;
        } else {
            strings_->texts.clear();
        }
    }
    // Fills a gap with slots marked missing. With three strings known and id 5 arriving, ids 3 and
    // 4 become missing, and entries naming them are refused.
    table_.resize(id);
    missing_.resize(id, true);
    strings_->texts.emplace_back(body + 5, size - 5);
    // The table holds views into texts, so a text has to stay at its address while later ones are
    // added.
    table_.push_back(strings_->texts.back());
    missing_.push_back(false);
    // Grows by replacing the array, not resizing it, as entries handed out may still use the old
    // one. At capacity 256, id 256 leads to an array of 512.
    if (id >= views_->capacity) {
        views_ = newViews(std::max<std::size_t>(views_->capacity * 2, id + 1));
        owners_.strings = views_;
    }
    // Writing into a shared array is possible here because entries already handed out can name
    // only lower ids, never this slot.
    views_->at[id] = table_.back();
    return true;
}

std::shared_ptr<TraceReader::Views> TraceReader::newViews(std::size_t capacity)
{
    auto views = std::make_shared<Views>();
    views->texts = strings_;
    views->at = std::make_unique<std::string_view[]>(capacity);
    views->capacity = capacity;
    std::copy_n(table_.begin(), std::min(table_.size(), capacity), views->at.get());
    return views;
}

namespace {

// The fields of an entry record whose type codes and string ids are known to be good.
void decodeFields(const char* body, std::uint32_t size, std::uint32_t version,
                  const std::string_view* strings, EntryView& e)
{
    // The time follows the kind byte, and the nine numbers start at 1 + 8 = 9. The order of the
    // pointers below is the file's order and has to match append().
    e.timeMicros = get<std::int64_t>(body + 1);
    std::uint64_t* const numbers[] = {&e.machTimestamp,
                                      &e.traceID,
                                      &e.threadID,
                                      &e.processUniqueID,
                                      &e.senderProgramCounter,
                                      &e.activityIdentifier,
                                      &e.parentActivityIdentifier,
                                      &e.creatorActivityID,
                                      &e.signpostID};
    const char* at = body + 9;
    for (std::uint64_t* number : numbers) {
        *number = get<std::uint64_t>(at);
        at += 8;
    }
    e.processID = get<std::int32_t>(at);
    at += 4;
    e.messageType = static_cast<MessageType>(at[0]);
    e.eventType = static_cast<EventType>(at[1]);
    e.signpostType = static_cast<SignpostType>(at[2]);
    e.signpostScope = static_cast<SignpostScope>(at[3]);
    at += 4;
    std::string_view* const texts[kStringFieldCount] = {
        &e.subsystem,       &e.category,     &e.processImagePath, &e.processImageUUID, &e.senderImagePath,
        &e.senderImageUUID, &e.signpostName, &e.formatString,     &e.timezoneName,
    };
    for (std::string_view* text : texts) {
        const std::uint32_t id = get<std::uint32_t>(at);
        at += 4;
        *text = id == kNoString ? std::string_view() : strings[id];
    }
    // The message has no length of its own and takes what remains: in a version 2 record of 140
    // bytes, 14 bytes.
    const std::size_t fixedSize = entryFixedSize(version);
    e.ttlDays = version >= 2 ? static_cast<std::uint8_t>(body[kEntryFixedSizeV1]) : 0;
    e.eventMessage = std::string_view(body + fixedSize, size - fixedSize);
}

} // namespace

// Decodes in full an entry that the reader has already checked; codes and ids are not tested again
// here. The record's body and strings must still be kept alive by their owners.
void decodeEntryRecord(const EntryRecord& record, EntryView& entry, TextIds& ids)
{
    decodeFields(record.body, record.size, record.version, record.strings, entry);
    entry.bootUUID = record.bootUUID;
    ids.table = record.table;
    // The ids are the last 36 bytes of the version 1 layout, so they start at 125 - 36 = 89 in
    // both versions. Together with the table number they identify a string without comparing its
    // text.
    std::memcpy(ids.of, record.body + kEntryFixedSizeV1 - 4 * kStringFieldCount, sizeof ids.of);
}

bool TraceReader::decodeEntry(const char* body, std::uint32_t size)
{
    const std::size_t fixedSize = entryFixedSize(version_);
    if (size < fixedSize) {
        recordProblem_ = "an entry record too short";
        return false;
    }
    EntryView& e = current_;
    e.timeMicros = get<std::int64_t>(body + 1);
    // Updated before the bounds are applied, so newest_ also covers entries that the caller does
    // not get to see.
    newest_ = std::max(newest_, e.timeMicros);
    // Leaves early to save the remaining work; the codes and strings of such an entry go
    // unchecked.
    if (e.timeMicros < skipBefore_ || e.timeMicros > skipAfter_)
        return true;
    const char* codes = body + 9 + 9 * 8 + 4;
    if (!messageTypeFromCode(static_cast<std::uint8_t>(codes[0]))
        || !eventTypeFromCode(static_cast<std::uint8_t>(codes[1]))
        || !signpostTypeFromCode(static_cast<std::uint8_t>(codes[2]))
        || !signpostScopeFromCode(static_cast<std::uint8_t>(codes[3]))) {
        recordProblem_ = "an entry with an unknown type code";
        return false;
    }
    const char* ids = codes + 4;
    for (std::size_t i = 0; i < kStringFieldCount; ++i) {
        const std::uint32_t id = get<std::uint32_t>(ids + 4 * i);
        // Checked even when only the kinds are wanted, because decodeEntryRecord() may later use
        // these ids as indexes without a test.
        if (id != kNoString && (id >= table_.size() || missing_[id])) {
            recordProblem_ = "an entry naming an unknown string";
            return false;
        }
    }
    // In this mode just the time and the four codes are set, and the other fields of current_ are
    // not refreshed. The record stored below still allows a full decode later.
    if (onlyKinds_) {
        e.messageType = static_cast<MessageType>(codes[0]);
        e.eventType = static_cast<EventType>(codes[1]);
        e.signpostType = static_cast<SignpostType>(codes[2]);
        e.signpostScope = static_cast<SignpostScope>(codes[3]);
    } else {
        decodeFields(body, size, version_, table_.data(), e);
    }
    // Points at the views array, not at table_, whose storage can move or be cleared as further
    // strings arrive, while the array stays alive through the owners.
    owners_.record = {body, size, version_, views_->at.get(), e.bootUUID, tableNumber_};
    return true;
}

} // namespace lumora::logstore
