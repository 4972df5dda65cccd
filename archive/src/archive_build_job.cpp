/*
 * Runs an archive build on a pool thread and brings its text and its end back to the main thread
 * as queued calls on the application object. The text and the final call are posted from the same
 * worker thread to the same object, so Qt delivers them in the order posted, with the final call
 * last.
 */
#include "archive/archive_build_job.h"

#include "archive/archive_builder.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

namespace lumora {

namespace {

// The build's output, handed piece by piece to the main thread through the application
// object, which outlives every window; the guard is made and read on the main thread only.
class PostingOutput final : public ArchiveOutput {
public:
    PostingOutput(std::shared_ptr<QPointer<QObject>> receiver,
                  std::shared_ptr<std::function<void(const QString&)>> append)
        : receiver_(std::move(receiver)),
          append_(std::move(append))
    {}

    // A replacement is posted as an append too, so text already delivered stays.
    void setOutputString(const QString& text) override { post(text); }
    void appendOutputString(const QString& text) override { post(text); }

private:
    void post(const QString& text)
    {
        QCoreApplication* const application = QCoreApplication::instance();
        if (!application)
            return;
        // The closure holds its own copies of the text and both shared pointers, because it may
        // run after this output and the worker's task are gone.
        QMetaObject::invokeMethod(
            application,
            [receiver = receiver_, append = append_, text] {
                if (!receiver->isNull())
                    (*append)(text);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<QPointer<QObject>> receiver_;
    std::shared_ptr<std::function<void(const QString&)>> append_;
};

} // namespace

void startArchiveBuild(QThreadPool& pool, const QString& source, const QString& destination, bool progress,
                       QObject* context, std::function<void(const QString&)> append,
                       std::function<void()> finished, std::shared_ptr<std::atomic<bool>> stop)
{
    Q_ASSERT_X(QCoreApplication::instance()
                   && QThread::currentThread() == QCoreApplication::instance()->thread(),
               Q_FUNC_INFO, "started on the main thread");
    // The guard sits behind a shared pointer so that the worker copies the shared pointer and not
    // the QPointer itself.
    auto receiver = std::make_shared<QPointer<QObject>>(context);
    auto appender = std::make_shared<std::function<void(const QString&)>>(std::move(append));
    // Everything is captured by value because this function returns before the build runs. Holding
    // `stop` here keeps the flag alive for the raw pointer the builder gets, and `mutable` lets
    // `finished` be moved out.
    pool.start([source, destination, progress, receiver, appender, finished = std::move(finished),
                stop = std::move(stop)]() mutable {
        PostingOutput output(receiver, appender);
        ArchiveBuilder builder(source, destination, progress, output, stop.get());
        builder.run();
        QCoreApplication* const application = QCoreApplication::instance();
        if (!application)
            return;
        // The result of run() is not passed on: `finished` is posted for a refused or stopped
        // build as well.
        QMetaObject::invokeMethod(
            application,
            [receiver, finished = std::move(finished)] {
                if (!receiver->isNull())
                    finished();
            },
            Qt::QueuedConnection);
    });
}

} // namespace lumora
