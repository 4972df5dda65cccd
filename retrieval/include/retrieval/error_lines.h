#pragma once

#include <QByteArray>
#include <QString>

namespace lumora {

// The first lines of what a command said on standard error, blank ones left out, each
// cut at a readable length: the detail shown beside a failure or a warning.
[[nodiscard]] QString firstErrorLines(const QString& errorOutput, qsizetype maxLines = 5);
[[nodiscard]] QString firstErrorLines(const QByteArray& errorOutput, qsizetype maxLines = 5);

} // namespace lumora
