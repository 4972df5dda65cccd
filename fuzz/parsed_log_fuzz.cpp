// Fuzz target for the entries JSON: the `log` command's output as ParsedLog reads it in
// one piece (every output up to two megabytes), checked value for value against
// simdjson's own reading, then rendered and converted to CSV as the window would.

#include "core/csv.h"
#include "core/log_timestamp.h"
#include "core/renderer.h"
#include "parsed_log_check.h"

#include <cstdint>
#include <string>

using lumora::fuzz::require;
using namespace lumora::fuzz;

namespace {

void renderAndConvert(const ParsedLog& log)
{
    lumora::RenderSettings settings;
    settings.styleIndex = -1;
    settings.selection.shown.limitEntries = false;
    settings.selection.shown.showSignposts = true;
    settings.selection.shown.showActivities = true;
    for (const int osVersion : {12, 13, 17}) {
        settings.osVersion = osVersion;
        for (const char16_t* style : {u"0hr 2g 6b 9b 4r 10", u"0d 11f 13t 10T 16 25 1 5 3 4"}) {
            settings.styleComboText = QString::fromUtf16(style);
            const auto result = lumora::renderLogText(&log, settings);
            // Every line ends in a line feed, the last one too.
            require(log.size() == 0 || result.text.text().endsWith(u'\n'));
        }
        lumora::CsvSettings csv;
        csv.osVersion = osVersion;
        csv.shown.showSignposts = true;
        csv.shown.showActivities = true;
        (void)lumora::csvConversionText(&log, csv);
    }
    for (qsizetype i = 0; i < log.size(); ++i) {
        const FieldValue timestamp = log.at(EntryIndex{i}).value(CatalogueField::timestamp);
        if (timestamp.type == FieldValue::Type::Text)
            (void)lumora::readLogTimestamp(timestamp.text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto log = parseAndCompare(std::string(reinterpret_cast<const char*>(data), size)))
        renderAndConvert(*log);
    return 0;
}
