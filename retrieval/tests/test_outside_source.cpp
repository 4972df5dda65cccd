/*
 * Tests sourceFromOutside on real files, folders, links and a pipe in temporary folders.
 * initTestCase builds one tree that all rows of paths share, with the rights of two items taken
 * away to provoke read errors. The test of the last write builds a tree of its own with fixed file
 * dates, so that its expected values are exact.
 */
#include <retrieval/outside_source.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lumora;

namespace {

// Creates or empties the file and checks that all 7 bytes of "entries" were written, so a short
// write fails the setup.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("entries") == 7;
}

constexpr qint64 kUnixBase = 1700000000;

// A file written at kUnixBase + `second`.
bool touchAt(const QString& path, int second)
{
    QFile file(path);
    // Flushed first: bytes written at the close would date the file now.
    return file.open(QIODevice::WriteOnly) && file.write("entries") == 7 && file.flush()
           && file.setFileTime(QDateTime::fromSecsSinceEpoch(kUnixBase + second),
                               QFileDevice::FileModificationTime);
}

} // namespace

// What a path from the command line or a drop becomes: a logarchive, a tracev3 file, or a
// plain refusal.
class OutsideSourceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void paths_data();
    void paths();
    void lastWrittenIsTheNewestTraceFile();

private:
    // Shared by every row of paths(), which must therefore leave it unchanged.
    QTemporaryDir dir_;
};

void OutsideSourceTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    const QDir root(dir_.path());
    for (const QString& folder :
         {u"system.logarchive"_s, u"plain"_s, u"odd.tracev3"_s, u"locked.logarchive"_s})
        QVERIFY(root.mkdir(folder));
    for (const QString& file : {u"0000000000000001.tracev3"_s, u"notes.txt"_s, u"file.logarchive"_s,
                                u"secret.tracev3"_s, u"0000000000000002.TRACEV3"_s})
        QVERIFY(touch(root.filePath(file)));
    QVERIFY(QFile::link(root.filePath(u"system.logarchive"_s), root.filePath(u"link.logarchive"_s)));
    // Opening a pipe for reading normally blocks until a writer comes, so its row would hang if
    // the path were simply opened.
    QCOMPARE(::mkfifo(QFile::encodeName(root.filePath(u"pipe.tracev3"_s)).constData(), 0600), 0);
    // No rights at all, so even the owner is refused; only root still gets in, which paths() deals
    // with.
    QVERIFY(QFile::setPermissions(root.filePath(u"secret.tracev3"_s), {}));
    QVERIFY(QFile::setPermissions(root.filePath(u"locked.logarchive"_s), {}));
    // QTemporaryDir makes its folder for the owner alone. The wider rights let the user that
    // paths() switches to under root reach the items inside.
    QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                   | QFile::ExeOther));
}

