#pragma once

#include <cstddef>
#include <memory>

namespace lumora::platform {

// Hands the memory the process has freed back to the system. The allocator keeps freed
// pages for later use, so a window that let a large log go would otherwise stay at its
// largest size; after the entries of a fetch are dropped, this returns them, and the
// large memory kept for reuse (allocateTextBlock) too.
void returnFreedMemory();

// A block of `bytes` for text written once and kept whole. A large one is asked of the
// system in large pages where it has them: a few faults, each filling two megabytes,
// instead of one for every four kilobytes written (which for tens of megabytes of output
// costs more than writing them). Large blocks let go, up to 128 MiB of them, are kept for
// the next of the same size until returnFreedMemory.
std::shared_ptr<char[]> allocateTextBlock(std::size_t bytes);

// Memory for a large table, in large pages as allocateTextBlock's; throws std::bad_alloc
// when the system has none to give. Given back with releaseLargeMemory and the same size.
void* allocateLargeMemory(std::size_t bytes);
void releaseLargeMemory(void* memory, std::size_t bytes);
// A large page, which large memory comes in whole.
inline constexpr std::size_t kLargeMemoryBytes = std::size_t(2) << 20;
// The least size worth asking allocateLargeMemory for: filling a whole large page costs
// less than the faults of an eighth of it in small ones.
inline constexpr std::size_t kLargeTableBytes = kLargeMemoryBytes / 8;

// An allocator for standard containers that asks allocateLargeMemory for the large ones.
template<typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template<typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept
    {}
    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) >= kLargeTableBytes)
            return static_cast<T*>(allocateLargeMemory(n * sizeof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* memory, std::size_t n) noexcept
    {
        if (n * sizeof(T) >= kLargeTableBytes)
            releaseLargeMemory(memory, n * sizeof(T));
        else
            std::allocator<T>().deallocate(memory, n);
    }
    template<typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace lumora::platform
