#include "core/parsed_log.h"

#include "parsed_log_impl.h"

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

using Tape = const std::uint64_t*;

constexpr std::uint64_t kPayloadMask = 0x00FFFFFFFFFFFFFFull;

char typeAt(Tape tape, std::size_t index)
{
    return static_cast<char>(tape[index] >> 56);
}

// The index of the tape word after the value that starts at `index`.
std::size_t afterValue(Tape tape, std::size_t index)
{
    switch (typeAt(tape, index)) {
    case '[':
    case '{':
        return static_cast<std::uint32_t>(tape[index]);
    case 'l':
    case 'u':
    case 'd':
        return index + 2;
    default:
        return index + 1;
    }
}

std::string_view stringAt(const simdjson::dom::document& document, std::size_t index)
{
    const auto offset = static_cast<std::size_t>(document.tape[index] & kPayloadMask);
    std::uint32_t length = 0;
    std::memcpy(&length, &document.string_buf[offset], sizeof length);
    return {reinterpret_cast<const char*>(&document.string_buf[offset + sizeof length]), length};
}

FieldValue valueAt(const simdjson::dom::document& document, std::size_t index)
{
    const Tape tape = document.tape.get();
    FieldValue value;
    switch (typeAt(tape, index)) {
    case '"':
        value.type = FieldValue::Type::Text;
        value.text = stringAt(document, index);
        break;
    case 'l':
        value.type = FieldValue::Type::Integer;
        std::memcpy(&value.integer, &tape[index + 1], sizeof value.integer);
        break;
    case 'u':
        value.type = FieldValue::Type::Unsigned;
        std::memcpy(&value.unsignedInteger, &tape[index + 1], sizeof value.unsignedInteger);
        break;
    case 'd':
        value.type = FieldValue::Type::Real;
        std::memcpy(&value.real, &tape[index + 1], sizeof value.real);
        break;
    case 'n':
        value.type = FieldValue::Type::Null;
        break;
    case 't':
    case 'f':
        value.type = FieldValue::Type::Boolean;
        value.boolean = typeAt(tape, index) == 't';
        break;
    default:
        value.type = FieldValue::Type::Other;
        break;
    }
    return value;
}

// Finds `key` in the object at `objectIndex` by walking its members; the last of
// duplicate keys wins, as it would in a dictionary built in order.
std::optional<std::size_t> scanObject(const simdjson::dom::document& document,
                                      std::size_t objectIndex, std::string_view key)
{
    const Tape tape = document.tape.get();
    std::optional<std::size_t> found;
    std::size_t index = objectIndex + 1;
    while (typeAt(tape, index) == '"') {
        const std::size_t valueIndex = index + 1;
        if (stringAt(document, index) == key)
            found = valueIndex;
        index = afterValue(tape, valueIndex);
    }
    return found;
}

// Maps the keys of consecutive objects to catalogue fields. The command prints its keys
// in one order, so the field seen at the same member position last time is tried first.
class KeyMatcher {
public:
    std::optional<CatalogueField> match(std::size_t position, std::string_view key)
    {
        if (position < guesses_.size()) {
            const auto guess = guesses_[position];
            if (guess != kNoGuess && kCatalogueKeys[guess] == key)
                return static_cast<CatalogueField>(guess);
        } else if (position < kMaxRemembered) {
            guesses_.resize(position + 1, kNoGuess);
        }
        const auto field = catalogueFieldOfKey(key);
        if (position < guesses_.size())
            guesses_[position] = field ? static_cast<std::uint8_t>(*field) : kNoGuess;
        return field;
    }

private:
    static constexpr std::uint8_t kNoGuess = 0xFF;
    static constexpr std::size_t kMaxRemembered = 64;
    std::vector<std::uint8_t> guesses_;
};

void indexObject(ParsedLog::Impl& impl, std::size_t objectIndex, std::uint16_t* slots,
                 KeyMatcher& matcher)
{
    const Tape tape = impl.document.tape.get();
    std::size_t index = objectIndex + 1;
    std::size_t position = 0;
    while (typeAt(tape, index) == '"') {
        const std::size_t valueIndex = index + 1;
        if (const auto field = matcher.match(position, stringAt(impl.document, index))) {
            const std::size_t distance = valueIndex - objectIndex;
            slots[static_cast<std::size_t>(*field)] =
                distance < ParsedLog::Impl::kFarSlot ? static_cast<std::uint16_t>(distance)
                                                     : ParsedLog::Impl::kFarSlot;
        }
        index = afterValue(tape, valueIndex);
        ++position;
    }
}

