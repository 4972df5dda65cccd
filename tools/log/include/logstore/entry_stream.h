#pragma once

#include "logstore/log_entry.h"

#include <string>
#include <vector>

namespace lumora::logstore {

// Entries in time order from one source (a store, a logarchive, the journal), and what
// was skipped on the way; `log show` and `log collect` read every source through it.
class EntryStream {
public:
    virtual ~EntryStream() = default;
    // The next entry; valid until the next call. Null at the end.
    virtual const EntryView* next() = 0;
    // What was skipped so far, one line each ("PATH: skipped ...").
    virtual const std::vector<std::string>& warnings() const = 0;
};

} // namespace lumora::logstore
