/*
 * Exercises the checks that run at launch, from the functions that judge raw command output up to
 * the list that startupChecks returns. Table-driven tests hand bytes straight to the parsers. The
 * others set up a scripted log or a log store fixture and then call a check that takes no
 * arguments, so the check finds the fixture through shared state and the fixture must be alive by
 * then. The override for the twelve-hour clock is shared in the same way, which is why it is reset
 * after each test.
 */
#include "log_store_fixture.h"
#include "scripted_log.h"

#include <diagnostics/startup_checks.h>
#include <platform/apple_script.h>
#include <platform/dates.h>

#include <QTest>

using namespace Qt::StringLiterals;
using lumora::testing::LogStoreFixture;
using lumora::testing::ScriptedLog;
using Listing = ScriptedLog::Listing;

namespace lumora::diagnostics {

namespace {

// Group names as a Linux system might give them.
QStringList namesOf(const QList<qint64>& ids)
{
    // An id that has no name here adds nothing, so the result can be shorter than the input:
    // {1000, 27} gives alice and sudo, while {20, 80} gives an empty list.
    QStringList names;
    for (const qint64 id : ids) {
        if (id == 27)
            names << u"sudo"_s;
        else if (id == 10)
            names << u"wheel"_s;
        else if (id == 4)
            names << u"adm"_s;
        else if (id == 1000)
            names << u"alice"_s;
        else if (id == 999)
            names << u"sudoers"_s;
    }
    return names;
}

// The timestamp goes in unescaped, so a quote or backslash in it would break the JSON.
QByteArray jsonEntry(const QByteArray& timestamp)
{
    return "{\"eventMessage\":\"hello\",\"timestamp\":\"" + timestamp + "\"}";
}

// Elements are joined as raw text, which lets a row mix objects with numbers, null or nested
// arrays.
QByteArray jsonArray(const QList<QByteArray>& elements)
{
    return "[" + elements.join(",\n") + "]";
}

// 31 characters: 10 for the date, a space, 15 for the time with six decimals and 5 for the offset.
// Several rows of timeFormat_data depart from exactly this shape.
const QByteArray kGoodTimestamp = "2024-10-20 13:55:18.063902-0500";

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has added.
class TestStartupChecks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test function and each data row. A failed QCOMPARE or QVERIFY returns from
    // its slot at once, so a reset at the end of the slot itself could be skipped and leave the
    // override on for later tests.
    void cleanup() { platform::setTwelveHourClockForTesting(false); }

