/*
 * Writes a whole buffer to a device, going on after partial writes until nothing remains or one
 * fails.
 */
#include "core/write_all.h"

#include <QIODevice>

namespace lumora {

bool writeAll(QIODevice& out, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 written = out.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace lumora
