#include "archive_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

bool matchesGolden(const QString& actual, const QString& goldenRelativePath, QString& failure)
{
    const QString path = testDataPath(goldenRelativePath);
    if (qEnvironmentVariableIntValue("LUMORA_REGENERATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!writeFile(path, actual.toUtf8())) {
            failure = QStringLiteral("cannot write ") + path;
            return false;
        }
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("no golden file ") + path;
        return false;
    }
    const QString expected = QString::fromUtf8(file.readAll());
    if (expected == actual)
        return true;
    const QStringList want = expected.split(u'\n');
    const QStringList got = actual.split(u'\n');
    for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i) {
        const QString w = i < want.size() ? want[i] : QStringLiteral("<end>");
        const QString g = i < got.size() ? got[i] : QStringLiteral("<end>");
        if (w != g) {
            failure =
                QStringLiteral("%1 line %2:\n  expected: %3\n  actual:   %4").arg(path).arg(i + 1).arg(w, g);
            return false;
        }
    }
    failure = path + QStringLiteral(": differs");
    return false;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool setModificationTime(const QString& path, const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

int runProgram(const QString& program, const QStringList& arguments, QByteArray* errorOutput)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return -1;
    if (errorOutput)
        *errorOutput = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace lumora::test
