#include "failing_allocations.h"
#include "fake_log.h"

#include <platform/process_runner.h>
#include <retrieval/fetch_job.h>

#include <QFile>
#include <QTemporaryDir>

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// The case name travels as the predicate, by which the fake finds the files of that case.
QStringList argumentsFor(const QString& caseName)
{
    return {u"show"_s, u"--predicate"_s, caseName, u"--style"_s, u"json"_s};
}

} // namespace

// The fetch job: the command's outcomes, the output limit and the hand-over to the main thread.
class FetchJobTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void outputBeyondTheLimitIsStopped();
    void missingCommandIsReported();
    void outcomeArrivesOnTheContextsThread();
    void nothingArrivesForAGoneContext();
    void successiveFetchesThroughTheStandIn();
    void memoryRunningOutFailsTheFetch();
    void alertTexts();

private:
    testing::FakeLog fake_;
};

void FetchJobTest::outcomes_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<qsizetype>("entries");

    QTest::newRow("two entries") << QByteArray(R"([{"eventMessage":"a"},{"eventMessage":"b"}])") << 0 << true
                                 << qsizetype(2);
    // An empty log is a result, not a failure: the pointer is set and the size is 0, unlike the
    // rows below, where it is null.
    QTest::newRow("empty array") << QByteArray("[]") << 0 << true << qsizetype(0);
    QTest::newRow("invalid JSON") << QByteArray(R"([{"eventMessage":)") << 0 << false << qsizetype(0);
    QTest::newRow("empty output") << QByteArray() << 0 << false << qsizetype(0);
    // Valid JSON, yet refused, because the entries must form an array at the top.
    QTest::newRow("object at the top") << QByteArray(R"({"a":1})") << 0 << false << qsizetype(0);
    // "[]" alone would parse, as shown above, so a null log here proves that the status decides
    // before the output is read.
    QTest::newRow("failing status is not parsed") << QByteArray("[]") << 1 << false << qsizetype(0);
    // 255 must come back as 255; kept in a signed byte it would turn into -1.
    QTest::newRow("status beyond one byte's sign") << QByteArray("[{}]") << 255 << false << qsizetype(0);
}

void FetchJobTest::outcomes()
{
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    QFETCH(bool, parsed);
    QFETCH(qsizetype, entries);
    QVERIFY(fake_.isValid());
    // The row's name becomes part of file names and is the case's predicate, so "two entries"
    // turns into "two_entries".
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    fake_.setOutput(name, output);
    fake_.setStatus(name, status);

    const FetchOutcome outcome = runFetch(argumentsFor(name));
    QVERIFY(outcome.started);
    QVERIFY(!outcome.outputTooLarge);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.log != nullptr, parsed);
    if (outcome.log)
        QCOMPARE(outcome.log->size(), entries);
    QCOMPARE(fake_.receivedArguments(name), argumentsFor(name));
}

void FetchJobTest::outputBeyondTheLimitIsStopped()
{
    fake_.setEndless(u"endless"_s);
    FetchOptions options;
    // 256 KiB instead of the default limit, so that the endless output reaches it quickly.
    options.maxOutputBytes = 256 * 1024;
    const FetchOutcome outcome = runFetch(argumentsFor(u"endless"_s), options);
    QVERIFY(outcome.started);
    QVERIFY(outcome.outputTooLarge);
    QVERIFY(!outcome.log);
}

void FetchJobTest::missingCommandIsReported()
{
    FetchOptions options;
    options.program = u"/nonexistent/lumora/log"_s;
    const FetchOutcome outcome = runFetch(argumentsFor(u"x"_s), options);
    QVERIFY(!outcome.started);
    QVERIFY(!outcome.log);
}

void FetchJobTest::outcomeArrivesOnTheContextsThread()
{
    fake_.setOutput(u"threaded"_s, "[{},{},{}]");
    QThreadPool pool;
    QObject context;
    std::optional<FetchOutcome> received;
    QThread* deliveredOn = nullptr;
    const auto fetch = startFetch(pool, argumentsFor(u"threaded"_s), &context, [&](FetchOutcome outcome) {
        deliveredOn = QThread::currentThread();
        received = std::move(outcome);
    });
    QTRY_VERIFY(received.has_value());
    // The callback has to run on the thread of `context`, which is this one, and not on the worker
    // that fetched.
    QCOMPARE(deliveredOn, QThread::currentThread());
    QVERIFY(received->log);
    QCOMPARE(received->log->size(), qsizetype(3));
}

