#pragma once

#include "retrieval/log_query.h"

#include <core/parsed_log.h>
#include <platform/cancellation.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QThreadPool;

namespace lumora {

// The `log stream` arguments of Follow: the window's predicate and fetch switches, one
// entry a line (ndjson), so that each line read is a whole entry.
QStringList buildStreamArguments(const LogQuery& query);

// Cuts a stream's output into whole lines and makes each run of them one JSON array.
class StreamLines {
public:
    // Adds what came; returns the JSON array of the lines it completed (empty when none
    // did). Blank lines are dropped; an unfinished line waits for the rest.
    QByteArray take(const QByteArray& piece);
    // Bytes of an unfinished line held back.
    qsizetype pendingBytes() const { return pending_.size(); }

private:
    QByteArray pending_;
};

// How a stream ended on its own (one that was cancelled says nothing).
struct [[nodiscard]] StreamEnd {
    bool started = false; // false: the `log` command could not be run
    int status = -1;
    QByteArray errorOutput; // the start of what it said on standard error
    // Lines that were no JSON object of an entry, dropped.
    qint64 unreadableLines = 0;
};

// Runs `log stream` on `pool` and hands each run of entries, parsed on the worker, to
// `arrived` on `context`'s thread as it comes, then how it ended to `ended`. Cancelling
// the returned object ends the command at once; nothing more is delivered after that,
// nor once `context` is gone. Each arrival is parsed as a log of its own, so the main
// thread joins it to what it holds (ParsedLog::joined) without parsing anything again.
[[nodiscard]] std::shared_ptr<platform::Cancellation>
startStream(QThreadPool& pool, const QStringList& arguments, QObject* context,
            std::function<void(std::shared_ptr<const ParsedLog>)> arrived,
            std::function<void(StreamEnd)> ended, const QString& program = {});

// The status line's text of a stream that ended on its own.
QString streamEndText(const StreamEnd& end, const QString& program);

} // namespace lumora
