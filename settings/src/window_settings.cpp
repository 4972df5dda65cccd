/*
 * Carries the main window's settings between a key-value store and a MainWindowState. On the way
 * in, the font size, time period, time unit, log limit and both signpost flags pass through
 * reading rules, while the other switches are taken as stored. On the way out the state's values
 * are written unchanged, together with three pop-up indexes that come from a separate
 * ListSelections.
 */
#include "settings/window_settings.h"

#include "settings/default_lists.h"
#include "settings/reading_rules.h"
#include "settings/settings_keys.h"

namespace lumora {

MainWindowState readMainWindowState(const platform::SettingsStore& store, int osVersion)
{
    MainWindowState state;
    state.fontSize = readFontSize(store);
    state.timePeriod = effectiveTimePeriod(store.readInteger(keys::kTimePeriod));
    state.timeUnitIndex = effectiveTimeUnitIndex(store.readInteger(keys::kPopupTimeUnits));
    state.shown.logCap = readLogLimit(store);
    state.shown.limitEntries = store.readBool(keys::kLimitEntries);
    state.shown.showLogEntries = store.readBool(keys::kShowLogEntries);
    state.shown.showSignposts = effectiveSignpostSetting(store.readBool(keys::kShowSignposts), osVersion);
    state.fetched.fetchInfo = store.readBool(keys::kFetchInfo);
    state.fetched.fetchSignposts = effectiveSignpostSetting(store.readBool(keys::kFetchSignposts), osVersion);
    state.fetched.fetchDebug = store.readBool(keys::kFetchDebug);
    return state;
}

// The font size and the log cap are read by readMainWindowState but not written here, so changing
// them in the state alone does not reach the store.
void writeMainWindowState(platform::SettingsStore& store, const MainWindowState& state,
                          const ListSelections& selections, int osVersion)
{
    // Decided once for both signpost keys. Where these settings do not exist, as with osVersion
    // 12, neither key is written and the store keeps whatever it holds under them.
    const bool signposts = signpostSettingsExist(osVersion);
    store.writeInteger(keys::kTimePeriod, state.timePeriod);
    store.writeInteger(keys::kPopupTimeUnits, state.timeUnitIndex);
    store.writeInteger(keys::kPopupPredicate, selections.predicate);
    store.writeInteger(keys::kPopupFilter, selections.filter);
    store.writeInteger(keys::kPopupStyle, selections.style);
    store.writeBool(keys::kLimitEntries, state.shown.limitEntries);
    store.writeBool(keys::kShowLogEntries, state.shown.showLogEntries);
    if (signposts)
        store.writeBool(keys::kShowSignposts, state.shown.showSignposts);
    store.writeBool(keys::kFetchInfo, state.fetched.fetchInfo);
    if (signposts)
        store.writeBool(keys::kFetchSignposts, state.fetched.fetchSignposts);
    store.writeBool(keys::kFetchDebug, state.fetched.fetchDebug);
}

} // namespace lumora
