/*
 * Asks libsystemd whether the journal has an entry this process can read, and gathers the
 * journal's size and time span. Both queries open their own handle through one helper and close it
 * before returning. The test override replaces the first answer but leaves the facts alone; it is
 * a plain static with no lock, so setting it must not overlap with a query.
 */
#include "platform/journal.h"

#include <QFile>
#include <QFileInfo>

#include <systemd/sd-journal.h>

#include <cstring>

namespace lumora::platform {

namespace {

std::optional<bool>& holdsOverride()
{
    static std::optional<bool> holds;
    return holds;
}

// Opens the journal as the stand-in does: the folder named, else the local system's
// files. Null, with the reason, when it cannot be opened.
sd_journal* openJournal(const QString& folder, QString& error)
{
    sd_journal* journal = nullptr;
    int r = 0;
    if (folder.isEmpty()) {
        r = sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY);
    } else if (!QFileInfo(folder).isDir()) {
        error = QStringLiteral("there is no folder ") + folder;
        return nullptr;
    } else {
        r = sd_journal_open_directory(&journal, QFile::encodeName(folder).constData(), 0);
    }
    // sd-journal calls return a negative errno, so the sign is flipped for strerror.
    if (r < 0) {
        error = QString::fromLocal8Bit(std::strerror(-r));
        return nullptr;
    }
    return journal;
}

} // namespace

bool journalHoldsReadableEntries()
{
    if (holdsOverride())
        return *holdsOverride();
    QString error;
    sd_journal* journal = openJournal(journalFolder(), error);
    if (!journal)
        return false;
    // A fresh handle stands before the first entry. The step gives 1 on an entry, 0 when there is
    // none and a negative value on failure, so an error counts as no entries.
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
    facts.folder = journalFolder();
    sd_journal* journal = openJournal(facts.folder, facts.error);
    if (!journal)
        return facts;
    facts.opened = true;
    uint64_t bytes = 0;
    if (sd_journal_get_usage(journal, &bytes) >= 0)
        facts.bytes = bytes;
    uint64_t from = 0, to = 0;
    if (sd_journal_get_cutoff_realtime_usec(journal, &from, &to) > 0) {
        facts.oldestMicros = static_cast<qint64>(from);
        facts.newestMicros = static_cast<qint64>(to);
    }
    sd_journal_close(journal);
    return facts;
}

} // namespace lumora::platform
