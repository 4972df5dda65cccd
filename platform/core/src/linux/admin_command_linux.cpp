#include "platform/admin_command.h"

#include "admin_command_detail.h"

#include "platform/process_runner.h"

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace {

// pkexec's own statuses: 126 when the user dismissed the dialog, 127 when authorisation
// failed or could not be obtained; any other is the program's.
AdministratorRun::Outcome pkexecOutcome(const ProcessResult& result, const QString& errors)
{
    if (!result.started)
        return AdministratorRun::Outcome::NotPossible;
    switch (result.status) {
    case 0:
        return AdministratorRun::Outcome::Succeeded;
    case 126:
        return AdministratorRun::Outcome::Refused;
    case 127:
        // A wrong password, or a rule that says no, is a refusal; no agent, or an error of
        // pkexec's, means no one could be asked.
        return errors.contains(u"Not authorized"_s) ? AdministratorRun::Outcome::Refused
                                                    : AdministratorRun::Outcome::NotPossible;
    default:
        return AdministratorRun::Outcome::Failed;
    }
}

} // namespace

namespace detail {

QString systemAdministratorLauncherPath()
{
    return u"/usr/bin/pkexec"_s;
}

} // namespace detail

AdministratorRun runWithAdministratorRights(const QString& program, const QStringList& arguments)
{
    // pkexec takes the program and its arguments as they are: no shell, no quoting. Without
    // a desktop agent it would ask on the terminal Lumora was started from, unseen.
    ProcessOptions options;
    options.captureErrorOutput = true;
    const ProcessResult result =
        runProcess(administratorLauncherPath(),
                   QStringList{u"--disable-internal-agent"_s, program} + arguments, options);
    AdministratorRun run;
    run.launcherStarted = result.started;
    run.status = result.status;
    run.errorOutput = QString::fromUtf8(result.errorOutput);
    run.outcome = pkexecOutcome(result, run.errorOutput);
    return run;
}

} // namespace lumora::platform
