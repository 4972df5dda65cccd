/*
 * Asks every malloc zone to give back as much unused memory as it can.
 */
#include "platform/memory_release.h"

#include <malloc/malloc.h>

namespace lumora::platform {

void returnFreedMemory()
{
    malloc_zone_pressure_relief(nullptr, 0);
}

} // namespace lumora::platform
