#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace lumora::platform;

namespace {

bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class FileSystemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listingKeepsHiddenEntriesAndGivesAttributes();
    void listingAMissingFolderDescribesIt();
    void linksAreItemsOfTheirOwn();
    void pipesAreNeverWaitedOn();
    void copyRefusesAnExistingTarget();
};

void FileSystemTest::listingKeepsHiddenEntriesAndGivesAttributes()
{
    QTemporaryDir dir;
    QVERIFY(write(dir.filePath(u".hidden"_s), "12345"));
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    const FolderListing listing = listFolder(dir.path(), true);
    QVERIFY(listing.ok);
    QCOMPARE(listing.entries.size(), std::size_t(2));
    for (const FolderEntry& entry : listing.entries) {
        QVERIFY(entry.attributes);
        QCOMPARE(entry.attributes->name, entry.name);
        QVERIFY(entry.attributes->modificationDate);
        if (entry.name == u".hidden"_s) {
            QCOMPARE(entry.attributes->size, 5);
            QVERIFY(entry.attributes->isRegularFile);
        } else {
            QVERIFY(entry.attributes->isFolder);
        }
    }
}

void FileSystemTest::listingAMissingFolderDescribesIt()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"Signpost"_s);
    const FolderListing listing = listFolder(missing, false);
    QVERIFY(!listing.ok);
    QCOMPARE(listing.error, u"The folder \u201C"_s + missing
                                + u"\u201D couldn\u2019t be opened: No such file or directory."_s);
    QString error;
    QVERIFY(!fileAttributes(missing, &error));
    QVERIFY(error.contains(u"No such file or directory"_s));
}

void FileSystemTest::linksAreItemsOfTheirOwn()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"root/real"_s));
    QVERIFY(QFile::link(dir.filePath(u"root/real"_s), dir.filePath(u"root/link"_s)));
    const QString root = dir.filePath(u"root"_s);
    QCOMPARE(itemKindWithin(root, u"real"_s), ItemKind::Folder);
    QCOMPARE(itemKindWithin(root, u"link"_s), ItemKind::SymbolicLink);
    QCOMPARE(itemKindWithin(root, u"link/anything"_s), ItemKind::Missing);
    QCOMPARE(itemKindWithin(root, u"../root/real"_s), ItemKind::Missing);
    const FolderListing through = listFolderWithin(root, u"link"_s);
    QVERIFY(!through.ok);
    QVERIFY2(through.error.endsWith(u"is a symbolic link, which is not followed."_s),
             qPrintable(through.error));
    const auto attributes = fileAttributes(dir.filePath(u"root/link"_s));
    QVERIFY(attributes && attributes->isSymbolicLink && !attributes->isFolder);
}

void FileSystemTest::pipesAreNeverWaitedOn()
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(u"root/stats.txt"_s);
    QVERIFY(QDir(dir.path()).mkdir(u"root"_s));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString error;
    QVERIFY(!readRegularFile(pipe, &error));
    QVERIFY(error.startsWith(u"The file \u201Cstats.txt\u201D couldn\u2019t be read"_s));
    const CopyOutcome outcome =
        copyItemWithin(dir.filePath(u"root"_s), u"stats.txt"_s, dir.filePath(u"copy"_s));
    QCOMPARE(outcome.errors.size(), 1);
    QVERIFY(outcome.errors.front().endsWith(u"is not a file, folder or link and was not copied."_s));
    QVERIFY(!QFile::exists(dir.filePath(u"copy"_s)));
}

void FileSystemTest::copyRefusesAnExistingTarget()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"root"_s));
    QVERIFY(write(dir.filePath(u"root/a"_s), "new"));
    QVERIFY(write(dir.filePath(u"target"_s), "old"));
    const CopyOutcome outcome = copyItemWithin(dir.filePath(u"root"_s), u"a"_s, dir.filePath(u"target"_s));
    QCOMPARE(outcome.errors.size(), 1);
    QVERIFY(outcome.errors.front().endsWith(u": File exists."_s));
    QFile target(dir.filePath(u"target"_s));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("old"));
}

QTEST_GUILESS_MAIN(FileSystemTest)
#include "test_file_system.moc"
