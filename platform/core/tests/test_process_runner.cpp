/*
 * Runs real programs through runProcess and compares the ProcessResult with what the command is
 * known to do: exit status, exact bytes, limits, captured errors, cancellation and exhausted
 * memory. Table-driven tests fetch one row, fill a ProcessOptions, make the call and check the
 * fields. The tests share the folder dir_ and also state that belongs to the whole process, namely
 * its children, signal handling and address-space limit. A test that changes such state has to put
 * it back before its first check can return early, and a child left behind by one test would fail
 * a later test that looks for leftovers.
 */
#include "platform/process_runner.h"

#include "platform/cancellation.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <limits>
#include <thread>
#include <vector>

using namespace lumora::platform;
using namespace Qt::StringLiterals;

namespace {

// The same seed gives the same bytes on each run, so a mismatch can be reproduced.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    // The array starts without defined content, which is fine only because the loop below writes
    // each of its bytes.
    QByteArray bytes(size, Qt::Uninitialized);
    // Values run from 0 to 255, so zero bytes, line feeds and invalid UTF-8 turn up. A reader that
    // treated the output as text or stopped at a zero byte would be caught.
    for (char& c : bytes)
        c = static_cast<char>(generator.bounded(256));
    return bytes;
}

// With WNOHANG, waitpid returns 0 while a child still runs and a process id if it has just
// collected a finished one; only -1 with ECHILD means that there are no children. A finished child
// found here is collected by the call, so asking a second time could give a different answer.
bool noChildrenLeft()
{
    // Cleared so that an ECHILD left over from an earlier call cannot be taken for this one's.
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in this order. A slot whose name ends in
// _data runs before its partner, which is then called once for each row added.
class TestProcessRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void countsTheBytesItReads();
    void runsWithoutShell_data();
    void runsWithoutShell();
    void startFailureIsAResult_data();
    void startFailureIsAResult();
    void readsLargeOutputsExactly();
    void padsOutputForInPlaceParsing_data();
    void padsOutputForInPlaceParsing();
    void stopsAtTheOutputLimit_data();
    void stopsAtTheOutputLimit();
    void capturesErrorOutputBeside_data();
    void capturesErrorOutputBeside();
    void cancellationEndsTheCommand_data();
    void cancellationEndsTheCommand();
    void argumentTooLongIsNamed();
    void childStartsWithDefaultSignals();
    void runsConcurrentlyFromThreads();
    void leavesNoZombies();
    void runningOutOfMemoryEndsTheCommand();
    void handsOutputToAReceiver_data();
    void handsOutputToAReceiver();

private:
    // Holds the files the tests write, under different names so that none overwrites another, and
    // serves itself as a program that cannot be run. It is removed together with the test object.
    QTemporaryDir dir_;
};

void TestProcessRunner::initTestCase()
{
    // A failure here makes Qt Test leave out the other tests, which would otherwise fail one by
    // one on files they cannot create.
    QVERIFY(dir_.isValid());
}

void TestProcessRunner::runsWithoutShell_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("plain output") << u"/bin/echo"_s << QStringList{u"hello"_s} << 0 << QByteArray("hello\n");
    // A shell would expand $HOME and run a second command with a pipe. Here echo gets the whole
    // text as one argument and prints it back with a line feed.
    QTest::newRow("shell characters stay literal")
        << u"/bin/echo"_s << QStringList{u"$HOME; echo x | cat > /dev/null"_s} << 0
        << QByteArray("$HOME; echo x | cat > /dev/null\n");
    // The expected literal is split before the e because a hex escape takes in as many hex digits
    // as follow, and \x9fe would be read as one value.
    QTest::newRow("arguments are UTF-8") << u"/bin/echo"_s << QStringList{u"Grüße"_s} << 0
                                         << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                       "e\n");
    // The word after the script becomes $0 in the shell, so the empty string arrives as $1.
    QTest::newRow("empty argument kept")
        << u"/bin/sh"_s << QStringList{u"-c"_s, u"printf '[%s]' \"$1\""_s, u"sh"_s, u""_s} << 0
        << QByteArray("[]");
    // Output written before a failing exit is kept along with the status.
    QTest::newRow("exit status") << u"/bin/sh"_s << QStringList{u"-c"_s, u"printf partial; exit 3"_s} << 3
                                 << QByteArray("partial");
    QTest::newRow("standard error is not captured")
        << u"/bin/sh"_s << QStringList{u"-c"_s, u"echo out; echo err >&2"_s} << 0 << QByteArray("out\n");
    // The shell sends the signal to itself. SIGTERM is 15, so the expected status is 143.
    QTest::newRow("a signal gives 128 + its number")
        << u"/bin/sh"_s << QStringList{u"-c"_s, u"kill -TERM $$"_s} << 128 + SIGTERM << QByteArray();
}

