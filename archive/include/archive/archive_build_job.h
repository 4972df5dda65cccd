#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QThreadPool;

namespace lumora {

// Runs a logarchive build (ArchiveBuilder::run) on `pool`. Every piece of text the build
// writes reaches `append` on the main thread as soon as it is written, in order, then
// `finished` runs there; neither runs once `context` is gone. Setting `*stop` ends the
// build between two copied items. Nothing waits for the build.
void startArchiveBuild(QThreadPool& pool, const QString& source, const QString& destination, bool progress,
                       QObject* context, std::function<void(const QString&)> append,
                       std::function<void()> finished, std::shared_ptr<std::atomic<bool>> stop);

} // namespace lumora
