#include "platform/admin_command.h"

#include "platform/process_runner.h"

using namespace Qt::StringLiterals;

namespace lumora::platform {

bool runWithAdministratorRights(const QString& program, const QStringList& arguments)
{
    const QString statement = administratorShellScript(shellCommandLine(program, arguments));
    const ProcessResult result = runProcess(u"/usr/bin/osascript"_s, {u"-e"_s, statement});
    return result.started && result.status == 0;
}

} // namespace lumora::platform
