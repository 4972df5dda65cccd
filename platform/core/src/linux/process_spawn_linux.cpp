#include "process_spawn.h"

#include <fcntl.h>
#include <unistd.h>

namespace lumora::platform::detail {

bool openOutputPipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // A larger pipe halves the context switches for big outputs; the default is fine too.
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
    return true;
}

void prepareSpawn(posix_spawn_file_actions_t*, short*) {}

bool openCloseOnExecPipe(int fds[2])
{
    return pipe2(fds, O_CLOEXEC) == 0;
}

} // namespace lumora::platform::detail
