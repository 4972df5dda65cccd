// Fuzz target for the stand-in's predicate language: any text given to --predicate either
// parses, and is then tried on entries of every kind, or gives an error whose place lies
// within the text and whose description can be printed.

#include "fuzz_check.h"
#include "logstore/log_entry.h"
#include "logstore/predicate.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

using lumora::logstore::EntryView;
using lumora::logstore::EventType;
using lumora::logstore::MessageType;

using lumora::fuzz::require;

namespace {

// Four entries that differ in event type, in which fields are set and in how extreme the values
// are, so that one predicate meets ordinary, damaged and default fields.
std::array<EntryView, 4> sampleEntries()
{
    EntryView ordinary;
    ordinary.timeMicros = 1729450518063902;
    // 2^53 + 1, the first whole number a double cannot hold: a comparison made through double
    // would take it for 9007199254740992.
    ordinary.traceID = 9007199254740993;
    ordinary.threadID = 0x59f4;
    ordinary.processID = 412;
    ordinary.messageType = MessageType::Info;
    ordinary.subsystem = "com.apple.TimeMachine";
    ordinary.category = "TMLogInfo";
    ordinary.processImagePath = "/System/Library/CoreServices/backupd.bundle/Contents/Resources/backupd";
    ordinary.senderImagePath = "/System/Library/PrivateFrameworks/TimeMachine.framework/TimeMachine";
    // The last letter of "brûlée" is written \x65 because a plain e would be read as a further hex
    // digit of \xa9.
    ordinary.eventMessage = "Starting Time Machine backup: Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65 === done";
    EntryView kernel;
    kernel.messageType = MessageType::Error;
    kernel.traceID = UINT64_MAX;
    kernel.processImagePath = "/kernel";
    // Not valid UTF-8: 0xff and 0xfe occur in no sequence, and 0xc3 lacks its continuation byte.
    kernel.eventMessage = "\xff\xfe broken \xc3 UTF-8 \0 inside";
    EntryView signpost;
    signpost.eventType = EventType::Signpost;
    signpost.processID = -1;
    signpost.signpostName = "\xe2\x80\x8d\xf0\x9f\x98\x80";
    EntryView empty;
    empty.eventType = EventType::Timesync;
    empty.timeMicros = INT64_MIN;
    return {ordinary, kernel, signpost, empty};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first input and reused, since matching needs them only as const.
    static const std::array<EntryView, 4> entries = sampleEntries();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = lumora::logstore::Predicate::parse(text);
    if (const auto* error = std::get_if<lumora::logstore::PredicateError>(&parsed)) {
        // An offset equal to size is allowed: for a text of 3 bytes, 3 is the place just past its
        // end.
        require(error->offset <= size);
        require(!error->message.empty());
        require(!error->describe(text).empty());
        return 0;
    }
    const auto& predicate = std::get<lumora::logstore::Predicate>(parsed);
    // The result is dropped because no expected answer is known for a fuzzed predicate; the walk
    // only has to finish without a crash.
    for (const EntryView& entry : entries)
        (void)predicate.matches(entry);
    return 0;
}
