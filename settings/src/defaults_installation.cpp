/*
 * Decides whether a store still needs its first settings, and writes them. needsDefaults only
 * looks, writeDefaults fills the store without announcing it, and installDefaults does the same
 * and then posts kCustomsChanged. The returned lists, import switch and log limit equal what was
 * stored, so a caller can refresh its own copies without reading back.
 */
#include "settings/defaults_installation.h"

#include "settings/default_lists.h"
#include "settings/reading_rules.h"
#include "settings/settings_keys.h"

#include "platform/notification_center.h"
#include <vocabulary/notifications.h>

namespace lumora {

// A damaged value is no empty list: it is read as far as it is sound, and never costs the
// user every other setting.
bool needsDefaults(const platform::SettingsStore& store)
{
    // The style list alone decides: a missing key or a length of 0 calls for defaults, even when
    // the other lists are there.
    if (!store.contains(keys::kSpecStyleList))
        return true;
    return store.storedListLength(keys::kSpecStyleList) == 0;
}

// Keys not written here, such as the text sizes and the window position, keep their values through
// a reset.
InstalledDefaults writeDefaults(platform::SettingsStore& store, int osVersion)
{
    const bool signposts = signpostSettingsExist(osVersion);
    store.writeInteger(keys::kTimePeriod, kDefaultTimePeriod);
    store.writeInteger(keys::kPopupTimeUnits, 0);
    store.writeInteger(keys::kPopupPredicate, 0);
    store.writeInteger(keys::kPopupFilter, 0);
    store.writeInteger(keys::kPopupStyle, 0);
    store.writeBool(keys::kLimitEntries, true);
    store.writeBool(keys::kShowLogEntries, true);
    if (signposts)
        store.writeBool(keys::kShowSignposts, false);
    store.writeBool(keys::kFetchInfo, true);
    if (signposts)
        store.writeBool(keys::kFetchSignposts, true);
    store.writeBool(keys::kDontShowGraphView, false);
    store.writeBool(keys::kFetchDebug, false);
    store.writeBool(keys::kReplaceOnImportButton, true);

    InstalledDefaults installed;
    installed.predicates = defaultPredicateList();
    installed.filters = defaultFilterList();
    installed.styles = defaultStyleList(osVersion);
    store.writeNamedSpecList(keys::kSpecPredList, installed.predicates);
    store.writeNamedSpecList(keys::kSpecFiltList, installed.filters);
    store.writeNamedSpecList(keys::kSpecStyleList, installed.styles);
    store.writeInteger(keys::kLogLimit, kDefaultLogLimit);
    installed.replaceOnImport = true;
    installed.logLimit = kDefaultLogLimit;
    return installed;
}

InstalledDefaults installDefaults(platform::SettingsStore& store, int osVersion)
{
    InstalledDefaults installed = writeDefaults(store, osVersion);
    // Posted after the last write, so a receiver that reads the store finds the complete defaults.
    platform::NotificationCenter::instance().post(kCustomsChanged);
    return installed;
}

} // namespace lumora
