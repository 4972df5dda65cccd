#pragma once

#include <QList>
#include <QString>
#include <QStringList>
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
void setOsVersionForTesting(int index); // 0 removes the override

// Monotonic ticks: CLOCK_MONOTONIC in nanoseconds on Linux, mach_absolute_time's own
// units on macOS (what a logarchive's "ContinuousTime" holds there).
std::uint64_t monotonicTicks();

// The bundle's information dictionary ("CFBundleShortVersionString", ...).
QVariantMap bundleInfo();

// The current user's group identifiers, from "/usr/bin/id -G <user>"; empty on failure.
QList<qint64> userGroupIds();
// The identifiers in `idOutput` (decimal numbers separated by single spaces, one final
// line feed); a piece that is not a plain decimal number without leading zeros is skipped.
QList<qint64> parseGroupIds(const QByteArray& idOutput);
// The login name of the user running the application; empty when unknown.
QString userName();
// The names of the groups with these identifiers; unknown groups are left out.
QStringList groupNames(const QList<qint64>& groupIds);
// Administrators: group 80 everywhere; on Linux also root (0) or a group named
// sudo, wheel, admin or adm.
bool isAdministrator(const QList<qint64>& groupIds, const QStringList& groupNames);
bool currentUserIsAdministrator();

} // namespace lumora::platform
