/*
 * Runs the log collection with replaced parts and checks what goes in and what comes back. Some
 * tests hand startCollection() a runner of their own; others use the platform's runner with a
 * shell script in the launcher's place, steered by FAKE_LAUNCHER_* variables and recording its
 * arguments in a file. The result arrives through the event loop as an AdministratorRun, which
 * collectionFailureText() turns into the alert's words or into nothing on success. initTestCase()
 * writes the scripts that later tests depend on, and cleanup() resets the launcher and variables
 * between them.
 */
#include <retrieval/collection.h>
#include <retrieval/log_query.h>

#include <platform/admin_command.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <optional>

using namespace Qt::StringLiterals;
using namespace lumora;
using platform::AdministratorRun;

// Lets the enum be a column of a QTest data table and be read back by QFETCH. The macro has to
// stand outside the namespaces.
Q_DECLARE_METATYPE(AdministratorRun::Outcome)

namespace {

// Every awkward character a shell or an AppleScript literal could stumble over.
const QString kAwkwardPath = u"/tmp/my logs/it's \"quoted\" $HOME `id`; rm -rf x\nsecond line.logarchive"_s;

// A pkexec in the system's place: records its arguments, one NUL-ended word each, and
// either runs the program after its own option (mode "run") or ends as told.
const QByteArray kFakeLauncher = R"SH(#!/bin/sh
: > "$FAKE_LAUNCHER_RECORD"
for word in "$@"; do printf '%s\0' "$word" >> "$FAKE_LAUNCHER_RECORD"; done
if [ "$FAKE_LAUNCHER_MODE" = run ]; then
    [ "$1" = --disable-internal-agent ] || exit 99
    shift
    exec "$@"
fi
printf '%s' "$FAKE_LAUNCHER_ERRORS" >&2
exit "$FAKE_LAUNCHER_STATUS"
)SH";

// A `log` that refuses to overwrite, as the stand-in does.
const QByteArray kFailingLog = R"SH(#!/bin/sh
echo "log: $3 already exists" >&2
echo "nothing was collected" >&2
exit 73
)SH";

// The file is closed before it is made executable, because the system may refuse to run a program
// that is still open for writing.
bool writeScript(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// NUL is the one character an argument cannot contain, so even a path with a line break comes back
// as one word. Each word ends with NUL, which leaves an empty last piece to remove.
QStringList recordedWords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList words = QString::fromUtf8(file.readAll()).split(QChar(0));
    if (!words.isEmpty() && words.last().isEmpty())
        words.removeLast();
    return words;
}

} // namespace

// The collection: its arguments as they reach the command, the run off the calling thread,
// and what the alert says when it did not succeed.
class CollectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void argumentsReachTheRunnerUnchanged_data();
    void argumentsReachTheRunnerUnchanged();
    void pathReachesTheCommandAsOneArgument();
    void launcherOutcomes_data();
    void launcherOutcomes();
    void failingCommandGivesItsStatusAndFirstLines();
    void missingLauncher();
    void failureTexts_data();
    void failureTexts();
    void nothingIsDeliveredToAGoneWindow();

private:
    AdministratorRun runThroughFakeLauncher(const QStringList& arguments, const QString& program);

    QTemporaryDir dir_;
    QString record_;
};

void CollectionTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    record_ = dir_.filePath(u"record"_s);
    QVERIFY(writeScript(dir_.filePath(u"pkexec"_s), kFakeLauncher));
    // The space in this name is deliberate input: the program's own path must also survive as one
    // word when the launcher runs it.
    QVERIFY(writeScript(dir_.filePath(u"failing log"_s), kFailingLog));
    qputenv("FAKE_LAUNCHER_RECORD", QFile::encodeName(record_));
}

void CollectionTest::cleanup()
{
    // Runs after each test function and each data row. The launcher path and the environment
    // belong to the whole process, so a value left here would steer the next row.
    platform::setAdministratorLauncherForTesting(QString());
    for (const char* name : {"FAKE_LAUNCHER_MODE", "FAKE_LAUNCHER_ERRORS", "FAKE_LAUNCHER_STATUS"})
        qunsetenv(name);
}

void CollectionTest::argumentsReachTheRunnerUnchanged_data()
{
    QTest::addColumn<qint64>("period");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("last");
    QTest::newRow("-20 min") << qint64(-20) << u"min"_s << u"/tmp/a.logarchive"_s << u"20m"_s;
    QTest::newRow("+20 min") << qint64(20) << u"min"_s << u"/tmp/a.logarchive"_s << u"20m"_s;
    // A period of zero asks for one whole unit, here 1h, as `--last 0h` would cover nothing. The
    // rows above show that the sign is dropped: -20 and +20 both give 20m.
    QTest::newRow("0 hours") << qint64(0) << u"hour"_s << u"/tmp/a.logarchive"_s << u"1h"_s;
    QTest::newRow("awkward path, days") << qint64(-3) << u"day"_s << kAwkwardPath << u"3d"_s;
}

