#pragma once

// The log check's and start-up checks' logic lives in this library (namespace lumora);
// the log-check window is app/logcheck_window. Each module adds its header beside this one.
namespace lumora {
} // namespace lumora
