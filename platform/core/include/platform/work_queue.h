#pragma once

#include <QThreadPool>

#include <functional>
#include <memory>

namespace lumora::platform {

// A window's or a document's queue of background work (at most four threads). Destroying
// it never waits: work still running is handed to the application, which keeps its
// threads until it ends. So work on a queue holds nothing of its owner but shared,
// immutable data and a guarded way back (a QPointer read on the owner's thread), and a
// long job watches a cancellation its owner sets when it goes.
class WorkQueue {
public:
    explicit WorkQueue(int maxThreads = 4);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void start(std::function<void()> work);
    QThreadPool& pool() { return *pool_; }
    int maxThreadCount() const { return pool_->maxThreadCount(); }
    // Tests and benchmarks only: the application never waits for its queues.
    bool waitForDone(int msecs = -1) { return pool_->waitForDone(msecs); }

private:
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace lumora::platform
