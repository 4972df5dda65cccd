/*
 * Assembles the field and CSV column tables at compile time, picks one by OS version and turns
 * field values into text. build() joins groups of specs in a fixed order; the CSV header and the
 * numbered field list are both derived from the resulting arrays. A field's number is its position
 * in its array, so reordering a group renumbers fields and moves columns. fieldText() wraps
 * fieldTextUtf8(), which formats numbers into a buffer its caller provides.
 */
#include "core/field_set.h"

#include <charconv>

namespace lumora {

namespace {

using F = CatalogueField;
using K = FieldKind;

// The timestamp must stay first: csvHeaderOf() drops the first spec because its three fixed
// columns take that place.
constexpr FieldSpec kCommon[] = {
    {F::timestamp, K::Text},        {F::machTimestamp, K::Number}, {F::messageType, K::Text},
    {F::category, K::Text},         {F::subsystem, K::Text},       {F::processUniqueID, K::Number},
    {F::threadID, K::Number},       {F::traceID, K::Number},       {F::senderProgramCounter, K::Number},
    {F::processID, K::Number},      {F::eventMessage, K::Text},    {F::processImagePath, K::Text},
    {F::processImageUUID, K::Text}, {F::senderImagePath, K::Text}, {F::senderImageUUID, K::Text},
    {F::timezoneName, K::Text},
};

constexpr FieldSpec kActivities[] = {
    {F::eventType, K::Text},
    {F::activityIdentifier, K::Number},
    {F::parentActivityIdentifier, K::Number},
    {F::creatorActivityID, K::Number},
    {F::signpostID, K::Number},
};

constexpr FieldSpec kSignposts[] = {
    {F::signpostName, K::Text},
    {F::signpostType, K::Text},
    {F::signpostScope, K::Text},
};

constexpr FieldSpec kFormatString{F::formatString, K::Text};
constexpr FieldSpec kSource{F::source, K::NullMarker};

template<std::size_t N>
struct Fields {
    std::array<FieldSpec, N> items;
};

// N must equal the number of specs the flags select, for example 16 + 5 + 3 + 1 + 1 = 26 with all
// three set. A smaller N writes past the array and fails constant evaluation; a larger one leaves
// default specs at the end.
template<std::size_t N>
constexpr Fields<N> build(bool activities, bool signposts, bool formatString)
{
    Fields<N> result{};
    std::size_t n = 0;
    for (const auto& f : kCommon)
        result.items[n++] = f;
    if (activities) {
        for (const auto& f : kActivities)
            result.items[n++] = f;
    }
    if (signposts) {
        for (const auto& f : kSignposts)
            result.items[n++] = f;
    }
    if (formatString)
        result.items[n++] = kFormatString;
    // The source follows the activities flag but goes last, after any signpost fields and format
    // string.
    if (activities)
        result.items[n++] = kSource;
    return result;
}

constexpr auto kSet26 = build<26>(true, true, true);
constexpr auto kSet22 = build<22>(true, false, false);
constexpr auto kSet16 = build<16>(false, false, false);
constexpr auto kCsv25 = build<25>(true, true, false);

// With all groups present the format string lands at 16 + 5 + 3 = 24 and the source at 25. A
// changed group size or order stops the build here.
static_assert(kSet26.items[25].field == F::source && kSet26.items[24].field == F::formatString);
static_assert(kSet22.items[21].field == F::source && kSet22.items[20].field == F::signpostID);
static_assert(kCsv25.items[23].field == F::signpostScope && kCsv25.items[24].field == F::source);

QString csvHeaderOf(const FieldSet& columns)
{
    QString header = QStringLiteral("datestamp,timestamp,timecorr");
    // The 16-field set gives 3 + 15 = 18 columns.
    for (const FieldSpec& column : columns.fields().subspan(1)) {
        header += u',';
        header += QLatin1StringView(column.key().data(), static_cast<qsizetype>(column.key().size()));
    }
    header += u'\n';
    return header;
}

} // namespace

FieldSet fieldSetFor(int osVersion)
{
    // Versions above 14 share its set, 13 has its own, and everything below 13, zero and negative
    // numbers included, gets the 16 common fields.
    if (osVersion >= 14)
        return FieldSet(kSet26.items);
    if (osVersion == 13)
        return FieldSet(kSet22.items);
    return FieldSet(kSet16.items);
}

FieldSet csvColumnsFor(int osVersion)
{
    // Without the format string the source moves from position 25 to 24, so field numbers from
    // fieldSetFor() must not be used to index these columns.
    if (osVersion >= 14)
        return FieldSet(kCsv25.items);
    return fieldSetFor(osVersion);
}

QString csvHeaderFor(int osVersion)
{
    return csvHeaderOf(csvColumnsFor(osVersion));
}

QStringList fieldListLines(int osVersion)
{
    const FieldSet set = fieldSetFor(osVersion);
    QStringList lines;
    lines.reserve(set.size());
    for (int number = 0; number < set.size(); ++number) {
        const FieldSpec& field = set.at(FieldNumber{number});
        QString line = QString::number(number) + u' '
                       + QLatin1StringView(field.key().data(), static_cast<qsizetype>(field.key().size()));
        if (field.kind == FieldKind::Number)
            line += QStringLiteral(" no.");
        else if (field.kind == FieldKind::NullMarker)
            line += QStringLiteral(" (null)");
        lines.append(line);
    }
    return lines;
}

// The returned view points into the value's own text, a literal or `buffer`, so it must be used
// before the buffer is written again or the entry's log is freed.
std::string_view fieldTextUtf8(const FieldValue& value, FieldKind kind, NumberTextBuffer& buffer)
{
    using T = FieldValue::Type;
    // Tested before the kind: a missing null-marker field gives empty text, while a present one
    // gives "null" whatever it holds.
    if (value.type == T::Absent)
        return {};
    if (kind == FieldKind::NullMarker)
        return "null";
    char* const begin = buffer.data();
    char* const end = buffer.data() + buffer.size();
    switch (value.type) {
    case T::Text:
        return value.text;
    case T::Integer:
        return {begin, std::to_chars(begin, end, value.integer).ptr};
    case T::Unsigned:
        return {begin, std::to_chars(begin, end, value.unsignedInteger).ptr};
    case T::Real: {
        // Fixed notation can get long, 1e300 taking 301 digits. If the buffer is too small the
        // text is empty, not cut short.
        const auto result = std::to_chars(begin, end, value.real, std::chars_format::fixed);
        return result.ec == std::errc() ? std::string_view(begin, result.ptr) : std::string_view();
    }
    case T::Boolean:
        return value.boolean ? "true" : "false";
    // A JSON null, array or object ends here as empty text.
    default:
        return {};
    }
}

QString fieldText(const LogEntry& entry, const FieldSpec& field)
{
    NumberTextBuffer buffer;
    const std::string_view text = fieldTextUtf8(entry.value(field.field), field.kind, buffer);
    // The QString copies the bytes, so the local buffer may go out of scope.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace lumora
