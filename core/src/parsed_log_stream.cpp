#include "core/parsed_log_stream.h"

#include "parsed_log_impl.h"

#include <QByteArray>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {

namespace {

using detail::KeptRun;

struct RunSlot {
    KeptRun run;
    bool parsed = false;
};

// A run is cut at the first entry boundary past this many bytes.
constexpr std::size_t kRunBytes = std::size_t(1) << 20;
constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
// Threads beyond the reading one, which scans; more mostly wait on memory.
constexpr std::size_t kMaxParseThreads = 3;
// Read pieces waiting to be scanned, at most: beyond them the caller, and so the
// command, waits.
constexpr std::size_t kQueuedPieceBytes = std::size_t(8) << 20;
constexpr std::size_t kSparePieces = 12;
// Emptied run buffers kept for reuse: about as many as runs can be under way.
constexpr std::size_t kSpareBuffers = 2 * kMaxParseThreads + 4;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The high bit of each byte of `word` that equals `c`; only the lowest set bit is exact,
// which is all a search needs.
std::uint64_t bytesEqual(std::uint64_t word, unsigned char c)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
}

// The first quote or backslash at or after `at`, or `size`: strings are most of the
// output, so they are crossed eight bytes at a time.
std::size_t quoteOrBackslash(const char* data, std::size_t at, std::size_t size)
{
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 8 <= size; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + at, sizeof word);
            const std::uint64_t found = bytesEqual(word, '"') | bytesEqual(word, '\\');
            if (found != 0)
                return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
        }
    }
    while (at < size && data[at] != '"' && data[at] != '\\')
        ++at;
    return at;
}

#if defined(__SSE2__)
// The quotes, backslashes, commas, opening and closing brackets and braces of a 64-byte
// block, a bit a byte.
struct BlockMasks {
    std::uint64_t quotes;
    std::uint64_t backslashes;
    std::uint64_t commas;
    std::uint64_t opening;
    std::uint64_t closing;
};

BlockMasks blockMasks(const char* block)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(',');
    // '[' and ']' are '{' and '}' without the 0x20 bit; no other byte becomes either.
    const __m128i lowerBit = _mm_set1_epi8(0x20);
    const __m128i openBrace = _mm_set1_epi8('{');
    const __m128i closeBrace = _mm_set1_epi8('}');
    BlockMasks masks{0, 0, 0, 0, 0};
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i folded = _mm_or_si128(bytes, lowerBit);
        const auto shift = static_cast<unsigned>(16 * part);
        const auto bits = [shift](__m128i found) {
            return std::uint64_t(static_cast<std::uint32_t>(_mm_movemask_epi8(found))) << shift;
        };
        masks.quotes |= bits(_mm_cmpeq_epi8(bytes, quote));
        masks.backslashes |= bits(_mm_cmpeq_epi8(bytes, backslash));
        masks.commas |= bits(_mm_cmpeq_epi8(bytes, comma));
        masks.opening |= bits(_mm_cmpeq_epi8(folded, openBrace));
        masks.closing |= bits(_mm_cmpeq_epi8(folded, closeBrace));
    }
    return masks;
}

// The bytes that a backslash escapes: the second of each pair in a run of backslashes,
// and the byte after a run of odd length. `carry` says the block's first byte is
// escaped, and becomes whether the next block's is.
std::uint64_t escapedBytes(std::uint64_t backslashes, std::uint64_t& carry)
{
    constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
    backslashes &= ~carry;
    const std::uint64_t followsBackslash = (backslashes << 1) | carry;
    const std::uint64_t oddStarts = backslashes & ~kEvenBits & ~followsBackslash;
    std::uint64_t evenStartRuns = 0;
    carry = __builtin_add_overflow(oddStarts, backslashes, &evenStartRuns) ? 1 : 0;
    return (kEvenBits ^ (evenStartRuns << 1)) & followsBackslash;
}

// Bit i: the xor of bits 0 to i.
std::uint64_t prefixXor(std::uint64_t bits)
{
    for (unsigned shift = 1; shift < 64; shift *= 2)
        bits ^= bits << shift;
    return bits;
}
#endif