    void administrator_data();
    void administrator();
    void logFolder_data();
    void logFolder();
    void logFilesAndTimesyncLookAtTheStore();
    void logEntries_data();
    void logEntries();
    void timeFormat_data();
    void timeFormat();
    void twelveHourClockFailsBeforeAnyCommand();
    void clockScript();
    void checksInLaunchOrder();
    void checksForTheStandInSource_data();
    void checksForTheStandInSource();
};

void TestStartupChecks::administrator_data()
{
    QTest::addColumn<QByteArray>("idOutput");
    QTest::addColumn<bool>("passes");

    QTest::newRow("80 among others") << QByteArray("20 12 61 79 80 81 98 701\n") << true;
    QTest::newRow("80 last") << QByteArray("20 12 61 80\n") << true;
    QTest::newRow("80 alone") << QByteArray("80\n") << true;
    QTest::newRow("80 without a line feed") << QByteArray("20 80") << true;
    // The number must match a whole piece, not a part of one: both 800 and 180 contain the digits
    // 80.
    QTest::newRow("800 and 180 are not 80") << QByteArray("20 800 180\n") << false;
    // Pieces are compared as text, so a leading zero makes a difference although the numeric value
    // is the same.
    QTest::newRow("080 is not 80") << QByteArray("20 080\n") << false;
    QTest::newRow("80 after two spaces still a piece") << QByteArray("20  80\n") << true;
    // Only the space separates. With a tab the output is one piece that reads neither 20 nor 80.
    QTest::newRow("80 with a tab is no piece of its own") << QByteArray("20\t80\n") << false;
    QTest::newRow("empty output") << QByteArray() << false;
    // A byte that is invalid in UTF-8 spoils the whole output, even though a proper 80 follows it.
    QTest::newRow("not UTF-8") << QByteArray("20 \xff 80\n") << false;
    // The administrators of a Linux system.
    QTest::newRow("root") << QByteArray("0\n") << true;
    // Here the group's name decides: namesOf turns 27 into sudo, 10 into wheel and 4 into adm.
    QTest::newRow("group sudo") << QByteArray("1000 27\n") << true;
    QTest::newRow("group wheel") << QByteArray("1000 10\n") << true;
    QTest::newRow("group adm") << QByteArray("1000 4\n") << true;
    // namesOf turns 999 into sudoers, so a name that only begins with sudo must not pass.
    QTest::newRow("a group merely named like sudo") << QByteArray("1000 999\n") << false;
    QTest::newRow("plain user") << QByteArray("1000\n") << false;
}

void TestStartupChecks::administrator()
{
    QFETCH(QByteArray, idOutput);
    QFETCH(bool, passes);
    // Passing namesOf as the lookup keeps the result independent of the groups on the machine that
    // runs the test.
    QCOMPARE(idOutputShowsAdministrator(idOutput, namesOf), passes);
}

// The states in which logFolder can leave the Persist folder. Files keeps what the fixture set up;
// the others replace it.
enum class FolderCase { Files, OnlyHidden, OnlySubfolder, Empty, Missing, PlainFile };

void TestStartupChecks::logFolder_data()
{
    QTest::addColumn<FolderCase>("folder");
    QTest::addColumn<bool>("passes");

    QTest::newRow("log files") << FolderCase::Files << true;
    // A hidden file or a sub-folder is content enough. What fails is a folder with no entries, a
    // missing path, or a file where the folder should be.
    QTest::newRow("only a hidden file") << FolderCase::OnlyHidden << true;
    QTest::newRow("only a sub-folder") << FolderCase::OnlySubfolder << true;
    QTest::newRow("empty folder") << FolderCase::Empty << false;
    QTest::newRow("missing folder") << FolderCase::Missing << false;
    QTest::newRow("a plain file") << FolderCase::PlainFile << false;
}

void TestStartupChecks::logFolder()
{
    QFETCH(FolderCase, folder);
    QFETCH(bool, passes);
    LogStoreFixture store;
    QVERIFY(store.isValid());
    const QString persist = u"diagnostics/Persist"_s;
    // The later steps build on a path that is gone. PlainFile depends on this, since a file can't
    // be created under the name of an existing folder.
    if (folder != FolderCase::Files)
        QVERIFY(store.remove(persist));
    if (folder == FolderCase::OnlyHidden || folder == FolderCase::OnlySubfolder
        || folder == FolderCase::Empty)
        QVERIFY(store.addFolder(persist));
    if (folder == FolderCase::OnlyHidden)
        QVERIFY(store.addFile(persist + u"/.keep"_s));
    if (folder == FolderCase::OnlySubfolder)
        QVERIFY(store.addFolder(persist + u"/old"_s));
    if (folder == FolderCase::PlainFile)
        QVERIFY(store.addFile(persist));

    QCOMPARE(checkLogFolder(store.root() + u'/' + persist), passes);
    // Takes no path, so agreement with the line above shows that it looks at the fixture's Persist
    // folder.
    QCOMPARE(checkLogFiles(), passes);
}

void TestStartupChecks::logFilesAndTimesyncLookAtTheStore()
{
    LogStoreFixture store;
    QVERIFY(store.isValid());
    QVERIFY(checkLogFiles());
    QVERIFY(checkTimesyncFiles());
    // Taking away this one folder must change one result and leave the other, which proves that
    // the two checks look at different places.
    QVERIFY(store.remove(u"diagnostics/timesync"_s));
    QVERIFY(checkLogFiles());
    QVERIFY(!checkTimesyncFiles());
}

void TestStartupChecks::logEntries_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("passes");

    QTest::newRow("header and entries") << QByteArray("Timestamp\none\ntwo\n") << 0 << true;
    // The line feed is what counts: a header line alone passes with it and, in the next row, fails
    // without it.
    QTest::newRow("one line ended by a line feed") << QByteArray("Timestamp\n") << 0 << true;
    QTest::newRow("one line without a line feed") << QByteArray("Timestamp") << 0 << false;
    QTest::newRow("empty") << QByteArray() << 0 << false;
    // A status other than 0 overrules output that would pass by itself.
    QTest::newRow("entries but status 1") << QByteArray("Timestamp\none\n") << 1 << false;
    // The byte c3 opens a two-byte sequence that 28 can't continue, so this is not valid UTF-8.
    QTest::newRow("not UTF-8") << QByteArray("Timestamp\n\xc3\x28\n") << 0 << false;
}

void TestStartupChecks::logEntries()
{
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    QFETCH(bool, passes);
    ScriptedLog log;
    log.setOutput(Listing::Plain, output);
    log.setStatus(Listing::Plain, status);
    QVERIFY(log.isValid());

    QCOMPARE(checkLogEntries(), passes);
    // Holds for failing rows too: the command runs exactly once, with no retry.
    QCOMPARE(log.calls(), QStringList{u"show --last 2"_s});
}

