#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>

namespace lumora::platform {

class Cancellation;

struct ProcessOptions {
    // Reading stops, the process is ended and `outputTooLarge` set, beyond this many bytes.
    qint64 maxOutputBytes = std::numeric_limits<qint64>::max();
    // Standard error through a pipe of its own into ProcessResult::errorOutput, instead of
    // inherited; read beside standard output, so neither can stall the child.
    bool captureErrorOutput = false;
    // The first bytes of standard error kept; the rest is read and dropped.
    qint64 maxErrorOutputBytes = 64 * 1024;
    // Once cancelled, the command is killed and the call returns at once, whether the
    // command writes, waits or has closed its output and never exits. Outlives the call.
    const Cancellation* cancellation = nullptr;
    // When set, the bytes of standard output read so far, for a progress display on
    // another thread. Outlives the call.
    std::atomic<qint64>* bytesRead = nullptr;
    // When set, standard output is handed here piece by piece as it is read (a piece is
    // never empty), and ProcessResult::output stays empty. An exception it throws ends
    // and reaps the command and goes on to the caller.
    std::function<void(const char* data, std::size_t size)> outputReceiver;
    // The same, but handed the buffer the piece was read into (its size the piece's): the
    // receiver may take it and leave another buffer in its place, whose capacity the next
    // read uses, so that the bytes are never copied on their way. Instead of outputReceiver.
    std::function<void(QByteArray& piece)> outputPieces;
};

struct [[nodiscard]] ProcessResult {
    bool started = false; // false: the executable could not be run
    // Why it could not be run (an errno value such as E2BIG or ENOENT); 0 when it ran.
    int startError = 0;
    // The cancellation ended the command; output and status are then of no meaning.
    bool cancelled = false;
    // Reading stopped at ProcessOptions::maxOutputBytes (or when memory for more ran out).
    bool outputTooLarge = false;
    int status = -1; // the exit status (a signal gives 128 + its number)
    // Standard output read to its end, unless it went to ProcessOptions::outputReceiver;
    // capacity() >= size() + 64, so a JSON parser that needs padding can read it in place.
    QByteArray output;
    // With ProcessOptions::captureErrorOutput: the start of standard error.
    QByteArray errorOutput;
};

// Runs `program` with `arguments` (no shell): standard output through a pipe, read to its
// end, then waits for the exit. Standard input is inherited, and standard error unless
// captured. Blocks the caller until the command ends or the cancellation fires; there is
// no timeout.
ProcessResult runProcess(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options = {});

} // namespace lumora::platform