enum class Phase : std::uint8_t {
    Start,  // only blanks so far
    Array,  // inside the top-level array
    Closed, // after its closing bracket
    Whole,  // the text is no array: kept whole, for the reader to say what it is
    Broken, // known to be no valid array (or too large): the rest is only counted
};

} // namespace

struct ParsedLogStream::State {
    explicit State(std::size_t limitBytes) : limit(std::min(limitBytes, ParsedLog::maxParseBytes)) {}
    ~State()
    {
        stopScanner(true);
        stopThreads(true);
    }

    // Follows data[0, size) and returns where a top-level comma at or after `cutFrom` is,
    // or `size`.
    std::size_t scan(const char* data, std::size_t size, std::size_t cutFrom);
    // Parses the run in `run` (from its separator: the opening bracket or the comma that
    // cut it), on a parse thread or, without one or for the last run, here.
    void handOver(QByteArray run, bool last);
    void startThreads();
    void parseThread();
    // Waits for the parse threads; `abandon` drops the runs not yet parsed.
    void stopThreads(bool abandon);
    void rethrowThreadError();
    // Under `mutex`: marks `slot` parsed and moves the runs parsed in order so far into
    // the log, so that little is left to join once the last byte is parsed.
    void runParsed(RunSlot& slot);
    // Follows and cuts one piece of the output (the scanning thread's work).
    void consume(const char* data, std::size_t size);
    void startScanner();
    void scanPieces();
    // Waits for the scanning thread; `abandon` drops the pieces not yet scanned.
    void stopScanner(bool abandon);
    // Counts a piece of `size` bytes and says whether it is to be scanned.
    bool takes(std::size_t size);
    // An emptied piece's buffer, or an empty one.
    QByteArray sparePiece();
    // Hands a piece to the scanning thread, waiting while too many bytes wait already.
    void queuePiece(QByteArray piece);
    // An empty buffer for the next run, a spare one when there is one.
    QByteArray takeBuffer()
    {
        {
            const std::lock_guard lock(mutex);
            if (!spare.empty()) {
                QByteArray buffer = std::move(spare.back());
                spare.pop_back();
                return buffer;
            }
        }
        QByteArray buffer;
        buffer.reserve(static_cast<qsizetype>(kRunBytes + kRunBytes / 4 + kPadding));
        return buffer;
    }

    const std::size_t limit;
    std::size_t total = 0;
    Phase phase = Phase::Start;
    bool inString = false;
    bool escaped = false; // the last piece ended on a backslash inside a string
    std::size_t depth = 0;
    std::size_t runsCut = 0; // runs handed over
    QByteArray pending;      // the bytes since the last cut

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable room;
    std::deque<std::pair<RunSlot*, QByteArray>> queue;
    // The runs not yet in the log, in run order; a thread writes only the run it took.
    // Taking from the front leaves the others where they are.
    std::deque<RunSlot> kept;
    std::shared_ptr<ParsedLog> log; // the runs parsed in order so far
    std::vector<QByteArray> spare;  // emptied run buffers

    // The pieces read and not yet scanned, handed from the caller's thread to the scanning one.
    std::mutex pieceMutex;
    std::condition_variable piecesReady;
    std::condition_variable pieceRoom;
    std::deque<QByteArray> pieces;
    std::size_t queuedBytes = 0;
    std::vector<QByteArray> sparePieces;
    std::thread scanner;
    bool scannerTried = false;
    bool piecesClosed = false;
    bool piecesAbandoned = false;
    std::vector<std::thread> threads;
    bool threadsStarted = false;
    bool closing = false;
    bool failed = false;
    std::exception_ptr error;
};