void TestStartupChecks::timeFormat_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("passes");

    QList<QByteArray> elevenWithout;
    for (int i = 0; i < 11; ++i)
        elevenWithout << "{\"eventMessage\":\"no time\"}";

    QTest::newRow("well formed entries")
        << jsonArray({jsonEntry(kGoodTimestamp), jsonEntry(kGoodTimestamp)}) << 0 << true;
    QTest::newRow("positive offset") << jsonArray({jsonEntry("2021-04-07 18:22:06.000001+0100")}) << 0
                                     << true;
    // Only the first eleven elements are examined. The good entry is the twelfth here, so it comes
    // too late.
    QTest::newRow("first eleven lack a timestamp")
        << jsonArray(elevenWithout + QList<QByteArray>{jsonEntry(kGoodTimestamp)}) << 0 << false;
    // mid(0, 10) keeps ten entries without a timestamp, which puts the good one at index 10, the
    // last position still examined.
    QTest::newRow("tenth of eleven is good")
        << jsonArray(elevenWithout.mid(0, 10) + QList<QByteArray>{jsonEntry(kGoodTimestamp)}) << 0 << true;
    // A seventh decimal makes 32 characters instead of 31.
    QTest::newRow("32-character timestamps") << jsonArray(
        {jsonEntry("2024-10-20 13:55:18.0639020-0500"), jsonEntry("2024-10-20 13:55:18.0639020-0500")})
                                             << 0 << false;
    // The hour loses one digit and the marker adds three characters, so the length is 31 - 1 + 3 =
    // 33.
    QTest::newRow("short timestamps of a 12-hour system")
        << jsonArray({jsonEntry("2024-10-20 1:55:18.063902 PM-0500")}) << 0 << false;
    // The right length is not enough: month 13 and day 45 must also fail as a date.
    QTest::newRow("31 characters that are no date")
        << jsonArray({jsonEntry("2024-13-45 13:55:18.063902-0500")}) << 0 << false;
    QTest::newRow("fewer than eleven, examined to the end")
        << jsonArray({"{\"eventMessage\":\"x\"}", "\"text\"", jsonEntry(kGoodTimestamp)}) << 0 << true;
    QTest::newRow("non-dictionary elements skipped")
        << jsonArray({"3", "null", "[1]", jsonEntry(kGoodTimestamp)}) << 0 << true;
    QTest::newRow("timestamp that is a number") << QByteArray("[{\"timestamp\":20241020}]") << 0 << false;
    QTest::newRow("empty array") << QByteArray("[]") << 0 << false;
    // The timestamp is good, but the root has to be an array.
    QTest::newRow("object at the top")
        << QByteArray("{\"timestamp\":\"2024-10-20 13:55:18.063902-0500\"}") << 0 << false;
    QTest::newRow("not JSON") << QByteArray("Timestamp  Thread\n") << 0 << false;
    QTest::newRow("good JSON, status 1") << jsonArray({jsonEntry(kGoodTimestamp)}) << 1 << false;
}

void TestStartupChecks::timeFormat()
{
    QFETCH(QByteArray, json);
    QFETCH(int, status);
    QFETCH(bool, passes);
    ScriptedLog log;
    log.setOutput(Listing::Json, json);
    log.setStatus(Listing::Json, status);
    QVERIFY(log.isValid());

    // A precondition for the rest: with a twelve-hour clock checkTimeFormat gives up before it
    // runs the command, and the list of calls would be empty.
    QVERIFY(clockFormatsIn24Hours());
    // The parser sees only the bytes. Where the status causes the failure, its own result may
    // differ from the expected one, so it is not compared.
    if (status == 0)
        QCOMPARE(jsonListingHasReadableTimestamp(json), passes);
    QCOMPARE(checkTimeFormat(), passes);
    QCOMPARE(log.calls(), QStringList{u"show --style json --last 2"_s});
}

void TestStartupChecks::twelveHourClockFailsBeforeAnyCommand()
{
    ScriptedLog log;
    // A listing that would pass is ready, so the failure below can only come from the clock.
    log.setOutput(Listing::Json, jsonArray({jsonEntry(kGoodTimestamp)}));
    QVERIFY(log.isValid());
    platform::setTwelveHourClockForTesting(true);
    // A formatted time now carries a morning or afternoon marker.
    const platform::DateFormatter forced(u"yyyy-MM-dd HH:mm:ss"_s, u"UTC"_s);
    // The override must show even though the pattern asks for HH. Time 0.0 is midnight at the
    // start of 2001 in UTC and comes out as 12:00:00 AM, not 00:00:00.
    QCOMPARE(forced.format(0.0), u"2001-01-01 12:00:00 AM"_s);

    QVERIFY(!clockFormatsIn24Hours());
    QVERIFY(!checkTimeFormat());
    QVERIFY(log.calls().isEmpty());
}

