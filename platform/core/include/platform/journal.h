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
// What the log-check report tells of the journal: its files, their size, the oldest and
// newest entry this user may read (microseconds since 1970; none in an empty journal).
struct JournalFacts {
    bool opened = false;
    QString error;
    quint64 bytes = 0;
    std::optional<qint64> oldestMicros;
    std::optional<qint64> newestMicros;
};
JournalFacts journalFacts();

bool readsWholeJournal(const QList<qint64>& groupIds, const QStringList& groupNames);
bool currentUserReadsWholeJournal();

} // namespace lumora::platform
