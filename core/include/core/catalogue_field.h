#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora {

// The 26 keys of the full field catalogue, numbered as the 26-key field set numbers them.
enum class CatalogueField : std::uint8_t {
    timestamp,
    machTimestamp,
    messageType,
    category,
    subsystem,
    processUniqueID,
    threadID,
    traceID,
    senderProgramCounter,
    processID,
    eventMessage,
    processImagePath,
    processImageUUID,
    senderImagePath,
    senderImageUUID,
    timezoneName,
    eventType,
    activityIdentifier,
    parentActivityIdentifier,
    creatorActivityID,
    signpostID,
    signpostName,
    signpostType,
    signpostScope,
    formatString,
    source,
};

inline constexpr std::size_t kCatalogueFieldCount = 26;

inline constexpr std::array<std::string_view, kCatalogueFieldCount> kCatalogueKeys{
    "timestamp",
    "machTimestamp",
    "messageType",
    "category",
    "subsystem",
    "processUniqueID",
    "threadID",
    "traceID",
    "senderProgramCounter",
    "processID",
    "eventMessage",
    "processImagePath",
    "processImageUUID",
    "senderImagePath",
    "senderImageUUID",
    "timezoneName",
    "eventType",
    "activityIdentifier",
    "parentActivityIdentifier",
    "creatorActivityID",
    "signpostID",
    "signpostName",
    "signpostType",
    "signpostScope",
    "formatString",
    "source",
};

constexpr std::string_view catalogueKey(CatalogueField field)
{
    return kCatalogueKeys[static_cast<std::size_t>(field)];
}

// The catalogue field of a JSON key; nothing for a key outside the catalogue.
std::optional<CatalogueField> catalogueFieldOfKey(std::string_view key);

} // namespace lumora