// Records each element's tape position and its catalogue slots, and measures what the
// tape and string buffer really hold.
void buildIndex(ParsedLog::Impl& impl)
{
    const Tape tape = impl.document.tape.get();
    const std::size_t arrayEnd = static_cast<std::uint32_t>(tape[1]) - 1;
    const auto count = static_cast<std::size_t>((tape[1] >> 32) & 0xFFFFFF);
    impl.entryStarts.reserve(count);
    impl.slots.reserve(count * kCatalogueFieldCount);
    KeyMatcher matcher;
    for (std::size_t index = 2; index < arrayEnd; index = afterValue(tape, index)) {
        impl.entryStarts.push_back(index);
        impl.slots.resize(impl.slots.size() + kCatalogueFieldCount, 0);
        if (typeAt(tape, index) == '{')
            indexObject(impl, index, impl.slots.data() + impl.slots.size() - kCatalogueFieldCount, matcher);
    }
    impl.entryStarts.shrink_to_fit();
    impl.slots.shrink_to_fit();
    impl.tapeWords = static_cast<std::size_t>(tape[0] & kPayloadMask) + 1;
    // Strings are written in tape order, so the last one ends the used buffer.
    for (std::size_t index = impl.tapeWords; index-- > 0;) {
        if (typeAt(tape, index) == '"') {
            const std::string_view last = stringAt(impl.document, index);
            impl.stringBytes = static_cast<std::size_t>(
                reinterpret_cast<const std::uint8_t*>(last.data()) + last.size() + 1 - impl.document.string_buf.get());
            break;
        }
    }
}

} // namespace

ParsedLog::ParsedLog() : impl_(std::make_unique<Impl>()) {}
ParsedLog::~ParsedLog() = default;

std::shared_ptr<const ParsedLog> ParsedLog::empty()
{
    static const std::shared_ptr<const ParsedLog> instance(new ParsedLog);
    return instance;
}

std::shared_ptr<const ParsedLog> ParsedLog::parse(QByteArray output)
{
    return parseChecked(std::move(output)).log;
}

ParsedLog::ParseOutcome ParsedLog::parseChecked(QByteArray output, std::size_t limitBytes)
{
    const auto size = static_cast<std::size_t>(output.size());
    if (size >= std::min(limitBytes, maxParseBytes) && size > 0)
        return {nullptr, ParseError::TooLarge};
    if (size == 0)
        return {nullptr, ParseError::NotJson};
    // Reading in place needs the padding spare behind the bytes; reserving may move
    // them once, which is still cheaper than a padded copy beside the original.
    if (static_cast<std::size_t>(output.capacity()) < size + simdjson::SIMDJSON_PADDING)
        output.reserve(output.size() + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));

    std::shared_ptr<ParsedLog> log(new ParsedLog);
    {
        simdjson::dom::parser parser;
        const auto root = parser.parse_into_document(log->impl_->document,
                                                     reinterpret_cast<const std::uint8_t*>(output.constData()),
                                                     size, false);
        if (root.error() == simdjson::CAPACITY)
            return {nullptr, ParseError::TooLarge};
        if (root.error())
            return {nullptr, ParseError::NotJson};
        if (!root.value_unsafe().is_array())
            return {nullptr, ParseError::NotArray};
    }
    // The entries no longer need the command's bytes.
    output = QByteArray();
    buildIndex(*log->impl_);
    return {std::move(log), ParseError::None};
}

qsizetype ParsedLog::size() const
{
    return static_cast<qsizetype>(impl_->entryStarts.size());
}

std::size_t ParsedLog::memoryBytes() const
{
    return impl_->tapeWords * sizeof(std::uint64_t) + impl_->stringBytes
        + impl_->entryStarts.capacity() * sizeof(std::size_t)
        + impl_->slots.capacity() * sizeof(std::uint16_t) + sizeof(Impl);
}

bool LogEntry::isObject() const
{
    const auto& impl = log_->impl();
    if (index_.value < 0 || index_.value >= log_->size())
        return false;
    return typeAt(impl.document.tape.get(), impl.entryStarts[static_cast<std::size_t>(index_.value)]) == '{';
}

FieldValue LogEntry::value(CatalogueField field) const
{
    const auto& impl = log_->impl();
    if (index_.value < 0 || index_.value >= log_->size())
        return {};
    const auto entry = static_cast<std::size_t>(index_.value);
    const std::uint16_t slot = impl.slots[entry * kCatalogueFieldCount + static_cast<std::size_t>(field)];
    if (slot == 0)
        return {};
    const std::size_t start = impl.entryStarts[entry];
    if (slot != ParsedLog::Impl::kFarSlot)
        return valueAt(impl.document, start + slot);
    const auto found = scanObject(impl.document, start, catalogueKey(field));
    return found ? valueAt(impl.document, *found) : FieldValue{};
}

FieldValue LogEntry::value(std::string_view key) const
{
    if (const auto field = catalogueFieldOfKey(key))
        return value(*field);
    if (!isObject())
        return {};
    const auto& impl = log_->impl();
    const auto found = scanObject(impl.document, impl.entryStarts[static_cast<std::size_t>(index_.value)], key);
    return found ? valueAt(impl.document, *found) : FieldValue{};
}

} // namespace lumora
