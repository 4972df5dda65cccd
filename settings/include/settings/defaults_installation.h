#pragma once

#include "platform/settings_store.h"
#include <vocabulary/view_switches.h>

namespace lumora {

// What a window takes over after the defaults were installed.
struct InstalledDefaults {
    NamedSpecList predicates;
    NamedSpecList filters;
    NamedSpecList styles;
    bool replaceOnImport = true;
    qint64 logLimit = kDefaultLogLimit;
};

// First run, or a style list that was emptied: "specStyleList" is absent or an empty list.
// A damaged value (no list, or entries of the wrong shape) is no reason: installing would
// overwrite every other setting the user has.
bool needsDefaults(const platform::SettingsStore& store);

// Writes every installed value in the order of the key table's installation: the scalar
// keys, the three default lists (style variant by `osVersion`), then "logLimit". Posts
// nothing; the preferences window's reset uses it and posts itself.
InstalledDefaults writeDefaults(platform::SettingsStore& store, int osVersion);

// writeDefaults, then posts "Customs-Changed" to every observer.
InstalledDefaults installDefaults(platform::SettingsStore& store, int osVersion);

} // namespace lumora
