#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora::platform {

// The journal the stand-in `log` reads as its live journal: the folder of journal files
// that LUMORA_LOG_JOURNAL names (tests, benchmarks, a demo), or, with the variable unset or
// empty, the system's (an empty text). Every function below asks that journal.
QString journalFolder();

// Whether the journal holds at least one entry this user may read (never on a system
// without one, nor in a build without libsystemd). Tests decide it with
// setJournalHoldsEntriesForTesting.
bool journalHoldsReadableEntries();
// A set value stands for the journal's answer; no value asks the journal again.
void setJournalHoldsEntriesForTesting(std::optional<bool> holds);

// What the log-check report tells of the journal: which it is (`folder`, empty for the
// system's), its files' size, the oldest and newest entry this user may read
// (microseconds since 1970; none in an empty journal).
struct JournalFacts {
    QString folder;
    bool opened = false;
    QString error;
    quint64 bytes = 0;
    std::optional<qint64> oldestMicros;
    std::optional<qint64> newestMicros;
};
JournalFacts journalFacts();

// Whether a user of these groups reads every entry of the system's journal, as journald's
// file permissions grant it: root (0), or a member of systemd-journal or adm. Anyone else
// reads only their own user journal.
bool readsWholeJournal(const QList<qint64>& groupIds, const QStringList& groupNames);
// Whether the current user reads the whole journal: of the system's, by the rule above; of
// a folder, when every journal file in it may be read.
bool currentUserReadsWholeJournal();

// A journal file's name (*.journal, *.journal~) and a machine's folder's (32 hex digits,
// the only folders sd-journal looks into).
bool isJournalFileName(const QString& name);
bool isMachineFolderName(const QString& name);
// The journal files in `folder` and its machines' folders that the current user cannot
// read, as paths.
QStringList unreadableJournalFiles(const QString& folder);

} // namespace lumora::platform
