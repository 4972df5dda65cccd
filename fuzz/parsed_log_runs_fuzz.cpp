// Fuzz target for the entries JSON read in runs of elements: the input's elements are set
// between two entries of a megabyte each, where the search for the first run's end
// begins, and (for one input in sixteen) repeated into a text of some twenty runs that the reader
// shares out to helper threads. The result must be simdjson's reading of the whole text,
// whether the runs hold or the reader falls back to one piece. The same text read while it
// arrives, in pieces whose size the input chooses, must give what the whole text gives.

#include "parsed_log_check.h"

#include "core/parsed_log_stream.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

using namespace lumora::fuzz;

namespace {

constexpr std::size_t kRunBytes = std::size_t(1) << 20; // the reader's run size

// `{"eventMessage":"xxx..."}`, exactly `bytes` long.
std::string fillerEntry(std::size_t bytes, char letter)
{
    const std::string head = R"({"eventMessage":")";
    const std::string tail = R"("})";
    return head + std::string(bytes - head.size() - tail.size(), letter) + tail;
}

// The input's elements: its text without the brackets of an array around it.
std::string_view elementsOf(std::string_view input)
{
    if (input.size() >= 2 && input.front() == '[' && input.back() == ']')
        return input.substr(1, input.size() - 2);
    return input;
}

// Two runs: the search for the first run's end begins where the input's elements begin.
std::string twoRuns(std::string_view elements)
{
    std::string json = "[";
    json += fillerEntry(kRunBytes - 2, 'a');
    json += ",";
    json += elements;
    json += ",";
    json += fillerEntry(kRunBytes + 256, 'b');
    json += "]";
    return json;
}

// About twenty-four runs, enough for the reader to share them out to helper threads. Each
// unit is a filler, the input's elements and a small anchor entry; the filler is as long
// that the search for a run's end that started after one unit's anchor begins at the next
// unit's elements.
std::string manyRuns(std::string_view elements)
{
    const std::string filler = fillerEntry(kRunBytes - 2, 'c');
    const std::string anchor = R"({"anchor":0})";
    std::string json;
    json.reserve(24 * (filler.size() + elements.size() + anchor.size() + 3) + anchor.size() + 2);
    json += "[";
    for (int i = 0; i < 24; ++i) {
        json += filler;
        json += ",";
        json += elements;
        json += ",";
        json += anchor;
        json += ",";
    }
    json += anchor + "]";
    return json;
}

bool sameValue(const FieldValue& a, const FieldValue& b)
{
    return a.type == b.type && a.text == b.text && a.integer == b.integer
           && a.unsignedInteger == b.unsignedInteger
           && (a.real == b.real || (a.real != a.real && b.real != b.real)) && a.boolean == b.boolean;
}

// `json` handed to a stream in pieces of `pieceBytes`.
void streamAndCompare(const std::string& json, std::size_t pieceBytes,
                      const std::shared_ptr<const ParsedLog>& whole)
{
    lumora::ParsedLogStream stream;
    for (std::size_t at = 0; at < json.size(); at += pieceBytes)
        stream.append(json.data() + at, std::min(pieceBytes, json.size() - at));
    const auto outcome = stream.finish();
    require((outcome.log != nullptr) == (whole != nullptr));
    if (!whole)
        return;
    require(outcome.log->size() == whole->size());
    for (qsizetype i = 0; i < whole->size(); ++i) {
        const LogEntry a = outcome.log->at(EntryIndex{i});
        const LogEntry b = whole->at(EntryIndex{i});
        require(a.isObject() == b.isObject());
        for (std::size_t field = 0; field < lumora::kCatalogueFieldCount; ++field)
            require(sameValue(a.value(static_cast<CatalogueField>(field)),
                              b.value(static_cast<CatalogueField>(field))));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Longer inputs add nothing here that the one-piece target does not try.
    if (size == 0 || size > 4096)
        return 0;
    const std::string_view elements = elementsOf(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string two = twoRuns(elements);
    streamAndCompare(two, 1 + std::size_t(data[0]) * 97, parseAndCompare(two));
    if (size % 16 == 0) {
        const std::string many = manyRuns(elements);
        streamAndCompare(many, 65536 + size, parseAndCompare(many));
    }
    return 0;
}
