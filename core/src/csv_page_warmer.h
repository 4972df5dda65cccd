#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace lumora {

// Maps the pages of a buffer that is filled front to back a little ahead of its writer,
// on a thread of its own: on a large text the writer would otherwise spend about as long
// in page faults as in writing. Mapping a page never changes what it holds, so the
// helper needs no lock against the writer. Where the platform cannot map pages ahead,
// nothing happens and the writer faults them in as before.
class PageWarmer {
public:
    PageWarmer() = default;
    // Starts on [begin, begin + bytes), memory that stays allocated until stop().
    void start(const void* begin, std::size_t bytes);
    // The writer has filled the first `bytes` bytes.
    void written(std::size_t bytes);
    // Waits for the helper to end; after this the buffer may move or be freed.
    void stop();
    ~PageWarmer() { stop(); }

    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

private:
    void run(char* begin, std::size_t bytes, std::size_t page);

    std::atomic<std::size_t> written_{0};
    std::thread helper_;
};

} // namespace lumora