// A command that ran and failed still counts as started: the row with exit 3 expects started to be
// true and the failure to show in the status alone.
void TestProcessRunner::runsWithoutShell()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    const ProcessResult result = runProcess(program, arguments);
    QVERIFY(result.started);
    QCOMPARE(result.status, status);
    QCOMPARE(result.output, output);
    QVERIFY(!result.outputTooLarge);
}

// The last row's file is a valid script, so only the lack of execute permission, which QFile does
// not give to new files, keeps it from running. If it did run, its text would appear in the
// output, which must be empty.
void TestProcessRunner::startFailureIsAResult_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("missing file") << u"/nonexistent/lumora/program"_s;
    QTest::newRow("a folder") << dir_.path();
    QTest::newRow("empty path") << QString();
    const QString plainFile = dir_.filePath(u"not-executable"_s);
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho should not run\n");
    file.close();
    QTest::newRow("file without execute permission") << plainFile;
}

// The status -1 lies outside both the exit codes and the 128 + signal values, so it cannot be
// mistaken for a result of the command. If a child was made before the failure was known, it must
// have been collected by the time the call returns.
void TestProcessRunner::startFailureIsAResult()
{
    QFETCH(QString, program);
    const ProcessResult result = runProcess(program, {u"arg"_s});
    QVERIFY(!result.started);
    QCOMPARE(result.status, -1);
    QVERIFY(result.output.isEmpty());
    QVERIFY(noChildrenLeft());
}

// The 17 extra bytes make 25,165,841, an odd number, so a reader working in power-of-two steps has
// to end with a partial piece.
void TestProcessRunner::readsLargeOutputsExactly()
{
    // Far beyond any pipe's or socket's buffer: reading must go on while the child still
    // writes.
    const QByteArray content = randomBytes(24 * 1024 * 1024 + 17, 7);
    const QString path = dir_.filePath(u"large.bin"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Until the file is closed, written bytes may still sit in QFile's buffer, and cat would then
    // read a shorter file.
    file.close();
    const ProcessResult result = runProcess(u"/bin/cat"_s, {path});
    QVERIFY(result.started);
    QCOMPARE(result.status, 0);
    // Sizes are compared first, so that lost or extra bytes are reported as two numbers; the
    // content check after it only says yes or no.
    QCOMPARE(result.output.size(), content.size());
    QVERIFY(result.output == content);
}

// The sizes run from nothing through 5 bytes and exactly 64 KiB to 3,000,001 bytes, so the spare
// room is checked for an untouched buffer, a full one and one that had to grow.
void TestProcessRunner::padsOutputForInPlaceParsing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("empty output") << QStringList{u"-c"_s, u"true"_s};
    QTest::newRow("small output") << QStringList{u"-c"_s, u"printf '[1,2]'"_s};
    QTest::newRow("output at a buffer size") << QStringList{u"-c"_s, u"head -c 65536 /dev/zero"_s};
    QTest::newRow("large output") << QStringList{u"-c"_s, u"head -c 3000001 /dev/zero"_s};
}

void TestProcessRunner::padsOutputForInPlaceParsing()
{
    QFETCH(QStringList, arguments);
    const ProcessResult result = runProcess(u"/bin/sh"_s, arguments);
    QVERIFY(result.started);
    QCOMPARE(result.status, 0);
    // A parser that works in wide steps may look past the last byte, so 64 bytes beyond the data
    // must belong to the buffer. For the 5 bytes of [1,2] the capacity has to be at least 69, and
    // for empty output at least 64.
    QVERIFY(result.output.capacity() >= result.output.size() + 64);
}

