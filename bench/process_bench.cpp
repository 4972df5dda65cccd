// How fast a command's output arrives through runProcess, against reading the same bytes
// from the file directly: `cat` of a large file, the shape of a big `log show` output.
#include "bench_support.h"

#include "platform/process_runner.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

bool writeSampleFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Every line is the same JSON text with its own newline, so the content costs nothing to
    // generate and only its size matters to the readers.
    const QByteArray line = R"({"timestamp":"2021-04-07 18:22:06.123456+0100","eventMessage":"sample entry",)"
                            R"("subsystem":"app.lumora.feed","processID":421},)"
                            "\n";
    QByteArray block;
    // Whole lines are added until the block reaches at least 1 MiB, so the file is written in a
    // few large pieces instead of one call per line.
    while (block.size() < (1 << 20))
        block += line;
    for (qint64 written = 0; written < bytes; written += block.size()) {
        // The minimum trims the last block, so the file has exactly the requested size even if its
        // last line is cut short. main compares each reader's count with that number.
        if (file.write(block.constData(), std::min<qint64>(block.size(), bytes - written)) < 0)
            return false;
    }
    return true;
}

qsizetype readDirectly(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The whole file is held in memory at once, as in the other two readers. The -1 above can't
    // equal a real size, so a failed open is caught by the caller's comparison.
    return file.readAll().size();
}

qsizetype readThroughRunner(const QString& path)
{
    const platform::ProcessResult result = platform::runProcess(u"/bin/cat"_s, {path});
    return result.status == 0 ? result.output.size() : -1;
}

qsizetype readThroughQProcess(const QString& path)
{
    QProcess process;
    // Only standard output is captured; messages from cat go to this program's own error stream
    // and can't add to the byte count.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(u"/bin/cat"_s, {path});
    QByteArray output;
    // Each pass blocks until new data arrives, with no time limit, and the loop ends once the
    // process can deliver no more.
    while (process.waitForReadyRead(-1))
        output += process.readAllStandardOutput();
    process.waitForFinished(-1);
    // Bytes that arrive as the process ends may still be in the buffer after the loop. Without
    // this second read the tail could be missing and the size would not match.
    output += process.readAllStandardOutput();
    return process.exitCode() == 0 ? output.size() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool small = bench::smallRun(argc, argv);
    // The shift by 20 turns MiB into bytes: 64 gives 67,108,864. The heading printed below shifts
    // back to show 64 or 500.
    const qint64 bytes = small ? (qint64(64) << 20) : (qint64(500) << 20);
    const int runs = small ? 5 : 3;

    QTemporaryDir dir;
    const QString path = dir.filePath(u"sample.json"_s);
    if (!dir.isValid() || !writeSampleFile(path, bytes)) {
        std::fprintf(stderr, "cannot write the sample file\n");
        return 1;
    }
    // Warm the page cache so that every contender reads memory, not the disk.
    if (readDirectly(path) != bytes)
        return 1;

    bool allRead = true;
    // The reader runs before check is called, as its argument, so an earlier mismatch never skips
    // a timed read. Once false, allRead stays false.
    const auto check = [&](qsizetype size) { allRead = allRead && size == bytes; };
    const double direct = bench::medianSeconds(runs, [&] { check(readDirectly(path)); });
    const double runner = bench::medianSeconds(runs, [&] { check(readThroughRunner(path)); });
    const double qprocess = bench::medianSeconds(runs, [&] { check(readThroughQProcess(path)); });
    // This comes before any row is printed, because a reader that stopped early would look faster
    // than it is.
    if (!allRead) {
        std::fprintf(stderr, "a reader lost bytes\n");
        return 1;
    }

    std::printf("process output of %lld MB (baseline: QFile::readAll of the same file)\n",
                static_cast<long long>(bytes >> 20));
    bench::printHeader();
    bench::printRow(u"runProcess(cat)"_s, runner, direct, 3.0);
    bench::printRow(u"QProcess(cat), for comparison"_s, qprocess, direct, 10.0);
    return 0;
}