void FetchJobTest::nothingArrivesForAGoneContext()
{
    fake_.setOutput(u"orphan"_s, "[{}]");
    // Held before the fetch starts, so the command cannot answer while the context still exists.
    fake_.hold(u"orphan"_s);
    QThreadPool pool;
    bool delivered = false;
    {
        QObject context;
        const auto fetch =
            startFetch(pool, argumentsFor(u"orphan"_s), &context, [&](FetchOutcome) { delivered = true; });
        // Waits until the command is really running. Without this the context could vanish before
        // the fetch began, and a different case would be tested.
        QTRY_VERIFY(fake_.wasAsked(u"orphan"_s));
    }
    fake_.release(u"orphan"_s);
    QVERIFY(pool.waitForDone());
    // Gives a wrongly posted outcome its chance to arrive. The check after it would otherwise pass
    // even with the outcome still in the queue.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!delivered);
}

void FetchJobTest::successiveFetchesThroughTheStandIn()
{
    // Real output of the stand-in, shorter and longer in turn, all on this one thread: a
    // worker keeps whatever the parse leaves behind from one fetch to the next.
    const QString bin = qEnvironmentVariable("LUMORA_BIN_DIR");
    if (!QFile::exists(bin + u"/log"_s) || !QFile::exists(bin + u"/lumora-loggen"_s))
        QSKIP("the stand-in log and its generator are not built");
    QTemporaryDir store;
    QVERIFY(store.isValid());
    // The entries end now, so that the --last periods below, which count back from the present,
    // find some. The fixed seed repeats the generator's choices from run to run.
    const platform::ProcessResult generated = platform::runProcess(
        bin + u"/lumora-loggen"_s, {u"store"_s, u"--root"_s, store.path(), u"--entries"_s, u"200000"_s,
                                    u"--span"_s, u"1d"_s, u"--end"_s, u"now"_s, u"--seed"_s, u"7"_s});
    QCOMPARE(generated.status, 0);
    qputenv("LUMORA_LOG_STORE_ROOT", store.path().toLocal8Bit());
    FetchOptions options;
    options.program = bin + u"/log"_s;
    // No log has this size, so the comparison in the first round cannot fail.
    qsizetype previous = -1;
    for (const QString& last : {u"30m"_s, u"6h"_s, u"30m"_s, u"6h"_s, u"1h"_s, u"2d"_s}) {
        const FetchOutcome outcome = runFetch(
            {u"show"_s, u"--style"_s, u"json"_s, u"--info"_s, u"--signpost"_s, u"--last"_s, last}, options);
        QCOMPARE(outcome.status, 0);
        QVERIFY2(outcome.log, qPrintable(last));
        QVERIFY(outcome.log->size() > 0);
        // Neighbouring periods differ in length, so an equal size would point to entries kept from
        // the fetch before.
        QVERIFY(outcome.log->size() != previous);
        previous = outcome.log->size();
    }
    qunsetenv("LUMORA_LOG_STORE_ROOT");
}

void FetchJobTest::memoryRunningOutFailsTheFetch()
{
    QByteArray json = "[";
    // 2,097,152 entries, "m0" onwards, with a comma before all but the first: over 50 MB of text,
    // far beyond the 8 MiB given to FailingAllocations below.
    for (int i = 0; i < 1 << 21; ++i)
        json += (i ? R"(,{"eventMessage":"m)" : R"({"eventMessage":"m)") + QByteArray::number(i) + "\"}";
    json += "]";
    fake_.setOutput(u"large"_s, json);
    // The text is already in the fake's file, so this copy is released before memory is
    // restricted.
    json = QByteArray();
    FetchOutcome outcome;
    {
        // The parsers cannot get their memory, so the entries cannot be read.
        const testing::FailingAllocations failing(std::size_t(8) << 20);
        outcome = runFetch(argumentsFor(u"large"_s));
        // Proves that an allocation did fail. The block ends right after, so that the checks below
        // run with memory back to normal.
        QVERIFY(failing.failures() > 0);
    }
    QVERIFY(outcome.started);
    QVERIFY(outcome.outOfMemory);
    QVERIFY(!outcome.log);
}

void FetchJobTest::alertTexts()
{
    QVERIFY(outOfMemoryText().contains(u"previous entries were kept"_s));
    QCOMPARE(statusErrorText(1), u"log command returned error number 1"_s);
    QCOMPARE(statusErrorText(-6), u"log command returned error number -6"_s);
    QVERIFY(commandNotRunText(u"/x/log"_s).contains(u"/x/log"_s));
    // Only the advice is checked, a shorter period or a predicate, which leaves the rest of the
    // wording free.
    const QString tooLarge = outputTooLargeText(FetchOptions::kMaxFetchOutputBytes);
    QVERIFY(tooLarge.contains(u"shorter period"_s));
    QVERIFY(tooLarge.contains(u"predicate"_s));
}

QTEST_GUILESS_MAIN(FetchJobTest)
#include "test_fetch_job.moc"
