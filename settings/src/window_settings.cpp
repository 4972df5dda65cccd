#include "settings/window_settings.h"

#include "settings/default_lists.h"
#include "settings/reading_rules.h"
#include "settings/settings_keys.h"

namespace lumora {

MainWindowSettings readMainWindowSettings(const platform::SettingsStore& store, int osVersion)
{
    MainWindowSettings settings;
    settings.fontSize = readFontSize(store);
    settings.timePeriod = effectiveTimePeriod(store.readInteger(keys::kTimePeriod));
    settings.timeUnitIndex = effectiveTimeUnitIndex(store.readInteger(keys::kPopupTimeUnits));
    settings.logLimit = readLogLimit(store);
    settings.limitEntries = store.readBool(keys::kLimitEntries);
    settings.showLogEntries = store.readBool(keys::kShowLogEntries);
    settings.showSignposts = effectiveSignpostSetting(store.readBool(keys::kShowSignposts), osVersion);
    settings.fetchInfo = store.readBool(keys::kFetchInfo);
    settings.fetchSignposts = effectiveSignpostSetting(store.readBool(keys::kFetchSignposts), osVersion);
    settings.fetchDebug = store.readBool(keys::kFetchDebug);
    return settings;
}

void writeWindowDefaults(platform::SettingsStore& store, const SavedWindowState& state, int osVersion)
{
    const bool signposts = signpostSettingsExist(osVersion);
    store.writeInteger(keys::kTimePeriod, state.timePeriod);
    store.writeInteger(keys::kPopupTimeUnits, state.timeUnitIndex);
    store.writeInteger(keys::kPopupPredicate, state.predicateIndex);
    store.writeInteger(keys::kPopupFilter, state.filterIndex);
    store.writeInteger(keys::kPopupStyle, state.styleIndex);
    store.writeBool(keys::kLimitEntries, state.limitEntries);
    store.writeBool(keys::kShowLogEntries, state.showLogEntries);
    if (signposts)
        store.writeBool(keys::kShowSignposts, state.showSignposts);
    store.writeBool(keys::kFetchInfo, state.fetchInfo);
    if (signposts)
        store.writeBool(keys::kFetchSignposts, state.fetchSignposts);
    store.writeBool(keys::kFetchDebug, state.fetchDebug);
}

} // namespace lumora
