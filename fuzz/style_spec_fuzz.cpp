// Fuzz target for the style string: any text the user types into the style box is read
// into columns within the field set and renders a small log of awkward entries.

#include "core/parsed_log.h"
#include "core/renderer.h"
#include "core/style_spec.h"
#include "fuzz_check.h"

#include <cstdint>
#include <cstdlib>

using lumora::fuzz::require;

namespace {

// Short and long timestamps, combining marks, emoji, line breaks, paths without "/",
// numbers of every kind and values of the wrong type.
constexpr char kEntries[] = R"json([
{"timestamp":"2024-10-20 13:55:18.063902-0500","machTimestamp":1,"messageType":"Default","category":"c","subsystem":"com.apple.x","processID":12,"threadID":18446744073709551615,"eventMessage":"e\u0301\u0301 \ud83d\udc68\u200d\ud83d\udc69\u200d\ud83d\udc67 \r\n tail","processImagePath":"/usr/libexec/a","senderImagePath":"noslash","eventType":"logEvent","source":null},
{"timestamp":"2024-10-20","eventMessage":"","processImagePath":"/","senderImagePath":"a/","processID":-9223372036854775808,"traceID":1.5e300,"eventType":"signpostEvent"},
{"timestamp":12,"eventMessage":{"nested":[1,2]},"processImagePath":null,"category":true,"eventType":"activityCreateEvent"},
{"timestamp":"\u0000\u0001\u007f","eventMessage":"\u0000x\u2029y\u0085z","subsystem":"abcdefghijklmnopqrstuvwxyz0123456789"},
[],7,"text",null
])json";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto log = lumora::ParsedLog::parse(QByteArray(kEntries));
    require(log != nullptr);
    const QString style =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    for (const int osVersion : {12, 13, 17}) {
        const lumora::FieldNumber last = lumora::fieldSetFor(osVersion).lastNumber();
        const lumora::StyleSpec spec = lumora::parseStyleSpec(style, last);
        require(!spec.columns.empty());
        for (const lumora::StyleColumn& column : spec.columns) {
            require(column.field.value >= 0 && column.field.value <= last.value);
            require(!column.letters.contains(u' '));
            (void)lumora::leadingInteger(column.letters);
        }

        lumora::RenderSettings settings;
        settings.osVersion = osVersion;
        settings.selection.shown.limitEntries = false;
        settings.selection.shown.showSignposts = true;
        settings.selection.shown.showActivities = true;
        // Typed, then chosen from the list by name.
        settings.styleIndex = -1;
        settings.styleComboText = style;
        const auto typed = lumora::renderLogText(log.get(), settings);
        settings.styleIndex = 0;
        settings.styleItemCount = 1;
        settings.specStyleList = {{QStringLiteral("fuzzed"), style}};
        const auto named = lumora::renderLogText(log.get(), settings);
        require(typed.text.text() == named.text.text());
    }
    return 0;
}
