/*
 * Supplies the system queries on Linux: a fixed version triple, a nanosecond clock, bundle facts
 * built from compile-time strings, and an administrator test based on groups.
 */
#include "platform/system_info.h"

#include "system_info_detail.h"

#include <time.h>

namespace lumora::platform {

OsVersionTriple operatingSystemVersion()
{
    // The log platform the stand-in `log` provides.
    return {14, 0, 0};
}

std::uint64_t monotonicTicks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005. Changes to the
    // wall clock don't move it.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

QVariantMap bundleInfo()
{
    return {
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(LUMORA_VERSION)},
        {QStringLiteral("CFBundleName"), QStringLiteral("Lumora")},
    };
}

bool isAdministrator(const QList<qint64>& groupIds, const QStringList& groupNames)
{
    // Ids are tried first, then names; one match is enough.
    if (detail::isAdministratorByGroupId(groupIds) || groupIds.contains(0))
        return true;
    static const QStringList adminGroups{QStringLiteral("sudo"), QStringLiteral("wheel"),
                                         QStringLiteral("admin"), QStringLiteral("adm")};
    for (const QString& name : groupNames) {
        if (adminGroups.contains(name))
            return true;
    }
    return false;
}

} // namespace lumora::platform
