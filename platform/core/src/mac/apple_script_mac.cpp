#include "platform/apple_script.h"

#include "platform/process_runner.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace lumora::platform {

bool runAppleScript(const QString& source)
{
    // One -e per line: osascript joins them into one script, so no file is needed.
    QStringList arguments;
    for (const QString& line : source.split(u'\n')) {
        arguments.append(u"-e"_s);
        arguments.append(line);
    }
    const ProcessResult result = runProcess(u"/usr/bin/osascript"_s, arguments);
    return result.started && result.status == 0;
}

} // namespace lumora::platform
