#include "platform/memory_release.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace lumora::platform {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, the parse threads' included, gives back its free pages.
    malloc_trim(0);
#endif
}

namespace {

constexpr std::size_t kLargePage = kLargeMemoryBytes;

std::size_t largeSize(std::size_t bytes)
{
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

// Whole large pages, mapped one over and cut to a boundary, as a large page must start on
// one; null when nothing could be mapped.
char* mapLarge(std::size_t bytes)
{
    const std::size_t size = largeSize(bytes);
    void* const mapped =
        ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::size_t after = kLargePage - (aligned - start); after > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), after);
    auto* const memory = reinterpret_cast<char*>(aligned);
    // Only a hint: without large pages the memory is an ordinary mapping.
    ::madvise(memory, size, MADV_HUGEPAGE);
    return memory;
}

} // namespace

std::shared_ptr<char[]> allocateTextBlock(std::size_t bytes)
{
    if (bytes >= kLargePage) {
        if (char* const memory = mapLarge(bytes)) {
            const std::size_t size = largeSize(bytes);
            return std::shared_ptr<char[]>(memory, [size](char* block) { ::munmap(block, size); });
        }
    }
    return std::shared_ptr<char[]>(new char[bytes]);
}

void* allocateLargeMemory(std::size_t bytes)
{
    if (char* const memory = mapLarge(bytes))
        return memory;
    throw std::bad_alloc();
}

void releaseLargeMemory(void* memory, std::size_t bytes)
{
    ::munmap(memory, largeSize(bytes));
}

} // namespace lumora::platform
