/*
 * Saves documents into temporary folders and reads the files back byte for byte. A fake window
 * supplies the text, fetch time and command, and a Document subclass hands it to the saving code
 * through saveSource(). saveToFile() returns an optional error, so a negated call in a check means
 * that the save succeeded. Two scope guards make a single save fail, one through folder
 * permissions and one through a file size limit, and undo their change before the results are
 * checked.
 */
#include "document/document.h"
#include "document/document_saving.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <golden/golden.h>

#include <csignal>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

// A main window as saving sees it.
class FakeWindow : public SaveSource {
public:
    StyledText text;
    QString now;
    // One empty argument, not an empty list, stands for a window that has fetched nothing; both
    // join to an empty command in the header.
    QStringList command{QString()};
    // Counts the calls, so a test can tell that no append was requested at all, rather than only
    // that the text looks the same.
    int appended = 0;

    const StyledText& savedText() const override { return text; }
    QString savedFetchTime() const override { return now; }
    QStringList savedCommand() const override { return command; }
    // Uses the default font while fetched entries are monospaced, which lets the rich-text test
    // recognise the header by its font switch.
    void appendToSavedText(const QString& added) override
    {
        text.appendInFont(added, FontRole::Default);
        ++appended;
    }
    // Fixed colours and font names keep the rich-text output independent of the machine's theme
    // and installed fonts, as the golden file needs.
    RtfStyle rtfStyle() const override
    {
        RtfStyle style;
        style.colors = {RtfColor{0, 0, 0}, RtfColor{0xD7, 0x00, 0x15}, RtfColor{0x1A, 0x7A, 0x30},
                        RtfColor{0x00, 0x40, 0xDD}};
        style.monospacedFamily = u"DejaVu Sans Mono"_s;
        style.defaultFamily = u"DejaVu Sans"_s;
        return style;
    }
};

// A document with a main window, or none.
class WindowedDocument : public Document {
public:
    // Not owned. The tests declare the window before the document, so it is destroyed after it.
    FakeWindow* window = nullptr;

protected:
    SaveSource* saveSource() override { return window; }
};

FakeWindow fetchedWindow()
{
    FakeWindow window;
    window.text.append(u"2021-04-07 18:22:06 "_s, TextColor::Red);
    window.text.append(u"com.apple.TimeMachine "_s, TextColor::Green);
    window.text.append(u"Backup {started} \u00e9 \U0001F4CA\n"_s, TextColor::Standard);
    window.now = u"2021-04-07 18:22:10"_s;
    window.command = {u"show"_s, u"--style"_s, u"json"_s, u"--start"_s, u"2021-04-07 18:22:00"_s};
    return window;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker instead of empty bytes, so a missing file is not
    // mistaken for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString goldenPath(const QString& name)
{
    return qEnvironmentVariable("LUMORA_SOURCE_DIR") + u"/document/tests/data/"_s + name;
}

// Root writes into any folder: for the time of a check, file access is made as "nobody"
// (the file-system user of this thread), so that folder permissions hold again.
class Unprivileged {
public:
    Unprivileged()
    {
        // Without root the permissions already hold, so nothing is changed and previous_ stays -1.
        // For root, leaving file-system user 0 also drops the Linux capabilities that override
        // file permissions.
        if (geteuid() == 0)
            previous_ = setfsuid(65534);
    }
    ~Unprivileged()
    {
        if (previous_ >= 0)
            setfsuid(static_cast<uid_t>(previous_));
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

private:
    // setfsuid() returns the former user, which is 0 for root, so "nothing to restore" has to be a
    // negative value.
    int previous_ = -1;
};

// Files bigger than `bytes` cannot be written while it lives (a disk that fills up).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous_);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Once it is
        // ignored, the write fails with an ordinary error that the saving code can report, so this
        // has to come before the limit is lowered.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        // Only the soft limit is lowered; the hard one stays, so a process without privileges can
        // raise it again in the destructor.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal regains its default action, so no write can meet
        // the low limit with the deadly signal active.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
};

} // namespace

