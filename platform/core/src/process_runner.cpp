#include "platform/process_runner.h"

#include "process_spawn.h"

#include <QFile>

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
// calling thread has set up.
void resetChildSignals(SpawnSetup& setup, short flags)
{
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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

// Reads to the end, or until more than `limit` bytes came or no memory is left for them;
// true when reading stopped early.
bool readToEnd(int fd, qint64 limit, QByteArray& buffer)
{
    buffer.resize(kFirstBufferBytes);
    qsizetype used = 0;
    bool tooLarge = false;
    for (;;) {
        if (!ensureFreeSpace(buffer, used)) {
            tooLarge = true;
            break;
        }
        const qint64 allowed = limit - used; // never negative
        const qsizetype space = buffer.size() - used;
        const qsizetype wanted = allowed < space ? static_cast<qsizetype>(allowed) + 1 : space;
        const ssize_t got = ::read(fd, buffer.data() + used, static_cast<size_t>(wanted));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += got;
        if (used > limit) {
            used = static_cast<qsizetype>(limit);
            tooLarge = true;
            break;
        }
    }
    buffer.resize(used);
    return tooLarge;
}

void padForInPlaceParsing(QByteArray& output)
{
    if (output.capacity() < output.size() + kPadding)
        output.reserve(output.size() + kPadding);
    std::memset(output.data() + output.size(), 0, kPadding);
}

int waitForExit(pid_t pid)
{
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ProcessResult runProcess(const QString& program, const QStringList& arguments, const ProcessOptions& options)
{
    ProcessResult result;
    padForInPlaceParsing(result.output);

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

    SpawnSetup setup;
    short flags = 0;
    detail::prepareSpawn(&setup.actions, &flags);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
    resetChildSignals(setup, flags);

    pid_t pid = -1;
    const int spawnError =
        ::posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes, argv.data(), environ);
    // Only the child may hold the write end, or reading would never see the end.
    writeEnd.reset();
    if (spawnError != 0)
        return result;
    result.started = true;

    const qint64 limit = std::max<qint64>(options.maxOutputBytes, 0);
    result.outputTooLarge = readToEnd(readEnd.get(), limit, result.output);
    if (result.outputTooLarge)
        ::kill(pid, SIGKILL);
    readEnd.reset();
    result.status = waitForExit(pid);
    padForInPlaceParsing(result.output);
    return result;
}

} // namespace lumora::platform
