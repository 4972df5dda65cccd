#include "platform/process_runner.h"

#include "platform/cancellation.h"
#include "process_spawn.h"

#include <QFile>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

extern char** environ;

namespace lumora::platform {

namespace {

constexpr qsizetype kPadding = 64;
constexpr qsizetype kFirstBufferBytes = qsizetype(1) << 16;
// What a receiver is handed at most at once: the size of the output pipe.
constexpr qsizetype kReceiverBufferBytes = qsizetype(1) << 20;

// Owns one file descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// posix_spawn's file actions and attributes, released on every path.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The child starts with no blocked signals and SIGPIPE at its default, whatever the
// calling thread has set up, and leads a process group of its own, so that ending it
// ends whatever it started too (a helper that kept the output open would otherwise
// outlive it).
void resetChildSignals(SpawnSetup& setup, short flags)
{
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes,
                             flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

// Grows by half, so that the waste stays bounded for a gigabyte of output; realloc moves
// big blocks by remapping pages, not by copying. False when memory ran out.
bool ensureFreeSpace(QByteArray& buffer, qsizetype used)
{
    if (buffer.size() - used >= kFirstBufferBytes / 4)
        return true;
    const qsizetype grown = buffer.size() + std::max(buffer.size() / 2, kFirstBufferBytes);
    try {
        buffer.resize(grown);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

enum class ChunkRead { More, End, Stop };

// One read from `fd` into `buffer` after `used` bytes. Stop: more than `limit` bytes came
// (`used` is then the limit) or no memory is left for them.
ChunkRead readChunk(int fd, qint64 limit, QByteArray& buffer, qsizetype& used)
{
    if (!ensureFreeSpace(buffer, used))
        return ChunkRead::Stop;
    const qint64 allowed = limit - used; // never negative
    const qsizetype space = buffer.size() - used;
    const qsizetype wanted = allowed < space ? static_cast<qsizetype>(allowed) + 1 : space;
    const ssize_t got = ::read(fd, buffer.data() + used, static_cast<size_t>(wanted));
    if (got < 0 && errno == EINTR)
        return ChunkRead::More;
    if (got <= 0)
        return ChunkRead::End;
    used += got;
    if (used > limit) {
        used = static_cast<qsizetype>(limit);
        return ChunkRead::Stop;
    }
    return ChunkRead::More;
}

// Keeps the first `limit` bytes of what `fd` gives; false at its end.
bool readErrorChunk(int fd, qint64 limit, QByteArray& kept)
{
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0)
        return errno == EINTR;
    if (got == 0)
        return false;
    const qint64 room = std::max<qint64>(limit - kept.size(), 0);
    kept.append(chunk, static_cast<qsizetype>(std::min<qint64>(got, room)));
    return true;
}

enum class ReadEnd { Finished, TooLarge, Cancelled };

// Reads standard output to its end (or until more than `limit` bytes came, or no memory
// is left for them), standard error beside it when `errFd` is open (a child that fills one
// pipe while the other is waited on would never end), and watches `cancelFd`.
ReadEnd readOutputs(int outFd, int errFd, int cancelFd, const ProcessOptions& options, qint64 limit,
                    QByteArray& buffer, QByteArray& errors)
{
    const auto& receiver = options.outputReceiver;
    const auto& pieces = options.outputPieces;
    const bool handsOver = receiver || pieces;
    buffer.resize(handsOver ? kReceiverBufferBytes : kFirstBufferBytes);
    qsizetype used = 0;
    // What went to the receiver already.
    qint64 handed = 0;
    bool outOpen = true;
    bool errOpen = errFd >= 0;
    ReadEnd end = ReadEnd::Finished;
    while ((outOpen || errOpen) && end == ReadEnd::Finished) {
        pollfd fds[3];
        nfds_t count = 0;
        if (outOpen)
            fds[count++] = {outFd, POLLIN, 0};
        if (errOpen)
            fds[count++] = {errFd, POLLIN, 0};
        if (cancelFd >= 0)
            fds[count++] = {cancelFd, POLLIN, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t i = 0; i < count && end == ReadEnd::Finished; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == cancelFd) {
                end = ReadEnd::Cancelled;
            } else if (fds[i].fd == outFd) {
                const ChunkRead state = readChunk(outFd, limit - handed, buffer, used);
                if (handsOver && used > 0) {
                    if (pieces) {
                        buffer.resize(used);
                        pieces(buffer);
                        // Taken or not, the next read has a whole buffer again.
                        buffer.resize(kReceiverBufferBytes);
                    } else {
                        receiver(buffer.constData(), static_cast<std::size_t>(used));
                    }
                    handed += used;
                    used = 0;
                }
                if (options.bytesRead != nullptr)
                    options.bytesRead->store(handed + used, std::memory_order_relaxed);
                outOpen = state == ChunkRead::More;
                if (state == ChunkRead::Stop)
                    end = ReadEnd::TooLarge;
            } else {
                errOpen = readErrorChunk(errFd, options.maxErrorOutputBytes, errors);
            }
        }
    }
    buffer.resize(used);
    if (handsOver)
        buffer = QByteArray();
    return end;
}

void padForInPlaceParsing(QByteArray& output)
{
    if (output.capacity() < output.size() + kPadding)
        output.reserve(output.size() + kPadding);
    std::memset(output.data() + output.size(), 0, kPadding);
}

// The command and everything it started.
void killGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

int exitStatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited < 0 ? -1 : exitStatusOf(status);
}

// Waits for the exit while watching the cancellation, so that a command that closed its
// output but never exits can still be ended. False when it was cancelled (and killed).
bool waitForExitOrCancel(pid_t pid, const Cancellation& cancellation, int& exitStatus)
{
    int pause = 1;
    for (;;) {
        int status = 0;
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            exitStatus = exitStatusOf(status);
            return true;
        }
        if (waited < 0 && errno != EINTR) {
            exitStatus = -1;
            return true;
        }
        // Without a descriptor poll() only sleeps, and the flag is looked at each round.
        pollfd wake{cancellation.descriptor(), POLLIN, 0};
        const int woken = ::poll(&wake, wake.fd >= 0 ? 1 : 0, pause);
        if (woken > 0 || cancellation.isCancelled()) {
            killGroup(pid);
            exitStatus = waitForExit(pid);
            return false;
        }
        pause = std::min(pause * 2, 50);
    }
}

// The started command, ended and reaped on every path out, memory running out included.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (pid_ > 0) {
            killGroup(pid_);
            waitForExit(pid_);
        }
    }
    // The caller has reaped it.
    void release() { pid_ = -1; }

