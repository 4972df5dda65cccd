/*
 * Builds a throwaway log store in a temporary folder and makes the platform layer use it until the
 * fixture is destroyed. Failures are gathered in valid_ instead of being thrown, so a test has to
 * ask isValid() before it trusts the store. The changes a test makes later report through their
 * own return values and leave valid_ alone.
 */
#include "log_store_fixture.h"

#include <platform/log_command.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumora::testing {

LogStoreFixture::LogStoreFixture()
{
    valid_ = folder_.isValid();
    const QStringList files = {u"diagnostics/Persist/0000000000000001.tracev3"_s,
                               u"diagnostics/Persist/0000000000000002.tracev3"_s,
                               u"diagnostics/Persist/0000000000000003.tracev3"_s,
                               u"diagnostics/Special/0000000000000001.tracev3"_s,
                               u"diagnostics/Special/0000000000000002.tracev3"_s,
                               u"diagnostics/Signpost/0000000000000001.tracev3"_s,
                               u"diagnostics/timesync/0000000000000001.timesync"_s,
                               u"diagnostics/timesync/0000000000000002.timesync"_s,
                               u"diagnostics/version.plist"_s};
    // The call stands before `&& valid_` so that it runs even after an earlier failure; a later
    // success can't turn valid_ back to true.
    for (const QString& file : files)
        valid_ = addFile(file) && valid_;
    for (const QString& folder : {u"uuidtext/00"_s, u"uuidtext/1A"_s, u"uuidtext/7F"_s, u"uuidtext/FF"_s})
        valid_ = addFolder(folder) && valid_;
    platform::setLogStoreRootForTesting(root());
}

LogStoreFixture::~LogStoreFixture()
{
    // Runs before the member folder_ is destroyed, so the platform stops pointing at the folder
    // before it is deleted.
    platform::setLogStoreRootForTesting({});
}

bool LogStoreFixture::addFile(const QString& relativePath)
{
    const QString path = folder_.filePath(relativePath);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    // The five bytes of "entry" replace whatever an existing file held, as WriteOnly alone
    // truncates.
    return file.open(QIODevice::WriteOnly) && file.write("entry") == 5;
}

bool LogStoreFixture::addFolder(const QString& relativePath)
{
    return QDir().mkpath(folder_.filePath(relativePath));
}

bool LogStoreFixture::remove(const QString& relativePath)
{
    const QString path = folder_.filePath(relativePath);
    // QFile::remove can't delete a folder, hence the two ways. A path that doesn't exist gives
    // false.
    if (QFileInfo(path).isDir())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool LogStoreFixture::replaceByFile(const QString& relativePath)
{
    // The old item must go first, since a file can't be opened where a folder stands. If removing
    // fails, nothing is written.
    return remove(relativePath) && addFile(relativePath);
}

} // namespace lumora::testing