void CollectionTest::argumentsReachTheRunnerUnchanged()
{
    QFETCH(qint64, period);
    QFETCH(QString, unit);
    QFETCH(QString, path);
    QFETCH(QString, last);
    QStringList ran;
    // Written on the pool's thread and read on this one, hence atomic. It starts as true, so the
    // check below also fails if the runner never ran.
    std::atomic<bool> onCallingThread{true};
    QThread* const caller = QThread::currentThread();
    AdministratorRunner recorder = [&](const QString& program, const QStringList& arguments) {
        onCallingThread = QThread::currentThread() == caller;
        ran = QStringList{program} + arguments;
        return AdministratorRun{AdministratorRun::Outcome::Succeeded, true, 0, {}};
    };
    // Declared after the locals the recorder refers to, so it is destroyed before them, and its
    // destructor waits for running tasks. A check that returns early thus leaves no worker with
    // dangling references.
    QThreadPool pool;
    QObject context;
    std::optional<AdministratorRun> delivered;
    startCollection(pool, recorder, u"/usr/bin/log"_s, collectArguments(path, period, unit), &context,
                    [&](AdministratorRun run) { delivered = run; });
    // The delivery is an event for this thread, so the wait has to keep the event loop turning. A
    // plain pool.waitForDone() would end with nothing delivered yet.
    QTRY_VERIFY(delivered.has_value());
    QVERIFY(!onCallingThread);
    // The list is compared word by word: the awkward path must be a single element with no quoting
    // added, since no shell reads it at this point.
    QCOMPARE(ran, (QStringList{u"/usr/bin/log"_s, u"collect"_s, u"--output"_s, path, u"--last"_s, last}));
    QCOMPARE(collectionFailureText(*delivered), std::nullopt);
}

// Puts the fake launcher in place, runs the collection on a pool and spins the event loop until
// the result is in. The caller sets the FAKE_LAUNCHER_* variables first, because the script reads
// them when it starts. The launcher stays installed afterwards, and cleanup() removes it.
AdministratorRun CollectionTest::runThroughFakeLauncher(const QStringList& arguments, const QString& program)
{
    platform::setAdministratorLauncherForTesting(dir_.filePath(u"pkexec"_s));
    QThreadPool pool;
    QObject context;
    std::optional<AdministratorRun> delivered;
    startCollection(pool, platform::runWithAdministratorRights, program, arguments, &context,
                    [&](AdministratorRun run) { delivered = run; });
    // A timeout gives a default AdministratorRun, and it is up to the caller's comparisons to
    // notice it.
    if (!QTest::qWaitFor([&] { return delivered.has_value(); }, 20000))
        return {};
    return *delivered;
}

void CollectionTest::pathReachesTheCommandAsOneArgument()
{
    // With no mode set, the script records its words and exits with this status without running
    // the program, so the program path need not exist.
    qputenv("FAKE_LAUNCHER_STATUS", "0");
    const QStringList arguments = collectArguments(kAwkwardPath, -20, u"min"_s);
    const AdministratorRun run = runThroughFakeLauncher(arguments, u"/opt/lumora/libexec/lumora/log"_s);
    QCOMPARE(run.outcome, AdministratorRun::Outcome::Succeeded);
    QCOMPARE(recordedWords(record_),
             (QStringList{u"--disable-internal-agent"_s, u"/opt/lumora/libexec/lumora/log"_s} + arguments));
    // Counted from zero: the launcher's option, the program, "collect", "--output", then the path.
    QCOMPARE(recordedWords(record_).at(4), kAwkwardPath);
}

// Status 127 stands for two outcomes, so the rows tell them apart by the error text: "Not
// authorized" is a refusal, while "No authentication agent found" means that nobody could be
// asked. Any reading by status alone would fail one of the two.
void CollectionTest::launcherOutcomes_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("errors");
    QTest::addColumn<AdministratorRun::Outcome>("outcome");
    QTest::addColumn<QString>("text");
    QTest::newRow("success") << QByteArray("0") << QByteArray() << AdministratorRun::Outcome::Succeeded
                             << QString();
    QTest::newRow("dialog dismissed") << QByteArray("126")
                                      << QByteArray("Error executing command as another user: "
                                                    "Request dismissed\n")
                                      << AdministratorRun::Outcome::Refused
                                      << u"The log archive was not collected: authentication was refused.\n\n"
                                         u"Error executing command as another user: Request dismissed"_s;
    // The blank line inside the errors is missing from the expected alert, which keeps only lines
    // with text.
    QTest::newRow("wrong password") << QByteArray("127")
                                    << QByteArray(
                                           "Error executing command as another user: Not authorized\n\n"
                                           "This incident has been reported.\n")
                                    << AdministratorRun::Outcome::Refused
                                    << u"The log archive was not collected: authentication was refused.\n\n"
                                       u"Error executing command as another user: Not authorized\n"
                                       u"This incident has been reported."_s;
    QTest::newRow("no agent") << QByteArray("127")
                              << QByteArray(
                                     "Error executing command as another user: No authentication agent "
                                     "found.\n")
                              << AdministratorRun::Outcome::NotPossible
                              << u"The log archive was not collected: authentication was not possible.\n\n"
                                 u"Error executing command as another user: No authentication agent found."_s;
    // A status other than the launcher's own 126 and 127 is taken as the command's, so the alert
    // quotes it: 74 here.
    QTest::newRow("full disk") << QByteArray("74") << QByteArray("log: No space left on device\n")
                               << AdministratorRun::Outcome::Failed
                               << u"The log archive was not collected: log collect ended with status 74.\n\n"
                                  u"log: No space left on device"_s;
}

