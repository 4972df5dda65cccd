/*
 * Runs the log command on a worker thread, parses its output as it arrives and hands the outcome
 * to the main thread, along with the texts that explain a failure. startFetch queues runFetch,
 * which wraps fetchOrThrow so that running out of memory becomes an ordinary outcome. One
 * cancellation object is shared by the caller, the worker and the delivery, and it is asked again
 * at each stage.
 */
#include "retrieval/fetch_job.h"

#include "retrieval/error_lines.h"

#include <core/parsed_log_stream.h>
#include <platform/log_command.h>
#include <platform/process_runner.h>

#include <QCoreApplication>
#include <QThread>

#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <new>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

// May throw std::bad_alloc, which runFetch turns into an outcome. The log is set only after a
// start, no cancellation, output within the limit and status 0.
FetchOutcome fetchOrThrow(const QStringList& arguments, const FetchOptions& options,
                          const platform::Cancellation* cancellation)
{
    const QString program = options.program.isEmpty() ? platform::logCommandPath() : options.program;
    platform::ProcessOptions processOptions;
    processOptions.maxOutputBytes = options.maxOutputBytes;
    processOptions.captureErrorOutput = true;
    processOptions.cancellation = cancellation;
    if (options.progress)
        processOptions.bytesRead = &options.progress->bytesRead;
    // The output is parsed while it arrives; what a failed command printed is dropped.
    const auto limit = static_cast<std::size_t>(std::max<qint64>(0, options.maxOutputBytes)) + 1;
    // The parser's limit is one above the runner's: the default of maxParseBytes - 1 gives
    // maxParseBytes here, and a negative limit counts as 0 and gives 1.
    ParsedLogStream stream(limit);
    processOptions.outputPieces = [&stream](QByteArray& piece) { stream.append(piece); };
    platform::ProcessResult result = platform::runProcess(program, arguments, processOptions);

    FetchOutcome outcome;
    outcome.started = result.started;
    outcome.startError = result.startError;
    // Asked again because the cancellation may fire just as the command ends by itself; the result
    // then counts as cancelled and is not parsed.
    outcome.cancelled = result.cancelled || (cancellation && cancellation->isCancelled());
    outcome.outputTooLarge = result.outputTooLarge;
    outcome.status = result.status;
    outcome.errorOutput = std::move(result.errorOutput);
    if (!outcome.started || outcome.cancelled || outcome.outputTooLarge || outcome.status != 0)
        return outcome;
    // Relaxed order is enough, as the flag is only shown and guards no other data.
    if (options.progress)
        options.progress->parsing.store(true, std::memory_order_relaxed);
    // A parser that hit its limit sets the same flag as the runner, so both lead to one alert.
    // Output that is no JSON array sets neither flag and shows only as a null log.
    ParsedLog::ParseOutcome parsed = stream.finish();
    outcome.outputTooLarge = parsed.error == ParsedLog::ParseError::TooLarge;
    outcome.outOfMemory = parsed.error == ParsedLog::ParseError::OutOfMemory;
    outcome.log = std::move(parsed.log);
    return outcome;
}

} // namespace

FetchOutcome runFetch(const QStringList& arguments, const FetchOptions& options,
                      const platform::Cancellation* cancellation)
{
    // Reading the output may run out of memory too; the worker must not die of it.
    try {
        return fetchOrThrow(arguments, options, cancellation);
    } catch (const std::bad_alloc&) {
        // Started is set so that fetchFailureText passes its first check and reaches the memory
        // text; the status stays -1.
        FetchOutcome outcome;
        outcome.started = true;
        outcome.outOfMemory = true;
        return outcome;
    }
}

