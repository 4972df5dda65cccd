#include "process_spawn.h"

#include <fcntl.h>
#include <unistd.h>

namespace lumora::platform::detail {

bool openOutputPipe(int fds[2])
{
    if (pipe(fds) != 0)
        return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

bool openCloseOnExecPipe(int fds[2])
{
    return openOutputPipe(fds);
}

void prepareSpawn(posix_spawn_file_actions_t* actions, short* flags)
{
    // macOS has no pipe2: closing every descriptor not named here closes the race that
    // pipe() followed by fcntl() leaves open.
    *flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    posix_spawn_file_actions_addinherit_np(actions, STDIN_FILENO);
    posix_spawn_file_actions_addinherit_np(actions, STDERR_FILENO);
}

} // namespace lumora::platform::detail
