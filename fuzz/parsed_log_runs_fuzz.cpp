// Fuzz target for the entries JSON read in runs of elements: the input's elements are set
// between two entries of a megabyte each, where the search for the first run's end
// begins, and (for one input in sixteen) repeated into a text of some twenty runs that the reader
// shares out to helper threads. The result must be simdjson's reading of the whole text,
// whether the runs hold or the reader falls back to one piece.

#include "parsed_log_check.h"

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
    std::string json = "[" + fillerEntry(kRunBytes - 2, 'a') + ",";
    json += elements;
    json += "," + fillerEntry(kRunBytes + 256, 'b') + "]";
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Longer inputs add nothing here that the one-piece target does not try.
    if (size == 0 || size > 4096)
        return 0;
    const std::string_view elements = elementsOf(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)parseAndCompare(twoRuns(elements));
    if (size % 16 == 0)
        (void)parseAndCompare(manyRuns(elements));
    return 0;
}
