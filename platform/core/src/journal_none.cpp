#include "platform/journal.h"

namespace lumora::platform {

namespace {

std::optional<bool>& holdsOverride()
{
    static std::optional<bool> holds;
    return holds;
}

} // namespace

// Without libsystemd (macOS, or a build that left it out) no journal is read.
bool journalHoldsReadableEntries()
{
    return holdsOverride().value_or(false);
}

void setJournalHoldsEntriesForTesting(std::optional<bool> holds)
{
    holdsOverride() = holds;
}

JournalFacts journalFacts()
{
    JournalFacts facts;
    facts.folder = journalFolder();
    facts.error = QStringLiteral("Lumora was built without the systemd journal (libsystemd)");
    return facts;
}

} // namespace lumora::platform