void TestProcessRunner::stopsAtTheOutputLimit_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<QByteArray>("output");
    const QStringList tenBytes{u"-c"_s, u"printf 0123456789"_s};
    // Reaching the limit is not the same as passing it: after ten bytes the reader still has to
    // learn whether an eleventh follows before it can set outputTooLarge.
    QTest::newRow("exactly the limit")
        << u"/bin/sh"_s << tenBytes << qint64(10) << false << QByteArray("0123456789");
    // The first nine bytes are kept and only the tenth is dropped.
    QTest::newRow("one byte over") << u"/bin/sh"_s << tenBytes << qint64(9) << true
                                   << QByteArray("012345678");
    QTest::newRow("limit zero, no output")
        << u"/bin/sh"_s << QStringList{u"-c"_s, u"true"_s} << qint64(0) << false << QByteArray();
    QTest::newRow("negative limit counts as zero")
        << u"/bin/sh"_s << QStringList{u"-c"_s, u"printf x"_s} << qint64(-5) << true << QByteArray();
    // Each line from yes is two bytes, so 100,000 bytes are exactly 50,000 lines.
    QTest::newRow("endless output is ended")
        << u"/usr/bin/yes"_s << QStringList{} << qint64(100000) << true << QByteArray("y\n").repeated(50000);
}

void TestProcessRunner::stopsAtTheOutputLimit()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(qint64, limit);
    QFETCH(bool, tooLarge);
    QFETCH(QByteArray, output);
    ProcessOptions options;
    options.maxOutputBytes = limit;
    const ProcessResult result = runProcess(program, arguments, options);
    QVERIFY(result.started);
    QCOMPARE(result.outputTooLarge, tooLarge);
    QCOMPARE(result.output, output);
    // The spare room is promised for output cut at the limit too.
    QVERIFY(result.output.capacity() >= result.output.size() + 64);
    // Only yes is sure to be still writing when the limit is passed, so only its status is known:
    // SIGKILL is 9, which gives 137. The short printf may have exited by itself before it could be
    // killed.
    if (program.endsWith(u"yes"))
        QCOMPARE(result.status, 128 + SIGKILL);
}

void TestProcessRunner::capturesErrorOutputBeside_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<qint64>("errorLimit");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errorOutput");
    QTest::newRow("a line each") << u"echo out; echo err >&2; exit 3"_s << qint64(1024) << 3
                                 << QByteArray("out\n") << QByteArray("err\n");
    // The doubled backslashes leave \n for the shell's printf, which turns it into line feeds.
    QTest::newRow("only errors") << u"printf 'a\\nb\\n' >&2"_s << qint64(1024) << 0 << QByteArray()
                                 << QByteArray("a\nb\n");
    // Standard error fills its buffer long before standard output says anything: a reader
    // that waited for standard output first would wait for ever.
    QTest::newRow("errors far beyond a buffer first")
        << u"head -c 20000000 /dev/zero | tr '\\0' e >&2; echo done"_s << qint64(10) << 0
        << QByteArray("done\n") << QByteArray(10, 'e');
    // Three rounds of 10,000,000 bytes on each stream give 30,000,000 o's, all kept, while only
    // the first 65,536 e's are.
    QTest::newRow("both large, interleaved")
        << u"for i in 1 2 3; do head -c 10000000 /dev/zero | tr '\\0' o; head -c 10000000 /dev/zero | tr "
           u"'\\0' "
           u"e >&2; "
           u"done"_s
        << qint64(64 * 1024) << 0 << QByteArray(30000000, 'o') << QByteArray(64 * 1024, 'e');
}

// The error limit works differently from the output limit: it cuts what is kept but does not end
// the command. In the row with 20,000,000 error bytes and a limit of 10, the status must still be
// 0 and the later "done" must arrive, so the surplus has to be read and dropped.
void TestProcessRunner::capturesErrorOutputBeside()
{
    QFETCH(QString, script);
    QFETCH(qint64, errorLimit);
    QFETCH(int, status);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errorOutput);
    ProcessOptions options;
    options.captureErrorOutput = true;
    options.maxErrorOutputBytes = errorLimit;
    const ProcessResult result = runProcess(u"/bin/sh"_s, {u"-c"_s, script}, options);
    QVERIFY(result.started);
    QCOMPARE(result.status, status);
    QCOMPARE(result.output.size(), output.size());
    QCOMPARE(result.output, output);
    QCOMPARE(result.errorOutput, errorOutput);
    QVERIFY(result.output.capacity() >= result.output.size() + 64);
}

void TestProcessRunner::cancellationEndsTheCommand_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("captureErrors");
    QTest::addColumn<bool>("cancelFirst");
    QTest::newRow("never writes") << u"sleep 1000"_s << false << false;
    QTest::newRow("never writes, errors captured") << u"sleep 1000"_s << true << false;
    QTest::newRow("writes for ever") << u"yes"_s << false << false;
    // The shell closes both streams and goes on. The reader sees the end of the output at once, so
    // it is the wait for the exit that has to be cancellable here.
    QTest::newRow("closed its output, never exits") << u"exec >&- 2>&-; sleep 1000"_s << true << false;
    // The background sleep inherits the output stream. If only the shell were killed, a reader
    // waiting for the end of the output would wait for the sleep as well.
    QTest::newRow("a child keeps the output open") << u"sleep 1000 & wait"_s << false << false;
    // Here the command must not be started at all, yet the result still has to say cancelled.
    QTest::newRow("cancelled before it starts") << u"sleep 1000"_s << false << true;
}

