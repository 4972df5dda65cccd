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

    struct Location {
        std::uint32_t chunk;
        std::uint32_t tape;
    };

    std::vector<simdjson::dom::document> chunks;
    std::vector<Location> entries;
    std::vector<std::uint16_t> slots; // kCatalogueFieldCount per entry
    std::size_t heldBytes = 0;        // tapes and string buffers as kept
};

} // namespace lumora
