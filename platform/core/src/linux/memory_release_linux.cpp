#include "platform/memory_release.h"

#include <malloc.h>

namespace lumora::platform {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, the parse threads' included, gives back its free pages.
    malloc_trim(0);
#endif
}

} // namespace lumora::platform
