#include "platform/log_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace lumora::platform {

namespace {

const QString kSystemLogCommand = QStringLiteral("/usr/bin/log");

// Set by tests before any fetch starts; read from fetch workers afterwards.
QString& logCommandOverride()
{
    static QString path;
    return path;
}

bool& overrideIsStandIn()
{
    static bool standIn = false;
    return standIn;
}

QString& storeRootOverride()
{
    static QString root;
    return root;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString logCommandPath()
{
    if (!logCommandOverride().isEmpty())
        return logCommandOverride();
    if (isExecutableFile(kSystemLogCommand))
        return kSystemLogCommand;
    // Without an application object there is no location to start from; the fixed path
    // then fails to start, which callers report like any other start failure.
    if (!QCoreApplication::instance())
        return kSystemLogCommand;
    return standInLogCommandPath(QCoreApplication::applicationDirPath());
}

bool logCommandIsStandIn()
{
    if (!logCommandOverride().isEmpty())
        return overrideIsStandIn();
    return logCommandPath() != kSystemLogCommand;
}

void setLogCommandPathForTesting(const QString& path, bool standIn)
{
    logCommandOverride() = path;
    overrideIsStandIn() = standIn && !path.isEmpty();
}

QString standInLogCommandPath(const QString& applicationDir)
{
    const QString beside = applicationDir + QStringLiteral("/log");
    if (isExecutableFile(beside))
        return beside;
    return QDir::cleanPath(applicationDir + QStringLiteral("/../libexec/lumora/log"));
}

QString diagnosticsStorePath()
{
    if (!storeRootOverride().isEmpty())
        return storeRootOverride() + QStringLiteral("/diagnostics");
    return QStringLiteral("/var/db/diagnostics");
}

QString uuidtextStorePath()
{
    if (!storeRootOverride().isEmpty())
        return storeRootOverride() + QStringLiteral("/uuidtext");
    return QStringLiteral("/var/db/uuidtext");
}

void setLogStoreRootForTesting(const QString& root)
{
    storeRootOverride() = root;
}

} // namespace lumora::platform
