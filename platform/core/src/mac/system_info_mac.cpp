/*
 * Answers the system queries on macOS from Qt, the Mach clock and the main bundle. The bundle's
 * information dictionary is copied into Qt values through one converter, which handles strings,
 * booleans and numbers and drops the rest. The bundle, its dictionary and the entries are borrowed
 * under Core Foundation's Get rule, so nothing is released here.
 */
#include "platform/system_info.h"

#include "system_info_detail.h"

#include <QOperatingSystemVersion>

#include <CoreFoundation/CoreFoundation.h>
#include <mach/mach_time.h>

#include <algorithm>
#include <vector>

namespace lumora::platform {

namespace {

QVariant variantFromPropertyList(CFTypeRef value)
{
    if (!value)
        return {};
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        const auto string = static_cast<CFStringRef>(value);
        const CFIndex length = CFStringGetLength(string);
        // CFString counts UTF-16 units, as QString does, so the buffer fits exactly.
        QString text(length, Qt::Uninitialized);
        CFStringGetCharacters(string, CFRangeMake(0, length), reinterpret_cast<UniChar*>(text.data()));
        return text;
    }
    if (type == CFBooleanGetTypeID())
        return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
    if (type == CFNumberGetTypeID()) {
        // Integers become doubles too: 5 is returned as 5.0, and whole numbers beyond 2^53 may be
        // rounded.
        double number = 0.0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &number);
        return number;
    }
    // The information dictionary's other values are not needed by the application.
    return {};
}

} // namespace

OsVersionTriple operatingSystemVersion()
{
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    // Qt gives -1 for a part it doesn't know; 0 takes its place.
    return {current.majorVersion(), std::max(current.minorVersion(), 0), std::max(current.microVersion(), 0)};
}

std::uint64_t monotonicTicks()
{
    // Raw Mach ticks, whose length depends on the machine; they need the timebase to become
    // nanoseconds.
    return mach_absolute_time();
}

QVariantMap bundleInfo()
{
    QVariantMap info;
    const CFBundleRef bundle = CFBundleGetMainBundle();
    const CFDictionaryRef dictionary = bundle ? CFBundleGetInfoDictionary(bundle) : nullptr;
    if (!dictionary)
        return info;
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<std::size_t>(count));
    std::vector<const void*> values(static_cast<std::size_t>(count));
    // Both arrays are filled in matching order, so one index pairs a key with its value.
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        const QVariant key = variantFromPropertyList(keys[static_cast<std::size_t>(i)]);
        const QVariant value = variantFromPropertyList(values[static_cast<std::size_t>(i)]);
        if (key.metaType().id() == QMetaType::QString && value.isValid())
            info.insert(key.toString(), value);
    }
    return info;
}

bool isAdministrator(const QList<qint64>& groupIds, const QStringList&)
{
    return detail::isAdministratorByGroupId(groupIds);
}

} // namespace lumora::platform
