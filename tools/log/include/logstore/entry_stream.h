#pragma once

#include "logstore/log_entry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::logstore {

// Which entry of which string table each of an entry's nine table texts is (subsystem,
// category, processImagePath, processImageUUID, senderImagePath, senderImageUUID,
// signpostName, formatString, timezoneName): equal keys are equal texts, for caches.
// Tables are numbered once for the life of the process, never again.
struct TextIds {
    std::uint64_t table = 0;
    std::uint32_t of[9] = {};
};

// An entry as its file holds it, to be decoded again on another thread (decodeEntryRecord):
// the record's bytes and the string table it names, both kept by TextOwners.
struct EntryRecord {
    const char* body = nullptr;
    std::uint32_t size = 0;
    std::uint32_t version = 0;
    const std::string_view* strings = nullptr;
    std::string_view bootUUID;
    std::uint64_t table = 0; // the table's number (TextIds)
};

// What keeps an entry's texts valid after its stream has moved on: holding both keeps
// every view of the entry, and its record, readable while the stream lives.
struct TextOwners {
    std::shared_ptr<const void> bytes;
    std::shared_ptr<const void> strings;
    EntryRecord record;
};

// Entries in time order from one source (a store, a logarchive, the journal), and what
// was skipped on the way; `log show` and `log collect` read every source through it.
class EntryStream {
public:
    virtual ~EntryStream() = default;
    // The next entry; valid until the next call. Null at the end.
    virtual const EntryView* next() = 0;
    // What keeps the texts of the entry next() gave valid; null when they live only until
    // the next call (a reader that copies can then hold the owners instead).
    virtual const TextOwners* textOwners() const { return nullptr; }
    // From now on an entry that comes with a record (textOwners()) may have only its time and
    // kinds filled in: for a caller that reads the rest from the record on another thread.
    virtual void decodeOnlyKinds() {}
    // What was skipped so far, one line each ("PATH: skipped ...").
    virtual const std::vector<std::string>& warnings() const = 0;
};

} // namespace lumora::logstore
