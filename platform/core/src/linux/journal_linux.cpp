#include "platform/journal.h"

#include "platform/system_info.h"

#include <systemd/sd-journal.h>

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
    const bool holds = sd_journal_next(journal) > 0;
    sd_journal_close(journal);
    return holds;
}

void setJournalHoldsEntriesForTesting(std::optional<bool> holds)
{
    holdsOverride() = holds;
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