std::size_t ParsedLogStream::State::scan(const char* data, std::size_t size, std::size_t cutFrom)
{
    std::size_t at = 0;
    while (at < size) {
        switch (phase) {
        case Phase::Start:
            if (isSpace(data[at])) {
                ++at;
            } else if (data[at] == '[') {
                phase = Phase::Array;
                depth = 1;
                ++at;
            } else {
                phase = Phase::Whole;
                return size;
            }
            continue;
        case Phase::Closed:
            for (; at < size; ++at) {
                if (!isSpace(data[at])) {
                    phase = Phase::Broken;
                    break;
                }
            }
            return size;
        case Phase::Whole:
        case Phase::Broken:
            return size;
        case Phase::Array:
            break;
        }
        if (escaped) {
            escaped = false;
            ++at;
            continue;
        }
#if defined(__SSE2__)
        // Whole blocks: which bytes are inside strings is worked out for all 64 at once,
        // and only the brackets, braces and commas outside them are looked at.
        while (at + 64 <= size) {
            const BlockMasks masks = blockMasks(data + at);
            std::uint64_t carry = inString && escaped ? 1 : 0;
            const std::uint64_t quotes = masks.quotes & ~escapedBytes(masks.backslashes, carry);
            // A string's bytes, its opening quote included and its closing one not.
            const std::uint64_t strings = prefixXor(quotes) ^ (inString ? ~0ull : 0);
            const std::uint64_t closing = masks.closing & ~strings;
            const std::uint64_t opening = masks.opening & ~strings;
            // Inside an entry every byte is two levels deep or more: a block whose closings
            // cannot bring the depth down to the array's own level holds no top-level comma
            // and no end of the array, and only its depth is followed.
            const auto closings = static_cast<std::size_t>(std::popcount(closing));
            if (depth >= closings + 2) {
                depth = depth + static_cast<std::size_t>(std::popcount(opening)) - closings;
                inString = (strings >> 63) != 0;
                escaped = carry != 0;
                at += 64;
                continue;
            }
            std::uint64_t structure = (masks.commas & ~strings) | opening | closing;
            std::size_t end = 64;
            for (; structure != 0; structure &= structure - 1) {
                const auto bit = static_cast<std::size_t>(std::countr_zero(structure));
                const char c = data[at + bit];
                if (c == '[' || c == '{') {
                    ++depth;
                } else if (c == ']' || c == '}') {
                    if (--depth == 0) {
                        phase = Phase::Closed;
                        end = bit + 1;
                        break;
                    }
                } else if (depth == 1 && at + bit >= cutFrom) {
                    inString = false;
                    escaped = false;
                    return at + bit;
                }
            }
            if (phase != Phase::Array) {
                at += end;
                break;
            }
            inString = (strings >> 63) != 0;
            escaped = carry != 0;
            at += 64;
        }
        // The byte after a block's last backslash is skipped at the top.
        if (phase != Phase::Array || at == size || escaped)
            continue;
#endif
        if (inString) {
            at = quoteOrBackslash(data, at, size);
            if (at == size)
                return size;
            if (data[at] == '\\') {
                escaped = at + 1 == size;
                at += 2;
            } else {
                inString = false;
                ++at;
            }
            continue;
        }
        for (; at < size; ++at) {
            const char c = data[at];
            if (c == '"') {
                inString = true;
                ++at;
                break;
            }
            if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (--depth == 0) {
                    phase = Phase::Closed;
                    ++at;
                    break;
                }
            } else if (c == ',' && depth == 1 && at >= cutFrom) {
                return at;
            }
        }
    }
    return std::min(at, size);
}

void ParsedLogStream::State::startThreads()
{
    threadsStarted = true;
    const std::size_t count =
        std::min<std::size_t>(kMaxParseThreads, std::max(1u, std::thread::hardware_concurrency()));
    for (std::size_t i = 0; i < count; ++i) {
        try {
            threads.emplace_back([this] { parseThread(); });
        } catch (const std::system_error&) {
            // The threads there are take the runs; without any, the reading thread does.
            break;
        }
    }
}

void ParsedLogStream::State::parseThread()
{
    for (;;) {
        std::pair<RunSlot*, QByteArray> job;
        {
            std::unique_lock lock(mutex);
            work.wait(lock, [this] { return closing || !queue.empty(); });
            if (queue.empty())
                return;
            job = std::move(queue.front());
            queue.pop_front();
            room.notify_one();
            if (failed)
                continue;
        }
        bool valid = false;
        try {
            valid = detail::keepRun(job.second.constData(), static_cast<std::size_t>(job.second.size()),
                                    job.first->run);
        } catch (...) {
            const std::lock_guard lock(mutex);
            if (!error)
                error = std::current_exception();
        }
        // The run's bytes are no longer needed; their buffer takes a later run's, so that
        // reading maps no new pages.
        job.second.resize(0);
        const std::lock_guard lock(mutex);
        if (valid)
            runParsed(*job.first);
        if (spare.size() < kSpareBuffers)
            spare.push_back(std::move(job.second));
        if (!valid) {
            failed = true;
            room.notify_one();
        }
    }
}

