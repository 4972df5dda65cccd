#include "platform/memory_release.h"

#include <malloc/malloc.h>

#include <new>

namespace lumora::platform {

void returnFreedMemory()
{
    malloc_zone_pressure_relief(nullptr, 0);
}

std::shared_ptr<char[]> allocateTextBlock(std::size_t bytes)
{
    // The allocator maps large blocks itself; the system has no large pages to ask for.
    return std::shared_ptr<char[]>(new char[bytes]);
}

void* allocateLargeMemory(std::size_t bytes)
{
    return ::operator new(bytes);
}

void releaseLargeMemory(void* memory, std::size_t)
{
    ::operator delete(memory);
}

} // namespace lumora::platform
