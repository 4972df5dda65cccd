#pragma once

#include "core/parsed_log.h"

#include <QByteArray>

#include <cstddef>
#include <memory>

namespace lumora {

// Reads the `log` command's output while it arrives. The array is cut between entries as
// the bytes come (a scanner on a thread of its own that follows strings, escapes and
// nesting across pieces), each complete run of about a mebibyte is parsed at once on a
// parse thread and its bytes dropped, so the parse ends soon after the last byte and the
// whole output is never held. finish() gives what ParsedLog::parseChecked() of the whole
// output gives, errors included. One thread feeds it; a stream that is destroyed
// unfinished stops its threads.
class ParsedLogStream {
public:
    explicit ParsedLogStream(std::size_t limitBytes = ParsedLog::maxParseBytes);
    ~ParsedLogStream();
    ParsedLogStream(const ParsedLogStream&) = delete;
    ParsedLogStream& operator=(const ParsedLogStream&) = delete;

    // The next piece of the output. Memory running out, here or in a run parsed on another
    // thread, throws std::bad_alloc.
    void append(const char* data, std::size_t size);
    // The same for a piece handed over whole: `piece` is taken, and left empty or holding
    // an emptied buffer of an earlier piece, for the caller to read the next one into.
    void append(QByteArray& piece);
    // The outcome for everything appended; call it once, after the last piece.
    ParsedLog::ParseOutcome finish();
    // The runs cut off while the output arrived, for the tests of the scanner: one that
    // lost its place would leave the whole output to one parse at the end, with the
    // same entries.
    std::size_t runsCut() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace lumora
