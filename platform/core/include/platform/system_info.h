#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace lumora::platform {

struct OsVersionTriple {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// 10.x gives x, 11 gives 16, any other major version 17.
int osVersionIndex(const OsVersionTriple& version);

// The operating system's version (on Linux, that of the log platform the stand-in provides).
OsVersionTriple operatingSystemVersion();
// osVersionIndex(operatingSystemVersion()), unless a test has overridden it.
int osVersion();
void setOsVersionForTesting(int index);   // 0 removes the override

// Monotonic ticks in nanoseconds (mach_absolute_time on macOS).
std::uint64_t monotonicTicks();

// The bundle's information dictionary ("CFBundleShortVersionString", ...).
QVariantMap bundleInfo();

// The current user's group identifiers, from "/usr/bin/id -G <user>"; empty on failure.
QList<qint64> userGroupIds();
QString userName();
// Administrators: group 80 everywhere; on Linux also root (0) or a group named
// sudo, wheel, admin or adm.
bool isAdministrator(const QList<qint64>& groupIds, const QStringList& groupNames);
bool currentUserIsAdministrator();

} // namespace lumora::platform
