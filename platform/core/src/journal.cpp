/*
 * Tells whether the current user can read the whole journal, and lists the journal files they
 * cannot read. When the environment names a journal folder, the answer comes from walking that
 * folder; otherwise it comes from the effective user ID, then group membership. On macOS the
 * answer is false either way.
 */
#include "platform/journal.h"

#include "platform/system_info.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace lumora::platform {

QString journalFolder()
{
    // The stand-in's variable (tools/log, logstore/journal.h), read as the stand-in reads it.
    return qEnvironmentVariable("LUMORA_LOG_JOURNAL");
}

bool isJournalFileName(const QString& name)
{
    // journald adds the trailing ~ when it sets aside a corrupt or uncleanly closed file.
    return name.endsWith(QLatin1StringView(".journal")) || name.endsWith(QLatin1StringView(".journal~"));
}

bool isMachineFolderName(const QString& name)
{
    return name.size() == 32 && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
               return c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

namespace {

// Each descent lowers depth by one. Starting from 1, a journal file in the folder or in a machine
// folder directly below it is checked, but nothing deeper. Linked folders are not entered.
void collectUnreadable(const QString& folder, int depth, QStringList& unreadable)
{
    const QFileInfoList items = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& item : items) {
        if (item.isFile() && isJournalFileName(item.fileName()) && !item.isReadable())
            unreadable.append(item.filePath());
        else if (depth > 0 && item.isDir() && !item.isSymLink() && isMachineFolderName(item.fileName()))
            collectUnreadable(item.filePath(), depth - 1, unreadable);
    }
}

} // namespace

QStringList unreadableJournalFiles(const QString& folder)
{
    QStringList unreadable;
    collectUnreadable(folder, 1, unreadable);
    return unreadable;
}

#ifdef __APPLE__

// macOS has its own log and no systemd journal.
bool readsWholeJournal(const QList<qint64>&, const QStringList&)
{
    return false;
}

bool currentUserReadsWholeJournal()
{
    return false;
}

#else

bool readsWholeJournal(const QList<qint64>& groupIds, const QStringList& groupNames)
{
    // One match is enough; group ID 0 counts even if its name could not be found.
    return groupIds.contains(0) || groupNames.contains(QStringLiteral("systemd-journal"))
           || groupNames.contains(QStringLiteral("adm"));
}

bool currentUserReadsWholeJournal()
{
    if (const QString folder = journalFolder(); !folder.isEmpty())
        return unreadableJournalFiles(folder).isEmpty();
    if (::geteuid() == 0)
        return true;
    const QList<qint64> ids = userGroupIds();
    return readsWholeJournal(ids, groupNames(ids));
}

#endif

} // namespace lumora::platform
