#pragma once

#include "retrieval/log_query.h"

#include <QString>

#include <optional>

namespace lumora {

// A path handed over from outside the window (the command line, a drop, the file manager)
// as a window's source: the source, or a sentence saying plainly why the path is none.
struct OutsideSource {
    std::optional<LogSource> source;
    QString refusal; // when there is no source
    // The newest modification of the source's tracev3 files, where one can be read: a
    // store's file is written until its last entry, so the log the source holds ends there.
    std::optional<ReferenceSeconds> lastWritten;
};

// A folder whose name ends in ".logarchive" is a logarchive, a regular file whose name
// ends in ".tracev3" a single file; either must be readable. Links are followed.
[[nodiscard]] OutsideSource sourceFromOutside(const QString& path);

} // namespace lumora