void CollectionTest::launcherOutcomes()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, errors);
    QFETCH(AdministratorRun::Outcome, outcome);
    QFETCH(QString, text);
    qputenv("FAKE_LAUNCHER_STATUS", status);
    qputenv("FAKE_LAUNCHER_ERRORS", errors);
    const AdministratorRun run =
        runThroughFakeLauncher(collectArguments(u"/tmp/x.logarchive"_s, -1, u"hour"_s), u"/usr/bin/log"_s);
    QCOMPARE(run.outcome, outcome);
    QVERIFY(run.launcherStarted);
    QCOMPARE(run.status, status.toInt());
    // Success gives no text at all, and value_or() turns that into the empty string of the
    // "success" row.
    QCOMPARE(collectionFailureText(run).value_or(QString()), text);
}

void CollectionTest::failingCommandGivesItsStatusAndFirstLines()
{
    // In this mode the script drops its option and replaces itself with the program, so status 73
    // and the error lines are those of the failing `log`. Its $3 is the path, after "collect" and
    // "--output".
    qputenv("FAKE_LAUNCHER_MODE", "run");
    const QString path = dir_.filePath(u"exists.logarchive"_s);
    const AdministratorRun run =
        runThroughFakeLauncher(collectArguments(path, -20, u"min"_s), dir_.filePath(u"failing log"_s));
    QCOMPARE(run.outcome, AdministratorRun::Outcome::Failed);
    QCOMPARE(run.status, 73);
    QCOMPARE(collectionFailureText(run).value_or(QString()),
             u"The log archive was not collected: log collect ended with status 73.\n\nlog: "_s + path
                 + u" already exists\nnothing was collected"_s);
}

void CollectionTest::missingLauncher()
{
    // Called directly, without a pool, since only the runner's own result matters. As the launcher
    // never started, the alert gives its path as the reason instead of an exit status.
    platform::setAdministratorLauncherForTesting(u"/nonexistent/pkexec"_s);
    const AdministratorRun run = platform::runWithAdministratorRights(u"/usr/bin/log"_s, {u"collect"_s});
    QCOMPARE(run.outcome, AdministratorRun::Outcome::NotPossible);
    QVERIFY(!run.launcherStarted);
    QCOMPARE(
        collectionFailureText(run).value_or(QString()),
        u"The log archive was not collected: authentication was not possible, because /nonexistent/pkexec "
        u"could not be run."_s);
}

void CollectionTest::failureTexts_data()
{
    QTest::addColumn<QString>("errors");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << QString() << QString();
    // Lines are trimmed and empty ones dropped, so "\n  \none\n\n\ttwo  \n" shrinks to "one" and
    // "two". The blank line before them appears only when there is something to show, as the row
    // above has none.
    QTest::newRow("blank lines left out") << u"\n  \none\n\n\ttwo  \n"_s << u"\n\none\ntwo"_s;
    // Seven lines come in and five are shown, with no mark for the two left out.
    QTest::newRow("the first five lines") << u"1\n2\n3\n4\n5\n6\n7\n"_s << u"\n\n1\n2\n3\n4\n5"_s;
    // Of 1000 characters the first 300 stay, followed by an ellipsis.
    QTest::newRow("a long line is cut") << QString(1000, u'x') << u"\n\n"_s + QString(300, u'x') + u'…';
}

void CollectionTest::failureTexts()
{
    QFETCH(QString, errors);
    QFETCH(QString, shown);
    const AdministratorRun run{AdministratorRun::Outcome::Failed, true, 1, errors};
    QCOMPARE(collectionFailureText(run).value_or(QString()),
             u"The log archive was not collected: log collect ended with status 1."_s + shown);
}

void CollectionTest::nothingIsDeliveredToAGoneWindow()
{
    QThreadPool pool;
    std::atomic<bool> release{false};
    bool delivered = false;
    auto context = std::make_unique<QObject>();
    // The runner spins until `release` is set, which guarantees that the run is still going when
    // its context is destroyed.
    startCollection(
        pool,
        [&](const QString&, const QStringList&) {
            while (!release)
                QThread::msleep(1);
            return AdministratorRun{AdministratorRun::Outcome::Succeeded, true, 0, {}};
        },
        u"/usr/bin/log"_s, {}, context.get(), [&](AdministratorRun) { delivered = true; });
    context.reset();
    // Set after the context is gone and before any check that could return early; otherwise the
    // runner would never end and the pool would wait for it.
    release = true;
    QVERIFY(pool.waitForDone(10000));
    // A delivery posted in spite of the dead context would run here, so leaving this out would let
    // the test pass without proving anything.
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

QTEST_GUILESS_MAIN(CollectionTest)
#include "test_collection.moc"
