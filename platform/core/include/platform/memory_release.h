#pragma once

namespace lumora::platform {

// Hands the memory the process has freed back to the system. The allocator keeps freed
// pages for later use, so a window that let a large log go would otherwise stay at its
// largest size; after the entries of a fetch are dropped, this returns them.
void returnFreedMemory();

} // namespace lumora::platform
