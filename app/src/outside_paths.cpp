/*
 * Turns what comes from outside the program, command-line arguments and dropped URLs, into paths
 * to open. The parser given to launchArguments must have been set up by describeLaunchOptions and
 * have parsed the command line by then.
 */
#include "app/outside_paths.h"

#include <QCommandLineParser>
#include <QDir>

using namespace Qt::StringLiterals;

namespace lumora {

void describeLaunchOptions(QCommandLineParser& options)
{
    options.setApplicationDescription(
        u"Lumora, a browser for the unified log.\n\n"
        u"Each PATH, a logarchive folder or a tracev3 file, opens in a window of its own as "
        u"that window's source, and the window gets its log (the period the settings give, "
        u"by default the last 20 seconds)."_s);
    options.addHelpOption();
    options.addVersionOption();
    options.addOption(getLogOption());
    options.addPositionalArgument(u"PATH"_s, u"A logarchive or tracev3 file to open."_s, u"[PATH...]"_s);
}

// One shared object, so that the option registered with the parser and the option asked for later
// cannot differ in name.
const QCommandLineOption& getLogOption()
{
    static const QCommandLineOption getLog(
        u"get-log"_s, u"Press Get Log in the first window at launch, with its query as the "
                      u"settings give it (by default the last 20 seconds)."_s);
    return getLog;
}

// Relative paths are resolved against the given folder: "logs/../a.logarchive" with "/home/u"
// becomes "/home/u/a.logarchive". Arguments starting with "file:" are read as URLs first.
LaunchArguments launchArguments(const QCommandLineParser& parsed, const QString& workingFolder)
{
    LaunchArguments arguments;
    arguments.getLog = parsed.isSet(getLogOption());
    const QDir folder(workingFolder);
    for (const QString& argument : parsed.positionalArguments()) {
        QString path = argument;
        if (argument.startsWith("file:"_L1)) {
            const QUrl url(argument);
            if (url.isLocalFile())
                path = url.toLocalFile();
        }
        // An empty argument stays empty, so that it is refused as naming nothing.
        if (!path.isEmpty())
            path = QDir::cleanPath(folder.absoluteFilePath(path));
        arguments.paths.append(path);
    }
    return arguments;
}

// Each URL ends in just one of the two lists, as a path or as a sentence naming it, so one bad URL
// does not stop the others.
DroppedPaths droppedPaths(const QList<QUrl>& urls)
{
    DroppedPaths dropped;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            dropped.paths.append(url.toLocalFile());
        else
            dropped.refusals.append(u"\u201C%1\u201D is not a file on this computer."_s.arg(
                url.toDisplayString(QUrl::PreferLocalFile)));
    }
    return dropped;
}

} // namespace lumora
