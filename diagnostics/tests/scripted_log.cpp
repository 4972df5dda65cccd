/*
 * Puts a shell script in a temporary folder and has the platform layer run it in place of the log
 * command. Test and script talk through files beside the script: the setters write the answers,
 * the script reads them at each run and appends its arguments to `calls`. Settings can therefore
 * change between two runs.
 */
#include "scripted_log.h"

#include <platform/log_command.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace lumora::testing {

namespace {

// The call is recorded before the delay, so a test can see that a run has begun while it still
// sleeps. Missing files mean no delay, no output and status 0.
const QByteArray kScript = R"sh(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls"
case "$*" in *json*) kind=json ;; *) kind=plain ;; esac
[ -f "$dir/$kind.delay" ] && sleep "$(cat "$dir/$kind.delay")"
[ -f "$dir/$kind.out" ] && cat "$dir/$kind.out"
exit "$(cat "$dir/$kind.status" 2>/dev/null || echo 0)"
)sh";

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

ScriptedLog::ScriptedLog()
{
    const QString script = folder_.filePath(u"log"_s);
    // The script needs the execute permission to be started by its path; a failure in any of these
    // steps shows in isValid().
    valid_ = folder_.isValid() && writeFile(script, kScript)
             && QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    platform::setLogCommandPathForTesting(script);
}

ScriptedLog::~ScriptedLog()
{
    platform::setLogCommandPathForTesting({});
}

QString ScriptedLog::pathOf(Listing listing, const char* suffix) const
{
    // Gives names such as "json.out" or "plain.status", which must match those the script puts
    // together.
    return folder_.filePath((listing == Listing::Json ? u"json"_s : u"plain"_s)
                            + QString::fromLatin1(suffix));
}

void ScriptedLog::setOutput(Listing listing, const QByteArray& output)
{
    valid_ = writeFile(pathOf(listing, ".out"), output) && valid_;
}

void ScriptedLog::setStatus(Listing listing, int status)
{
    valid_ = writeFile(pathOf(listing, ".status"), QByteArray::number(status)) && valid_;
}

void ScriptedLog::setDelay(Listing listing, int seconds)
{
    valid_ = writeFile(pathOf(listing, ".delay"), QByteArray::number(seconds)) && valid_;
}

QStringList ScriptedLog::calls() const
{
    QFile file(folder_.filePath(u"calls"_s));
    // No file means that the script has not run yet. An argument-less run leaves an empty line,
    // which the split drops.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace lumora::testing
