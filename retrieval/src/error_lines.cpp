/*
 * Picks the first non-blank lines of a command's error output, trimmed and shortened, for use in a
 * message.
 */
#include "retrieval/error_lines.h"

#include <QStringList>

namespace lumora {

namespace {
constexpr qsizetype kShownLineLength = 300;
}

QString firstErrorLines(const QString& errorOutput, qsizetype maxLines)
{
    QStringList shown;
    const QStringList lines = errorOutput.split(u'\n');
    for (const QString& line : lines) {
        // Blank lines don't count: with a limit of 1, "\n\nfailed\nmore" gives "failed".
        if (shown.size() >= maxLines)
            break;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // A line of 400 characters becomes its first 300 and an ellipsis.
        shown.append(trimmed.size() > kShownLineLength ? trimmed.left(kShownLineLength) + u'…' : trimmed);
    }
    return shown.join(u'\n');
}

QString firstErrorLines(const QByteArray& errorOutput, qsizetype maxLines)
{
    return firstErrorLines(QString::fromUtf8(errorOutput), maxLines);
}

} // namespace lumora
