#include "platform/admin_command.h"

#include "admin_command_detail.h"

#include "platform/process_runner.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace detail {

QString systemAdministratorLauncherPath()
{
    return u"/usr/bin/osascript"_s;
}

} // namespace detail

AdministratorRun runWithAdministratorRights(const QString& program, const QStringList& arguments)
{
    const QString statement = administratorShellScript(shellCommandLine(program, arguments));
    ProcessOptions options;
    options.captureErrorOutput = true;
    const ProcessResult result = runProcess(administratorLauncherPath(), {u"-e"_s, statement}, options);
    AdministratorRun run;
    run.launcherStarted = result.started;
    run.status = result.status;
    run.errorOutput = QString::fromUtf8(result.errorOutput);
    if (!result.started) {
        run.outcome = AdministratorRun::Outcome::NotPossible;
        return run;
    }
    if (result.status == 0) {
        run.outcome = AdministratorRun::Outcome::Succeeded;
        return run;
    }
    // osascript ends "execution error: <message> (<number>)": -128 is the user's cancel,
    // -60005 a denied and -60006 a cancelled authorisation; other negative numbers are
    // errors of the asking itself; a positive number is the command's status.
    static const QRegularExpression number(u"\\((-?\\d+)\\)\\s*$"_s);
    const QRegularExpressionMatch match = number.match(run.errorOutput);
    const int code = match.hasMatch() ? match.captured(1).toInt() : 0;
    if (code == -128 || code == -60005 || code == -60006)
        run.outcome = AdministratorRun::Outcome::Refused;
    else if (code < 0)
        run.outcome = AdministratorRun::Outcome::NotPossible;
    else {
        run.outcome = AdministratorRun::Outcome::Failed;
        if (code > 0)
            run.status = code;
    }
    return run;
}

} // namespace lumora::platform
