#include "csv_page_warmer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lumora {

namespace {

constexpr std::size_t kStopped = std::numeric_limits<std::size_t>::max();
// How far ahead of the writer pages are mapped: far enough to stay ahead, little enough
// that the room a generous reservation leaves unused mostly stays unmapped.
constexpr std::size_t kLeadBytes = std::size_t(16) << 20;
constexpr std::size_t kStepBytes = std::size_t(1) << 20;

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
constexpr bool kCanMapAhead = true;

bool mapPages(char* begin, std::size_t bytes)
{
    return madvise(begin, bytes, MADV_POPULATE_WRITE) == 0;
}

std::size_t pageBytes()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}
#else
constexpr bool kCanMapAhead = false;

bool mapPages(char*, std::size_t)
{
    return false;
}

std::size_t pageBytes()
{
    return 4096;
}
#endif

} // namespace

void PageWarmer::start(const void* begin, std::size_t bytes)
{
    stop();
    if (!kCanMapAhead || !begin)
        return;
    // Only whole pages inside the buffer: the partial ones at its ends hold other data.
    const std::size_t page = pageBytes();
    const auto address = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (address + page - 1) / page * page;
    const std::uintptr_t last = (address + bytes) / page * page;
    if (last <= first + kStepBytes)
        return;
    written_.store(0);
    try {
        helper_ = std::thread(
            [this, first, last, page] { run(reinterpret_cast<char*>(first), last - first, page); });
    } catch (const std::system_error&) {
        // Without a thread the writer faults its pages in itself.
    }
}

void PageWarmer::written(std::size_t bytes)
{
    if (!helper_.joinable())
        return;
    written_.store(bytes);
    written_.notify_one();
}

void PageWarmer::stop()
{
    if (!helper_.joinable())
        return;
    written_.store(kStopped);
    written_.notify_one();
    helper_.join();
}

void PageWarmer::run(char* begin, std::size_t bytes, std::size_t page)
{
    std::size_t mapped = 0;
    while (true) {
        const std::size_t written = written_.load();
        if (written == kStopped)
            return;
        // Whole pages: each step must start on a page boundary.
        const std::size_t target = std::min(bytes, (written + kLeadBytes) / page * page);
        if (mapped >= target) {
            if (mapped >= bytes)
                return;
            written_.wait(written);
            continue;
        }
        const std::size_t step = std::min(target - mapped, kStepBytes);
        // Fails where the kernel cannot do it; the writer then faults on its own.
        if (!mapPages(begin + mapped, step))
            return;
        mapped += step;
    }
}

} // namespace lumora