// Saving: the header, the two types, the window's text after a rich-text save, atomic
// replacement and failures that name the path and the reason.
class TestDocumentSaving : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildsTheHeader_data();
    void buildsTheHeader();
    void choosesTheTypeByExtension_data();
    void choosesTheTypeByExtension();
    void savesPlainTextWithoutChangingTheWindow();
    void savesAnEmptyWindowAsTheHeaderAlone();
    void richTextAppendsTheHeaderEachTime();
    void matchesGoldenFiles_data();
    void matchesGoldenFiles();
    void encodesUtf8InPieces();
    void failsWithoutAMainWindow();
    void keepsTheOldFileWhenSavingFails_data();
    void keepsTheOldFileWhenSavingFails();
    void keepsTheOldFileWhenTheDiskFills();
    void namesTheDocumentAfterTheFile();
};

void TestDocumentSaving::buildsTheHeader_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("header");
    // An empty time still keeps the spaces on both sides, hence the two after "At".
    QTest::newRow("before any fetch") << QString() << QStringList{QString()} << u"\nAt  for command log "_s;
    QTest::newRow("three arguments") << u"2021-04-07 18:22:06"_s << QStringList{u"a"_s, u"b"_s, u"c"_s}
                                     << u"\nAt 2021-04-07 18:22:06 for command log a b c"_s;
    // Arguments are joined by single spaces without quotes, so the date and time of the last one
    // read like two separate words.
    QTest::newRow("arguments with spaces kept whole")
        << u"2021-04-07 18:22:06"_s << QStringList{u"show"_s, u"--start"_s, u"2021-04-07 18:00:00"_s}
        << u"\nAt 2021-04-07 18:22:06 for command log show --start 2021-04-07 18:00:00"_s;
    QTest::newRow("no arguments") << u"x"_s << QStringList{} << u"\nAt x for command log "_s;
}

void TestDocumentSaving::buildsTheHeader()
{
    QFETCH(QString, now);
    QFETCH(QStringList, command);
    QFETCH(QString, header);
    QCOMPARE(saveHeader(now, command), header);
}

void TestDocumentSaving::choosesTheTypeByExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");
    QTest::newRow("txt") << u"/a/b.txt"_s << kPlainTextType;
    QTest::newRow("rtf") << u"/a/b.rtf"_s << kRichTextType;
    // The extension is matched without regard to case.
    QTest::newRow("RTF") << u"/a/b.RTF"_s << kRichTextType;
    QTest::newRow("none") << u"/a/b"_s << kPlainTextType;
    // Only the file's own extension counts, not one on a folder along the way.
    QTest::newRow("rtf folder") << u"/a.rtf/b.txt"_s << kPlainTextType;
}

void TestDocumentSaving::choosesTheTypeByExtension()
{
    QFETCH(QString, path);
    QFETCH(QString, type);
    QCOMPARE(savedTypeForPath(path), type);
}

void TestDocumentSaving::savesPlainTextWithoutChangingTheWindow()
{
    FakeWindow window = fetchedWindow();
    const QString before = window.text.text();
    WindowedDocument document;
    document.window = &window;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"log.txt"_s);
    QVERIFY(!document.saveToFile(path, kPlainTextType));
    // The header goes into the file after the window's text, while the window itself stays as it
    // was.
    QCOMPARE(contents(path), (before + saveHeader(window.now, window.command)).toUtf8());
    QCOMPARE(window.text.text(), before);
    QCOMPARE(window.appended, 0);
}

void TestDocumentSaving::savesAnEmptyWindowAsTheHeaderAlone()
{
    FakeWindow window;
    window.now = u"2021-04-07 18:22:06"_s;
    window.command = {u"a"_s, u"b"_s, u"c"_s};
    WindowedDocument document;
    document.window = &window;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"empty.txt"_s);
    QVERIFY(!document.saveToFile(path, kPlainTextType));
    QCOMPARE(contents(path), QByteArray("\nAt 2021-04-07 18:22:06 for command log a b c"));
}

