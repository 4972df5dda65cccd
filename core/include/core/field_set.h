#pragma once

#include "core/catalogue_field.h"
#include "core/parsed_log.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace lumora {

// How a field's value becomes text.
enum class FieldKind : std::uint8_t { Text = 0, Number = 1, NullMarker = 2 };

// A field number as style strings and the field list name it; its meaning depends on the set.
struct FieldNumber {
    int value = 0;
    friend auto operator<=>(FieldNumber, FieldNumber) = default;
};

struct FieldSpec {
    CatalogueField field;
    FieldKind kind;
    std::string_view key() const { return catalogueKey(field); }
};

// An ordered list of catalogue keys with their kinds; a field's number is its position.
class FieldSet {
public:
    constexpr explicit FieldSet(std::span<const FieldSpec> fields) : fields_(fields) {}

    constexpr int size() const { return static_cast<int>(fields_.size()); }
    constexpr FieldNumber lastNumber() const { return FieldNumber{size() - 1}; }
    // Numbers outside the set are clamped to it.
    constexpr const FieldSpec& at(FieldNumber number) const
    {
        const int clamped = number.value < 0 ? 0 : (number.value > size() - 1 ? size() - 1 : number.value);
        return fields_[static_cast<std::size_t>(clamped)];
    }
    constexpr std::span<const FieldSpec> fields() const { return fields_; }

private:
    std::span<const FieldSpec> fields_;
};

// 14 or more: the 26-key set; exactly 13: the 22-key set; otherwise the 16-key set.
FieldSet fieldSetFor(int osVersion);
// The numbered field list ("0 timestamp", "1 machTimestamp no.", ..., "25 source (null)").
QStringList fieldListLines(int osVersion);

// The CSV columns: the field set, without "formatString" at 14 or more.
FieldSet csvColumnsFor(int osVersion);
// The CSV header line, ending in a line feed.
QString csvHeaderFor(int osVersion);

// Room for the longest number text (a double written without exponent).
using NumberTextBuffer = std::array<char, 400>;

// A value's text by its field's kind, as UTF-8, either viewing the log's own bytes or
// `buffer`. Absent: empty; null marker: "null" whenever present; number: decimal digits,
// no grouping, no exponent, a value above INT64_MAX exactly. A value of another JSON
// type than its kind shows as itself: a number's digits, "true"/"false", JSON null and
// nested arrays or objects as empty text.
std::string_view fieldTextUtf8(const FieldValue& value, FieldKind kind, NumberTextBuffer& buffer);
QString fieldText(const LogEntry& entry, const FieldSpec& field);

} // namespace lumora
