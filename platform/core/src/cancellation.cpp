#include "platform/cancellation.h"

#include "process_spawn.h"

#include <unistd.h>

namespace lumora::platform {

Cancellation::Cancellation()
{
    // Spawns may run on other threads meanwhile: no child may inherit the pipe.
    if (!detail::openCloseOnExecPipe(fds_))
        fds_[0] = fds_[1] = -1;
}

Cancellation::~Cancellation()
{
    for (const int fd : fds_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void Cancellation::cancel()
{
    if (cancelled_.exchange(true, std::memory_order_acq_rel))
        return;
    if (fds_[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(fds_[1], &wake, 1);
    }
}

} // namespace lumora::platform