private:
    pid_t pid_;
};

} // namespace

ProcessResult runProcess(const QString& program, const QStringList& arguments, const ProcessOptions& options)
{
    ProcessResult result;
    padForInPlaceParsing(result.output);
    if (options.cancellation && options.cancellation->isCancelled()) {
        result.cancelled = true;
        return result;
    }

    const QByteArray path = QFile::encodeName(program);
    if (path.isEmpty())
        return result;
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    argumentBytes.push_back(path);
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<char*> argv;
    argv.reserve(argumentBytes.size() + 1);
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (!detail::openOutputPipe(fds))
        return result;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    int errorFds[2] = {-1, -1};
    if (options.captureErrorOutput && !detail::openOutputPipe(errorFds))
        return result;
    UniqueFd errorReadEnd(errorFds[0]);
    UniqueFd errorWriteEnd(errorFds[1]);

    SpawnSetup setup;
    short flags = 0;
    detail::prepareSpawn(&setup.actions, &flags);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
    if (options.captureErrorOutput)
        posix_spawn_file_actions_adddup2(&setup.actions, errorWriteEnd.get(), STDERR_FILENO);
    resetChildSignals(setup, flags);

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes, argv.data(), environ);
    // Only the child may hold the write end, or reading would never see the end.
    writeEnd.reset();
    errorWriteEnd.reset();
    if (spawnError != 0) {
        result.startError = spawnError;
        return result;
    }
    result.started = true;
    ChildProcess child(pid);

    const qint64 limit = std::max<qint64>(options.maxOutputBytes, 0);
    const int cancelFd = options.cancellation ? options.cancellation->descriptor() : -1;
    const ReadEnd end = readOutputs(readEnd.get(), options.captureErrorOutput ? errorReadEnd.get() : -1,
                                    cancelFd, options, limit, result.output, result.errorOutput);
    result.outputTooLarge = end == ReadEnd::TooLarge;
    result.cancelled = end == ReadEnd::Cancelled;
    if (end != ReadEnd::Finished)
        killGroup(pid);
    readEnd.reset();
    errorReadEnd.reset();
    if (options.cancellation && !result.cancelled)
        result.cancelled = !waitForExitOrCancel(pid, *options.cancellation, result.status);
    else
        result.status = waitForExit(pid);
    child.release();
    padForInPlaceParsing(result.output);
    return result;
}

} // namespace lumora::platform
