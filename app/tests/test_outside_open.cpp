/*
 * Hands paths to the application in the two ways they come from outside, through openAtLaunch()
 * and as drag events on the results view, and checks which windows open, what their `log` commands
 * ask for and which alert appears. The files are made once in a temporary folder and shared by the
 * tests, while the shell and its first window are new for each. An untouched window takes the
 * first good path and further ones get windows of their own. Opening at launch has happened when
 * the call returns, but a drop's work comes later and has to be waited for.
 */
#include "shell_fixture.h"

#include <app/copiable_date_picker.h>
#include <app/lumora_main_window.h>
#include <app/outside_paths.h>
#include <app/progress_spinner.h>
#include <results_view/results_view.h>

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <unistd.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace lumora;
using namespace lumora::testing;

namespace {

// The sign expected in a window whose source is a file or logarchive. It is made from UTF-32
// because the character takes two QChars.
const QString kBook = QString::fromUcs4(U"\U0001F4D5");

// Watches only the spinner, which is hidden before a fetch as well as after it, so call this once
// the fetch has been started. False means that it was still turning after 20 seconds.
bool fetched(ViewController& controller)
{
    return QTest::qWaitFor([&] { return controller.outlets().progressSpinner->isHidden(); }, 20000);
}

// The source arguments of the window's last Get Log ("--archive" or "--file" and the path).
QStringList sourceArguments(const ViewController& controller)
{
    // Relies on the source standing right after the subcommand: for "show --file PATH ..." it
    // gives "--file" and PATH.
    return controller.theFullCmdStr.mid(1, 2);
}

// Keeps the order of the document controller's list, so index 0 is the window from init() and
// index 1 the one opened next.
QList<ViewController*> windows(ShellFixture& shell)
{
    QList<ViewController*> controllers;
    for (LumoraDocument* document : shell.documents().documents())
        controllers.append(document->mainWindowController());
    return controllers;
}

} // namespace

// Logs handed over from outside: the command line's paths at launch and files dropped on
// a main window, each opened as a window's source with its log fetched; what is no log
// is named in one alert.
class OutsideOpenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void launchPathsOpenWindowsAndGetTheirLogs();
    void launchWithoutPathsGetsTheLogWhenAsked();
    void anOldLogIsAskedForWhereItEnds();
    void badLaunchPathsAreRefusedInOneAlert();
    void droppedFilesOpenLikeLaunchPaths();
    void droppedOnAWindowInUseOpenANewOne();
    void droppedThingsThatAreNoLogsAreNamed();
    void dragsWithoutAddressesAreRefused();

private:
    // Sends a drag's enter and drop of `mime` over the results view, as the window system
    // does; whether the window took the drop.
    bool drop(ViewController& onto, const QMimeData& mime);
    // Only builds the path. Nothing has to exist there, which the test of refused paths uses for
    // its missing logarchive.
    QString fixture(const QString& name) const { return files_.filePath(name); }

    // Lives as long as the test object and removes the folder with it, so the tests must leave its
    // contents as initTestCase() made them.
    QTemporaryDir files_;
    std::unique_ptr<ShellFixture> shell_;
    // The window already open when the paths come in; not owned here.
    ViewController* first_ = nullptr;
};

