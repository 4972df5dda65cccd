#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace lumora::platform {

// True for an existing folder (a symbolic link to one counts).
bool isFolder(const QString& path);

// The entries directly inside a folder (hidden ones included, sub-folders counted as
// entries, no descent), or the system's description of why the folder could not be listed.
struct FolderCount {
    bool listed = false;
    qint64 entries = 0;
    QString errorDescription; // set when not listed
};
FolderCount countFolderEntries(const QString& path);

// The entries' paths, or nothing when the folder could not be listed.
std::optional<QStringList> folderEntryPaths(const QString& path);

// The file's creation (birth) date; nothing when its attributes can't be read or the file
// system keeps no creation date.
std::optional<QDateTime> creationDate(const QString& path);

} // namespace lumora::platform
