// The stand-in over the systemd journal against journalctl on the same files: every entry
// as JSON, and one hour out of a month (a seek for both). The journal is made here, by
// systemd-journal-remote from the generator's entries in the journal's export form.

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// Runs a program with its output thrown away; false when it fails.
bool runQuietly(const QString& program, const QStringList& args)
{
    QProcess process;
    // The output goes straight to the null device, so the timed runs don't include this process
    // reading and buffering a large JSON stream.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // journalctl gets its --since and --until below without an offset and reads them as local
    // time. With TZ set to UTC, they name the same hour as the +0000 bounds given to the other
    // program.
    env.insert(u"TZ"_s, u"UTC"_s);
    process.setProcessEnvironment(env);
    process.start(program, args);
    // The wait has no time limit, since a run over the full journal may be long, and it gives
    // false when the program could not start. The exit status is tested before the exit code
    // because the code means nothing after a crash.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool small = bench::smallRun(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath() + u"/../bin"_s;
    // With a list of folders given, findExecutable looks only there and not in PATH, where this
    // helper is not normally installed.
    const QString remote = QStandardPaths::findExecutable(u"systemd-journal-remote"_s,
                                                          {u"/usr/lib/systemd"_s, u"/lib/systemd"_s});
    const QString journalctl = QStandardPaths::findExecutable(u"journalctl"_s);
    if (remote.isEmpty() || journalctl.isEmpty()) {
        std::fprintf(
            stderr,
            "journal_bench: systemd-journal-remote or journalctl is missing (scripts/install-deps)\n");
        return 1;
    }
    QTemporaryDir dir;
    const int entries = small ? 20000 : 1000000;
    const QString exported = dir.filePath(u"month.export"_s);
    // The journal file goes one level below the folder that both programs are given, in a
    // directory named with 32 hex digits, the form of a machine ID.
    const QString machine = dir.filePath(u"journal/6c756d6f72612d64656d6f2d686f7374"_s);
    QDir().mkpath(machine);
    // The order matters: the second command reads the export file that the first one writes, and
    // || skips it when the first has failed.
    if (!runQuietly(bin + u"/lumora-loggen"_s,
                    {u"journal"_s, u"--output"_s, exported, u"--entries"_s, QString::number(entries),
                     u"--span"_s, u"30d"_s, u"--end"_s, u"2026-12-01 00:00:00+0000"_s})
        || !runQuietly(remote, {u"--output="_s + machine + u"/system.journal"_s, exported})) {
        std::fprintf(stderr, "journal_bench: cannot make the journal\n");
        return 1;
    }
    QFile::remove(exported);
    const QString folder = dir.filePath(u"journal"_s);
    const QString log = bin + u"/log"_s;
    // These arguments serve both measurements: alone for the whole journal, and with the hour's
    // bounds appended for the seek.
    const QStringList all{u"show"_s, u"--archive"_s, folder,      u"--style"_s,
                          u"json"_s, u"--info"_s,    u"--debug"_s};
    // The span is 30 days ending on 1 December, so it starts on 1 November and this hour falls
    // near its middle. Neither program can find it right at an end of the journal.
    const QStringList hour{u"--start"_s, u"2026-11-15 12:00:00+0000"_s, u"--end"_s,
                           u"2026-11-15 13:00:00+0000"_s};
    const int runs = small ? 1 : 3;
    bool ok = true;
    const auto timed = [&](const QString& program, const QStringList& args) {
        // runQuietly stands left of && so that it runs even after an earlier failure. The other
        // way round, one failed run would skip the later ones and the median would time nothing.
        return bench::medianSeconds(runs, [&] { ok = runQuietly(program, args) && ok; });
    };
    std::printf("%d journal entries over 30 days\n", entries);
    bench::printHeader();
    const double ours = timed(log, all);
    const double theirs = timed(journalctl, {u"-D"_s, folder, u"-o"_s, u"json"_s});
    bench::printRow(u"every entry to JSON (journalctl -o json = 1)"_s, ours, theirs, 1.0);
    const double oursHour = timed(log, all + hour);
    const double theirsHour =
        timed(journalctl, {u"-D"_s, folder, u"-o"_s, u"json"_s, u"--since"_s, u"2026-11-15 12:00:00"_s,
                           u"--until"_s, u"2026-11-15 13:00:00"_s});
    bench::printRow(u"one hour of the month (journalctl = 1)"_s, oursHour, theirsHour, 2.0);
    // A failed run doesn't stop the table from being printed; it shows only in the exit code.
    return ok ? 0 : 1;
}