void ParsedLogStream::State::stopThreads(bool abandon)
{
    {
        const std::lock_guard lock(mutex);
        closing = true;
        if (abandon) {
            failed = true;
            queue.clear();
        }
    }
    work.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    threads.clear();
}

void ParsedLogStream::State::runParsed(RunSlot& slot)
{
    slot.parsed = true;
    try {
        if (!log)
            log.reset(new ParsedLog);
        while (!kept.empty() && kept.front().parsed) {
            detail::adopt(*log->impl_, kept.front().run);
            kept.pop_front();
        }
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
}

void ParsedLogStream::State::rethrowThreadError()
{
    std::exception_ptr thrown;
    {
        const std::lock_guard lock(mutex);
        thrown = error;
    }
    if (thrown)
        std::rethrow_exception(thrown);
}

void ParsedLogStream::State::handOver(QByteArray run, bool last)
{
    ++runsCut;
    std::size_t open = 0;
    while (isSpace(run[open]))
        ++open;
    run[open] = '[';
    // The separators around an empty element would make an empty array of it.
    std::size_t element = open + 1;
    while (element < static_cast<std::size_t>(run.size()) && isSpace(run[element]))
        ++element;
    if (element == static_cast<std::size_t>(run.size()) || run[element] == ']') {
        phase = Phase::Broken;
        return;
    }
    if (!last)
        run.append(']');
    if (static_cast<std::size_t>(run.capacity()) < static_cast<std::size_t>(run.size()) + kPadding)
        run.reserve(run.size() + static_cast<qsizetype>(kPadding));
    if (!threadsStarted && !last)
        startThreads();
    if (threads.empty() || last) {
        RunSlot* slot = nullptr;
        {
            const std::lock_guard lock(mutex);
            slot = &kept.emplace_back();
        }
        if (!detail::keepRun(run.constData(), static_cast<std::size_t>(run.size()), slot->run)) {
            phase = Phase::Broken;
            return;
        }
        const std::lock_guard lock(mutex);
        runParsed(*slot);
        return;
    }
    std::unique_lock lock(mutex);
    // A few runs may wait; beyond them the command waits, so reading holds little.
    room.wait(lock, [this] { return queue.size() < 2 * threads.size() + 2 || failed || error; });
    if (failed || error) {
        phase = Phase::Broken;
        return;
    }
    RunSlot* slot = &kept.emplace_back();
    queue.emplace_back(slot, std::move(run));
    lock.unlock();
    work.notify_one();
}

ParsedLogStream::ParsedLogStream(std::size_t limitBytes) : state_(std::make_unique<State>(limitBytes)) {}

ParsedLogStream::~ParsedLogStream() = default;

void ParsedLogStream::State::consume(const char* data, std::size_t size)
{
    while (size > 0 && phase != Phase::Broken) {
        const auto held = static_cast<std::size_t>(pending.size());
        const std::size_t at = scan(data, size, held >= kRunBytes ? 0 : kRunBytes - held);
        if (phase == Phase::Broken)
            break;
        pending.append(data, static_cast<qsizetype>(at));
        if (at == size)
            return;
        handOver(std::move(pending), false);
        pending = takeBuffer();
        pending.append(',');
        data += at + 1;
        size -= at + 1;
    }
    if (phase == Phase::Broken)
        pending = QByteArray();
}

void ParsedLogStream::State::startScanner()
{
    scannerTried = true;
    try {
        scanner = std::thread([this] { scanPieces(); });
    } catch (const std::system_error&) {
        // The caller's thread scans.
    }
}

void ParsedLogStream::State::scanPieces()
{
    for (;;) {
        QByteArray piece;
        {
            std::unique_lock lock(pieceMutex);
            piecesReady.wait(lock, [this] { return piecesClosed || !pieces.empty(); });
            if (pieces.empty())
                return;
            piece = std::move(pieces.front());
            pieces.pop_front();
            queuedBytes -= static_cast<std::size_t>(piece.size());
            pieceRoom.notify_one();
            if (piecesAbandoned)
                continue;
        }
        try {
            consume(piece.constData(), static_cast<std::size_t>(piece.size()));
        } catch (...) {
            phase = Phase::Broken;
            pending = QByteArray();
            const std::lock_guard lock(mutex);
            if (!error)
                error = std::current_exception();
        }
        piece.resize(0);
        const std::lock_guard lock(pieceMutex);
        if (sparePieces.size() < kSparePieces)
            sparePieces.push_back(std::move(piece));
    }
}

void ParsedLogStream::State::stopScanner(bool abandon)
{
    {
        const std::lock_guard lock(pieceMutex);
        piecesClosed = true;
        if (abandon) {
            piecesAbandoned = true;
            pieces.clear();
            queuedBytes = 0;
        }
    }
    piecesReady.notify_all();
    pieceRoom.notify_all();
    if (scanner.joinable())
        scanner.join();
}

bool ParsedLogStream::State::takes(std::size_t size)
{
    rethrowThreadError();
    total += size;
    if (size == 0 || (total >= limit && total > 0))
        return false;
    if (!scannerTried)
        startScanner();
    return true;
}

QByteArray ParsedLogStream::State::sparePiece()
{
    const std::lock_guard lock(pieceMutex);
    if (sparePieces.empty())
        return QByteArray();
    QByteArray piece = std::move(sparePieces.back());
    sparePieces.pop_back();
    return piece;
}

void ParsedLogStream::State::queuePiece(QByteArray piece)
{
    const auto size = static_cast<std::size_t>(piece.size());
    std::unique_lock lock(pieceMutex);
    pieceRoom.wait(lock, [this] { return queuedBytes < kQueuedPieceBytes; });
    queuedBytes += size;
    pieces.push_back(std::move(piece));
    lock.unlock();
    piecesReady.notify_one();
}

void ParsedLogStream::append(const char* data, std::size_t size)
{
    State& s = *state_;
    if (!s.takes(size))
        return;
    if (!s.scanner.joinable()) {
        s.consume(data, size);
        return;
    }
    // The scanning thread takes a copy, so that the caller reads on meanwhile.
    QByteArray piece = s.sparePiece();
    piece.append(data, static_cast<qsizetype>(size));
    s.queuePiece(std::move(piece));
}

void ParsedLogStream::append(QByteArray& piece)
{
    State& s = *state_;
    if (!s.takes(static_cast<std::size_t>(piece.size()))) {
        piece.resize(0);
        return;
    }
    if (!s.scanner.joinable()) {
        s.consume(piece.constData(), static_cast<std::size_t>(piece.size()));
        piece.resize(0);
        return;
    }
    QByteArray taken = std::exchange(piece, s.sparePiece());
    s.queuePiece(std::move(taken));
}

std::size_t ParsedLogStream::runsCut() const
{
    return state_->runsCut;
}

ParsedLog::ParseOutcome ParsedLogStream::finish()
{
    State& s = *state_;
    using Error = ParsedLog::ParseError;
    try {
        const bool tooLarge = s.total > 0 && s.total >= s.limit;
        s.stopScanner(tooLarge);
        if (tooLarge) {
            s.stopThreads(true);
            return {nullptr, Error::TooLarge};
        }
        if (s.runsCut == 0) {
            if (s.phase == Phase::Broken)
                return {nullptr, Error::NotJson};
            // One piece: the reader of a whole output says what it is.
            return ParsedLog::parseChecked(std::move(s.pending), s.limit);
        }
        if (s.phase == Phase::Closed)
            s.handOver(std::move(s.pending), true);
        s.stopThreads(s.phase != Phase::Closed);
        s.rethrowThreadError();
        if (s.phase != Phase::Closed || s.failed || !s.kept.empty() || !s.log)
            return {nullptr, Error::NotJson};
        return {std::move(s.log), Error::None};
    } catch (const std::bad_alloc&) {
        s.stopThreads(true);
        return {nullptr, Error::OutOfMemory};
    }
}

} // namespace lumora
