/*
 * Builds the text of the log check and delivers it without blocking the caller. logCheckReport()
 * goes to journalCheckReport() when the source is the journal; otherwise it counts the store's
 * folders and dates the oldest entry. Both end with a trial run of the log command, whose output
 * listingLines() turns into a sentence. startLogCheckReport() gathers the inputs on the caller's
 * thread, builds the report on a pool thread and posts it back through the application object. The
 * cancellation is the one object the caller and the worker share while this runs.
 */
#include "diagnostics/log_check_report.h"

#include "diagnostics/startup_checks.h"

#include <platform/dates.h>
#include <platform/file_system.h>
#include <platform/journal.h>
#include <platform/log_command.h>
#include <platform/numbers.h>
#include <platform/process_runner.h>
#include <vocabulary/reference_seconds.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumora::diagnostics {

namespace {

constexpr double kSecondsPerDay = 86400.0;

QString decodedUtf8OrEmpty(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error, where a decoder with state would
    // wait for the rest.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when its result becomes a QString, so hasError() has to be asked
    // after this line.
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Plain digits without group separators, whatever the locale.
QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

// localeName stays empty, which stands for the user's locale.
LogCheckInputs LogCheckInputs::current()
{
    LogCheckInputs inputs;
    inputs.diagnosticsPath = platform::diagnosticsStorePath();
    inputs.uuidtextPath = platform::uuidtextStorePath();
    inputs.nowReferenceSeconds = platform::currentReferenceSeconds();
    inputs.standInSource = currentStandInSource();
    return inputs;
}

qint64 countFolderItems(const QString& path, bool knownToBeFolder, QString& report)
{
    // With knownToBeFolder true a missing folder goes on to the listing, whose error then shows in
    // the report.
    if (!knownToBeFolder && !platform::isFolder(path))
        return 0;
    const platform::FolderListing listing = platform::listFolder(path, false);
    if (!listing.ok) {
        report += listing.error + u' ';
        return 0;
    }
    return static_cast<qint64>(listing.entries.size());
}

QString oldestEntryText(const QString& persistPath, double nowReferenceSeconds, const QString& localeName)
{
    if (!platform::isFolder(persistPath))
        return u"Couldn't determine the oldest log entry.\n"_s;
    const platform::FolderListing listing = platform::listFolder(persistPath, true);
    if (!listing.ok)
        return u"Couldn't determine the oldest log entry.\n"_s;
    // Starting from now means that an empty folder, or one without readable dates, gives 0 days,
    // and that a creation date in the future cannot make the number negative.
    double earliest = nowReferenceSeconds;
    for (const platform::FolderEntry& entry : listing.entries) {
        // Entries whose attributes can't be read, or that carry no creation date, are skipped.
        if (entry.attributes && entry.attributes->creationDate)
            earliest = std::min(earliest, *entry.attributes->creationDate);
    }
    // An entry made 216000 seconds before the check gives 2.5 days.
    const double days = (nowReferenceSeconds - earliest) / kSecondsPerDay;
    // UTC keeps the datestamp independent of the machine's time zone.
    const platform::DateFormatter utc(u"yyyy-MM-dd'T'HH_mm_ssZZZZZ"_s, u"UTC"_s);
    QString daysText = platform::formatSignificantDigits(days, 4, localeName);
    if (daysText.isEmpty())
        daysText = u" unknown "_s;
    return u"\nThe oldest log entry has a datestamp of "_s + utc.format(earliest) + u", "_s + daysText
           + u" days ago.\n"_s;
}

// A null cancellation means that the run cannot be ended early. The source arguments go between
// show and --last, as in log show --source journal --last 2.
QString logShowOutput(const platform::Cancellation* cancellation, const QStringList& sourceArguments)
{
    platform::ProcessOptions options;
    options.cancellation = cancellation;
    const platform::ProcessResult result = platform::runProcess(
        platform::logCommandPath(),
        QStringList{u"show"_s} + sourceArguments + QStringList{u"--last"_s, u"2"_s}, options);
    // A command that did not start is told in the same way as one that failed, with the status the
    // result holds.
    if (!result.started || result.status != 0)
        return u" error "_s + QString::number(result.status);
    return decodedUtf8OrEmpty(result.output);
}

namespace {

// "... log show --last 2 command returned N log entries." and whether it works.
QString listingLines(const QString& output)
{
    // Counts the pieces between line feeds, including an empty last one: two lines that each end
    // in a line feed give 3.
    const qsizetype pieces = output.count(u'\n') + 1;
    QString text = u"log show --last 2 command returned "_s;
    // Output without a line feed, such as " error 64" or an empty text, is no listing and is put
    // into the sentence as it stands.
    if (pieces >= 2)
        return text + number(pieces)
               + u" log entries.\nThe log show command appears to be working correctly."_s;
    return text + output;
}

} // namespace

QString journalCheckReport(const LogCheckInputs& inputs, const platform::Cancellation* cancellation)
{
    QString report = u"systemd journal information:\n\n"_s;
    const platform::JournalFacts facts = platform::journalFacts();
    // The journal the stand-in is pointed at, when it is not the system's.
    if (facts.folder.isEmpty())
        report += u"The stand-in log command reads the systemd journal (Preferences: Log source).\n"_s;
    else
        report += u"The stand-in log command reads the journal files at "_s + facts.folder
                  + u", which LUMORA_LOG_JOURNAL names (Preferences: Log source).\n"_s;
    // A journal that cannot be opened does not end the report: access, oldest entry and the trial
    // run still follow.
    if (!facts.opened) {
        report += u"The journal cannot be opened: "_s + facts.error + u".\n"_s;
    } else {
        // One MB is 1024 * 1024 bytes here, so 52428800 bytes are 50 MB.
        report += u"\tThe journal files this user may read hold "_s
                  + platform::formatSignificantDigits(static_cast<double>(facts.bytes) / 1048576.0, 4,
                                                      inputs.localeName)
                  + u" MB.\n"_s;
    }
    // For a named folder the files themselves are tested, since being in the journal's groups
    // tells nothing about files kept elsewhere.
    if (!facts.folder.isEmpty()) {
        const qsizetype unreadable = platform::unreadableJournalFiles(facts.folder).size();
        report += unreadable == 0 ? u"\tThis user reads every journal file there.\n"_s
                                  : u"\tThis user cannot read "_s + number(unreadable)
                                        + u" of the journal files there.\n"_s;
    } else {
        report += platform::currentUserReadsWholeJournal()
                      ? u"\tThis user reads the whole journal.\n"_s
                      : u"\tThis user reads only their own entries: they are in neither the group "
                        u"systemd-journal nor adm.\n"_s;
    }
    // The journal counts microseconds since 1970, while the check's moment is in seconds since
    // 2001. Both have to be on the same scale before they are subtracted: 978307200000000 becomes
    // 978307200 and then 0.
    if (facts.oldestMicros) {
        const double oldest =
            ReferenceSeconds::fromUnix(static_cast<double>(*facts.oldestMicros) / 1e6).value;
        const double days = (inputs.nowReferenceSeconds - oldest) / kSecondsPerDay;
        const platform::DateFormatter utc(u"yyyy-MM-dd'T'HH_mm_ssZZZZZ"_s, u"UTC"_s);
        QString daysText = platform::formatSignificantDigits(days, 4, inputs.localeName);
        if (daysText.isEmpty())
            daysText = u" unknown "_s;
        report += u"\nThe oldest log entry has a datestamp of "_s + utc.format(oldest) + u", "_s + daysText
                  + u" days ago.\n\n"_s;
    } else {
        report += u"\nThe journal holds no entry this user may read.\n\n"_s;
    }
    // The source is fixed here and not taken from the inputs, so a direct call lists the journal
    // too.
    report += listingLines(logShowOutput(cancellation, {u"--source"_s, u"journal"_s}));
    return report;
}

QString logCheckReport(const LogCheckInputs& inputs, const platform::Cancellation* cancellation)
{
    // Both "store" and an empty source go on to the folders below; they differ only in the
    // arguments of the trial run.
    if (inputs.standInSource == u"journal"_s)
        return journalCheckReport(inputs, cancellation);
    const QString& diagnostics = inputs.diagnosticsPath;
    QString report = u"Unified log information:\n\n"_s;
    report += u"Check of log files at /var/db/diagnostics:\n"_s;
    // Each count comes before its line, so a listing error stands at the line's start.
    qint64 count = countFolderItems(diagnostics, false, report);
    report += u"\t"_s + number(count) + u" items in the path /var/db/diagnostics;\n"_s;
    // The order matters: the last line ends the list with a full stop, the others with a
    // semicolon.
    const std::pair<const char16_t*, const char16_t*> folders[] = {
        {u"/Persist", u" files in the Persist folder;\n"},
        {u"/Special", u" files in the Special folder;\n"},
        {u"/Signpost", u" files in the Signpost folder;\n"},
        {u"/timesync", u" files in the timesync folder.\n"}};
    for (const auto& [folder, line] : folders) {
        // Passing true lets a missing sub-folder put its error before its count of 0, while a
        // missing main folder gives a silent 0.
        count = countFolderItems(diagnostics + QString::fromUtf16(folder), true, report);
        report += u"\t"_s + number(count) + QString::fromUtf16(line);
    }
    count = countFolderItems(inputs.uuidtextPath, false, report);
    report += u"There are "_s + number(count) + u" folders in the /var/db/uuidtext folder.\n"_s;
    // The added line feed leaves a blank line before the result of the trial run.
    report +=
        oldestEntryText(diagnostics + u"/Persist"_s, inputs.nowReferenceSeconds, inputs.localeName) + u"\n"_s;

    // A real log command gets no --source argument.
    const QStringList source =
        inputs.standInSource.isEmpty() ? QStringList() : QStringList{u"--source"_s, inputs.standInSource};
    return report + listingLines(logShowOutput(cancellation, source));
}

std::shared_ptr<platform::Cancellation> startLogCheckReport(QObject* context,
                                                            std::function<void(const QString& report)> done)
{
    // Shared by the caller, the worker and the posted call, so it lives until the last of them
    // lets go.
    auto cancellation = std::make_shared<platform::Cancellation>();
    QCoreApplication* application = QCoreApplication::instance();
    // Nothing is started and done is never called in this case, yet the caller still gets an
    // object it can cancel.
    if (!context || !done || !application)
        return cancellation;
    // Taken now, on the caller's thread: the paths are set up there, and the moment of
    // the check is the moment it was asked for.
    LogCheckInputs inputs = LogCheckInputs::current();
    // The worker posts to the application object, which outlives it; whether the context
    // still lives is asked there, on the main thread, never on the worker.
    QPointer<QObject> receiver(context);
    // The worker keeps its own copy of done and releases it on the pool thread, so whatever done
    // captures has to allow that.
    QThreadPool::globalInstance()->start(
        [inputs = std::move(inputs), application, receiver, cancellation, done = std::move(done)] {
            QString report = logCheckReport(inputs, cancellation.get());
            // A cancelled log run leaves a text without meaning, so it is dropped before anything
            // is posted.
            if (cancellation->isCancelled())
                return;
            QMetaObject::invokeMethod(
                application,
                [receiver, cancellation, done, report = std::move(report)] {
                    // Asked again because the context may be destroyed, or the check cancelled,
                    // while the call waits in the event queue.
                    if (receiver && !cancellation->isCancelled())
                        done(report);
                },
                Qt::QueuedConnection);
        });
    return cancellation;
}

} // namespace lumora::diagnostics
