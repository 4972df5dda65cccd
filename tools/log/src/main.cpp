// The stand-in `log` command: `log show`, `log stream` and `log collect` over the store of this project.
#include "logstore/collect_command.h"
#include "logstore/show_command.h"
#include "logstore/stream_command.h"

#include <platform/system_info.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace lumora::logstore;

namespace {

void printError(std::string_view message)
{
    // A string_view need not end in a null byte, so the length is passed as the precision.
    std::fprintf(stderr, "log: %.*s\n", static_cast<int>(message.size()), message.data());
}

int show(const std::vector<std::string_view>& args)
{
    const auto parsed = parseShowArguments(args, currentTimeMicros(), storeRoot());
    // Empty options mean that parsing ended the command; the parser then supplies both the text
    // and the exit status.
    if (!parsed.options) {
        printError(parsed.error);
        return parsed.status;
    }
    std::string error;
    std::vector<std::string> warnings;
    const int status = runShow(*parsed.options, STDOUT_FILENO, error, warnings);
    // Warnings go out before the status is looked at, so they appear on failure too.
    for (const std::string& warning : warnings)
        printError("warning: " + warning);
    if (status != kStatusOk)
        printError(error);
    return status;
}

// The write end of the pipe a stop signal is told through.
int stopSignalFd = -1;

// Runs as a signal handler, so it does no more than write one byte, a call POSIX allows there. The
// pipe is non-blocking: if it is full the write fails instead of hanging, and the bytes already
// waiting still tell the reader to stop. errno is put back because the interrupted code may be
// about to read it.
void tellStop(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopSignalFd, &byte, 1);
    errno = saved;
}

int stream(const std::vector<std::string_view>& args)
{
    const auto parsed = parseStreamArguments(args, storeRoot());
    if (!parsed.options) {
        printError(parsed.error);
        return parsed.status;
    }
    const LiveSource live = parsed.options->liveSource;
    // An explicit choice wins; only Automatic asks for the default of the system.
    const bool journal =
        live == LiveSource::Journal || (live == LiveSource::Automatic && defaultLiveSourceIsJournal());
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        printError("cannot make a pipe to be told of signals");
        return kStatusIoError;
    }
    // Must be set before the handlers are installed, since a signal may arrive right after
    // sigaction and tellStop writes to this descriptor.
    stopSignalFd = stopPipe[1];
    struct sigaction action = {};
    action.sa_handler = tellStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::string error;
    std::vector<std::string> warnings;
    // Both streams get the read end of the pipe, which becomes readable once SIGTERM or SIGINT has
    // arrived.
    const int status = journal
                           ? runJournalStream(*parsed.options, STDOUT_FILENO, stopPipe[0], error, warnings)
                           : runStream(*parsed.options, STDOUT_FILENO, stopPipe[0], error, warnings);
    for (const std::string& warning : warnings)
        printError("warning: " + warning);
    if (status != kStatusOk)
        printError(error);
    return status;
}

int collect(const std::vector<std::string_view>& args)
{
    const auto parsed = parseCollectArguments(args, currentTimeMicros());
    if (!parsed.options) {
        printError(parsed.error);
        return parsed.status;
    }
    // Checked after parsing, so a mistyped command is reported as such to any user, and before an
    // archive is begun. The message is printed without the "log: " prefix.
    if (!lumora::platform::currentUserIsAdministrator()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(notAdministratorMessage().size()),
                     notAdministratorMessage().data());
        return kStatusNoPermission;
    }
    std::string error;
    std::vector<std::string> warnings;
    const LiveSource source = parsed.options->liveSource;
    const bool journal =
        source == LiveSource::Journal || (source == LiveSource::Automatic && defaultLiveSourceIsJournal());
    // The two builders differ in their source, the journal or the store; output, range and
    // reporting are the same.
    const int status = journal ? buildJournalLogarchive(liveJournal(), parsed.options->output,
                                                        parsed.options->range, error, warnings)
                               : buildLogarchive(storeRoot(), parsed.options->output, parsed.options->range,
                                                 error, warnings);
    for (const std::string& warning : warnings)
        printError("warning: " + warning);
    if (status != kStatusOk)
        printError(error);
    else
        std::printf("Archive successfully written to %s\n", parsed.options->output.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that goes away early is no reason to die by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    // Help that was asked for goes to stdout with success; a bare command gets the same text on
    // stderr with the usage status.
    if (args.empty() || args.front() == "help" || args.front() == "--help" || args.front() == "-h") {
        std::fputs(usageText().c_str(), args.empty() ? stderr : stdout);
        return args.empty() ? kStatusUsage : kStatusOk;
    }
    const std::string_view verb = args.front();
    // verb stays valid after the erase because it views the characters of argv, not the vector's
    // element.
    args.erase(args.begin());
    if (verb == "show")
        return show(args);
    if (verb == "stream")
        return stream(args);
    if (verb == "collect")
        return collect(args);
    printError("unknown command \"" + std::string(verb)
               + "\" (this log command knows show, stream and collect)");
    std::fputs(usageText().c_str(), stderr);
    return kStatusUsage;
}
