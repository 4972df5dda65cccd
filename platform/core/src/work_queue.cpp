/*
 * Runs closures on an owned thread pool; if work is still running at destruction, the pool passes
 * to the application and a timer deletes it once idle.
 */
#include "platform/work_queue.h"

#include <QCoreApplication>
#include <QTimer>

namespace lumora::platform {

WorkQueue::WorkQueue(int maxThreads) : pool_(std::make_unique<QThreadPool>())
{
    pool_->setMaxThreadCount(maxThreads);
}

WorkQueue::~WorkQueue()
{
    // Without an application (a test's end, say) the pool's own destructor waits.
    QCoreApplication* const application = QCoreApplication::instance();
    // A zero timeout makes this a check for idleness, not a wait.
    if (pool_->waitForDone(0) || !application)
        return;
    QThreadPool* const retired = pool_.release();
    retired->setParent(application);
    // As the pool's child, the timer is deleted along with it.
    auto* poll = new QTimer(retired);
    poll->setInterval(250);
    QObject::connect(poll, &QTimer::timeout, retired, [retired] {
        if (retired->waitForDone(0))
            retired->deleteLater();
    });
    poll->start();
}

void WorkQueue::start(std::function<void()> work)
{
    pool_->start(std::move(work));
}

} // namespace lumora::platform
