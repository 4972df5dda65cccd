#pragma once

// The entries JSON as ParsedLog reads it, checked value for value against simdjson's own
// reading of the same text.

#include "core/parsed_log.h"
#include "fuzz_check.h"

#include <simdjson.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::fuzz {

using lumora::CatalogueField;
using lumora::EntryIndex;
using lumora::FieldValue;
using lumora::LogEntry;
using lumora::ParsedLog;

// The last member named `key`, as a dictionary built in order would keep it.
inline std::optional<simdjson::dom::element> lastMember(simdjson::dom::object object, std::string_view key)
{
    std::optional<simdjson::dom::element> found;
    for (const auto member : object) {
        if (member.key == key)
            found = member.value;
    }
    return found;
}

inline void requireSameValue(const FieldValue& value, std::optional<simdjson::dom::element> expected)
{
    using Type = FieldValue::Type;
    if (!expected) {
        require(value.type == Type::Absent);
        return;
    }
    const simdjson::dom::element element = *expected;
    switch (element.type()) {
    case simdjson::dom::element_type::STRING:
        require(value.type == Type::Text && value.text == element.get_string().value_unsafe());
        break;
    case simdjson::dom::element_type::INT64:
        require(value.type == Type::Integer && value.integer == element.get_int64().value_unsafe());
        break;
    case simdjson::dom::element_type::UINT64:
        require(value.type == Type::Unsigned && value.unsignedInteger == element.get_uint64().value_unsafe());
        break;
    case simdjson::dom::element_type::DOUBLE:
        require(value.type == Type::Real && value.real == element.get_double().value_unsafe());
        break;
    case simdjson::dom::element_type::BOOL:
        require(value.type == Type::Boolean && value.boolean == element.get_bool().value_unsafe());
        break;
    case simdjson::dom::element_type::NULL_VALUE:
        require(value.type == Type::Null);
        break;
    case simdjson::dom::element_type::ARRAY:
    case simdjson::dom::element_type::OBJECT:
        require(value.type == Type::Other);
        break;
    }
}

inline void requireSameEntry(const LogEntry& entry, simdjson::dom::element expected)
{
    const auto object = expected.get_object();
    require(entry.isObject() == !object.error());
    if (object.error()) {
        for (std::size_t field = 0; field < lumora::kCatalogueFieldCount; ++field)
            require(entry.value(static_cast<CatalogueField>(field)).type == FieldValue::Type::Absent);
        return;
    }
    for (std::size_t field = 0; field < lumora::kCatalogueFieldCount; ++field) {
        const auto key = lumora::kCatalogueKeys[field];
        const auto wanted = lastMember(object.value_unsafe(), key);
        requireSameValue(entry.value(static_cast<CatalogueField>(field)), wanted);
        requireSameValue(entry.value(key), wanted);
    }
    // Keys outside the catalogue take the scanning path.
    for (const auto member : object.value_unsafe())
        requireSameValue(entry.value(member.key), lastMember(object.value_unsafe(), member.key));
}

// The reader's verdict on `json` must be simdjson's.
inline std::shared_ptr<const ParsedLog> parseAndCompare(const std::string& json)
{
    const auto outcome =
        ParsedLog::parseChecked(QByteArray(json.data(), static_cast<qsizetype>(json.size())));
    require((outcome.log != nullptr) == (outcome.error == ParsedLog::ParseError::None));
    thread_local simdjson::dom::parser parser;
    const auto root = parser.parse(json);
    if (!json.empty() && root.error() == simdjson::NUMBER_ERROR) {
        // The reader keeps an integer beyond 64 bits as its text and reads the rest; all
        // that is certain here is that what it kept can be read.
        if (outcome.log) {
            for (qsizetype i = 0; i < outcome.log->size(); ++i) {
                for (std::size_t field = 0; field < lumora::kCatalogueFieldCount; ++field)
                    (void)outcome.log->at(EntryIndex{i}).value(static_cast<CatalogueField>(field));
            }
        }
        return outcome.log;
    }
    if (json.empty() || root.error()) {
        require(outcome.error == ParsedLog::ParseError::NotJson);
        return nullptr;
    }
    const auto array = root.value_unsafe().get_array();
    if (array.error()) {
        require(outcome.error == ParsedLog::ParseError::NotArray);
        return nullptr;
    }
    require(outcome.log != nullptr);
    const ParsedLog& log = *outcome.log;
    require(static_cast<std::size_t>(log.size()) == array.value_unsafe().size());
    qsizetype index = 0;
    for (const auto element : array.value_unsafe())
        requireSameEntry(log.at(EntryIndex{index++}), element);
    // Out of range: absent, never a read beyond the entries.
    require(!log.at(EntryIndex{log.size()}).isObject());
    require(!log.at(EntryIndex{-1}).isObject());
    return outcome.log;
}

} // namespace lumora::fuzz
