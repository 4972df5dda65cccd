#pragma once

#include <core/parsed_log.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QThreadPool;

namespace lumora {

// What a fetch brings back to the main thread.
struct FetchOutcome {
    bool started = false;        // false: the `log` command could not be run
    bool outputTooLarge = false; // reading stopped at the output limit; the command was ended
    int status = -1;             // the command's termination status
    // The parsed output when the status is 0 and it is a JSON array; null otherwise.
    std::shared_ptr<const ParsedLog> log;
};

struct FetchOptions {
    QString program; // empty: platform::logCommandPath()
    qint64 maxOutputBytes = kMaxFetchOutputBytes;

    // What the JSON reader can hold; more is never read, let alone silently dropped.
    static constexpr qint64 kMaxFetchOutputBytes = static_cast<qint64>(ParsedLog::maxParseBytes) - 1;
};

// Runs the command, reads its output to the end, waits for it and, on status 0,
// parses the output. Blocks the calling thread.
FetchOutcome runFetch(const QStringList& arguments, const FetchOptions& options = {});

// Queues runFetch on `pool` and hands its outcome to `finished` on `context`'s thread.
// Nothing is delivered once `context` is gone.
void startFetch(QThreadPool& pool, const QStringList& arguments, QObject* context,
                std::function<void(FetchOutcome)> finished, const FetchOptions& options = {});

// The texts of the fetch's error alerts.
QString statusErrorText(int status);
QString commandNotRunText(const QString& program);
QString outputTooLargeText(qint64 limitBytes);

} // namespace lumora