void TestStartupChecks::clockScript()
{
    const deDysfunction checks;
    // The five lines have 37, 8, 56, 60 and 8 characters; with four line feeds between them that
    // makes 173.
    QCOMPARE(checks.setClockScript.size(), 173);
    QCOMPARE(
        checks.setClockScript.split(u'\n'),
        (QStringList{u"tell application \"System Preferences\""_s, u"activate"_s,
                     u"set the current pane to pane id \"com.apple.Localization\""_s,
                     u"reveal anchor \"Language\" of pane id \"com.apple.Localization\""_s, u"end tell"_s}));
#ifndef Q_OS_MACOS
    // No AppleScript here: running the script does nothing and says so.
    QVERIFY(!platform::runAppleScript(checks.setClockScript));
    checks.runSetClockScript();
#endif
}

void TestStartupChecks::checksInLaunchOrder()
{
    const QList<StartupCheck> checks = startupChecks(QString());
    QStringList names;
    for (const StartupCheck& check : checks)
        names << check.name;
    // Position matters, because the messages and flags below are read by index. A check inserted
    // in the middle would shift them all.
    QCOMPARE(names, (QStringList{u"checkAdminUser"_s, u"checkLogFiles"_s, u"checkTimesyncFiles"_s,
                                 u"checkLogEntries"_s, u"checkTimeFormat"_s}));
    QCOMPARE(
        checks.at(0).failureMessage,
        u"Lumora can't get logs unless you're an admin user.\nPlease switch to an admin account and try again."_s);
    QCOMPARE(checks.at(1).failureMessage,
             u"Lumora can't find any log files on your Mac.\nYou can still browse logarchives, though."_s);
    QCOMPARE(
        checks.at(2).failureMessage,
        u"Lumora can't find log timesync files on your Mac.\nYou can still browse logarchives, though."_s);
    QCOMPARE(checks.at(3).failureMessage,
             u"Lumora can't find any log entries on your Mac.\nYou can still browse logarchives, though."_s);
    QCOMPARE(
        checks.at(4).failureMessage,
        u"Log time format is incorrect.\nPlease set the time in the Language & Region pane to 24-hour."_s);
    for (qsizetype i = 0; i < checks.size(); ++i) {
        // Only the administrator check ends the launch; the messages at 1 to 3 tell the user that
        // browsing logarchives still works.
        QCOMPARE(checks.at(i).fatal, i == 0);
        QCOMPARE(checks.at(i).runsClockScript, i == 4);
    }
}

void TestStartupChecks::checksForTheStandInSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("calls"); // of the listing checks, with the source passed
    // For the journal, two checks of its own replace the three for administrator, log files and
    // timesync. The two listing checks stay, but pass the source on to the command.
    QTest::newRow("the journal") << u"journal"_s
                                 << QStringList{u"checkJournalAccess"_s, u"checkJournalEntries"_s,
                                                u"checkLogEntries"_s, u"checkTimeFormat"_s}
                                 << QStringList{u"show --source journal --last 2"_s,
                                                u"show --source journal --style json --last 2"_s};
    QTest::newRow("the store") << u"store"_s
                               << QStringList{u"checkAdminUser"_s, u"checkLogFiles"_s,
                                              u"checkTimesyncFiles"_s, u"checkLogEntries"_s,
                                              u"checkTimeFormat"_s}
                               << QStringList{u"show --source store --last 2"_s,
                                              u"show --source store --style json --last 2"_s};
}

void TestStartupChecks::checksForTheStandInSource()
{
    QFETCH(QString, source);
    QFETCH(QStringList, names);
    QFETCH(QStringList, calls);
    ScriptedLog log;
    QVERIFY(log.isValid());
    // Only the plain listing is scripted. That is enough, since the results of the checks are
    // ignored and just the commands they issue are compared.
    log.setOutput(Listing::Plain, "Timestamp\none\n");
    const QList<StartupCheck> checks = startupChecks(source);
    QStringList got;
    for (const StartupCheck& check : checks) {
        got << check.name;
        // Only the journal's access is a notice, and nothing about the journal ends Lumora.
        QCOMPARE(check.notice, check.name == u"checkJournalAccess"_s);
        if (source == u"journal"_s)
            QVERIFY(!check.fatal);
        // Only these two are run because only their commands are expected in calls. They run in
        // list order, so the plain listing comes before the JSON one.
        if (check.name == u"checkLogEntries"_s || check.name == u"checkTimeFormat"_s)
            check.check();
    }
    QCOMPARE(got, names);
    QCOMPARE(log.calls(), calls);
}

} // namespace lumora::diagnostics

// Creates no GUI application, so the tests run without a display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(lumora::diagnostics::TestStartupChecks)
#include "test_startup_checks.moc"
