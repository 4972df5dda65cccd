/*
 * Checks folder listing, item kinds, attributes, piecewise reading, copying and readability
 * verdicts against real files, links and pipes in temporary folders. Most tests build their own
 * folder and drop it on return. The readability test instead runs one row at a time over a shared
 * fixture, which is built and has its rights set before the first test and is made removable again
 * after the last. Error texts are compared as well as outcomes, so changed wording in the tested
 * functions shows up here.
 */
#include "platform/file_system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lumora::platform;

namespace {

// Replaces whatever the file held. The QFile is destroyed on return, which flushes and closes it,
// so callers can reopen the path at once.
bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Root reads everything: file rights are tried as "nobody" while the guard lives.
class AsNobody {
public:
    // setfsuid returns the previous id, so under root previous_ becomes 0, and the destructor must
    // accept 0 as an id to restore. For any other user it stays -1 and both ends do nothing. The
    // change holds for the calling thread only.
    AsNobody() : previous_(geteuid() == 0 ? setfsuid(65534) : -1) {}
    ~AsNobody()
    {
        if (previous_ >= 0)
            setfsuid(static_cast<uid_t>(previous_));
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    int previous_;
};

} // namespace

class FileSystemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests, but treats some names specially: initTestCase runs
    // first and cleanupTestCase last wherever they are declared, and the _data slot only supplies
    // rows.
    void listingKeepsHiddenEntriesAndGivesAttributes();
    void listingAMissingFolderDescribesIt();
    void linksAreItemsOfTheirOwn();
    void pipesAreNeverWaitedOn();
    void readableFileReadsPiecesAnywhere();
    void copyRefusesAnExistingTarget();
    void initTestCase();
    void cleanupTestCase();
    void readableItemsAsTheUserHandsThem_data();
    void readableItemsAsTheUserHandsThem();

private:
    // Lives as long as the test object, so its folder is removed only after cleanupTestCase has
    // given the rights back.
    QTemporaryDir handed_;
};

void FileSystemTest::listingKeepsHiddenEntriesAndGivesAttributes()
{
    QTemporaryDir dir;
    QVERIFY(write(dir.filePath(u".hidden"_s), "12345"));
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    const FolderListing listing = listFolder(dir.path(), true);
    QVERIFY(listing.ok);
    // The exact count lets the else branch below take any entry other than .hidden to be the
    // folder.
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
    // The link leads to a real folder, yet nothing is found beneath it, because a link on the way
    // is not followed.
    QCOMPARE(itemKindWithin(root, u"link/anything"_s), ItemKind::Missing);
    // This path would resolve to the existing root/real, so Missing comes from the ".." and not
    // from an absent folder.
    QCOMPARE(itemKindWithin(root, u"../root/real"_s), ItemKind::Missing);
    const FolderListing through = listFolderWithin(root, u"link"_s);
    QVERIFY(!through.ok);
    QVERIFY2(through.error.endsWith(u"is a symbolic link, which is not followed."_s),
             qPrintable(through.error));
    // The attributes describe the link itself: its target is a folder, but isFolder stays false.
    const auto attributes = fileAttributes(dir.filePath(u"root/link"_s));
    QVERIFY(attributes && attributes->isSymbolicLink && !attributes->isFolder);
}

void FileSystemTest::pipesAreNeverWaitedOn()
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(u"root/stats.txt"_s);
    QVERIFY(QDir(dir.path()).mkdir(u"root"_s));
    // Nobody ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString error;
    QVERIFY(!readRegularFile(pipe, &error));
    QVERIFY(error.startsWith(u"The file \u201Cstats.txt\u201D couldn\u2019t be read"_s));
    QString openError;
    QVERIFY(!ReadableFile::open(pipe, &openError));
    QCOMPARE(openError, error);
    const CopyOutcome outcome =
        copyItemWithin(dir.filePath(u"root"_s), u"stats.txt"_s, dir.filePath(u"copy"_s));
    QCOMPARE(outcome.errors.size(), 1);
    QVERIFY(outcome.errors.front().endsWith(u"is not a file, folder or link and was not copied."_s));
    QVERIFY(!QFile::exists(dir.filePath(u"copy"_s)));
}