// None of these holds a real log: the archive is an empty folder and the files have one byte each.
// That is enough, because the entries come from the fake `log`, and the tests look at how a path
// is judged and passed on.
void OutsideOpenTest::initTestCase()
{
    QVERIFY(files_.isValid());
    QVERIFY(QDir(files_.path()).mkdir(u"system.logarchive"_s));
    QVERIFY(QDir(files_.path()).mkdir(u"plain"_s));
    for (const QString& name : {u"0000000000000001.tracev3"_s, u"notes.txt"_s, u"secret.tracev3"_s}) {
        QFile file(fixture(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // With no permissions at all, not even the owner can read the file; only root still could.
    QVERIFY(QFile::setPermissions(fixture(u"secret.tracev3"_s), {}));
    // QTemporaryDir gives access to the owner alone. Others need to read and enter the folder too,
    // or the check made as "nobody" would be stopped at the folder and each path in it would fail
    // for the wrong reason.
    QVERIFY(QFile::setPermissions(files_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                     | QFile::ExeOther));
}

void OutsideOpenTest::init()
{
    shell_ = std::make_unique<ShellFixture>();
    // Set before any path is opened, as opening one starts a fetch by itself.
    shell_->fakeLog().setOutput(u"default"_s, entriesJson(3));
    first_ = &shell_->openWindow();
}

void OutsideOpenTest::cleanup()
{
    first_ = nullptr;
    shell_.reset();
}

// Sends both events directly, so the window's answer is known on return. A refused enter ends it
// with false, as a window system sends no drop after that. The events only point at `mime`, which
// must outlive the call.
bool OutsideOpenTest::drop(ViewController& onto, const QMimeData& mime)
{
    QWidget* target = onto.outlets().theResText->viewport();
    const QPoint middle = target->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(middle), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

void OutsideOpenTest::launchPathsOpenWindowsAndGetTheirLogs()
{
    const QString archive = fixture(u"system.logarchive"_s);
    const QString trace = fixture(u"0000000000000001.tracev3"_s);
    LaunchArguments launch;
    launch.paths = {archive, trace};
    launch.getLog = true; // taken by the first path's Get Log, not run twice
    shell_->delegate().openAtLaunch(launch, first_);

    const QList<ViewController*> opened = windows(*shell_);
    // Compared without waiting: openAtLaunch() has to have made the second window before it
    // returns.
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[0], first_);
    for (ViewController* window : opened)
        QVERIFY(fetched(*window));
    QCOMPARE(sourceArguments(*opened[0]), (QStringList{u"--archive"_s, archive}));
    QCOMPARE(sourceArguments(*opened[1]), (QStringList{u"--file"_s, trace}));
    // One fetch for each path. A third would mean that `getLog` had been run on top of them.
    QCOMPARE(shell_->fakeLog().runCount(u"default"_s), 2);
    for (ViewController* window : opened) {
        QCOMPARE(window->outlets().fileSourceIndicator->text(), kBook);
        QVERIFY2(window->window()->windowTitle().startsWith(u"Lumora_"_s),
                 qPrintable(window->window()->windowTitle()));
        // Each window has the fake's three entries as its own, not six between them.
        QCOMPARE(window->outlets().entryCount->text(), u"(3)"_s);
    }
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

void OutsideOpenTest::anOldLogIsAskedForWhereItEnds()
{
    // A logarchive whose newest file was last written on 2023-11-14 22:13:20 UTC: the
    // period must end there, not at the launch, or an old archive shows nothing.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString archive = dir.filePath(u"old.logarchive"_s);
    QVERIFY(QDir().mkpath(archive + u"/Persist"_s));
    // Placed a level below the archive's top, so the newest file must be looked for inside its
    // folders.
    QFile file(archive + u"/Persist/0000000000000001.tracev3"_s);
    // Flushed before the time is set; otherwise close() would write the byte afterwards and move
    // the modification time to now.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush());
    const QDateTime written = QDateTime::fromSecsSinceEpoch(1700000000);
    QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
    file.close();

    LaunchArguments launch;
    launch.paths = {archive};
    shell_->delegate().openAtLaunch(launch, first_);
    QVERIFY(fetched(*first_));
    // The picker counts from another epoch than Unix time, hence the conversion.
    QCOMPARE(first_->outlets().textBaseDate->referenceSeconds(),
             ReferenceSeconds::fromUnix(1700000000.0).value);
    const qsizetype end = first_->theFullCmdStr.indexOf(u"--end"_s);
    // indexOf() gives -1 when "--end" is missing, and the second half makes sure that a value
    // follows it before it is read.
    QVERIFY(end > 0 && end + 1 < first_->theFullCmdStr.size());
    // The command carries local time, so the expected text is made in the zone of the machine
    // running the test. Only its beginning is compared, down to the second, leaving open what
    // follows.
    const QString localEnd = written.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    QVERIFY2(first_->theFullCmdStr[end + 1].startsWith(localEnd), qPrintable(first_->theFullCmdStr[end + 1]));
}

// With no paths, `getLog` alone starts the fetch, in the window already there and without a source
// argument.
void OutsideOpenTest::launchWithoutPathsGetsTheLogWhenAsked()
{
    LaunchArguments launch;
    launch.getLog = true;
    shell_->delegate().openAtLaunch(launch, first_);
    QVERIFY(fetched(*first_));
    QCOMPARE(shell_->fakeLog().runCount(u"default"_s), 1);
    QVERIFY(!first_->theFullCmdStr.contains(u"--archive"_s) && !first_->theFullCmdStr.contains(u"--file"_s));
    QCOMPARE(windows(*shell_).size(), 1);
}

void OutsideOpenTest::badLaunchPathsAreRefusedInOneAlert()
{
    const QString missing = fixture(u"gone.logarchive"_s);
    const QString plain = fixture(u"notes.txt"_s);
    const QString folder = fixture(u"plain"_s);
    const QString secret = fixture(u"secret.tracev3"_s);
    LaunchArguments launch;
    // One path for each reason to refuse: missing, neither kind of file, a folder of another kind,
    // and unreadable. The alert must name them in this order, one line each.
    launch.paths = {missing, plain, folder, secret};
    // Root reads everything: the paths are looked at as "nobody".
    const int previous = geteuid() == 0 ? setfsuid(65534) : -1;
    shell_->delegate().openAtLaunch(launch, first_);
    // Put back before the first check, because a failing QVERIFY or QCOMPARE returns at once and
    // would leave the later tests running as "nobody".
    if (previous >= 0)
        setfsuid(static_cast<uid_t>(previous));

    // With nothing to open, the first window stays as it was and `log` is not run for it.
    QCOMPARE(windows(*shell_).size(), 1);
    QVERIFY(first_->isUntouched());
    QVERIFY(!shell_->fakeLog().wasAsked(u"default"_s));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
    QCOMPARE(alert.messageText, u"An error occurred:"_s);
    QCOMPARE(alert.style, platform::AlertSpec::Style::Critical);
    const QStringList lines = alert.informativeText.split(u'\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], u"There is no file or folder at \u201C%1\u201D."_s.arg(missing));
    QCOMPARE(lines[1], u"\u201C%1\u201D is neither a logarchive nor a tracev3 file."_s.arg(plain));
    QVERIFY2(lines[2].startsWith(u"\u201C%1\u201D is a folder but not a logarchive"_s.arg(folder)),
             qPrintable(lines[2]));
    QCOMPARE(lines[3], u"\u201C%1\u201D couldn\u2019t be read: Permission denied."_s.arg(secret));
}

void OutsideOpenTest::droppedFilesOpenLikeLaunchPaths()
{
    const QString archive = fixture(u"system.logarchive"_s);
    const QString trace = fixture(u"0000000000000001.tracev3"_s);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(archive), QUrl::fromLocalFile(trace)});
    QVERIFY(drop(*first_, mime));
    // The drop's work runs once the drop has ended.
    QVERIFY(QTest::qWaitFor([&] { return windows(*shell_).size() == 2; }, 20000));
    const QList<ViewController*> opened = windows(*shell_);
    QCOMPARE(opened[0], first_);
    for (ViewController* window : opened)
        QVERIFY(fetched(*window));
    QCOMPARE(sourceArguments(*first_), (QStringList{u"--archive"_s, archive}));
    QCOMPARE(sourceArguments(*opened[1]), (QStringList{u"--file"_s, trace}));
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

void OutsideOpenTest::droppedOnAWindowInUseOpenANewOne()
{
    QVERIFY(ShellFixture::getLogAndWait(*first_));
    // A copy taken before the drop, to show afterwards that the window in use kept its own query.
    const QStringList liveQuery = first_->theFullCmdStr;
    const QString trace = fixture(u"0000000000000001.tracev3"_s);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(trace)});
    QVERIFY(drop(*first_, mime));
    QVERIFY(QTest::qWaitFor([&] { return windows(*shell_).size() == 2; }, 20000));
    ViewController* opened = windows(*shell_).at(1);
    QVERIFY(fetched(*opened));
    QCOMPARE(sourceArguments(*opened), (QStringList{u"--file"_s, trace}));
    QCOMPARE(first_->theFullCmdStr, liveQuery);
    // The source must be set on the new window alone.
    QVERIFY(!first_->theSourceFile && !first_->theSourceLogarchive);
}

void OutsideOpenTest::droppedThingsThatAreNoLogsAreNamed()
{
    const QString plain = fixture(u"notes.txt"_s);
    QMimeData mime;
    mime.setUrls({QUrl(u"https://example.org/x.logarchive"_s), QUrl::fromLocalFile(plain)});
    // The drop is accepted although neither address is a log: having addresses is enough, and they
    // are judged afterwards.
    QVERIFY(drop(*first_, mime));
    QVERIFY(QTest::qWaitFor([&] { return !shell_->dialogs().alertsAsked().empty(); }, 20000));
    QCOMPARE(shell_->dialogs().alertsAsked().size(), std::size_t(1));
    const platform::AlertSpec& alert = shell_->dialogs().alertsAsked().front();
    QCOMPARE(alert.messageText, u"An error occurred in your last action:"_s);
    QCOMPARE(alert.informativeText,
             u"\u201Chttps://example.org/x.logarchive\u201D is not a file on this computer.\n"
             u"\u201C%1\u201D is neither a logarchive nor a tracev3 file."_s.arg(plain));
    // Unlike at launch, there is a window the action came from, and the alert belongs to it.
    QCOMPARE(shell_->dialogs().alertParents().front(), first_->window());
    QCOMPARE(windows(*shell_).size(), 1);
    QVERIFY(first_->isUntouched());
}

void OutsideOpenTest::dragsWithoutAddressesAreRefused()
{
    QMimeData mime;
    // The text reads like a path to a logarchive, but it comes as plain text and not as an
    // address, so it must not be taken for one.
    mime.setText(u"/x/system.logarchive"_s);
    QVERIFY(!drop(*first_, mime));
    // A drop's work is put off, so the event loop gets a turn here; a window or alert that came
    // late would then be seen by the checks.
    QCoreApplication::processEvents();
    QCOMPARE(windows(*shell_).size(), 1);
    QVERIFY(shell_->dialogs().alertsAsked().empty());
}

QTEST_MAIN(OutsideOpenTest)
#include "test_outside_open.moc"
