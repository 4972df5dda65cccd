#pragma once

#include <core/parsed_log.h>
#include <platform/cancellation.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

namespace lumora {

// What a fetch brings back to the main thread.
struct [[nodiscard]] FetchOutcome {
    bool started = false;        // false: the `log` command could not be run
    int startError = 0;          // why not (an errno value); E2BIG: the arguments are too long
    bool cancelled = false;      // ended on purpose; such an outcome is never delivered
    bool outputTooLarge = false; // reading stopped at the output limit; the command was ended
    bool outOfMemory = false;    // the output or its entries could not be held; no log
    int status = -1;             // the command's termination status
    // The start of what the command said on standard error: a failure's detail, or a
    // warning beside a success (the stand-in names the damaged files it skipped).
    QByteArray errorOutput;
    // The parsed output when the status is 0 and it is a JSON array; null otherwise.
    std::shared_ptr<const ParsedLog> log;
};

// What a running fetch has done so far, written by its worker and read by the window.
struct FetchProgress {
    std::atomic<qint64> bytesRead{0};
    std::atomic<bool> parsing{false}; // the command has ended and its output is being parsed
};

struct FetchOptions {
    QString program; // empty: platform::logCommandPath()
    qint64 maxOutputBytes = kMaxFetchOutputBytes;
    // Kept up to date while the fetch runs, when set.
    std::shared_ptr<FetchProgress> progress;

    // What the JSON reader can hold; more is never read, let alone silently dropped.
    static constexpr qint64 kMaxFetchOutputBytes = static_cast<qint64>(ParsedLog::maxParseBytes) - 1;
};

// Runs the command, reads its output and standard error to the end, waits for it and, on
// status 0, parses the output. Blocks the calling thread until the command ends or
// `cancellation` (which outlives the call) fires; there is no timeout.
FetchOutcome runFetch(const QStringList& arguments, const FetchOptions& options = {},
                      const platform::Cancellation* cancellation = nullptr);

// Queues runFetch on `pool` and hands its outcome to `finished` on `context`'s thread.
// Cancelling the returned object ends the command at once and its outcome is never
// delivered, even one already on its way; nothing is delivered once `context` is gone.
[[nodiscard]] std::shared_ptr<platform::Cancellation>
startFetch(QThreadPool& pool, const QStringList& arguments, QObject* context,
           std::function<void(FetchOutcome)> finished, const FetchOptions& options = {});

// The texts of the fetch's error alerts.
QString statusErrorText(int status);
QString commandNotRunText(const QString& program);
// The command could not be run because its arguments are longer than the system takes
// (Linux takes no single argument beyond 128 KiB); `longest` is the longest one's length.
QString argumentsTooLongText(qsizetype longest);
QString outputTooLargeText(qint64 limitBytes);
QString outOfMemoryText();
// The alert's message for a fetch that did not succeed; empty for one that did.
QString fetchFailureText(const FetchOutcome& outcome, const QString& program, qint64 maxOutputBytes,
                         const QStringList& arguments);
// The line the status bar shows for what a successful command said on standard error;
// empty when it said nothing.
QString fetchWarningText(const QByteArray& errorOutput);

} // namespace lumora
