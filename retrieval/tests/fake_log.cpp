/*
 * Drives a scripted `log` command through small files in one temporary folder: setters write a
 * file named after the case plus a suffix, and the queries read files that the running command is
 * expected to leave there. The constructor publishes the folder in an environment variable and
 * installs the script's path, and the destructor takes both back. Live feeds use a FIFO instead:
 * makeFeed() comes first, feed() opens the write end and keeps it in feeds_, and endFeed() or the
 * destructor closes it.
 */
#include "fake_log.h"

#include <platform/log_command.h>

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumora::testing {

namespace {

// The file is closed when this returns, so a command started afterwards finds the complete
// content. A failed open ends the whole test program.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

} // namespace

FakeLog::FakeLog()
{
    qputenv("LUMORA_FAKE_LOG_DIR", folder_.path().toLocal8Bit());
    // A feed whose reader is gone fails its write instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    platform::setLogCommandPathForTesting(program());
}

FakeLog::~FakeLog()
{
    for (const int fd : std::as_const(feeds_))
        ::close(fd);
    platform::setLogCommandPathForTesting(QString());
    qunsetenv("LUMORA_FAKE_LOG_DIR");
}

QString FakeLog::program() const
{
    return QStringLiteral(LUMORA_FAKE_LOG_SCRIPT);
}

QString FakeLog::pathOf(const QString& name, const char* suffix) const
{
    return folder_.filePath(name + QLatin1StringView(suffix));
}

void FakeLog::setOutput(const QString& name, const QByteArray& json)
{
    writeFile(pathOf(name, ".json"), json);
}

void FakeLog::setStatus(const QString& name, int status)
{
    writeFile(pathOf(name, ".status"), QByteArray::number(status));
}

void FakeLog::setEndless(const QString& name)
{
    writeFile(pathOf(name, ".endless"), {});
}

void FakeLog::setHung(const QString& name)
{
    writeFile(pathOf(name, ".hung"), {});
}

void FakeLog::setErrorOutput(const QString& name, const QByteArray& text)
{
    writeFile(pathOf(name, ".stderr"), text);
}

namespace {

// A missing file gives an empty list, so a case that never ran counts zero runs. For "12\n34\n"
// the empty last piece fails the conversion and is dropped.
QList<qint64> pidsIn(const QString& path)
{
    QFile file(path);
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    // A line still being written has no newline yet.
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        // Zero and negative values must stay out: kill() would take them for process groups.
        if (ok && pid > 0)
            pids.append(pid);
    }
    return pids;
}

} // namespace

bool FakeLog::isRunning(const QString& name) const
{
    const QList<qint64> pids = pidsIn(pathOf(name, ".pid"));
    // Signal 0 delivers nothing and only asks whether the process exists. One that has exited but
    // was not waited for still counts as running.
    return std::any_of(pids.begin(), pids.end(),
                       [](qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; });
}

int FakeLog::runCount(const QString& name) const
{
    return static_cast<int>(pidsIn(pathOf(name, ".pid")).size());
}

void FakeLog::hold(const QString& name)
{
    writeFile(pathOf(name, ".hold"), {});
}

void FakeLog::release(const QString& name)
{
    QFile::remove(pathOf(name, ".hold"));
}

QStringList FakeLog::receivedArguments(const QString& name) const
{
    QFile file(pathOf(name, ".args"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "show\n--info\n" splits into three pieces, the last one empty and removed.
    QStringList arguments = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

void FakeLog::makeFeed(const QString& name)
{
    const QByteArray path = QFile::encodeName(pathOf(name, ".feed"));
    // mkfifo() fails on an existing path, so a name gets one makeFeed() per FakeLog.
    if (::mkfifo(path.constData(), 0600) != 0)
        qFatal("cannot make the FIFO %s", path.constData());
}

bool FakeLog::feed(const QString& name, const QByteArray& lines)
{
    if (!feeds_.contains(name)) {
        // Without a reader the open fails at once (ENXIO) instead of waiting for one.
        const QByteArray path = QFile::encodeName(pathOf(name, ".feed"));
        // O_CLOEXEC keeps the write end out of commands started later, which would otherwise hold
        // the FIFO open after endFeed(). Once open, the descriptor goes back to blocking, so a
        // full FIFO makes write() wait instead of failing with EAGAIN.
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        feeds_.insert(name, fd);
    }
    const int fd = feeds_.value(name);
    // write() may take only part of the bytes, so the loop goes on from `done`. On false, a first
    // part may already have reached the reader.
    for (qsizetype done = 0; done < lines.size();) {
        const ssize_t n = ::write(fd, lines.constData() + done, static_cast<size_t>(lines.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void FakeLog::endFeed(const QString& name)
{
    // take() also forgets the descriptor, so a second call does nothing and a later feed() opens
    // the FIFO anew.
    if (feeds_.contains(name))
        ::close(feeds_.take(name));
}

bool FakeLog::wasAsked(const QString& name) const
{
    return QFile::exists(pathOf(name, ".args"));
}

bool FakeLog::hasAnswered(const QString& name) const
{
    return QFile::exists(pathOf(name, ".done"));
}

} // namespace lumora::testing
