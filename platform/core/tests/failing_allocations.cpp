#include "failing_allocations.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t> failFrom{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> failed{0};

} // namespace

// Every unaligned form is replaced, so that what one allocates another frees the same way
// (AddressSanitizer has forms of its own and checks that they pair). The program's own
// definitions take the place of the library's everywhere, Qt's and simdjson's included.
namespace {

void* allocate(std::size_t size)
{
    if (size >= failFrom.load(std::memory_order_relaxed)) {
        failed.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

namespace lumora::testing {

FailingAllocations::FailingAllocations(std::size_t fromBytes)
{
    assert(failFrom.load() == std::numeric_limits<std::size_t>::max() && "one at a time");
    failed.store(0);
    failFrom.store(fromBytes);
}

FailingAllocations::~FailingAllocations()
{
    failFrom.store(std::numeric_limits<std::size_t>::max());
}

std::size_t FailingAllocations::failures() const
{
    return failed.load();
}

} // namespace lumora::testing
