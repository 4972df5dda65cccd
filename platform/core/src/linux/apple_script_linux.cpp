#include "platform/apple_script.h"

namespace lumora::platform {

bool runAppleScript(const QString&)
{
    // No AppleScript here, and no settings pane for it to open.
    return false;
}

} // namespace lumora::platform
