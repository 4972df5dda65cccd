/*
 * Finds test data and built programs through environment variables, and wraps file writing, time
 * stamping and program runs so that a test can check each with one return value.
 */
#include "archive_test_support.h"

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>

namespace lumora::test {

QString testDataPath(const QString& relativePath)
{
    return qEnvironmentVariable("LUMORA_ARCHIVE_TEST_DATA") + u'/' + relativePath;
}

QString binaryPath(const QString& name)
{
    return qEnvironmentVariable("LUMORA_BIN_DIR") + u'/' + name;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool setModificationTime(const QString& path, const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    // The access time stays as it is; 1500 ms becomes 1 s and 500000000 ns.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

int runProgram(const QString& program, const QStringList& arguments, QByteArray* errorOutput)
{
    QProcess process;
    process.start(program, arguments);
    // Two minutes is the limit; running over it also gives -1 and leaves errorOutput as it was.
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return -1;
    if (errorOutput)
        *errorOutput = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace lumora::test
