// Fuzz target for the settings import: any file chosen for "Import" either gives the three
// lists, or a message, or (an empty dictionary) nothing at all. Lists read from it export
// and read back to the same lists (when XML can carry them), and merging them into the window's lists keeps those
// as they were, in front.

#include "fuzz_check.h"
#include "settings/list_transfer.h"

#include "platform/property_list.h"

#include <QSet>

#include <cstdint>

using lumora::fuzz::require;

namespace {

void requireMergeKeepsCurrent(const lumora::NamedSpecList& current, const lumora::NamedSpecList& incoming)
{
    const lumora::NamedSpecList merged = lumora::mergedList(current, incoming);
    require(merged.size() >= current.size() && merged.size() <= current.size() + incoming.size());
    require(merged.mid(0, current.size()) == current);
    QSet<QString> names;
    for (const lumora::NamedSpec& entry : merged)
        names.insert(entry.name);
    for (const lumora::NamedSpec& entry : incoming)
        require(names.contains(entry.name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const lumora::ImportReading reading = lumora::readImportData(bytes, QStringLiteral("fuzzed.plist"));
    require(!(reading.lists && !reading.error.isEmpty()));
    if (!reading.lists)
        return 0;
    const lumora::CustomLists& lists = *reading.lists;

    // The export is XML, which cannot carry every text a binary file can (control
    // characters); when it can, it reads back the same, and the binary form always does.
    const lumora::platform::PropertyListValue exported = lumora::exportedPropertyList(lists);
    for (const auto& written : {lumora::platform::writePropertyListXml(exported),
                                lumora::platform::writePropertyListBinary(exported)}) {
        if (!written)
            continue;
        const lumora::ImportReading again =
            lumora::readImportData(*written, QStringLiteral("exported.plist"));
        require(again.lists && *again.lists == lists);
    }

    const lumora::CustomLists current{
        {{QStringLiteral("Default"), QStringLiteral("x")}},
        {{QStringLiteral("None"), QString()}, {QStringLiteral("None"), QString()}},
        {}};
    require(lumora::importedLists(current, lists, true) == lists);
    requireMergeKeepsCurrent(current.predicates, lists.predicates);
    requireMergeKeepsCurrent(current.filters, lists.filters);
    requireMergeKeepsCurrent(current.styles, lists.styles);
    return 0;
}
