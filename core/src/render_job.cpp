#include "core/render_job.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace lumora {

namespace {

// A result that nobody takes may hold a large text; the receiver's thread need not free it.
void dropInBackground(std::shared_ptr<RenderResult> result)
{
    constexpr qsizetype kLargeText = qsizetype(1) << 20;
    if (result.use_count() > 1 || result->text.text().size() < kLargeText)
        return;
    QThreadPool::globalInstance()->start([result = std::move(result)]() mutable { result.reset(); });
}

} // namespace

std::shared_ptr<RenderJob> startRendering(QThreadPool& pool, std::shared_ptr<const ParsedLog> log,
                                          RenderSettings settings, qsizetype firstEntries, QObject* context,
                                          RenderDelivery delivery)
{
    auto job = std::make_shared<RenderJob>();
    // Made and read on the context's thread only; the worker merely carries it.
    auto receiver = std::make_shared<QPointer<QObject>>(context);
    auto handlers = std::make_shared<const RenderDelivery>(std::move(delivery));
    const auto post = [job, receiver, handlers](RenderResult result, bool whole) {
        QCoreApplication* const application = QCoreApplication::instance();
        if (!application || job->isCancelled())
            return;
        auto shared = std::make_shared<RenderResult>(std::move(result));
        // The index is built here, on the worker, not by the receiver's first look.
        shared->text.paragraphCount();
        QMetaObject::invokeMethod(
            application,
            [job, receiver, handlers, shared, whole]() mutable {
                if (receiver->isNull() || job->isCancelled()) {
                    dropInBackground(std::move(shared));
                    return;
                }
                const auto& deliver = whole ? handlers->finished : handlers->firstLines;
                if (deliver)
                    deliver(std::move(*shared));
            },
            Qt::QueuedConnection);
    };
    pool.start([job, log = std::move(log), settings = std::move(settings), firstEntries, post, handlers] {
        RenderWatch watch;
        watch.stop = job->stopFlag();
        watch.firstEntries = firstEntries;
        watch.firstLines = [&post, &handlers](RenderResult first) {
            post(std::move(first), false);
            if (handlers->afterFirstLines)
                handlers->afterFirstLines();
        };
        RenderResult result = renderLogText(log.get(), settings, watch);
        if (!result.stopped)
            post(std::move(result), true);
    });
    return job;
}

} // namespace lumora