void TestProcessRunner::cancellationEndsTheCommand()
{
    QFETCH(QString, script);
    QFETCH(bool, captureErrors);
    QFETCH(bool, cancelFirst);
    Cancellation cancellation;
    if (cancelFirst)
        cancellation.cancel();
    ProcessOptions options;
    options.captureErrorOutput = captureErrors;
    options.cancellation = &cancellation;
    // The call blocks, so it runs on a thread of its own. The future is declared after
    // cancellation and options, which the lambda uses by reference; on an early return its
    // destructor waits for the call before those two are destroyed.
    auto running = std::async(std::launch::async, [&] {
        return runProcess(u"/bin/sh"_s, {u"-c"_s, script}, options);
    });
    // The command would run for ever; only the cancellation can end this call.
    QCOMPARE(running.wait_for(std::chrono::milliseconds(200)),
             cancelFirst ? std::future_status::ready : std::future_status::timeout);
    // Cancelling twice must be accepted, and in the row cancelled beforehand the call has already
    // returned by now.
    cancellation.cancel();
    cancellation.cancel();
    // Twenty seconds is generous for a loaded machine but far below the sleep of 1000, so a
    // command that ends by itself cannot pass for a cancelled one.
    QCOMPARE(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const ProcessResult result = running.get();
    QVERIFY(result.cancelled);
    QCOMPARE(result.started, !cancelFirst);
    if (!cancelFirst)
        QCOMPARE(result.status, 128 + SIGKILL);
}

// The argument has 3,145,728 bytes, 24 times what Linux takes for one. The refusal must come back
// as the system's own error number, and the missing program after it shows that the two causes can
// be told apart.
void TestProcessRunner::argumentTooLongIsNamed()
{
    // Linux takes no single argument beyond 128 KiB; other systems only limit the total.
    const QString predicate(3 * 1024 * 1024, u'a');
    const ProcessResult result = runProcess(u"/bin/echo"_s, {predicate});
    QVERIFY(!result.started);
    QCOMPARE(result.startError, E2BIG);
    const ProcessResult missing = runProcess(u"/nonexistent/lumora/program"_s, {});
    QCOMPARE(missing.startError, ENOENT);
}

// A blocked or ignored signal is inherited through fork and exec. The test sets up one of each,
// SIGTERM blocked and SIGPIPE ignored, and lets the child print its own signal state.
void TestProcessRunner::childStartsWithDefaultSignals()
{
#ifndef __linux__
    QSKIP("reads the child's signal state from /proc");
#endif
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction {};
    sigaction(SIGPIPE, &ignore, &previousAction);
    // The path is opened by grep itself, so /proc/self means the child and not this test. The
    // pattern leaves two lines, SigBlk before SigIgn.
    const ProcessResult result =
        runProcess(u"/bin/grep"_s, {u"-E"_s, u"^Sig(Blk|Ign):"_s, u"/proc/self/status"_s});
    // Both settings are restored before the first check, since a failing check returns at once and
    // would leave them in force for the tests that follow.
    sigaction(SIGPIPE, &previousAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    QCOMPARE(result.status, 0);
    const QList<QByteArray> lines = result.output.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    bool ok = false;
    // The label "SigBlk:" is seven characters long and a hexadecimal mask follows it. Nothing at
    // all may be blocked, so the whole mask has to be zero.
    QCOMPARE(lines.at(0).mid(7).trimmed().toULongLong(&ok, 16), 0u);
    QVERIFY(ok);
    const quint64 ignored = lines.at(1).mid(7).trimmed().toULongLong(&ok, 16);
    QVERIFY(ok);
    // Signal n is bit n - 1 of the mask, so SIGPIPE, 13, is bit 12. The other bits are left out,
    // because the test may itself have been started with some signals ignored.
    QCOMPARE(ignored & (quint64(1) << (SIGPIPE - 1)), 0u);
}

// Each thread reads a file with its own seed and length, 300000 to 300003 bytes, so output that
// reached the wrong caller would show.
void TestProcessRunner::runsConcurrentlyFromThreads()
{
    constexpr int kThreads = 4;
    std::vector<QByteArray> contents;
    QStringList paths;
    for (int i = 0; i < kThreads; ++i) {
        contents.push_back(randomBytes(300000 + i, static_cast<quint32>(i)));
        paths.append(dir_.filePath(u"part%1.bin"_s.arg(i)));
        QFile file(paths.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents.back());
    }
    // Sized before the threads start: each thread writes only its own element and the vector never
    // moves, so no lock is needed.
    std::vector<ProcessResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { results[i] = runProcess(u"/bin/cat"_s, {paths.at(i)}); });
    for (std::thread& thread : threads)
        thread.join();
    // The checks come after all the joins because a failing one returns, and destroying a thread
    // that is still joinable ends the process.
    for (int i = 0; i < kThreads; ++i) {
        QCOMPARE(results[i].status, 0);
        QVERIFY(results[i].output == contents[i]);
    }
}

// Goes through the ways a call can end, namely a normal exit, the output limit, a failed start, an
// exit with an error and a cancellation, and then asks once whether a child remains.
void TestProcessRunner::leavesNoZombies()
{
    ProcessOptions small;
    small.maxOutputBytes = 10;
    QCOMPARE(runProcess(u"/bin/echo"_s, {u"a"_s}).status, 0);
    QVERIFY(runProcess(u"/usr/bin/yes"_s, {}, small).outputTooLarge);
    QVERIFY(!runProcess(u"/nonexistent"_s, {}).started);
    QCOMPARE(runProcess(u"/bin/sh"_s, {u"-c"_s, u"exit 9"_s}).status, 9);
    Cancellation cancelled;
    ProcessOptions hung;
    hung.cancellation = &cancelled;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancelled.cancel();
    });
    QVERIFY(runProcess(u"/bin/sh"_s, {u"-c"_s, u"sleep 1000 & sleep 1000"_s}, hung).cancelled);
    canceller.join();
    QVERIFY(noChildrenLeft());
}

