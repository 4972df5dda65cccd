#include "retrieval/fetch_job.h"

#include <platform/log_command.h>
#include <platform/process_runner.h>

#include <QCoreApplication>

#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumora {

FetchOutcome runFetch(const QStringList& arguments, const FetchOptions& options)
{
    const QString program = options.program.isEmpty() ? platform::logCommandPath() : options.program;
    platform::ProcessOptions processOptions;
    processOptions.maxOutputBytes = options.maxOutputBytes;
    platform::ProcessResult result = platform::runProcess(program, arguments, processOptions);

    FetchOutcome outcome;
    outcome.started = result.started;
    outcome.outputTooLarge = result.outputTooLarge;
    outcome.status = result.status;
    if (!outcome.started || outcome.outputTooLarge || outcome.status != 0)
        return outcome;
    const auto limit = static_cast<std::size_t>(std::max<qint64>(0, options.maxOutputBytes)) + 1;
    ParsedLog::ParseOutcome parsed = ParsedLog::parseChecked(std::move(result.output), limit);
    outcome.outputTooLarge = parsed.error == ParsedLog::ParseError::TooLarge;
    outcome.log = std::move(parsed.log);
    return outcome;
}

void startFetch(QThreadPool& pool, const QStringList& arguments, QObject* context,
                std::function<void(FetchOutcome)> finished, const FetchOptions& options)
{
    // The guard is made and read on the main thread only; the worker merely carries it.
    // The result goes through the application object, which outlives every window, so
    // a window closed during the fetch is noticed there instead of being touched.
    auto receiver = std::make_shared<QPointer<QObject>>(context);
    pool.start([arguments, options, receiver, finished = std::move(finished)]() mutable {
        auto outcome = std::make_shared<FetchOutcome>(runFetch(arguments, options));
        QCoreApplication* const application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application,
            [receiver, finished = std::move(finished), outcome]() {
                if (!receiver->isNull())
                    finished(std::move(*outcome));
            },
            Qt::QueuedConnection);
    });
}

QString statusErrorText(int status)
{
    return u"log command returned error number "_s + QString::number(status);
}

QString commandNotRunText(const QString& program)
{
    return u"The log command could not be run (%1)."_s.arg(program);
}

QString outputTooLargeText(qint64 limitBytes)
{
    return u"The log command printed more than %1, more than Lumora can hold, so the fetch was "
           u"stopped and the previous entries were kept. Choose a shorter period or a predicate."_s.arg(
               QLocale::c().formattedDataSize(limitBytes, 1, QLocale::DataSizeTraditionalFormat));
}

} // namespace lumora
