#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace lumora::diagnostics {

// The start-up check object the launch sequence makes; only its clock script is used.
class deDysfunction {
public:
    // Brings the system settings to the front at the Language section of Language & Region.
    const QString setClockScript =
        QStringLiteral("tell application \"System Preferences\"\n"
                       "activate\n"
                       "set the current pane to pane id \"com.apple.Localization\"\n"
                       "reveal anchor \"Language\" of pane id \"com.apple.Localization\"\n"
                       "end tell");

    // Runs setClockScript through the platform's AppleScript service; errors are ignored,
    // and where there is no such service (Linux) nothing happens.
    void runSetClockScript() const;
};

// Each check is true when it passes. They block while their command runs.
bool checkAdminUser();
bool checkLogFolder(const QString& folderPath);
bool checkLogFiles();      // the Persist folder
bool checkTimesyncFiles(); // the timesync folder
// `sourceArguments`: the stand-in's --source and its value, or nothing.
bool checkLogEntries(const QStringList& sourceArguments = {});
bool checkTimeFormat(const QStringList& sourceArguments = {});
// The journal as the stand-in's source: whether this user reads all of it (root, or in
// systemd-journal or adm), and whether it holds any entry this user may read.
bool checkJournalAccess();
bool checkJournalEntries();

// The stand-in's live source as Lumora passes it now ("journal" or "store"), from the
// preference Log source; empty when the log command is a real one.
QString currentStandInSource();

// The rules the checks apply, on the outputs of their commands.
using GroupNameLookup = std::function<QStringList(const QList<qint64>& groupIds)>;
// `id -G` output: the administrators' group 80 (on Linux also root, or a group named
// sudo, wheel, admin or adm, whose names `lookUpNames` gives).
bool idOutputShowsAdministrator(const QByteArray& idOutput, const GroupNameLookup& lookUpNames);
// A plain `log show` listing holds at least one line feed (it was started and ended with 0).
bool logListingHasEntries(bool started, int status, const QByteArray& output);
// The formatting test of a 24-hour clock: the reference time read and written back by a
// "yyyy-MM-dd HH:mm:ss" formatter carries no morning or afternoon marker.
bool clockFormatsIn24Hours();
// Among the first eleven elements of a JSON listing, one dictionary whose "timestamp" is
// a 31-character text that the log timestamp pattern reads.
bool jsonListingHasReadableTimestamp(QByteArray json);

// The five checks in the order the launch runs them, with what a failure does.
struct StartupCheck {
    QString name;                // the check function's name
    std::function<bool()> check; // true: passed
    QString failureMessage;      // the alert's informative text
    bool fatal = false;          // a failure ends the application
    bool runsClockScript = false;
    bool notice = false; // a failure is told as information, not as an error
};
// The checks for the source Lumora reads now (currentStandInSource()).
QList<StartupCheck> startupChecks();
// For the journal as the source, its own checks: its access (a notice: a user outside
// systemd-journal and adm sees only their own entries), its entries, and the listing and
// time-format checks with --source journal, all of the journal the stand-in reads (the
// folder LUMORA_LOG_JOURNAL names, whose messages name it, else the system's); for the store, the store's checks with
// --source store; for a real `log` (empty), the five checks.
QList<StartupCheck> startupChecks(const QString& standInSource);

} // namespace lumora::diagnostics