// Pieces at any offset, short at the end, and what the file grew by after it was opened;
// a folder is refused as readRegularFile refuses it.
void FileSystemTest::readableFileReadsPiecesAnywhere()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"stats.txt"_s);
    QVERIFY(write(path, "0123456789"));
    const std::optional<ReadableFile> file = ReadableFile::open(path);
    QVERIFY(file);
    QCOMPARE(file->size(), qint64(10));
    char piece[8] = {};
    QCOMPARE(file->readAt(3, piece, 4), qint64(4));
    QCOMPARE(QByteArray(piece, 4), QByteArray("3456"));
    // Five bytes are asked for at offset 8 of 10, so only "89" comes back. Starting exactly at the
    // end gives 0, not an error.
    QCOMPARE(file->readAt(8, piece, 5), qint64(2));
    QCOMPARE(QByteArray(piece, 2), QByteArray("89"));
    QCOMPARE(file->readAt(10, piece, 5), qint64(0));
    QFile grown(path);
    QVERIFY(grown.open(QIODevice::Append) && grown.write("ab") == 2);
    // Closing flushes the appended bytes from QFile's buffer; the file then has 12 bytes, and
    // reading from offset 9 yields the three in "9ab".
    grown.close();
    QCOMPARE(file->readAt(9, piece, 8), qint64(3));
    QCOMPARE(QByteArray(piece, 3), QByteArray("9ab"));

    QString folderError;
    QString readError;
    QVERIFY(!ReadableFile::open(dir.path(), &folderError));
    QVERIFY(!readRegularFile(dir.path(), &readError));
    QCOMPARE(folderError, readError);
    QVERIFY2(folderError.endsWith(u"Is a directory."_s), qPrintable(folderError));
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
    // The refusal must also leave the existing content alone.
    QCOMPARE(target.readAll(), QByteArray("old"));
}

void FileSystemTest::initTestCase()
{
    QVERIFY(handed_.isValid());
    const QDir root(handed_.path());
    // mkdir creates no parents, so "closed" has to come before "closed/inner".
    for (const QString& folder : {u"open"_s, u"closed"_s, u"closed/inner"_s, u"listable"_s, u"locked"_s})
        QVERIFY(root.mkdir(folder));
    QVERIFY(write(root.filePath(u"file"_s), "x"));
    QVERIFY(write(root.filePath(u"secret"_s), "x"));
    QCOMPARE(::mkfifo(QFile::encodeName(root.filePath(u"pipe"_s)).constData(), 0600), 0);
    QVERIFY(QFile::link(root.filePath(u"open"_s), root.filePath(u"link"_s)));
    QVERIFY(QFile::link(root.filePath(u"gone"_s), root.filePath(u"dangling"_s)));
    const auto mode = [&](const QString& name, mode_t bits) {
        return ::chmod(QFile::encodeName(root.filePath(name)).constData(), bits) == 0;
    };
    // Rights are taken away only once everything exists, as nothing could be created inside
    // "closed" afterwards by an ordinary user. Mode 0444 on a folder lets its names be read but
    // not its entries be reached.
    QVERIFY(mode(u"secret"_s, 0));
    QVERIFY(mode(u"locked"_s, 0));
    QVERIFY(mode(u"listable"_s, 0444));
    QVERIFY(mode(u"closed"_s, 0));
    // Everyone may look inside the fixture itself.
    QVERIFY(mode(QString(), 0755));
}

// Without these rights an ordinary user could not empty the folders, and the temporary folder
// would stay behind. "secret" needs no such step, since deleting a file depends on the rights of
// its folder.
void FileSystemTest::cleanupTestCase()
{
    for (const QString& name : {u"closed"_s, u"locked"_s, u"listable"_s})
        QFile::setPermissions(handed_.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FileSystemTest::readableItemsAsTheUserHandsThem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ItemKind>("kind");
    QTest::addColumn<bool>("readable");
    QTest::newRow("file") << u"file"_s << ItemKind::File << true;
    QTest::newRow("folder") << u"open"_s << ItemKind::Folder << true;
    QTest::newRow("link to a folder, followed") << u"link"_s << ItemKind::Folder << true;
    // A missing item counts as readable here: the column only says that no reason for
    // unreadability is reported.
    QTest::newRow("dangling link") << u"dangling"_s << ItemKind::Missing << true;
    QTest::newRow("missing") << u"nothing"_s << ItemKind::Missing << true;
    QTest::newRow("under a file") << u"file/below"_s << ItemKind::Missing << true;
    // The pipe has mode 0600, so under root it is closed to "nobody", and the row still expects no
    // complaint.
    QTest::newRow("pipe, never opened") << u"pipe"_s << ItemKind::Other << true;
    QTest::newRow("file without rights") << u"secret"_s << ItemKind::File << false;
    QTest::newRow("folder without rights") << u"locked"_s << ItemKind::Folder << false;
    QTest::newRow("folder listed but not entered") << u"listable"_s << ItemKind::Folder << false;
    // The folder above cannot be entered, so what lies there cannot be told, and the kind is Other
    // instead of Folder.
    QTest::newRow("behind a closed folder") << u"closed/inner"_s << ItemKind::Other << false;
}

void FileSystemTest::readableItemsAsTheUserHandsThem()
{
    QFETCH(QString, name);
    QFETCH(ItemKind, kind);
    QFETCH(bool, readable);
    ReadableItem item;
    {
        // The guard covers just the call under test and ends before the comparisons, which may
        // return early.
        const AsNobody nobody;
        item = readableItem(handed_.filePath(name));
    }
    QCOMPARE(item.kind, kind);
    QCOMPARE(item.unreadable.isEmpty(), readable);
    if (!readable)
        QCOMPARE(item.unreadable, u"Permission denied"_s);
}

// Needs no display, as only a core application is created. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FileSystemTest)
#include "test_file_system.moc"
