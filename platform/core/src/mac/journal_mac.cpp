/*
 * Gives the journal queries fixed answers on macOS: an error text for the facts and false for full
 * access. Only the answer on readable entries can change, through an override that nullopt clears.
 */
#include "platform/journal.h"

namespace lumora::platform {

namespace {

std::optional<bool>& holdsOverride()
{
    static std::optional<bool> holds;
    return holds;
}

} // namespace

// macOS has its own log and no systemd journal.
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
    facts.error = QStringLiteral("this system has no systemd journal");
    return facts;
}

bool readsWholeJournal(const QList<qint64>&, const QStringList&)
{
    return false;
}

bool currentUserReadsWholeJournal()
{
    return false;
}

} // namespace lumora::platform
