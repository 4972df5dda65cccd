/*
 * Runs an administrator command away from the main thread and turns its result into words. A pool
 * worker calls the given runner, which holds that worker until it returns, and the result is then
 * queued to the main thread, where the callback gets it if the context object still exists. The
 * start must be made on the main thread. The failure text is worked out separately from a finished
 * run, and no text at all means success.
 */
#include "retrieval/collection.h"

#include "retrieval/error_lines.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumora {

namespace {

// Error output with only blank lines adds nothing, so the sentence never ends in an empty
// paragraph.
QString withErrorLines(const QString& sentence, const QString& errorOutput)
{
    const QString lines = firstErrorLines(errorOutput);
    return lines.isEmpty() ? sentence : sentence + u"\n\n"_s + lines;
}

} // namespace

void startCollection(QThreadPool& pool, AdministratorRunner runner, const QString& program,
                     const QStringList& arguments, QObject* context,
                     std::function<void(platform::AdministratorRun)> finished)
{
    // As with a fetch, the result goes through the application object, which outlives
    // every window; the guard is made and read on the main thread only.
    Q_ASSERT_X(QCoreApplication::instance()
                   && QThread::currentThread() == QCoreApplication::instance()->thread(),
               Q_FUNC_INFO, "started on the main thread");
    // The worker copies only the shared pointer, so the QPointer inside is never copied or read
    // off the main thread.
    auto receiver = std::make_shared<QPointer<QObject>>(context);
    pool.start(
        [runner = std::move(runner), program, arguments, receiver, finished = std::move(finished)]() mutable {
            auto run = std::make_shared<platform::AdministratorRun>(runner(program, arguments));
            QCoreApplication* const application = QCoreApplication::instance();
            if (!application)
                return;
            QMetaObject::invokeMethod(
                application,
                [receiver, finished = std::move(finished), run]() {
                    // Tested in the queued call, not on the worker: a window closed while the
                    // command ran has cleared the guard by now. The run is moved out because this
                    // call happens once.
                    if (!receiver->isNull())
                        finished(std::move(*run));
                },
                Qt::QueuedConnection);
        });
}

std::optional<QString> collectionFailureText(const platform::AdministratorRun& run)
{
    using Outcome = platform::AdministratorRun::Outcome;
    const QString notCollected = u"The log archive was not collected: "_s;
    switch (run.outcome) {
    case Outcome::Succeeded:
        return std::nullopt;
    case Outcome::Refused:
        return withErrorLines(notCollected + u"authentication was refused."_s, run.errorOutput);
    case Outcome::NotPossible:
        // The launcher never ran here, so the text names its path instead of quoting error lines.
        if (!run.launcherStarted)
            return notCollected
                   + u"authentication was not possible, because %1 could not be run."_s.arg(
                       platform::administratorLauncherPath());
        return withErrorLines(notCollected + u"authentication was not possible."_s, run.errorOutput);
    case Outcome::Failed:
        // Status 1 with the error line "disk full" gives "… log collect ended with status 1.", an
        // empty line, then "disk full".
        return withErrorLines(notCollected + u"log collect ended with status %1."_s.arg(run.status),
                              run.errorOutput);
    }
    return std::nullopt;
}

} // namespace lumora
