#pragma once

// The logarchive tool's logic lives in this library (namespace lumora); its window is
// app/archive_window. Each module adds its header beside this one.
namespace lumora {
} // namespace lumora