// A rich-text save first appends the header to the window and then writes the window's text.
// Headers therefore pile up: the first file holds one and the second holds two.
void TestDocumentSaving::richTextAppendsTheHeaderEachTime()
{
    FakeWindow window = fetchedWindow();
    const QString before = window.text.text();
    const QString header = saveHeader(window.now, window.command);
    WindowedDocument document;
    document.window = &window;
    QTemporaryDir dir;
    QVERIFY(!document.saveToFile(dir.filePath(u"one.rtf"_s), kRichTextType));
    QCOMPARE(window.text.text(), before + header);
    QVERIFY(!document.saveToFile(dir.filePath(u"two.rtf"_s), kRichTextType));
    QCOMPARE(window.text.text(), before + header + header);
    const QByteArray first = contents(dir.filePath(u"one.rtf"_s));
    const QByteArray second = contents(dir.filePath(u"two.rtf"_s));
    QCOMPARE(first.count("for command log show"), 1);
    QCOMPARE(second.count("for command log show"), 2);
    // The header is in the default font, the entries in the monospaced one.
    QVERIFY(first.contains("\\f1\\fs24 \\par\nAt 2021-04-07 18:22:10 for command log show --style json"));
    // Any type name but the plain-text one is rich text.
    QVERIFY(!document.saveToFile(dir.filePath(u"three"_s), u"com.example.other"_s));
    // The path has no extension, which savedTypeForPath() would take as plain text, so this shows
    // that the type passed in decides the format.
    QVERIFY(contents(dir.filePath(u"three"_s)).startsWith("{\\rtf1"));
}

void TestDocumentSaving::matchesGoldenFiles_data()
{
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QString>("type");
    QTest::newRow("plain text") << u"saved.txt"_s << kPlainTextType;
    QTest::newRow("rich text") << u"saved.rtf"_s << kRichTextType;
}

void TestDocumentSaving::matchesGoldenFiles()
{
    QFETCH(QString, golden);
    QFETCH(QString, type);
    FakeWindow window = fetchedWindow();
    WindowedDocument document;
    document.window = &window;
    QTemporaryDir dir;
    const QString path = dir.filePath(golden);
    QVERIFY(!document.saveToFile(path, type));
    LUMORA_COMPARE_GOLDEN_FILE(contents(path), goldenPath(golden));
}

void TestDocumentSaving::encodesUtf8InPieces()
{
    // Long enough for several pieces, with a surrogate pair across every piece boundary.
    QString text;
    while (text.size() < 200'000)
        text += u"ab\U0001F4CA\u00e9\u65e5"_s;
    // The repeated group is six UTF-16 units long, and index 32767 is one unit into a group, so
    // the insertion splits no existing pair. The new pair fills units 32767 and 32768, and a cut
    // after 32768 units falls between its halves.
    text.insert(32 * 1024 - 1, u"\U0001F469"_s);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writeUtf8(text, buffer));
    // A half pair encoded alone would become a replacement character, so equality with a single
    // conversion shows that the halves were rejoined.
    QCOMPARE(buffer.data(), text.toUtf8());
}

void TestDocumentSaving::failsWithoutAMainWindow()
{
    WindowedDocument document;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"old.txt"_s);
    // Known old contents reveal whether a failed save touched the file.
    writeFile(path, "old");
    const std::optional<DocumentError> error = document.saveToFile(path, kPlainTextType);
    QVERIFY(error);
    QCOMPARE(error->domain, kOSStatusErrorDomain);
    QCOMPARE(error->code, -4);
    QCOMPARE(contents(path), QByteArray("old"));
    QVERIFY(document.fileName().isEmpty());
}

