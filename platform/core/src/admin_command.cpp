#include "platform/admin_command.h"

#include "admin_command_detail.h"

using namespace Qt::StringLiterals;

namespace lumora::platform {

namespace {

// Set by tests before any run; read by the runs on their workers.
QString& launcherForTesting()
{
    static QString path;
    return path;
}

} // namespace

QString administratorLauncherPath()
{
    const QString& replacement = launcherForTesting();
    return replacement.isEmpty() ? detail::systemAdministratorLauncherPath() : replacement;
}

void setAdministratorLauncherForTesting(const QString& path)
{
    launcherForTesting() = path;
}

QString shellQuoted(const QString& text)
{
    // Inside single quotes nothing is special but the quote itself, which is closed,
    // escaped and reopened.
    QString quoted = text;
    quoted.replace(u'\'', u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

QString shellCommandLine(const QString& program, const QStringList& arguments)
{
    QStringList words{shellQuoted(program)};
    for (const QString& argument : arguments)
        words << shellQuoted(argument);
    return words.join(u' ');
}

QString appleScriptStringLiteral(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', u"\\\\"_s);
    escaped.replace(u'"', u"\\\""_s);
    return u'"' + escaped + u'"';
}

QString administratorShellScript(const QString& commandLine)
{
    return u"do shell script "_s + appleScriptStringLiteral(commandLine)
           + u" with administrator privileges"_s;
}

} // namespace lumora::platform
