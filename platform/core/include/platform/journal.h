#pragma once

#include <QList>
#include <QStringList>

#include <optional>

namespace lumora::platform {

// Whether the machine's systemd journal holds at least one entry this user may read
// (never on a system without one). Tests decide it with setJournalHoldsEntriesForTesting.
bool journalHoldsReadableEntries();
// A set value stands for the journal's answer; no value asks the journal again.
void setJournalHoldsEntriesForTesting(std::optional<bool> holds);

// Whether a user of these groups reads every entry of the journal, as journald's file
// permissions grant it: root (0), or a member of systemd-journal or adm. Anyone else reads
// only their own user journal.
bool readsWholeJournal(const QList<qint64>& groupIds, const QStringList& groupNames);
bool currentUserReadsWholeJournal();

} // namespace lumora::platform
