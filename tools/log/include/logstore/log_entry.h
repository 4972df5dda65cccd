#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora::logstore {

// The severity of an entry; the values are the numbers predicates compare with.
enum class MessageType : std::uint8_t { Default = 0, Info = 1, Debug = 2, Error = 16, Fault = 17 };

// What kind of event an entry records.
enum class EventType : std::uint8_t {
    Log,
    Trace,
    ActivityCreate,
    ActivityTransition,
    UserAction,
    Signpost,
    Loss,
    State,
    Timesync,
};
inline constexpr int kEventTypeCount = 9;

enum class SignpostType : std::uint8_t { None, Begin, End, Event };
enum class SignpostScope : std::uint8_t { None, Thread, Process, System };

// "Default", "Info", "Debug", "Error", "Fault".
std::string_view messageTypeName(MessageType type);
// "default", "info", "debug", "error", "fault" as predicates write them.
std::string_view messageTypePredicateName(MessageType type);
std::optional<MessageType> messageTypeFromCode(std::uint8_t code);
// The codes of the compact style: "Df", "I", "Db", "E", "F".
std::string_view messageTypeCompactCode(MessageType type);

// "logEvent", "signpostEvent", ...
std::string_view eventTypeName(EventType type);
// The number predicates compare eventType with (logEvent 1024, ...).
int eventTypeNumber(EventType type);
std::optional<EventType> eventTypeFromCode(std::uint8_t code);

std::string_view signpostTypeName(SignpostType type);    // "", "begin", "end", "event"
std::string_view signpostScopeName(SignpostScope scope); // "", "thread", "process", "system"
std::optional<SignpostType> signpostTypeFromCode(std::uint8_t code);
std::optional<SignpostScope> signpostScopeFromCode(std::uint8_t code);

// One log entry. The texts are views into storage owned by whoever produced the entry
// (a trace reader's buffer, a generator's strings) and live only as long as that.
struct EntryView {
    std::int64_t timeMicros = 0; // UTC, microseconds since 1970
    std::uint64_t machTimestamp = 0;
    std::uint64_t traceID = 0;
    std::uint64_t threadID = 0;
    std::uint64_t processUniqueID = 0;
    std::uint64_t senderProgramCounter = 0;
    std::uint64_t activityIdentifier = 0;
    std::uint64_t parentActivityIdentifier = 0;
    std::uint64_t creatorActivityID = 0;
    std::uint64_t signpostID = 0;
    std::int32_t processID = 0;
    std::uint8_t ttlDays = 0; // time to live the entry was logged with; 0: the store's default
    MessageType messageType = MessageType::Default;
    EventType eventType = EventType::Log;
    SignpostType signpostType = SignpostType::None;
    SignpostScope signpostScope = SignpostScope::None;
    std::string_view subsystem;
    std::string_view category;
    std::string_view processImagePath;
    std::string_view processImageUUID;
    std::string_view senderImagePath;
    std::string_view senderImageUUID;
    std::string_view signpostName;
    std::string_view formatString;
    std::string_view timezoneName;
    std::string_view eventMessage;
    std::string_view bootUUID; // not stored per entry: the boot of the store's timesync file
};

// The last path component ("/usr/libexec/logd" gives "logd").
std::string_view lastPathComponent(std::string_view path);

} // namespace lumora::logstore
