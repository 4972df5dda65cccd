#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QCommandLineParser;

namespace lumora {

// The options and arguments of `lumora` on a command line; the desktop file hands the
// chosen files over as arguments.
void describeLaunchOptions(QCommandLineParser& options);
const QCommandLineOption& getLogOption();

// What a parsed command line asks of the launch.
struct LaunchArguments {
    bool getLog = false;
    // Each a logarchive or tracev3 file to open in a window of its own, absolute, in order.
    QStringList paths;
};
// Relative paths are taken from `workingFolder`; "file:" addresses stand for their paths.
[[nodiscard]] LaunchArguments launchArguments(const QCommandLineParser& parsed, const QString& workingFolder);

// The paths of dropped addresses, and a sentence for each that names no local file.
struct DroppedPaths {
    QStringList paths;
    QStringList refusals;
};
[[nodiscard]] DroppedPaths droppedPaths(const QList<QUrl>& urls);

} // namespace lumora
