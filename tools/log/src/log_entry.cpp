/*
 * Maps the enums of a log entry to the texts shown in output or matched in predicates, and turns
 * stored byte codes back into enums. The code readers answer nullopt for a byte they do not know,
 * so a value that came through them can go on to the name functions unchecked. Names are views of
 * string literals and stay valid for the whole run, while lastPathComponent returns a view into
 * its argument.
 */
#include "logstore/log_entry.h"

#include <array>

namespace lumora::logstore {

namespace {

// An event type's name and the number predicates compare it with: the activity stream's
// type codes (activity create 0x0201, transition 0x0202, user action 0x0203, trace
// 0x0300, log 0x0400, signpost 0x0600, loss 0x0700, state dump 0x0A00); timesync has no
// published code and keeps 0x0800.
struct EventTypeInfo {
    std::string_view name;
    int number;
};

// Rows are found by the enum's numeric value, so their order must follow EventType. For example,
// code 2 selects the third row: activityCreateEvent with 513, which is 0x0201.
constexpr std::array<EventTypeInfo, kEventTypeCount> kEventTypes{{
    {"logEvent", 1024},
    {"traceEvent", 768},
    {"activityCreateEvent", 513},
    {"activityTransitionEvent", 514},
    {"userActionEvent", 515},
    {"signpostEvent", 1536},
    {"lossEvent", 1792},
    {"stateEvent", 2560},
    {"timesyncEvent", 2048},
}};

} // namespace

std::string_view messageTypeName(MessageType type)
{
    switch (type) {
    case MessageType::Default:
        return "Default";
    case MessageType::Info:
        return "Info";
    case MessageType::Debug:
        return "Debug";
    case MessageType::Error:
        return "Error";
    case MessageType::Fault:
        return "Fault";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return "Default";
}

std::string_view messageTypePredicateName(MessageType type)
{
    switch (type) {
    case MessageType::Default:
        return "default";
    case MessageType::Info:
        return "info";
    case MessageType::Debug:
        return "debug";
    case MessageType::Error:
        return "error";
    case MessageType::Fault:
        return "fault";
    }
    return "default";
}

// These codes have a gap, so a range check and a cast would not do: 3 to 15 give nullopt, 16 is
// Error.
std::optional<MessageType> messageTypeFromCode(std::uint8_t code)
{
    switch (code) {
    case 0:
        return MessageType::Default;
    case 1:
        return MessageType::Info;
    case 2:
        return MessageType::Debug;
    case 16:
        return MessageType::Error;
    case 17:
        return MessageType::Fault;
    default:
        return std::nullopt;
    }
}

std::string_view messageTypeCompactCode(MessageType type)
{
    switch (type) {
    case MessageType::Default:
        return "Df";
    case MessageType::Info:
        return "I";
    case MessageType::Debug:
        return "Db";
    case MessageType::Error:
        return "E";
    case MessageType::Fault:
        return "F";
    }
    return "Df";
}

std::string_view eventTypeName(EventType type)
{
    // There is no bounds check here: the value must be below kEventTypeCount, as eventTypeFromCode
    // makes sure.
    return kEventTypes[static_cast<std::size_t>(type)].name;
}

int eventTypeNumber(EventType type)
{
    return kEventTypes[static_cast<std::size_t>(type)].number;
}

std::optional<EventType> eventTypeFromCode(std::uint8_t code)
{
    // The code is a row index, not the number used by predicates.
    if (code >= kEventTypeCount)
        return std::nullopt;
    return static_cast<EventType>(code);
}

std::string_view signpostTypeName(SignpostType type)
{
    switch (type) {
    case SignpostType::None:
        return "";
    case SignpostType::Begin:
        return "begin";
    case SignpostType::End:
        return "end";
    case SignpostType::Event:
        return "event";
    }
    return "";
}

std::string_view signpostScopeName(SignpostScope scope)
{
    switch (scope) {
    case SignpostScope::None:
        return "";
    case SignpostScope::Thread:
        return "thread";
    case SignpostScope::Process:
        return "process";
    case SignpostScope::System:
        return "system";
    }
    return "";
}

std::optional<SignpostType> signpostTypeFromCode(std::uint8_t code)
{
    // Relies on Event being the highest enumerator with no gaps below it.
    if (code > static_cast<std::uint8_t>(SignpostType::Event))
        return std::nullopt;
    return static_cast<SignpostType>(code);
}

std::optional<SignpostScope> signpostScopeFromCode(std::uint8_t code)
{
    if (code > static_cast<std::uint8_t>(SignpostScope::System))
        return std::nullopt;
    return static_cast<SignpostScope>(code);
}

std::string_view lastPathComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    // "/usr/bin/log" gives "log", a path without a slash comes back whole, and "/usr/bin/" gives
    // an empty view.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace lumora::logstore
