#pragma once

#include <platform/cancellation.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace lumora::diagnostics {

// What the log-check report examines. The report's text always names the live store's
// paths; these are where it looks (the live store unless a test's store is installed).
struct LogCheckInputs {
    QString diagnosticsPath;
    QString uuidtextPath;
    double nowReferenceSeconds = 0.0; // the moment of the check (seconds since 2001)
    QString localeName;               // for the number of days; empty: the user's locale
    QString standInSource;            // "journal": the report tells of the systemd journal

    // The live store (platform paths), the current moment, the user's locale.
    static LogCheckInputs current();
};

// The number of entries directly in `path` (hidden ones and sub-folders included).
// `knownToBeFolder` false means the path's folder-ness is checked first: a missing path
// or a plain file then gives 0 and no text. A listing that fails gives 0 and appends its
// error's description and one space to `report`.
qint64 countFolderItems(const QString& path, bool knownToBeFolder, QString& report);

// "\nThe oldest log entry has a datestamp of 2021-03-01T08_15_42Z, 37.42 days ago.\n"
// from the creation dates of the Persist folder's entries; the "Couldn't determine" line
// when the folder can't be examined.
QString oldestEntryText(const QString& persistPath, double nowReferenceSeconds, const QString& localeName);

// The text of `log show --last 2`: its standard output as UTF-8 (empty when it is not
// UTF-8), or " error " and the exit status when that is not 0.
// A cancellation ends the command at once (its text is then of no meaning).
QString logShowOutput(const platform::Cancellation* cancellation = nullptr,
                      const QStringList& sourceArguments = {});

// The report on the systemd journal when it is the stand-in's source (the folder of journal
// files LUMORA_LOG_JOURNAL names, when it names one, which the report names): its size, the
// span of the entries this user may read, whether they are all of them, and
// `log show --last 2`.
QString journalCheckReport(const LogCheckInputs& inputs,
                           const platform::Cancellation* cancellation = nullptr);

// The whole report, line by line; blocks while it lists folders and runs `log`.
QString logCheckReport(const LogCheckInputs& inputs, const platform::Cancellation* cancellation = nullptr);

// Builds logCheckReport(LogCheckInputs::current()) on a worker thread and hands it to
// `done` on the main thread, where `context` lives; nothing is handed over once `context`
// is destroyed or the returned cancellation fired, which also ends a `log` run that
// hangs, so that nobody waits for it. Returns at once.
[[nodiscard]] std::shared_ptr<platform::Cancellation>
startLogCheckReport(QObject* context, std::function<void(const QString& report)> done);

} // namespace lumora::diagnostics
