#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lumora::testing {

// A small log store made by the test, installed as the platform's store for the object's
// life: diagnostics/ with Persist (3 files), Special (2), Signpost (1), timesync (2) and
// version.plist; uuidtext/ with 4 folders. Tests then remove or add what their case needs.
class LogStoreFixture {
public:
    LogStoreFixture();
    ~LogStoreFixture();
    LogStoreFixture(const LogStoreFixture&) = delete;
    LogStoreFixture& operator=(const LogStoreFixture&) = delete;

    bool isValid() const { return valid_; }
    QString root() const { return folder_.path(); }
    QString diagnostics() const { return root() + QStringLiteral("/diagnostics"); }
    QString uuidtext() const { return root() + QStringLiteral("/uuidtext"); }

    // Paths relative to the root; false when something could not be made or removed.
    bool addFile(const QString& relativePath);
    bool addFolder(const QString& relativePath);
    bool remove(const QString& relativePath);
    // A plain file where the folder was.
    bool replaceByFile(const QString& relativePath);

private:
    QTemporaryDir folder_;
    bool valid_ = false;
};

} // namespace lumora::testing
