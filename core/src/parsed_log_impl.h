#pragma once

#include "core/parsed_log.h"

#include <simdjson.h>

#include <array>
#include <memory>
#include <vector>

namespace lumora {

// The parsed entries: simdjson DOM documents, each holding a run of consecutive entries,
// with an index of where each entry's catalogue values sit on its document's tape.
// Tape layout (simdjson's DOM): one 64-bit word per value, its type in the top byte;
// objects and arrays hold the index just past their end in the low 32 bits; strings
// hold an offset into the string buffer (32-bit length, bytes, NUL); numbers occupy
// two words, the value in the second.
// Runs and full index segments are shared between a log and the snapshots grown from it,
// and never written once the log is handed out.
struct ParsedLog::Impl {
    // A slot's value: 0 for an absent key, else the distance from the entry's tape word
    // to the value's, or kFarSlot when that distance does not fit and a scan decides.
    static constexpr std::uint16_t kFarSlot = 0xFFFF;
    // Tape positions no entry starts at: an entry without members keeps no tape words,
    // only which of these it is. Every kept tape starts with kFirstEntryWord unused words.
    static constexpr std::uint32_t kNoObject = 0;
    static constexpr std::uint32_t kEmptyObject = 1;
    static constexpr std::uint32_t kFirstEntryWord = 2;

    // An entry whose members are all catalogue keys, each once, with values that are no
    // array or object (every entry the command prints) keeps no tape words but a record:
    // its values packed in field order, as its shape lays them out. Its row is then
    // kRecordRow | its shape's index, and its tape the record's first byte.
    static constexpr std::uint32_t kRecordRow = 0x80000000u;

    struct Location {
        std::uint32_t chunk; // the run that holds the entry's words or record, if it has any
        std::uint32_t tape;  // its first tape word, or kNoObject / kEmptyObject, or its record
        std::uint32_t row;   // its row of slots in its run, 1-based; 0 when it has no catalogue key
    };

    static bool holdsData(const Location& location)
    {
        return (location.row & kRecordRow) != 0 || location.tape >= kFirstEntryWord;
    }

    // Where each field of a record is: its type as a tape word's type letter, 0 when the
    // entry lacks it, and its offset in the record. A text is 4 bytes (the offset of its
    // length-prefixed bytes in the run's strings), a number 8, a boolean or null none.
    struct Shape {
        std::array<std::uint16_t, kCatalogueFieldCount> offset;
        std::array<char, kCatalogueFieldCount> type;
    };

    // One run's document, its rows of slots (kCatalogueFieldCount per row, row 1 first;
    // entries that find the catalogue's keys at the same distances share one row), and
    // its records with their shapes. Records' texts are in the document's string buffer,
    // each distinct text of a field that repeats kept once.
    struct Chunk {
        simdjson::dom::document document;
        std::vector<std::uint16_t> slots;
        std::vector<std::uint8_t> records;
        std::vector<Shape> shapes;
        std::size_t heldBytes = 0;
    };

    // The index in segments of a fixed size, so that a grown snapshot shares every full
    // one and copies at most one.
    static constexpr std::size_t kSegmentShift = 12;
    static constexpr std::size_t kSegmentSize = std::size_t(1) << kSegmentShift;
    using Segment = std::array<Location, kSegmentSize>;

    const Location& entry(std::size_t index) const
    {
        return (*segments[index >> kSegmentShift])[index & (kSegmentSize - 1)];
    }

    void push(Location location)
    {
        const std::size_t within = count & (kSegmentSize - 1);
        if (within == 0)
            segments.push_back(std::make_shared<Segment>());
        (*segments.back())[within] = location;
        ++count;
    }

    std::vector<std::shared_ptr<const Chunk>> chunks;
    std::vector<std::shared_ptr<Segment>> segments;
    std::size_t count = 0;
    std::size_t heldBytes = 0; // tapes, string buffers and slots as kept
};

namespace detail {

// One run's kept document and its entries' index, as a parse thread leaves it. The
// entries' chunk is set when the run is adopted; their rows count from 1 within `slots`.
struct KeptRun {
    simdjson::dom::document document;
    std::vector<ParsedLog::Impl::Location> entries;
    std::vector<std::uint16_t> slots; // kCatalogueFieldCount per row
    std::vector<std::uint8_t> records;
    std::vector<ParsedLog::Impl::Shape> shapes;
    std::size_t heldBytes = 0;
};

// Parses `length` bytes that hold one JSON array of entries, with simdjson's padding
// readable behind them, on the calling thread's parser, and keeps its elements in `kept`.
// False when they are no valid array; numbers the reader holds not are read as their
// text, as in a whole parse. Memory running out throws std::bad_alloc.
bool keepRun(const char* bytes, std::size_t length, KeptRun& kept);

// Moves a run's document and index to the end of the log.
void adopt(ParsedLog::Impl& impl, KeptRun& run);

} // namespace detail

} // namespace lumora
