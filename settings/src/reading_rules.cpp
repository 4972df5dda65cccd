/*
 * Turns raw stored settings into values the windows can use. The effective functions hold the
 * rules and know no store; the read functions fetch a key and pass it through its rule. The store
 * is const there, so an out-of-range value is replaced only in the result and stays stored. The
 * remaining functions step a text size and handle the choice of log source.
 */
#include "settings/reading_rules.h"

#include "settings/default_lists.h"
#include "settings/settings_keys.h"

#include <algorithm>
#include <cmath>

namespace lumora {

qint64 effectiveTimePeriod(qint64 stored)
{
    return stored == 0 ? kDefaultTimePeriod : stored;
}

int effectiveTimeUnitIndex(qint64 stored)
{
    // Checked before the cast, since narrowing first could bring a huge number into range:
    // 4294967297 would become 1.
    return stored >= 0 && stored < kTimeUnitCount ? static_cast<int>(stored) : 0;
}

qint64 effectiveLogLimit(qint64 stored)
{
    return stored < kMinimumLogLimit ? kDefaultLogLimit : stored;
}

double effectiveTextSize(double stored)
{
    // The finite test is needed for infinity, which would pass the comparison with the minimum.
    return std::isfinite(stored) && stored >= kMinimumTextSize ? stored : kDefaultTextSize;
}

double effectiveTextSize(double stored, double maximum)
{
    // The minimum rule runs first: with a maximum of 24, a stored 30 gives 24, while 2 gives
    // kDefaultTextSize.
    return std::min(effectiveTextSize(stored), maximum);
}

double effectiveUpdateCheckInterval(double stored)
{
    return std::isfinite(stored) && stored >= 1.0 ? stored : kDefaultUpdateCheckInterval;
}

bool effectiveSignpostSetting(bool stored, int osVersion)
{
    return signpostSettingsExist(osVersion) && stored;
}

// A size beyond the range (only a hand-edited store holds one) is not pulled into it by
// a step the other way: it only moves one point towards the range.
double enlargedTextSize(double current, double maximum)
{
    if (!std::isfinite(current))
        return kDefaultTextSize;
    // With a maximum of 24, 23.5 stops at 24 instead of reaching 24.5, and 30 is returned
    // unchanged.
    return current < maximum ? std::min(current + 1.0, maximum) : current;
}

double reducedTextSize(double current)
{
    if (!std::isfinite(current))
        return kDefaultTextSize;
    // 4.5 stops at 4, and a size already below 4 is returned unchanged.
    return current > kMinimumTextSize ? std::max(current - 1.0, kMinimumTextSize) : current;
}

double readFontSize(const platform::SettingsStore& store)
{
    return effectiveTextSize(store.readReal(keys::kFontSize), kMainTextSizeMaximum);
}

double readArchFontSize(const platform::SettingsStore& store)
{
    return effectiveTextSize(store.readReal(keys::kArchFontSize));
}

double readLogCheckFontSize(const platform::SettingsStore& store)
{
    return effectiveTextSize(store.readReal(keys::kFontSizeLogCheck));
}

qint64 readLogLimit(const platform::SettingsStore& store)
{
    return effectiveLogLimit(store.readInteger(keys::kLogLimit));
}

double readUpdateCheckInterval(const platform::SettingsStore& store)
{
    return effectiveUpdateCheckInterval(store.readReal(keys::kUpdateCheckInt));
}

LogSourceChoice readLogSourceChoice(const platform::SettingsStore& store)
{
    // Each known number is matched by itself rather than cast, so a stray 7 cannot become an enum
    // value without a name.
    switch (store.readInteger(keys::kLogSource)) {
    case 1:
        return LogSourceChoice::Journal;
    case 2:
        return LogSourceChoice::Store;
    default:
        return LogSourceChoice::Automatic;
    }
}

void writeLogSourceChoice(platform::SettingsStore& store, LogSourceChoice choice)
{
    store.writeInteger(keys::kLogSource, static_cast<qint64>(choice));
}

QString standInSourceArgument(LogSourceChoice choice, bool commandIsStandIn, bool journalHoldsEntries)
{
    if (!commandIsStandIn)
        return {};
    // journalHoldsEntries counts only for Automatic; an explicit Journal gives "journal" even when
    // there are no entries to read.
    const bool journal =
        choice == LogSourceChoice::Journal || (choice == LogSourceChoice::Automatic && journalHoldsEntries);
    return journal ? QStringLiteral("journal") : QStringLiteral("store");
}

} // namespace lumora
