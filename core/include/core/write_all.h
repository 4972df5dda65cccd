#pragma once

#include <QtGlobal>

class QIODevice;

namespace lumora {

// Writes all `size` bytes, retrying after a short write so that a full disk is reported by
// the device's own error; false when a write fails or writes nothing.
[[nodiscard]] bool writeAll(QIODevice& out, const char* data, qint64 size);

} // namespace lumora
