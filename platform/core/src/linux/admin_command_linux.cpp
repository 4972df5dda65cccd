#include "platform/admin_command.h"

#include "platform/process_runner.h"

using namespace Qt::StringLiterals;

namespace lumora::platform {

bool runWithAdministratorRights(const QString& program, const QStringList& arguments)
{
    // pkexec takes the program and its arguments as they are: no shell, no quoting.
    const ProcessResult result = runProcess(u"/usr/bin/pkexec"_s, QStringList{program} + arguments);
    return result.started && result.status == 0;
}

} // namespace lumora::platform
