#pragma once

#include <atomic>

namespace lumora::platform {

// Ends a running operation from another thread: runProcess() polls its descriptor beside
// the command's output, so a command that never writes or never exits is still ended at
// once. Shared by whoever may cancel and the worker; cancel() may be called from any
// thread, any number of times.
class Cancellation {
public:
    Cancellation();
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    void cancel();
    [[nodiscard]] bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Readable once cancelled; -1 when no descriptor could be made (isCancelled() still works).
    [[nodiscard]] int descriptor() const { return fds_[0]; }

private:
    std::atomic<bool> cancelled_{false};
    int fds_[2] = {-1, -1};
};

} // namespace lumora::platform
