// libFuzzer target for the property-list readers: any input either fails with a message or
// gives a value whose written forms read back to the same written form.

#include "fuzz_check.h"
#include "platform/property_list.h"

#include <cstdint>
#include <cstdlib>

using lumora::platform::PropertyListLimits;
using lumora::platform::PropertyListValue;

using lumora::fuzz::require;

namespace {

// Compares written XML rather than the values themselves. Either writer may give nothing, so each
// form is checked only when it exists; a binary form without XML only has to be readable.
void checkWrittenFormsAgree(const PropertyListValue& value, const PropertyListLimits& limits)
{
    const auto xml = lumora::platform::writePropertyListXml(value);
    const auto binary = lumora::platform::writePropertyListBinary(value);
    if (binary) {
        const auto fromBinary = lumora::platform::readPropertyList(*binary, nullptr, limits);
        require(fromBinary.has_value());
        if (xml)
            require(lumora::platform::writePropertyListXml(*fromBinary) == xml);
    }
    if (xml) {
        const auto fromXml = lumora::platform::readPropertyList(*xml, nullptr, limits);
        require(fromXml.has_value());
        // The XML must be a fixed point: writing, reading and writing again gives the same bytes.
        require(lumora::platform::writePropertyListXml(*fromXml) == xml);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PropertyListLimits limits;
    limits.maxInputBytes = 1 << 20;
    limits.maxObjects = 100'000;
    // Wraps the fuzzer's buffer without copying it, so bytes must not be used after this call
    // returns.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto value = lumora::platform::readPropertyList(bytes, &error, limits);
    // The error text starts empty, so this demands a message for each failure and none beside a
    // value.
    require(value.has_value() == error.isEmpty());
    if (value)
        checkWrittenFormsAgree(*value, limits);
    return 0;
}
