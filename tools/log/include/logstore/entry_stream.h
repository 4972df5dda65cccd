#pragma once

#include "logstore/log_entry.h"

#include <memory>
#include <string>
#include <vector>

namespace lumora::logstore {

// What keeps an entry's texts valid after its stream has moved on: holding both keeps
// every view of the entry readable while the stream lives.
struct TextOwners {
    std::shared_ptr<const void> bytes;
    std::shared_ptr<const void> strings;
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
    // What was skipped so far, one line each ("PATH: skipped ...").
    virtual const std::vector<std::string>& warnings() const = 0;
};

} // namespace lumora::logstore
