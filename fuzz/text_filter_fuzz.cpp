// Fuzz target for the text filter: the first line of the input is what the user types
// into the filter box (containment, or a pattern after "*"), the other lines are the
// messages it is tried on. The filter runs as the renderer runs it, with its time limits
// shortened so that a pattern that backtracks without end stays within them, and the
// matchers run on their own too, on the raw bytes and on their UTF-16 reading.

#include "core/entry_selection.h"
#include "core/parsed_log.h"
#include "fuzz_check.h"
#include "platform/regex.h"
#include "platform/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

using namespace std::chrono_literals;
using lumora::platform::MatchOutcome;

using lumora::fuzz::require;

namespace {

bool validUtf8(std::string_view bytes)
{
    const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromUtf8(data).toUtf8() == data;
}

void tryContainment(const QString& needle, const std::vector<std::string_view>& messages)
{
    for (const char* locale : {"en_US", "tr_TR"}) {
        const lumora::platform::ContainmentMatcher matcher(needle, QString::fromLatin1(locale));
        for (const std::string_view message : messages) {
            const bool inBytes = matcher.containedIn(message);
            const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
            const bool inText = matcher.containedIn(text);
            if (validUtf8(message))
                require(inBytes == inText);
            if (needle.isEmpty())
                require(!inBytes && !inText);
        }
    }
}

void tryPattern(const QString& source, const std::vector<std::string_view>& messages)
{
    QString error;
    const auto pattern = lumora::platform::RegexPattern::compile(source, &error);
    require(pattern.has_value() == error.isEmpty());
    if (!pattern)
        return;
    const lumora::platform::RegexPattern copy = *pattern;
    // Each search may take its whole limit: a few messages are enough.
    for (const std::string_view message :
         std::span(messages).first(std::min<std::size_t>(messages.size(), 16))) {
        const MatchOutcome inBytes = pattern->findIn(message, 5ms);
        const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        const MatchOutcome inText = copy.findIn(text, lumora::platform::RegexPattern::Clock::now() + 5ms);
        if (validUtf8(message) && inBytes != MatchOutcome::TimedOut && inText != MatchOutcome::TimedOut)
            require(inBytes == inText);
    }
}

// The messages as the `log` command would hand them over: one JSON array of entries.
std::shared_ptr<const lumora::ParsedLog> entriesOf(const std::vector<std::string_view>& messages)
{
    QJsonArray entries;
    for (const std::string_view message : messages) {
        entries.append(
            QJsonObject{{QStringLiteral("eventMessage"),
                         QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()))},
                        {QStringLiteral("eventType"), QStringLiteral("logEvent")}});
    }
    return lumora::ParsedLog::parse(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

void trySelection(const QString& typed, const lumora::ParsedLog& log)
{
    lumora::SelectionSettings settings;
    settings.filterIndex = -1;
    settings.filterComboText = typed;
    settings.shown.limitEntries = false;
    settings.perMatchLimit = 5ms;
    settings.patternBudget = 40ms;
    const auto started = std::chrono::steady_clock::now();
    auto selection = lumora::EntrySelection::prepare(settings);
    qsizetype admitted = 0;
    for (qsizetype i = 0; i < log.size() && !selection.limitReached(); ++i)
        admitted += selection.admits(log.at(lumora::EntryIndex{i})) ? 1 : 0;
    require(admitted <= log.size());
    const auto status = selection.status();
    require(status.timedOutEntries <= log.size());
    if (selection.mode() != lumora::FilterMode::Pattern)
        require(status.timedOutEntries == 0 && !status.budgetExhausted);
    // The budget holds for the whole walk, with room for one engine tick beyond it.
    if (selection.mode() == lumora::FilterMode::Pattern)
        require(std::chrono::steady_clock::now() - started < 3s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = std::min(input.find('\n'), input.size());
    const std::string_view typedBytes = input.substr(0, lineEnd);
    std::vector<std::string_view> messages;
    for (std::size_t at = lineEnd + 1; at <= input.size();) {
        const std::size_t end = std::min(input.find('\n', at), input.size());
        messages.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    const QString typed = QString::fromUtf8(typedBytes.data(), static_cast<qsizetype>(typedBytes.size()));

    tryContainment(typed, messages);
    if (typed.startsWith(u'*'))
        tryPattern(typed.sliced(1), messages);
    if (const auto log = entriesOf(messages))
        trySelection(typed, *log);
    return 0;
}
