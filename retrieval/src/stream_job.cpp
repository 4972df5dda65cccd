/*
 * Follows a running log stream and delivers its entries in runs as they arrive. On a pool worker,
 * each piece of output is cut into whole lines, the lines are wrapped as one JSON array and
 * parsed, and the log is queued to the main thread. A run that is not valid JSON is taken apart
 * again and its good lines are kept. When the command ends by itself, a last message with its
 * status follows the entries; a cancel silences both.
 */
#include "retrieval/stream_job.h"

#include "retrieval/error_lines.h"

#include <platform/log_command.h>
#include <platform/process_runner.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>

using namespace Qt::StringLiterals;

namespace lumora {

// At most one level is passed, so debug wins when both switches are on.
QStringList buildStreamArguments(const LogQuery& query)
{
    QStringList arguments{u"stream"_s, u"--style"_s, u"ndjson"_s};
    if (!query.predicate.isEmpty())
        arguments << u"--predicate"_s << query.predicate;
    // The stream's level holds every level below it, as the fetch's switches add theirs.
    if (query.fetched.fetchDebug)
        arguments << u"--level"_s << u"debug"_s;
    else if (query.fetched.fetchInfo)
        arguments << u"--level"_s << u"info"_s;
    if (query.osVersion >= 13 && query.fetched.fetchSignposts)
        arguments << u"--signpost"_s;
    // The stand-in's live source, as Get Log names it.
    if (!query.standInSource.isEmpty())
        arguments << u"--source"_s << query.standInSource;
    return arguments;
}

// With {"a": held back, the piece 1}\n{"b":2}\n{"c" returns [{"a":1},\n{"b":2}] and holds {"c" for
// the next call.
QByteArray StreamLines::take(const QByteArray& piece)
{
    const qsizetype lastBreak = piece.lastIndexOf('\n');
    if (lastBreak < 0) {
        pending_ += piece;
        return {};
    }
    QByteArray whole;
    // An upper bound, so the array grows without moving: a line's break may become two characters,
    // the brackets take 2, and 64 bytes are spare for the parser.
    whole.reserve(pending_.size() + 2 * lastBreak + 2 + 64);
    whole += '[';
    bool first = true;
    const auto addLine = [&](QByteArrayView line) {
        // Lines may end in "\r\n"; the break itself is already cut off.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            return;
        // One line a line, so that a damaged run can be taken apart again.
        if (!first)
            whole += ",\n";
        first = false;
        whole += line;
    };
    qsizetype from = 0;
    // The held-back start belongs to the first line of this piece, so it must be completed before
    // the others to keep their order. A break is certain to be found, since lastBreak is not
    // negative.
    if (!pending_.isEmpty()) {
        const qsizetype end = piece.indexOf('\n');
        pending_ += QByteArrayView(piece).first(end);
        addLine(pending_);
        pending_.clear();
        from = end + 1;
    }
    while (from <= lastBreak) {
        const qsizetype end = piece.indexOf('\n', from);
        addLine(QByteArrayView(piece).sliced(from, end - from));
        from = end + 1;
    }
    // Everything after the last break waits here; it is empty when the piece ended with a whole
    // line.
    pending_ = piece.sliced(lastBreak + 1);
    // Only blank lines came, so the result is empty instead of "[]" and the caller can skip
    // parsing.
    if (first)
        return {};
    whole += ']';
    return whole;
}

namespace {

// The entries of one array StreamLines made, when some line of it is no entry: each line
// parsed alone, the good ones kept. Only a damaged stream comes here.
std::shared_ptr<const ParsedLog> readableLines(const QByteArray& array, qint64& unreadable)
{
    // Stays null when no line can be read, which the caller takes as nothing to deliver.
    std::shared_ptr<const ParsedLog> kept;
    // Takes off the brackets that take() added, leaving lines parted by ",\n".
    const QByteArrayView inner = QByteArrayView(array).sliced(1, array.size() - 2);
    for (qsizetype from = 0; from < inner.size();) {
        qsizetype end = inner.indexOf('\n', from);
        if (end < 0)
            end = inner.size();
        QByteArrayView line = inner.sliced(from, end - from);
        // This comma is the separator from take(), not part of the entry.
        if (line.endsWith(','))
            line.chop(1);
        from = end + 1;
        QByteArray one;
        one.reserve(line.size() + 2 + 64);
        one += '[';
        one += line;
        one += ']';
        ParsedLog::ParseOutcome parsed = ParsedLog::parseChecked(std::move(one));
        // A line must give exactly one entry. Of three lines with the middle one cut short, two
        // are kept and the count rises by 1.
        if (parsed.log && parsed.log->size() == 1)
            kept = ParsedLog::joined(kept, parsed.log);
        else
            ++unreadable;
    }
    return kept;
}

} // namespace

std::shared_ptr<platform::Cancellation>
startStream(QThreadPool& pool, const QStringList& arguments, QObject* context,
            std::function<void(std::shared_ptr<const ParsedLog>)> arrived,
            std::function<void(StreamEnd)> ended, const QString& program)
{
    auto receiver = std::make_shared<QPointer<QObject>>(context);
    // Owned by the worker's task as well, so the raw pointer in the process options holds until
    // the run is over.
    auto cancellation = std::make_shared<platform::Cancellation>();
    const QString command = program.isEmpty() ? platform::logCommandPath() : program;
    pool.start([arguments, command, receiver, cancellation, arrived = std::move(arrived),
                ended = std::move(ended)]() mutable {
        // Posted through the application object, which outlives every window.
        const auto post = [&](auto deliver) {
            QCoreApplication* const application = QCoreApplication::instance();
            // Tested before posting to save a useless event, and again on the main thread because
            // a cancel may come while the event waits. Events posted from this worker keep their
            // order, so the end arrives after the entries.
            if (!application || cancellation->isCancelled())
                return;
            QMetaObject::invokeMethod(
                application,
                [receiver, cancellation, deliver = std::move(deliver)]() mutable {
                    if (!receiver->isNull() && !cancellation->isCancelled())
                        deliver();
                },
                Qt::QueuedConnection);
        };
        // The receiver below uses these two by reference across all its calls: the half line and
        // the count must last for the whole run.
        StreamLines lines;
        qint64 unreadable = 0;
        platform::ProcessOptions options;
        options.captureErrorOutput = true;
        options.cancellation = cancellation.get();
        options.outputReceiver = [&](const char* data, std::size_t size) {
            // This wraps the process's buffer without copying, so the bytes may be used only
            // during this call.
            QByteArray array = lines.take(QByteArray::fromRawData(data, static_cast<qsizetype>(size)));
            if (array.isEmpty())
                return;
            // Padding spare, so the reader parses it in place.
            array.reserve(array.size() + 64);
            // The parser takes the array away, and readableLines may still need its bytes. The two
            // share their data until one is changed.
            const QByteArray kept = array;
            ParsedLog::ParseOutcome parsed = ParsedLog::parseChecked(std::move(array));
            std::shared_ptr<const ParsedLog> log = std::move(parsed.log);
            // Parsing line by line costs far more, so it is left to runs that are not JSON as a
            // whole.
            if (!log && parsed.error == ParsedLog::ParseError::NotJson)
                log = readableLines(kept, unreadable);
            // The callback is copied, not moved, because it is needed again for the next run.
            if (log && log->size() > 0)
                post([arrived, log = std::move(log)]() { arrived(log); });
        };
        platform::ProcessResult result = platform::runProcess(command, arguments, options);
        // Whoever cancelled already knows, so no end is reported.
        if (result.cancelled)
            return;
        StreamEnd end;
        end.started = result.started;
        end.status = result.status;
        end.errorOutput = std::move(result.errorOutput);
        // The total over the whole stream, not of its last run.
        end.unreadableLines = unreadable;
        post([ended, end = std::move(end)]() mutable { ended(std::move(end)); });
    });
    return cancellation;
}

QString streamEndText(const StreamEnd& end, const QString& program)
{
    if (!end.started)
        return u"Follow stopped: the log command could not be run (%1)."_s.arg(program);
    QString text = end.status == 0
                       ? u"Follow stopped: the log stream ended."_s
                       : u"Follow stopped: log stream returned error number %1."_s.arg(end.status);
    // One line only, to fit the status line. Status 1 with "bad predicate" gives "Follow stopped:
    // log stream returned error number 1. bad predicate".
    const QString detail = firstErrorLines(end.errorOutput, 1);
    if (!detail.isEmpty())
        text += u' ' + detail;
    return text;
}

} // namespace lumora
