#pragma once

#include "platform/settings_store.h"
#include <vocabulary/view_switches.h>

namespace lumora {

// kDefaultTimePeriod, kDefaultLogLimit and kDefaultTextSize are the vocabulary's.
inline constexpr qint64 kMinimumLogLimit = 100;
inline constexpr double kMinimumTextSize = 4.0;
inline constexpr double kMainTextSizeMaximum = 24.0; // the main window's text
inline constexpr double kToolTextSizeMaximum = 60.0; // logarchive tool and log check
inline constexpr double kDefaultUpdateCheckInterval = 43200.0;
inline constexpr int kTimeUnitCount = 4; // "sec", "min", "hour", "day"

// How stored (or neutral) values become the values the windows use. Non-finite reals,
// which no action of the application writes, count as out of range.
qint64 effectiveTimePeriod(qint64 stored); // 0 gives kDefaultTimePeriod
int effectiveTimeUnitIndex(qint64 stored); // outside 0 to 3 gives 0
qint64 effectiveLogLimit(qint64 stored);   // below 100 gives kDefaultLogLimit
double effectiveTextSize(double stored);   // below 4.0 gives kDefaultTextSize
// The same, and a size above `maximum` (only a hand-edited store holds one) reads as
// `maximum`: every window's stored text size goes through this.
double effectiveTextSize(double stored, double maximum);
double effectiveUpdateCheckInterval(double stored); // below 1.0 gives 43200.0
// Below 10.13 the signpost settings are neither read nor written and act as false.
bool effectiveSignpostSetting(bool stored, int osVersion);

// One point per step of a text-size action, never above `maximum` nor below 4.0.
double enlargedTextSize(double current, double maximum);
double reducedTextSize(double current);

// The same rules applied to the store's keys.
double readFontSize(const platform::SettingsStore& store);
double readArchFontSize(const platform::SettingsStore& store);
double readLogCheckFontSize(const platform::SettingsStore& store);
qint64 readLogLimit(const platform::SettingsStore& store);
double readUpdateCheckInterval(const platform::SettingsStore& store);

// The preference "Log source", for the stand-in `log` only: Automatic takes the journal
// when it holds entries this user may read, else the stand-in's store.
enum class LogSourceChoice { Automatic = 0, Journal = 1, Store = 2 };
LogSourceChoice readLogSourceChoice(const platform::SettingsStore& store); // anything else: Automatic
void writeLogSourceChoice(platform::SettingsStore& store, LogSourceChoice choice);
// The stand-in's --source value for a live query, "journal" or "store"; empty when the
// log command is not the stand-in (a real `log` knows no such option).
QString standInSourceArgument(LogSourceChoice choice, bool commandIsStandIn, bool journalHoldsEntries);

} // namespace lumora
