#pragma once

#include "core/parsed_log.h"
#include "core/styled_text.h"
#include <vocabulary/view_switches.h>

#include <optional>
#include <string>

namespace lumora {

// What the conversion reads from the main window.
struct CsvSettings {
    int osVersion = 17;
    ShownEntries shown; // the kinds; the cap does not apply to a conversion
    double fontSize = kDefaultTextSize;
};

// The longest message a row keeps, in user-perceived characters.
inline constexpr qsizetype kCsvMessageLimit = 255;

// The entries of the shown kinds as CSV under the header of the system's column set, in
// the monospaced font and the standard colour; nothing without a document or entry.
// No cap and no text filter apply. Text columns are quoted with every quote doubled
// (a quote followed by a combining mark too); the timestamp is split into date, time
// and offset; the message loses its line feeds and is cut to 255 characters, one
// fewer when the cut would split a doubled quote. A number column holding text is
// quoted like a text column so that its row stays valid.
std::optional<StyledText> csvConversionText(const ParsedLog* log, const CsvSettings& settings);

// The rows alone of the shown entries of `log`, as the conversion writes them: what
// entries that arrive add to a conversion already shown.
StyledText csvRowsText(const ParsedLog& log, const CsvSettings& settings);

// One entry's row, as UTF-8 with its line feed, appended to `row`.
void appendCsvRow(std::string& row, const LogEntry& entry, int osVersion);

} // namespace lumora