void OutsideSourceTest::cleanupTestCase()
{
    // Listing and emptying a folder takes these rights, so they are given back before dir_ removes
    // its tree. The unreadable file needs nothing, as deleting it depends on its folder's rights.
    QFile::setPermissions(dir_.filePath(u"locked.logarchive"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void OutsideSourceTest::paths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("flags");       // 1 logarchive, 2 file, 0 refused
    QTest::addColumn<QString>("refusal"); // after the quoted path
    QTest::newRow("logarchive") << u"system.logarchive"_s << 1 << QString();
    // The slash is ignored when the suffix is read but kept in the source path, which paths()
    // compares with the path as given.
    QTest::newRow("logarchive with a slash") << u"system.logarchive/"_s << 1 << QString();
    QTest::newRow("link to a logarchive") << u"link.logarchive"_s << 1 << QString();
    QTest::newRow("tracev3 file") << u"0000000000000001.tracev3"_s << 2 << QString();
    QTest::newRow("missing") << u"gone.logarchive"_s << 0
                             << u"There is no file or folder at \u201C%1\u201D."_s;
    QTest::newRow("plain file") << u"notes.txt"_s << 0
                                << u"\u201C%1\u201D is neither a logarchive nor a tracev3 file."_s;
    // The suffix is compared with case, so TRACEV3 is not tracev3.
    QTest::newRow("capital extension") << u"0000000000000002.TRACEV3"_s << 0
                                       << u"\u201C%1\u201D is neither a logarchive nor a tracev3 file."_s;
    // Name and kind must agree: a regular file with a folder's suffix is refused, as is the folder
    // odd.tracev3 below.
    QTest::newRow("file named as a logarchive")
        << u"file.logarchive"_s << 0 << u"\u201C%1\u201D is neither a logarchive nor a tracev3 file."_s;
    QTest::newRow("pipe named as a tracev3 file")
        << u"pipe.tracev3"_s << 0 << u"\u201C%1\u201D is neither a logarchive nor a tracev3 file."_s;
    const QString folder =
        u"\u201C%1\u201D is a folder but not a logarchive: Lumora opens folders whose name "
        u"ends in \u201C.logarchive\u201D."_s;
    QTest::newRow("other folder") << u"plain"_s << 0 << folder;
    QTest::newRow("folder named as a tracev3 file") << u"odd.tracev3"_s << 0 << folder;
    QTest::newRow("unreadable tracev3 file")
        << u"secret.tracev3"_s << 0 << u"\u201C%1\u201D couldn\u2019t be read: Permission denied."_s;
    QTest::newRow("unreadable logarchive")
        << u"locked.logarchive"_s << 0 << u"\u201C%1\u201D couldn\u2019t be read: Permission denied."_s;
    // No such file exists, but without search rights on the folder the system cannot tell, so the
    // answer is the denied permission and not a missing file.
    QTest::newRow("inside an unreadable logarchive")
        << u"locked.logarchive/0000000000000001.tracev3"_s << 0
        << u"\u201C%1\u201D couldn\u2019t be read: Permission denied."_s;
}

void OutsideSourceTest::paths()
{
    QFETCH(QString, name);
    QFETCH(int, flags);
    QFETCH(QString, refusal);
    const QString path = dir_.filePath(name);
    // Root reads everything: rights are tried as "nobody".
    const int previous = geteuid() == 0 ? setfsuid(65534) : -1;
    // Under root only this call runs with the other file-system user. The old one is set back
    // before the checks, because a failing check returns from the function at once.
    const OutsideSource outside = sourceFromOutside(path);
    if (previous >= 0)
        setfsuid(static_cast<uid_t>(previous));
    if (flags == 0) {
        QVERIFY(!outside.source);
        QCOMPARE(outside.refusal, refusal.arg(path));
        return;
    }
    // An unexpected refusal is printed as the failure message, and the dereferences below are not
    // reached.
    QVERIFY2(outside.source, qPrintable(outside.refusal));
    QCOMPARE(outside.source->theSourcePath, path);
    QCOMPARE(outside.source->theSourceLogarchive, flags == 1);
    QCOMPARE(outside.source->theSourceFile, flags == 2);
}

// Where a source's log ends: its newest tracev3 file at the bundle's top or one folder
// down; other files, links and deeper folders do not count.
void OutsideSourceTest::lastWrittenIsTheNewestTraceFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    for (const QString& folder :
         {u"dated.logarchive/Persist/deeper"_s, u"dated.logarchive/Special"_s, u"empty.logarchive/Persist"_s})
        QVERIFY(root.mkpath(folder));
    // The newest file that counts is the one in Persist at 3000. The others are dated 7000, 8000
    // and 9000, so counting any of them by mistake would change the result.
    QVERIFY(touchAt(root.filePath(u"dated.logarchive/0000000000000001.tracev3"_s), 1000));
    QVERIFY(touchAt(root.filePath(u"dated.logarchive/Persist/0000000000000002.tracev3"_s), 3000));
    QVERIFY(touchAt(root.filePath(u"dated.logarchive/Persist/deeper/0000000000000003.tracev3"_s), 7000));
    QVERIFY(touchAt(root.filePath(u"dated.logarchive/Special/notes.txt"_s), 9000));
    QVERIFY(touchAt(root.filePath(u"outside.tracev3"_s), 8000));
    QVERIFY(QFile::link(root.filePath(u"outside.tracev3"_s),
                        root.filePath(u"dated.logarchive/Persist/0000000000000004.tracev3"_s)));
    // A link given as the path itself is followed, unlike the link inside the bundle, so this one
    // must give 3000 as well.
    QVERIFY(QFile::link(root.filePath(u"dated.logarchive"_s), root.filePath(u"link.logarchive"_s)));
    QVERIFY(touchAt(root.filePath(u"empty.logarchive/Persist/notes.txt"_s), 9000));

    const auto lastWritten = [&](const QString& name) {
        const OutsideSource outside = sourceFromOutside(root.filePath(name));
        return outside.source ? outside.lastWritten : std::nullopt;
    };
    // File dates are held as reference seconds, so the expected Unix time is converted first: 3000
    // stands for 1700003000.
    const auto at = [](int second) { return ReferenceSeconds::fromUnix(double(kUnixBase + second)).value; };
    // An absent date becomes a default value here, so it shows as a mismatch instead of an empty
    // optional being read.
    QCOMPARE(lastWritten(u"dated.logarchive"_s).value_or(ReferenceSeconds{}).value, at(3000));
    QCOMPARE(lastWritten(u"link.logarchive"_s).value_or(ReferenceSeconds{}).value, at(3000));
    QCOMPARE(lastWritten(u"outside.tracev3"_s).value_or(ReferenceSeconds{}).value, at(8000));
    QVERIFY(!lastWritten(u"empty.logarchive"_s));
}

QTEST_GUILESS_MAIN(OutsideSourceTest)
#include "test_outside_source.moc"
