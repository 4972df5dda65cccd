#pragma once

#include <cstddef>

namespace lumora::testing {

// While one is alive, every request to operator new of at least `fromBytes` fails as it
// does when memory has run out. Smaller requests and malloc (QByteArray's buffers) are
// untouched, so a test can make exactly the large allocations of a stage fail, the same
// way on every machine, where an address-space limit depends on the threads and arenas
// the machine happens to have.
class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t fromBytes);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // How many requests have failed since this began.
    [[nodiscard]] std::size_t failures() const;
};

} // namespace lumora::testing
