/*
 * Asks libsystemd what the local journal holds, and works out from user and group ids whether the
 * user may read all of it. Each journal query opens its own handle and closes it again, so none is
 * shared between calls. The one shared state is a test override, which replaces only the answer on
 * readable entries.
 */
#include "platform/journal.h"

#include "platform/system_info.h"

#include <systemd/sd-journal.h>

#include <cstring>
#include <unistd.h>

namespace lumora::platform {

namespace {

std::optional<bool>& holdsOverride()
{
    static std::optional<bool> holds;
    return holds;
}

} // namespace

bool journalHoldsReadableEntries()
{
    if (holdsOverride())
        return *holdsOverride();
    sd_journal* journal = nullptr;
    if (sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY) < 0)
        return false;
    // The first step gives more than 0 only if there is an entry to read; 0 means none and a
    // negative value an error, and both give false.
    const bool holds = sd_journal_next(journal) > 0;
    sd_journal_close(journal);
    return holds;
}

void setJournalHoldsEntriesForTesting(std::optional<bool> holds)
{
    holdsOverride() = holds;
}

JournalFacts journalFacts()
{
    JournalFacts facts;
    sd_journal* journal = nullptr;
    const int r = sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY);
    if (r < 0) {
        // libsystemd returns the negated errno as its result.
        facts.error = QString::fromLocal8Bit(std::strerror(-r));
        return facts;
    }
    facts.opened = true;
    uint64_t bytes = 0;
    if (sd_journal_get_usage(journal, &bytes) >= 0)
        facts.bytes = bytes;
    uint64_t from = 0, to = 0;
    // 0 means the journal has no entries; the times then keep their defaults.
    if (sd_journal_get_cutoff_realtime_usec(journal, &from, &to) > 0) {
        facts.oldestMicros = static_cast<qint64>(from);
        facts.newestMicros = static_cast<qint64>(to);
    }
    sd_journal_close(journal);
    return facts;
}

bool readsWholeJournal(const QList<qint64>& groupIds, const QStringList& groupNames)
{
    return groupIds.contains(0) || groupNames.contains(QStringLiteral("systemd-journal"))
           || groupNames.contains(QStringLiteral("adm"));
}

bool currentUserReadsWholeJournal()
{
    if (::geteuid() == 0)
        return true;
    const QList<qint64> ids = userGroupIds();
    return readsWholeJournal(ids, groupNames(ids));
}

} // namespace lumora::platform
