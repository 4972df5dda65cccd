#include "platform/memory_release.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace lumora::platform {

namespace {

// Large memory let go is kept for the next that asks for the same size, up to this much in
// all: memory the system takes back costs it many times more to give again than to fill
// (on a virtual machine the host takes the pages back too), so an analysis run again, or
// in the other form, would otherwise spend most of its time on its own output's pages.
constexpr std::size_t kKeptBytes = std::size_t(128) << 20;

struct KeptMemory {
    std::mutex mutex;
    std::vector<std::pair<char*, std::size_t>> blocks;
    std::size_t bytes = 0;
};

KeptMemory& keptMemory()
{
    // Never destroyed: blocks are let go until the last thread ends, after static objects.
    static KeptMemory* const kept = new KeptMemory;
    return *kept;
}

char* takeKept(std::size_t size)
{
    KeptMemory& kept = keptMemory();
    const std::lock_guard lock(kept.mutex);
    for (auto block = kept.blocks.begin(); block != kept.blocks.end(); ++block) {
        if (block->second == size) {
            char* const memory = block->first;
            kept.bytes -= size;
            kept.blocks.erase(block);
            return memory;
        }
    }
    return nullptr;
}

void letGo(char* memory, std::size_t size)
{
    {
        KeptMemory& kept = keptMemory();
        const std::lock_guard lock(kept.mutex);
        if (kept.bytes + size <= kKeptBytes) {
            kept.blocks.emplace_back(memory, size);
            kept.bytes += size;
            return;
        }
    }
    ::munmap(memory, size);
}

} // namespace

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, the parse threads' included, gives back its free pages.
    malloc_trim(0);
#endif
    std::vector<std::pair<char*, std::size_t>> blocks;
    {
        KeptMemory& kept = keptMemory();
        const std::lock_guard lock(kept.mutex);
        blocks.swap(kept.blocks);
        kept.bytes = 0;
    }
    for (const auto& [memory, size] : blocks)
        ::munmap(memory, size);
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
    if (char* const kept = takeKept(size))
        return kept;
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
            return std::shared_ptr<char[]>(memory, [size](char* block) { letGo(block, size); });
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
    letGo(static_cast<char*>(memory), largeSize(bytes));
}

} // namespace lumora::platform
