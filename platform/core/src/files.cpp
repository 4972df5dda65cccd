/*
 * Answers questions about a path: whether it is a folder, what it holds and when it was created.
 * The folder queries use std::filesystem with error codes, so a failure to list comes back as a
 * value and not as an exception. A listing that fails part-way is reported as failed, not as a
 * shorter result.
 */
#include "platform/files.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <filesystem>
#include <system_error>

namespace lumora::platform {

namespace {

std::filesystem::path nativePath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(encoded.constData());
}

QString describeListingError(const QString& path, const std::error_code& error)
{
    return QStringLiteral("The folder “%1” couldn’t be listed: %2.")
        .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(error.message()));
}

} // namespace

bool isFolder(const QString& path)
{
    // Links are followed, so a link to a folder counts as one; a missing path or a failed lookup
    // gives false.
    std::error_code error;
    return !path.isEmpty() && std::filesystem::is_directory(nativePath(path), error);
}

FolderCount countFolderEntries(const QString& path)
{
    FolderCount result;
    std::error_code error;
    std::filesystem::directory_iterator entries(nativePath(path), error);
    const std::filesystem::directory_iterator end;
    qint64 count = 0;
    // A failed open or step sets the error and ends the loop. Hidden entries count; “.” and “..”
    // don't.
    while (!error && entries != end) {
        ++count;
        entries.increment(error);
    }
    if (error) {
        result.errorDescription = describeListingError(path, error);
        return result;
    }
    result.listed = true;
    result.entries = count;
    return result;
}

std::optional<QStringList> folderEntryPaths(const QString& path)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(nativePath(path), error);
    const std::filesystem::directory_iterator end;
    QStringList paths;
    while (!error && entries != end) {
        paths.append(QFile::decodeName(entries->path().c_str()));
        entries.increment(error);
    }
    if (error)
        return std::nullopt;
    return paths;
}

std::optional<QDateTime> creationDate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Not every file system keeps a birth time; nullopt covers that as well as a missing item.
    const QDateTime born = info.birthTime();
    if (!born.isValid())
        return std::nullopt;
    return born;
}

} // namespace lumora::platform
