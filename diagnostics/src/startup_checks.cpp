/*
 * Decides whether the log can be read on this machine and whether its timestamps come in the
 * expected form, and gives each test a message for when it fails. startupChecks builds an ordered
 * list of named callables: one list for the journal source, another for any other source. Nothing
 * in a list runs while it is built; a caller invokes the entries later. Small pure functions judge
 * command output, while thin wrappers run `id` or the log command and hand the output to them, so
 * the judging can be tested without a process.
 */
#include "diagnostics/startup_checks.h"

#include <core/parsed_log.h>
#include <platform/apple_script.h>
#include <platform/dates.h>
#include <platform/file_system.h>
#include <platform/journal.h>
#include <platform/log_command.h>
#include <platform/process_runner.h>
#include <platform/settings_store.h>
#include <platform/system_info.h>
#include <platform/text.h>
#include <settings/reading_rules.h>

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace lumora::diagnostics {

namespace {

// The length of a timestamp such as "2021-04-07 18:22:06.123456+0200": 19 characters up to the
// seconds, 7 for the point and microseconds, 5 for the zone offset.
constexpr qsizetype kTimestampCharacters = 31;
constexpr qsizetype kTimestampsExamined = 11;

// Stateless makes a multi-byte sequence cut off at the end count as an error instead of being held
// back for a next call. Empty input passes.
bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when its result is turned into a QString, so without this unused
    // variable hasError() would have nothing to report.
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The command path is asked for on each run, so a path installed by a test takes effect at once.
platform::ProcessResult runLog(const QStringList& arguments)
{
    return platform::runProcess(platform::logCommandPath(), arguments);
}

} // namespace

void deDysfunction::runSetClockScript() const
{
    platform::runAppleScript(setClockScript);
}

// Output that is not UTF-8 means no administrator, and the names are then not looked up. Without a
// lookup function the numeric ids are judged with an empty name list.
bool idOutputShowsAdministrator(const QByteArray& idOutput, const GroupNameLookup& lookUpNames)
{
    if (!isUtf8(idOutput))
        return false;
    const QList<qint64> ids = platform::parseGroupIds(idOutput);
    return platform::isAdministrator(ids, lookUpNames ? lookUpNames(ids) : QStringList());
}

bool checkAdminUser()
{
    const QString user = platform::userName();
    // With a name, `id -G` looks that user's groups up; without one it prints those of the running
    // process, which serves when no user name is known.
    const QStringList arguments = user.isEmpty() ? QStringList{u"-G"_s} : QStringList{u"-G"_s, user};
    // The exit status is not looked at: the output alone says who the user is.
    const platform::ProcessResult result = platform::runProcess(u"/usr/bin/id"_s, arguments);
    if (!result.started)
        return false;
    return idOutputShowsAdministrator(result.output, platform::groupNames);
}

// A missing folder, a listing that fails and an empty folder all give the same answer, false.
bool checkLogFolder(const QString& folderPath)
{
    if (!platform::isFolder(folderPath))
        return false;
    const platform::FolderListing listing = platform::listFolder(folderPath, false);
    return listing.ok && !listing.entries.empty();
}

bool checkLogFiles()
{
    return checkLogFolder(platform::diagnosticsStorePath() + u"/Persist"_s);
}

bool checkTimesyncFiles()
{
    return checkLogFolder(platform::diagnosticsStorePath() + u"/timesync"_s);
}

// One line feed is enough, so a lone header line passes, while text without a line end fails.
bool logListingHasEntries(bool started, int status, const QByteArray& output)
{
    return started && status == 0 && isUtf8(output) && output.contains('\n');
}

bool checkLogEntries(const QStringList& sourceArguments)
{
    const platform::ProcessResult result =
        runLog(QStringList{u"show"_s} + sourceArguments + QStringList{u"--last"_s, u"2"_s});
    return logListingHasEntries(result.started, result.status, result.output);
}

// Writes an afternoon time back through the formatter. The pattern yields digits and punctuation,
// so an "m" or "M" can only come from a 12-hour marker, as in "6:22:06 PM" for 18:22:06.
bool clockFormatsIn24Hours()
{
    const platform::DateFormatter formatter(u"yyyy-MM-dd HH:mm:ss"_s);
    const std::optional<double> reference = formatter.parse(u"2021-04-07 18:22:06");
    if (!reference)
        return false;
    const QString written = formatter.format(*reference);
    return !written.isEmpty() && !written.contains(u'm') && !written.contains(u'M');
}

// True as soon as one timestamp has the full length and parses. Text that does not parse as a log
// gives false, and so does an empty array, since the loop never runs.
bool jsonListingHasReadableTimestamp(QByteArray json)
{
    const std::shared_ptr<const ParsedLog> log = ParsedLog::parse(std::move(json));
    if (!log)
        return false;
    const platform::DateFormatter timestampFormat(u"yyyy-MM-dd HH:mm:ss.SSSSSSZZZ"_s);
    // Skipped entries count towards the limit too: if the first 11 hold no usable timestamp, a
    // good twelfth is not reached.
    const qsizetype examined = std::min(log->size(), kTimestampsExamined);
    for (qsizetype i = 0; i < examined; ++i) {
        const LogEntry entry = log->at(EntryIndex{i});
        if (!entry.isObject())
            continue;
        // A timestamp that is no text never comes from `log`; it is skipped like a missing one.
        const FieldValue timestamp = entry.value(std::string_view("timestamp"));
        if (timestamp.type != FieldValue::Type::Text)
            continue;
        // The length is tested apart from the parse, so a timestamp with milliseconds only, 28
        // characters long, is passed over whatever the formatter would accept.
        if (platform::graphemeCount(timestamp.text) != kTimestampCharacters)
            continue;
        if (timestampFormat.parse(QString::fromUtf8(timestamp.text.data(), qsizetype(timestamp.text.size()))))
            return true;
    }
    return false;
}

bool checkJournalAccess()
{
    return platform::currentUserReadsWholeJournal();
}

bool checkJournalEntries()
{
    return platform::journalHoldsReadableEntries();
}

// The journal is probed on each call, whatever source the settings hold, because the arguments are
// evaluated first.
QString currentStandInSource()
{
    return standInSourceArgument(readLogSourceChoice(platform::settingsStore()),
                                 platform::logCommandIsStandIn(), platform::journalHoldsReadableEntries());
}

bool checkTimeFormat(const QStringList& sourceArguments)
{
    // A 12-hour clock fails the check before any command runs.
    if (!clockFormatsIn24Hours())
        return false;
    platform::ProcessResult result = runLog(QStringList{u"show"_s} + sourceArguments
                                            + QStringList{u"--style"_s, u"json"_s, u"--last"_s, u"2"_s});
    if (!result.started || result.status != 0)
        return false;
    return jsonListingHasReadableTimestamp(std::move(result.output));
}

// The source is settled here, once per list; a later change of the setting needs a new list.
QList<StartupCheck> startupChecks()
{
    return startupChecks(currentStandInSource());
}

QList<StartupCheck> startupChecks(const QString& standInSource)
{
    const QStringList source =
        standInSource.isEmpty() ? QStringList() : QStringList{u"--source"_s, standInSource};
    // The lambdas capture the arguments by copy because they outlive this call inside the returned
    // list.
    const auto entries = [source] { return checkLogEntries(source); };
    const auto timeFormat = [source] { return checkTimeFormat(source); };
    // A quiet machine's journal often holds nothing of the last two seconds, unlike the
    // store its feeder keeps current: an empty listing leaves the clock's check alone to judge.
    const auto journalTimeFormat = [source] {
        if (!clockFormatsIn24Hours())
            return false;
        platform::ProcessResult result = runLog(QStringList{u"show"_s} + source
                                                + QStringList{u"--style"_s, u"json"_s, u"--last"_s, u"2"_s});
        if (!result.started || result.status != 0)
            return false;
        // Reached only after the clock check and a successful run. Without this case "[]" would
        // parse to zero entries and fail.
        if (result.output.trimmed() == "[]")
            return true;
        return jsonListingHasReadableTimestamp(std::move(result.output));
    };
    const QString clockMessage =
        u"Log time format is incorrect.\nPlease set the time in the Language & Region pane to 24-hour."_s;
    if (standInSource == u"journal"_s) {
        const QString browse = u"\nYou can still browse logarchives and journal files, though."_s;
        // The journal files the stand-in is pointed at stand for the system's journal.
        const QString folder = platform::journalFolder();
        const bool system = folder.isEmpty();
        // The text is made now, not when the check runs, so the number of closed files is the one
        // found while the list was built.
        const QString closed =
            system
                ? u"Lumora shows only your own entries of the systemd journal: you are in neither the group "
                  u"systemd-journal nor adm.\nTo see the whole journal, ask an administrator to add you to "
                  u"systemd-journal, then log in again."_s
                : u"Lumora shows only the journal files at "_s + folder + u" that you may read: "_s
                      + QString::number(platform::unreadableJournalFiles(folder).size())
                      + u" of them are closed to you."_s;
        const QString none = system ? u"Lumora can't find any entries you may read in the systemd journal."_s
                                    : u"Lumora can't find any entries you may read in the journal files at "_s
                                          + folder + u"."_s;
        const QString unlisted =
            system ? u"Lumora can't list the systemd journal's entries."_s
                   : u"Lumora can't list the entries of the journal files at "_s + folder + u"."_s;
        // The access entry alone sets the sixth field, the notice flag.
        return {
            {u"checkJournalAccess"_s, checkJournalAccess, closed, false, false, true},
            {u"checkJournalEntries"_s, checkJournalEntries, none + browse, false, false},
            {u"checkLogEntries"_s, entries, unlisted + browse, false, false},
            {u"checkTimeFormat"_s, journalTimeFormat, clockMessage, false, true},
        };
    }
    // Any source but "journal" ends here, the empty one included. A non-empty one still reaches
    // the log command through the captured arguments, and here an empty JSON listing fails the
    // time format check.
    return {
        {u"checkAdminUser"_s, checkAdminUser,
         u"Lumora can't get logs unless you're an admin user.\nPlease switch to an admin account and try again."_s,
         true, false},
        {u"checkLogFiles"_s, checkLogFiles,
         u"Lumora can't find any log files on your Mac.\nYou can still browse logarchives, though."_s, false,
         false},
        {u"checkTimesyncFiles"_s, checkTimesyncFiles,
         u"Lumora can't find log timesync files on your Mac.\nYou can still browse logarchives, though."_s,
         false, false},
        {u"checkLogEntries"_s, entries,
         u"Lumora can't find any log entries on your Mac.\nYou can still browse logarchives, though."_s,
         false, false},
        {u"checkTimeFormat"_s, timeFormat, clockMessage, false, true},
    };
}

} // namespace lumora::diagnostics