void TestDocumentSaving::keepsTheOldFileWhenSavingFails_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("reason");
    QTest::newRow("plain text") << kPlainTextType << u"Permission denied"_s;
    QTest::newRow("rich text") << kRichTextType << u"Permission denied"_s;
}

void TestDocumentSaving::keepsTheOldFileWhenSavingFails()
{
    QFETCH(QString, type);
    QFETCH(QString, reason);
    FakeWindow window = fetchedWindow();
    WindowedDocument document;
    document.window = &window;
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"read-only"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + u"/old.txt"_s;
    writeFile(path, "old");
    // No one may write in the folder, so no new file can be created there and none can be renamed
    // over the old one.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    std::optional<DocumentError> error;
    {
        // The guard covers the save alone; the checks and the clean-up run as the original user
        // again.
        const Unprivileged asUser;
        error = document.saveToFile(path, type);
    }
    // Restored before the checks, because a failing check returns at once and the temporary folder
    // could then not be removed by an ordinary user.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(error);
    QCOMPARE(error->domain, kFileErrorDomain);
    QVERIFY2(error->description.contains(path), qPrintable(error->description));
    QVERIFY2(error->description.contains(reason), qPrintable(error->description));
    QCOMPARE(contents(path), QByteArray("old"));
    // Hidden files are listed too, so a temporary file left behind by the failed save would show
    // up.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{u"old.txt"_s});
    // A failed save must not make the document take on the new path.
    QVERIFY(document.fileName().isEmpty());

    // A folder where the file should be.
    const QString inTheWay = dir.filePath(u"folder.txt"_s);
    QVERIFY(QDir().mkdir(inTheWay));
    error = document.saveToFile(inTheWay, type);
    QVERIFY(error);
    QVERIFY2(error->description.contains(inTheWay), qPrintable(error->description));
    QVERIFY2(error->description.contains(u"folder"_s), qPrintable(error->description));
    QVERIFY(QFileInfo(inTheWay).isDir());
}

void TestDocumentSaving::keepsTheOldFileWhenTheDiskFills()
{
    FakeWindow window = fetchedWindow();
    // Each line is 63 bytes, so the text comes to about 1.26 MB, far beyond the limit of 100,000
    // bytes set below.
    for (int i = 0; i < 20000; ++i)
        window.text.append(u"2021-04-07 18:22:06.123456+0100 com.apple.x line of a long log\n"_s,
                           TextColor::Standard);
    WindowedDocument document;
    document.window = &window;
    QTemporaryDir dir;
    for (const QString& type : {kPlainTextType, kRichTextType}) {
        const QString path = dir.filePath(u"old.log"_s);
        writeFile(path, "old");
        std::optional<DocumentError> error;
        {
            // Lifted again before the checks, since the limit applies to the whole process,
            // including any log file the test run writes.
            const FileSizeLimit limit(100'000);
            error = document.saveToFile(path, type);
        }
        QVERIFY(error);
        QVERIFY2(error->description.contains(path), qPrintable(error->description));
        QVERIFY2(error->description.contains(u"File too large"_s), qPrintable(error->description));
        QCOMPARE(contents(path), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"old.log"_s});
    }
}

void TestDocumentSaving::namesTheDocumentAfterTheFile()
{
    FakeWindow window = fetchedWindow();
    WindowedDocument document;
    document.window = &window;
    // A name set beforehand shows that saving replaces it with the bare file name, while
    // fileName() keeps the whole path.
    document.setDisplayName(u"Lumora_2021-04-07 18:22:00"_s);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"kept.rtf"_s);
    QVERIFY(!document.saveToFile(path, kRichTextType));
    QCOMPARE(document.displayName(), u"kept.rtf"_s);
    QCOMPARE(document.fileName(), path);
    QCOMPARE(document.fileType(), kRichTextType);
}

QTEST_GUILESS_MAIN(TestDocumentSaving)
#include "test_document_saving.moc"