// Lowers the address-space limit to a little above what is in use, so that an allocation fails
// while output is being collected. The bad_alloc must reach the caller, and the command must be
// gone by then although it would write for ever.
void TestProcessRunner::runningOutOfMemoryEndsTheCommand()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves its shadow memory up front: under a lowered address-space "
          "limit it ends the process instead of failing one allocation");
#endif
    // Standard error is kept without a limit here, so that it is what exhausts the
    // address space while the command still writes.
    ProcessOptions options;
    options.captureErrorOutput = true;
    options.maxErrorOutputBytes = std::numeric_limits<qint64>::max();
    rlimit previous{};
    QCOMPARE(::getrlimit(RLIMIT_AS, &previous), 0);
    QFile status(u"/proc/self/statm"_s);
    QVERIFY(status.open(QIODevice::ReadOnly));
    const long pageBytes = ::sysconf(_SC_PAGESIZE);
    // The first number in statm is the mapped size in pages, so it is multiplied by the page size
    // to get bytes.
    const auto mappedBytes =
        static_cast<rlim_t>(status.readAll().split(' ').first().toLongLong() * pageBytes);
    // Only the soft limit is lowered. The hard limit stays as it was, which lets an ordinary user
    // raise the soft one again afterwards.
    rlimit tight = previous;
    // Leaves 256 MiB, or 268,435,456 bytes, for the call to use up.
    tight.rlim_cur = mappedBytes + (rlim_t{256} << 20);
    QCOMPARE(::setrlimit(RLIMIT_AS, &tight), 0);
    bool ranOut = false;
    try {
        const ProcessResult result = runProcess(u"/bin/sh"_s, {u"-c"_s, u"exec yes >&2"_s}, options);
        Q_UNUSED(result);
    } catch (const std::bad_alloc&) {
        // Only noted here and checked later, since a check that returned now would leave the
        // lowered limit in place.
        ranOut = true;
    }
    QCOMPARE(::setrlimit(RLIMIT_AS, &previous), 0);
    QVERIFY(ranOut);
    QVERIFY(noChildrenLeft());
}

