#pragma once

#include <QString>
#include <QStringList>

namespace lumora::platform {

// Runs `program` with `arguments` with administrator rights after the system has asked
// the user to authenticate (macOS: osascript's `do shell script ... with administrator
// privileges`; Linux: pkexec with the argument list, no shell). Blocks until it ends.
// Returns false when it could not be started, was refused or failed.
bool runWithAdministratorRights(const QString& program, const QStringList& arguments);

// One shell word that the shell reads back as exactly `text`, whatever it holds.
QString shellQuoted(const QString& text);
// The shell command line that runs `program` with `arguments`, every word quoted.
QString shellCommandLine(const QString& program, const QStringList& arguments);
// `text` as an AppleScript string literal, quotes included.
QString appleScriptStringLiteral(const QString& text);
// The AppleScript statement that runs `commandLine` with administrator privileges.
QString administratorShellScript(const QString& commandLine);

} // namespace lumora::platform
