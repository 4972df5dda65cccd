#pragma once

#include "core/parsed_log.h"
#include "core/renderer.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace lumora {

// One rendering on a worker. Cancelling it, on the owner's thread, means none of its
// results is delivered from then on, even one already on its way.
class RenderJob {
public:
    void cancel() { stop_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return stop_.load(std::memory_order_relaxed); }
    const std::atomic<bool>* stopFlag() const { return &stop_; }

private:
    std::atomic<bool> stop_{false};
};

// Where a background rendering's results go, each called on the context's thread.
struct RenderDelivery {
    // The text of the first entries (the whole text starts with it), its lines counted.
    std::function<void(RenderResult)> firstLines;
    // The whole result, its lines counted.
    std::function<void(RenderResult)> finished;
    // Called on the worker once the first lines are on their way (tests hold it there).
    std::function<void()> afterFirstLines;
};

// Renders `log` as renderLogText does, on a worker of `pool`, and posts the first
// `firstEntries` entries' text and then the whole result to `context`'s thread through the
// application object; nothing arrives once the job is cancelled or the context is gone.
// The paragraphs are indexed on the worker, so the receiver never scans the text.
std::shared_ptr<RenderJob> startRendering(QThreadPool& pool, std::shared_ptr<const ParsedLog> log,
                                          RenderSettings settings, qsizetype firstEntries, QObject* context,
                                          RenderDelivery delivery);

} // namespace lumora
