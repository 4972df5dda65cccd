#pragma once

#include <spawn.h>

namespace lumora::platform::detail {

// Opens the output pipe with close-on-exec on both ends, so that no other child started
// at the same time keeps its write end open; false on failure.
bool openOutputPipe(int fds[2]);
// Lets the system add what it needs to the spawn (extra attributes, inherited descriptors).
void prepareSpawn(posix_spawn_file_actions_t* actions, short* flags);
// A plain pipe with close-on-exec on both ends, made at once where the system can.
bool openCloseOnExecPipe(int fds[2]);

} // namespace lumora::platform::detail
