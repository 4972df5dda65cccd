#pragma once

#include "core/parsed_log.h"

#include <simdjson.h>

#include <vector>

namespace lumora {

// The parsed entries: simdjson DOM documents, each holding a run of consecutive entries,
// with an index of where each entry's catalogue values sit on its document's tape.
// Tape layout (simdjson's DOM): one 64-bit word per value, its type in the top byte;
// objects and arrays hold the index just past their end in the low 32 bits; strings
// hold an offset into the string buffer (32-bit length, bytes, NUL); numbers occupy
// two words, the value in the second.
struct ParsedLog::Impl {
    // A slot's value: 0 for an absent key, else the distance from the entry's tape word
    // to the value's, or kFarSlot when that distance does not fit and a scan decides.
    static constexpr std::uint16_t kFarSlot = 0xFFFF;
    // Tape positions no entry starts at: an entry without members keeps no tape words,
    // only which of these it is. Every kept tape starts with kFirstEntryWord unused words.
    static constexpr std::uint32_t kNoObject = 0;
    static constexpr std::uint32_t kEmptyObject = 1;
    static constexpr std::uint32_t kFirstEntryWord = 2;

    struct Location {
        std::uint32_t chunk; // the document that holds the entry's words, if it has any
        std::uint32_t tape;  // its first tape word, or kNoObject / kEmptyObject
        std::uint32_t row;   // its row of slots; row 0, all absent, is shared
    };

    std::vector<simdjson::dom::document> chunks;
    std::vector<Location> entries;
    // kCatalogueFieldCount per row. Entries that find the catalogue's keys at the same
    // distances, as consecutive entries of the command mostly do, share one row.
    std::vector<std::uint16_t> slots;
    std::size_t heldBytes = 0; // tapes and string buffers as kept
};

} // namespace lumora