void TestProcessRunner::handsOutputToAReceiver_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("throwAfter"); // -1: the receiver never throws
    QTest::addColumn<bool>("tooLarge");
    // Pieces handed over in their buffers; the receiver takes some, leaving a small one.
    QTest::addColumn<bool>("buffers");
    const qint64 none = std::numeric_limits<qint64>::max();
    // Each case runs twice, once through outputReceiver and once through outputPieces; the suffix
    // keeps the row names apart.
    for (const bool buffers : {false, true}) {
        const QString suffix = buffers ? u", in their buffers"_s : QString();
        const auto row = [&](const QString& name) -> QTestData& {
            return QTest::newRow(qPrintable(name + suffix));
        };
        // The numbers make 22,888,896 bytes in which no line repeats, so a piece that is lost,
        // doubled or out of order changes the text.
        row(u"output far beyond a buffer's size"_s)
            << u"/bin/sh"_s << QStringList{u"-c"_s, u"seq 1 3000000"_s} << none << qint64(-1) << false
            << buffers;
        row(u"one byte over the limit"_s) << u"/bin/sh"_s << QStringList{u"-c"_s, u"printf 0123456789"_s}
                                          << qint64(9) << qint64(-1) << true << buffers;
        row(u"endless output is ended at the limit"_s)
            << u"/usr/bin/yes"_s << QStringList{} << qint64(3000000) << qint64(-1) << true << buffers;
        // The receiver throws on the first piece that takes the total above 1,048,576 bytes.
        row(u"a receiver that throws ends the command"_s)
            << u"/usr/bin/yes"_s << QStringList{} << none << qint64(1 << 20) << false << buffers;
    }
}

void TestProcessRunner::handsOutputToAReceiver()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(qint64, limit);
    QFETCH(qint64, throwAfter);
    QFETCH(bool, tooLarge);
    QFETCH(bool, buffers);
    QByteArray received;
    bool emptyPiece = false;
    std::atomic<qint64> bytesRead{0};
    ProcessOptions options;
    options.maxOutputBytes = limit;
    options.bytesRead = &bytesRead;
    // Shared by both ways of receiving. The piece is appended before the throw, so received also
    // counts the piece that caused it.
    const auto receive = [&](const char* data, std::size_t size) {
        emptyPiece = emptyPiece || size == 0;
        received.append(data, qsizetype(size));
        if (throwAfter >= 0 && received.size() > throwAfter)
            throw std::bad_alloc();
    };
    // Buffers the receiver keeps for itself. The runner has to go on with the three bytes left in
    // their place, and their x's would show in received if they were taken for output.
    std::vector<QByteArray> taken;
    if (buffers) {
        options.outputPieces = [&](QByteArray& piece) {
            receive(piece.constData(), std::size_t(piece.size()));
            // The next read goes into a buffer too small for it, or into the same one.
            if (received.size() % 2 == 0)
                taken.push_back(std::exchange(piece, QByteArray(3, 'x')));
        };
    } else {
        options.outputReceiver = receive;
    }
    // The receiver's exception must come out of runProcess unchanged, and only after the command
    // has been ended and collected.
    if (throwAfter >= 0) {
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, (void)runProcess(program, arguments, options));
        QVERIFY(noChildrenLeft());
        return;
    }
    const ProcessResult result = runProcess(program, arguments, options);
    QVERIFY(result.started);
    QCOMPARE(result.outputTooLarge, tooLarge);
    QVERIFY(result.output.isEmpty());
    QVERIFY(!emptyPiece);
    // The counter must agree with what was handed over, even when the output was cut at the limit.
    QCOMPARE(bytesRead.load(), received.size());
    // A second run without a receiver gives the output to compare with.
    ProcessOptions whole;
    whole.maxOutputBytes = limit;
    const ProcessResult read = runProcess(program, arguments, whole);
    if (tooLarge)
        QCOMPARE(received.size(), limit);
    else
        QVERIFY(received == read.output);
    // For cut output the rows compare the length and this beginning; the nine bytes of the printf
    // row lie wholly within the 4096.
    QVERIFY(received.startsWith(read.output.left(4096)));
}

void TestProcessRunner::countsTheBytesItReads()
{
    // Starts at -1 to show that the call sets the counter itself: merely adding to it would end at
    // 300003.
    std::atomic<qint64> bytesRead{-1};
    ProcessOptions options;
    options.bytesRead = &bytesRead;
    const ProcessResult result =
        runProcess(u"/bin/sh"_s, {u"-c"_s, u"head -c 300000 /dev/zero; printf tail"_s}, options);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.output.size(), qsizetype(300004));
    QCOMPARE(bytesRead.load(), qint64(300004));
}

// Needs no display. The .moc is included because Q_OBJECT stands in a .cpp file, and the class's
// meta-object code must be compiled with it.
QTEST_GUILESS_MAIN(TestProcessRunner)
#include "test_process_runner.moc"