std::shared_ptr<platform::Cancellation> startFetch(QThreadPool& pool, const QStringList& arguments,
                                                   QObject* context,
                                                   std::function<void(FetchOutcome)> finished,
                                                   const FetchOptions& options)
{
    // The guard is made and read on the main thread only; the worker merely carries it.
    // The result goes through the application object, which outlives every window, so
    // a window closed during the fetch is noticed there instead of being touched.
    Q_ASSERT_X(QCoreApplication::instance()
                   && QThread::currentThread() == QCoreApplication::instance()->thread(),
               Q_FUNC_INFO, "started on the main thread");
    // The worker copies only the shared pointer, whose count is atomic, and so never copies or
    // reads the QPointer while the main thread may be destroying the object.
    auto receiver = std::make_shared<QPointer<QObject>>(context);
    // The worker holds a share, so the raw pointer given to runFetch stays valid even if the
    // caller drops the returned one.
    auto cancellation = std::make_shared<platform::Cancellation>();
    // Made here, so that a worker that ran out of memory still has its outcome to hand over.
    auto outcome = std::make_shared<FetchOutcome>();
    pool.start(
        [arguments, options, receiver, cancellation, outcome, finished = std::move(finished)]() mutable {
            *outcome = runFetch(arguments, options, cancellation.get());
            QCoreApplication* const application = QCoreApplication::instance();
            if (!application || outcome->cancelled)
                return;
            // Queued to the application's thread, so its event loop must run for anything to
            // arrive. The call runs at most once, which is why the outcome may be moved out.
            QMetaObject::invokeMethod(
                application,
                [receiver, cancellation, finished = std::move(finished), outcome]() {
                    // Cancelled while this was on its way: a newer fetch or a closed window.
                    if (!receiver->isNull() && !cancellation->isCancelled())
                        finished(std::move(*outcome));
                },
                Qt::QueuedConnection);
        });
    return cancellation;
}

QString statusErrorText(int status)
{
    return u"log command returned error number "_s + QString::number(status);
}

QString commandNotRunText(const QString& program)
{
    return u"The log command could not be run (%1)."_s.arg(program);
}

QString argumentsTooLongText(qsizetype longest)
{
    return u"The log command could not be run: its arguments are longer than the system allows (the "
           u"longest has %1 characters; one argument may hold at most 128 KiB). Shorten the predicate."_s.arg(
               longest);
}

// The order of the checks matters: a command that never started or ran out of memory still has
// status -1, and testing the status first would report "error number -1".
QString fetchFailureText(const FetchOutcome& outcome, const QString& program, qint64 maxOutputBytes,
                         const QStringList& arguments)
{
    if (!outcome.started) {
        if (outcome.startError != E2BIG)
            return commandNotRunText(program);
        // The system's limit counts bytes, so the UTF-8 length is taken: "é" counts as 2. Without
        // arguments the result is 0.
        qsizetype longest = 0;
        for (const QString& argument : arguments)
            longest = std::max(longest, argument.toUtf8().size());
        return argumentsTooLongText(longest);
    }
    if (outcome.outOfMemory)
        return outOfMemoryText();
    if (outcome.outputTooLarge)
        return outputTooLargeText(maxOutputBytes);
    if (outcome.status != 0)
        return statusErrorText(outcome.status);
    return {};
}

// Blank lines do not use up the single line: "\nskipped a\nskipped b" gives "skipped a".
QString fetchWarningText(const QByteArray& errorOutput)
{
    return firstErrorLines(errorOutput, 1);
}

QString outOfMemoryText()
{
    return u"Lumora ran out of memory holding the log command's output, so the fetch was stopped and "
           u"the previous entries were kept. Choose a shorter period or a predicate."_s;
}

QString outputTooLargeText(qint64 limitBytes)
{
    // The C locale keeps the number the same for every user, and the traditional format divides by
    // 1024: 1536 bytes read "1.5 kB".
    return u"The log command printed more than %1, more than Lumora can hold, so the fetch was "
           u"stopped and the previous entries were kept. Choose a shorter period or a predicate."_s.arg(
               QLocale::c().formattedDataSize(limitBytes, 1, QLocale::DataSizeTraditionalFormat));
}

} // namespace lumora
