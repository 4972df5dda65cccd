#pragma once

#include <QString>
#include <QStringList>

namespace lumora::platform {

// How a command run with administrator rights ended.
struct [[nodiscard]] AdministratorRun {
    enum class Outcome {
        Succeeded,   // the command ran and ended with status 0
        Failed,      // the command ran and failed: `status` and `errorOutput` say how
        Refused,     // the user dismissed the authentication or it was denied
        NotPossible, // no authentication could take place (no agent, no launcher, an error)
    };
    Outcome outcome = Outcome::NotPossible;
    bool launcherStarted = false; // false: the system's launcher could not be run
    int status = -1;              // the exit status of the launcher, the command's when it ran
    QString errorOutput;          // the start of the standard error of the launcher and the command
    friend bool operator==(const AdministratorRun&, const AdministratorRun&) = default;
};

// Runs `program` with `arguments` with administrator rights after the system has asked
// the user to authenticate (macOS: osascript's `do shell script ... with administrator
// privileges`; Linux: pkexec with the argument list, no shell, and no agent of its own on
// a terminal). Blocks until it ends: run it off the main thread.
[[nodiscard]] AdministratorRun runWithAdministratorRights(const QString& program,
                                                          const QStringList& arguments);

// The program that asks for the rights ("/usr/bin/pkexec", "/usr/bin/osascript"); tests
// put a recording stand-in in its place; an empty path restores the system's.
QString administratorLauncherPath();
void setAdministratorLauncherForTesting(const QString& path);

// One shell word that the shell reads back as exactly `text`, whatever it holds.
QString shellQuoted(const QString& text);
// The shell command line that runs `program` with `arguments`, every word quoted.
QString shellCommandLine(const QString& program, const QStringList& arguments);
// `text` as an AppleScript string literal, quotes included.
QString appleScriptStringLiteral(const QString& text);
// The AppleScript statement that runs `commandLine` with administrator privileges.
QString administratorShellScript(const QString& commandLine);

} // namespace lumora::platform
