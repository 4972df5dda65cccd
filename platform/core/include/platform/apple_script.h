#pragma once

#include <QString>

namespace lumora::platform {

// Compiles and runs an AppleScript source through osascript and waits for it. Errors
// from compiling or running it are the caller's to ignore: false when it did not run to
// its end. Systems without AppleScript (Linux) run nothing and give false.
bool runAppleScript(const QString& source);

} // namespace lumora::platform
