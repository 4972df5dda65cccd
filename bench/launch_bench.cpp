// What the start-up checks add to a launch, on the stand-in's demo store (a day of
// generated entries up to now and the feeder beside it, as the run command makes them;
// without the feeder the last two seconds are often empty): each check, and the five in
// the launch's order, against the allowance of 300 ms. The log-check report on the same
// store is shown beside them.
#include "bench_support.h"

#include <diagnostics/log_check_report.h>
#include <diagnostics/startup_checks.h>
#include <platform/log_command.h>
#include <platform/process_runner.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

constexpr double kLaunchAllowanceSeconds = 0.3;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool small = bench::smallRun(argc, argv);
    const int runs = small ? 5 : 15;
    const QString bin = QCoreApplication::applicationDirPath() + u"/../bin"_s;

    QTemporaryDir root;
    const platform::ProcessResult made =
        platform::runProcess(bin + u"/lumora-loggen"_s, {u"store"_s, u"--root"_s, root.path(), u"--span"_s,
                                                         u"1d"_s, u"--end"_s, u"now"_s});
    if (!root.isValid() || !made.started || made.status != 0) {
        std::fprintf(stderr, "cannot make the demo store\n");
        return 1;
    }
    // The stand-in finds the store through its variable; the checks through the platform.
    qputenv("LUMORA_LOG_STORE_ROOT", root.path().toLocal8Bit());
    platform::setLogStoreRootForTesting(root.path());
    platform::setLogCommandPathForTesting(bin + u"/log"_s);
    QProcess feeder;
    feeder.start(bin + u"/lumora-loggen"_s, {u"feed"_s, u"--root"_s, root.path()});
    if (!feeder.waitForStarted()) {
        std::fprintf(stderr, "cannot start the feeder\n");
        return 1;
    }
    QThread::sleep(3);

    const QList<diagnostics::StartupCheck> checks = diagnostics::startupChecks();
    for (const diagnostics::StartupCheck& check : checks) {
        if (!check.check())
            std::fprintf(stderr, "note: %s fails on this machine\n", check.name.toUtf8().constData());
    }

    bench::printHeader();
    for (const diagnostics::StartupCheck& check : checks) {
        const double seconds = bench::medianSeconds(runs, [&] { (void)check.check(); });
        bench::printRow(check.name, seconds, kLaunchAllowanceSeconds, 1.0);
    }
    const double all = bench::medianSeconds(runs, [&] {
        for (const diagnostics::StartupCheck& check : checks)
            (void)check.check();
    });
    bench::printRow(u"the five checks in launch order"_s, all, kLaunchAllowanceSeconds, 1.0);
    const double report = bench::medianSeconds(
        runs, [] { (void)diagnostics::logCheckReport(diagnostics::LogCheckInputs::current()); });
    // Off the main thread in the window; shown for scale, against the same allowance.
    bench::printRow(u"log-check report (worker)"_s, report, kLaunchAllowanceSeconds, 1.0);
    feeder.kill();
    feeder.waitForFinished();
    return 0;
}
